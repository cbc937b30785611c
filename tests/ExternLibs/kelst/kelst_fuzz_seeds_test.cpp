// The seeds of the package reader's fuzz target (fuzz/corpus/kelst_package_fuzz):
// packages the writer makes, whole, damaged, and with links that loop or
// nest deep. The test checks that the saved seeds are these (with
// KOVA_WRITE_FUZZ_SEEDS set it writes them again) and replays each through a
// load, which must end in a package or a refusal and give every pool back.
#include "tests/fuzz_seeds.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "ExternLibs/kelst/support/kelst_packages.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace KovaTools;
using kelst_test::MakeKpbElement;

KpbArea AreaOf(std::int32_t type, std::uint32_t id, std::vector<KpbElement> elements = {})
{
    KpbArea area;
    area.type = type;
    area.id = id;
    area.elements = std::move(elements);
    return area;
}

std::vector<Bytes> Seeds()
{
    std::vector<Bytes> seeds;
    seeds.push_back(MakeKelstPackage(KpbMinimalPackage()));

    // A page: an image with its material, focusables with neighbours.
    KpbPackage page = KpbMinimalPackage("page");
    page.materials.push_back({KpbId("tile"), "tile.tga", 0, 0, 31, 31});
    KpbElement image = MakeKpbElement(kKpbImage, "image");
    image.widget.material = KpbMaterialRef{KpbId("tile"), ""};
    KpbElement up = MakeKpbElement(kKpbButtonInstance, "up");
    up.neighbours[1] = KpbId("down");
    up.isDefault = 1;
    KpbElement down = MakeKpbElement(kKpbCheckBoxInstance, "down");
    down.neighbours[0] = KpbId("up");
    KpbArea pageArea = AreaOf(kKpbPage, KpbId("main"), {image, up, down});
    pageArea.frameRate = 30;
    page.areas = {pageArea, AreaOf(kKpbButton, KpbId("button")), AreaOf(kKpbCheckBox, KpbId("check"))};
    page.areas[1].stateFrames = {0, 1, 2, 3, 4};
    page.defaultMaterial = "tile";
    seeds.push_back(MakeKelstPackage(page));

    // Links: instances, list box, edit box and slider, into this package
    // and another, one asking for a copy.
    KpbPackage links = KpbMinimalPackage("links");
    KpbElement instance = MakeKpbElement(kKpbAreaInstance, "instance");
    instance.widget.links[0] = KpbAreaLink{1, "", KpbId("item"), true};
    KpbElement list = MakeKpbElement(kKpbListBox, "list");
    list.widget.links = {KpbAreaLink{0, "", KpbId("item"), false}, KpbAreaLink{0, "other.kpb", KpbId("x"), false},
                         std::nullopt, std::nullopt};
    KpbElement edit = MakeKpbElement(kKpbEditBox, "edit");
    edit.widget.maskCharacter = u'*';
    edit.widget.links[1] = KpbAreaLink{2, "", KpbId("caret"), false};
    KpbElement slider = MakeKpbElement(kKpbSlider, "slider");
    slider.widget.sliderValues = {0, 100, 1, 2, 3};
    slider.widget.links = {KpbAreaLink{}, KpbAreaLink{}, KpbAreaLink{0, "", KpbId("item"), false}, std::nullopt};
    KpbElement pageInstance = MakeKpbElement(kKpbPageInstance, "pi");
    pageInstance.widget.links[0] = KpbAreaLink{0, "", KpbId("menu"), false};
    pageInstance.widget.elementRefs = {KpbId("instance"), std::nullopt, KpbId("nobody"), std::nullopt};
    links.areas = {AreaOf(kKpbArea, KpbId("item")), AreaOf(kKpbCursor, KpbId("caret")),
                   AreaOf(kKpbPage, KpbId("menu"), {instance, list, edit, slider, pageInstance})};
    links.areas[1].hotSpotX = 3;
    seeds.push_back(MakeKelstPackage(links));

    // Animation: keyframes with actions, a static element, event handlers.
    KpbPackage anim = KpbMinimalPackage("anim");
    KpbElement moving = MakeKpbElement(kKpbRectShape, "moving");
    moving.keyframes.push_back(KpbKeyframe{20, 1, {}, {KpbAction{0, {0, "", KpbId("stage"), false}, 0}}});
    KpbElement still = MakeKpbElement(kKpbPlaceholder, "still");
    still.isStatic = 1;
    KpbElement button = MakeKpbElement(kKpbButtonInstance, "go");
    KpbHandler handler;
    handler.events[2] = {KpbAction{3, {0, "", KpbId("stage"), false}, 0, 1, 0}, KpbAction{4, {}, 0, 0, 1}};
    button.handlers = {handler};
    anim.areas = {KpbArea{kKpbPage, KpbId("stage"), 25, 0, {moving, still, button}}};
    seeds.push_back(MakeKelstPackage(anim));

    // Rich text with every command, fonts, families and a string table.
    KpbPackage rich = KpbMinimalPackage("rich");
    rich.fonts = {{kKpbPixmapFont, "body.fnt", std::nullopt, "Body"}};
    rich.fontFamilies = {{KpbId("Sans"), "Sans", {"Body", ""}}};
    KpbElement text = MakeKpbElement(kKpbRichText, "rich");
    for (std::int32_t type = 0; type <= 15; ++type) {
        KpbTextCommand command;
        command.type = type;
        command.font = {"Sans", ""};
        text.keyframes[0].state.commands.push_back(command);
    }
    KpbElement plain = MakeKpbElement(kKpbText, "plain");
    plain.widget.text = u"Hello";
    plain.widget.fontFamily = {"Sans", ""};
    rich.areas = {KpbArea{kKpbArea, KpbId("texts"), 25, 0, {text, plain}}};
    rich.stringTable = KpbStringTable{KpbId("strings"), {{KpbId("hello"), u"Hello"}}};
    seeds.push_back(MakeKelstPackage(rich));

    // Damaged: a cut record, a frame rate of 0, a handler of another type.
    Bytes cut = seeds[3];
    cut.resize(cut.size() / 2);
    seeds.push_back(cut);
    KpbPackage stopped = KpbMinimalPackage("stopped");
    stopped.areas = {AreaOf(kKpbArea, KpbId("a"))};
    stopped.areas[0].frameRate = 0;
    seeds.push_back(MakeKelstPackage(stopped));
    KpbPackage client = anim;
    client.areas[0].elements[2].handlers[0].type = 0;
    seeds.push_back(MakeKelstPackage(client));

    // Links that show areas inside each other: a page, then an area A that
    // shows B, whose instance and slider part show A again.
    KpbPackage loop = KpbMinimalPackage("loop");
    KpbElement toA = MakeKpbElement(kKpbAreaInstance, "toA");
    toA.widget.links[0] = KpbAreaLink{0, "", KpbId("A"), false};
    KpbElement toB = MakeKpbElement(kKpbButtonInstance, "toB");
    toB.widget.links[0] = KpbAreaLink{1, "", KpbId("B"), false};
    KpbElement back = MakeKpbElement(kKpbAutonomousAreaInstance, "back");
    back.widget.links[0] = KpbAreaLink{2, "", KpbId("A"), false};
    KpbElement part = MakeKpbElement(kKpbSlider, "part");
    part.widget.sliderValues = {-0x7FFFFFFF - 1, 0x7FFFFFFF, 0, 0, 0};
    part.widget.links[2] = KpbAreaLink{0, "", KpbId("A"), false};
    loop.areas = {AreaOf(kKpbPage, KpbId("page"), {toA}), AreaOf(kKpbArea, KpbId("A"), {toB}),
                  AreaOf(kKpbArea, KpbId("B"), {back, part})};
    loop.areas[2].frameRate = 5000;
    seeds.push_back(MakeKelstPackage(loop));

    // Twelve levels of areas, each showing the next twice.
    KpbPackage deep = KpbMinimalPackage("deep");
    for (int level = 0; level < 12; ++level) {
        std::vector<KpbElement> shown;
        for (const char* name : {"a", "b"}) {
            KpbElement instance = MakeKpbElement(kKpbAutonomousAreaInstance, name);
            if (level < 11)
                instance.widget.links[0] = KpbAreaLink{1, "", KpbId("level" + std::to_string(level + 1)), false};
            shown.push_back(instance);
        }
        deep.areas.push_back(AreaOf(level == 0 ? kKpbPage : kKpbArea, KpbId("level" + std::to_string(level)), shown));
    }
    seeds.push_back(MakeKelstPackage(deep));

    // Rich texts whose area commands show their own area ten times and the
    // next level ten times, four levels deep: walked whole, a frame would
    // draw ten thousand areas.
    const auto richShowing = [](const char* name, const std::vector<std::string>& areas, const std::string& package) {
        KpbElement rich = MakeKpbElement(kKpbRichText, name);
        for (const std::string& area : areas) {
            KpbTextCommand command;
            command.type = 14;
            command.link = KpbAreaLink{1, package, KpbId(area), false};
            command.s32Value = 1;
            command.value1 = command.value2 = 1.0f;
            rich.keyframes[0].state.commands.push_back(command);
        }
        return rich;
    };
    KpbPackage fan = KpbMinimalPackage("fan");
    fan.areas.push_back(AreaOf(kKpbPage, KpbId("page"), {richShowing("text", std::vector<std::string>(10, "level0"), "")}));
    for (int level = 0; level < 4; ++level) {
        const std::string name = "level" + std::to_string(level);
        std::vector<std::string> shown(10, name);
        if (level < 3)
            shown.insert(shown.end(), 10, "level" + std::to_string(level + 1));
        fan.areas.push_back(AreaOf(kKpbArea, KpbId(name), {richShowing("text", shown, "")}));
    }
    seeds.push_back(MakeKelstPackage(fan));

    // A loop of two kinds: the page shows A by an instance, A's text shows
    // the page again; a second keyframe's state shows A from inside itself.
    KpbPackage mixed = KpbMinimalPackage("mixed");
    KpbElement backText = richShowing("back", {"page"}, "");
    backText.keyframes.push_back(KpbKeyframe{10, 0, {}, {}});
    backText.keyframes[1].state.commands = richShowing("self", {"A"}, "").keyframes[0].state.commands;
    mixed.areas = {AreaOf(kKpbPage, KpbId("page"), {toA}), AreaOf(kKpbArea, KpbId("A"), {backText})};
    seeds.push_back(MakeKelstPackage(mixed));

    // Links by package name: the fuzzed file's own name (its own areas) and
    // another package's, by instance, text command, list box and material.
    KpbPackage named = KpbMinimalPackage("named");
    named.materials.push_back({KpbId("tile"), "tile.tga", 0, 0, 31, 31});
    KpbElement own = MakeKpbElement(kKpbAreaInstance, "own");
    own.widget.links[0] = KpbAreaLink{0, "fuzz.kpb", KpbId("shown"), false};
    KpbElement away = MakeKpbElement(kKpbAreaInstance, "away");
    away.widget.links[0] = KpbAreaLink{0, "other.kpb", KpbId("X"), true};
    KpbElement items = MakeKpbElement(kKpbListBox, "items");
    items.widget.links = {KpbAreaLink{0, "other.kpb", KpbId("header"), false},
                          KpbAreaLink{0, "fuzz.kpb", KpbId("shown"), true}, std::nullopt, std::nullopt};
    KpbElement tiled = MakeKpbElement(kKpbImage, "tiled");
    tiled.widget.material = KpbMaterialRef{KpbId("tile"), "other.kpb"};
    named.areas = {AreaOf(kKpbPage, KpbId("page"),
                          {own, away, items, tiled, richShowing("text", {"shown"}, "fuzz.kpb"),
                           richShowing("far", {"X"}, "other.kpb")}),
                   AreaOf(kKpbArea, KpbId("shown"))};
    seeds.push_back(MakeKelstPackage(named));

    // Values past every integer the draw pass places with: an area command
    // of infinite scale, then an offset of three billion pixels across and
    // forty thousand down, with a font and its family and a copied area.
    KpbPackage unbounded = KpbMinimalPackage("unbounded");
    unbounded.fonts = {{kKpbPixmapFont, "body.fnt", std::nullopt, "Body"}};
    unbounded.fontFamilies = {{KpbId("Sans"), "Sans", {"Body", ""}}};
    KpbElement infinite = richShowing("infinite", {"shown"}, "");
    infinite.keyframes[0].state.commands[0].value1 = std::numeric_limits<float>::infinity();
    infinite.keyframes[0].state.commands[0].value2 = std::numeric_limits<float>::infinity();
    KpbTextCommand family;
    family.type = 0;
    family.font = {"Sans", ""};
    KpbTextCommand words;
    words.type = 6;
    words.u16Value = 2;
    infinite.keyframes[0].state.commands.insert(infinite.keyframes[0].state.commands.begin(), {family, words});
    infinite.keyframes[0].state.commands.push_back(words);
    infinite.widget.text = u"ab cd";
    KpbElement copied = MakeKpbElement(kKpbAreaInstance, "copied");
    copied.widget.links[0] = KpbAreaLink{0, "", KpbId("shown"), true};
    unbounded.areas = {AreaOf(kKpbPage, KpbId("page"), {infinite, copied}),
                       AreaOf(kKpbArea, KpbId("shown"), {MakeKpbElement(kKpbImage, "inside")})};
    seeds.push_back(MakeKelstPackage(unbounded));
    KpbPackage far = unbounded;
    auto& commands = far.areas[0].elements[0].keyframes[0].state.commands;
    commands[2].value1 = commands[2].value2 = 1.0f;
    KpbTextCommand across;
    across.type = 11;
    across.floatValue = 3e9f;
    KpbTextCommand below;
    below.type = 12;
    below.floatValue = 40000.0f;
    commands.insert(commands.begin() + 1, {across, below});
    seeds.push_back(MakeKelstPackage(far));

    // The same faults at their smallest, as a script shows them: page "main"
    // whose text, in a family of the package's font, shows an area at an
    // infinite scale, and one whose text moves three billion pixels across
    // before it shows the area.
    KpbPackage scaledPage = KpbMinimalPackage("scaled");
    scaledPage.fonts = unbounded.fonts;
    scaledPage.fontFamilies = unbounded.fontFamilies;
    KpbElement scaled = richShowing("text", {"inside"}, "");
    scaled.keyframes[0].state.commands[0].value1 = std::numeric_limits<float>::infinity();
    scaled.keyframes[0].state.commands[0].value2 = std::numeric_limits<float>::infinity();
    scaled.keyframes[0].state.commands.insert(scaled.keyframes[0].state.commands.begin(), {family, words});
    scaled.keyframes[0].state.commands.push_back(words);
    scaled.widget.text = u"ab cd";
    scaledPage.areas = {AreaOf(kKpbPage, KpbId("main"), {scaled}),
                        AreaOf(kKpbArea, KpbId("inside"), {MakeKpbElement(kKpbImage, "image")})};
    seeds.push_back(MakeKelstPackage(scaledPage));
    KpbPackage movedPage = scaledPage;
    auto& moved = movedPage.areas[0].elements[0].keyframes[0].state.commands;
    moved[2].value1 = moved[2].value2 = 1.0f;
    moved.insert(moved.begin() + 1, across);
    seeds.push_back(MakeKelstPackage(movedPage));
    // Links into a copy: an instance asks for a copy of "X"; another and a
    // text command show that copy by its name, through the package's own
    // file name, and a list box takes it as its item area.
    KpbPackage copies = KpbMinimalPackage("copies");
    const std::string copyName = std::to_string(KpbId("X")) + "_copy";
    KpbElement maker = MakeKpbElement(kKpbAreaInstance, "maker");
    maker.widget.links[0] = KpbAreaLink{0, "", KpbId("X"), true};
    KpbElement intoCopy = MakeKpbElement(kKpbAreaInstance, "intoCopy");
    intoCopy.widget.links[0] = KpbAreaLink{0, "fuzz.kpb", KpbId(copyName), false};
    KpbElement rows = MakeKpbElement(kKpbListBox, "rows");
    rows.widget.links[0] = KpbAreaLink{0, "", KpbId(copyName), true};
    copies.areas = {AreaOf(kKpbPage, KpbId("main"), {maker, intoCopy, rows, richShowing("text", {copyName}, "fuzz.kpb")}),
                    AreaOf(kKpbArea, KpbId("X"), {MakeKpbElement(kKpbImage, "inside")})};
    seeds.push_back(MakeKelstPackage(copies));

    // The smallest pages again with a shadow two pixels off: it is drawn
    // beside a pen that stands at the end of the integers.
    KpbTextCommand shadowX;
    shadowX.type = 9;
    shadowX.s8Value = 2;
    KpbTextCommand shadowY = shadowX;
    shadowY.type = 10;
    for (KpbPackage shadowed : {scaledPage, movedPage}) {
        auto& shadowedCommands = shadowed.areas[0].elements[0].keyframes[0].state.commands;
        shadowedCommands.insert(shadowedCommands.begin() + 1, {shadowX, shadowY});
        seeds.push_back(MakeKelstPackage(shadowed));
    }

    return seeds;
}

// The seeds whose bodies cannot be read.
bool IsDamagedSeed(size_t i)
{
    return i >= 5 && i <= 7;
}

TEST(KelstFuzzSeeds, SavedSeedsAreWhatTheWriterMakesAndEachLoadsOrIsRefused)
{
    const std::vector<Bytes> seeds = Seeds();
    kova_test::ExpectSavedSeeds(seeds, "kelst_package_fuzz", "kpb");
    kelst_test::RecordingAssertManager asserts;
    kelst_test::PackageHost host;
    for (size_t i = 0; i < seeds.size(); ++i) {
        SCOPED_TRACE(i);
        const kelst_test::LoadOutcome outcome = host.Load("ui/seed.kpb", seeds[i], false);
        ASSERT_EQ(outcome.m_result, kelst::PACKAGE_LOADED);
        EXPECT_EQ(outcome.m_failed, IsDamagedSeed(i));
        delete outcome.m_package;
        EXPECT_EQ(kelst::Image::GetPool().GetChunkCount(), 0u);
        EXPECT_EQ(kelst::Keyframe::GetPool().GetChunkCount(), 0u);
    }
}

}  // namespace
