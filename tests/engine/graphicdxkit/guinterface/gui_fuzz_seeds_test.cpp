// The seeds of the fuzz target of the game's menu entries
// (fuzz/corpus/gui_menu_entries_fuzz): each one entry's bytes, which the
// target stores as a package of both types and as a pixmap font. The writers
// make them: a minimal package, pages of buttons and of every control, links
// that loop and nest, a package cut short and a pixmap font. The test checks
// that the saved seeds are these (with KOVA_WRITE_FUZZ_SEEDS set it writes
// them again); the fuzz target's replay runs each through the menus.
#include "tests/fuzz_seeds.h"

#include <gtest/gtest.h>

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

std::vector<Bytes> Seeds()
{
    Bytes cut = MakeKelstPackage(ControlsPage());
    cut.resize(cut.size() / 2);
    return {MakeKelstPackage(KpbMinimalPackage("alpha")),
            MakeKelstPackage(ButtonsPage()),
            MakeKelstPackage(ControlsPage()),
            MakeKelstPackage(LoopingPage()),
            cut,
            LetterFont()};
}

TEST(GuiFuzzSeeds, SavedSeedsAreWhatTheWritersMake)
{
    kova_test::ExpectSavedSeeds(Seeds(), "gui_menu_entries_fuzz", "bin");
}

}  // namespace
