// The seeds of the fuzz target of the game's menu entries
// (fuzz/corpus/gui_menu_entries_fuzz): each one entry's bytes, which the
// target stores as a package of both types and as a pixmap font. The writers
// make them: a minimal package, pages of buttons and of every control, links
// that loop and nest, a package cut short, a pixmap font and a page whose
// links, copies and fonts reach across packages, and a package whose fonts
// name the keys of the target's other entries. The test checks
// that the saved seeds are these (with KOVA_WRITE_FUZZ_SEEDS set it writes
// them again); the fuzz target's replay runs each through the menus.
#include "tests/fuzz_seeds.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "gui_menu_fixture.h"

namespace {

using namespace gui_test;
using namespace KovaTools;

KpbElement Showing(std::int32_t iType, const char* szName, const char* szArea)
{
    KpbElement element;
    element.type = iType;
    element.id = KpbId(szName);
    element.keyframes.push_back(KpbKeyframe{});
    element.widget.links[0] = KpbAreaLink{1, "", KpbId(szArea), false};
    return element;
}

// A page showing area A, which shows B, which shows A again.
KpbPackage LoopingPage()
{
    KpbPackage package = KpbMinimalPackage("loop");
    const auto Area = [](std::int32_t iType, const char* szName, KpbElement element) {
        KpbArea area;
        area.type = iType;
        area.id = KpbId(szName);
        area.elements = {element};
        return area;
    };
    package.areas = {Area(kKpbPage, "page", Showing(kKpbAreaInstance, "toA", "A")),
                     Area(kKpbArea, "A", Showing(kKpbAutonomousAreaInstance, "toB", "B")),
                     Area(kKpbArea, "B", Showing(kKpbAutonomousAreaInstance, "back", "A"))};
    return package;
}

// What reaches across owners: page "main" whose text shows a copy of area
// "X" at an infinite scale, an instance asking for that copy and another
// showing it by name through the package's own file; a family of the font
// that another package of the target registers (a family finds registered
// fonts only, not shared ones), a text in that family, and a link into that
// package (which the target loads first, so that both are found). The
// target loads the entry twice under the same name, so each load's links
// may find the other's areas: the package takes that name only once loaded,
// so the first load's links by name find nothing and are logged as
// unresolved, and the second's find the first's copy.
KpbPackage CrossingPage()
{
    KpbPackage package = KpbMinimalPackage("crossing");
    KpbSharedFont own;
    own.name = "Own";
    own.file = "    1003";
    package.sharedFonts = {own};
    package.fontFamilies = {{KpbId("Sans"), "Sans", {"Held", "\\fontuser.kpb"}}};
    const std::string copyName = std::to_string(KpbId("X")) + "_copy";
    KpbElement maker = Showing(kKpbAreaInstance, "maker", "X");
    maker.widget.links[0]->duplicate = true;
    KpbElement intoCopy = Showing(kKpbAreaInstance, "intoCopy", copyName.c_str());
    intoCopy.widget.links[0]->package = "\\crossing.kpb";
    KpbElement away = Showing(kKpbAreaInstance, "away", "held");
    away.widget.links[0]->package = "\\fontuser.kpb";
    KpbElement text;
    text.type = kKpbRichText;
    text.id = KpbId("text");
    text.keyframes.push_back(KpbKeyframe{});
    KpbTextCommand family;
    family.type = 0;
    family.font = {"Sans", ""};
    KpbTextCommand shown;
    shown.type = 14;
    shown.link = KpbAreaLink{1, "\\crossing.kpb", KpbId(copyName), false};
    shown.s32Value = 1;
    shown.value1 = shown.value2 = std::numeric_limits<float>::infinity();
    text.keyframes[0].state.commands = {family, shown};
    text.widget.text = u"ab";
    KpbElement plain;
    plain.type = kKpbText;
    plain.id = KpbId("plain");
    plain.keyframes.push_back(KpbKeyframe{});
    plain.widget.text = u"abc";
    plain.widget.fontFamily = {"Sans", ""};
    KpbArea page;
    page.type = kKpbPage;
    page.id = KpbId("main");
    page.elements = {maker, intoCopy, away, text, plain};
    KpbArea x;
    x.type = kKpbArea;
    x.id = KpbId("X");
    KpbElement inside;
    inside.type = kKpbImage;
    inside.id = KpbId("inside");
    inside.keyframes.push_back(KpbKeyframe{});
    x.elements = {inside};
    package.areas = {page, x};
    return package;
}

// Shared fonts whose files are the keys of the target's other entries: the
// refused package type, this package's own key and the fuzzed font. A font
// request handed to a package's callback was never freed.
KpbPackage FontsOfEveryKey()
{
    KpbPackage package = KpbMinimalPackage("fontkeys");
    for (const auto& [szName, szFile] : {std::pair{"OldKind", "    1002"}, std::pair{"Itself", "    1000"},
                                         std::pair{"Fuzzed", "    1003"}}) {
        KpbSharedFont font;
        font.name = szName;
        font.file = szFile;
        package.sharedFonts.push_back(font);
    }
    return package;
}

std::vector<Bytes> Seeds()
{
    Bytes cut = MakeKelstPackage(ControlsPage());
    cut.resize(cut.size() / 2);
    return {MakeKelstPackage(KpbMinimalPackage("alpha")),
            MakeKelstPackage(ButtonsPage()),
            MakeKelstPackage(ControlsPage()),
            MakeKelstPackage(LoopingPage()),
            cut,
            LetterFont(),
            MakeKelstPackage(CrossingPage()),
            MakeKelstPackage(FontsOfEveryKey())};
}

TEST(GuiFuzzSeeds, SavedSeedsAreWhatTheWritersMake)
{
    kova_test::ExpectSavedSeeds(Seeds(), "gui_menu_entries_fuzz", "bin");
}

}  // namespace
