// Reading a menu package: the header, the body in one pass into objects
// and pools, every record's fields, and the refusal of bodies that cannot
// be read.
#include "ExternLibs/kelst/Include/Common/kelst/binaryloadvisitor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/material.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "ExternLibs/kelst/Include/Common/kelst/stringtable.h"
#include "ExternLibs/kelst/Include/Common/kelst/textcommand.h"
#include "ExternLibs/kelst/support/kelst_packages.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace kelst;
using namespace KovaTools;
using kelst_test::LoadOutcome;
using kelst_test::MakeKpbArea;
using kelst_test::MakeKpbElement;

// Builds package descriptions, turns them into bytes, loads them and checks the objects, the pools
// and the reports that result. Loading has two stages: the result code answers for opening the
// file and for its header, while a body that cannot be read still gives PACKAGE_LOADED and shows
// only in m_failed. Several checks rely on records lying back to back: if one is read too short or
// too long, the next comes out wrong. The object pools are global and gain a chunk with each load
// that reserves them, so tests compare chunk counts as well as single objects.
KpbPackage PackageWith(std::vector<KpbArea> areas)
{
    KpbPackage package = KpbMinimalPackage();
    package.areas = std::move(areas);
    return package;
}

// Gives null when there is no package or no such area, so a test can assert on the result instead
// of going through a null pointer.
Element* ElementOf(const LoadOutcome& outcome, UInt32 area, UInt32 element)
{
    Area* owner = outcome.m_package ? outcome.m_package->GetArea(area) : nullptr;
    return owner ? owner->GetElement(element) : nullptr;
}

class KelstBinaryLoadTest : public ::testing::Test {
protected:
    kelst_test::RecordingAssertManager m_asserts;
    kelst_test::CountingAllocator m_allocator;
    // Declared last and so destroyed first, while the allocator and the assertion recorder are
    // still there.
    kelst_test::PackageHost m_host;
};

TEST_F(KelstBinaryLoadTest, TheHeaderIsCheckedFieldByField)
{
    struct Case {
        const char* m_what;
        std::string m_signature;
        std::uint32_t m_byteOrder;
        std::uint32_t m_version;
        Int32 m_result;
    };
    // The rows also fix the order of the checks: with both the byte order and the version wrong,
    // the byte order is the one reported. Of the byte-order word only the top byte counts, so
    // 0xAB123456 passes.
    const Case cases[] = {
        {"accepted", "KELST", 0xAB000000u, 21, PACKAGE_LOADED},
        {"fifth byte", "KELSX", 0xAB000000u, 21, PACKAGE_BAD_SIGNATURE},
        {"version 20", "KELST", 0xAB000000u, 20, PACKAGE_BAD_VERSION},
        {"version 22", "KELST", 0xAB000000u, 22, PACKAGE_BAD_VERSION},
        {"other byte order", "KELST", 0x000000ABu, 21, PACKAGE_BAD_BYTE_ORDER},
        {"other byte order, other version", "KELST", 0x000000ABu, 20, PACKAGE_BAD_BYTE_ORDER},
        {"only the top byte counts", "KELST", 0xAB123456u, 21, PACKAGE_LOADED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_what);
        KpbPackage package = KpbMinimalPackage("menus");
        package.header.signature = c.m_signature;
        package.header.byteOrder = c.m_byteOrder;
        package.header.version = c.m_version;
        const LoadOutcome outcome = m_host.Load("ui/menus.kpb", package);
        EXPECT_EQ(outcome.m_result, c.m_result);
        if (c.m_result == PACKAGE_LOADED) {
            ASSERT_NE(outcome.m_package, nullptr);
            EXPECT_EQ(outcome.m_package->GetName(), "menus");
            EXPECT_FALSE(outcome.m_failed);
        }
    }
    // A refused header is an ordinary answer through the result code, never an assertion.
    EXPECT_TRUE(m_asserts.GetReports().empty());
    std::unique_ptr<FileKey> missing(kelst_test::MakeKey("ui/nowhere.kpb"));
    Package package;
    BinaryLoadVisitor loader(&package, missing.get(), &m_host.m_bank);
    EXPECT_EQ(loader.Load(missing.get()), PACKAGE_NOT_OPENED);
}

TEST_F(KelstBinaryLoadTest, ADataAssertionsByteIsReportedOnceAndTheBodyStillReadsFromOffset14)
{
    KpbPackage package = KpbMinimalPackage("asserting");
    package.header.dataAsserts = 1;
    const LoadOutcome outcome = m_host.Load("ui/a.kpb", package);
    ASSERT_EQ(outcome.m_result, PACKAGE_LOADED);
    // A correct name shows that the body was still read from the right place: 5 signature bytes, 4
    // of byte order, 4 of version and this one flag make 14.
    EXPECT_EQ(outcome.m_package->GetName(), "asserting");
    ASSERT_EQ(m_asserts.GetReports().size(), 1u);
    EXPECT_EQ(m_asserts.GetReports()[0].m_expression, "dataAsserts == BinaryHeader::DATA_ASSERTS");
    EXPECT_EQ(m_asserts.GetReports()[0].m_file, "binaryloadvisitor");
}

TEST_F(KelstBinaryLoadTest, TheMinimalPackageLoadsItsNameAndDisplayAndNothingElse)
{
    KpbPackage package = KpbMinimalPackage("minimal");
    package.display = {800, 600, 16, -8};
    const LoadOutcome outcome = m_host.Load("ui/minimal.kpb", package);
    ASSERT_EQ(outcome.m_result, PACKAGE_LOADED);
    Package* loaded = outcome.m_package;
    EXPECT_EQ(loaded->GetName(), "minimal");
    EXPECT_EQ(loaded->GetDisplayWidth(), 800);
    EXPECT_EQ(loaded->GetDisplayHeight(), 600);
    EXPECT_EQ(loaded->GetDisplayOffsetX(), 16);
    // The offsets are signed, and a negative one has to come back unchanged.
    EXPECT_EQ(loaded->GetDisplayOffsetY(), -8);
    EXPECT_EQ(loaded->GetAreaCount(), 0u);
    EXPECT_EQ(loaded->GetMaterialCount(), 0u);
    EXPECT_EQ(loaded->GetStringTable(), nullptr);
    EXPECT_EQ(loaded->GetDefaultMaterial(), nullptr);
    EXPECT_EQ(loaded->GetFileName()->GetName(), "ui/minimal.kpb");
    EXPECT_FALSE(outcome.m_failed);
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

TEST_F(KelstBinaryLoadTest, WithAllCountsZeroEveryObjectComesFromTheAllocator)
{
    // The counts in a package tell the loader how many slots to reserve in each pool. Zeroing them
    // after the areas are described leaves real objects with no slot reserved.
    KpbPackage package = PackageWith({MakeKpbArea(kKpbPage, "page", {MakeKpbElement(kKpbImage, "picture")})});
    package.counts = KpbCounts{};
    const LoadOutcome outcome = m_host.Load("ui/zero.kpb", package);
    ASSERT_EQ(outcome.m_result, PACKAGE_LOADED);
    Element* element = ElementOf(outcome, 0, 0);
    ASSERT_NE(element, nullptr);
    // IsLive holds for blocks the allocator handed out singly. An object inside a pool chunk would
    // not be one.
    EXPECT_TRUE(m_allocator.IsLive(element));
    EXPECT_TRUE(m_allocator.IsLive(element->GetWidget()));
    EXPECT_TRUE(m_allocator.IsLive(outcome.m_package->GetArea(0)));
    EXPECT_EQ(Page::GetPool().GetChunkCount(), 0u);
    EXPECT_EQ(Image::GetPool().GetChunkCount(), 0u);
    // A pool without a chunk has to stay switched off. Otherwise the first object asked of it
    // would be reported.
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

TEST_F(KelstBinaryLoadTest, TheDefaultMaterialIsTheNamedMaterialOfThePackage)
{
    struct Case {
        const char* m_name;
        bool m_found;
    };
    // An empty name and a name that matches no material both give null, and neither stops the
    // load.
    const Case cases[] = {{"", false}, {"nothing", false}, {"backdrop", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_name);
        KpbPackage package = KpbMinimalPackage();
        package.materials.push_back({KpbId("backdrop"), "", 0, 0, 8, 8});
        package.defaultMaterial = c.m_name;
        const LoadOutcome outcome = m_host.Load("ui/default.kpb", package);
        ASSERT_EQ(outcome.m_result, PACKAGE_LOADED);
        EXPECT_EQ(outcome.m_package->GetDefaultMaterial(), c.m_found ? outcome.m_package->GetMaterial(0) : nullptr);
    }
}

TEST_F(KelstBinaryLoadTest, AZeroByteInsideANarrowStringEndsIt)
{
    // The length is passed explicitly because a plain literal would already end at the zero byte.
    // Three bytes are stored and three are read, but the name keeps the two before the zero. The
    // record after it still starts in the right place, so the load does not fail.
    const LoadOutcome outcome = m_host.Load("ui/ab.kpb", KpbMinimalPackage(std::string("ab\0", 3)));
    ASSERT_EQ(outcome.m_result, PACKAGE_LOADED);
    EXPECT_EQ(outcome.m_package->GetName(), "ab");
    EXPECT_FALSE(outcome.m_failed);
}

TEST_F(KelstBinaryLoadTest, FontEntriesHoldTheExternalRecordOnlyWhereAnExternalFontWasMade)
{
    KpbPackage package = KpbMinimalPackage();
    package.fonts.push_back({kKpbExternalFont, "HostSans", KpbExternalRecord{0x1234, 77}, "Title"});
    package.fonts.push_back({kKpbVectorFont, "vector.fnt", std::nullopt, "Outline"});
    package.fonts.push_back({kKpbPixmapFont, "small.fnt", std::nullopt, "Small"});
    // Already registered: the entry ends after its file name.
    package.sharedFonts.push_back({kKpbExternalFont, "Title", "title.fnt", std::nullopt});
    package.sharedFonts.push_back({kKpbExternalFont, "Shared", "shared.fnt", KpbExternalRecord{20, 5}});
    package.fontFamilies.push_back({KpbId("Heading"), "Heading", {"Title", ""}});
    // The external record is present only for some entries, so the reader must decide as it goes
    // whether to expect one. A wrong guess would shift the entries that follow.
    const LoadOutcome outcome = m_host.Load("ui/fonts.kpb", package);
    ASSERT_EQ(outcome.m_result, PACKAGE_LOADED);
    EXPECT_FALSE(outcome.m_failed);
    Package* loaded = outcome.m_package;
    Font* title = loaded->FindFont("Title");
    ASSERT_NE(title, nullptr);
    ASSERT_TRUE(title->IsExactType(FontType::EXTERNAL));
    // Only the low byte of 0x1234 is kept as the height, which gives 0x34.
    EXPECT_EQ(title->GetNativeHeight(), 0x34);
    EXPECT_EQ(static_cast<ExternalFont*>(title)->m_hostValue, 77);
    // No font is made for the vector entry, yet its record is read through, as the pixmap font
    // after it shows.
    EXPECT_EQ(loaded->FindFont("Outline"), nullptr);
    ASSERT_NE(loaded->FindFont("Small"), nullptr);
    EXPECT_TRUE(loaded->FindFont("Small")->IsExactType(FontType::PIXMAP));
    EXPECT_EQ(loaded->GetExternalFontCount(), 1u);
    ASSERT_EQ(loaded->GetFontFamilyCount(), 1);
    // The family refers to its font by name, and the lookup gives the same object that the package
    // registered, not a second one.
    EXPECT_EQ(loaded->GetFontFamily(0)->GetFont(), title);
    EXPECT_EQ(outcome.m_unresolved, 0);
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

TEST_F(KelstBinaryLoadTest, AMaterialKeepsItsRectangleAndItsTextureWhenNamed)
{
    KpbPackage package = KpbMinimalPackage();
    package.materials.push_back({KpbId("plain"), "", 8, 16, 40, 48});
    package.materials.push_back({KpbId("textured"), "button.tga", 1, 2, 3, 4});
    const LoadOutcome outcome = m_host.Load("ui/materials.kpb", package);
    ASSERT_EQ(outcome.m_result, PACKAGE_LOADED);
    Material* plain = outcome.m_package->FindMaterial(Id(KpbId("plain")));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetTexture(), nullptr);
    // The record stores left, top, right, bottom while Rect takes left, right, top, bottom, so 8,
    // 16, 40, 48 becomes {8, 40, 16, 48}.
    EXPECT_EQ(plain->GetRect(), (Rect{8, 40, 16, 48}));
    Material* textured = outcome.m_package->FindMaterial(Id(KpbId("textured")));
    ASSERT_NE(textured, nullptr);
    EXPECT_NE(textured->GetTexture(), nullptr);
    EXPECT_EQ(textured->GetRect(), (Rect{1, 3, 2, 4}));
    // The texture is looked for beside the package: "button.tga" named in "ui/materials.kpb"
    // becomes "ui/button.tga". The material with an empty name asks for no texture, so there is
    // one load.
    EXPECT_EQ(m_host.m_textures.m_loads, (std::vector<std::string>{"ui/button.tga"}));
}

TEST_F(KelstBinaryLoadTest, TheFrameDurationIsWholeMillisecondsOfTheFrameRate)
{
    // The duration is 1000 divided by the rate with the remainder dropped: 1000 / 25 = 40, 1000 /
    // 30 = 33 and 1000 / 1000 = 1.
    const std::pair<std::int32_t, UInt16> cases[] = {{25, 40}, {30, 33}, {1000, 1}};
    for (const auto& [rate, duration] : cases) {
        KpbArea area = MakeKpbArea(kKpbArea, "timeline");
        area.frameRate = rate;
        const LoadOutcome outcome = m_host.Load("ui/rate.kpb", PackageWith({area}));
        ASSERT_EQ(outcome.m_result, PACKAGE_LOADED);
        EXPECT_EQ(outcome.m_package->GetArea(0)->GetFrameDuration(), duration) << rate;
    }
}

// A frame lasts whole milliseconds: a faster rate would give frames of 0 ms
// (every keyframe at 0), so it runs at the fastest there is, and says so.
TEST_F(KelstBinaryLoadTest, AFrameRateAboveAThousandIsClampedToOneMillisecondAndReported)
{
    // 1001 is the first rate for which 1000 / rate drops to 0, and 0x7FFFFFFF is the largest a
    // signed 32-bit field can hold.
    for (const std::int32_t rate : {1001, 60000, 0x7FFFFFFF}) {
        SCOPED_TRACE(rate);
        // Without this, the report from the first rate would also satisfy the check for the later
        // ones.
        m_asserts.Clear();
        KpbArea area = MakeKpbArea(kKpbArea, "timeline");
        area.frameRate = rate;
        area.startFrame = 7;
        const LoadOutcome outcome = m_host.Load("ui/fast.kpb", PackageWith({area}));
        ASSERT_EQ(outcome.m_result, PACKAGE_LOADED);
        EXPECT_FALSE(outcome.m_failed);
        EXPECT_EQ(outcome.m_package->GetArea(0)->GetFrameDuration(), 1);
        // Frame 7 starts at 7 ms, not at 0.
        EXPECT_EQ(outcome.m_package->GetArea(0)->GetTime(), 7u);
        EXPECT_TRUE(m_asserts.Has("frameRate <= 1000"));
    }
}

TEST_F(KelstBinaryLoadTest, AStaticElementReadsExactlyOneKeyframeWhateverItsCount)
{
    KpbElement image = MakeKpbElement(kKpbImage, "still");
    image.isStatic = 1;
    // The count claims three keyframes while only one is in the record. A reader that trusted it
    // would take the bytes of the next element for the other two.
    image.keyframeCount = 3;
    image.keyframes[0].state.color = 0x80FF0000u;
    image.keyframes[0].state.rect = {1, 2, 3, 4};
    KpbElement after = MakeKpbElement(kKpbPlaceholder, "after");
    const LoadOutcome outcome = m_host.Load("ui/static.kpb", PackageWith({MakeKpbArea(kKpbArea, "a", {image, after})}));
    ASSERT_EQ(outcome.m_result, PACKAGE_LOADED);
    EXPECT_FALSE(outcome.m_failed);
    Element* still = ElementOf(outcome, 0, 0);
    ASSERT_NE(still, nullptr);
    EXPECT_TRUE(still->IsStatic());
    // The single keyframe only supplies the widget's state, and none is kept on the element. The
    // colour and rectangle are therefore read from the widget below.
    EXPECT_EQ(still->GetKeyframeCount(), 0u);
    const ImageState* state = static_cast<const ImageState*>(still->GetWidget()->GetCurrentState());
    EXPECT_EQ(state->GetStateProperties().m_color, 0x80FF0000u);
    EXPECT_EQ(state->GetRect(), (Rect{1, 2, 3, 4}));
    ASSERT_NE(ElementOf(outcome, 0, 1), nullptr);
    // The right identifier on the following element shows that reading stopped exactly after one
    // keyframe.
    EXPECT_EQ(ElementOf(outcome, 0, 1)->GetId(), Id(KpbId("after")));
    EXPECT_TRUE(m_asserts.Has("nbKeyframes == 1"));
}

TEST_F(KelstBinaryLoadTest, ElementAndWidgetRecordsFillTheirFields)
{
    // A slider with no neighbours, then a text, then a button instance: each
    // record is read to its last byte or the next would be misread.
    KpbElement slider = MakeKpbElement(kKpbSlider, "slider");
    // In order: minimum, maximum, direction, margin and orientation.
    slider.widget.sliderValues = {-5, 50, 1, 8, 1};
    slider.widget.wholeNumbers = 1;
    slider.isDefault = 1;
    KpbElement text = MakeKpbElement(kKpbText, "label");
    text.hidden = 1;
    text.clone = 3;
    // Only the 2 survives in the element; the 8 is dropped on loading.
    text.maskMode = 2 | 8;
    text.widget.text = u"Start";
    text.widget.style = {1, 0, 1};
    text.widget.horizontalAlignment = 2;
    // Four separate bytes in the record become bits of one flags field. Here the first and the
    // fourth are set, which are word wrap and quad by alignment.
    text.widget.textFlags = {1, 0, 0, 1};
    // 3000 is above MAX_FRAMEIDX and gets reported, but it still fits the 12 bits kept for it:
    // 3000 & 0xFFF is 3000. So the index comes through unchanged.
    text.keyframes[0].frame = 3000;
    // Only the low bits are kept as the curve, so 0x13 comes back as 3.
    text.keyframes[0].curve = 0x13;
    text.keyframes[0].state.fontHeight = 20;
    // The state keeps the gap between lines, not their height: 26 - 20 = 6.
    text.keyframes[0].state.lineHeight = 26;
    KpbElement instance = MakeKpbElement(kKpbButtonInstance, "ok");
    instance.widget.label = u"OK";
    instance.widget.instanceValue = 0xCAFE;
    // Neighbours are stored as identifiers and become element pointers on loading. A direction
    // without one stays null.
    instance.neighbours[Focusable::UP] = KpbId("slider");
    KpbArea page = MakeKpbArea(kKpbPage, "page", {slider, text, instance});
    KpbArea cursor = MakeKpbArea(kKpbCursor, "pointer");
    // The hot spot is stored as a distance into the cursor but kept as a drawing offset, so its
    // sign is turned: (4, 6) becomes (-4, -6). Drawn at that offset, the hot spot lies on the
    // pointer's position.
    cursor.hotSpotX = 4;
    cursor.hotSpotY = 6;
    KpbArea button = MakeKpbArea(kKpbButton, "button");
    button.stateFrames = {1, 2, 3, 4, 5};
    const LoadOutcome outcome = m_host.Load("ui/records.kpb", PackageWith({page, cursor, button}));
    ASSERT_EQ(outcome.m_result, PACKAGE_LOADED);
    ASSERT_FALSE(outcome.m_failed);

    Focusable* sliderElement = static_cast<Focusable*>(ElementOf(outcome, 0, 0));
    const Slider* sliderWidget = static_cast<const Slider*>(sliderElement->GetWidget());
    EXPECT_EQ(sliderWidget->GetMin(), -5);
    EXPECT_EQ(sliderWidget->GetMax(), 50);
    EXPECT_EQ(sliderWidget->GetProperties().m_direction, SliderProperties::DESCENDING);
    EXPECT_EQ(sliderWidget->GetProperties().m_margin, 8);
    EXPECT_EQ(sliderWidget->GetProperties().m_orientation, SliderProperties::VERTICAL);
    EXPECT_TRUE(sliderWidget->IsIntegerValues());
    EXPECT_TRUE(sliderElement->IsDefault());

    Element* textElement = ElementOf(outcome, 0, 1);
    EXPECT_FALSE(textElement->IsVisible());
    EXPECT_TRUE(textElement->IsCopiedWithInstance());
    EXPECT_EQ(textElement->GetMaskMode(), 2);
    const Text* textWidget = static_cast<const Text*>(textElement->GetWidget());
    EXPECT_EQ(textWidget->m_text, WideString(u"Start"));
    EXPECT_TRUE(textWidget->m_bold);
    EXPECT_FALSE(textWidget->m_italic);
    EXPECT_TRUE(textWidget->m_underline);
    EXPECT_EQ(textWidget->m_horizontalAlignment, 2);
    EXPECT_EQ(textWidget->m_textFlags, TextBase::FLAG_WORD_WRAP | TextBase::FLAG_QUAD_BY_ALIGNMENT);
    ASSERT_EQ(textElement->GetKeyframeCount(), 1u);
    EXPECT_EQ(textElement->GetKeyframe(0)->GetFrameIdx(), 3000u & 0xFFFu);
    EXPECT_EQ(textElement->GetKeyframe(0)->GetCurve(), 3u);
    EXPECT_TRUE(m_asserts.Has("frameIdx <= MAX_FRAMEIDX"));
    const TextState* textState = static_cast<const TextState*>(textElement->GetKeyframe(0)->GetState());
    EXPECT_EQ(textState->m_fontHeight, 20.0f);
    EXPECT_EQ(textState->m_lineSpacing, 6);

    Focusable* ok = static_cast<Focusable*>(ElementOf(outcome, 0, 2));
    const ButtonInstance* okWidget = static_cast<const ButtonInstance*>(ok->GetWidget());
    EXPECT_EQ(okWidget->m_label, WideString(u"OK"));
    EXPECT_EQ(okWidget->m_startOffset, 0xCAFEu);
    EXPECT_EQ(ok->GetNeighbour(Focusable::UP), sliderElement);
    EXPECT_EQ(ok->GetNeighbour(Focusable::DOWN), nullptr);

    const Cursor* pointer = static_cast<const Cursor*>(outcome.m_package->GetArea(1));
    EXPECT_EQ(pointer->GetProperties().m_offset.x, -4);
    EXPECT_EQ(pointer->GetProperties().m_offset.y, -6);
    const Button* buttonArea = static_cast<const Button*>(outcome.m_package->GetArea(2));
    // The five state frames keep their order, so index 4 holds the last one, 5.
    EXPECT_EQ(buttonArea->GetTiming(4), 5);
}

TEST_F(KelstBinaryLoadTest, RichTextReadsEveryCommandTypeAndAStringTableFollows)
{
    KpbElement rich = MakeKpbElement(kKpbRichText, "rich");
    std::vector<KpbTextCommand>& commands = rich.keyframes[0].state.commands;
    // Covers types 0 to 15. Each command gets a value for every kind of field, and its type
    // decides which of them matter.
    for (std::int32_t type = 0; type <= 15; ++type) {
        KpbTextCommand command;
        command.type = type;
        command.byteValue = 1;
        command.u16Value = 12;
        command.s8Value = -3;
        command.s16Value = 250;
        command.floatValue = 1.5f;
        command.rgb = {1, 2, 3};
        command.s32Value = 42;
        command.link = KpbAreaLink{0, "", KpbId("shown"), false};
        commands.push_back(command);
    }
    KpbPackage package = PackageWith({MakeKpbArea(kKpbArea, "rich area", {rich}), MakeKpbArea(kKpbArea, "shown")});
    package.stringTable = KpbStringTable{KpbId("strings"), {{KpbId("hello"), u"Hello"}, {KpbId("bye"), u"Bye"}}};
    const LoadOutcome outcome = m_host.Load("ui/rich.kpb", package);
    ASSERT_EQ(outcome.m_result, PACKAGE_LOADED);
    ASSERT_FALSE(outcome.m_failed);
    const RichTextState* state =
        static_cast<const RichTextState*>(ElementOf(outcome, 0, 0)->GetKeyframe(0)->GetState());
    ASSERT_EQ(state->GetCommandCount(), 16u);
    // Checking the type at each position covers both the order and the class that was made. The
    // casts below rely on it.
    for (UInt32 i = 0; i < 16; ++i)
        EXPECT_EQ(state->GetCommand(i)->GetType().GetValue(), Int32(i));
    EXPECT_EQ(static_cast<const ColorTextCommand*>(state->GetCommand(1))->m_color.m_blue, 3);
    EXPECT_TRUE(static_cast<const BoldTextCommand*>(state->GetCommand(3))->m_on);
    // 250 does not fit a signed byte, so it shows that tracking is read from the 16-bit value and
    // not from the 8-bit one, which is -3.
    EXPECT_EQ(static_cast<const TrackingTextCommand*>(state->GetCommand(13))->m_tracking, 250);
    const AreaInstanceTextCommand* inset = static_cast<const AreaInstanceTextCommand*>(state->GetCommand(14));
    // The link names an area that comes later in the package, so it can be solved only once that
    // area has been read.
    EXPECT_EQ(inset->GetAreaLink().GetArea(), outcome.m_package->GetAreaById(Id(KpbId("shown"))));
    // The comparison above would also pass if both sides were null.
    EXPECT_NE(inset->GetAreaLink().GetArea(), nullptr);
    EXPECT_EQ(inset->m_value2, 0.0f);
    EXPECT_EQ(static_cast<const InterpolationTextCommand*>(state->GetCommand(15))->m_value, 42);
    // The widget's state holds its own copies.
    const RichTextState* current =
        static_cast<const RichTextState*>(ElementOf(outcome, 0, 0)->GetWidget()->GetCurrentState());
    ASSERT_EQ(current->GetCommandCount(), 16u);
    // Different addresses show a deep copy: the widget's state does not share command objects with
    // the keyframe it came from.
    EXPECT_NE(current->GetCommand(0), state->GetCommand(0));

    // The string table follows the areas in the body, so its correct content also shows that the
    // sixteen commands were read to their last byte.
    StringTable* strings = outcome.m_package->GetStringTable();
    ASSERT_NE(strings, nullptr);
    EXPECT_EQ(strings->GetId(), Id(KpbId("strings")));
    ASSERT_NE(strings->Find(Id(KpbId("bye"))), nullptr);
    EXPECT_EQ(strings->Find(Id(KpbId("bye")))->GetText(), WideString(u"Bye"));
}

TEST_F(KelstBinaryLoadTest, KeyframeActionsAndEventHandlersAreReadInOrder)
{
    KpbElement image = MakeKpbElement(kKpbImage, "anim");
    image.keyframes.push_back(KpbKeyframe{});
    image.keyframes[1].frame = 10;
    // Type 0 jumps to a frame, here frame 4 of the page, and type 4 pops a page, here on layer 2.
    image.keyframes[1].actions = {KpbAction{0, {0, "", KpbId("page"), false}, 4}, KpbAction{4, {}, 0, 0, 2}};
    KpbElement button = MakeKpbElement(kKpbButtonInstance, "go");
    KpbHandler handler;
    // An event can hold any number of actions: event 2 gets one push of a modal page on layer -1,
    // event 11 gets two actions, and the others stay empty.
    handler.events[2] = {KpbAction{3, {0, "", KpbId("page"), false}, 0, 1, -1}};
    handler.events[11] = {KpbAction{1, {}, 0}, KpbAction{2, {}, 0}};
    button.handlers.push_back(handler);
    const LoadOutcome outcome =
        m_host.Load("ui/actions.kpb", PackageWith({MakeKpbArea(kKpbPage, "page", {image, button})}));
    ASSERT_EQ(outcome.m_result, PACKAGE_LOADED);
    ASSERT_FALSE(outcome.m_failed);
    Keyframe* second = ElementOf(outcome, 0, 0)->GetKeyframe(1);
    ASSERT_EQ(second->GetActionCount(), 2u);
    const ActionGotoFrame* goTo = static_cast<const ActionGotoFrame*>(second->GetAction(0));
    EXPECT_EQ(goTo->m_targetFrame, 4);
    // The action sits inside the very page it names, so its link leads back to the area that
    // contains it.
    EXPECT_EQ(goTo->GetAreaLink().GetArea(), outcome.m_package->GetArea(0));
    EXPECT_EQ(static_cast<const ActionPopPage*>(second->GetAction(1))->m_layer, 2);
    Focusable* go = static_cast<Focusable*>(ElementOf(outcome, 0, 1));
    ASSERT_EQ(go->GetEventHandlerCount(), 1u);
    const ActionEventHandler* events = static_cast<const ActionEventHandler*>(go->GetEventHandler(0).GetPtr());
    ASSERT_EQ(events->GetActionCount(2), 1u);
    // The action's index comes first and the event second.
    const ActionPushPage* push = static_cast<const ActionPushPage*>(events->GetAction(0, 2));
    EXPECT_TRUE(push->m_modal);
    EXPECT_EQ(push->m_layer, -1);
    EXPECT_EQ(events->GetActionCount(11), 2u);
    EXPECT_EQ(events->GetActionCount(0), 0u);
    EXPECT_EQ(outcome.m_unresolved, 0);
}

TEST_F(KelstBinaryLoadTest, ASecondLoadAddsAChunkAndTheFirstPackagesObjectsStayInTheirs)
{
    const KpbPackage package = PackageWith({MakeKpbArea(kKpbPage, "page", {MakeKpbElement(kKpbImage, "picture")})});
    const LoadOutcome first = m_host.Load("ui/one.kpb", package);
    ASSERT_EQ(first.m_result, PACKAGE_LOADED);
    ASSERT_EQ(Image::GetPool().GetChunkCount(), 1u);
    Widget* firstImage = ElementOf(first, 0, 0)->GetWidget();
    EXPECT_TRUE(Image::GetPool().Contains(firstImage));
    // The pool is switched off once the load is over. Objects made later by other code then do not
    // use up slots counted for a package.
    EXPECT_FALSE(Image::GetPool().IsEnabled());
    const LoadOutcome second = m_host.Load("ui/two.kpb", package);
    ASSERT_EQ(second.m_result, PACKAGE_LOADED);
    EXPECT_EQ(Image::GetPool().GetChunkCount(), 2u);
    // The first chunk still holds just its own object: the second load does not add to an earlier
    // chunk, even though both packages describe the same content.
    EXPECT_EQ(Image::GetPool().GetChunk(0).m_objectCount, 1u);
    EXPECT_TRUE(Image::GetPool().Contains(firstImage));
    EXPECT_TRUE(Image::GetPool().Contains(ElementOf(second, 0, 0)->GetWidget()));
    m_host.Unload(first.m_package);
    // Unloading gives back only the chunk of that package, and the second package's objects stay
    // where they are. Chunks must not be shared or merged between packages for this to work.
    EXPECT_EQ(Image::GetPool().GetChunkCount(), 1u);
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

TEST_F(KelstBinaryLoadTest, TheScratchBufferGrowsForALongNameAndIsReusedForShorterOnes)
{
    KpbPackage package = KpbMinimalPackage(std::string(2000, 'n'));
    package.materials.push_back({KpbId("m"), "ten_bytes!", 0, 0, 1, 1});
    const LoadOutcome outcome = m_host.Load("ui/long.kpb", package);
    ASSERT_EQ(outcome.m_result, PACKAGE_LOADED);
    EXPECT_EQ(outcome.m_package->GetName().size(), 2000u);
    // The buffer grows to what the longest string needs, 2000 characters and a terminating zero.
    // The ten-character texture name read afterwards leaves it at that size.
    EXPECT_EQ(outcome.m_bufferSize, 2001u);
    // A second load reports 1024, so growth in one load does not carry over to the next.
    EXPECT_EQ(m_host.Load("ui/short.kpb", KpbMinimalPackage("short")).m_bufferSize, 1024u);
}

TEST_F(KelstBinaryLoadTest, AStaticElementsKeyframeStateAndCommandsComeFromTheAllocator)
{
    KpbElement rich = MakeKpbElement(kKpbRichText, "still");
    // The state and command of a static element's keyframe are needed only until the widget has
    // copied them. If they took pool slots, they would use up those counted for the copies.
    rich.isStatic = 1;
    KpbTextCommand bold;
    bold.type = 3;
    bold.byteValue = 1;
    rich.keyframes[0].state.commands = {bold};
    // A shape after it whose states the counts leave to the allocator: the
    // static element gives back only the pools the load reserved.
    KpbPackage package = PackageWith({MakeKpbArea(kKpbArea, "a", {rich, MakeKpbElement(kKpbRectShape, "shape")})});
    // The counts hold the widget's state and its copy of the command only.
    KpbCounts counts = KpbObjectCounts(package);
    // One and not two: the counts leave out the temporary keyframe state and its command, which is
    // the arrangement this test depends on.
    ASSERT_EQ(counts[kKpbCountRichTextState], 1);
    ASSERT_EQ(counts[kKpbCountFirstTextCommand + 3], 1);
    // With no slots reserved, this pool must still be off after the static element before it has
    // been read. Switching all pools back on at that point would turn it on without a chunk.
    counts[kKpbCountRectShapeState] = 0;
    package.counts = counts;
    const LoadOutcome outcome = m_host.Load("ui/still.kpb", package);
    ASSERT_EQ(outcome.m_result, PACKAGE_LOADED);
    ASSERT_FALSE(outcome.m_failed);
    const RichTextState* state =
        static_cast<const RichTextState*>(ElementOf(outcome, 0, 0)->GetWidget()->GetCurrentState());
    ASSERT_EQ(state->GetCommandCount(), 1u);
    EXPECT_TRUE(static_cast<const BoldTextCommand*>(state->GetCommand(0))->m_on);
    // The lasting copies are the ones in the pools, so they did get the single slot counted for
    // each.
    EXPECT_TRUE(BoldTextCommand::GetPool().Contains(state->GetCommand(0)));
    EXPECT_TRUE(RichTextState::GetPool().Contains(state));
    EXPECT_TRUE(m_allocator.IsLive(ElementOf(outcome, 0, 1)->GetWidget()->GetCurrentState()));
    // No pool ran out (the temporary ones never took a slot), and none was
    // switched on without a chunk.
    for (const auto& report : m_asserts.GetReports())
        ADD_FAILURE() << report.m_file << ": " << report.m_expression;
}

TEST_F(KelstBinaryLoadTest, CountsOneShortStillLoadTheExtraObjectFromTheAllocator)
{
    KpbPackage package = PackageWith(
        {MakeKpbArea(kKpbPage, "page", {MakeKpbElement(kKpbImage, "one"), MakeKpbElement(kKpbImage, "two")})});
    KpbCounts counts = KpbObjectCounts(package);
    ASSERT_EQ(counts[kKpbCountImage], 2);
    // The package holds two images but now claims one, so the pool is full when the second is
    // made.
    counts[kKpbCountImage] = 1;
    package.counts = counts;
    const LoadOutcome outcome = m_host.Load("ui/short.kpb", package);
    ASSERT_EQ(outcome.m_result, PACKAGE_LOADED);
    EXPECT_FALSE(outcome.m_failed);
    EXPECT_TRUE(Image::GetPool().Contains(ElementOf(outcome, 0, 0)->GetWidget()));
    Widget* extra = ElementOf(outcome, 0, 1)->GetWidget();
    EXPECT_FALSE(Image::GetPool().Contains(extra));
    EXPECT_TRUE(m_allocator.IsLive(extra));
    // Running out is reported but is no failure: the extra image comes from the allocator, and
    // both elements are usable.
    EXPECT_TRUE(m_asserts.Has("chunk.m_objectCount < chunk.m_maxObjectCount"));
}

// A host that replaces a class sizes and switches its own pool.
class RedirectingLoader : public BinaryLoadVisitor {
public:
    using BinaryLoadVisitor::BinaryLoadVisitor;
    // Only records the count and reserves nothing, so the library's own image pool must end up
    // without a chunk.
    void ReserveImagePool(UInt32 count) override { m_reserved.push_back(count); }
    void EnableImagePool(bool enabled) override { m_enabled.push_back(enabled); }

    std::vector<UInt32> m_reserved;
    std::vector<bool> m_enabled;
};

TEST_F(KelstBinaryLoadTest, AHostsSubclassSizesThePoolsOfTheClassesItReplaces)
{
    const KpbPackage description = PackageWith({MakeKpbArea(kKpbArea, "a", {MakeKpbElement(kKpbImage, "picture")})});
    // The bytes are stored and loaded by hand here because the test needs its own loader class in
    // place of the one m_host.Load uses.
    m_host.m_files.m_store.m_files["ui/host.kpb"] = MakeKelstPackage(description);
    std::unique_ptr<FileKey> key(kelst_test::MakeKey("ui/host.kpb"));
    Package package;
    RedirectingLoader loader(&package, key.get(), &m_host.m_bank);
    // Load opens the file and checks the header, and the Accept call after it reads the body. Both
    // are needed, in this order, before the recorded calls can be compared.
    ASSERT_EQ(loader.Load(key.get()), PACKAGE_LOADED);
    package.Accept(loader);
    // The package has one image, so the override is asked once for one slot. The only switch it
    // sees is the one that turns the pool off.
    EXPECT_EQ(loader.m_reserved, (std::vector<UInt32>{1}));
    EXPECT_EQ(loader.m_enabled, (std::vector<bool>{false}));
    EXPECT_EQ(Image::GetPool().GetChunkCount(), 0u);
    // Classes that are not replaced keep the usual handling, so the element pool does get its
    // chunk.
    EXPECT_EQ(Element::GetPool().GetChunkCount(), 1u);
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

// Bodies no reader can make sense of: each is refused where the damage is,
// and everything made before goes with the package.
// Identifiers and neighbours are looked up once for the whole page: an
// identifier held again is reported once for each repeat, and a neighbour
// named by it is the first element holding it.
TEST_F(KelstBinaryLoadTest, RepeatedElementIdentifiersAreReportedAndNeighboursFindTheFirst)
{
    // A direction of -1 leaves the element without a neighbour.
    const auto field = [](const char* name, int direction = -1, const char* neighbour = "") {
        KpbElement element = MakeKpbElement(kKpbEditBox, name);
        if (direction >= 0)
            element.neighbours[size_t(direction)] = KpbId(neighbour);
        return element;
    };
    KpbPackage package = KpbMinimalPackage("fields");
    package.areas = {MakeKpbArea(kKpbPage, "page",
                                 {field("a", Focusable::DOWN, "b"), field("b"), field("a"),
                                  field("c", Focusable::UP, "a"), field("b", Focusable::DOWN, "missing")})};
    const LoadOutcome outcome = m_host.Load("ui/fields.kpb", package);
    ASSERT_NE(outcome.m_package, nullptr);
    size_t repeated = 0;
    for (const auto& report : m_asserts.GetReports())
        repeated += report.m_expression == "!FindElement(element->GetId())";
    // Of a, b, a, c, b the third and the fifth repeat an earlier identifier, which makes two
    // reports.
    EXPECT_EQ(repeated, 2u);
    const Area* page = outcome.m_package->GetArea(0);
    // A repeated element is reported but kept, so the positions used below are those of the
    // description.
    ASSERT_EQ(page->GetElementCount(), 5u);
    const auto focusable = [&](UInt32 i) { return static_cast<Focusable*>(page->GetElement(i)); };
    // Element 1 and not 4, although both are called b; likewise a leads to element 0 and not 2.
    // The name "missing" matches nothing and gives null.
    EXPECT_EQ(focusable(0)->GetNeighbour(Focusable::DOWN), focusable(1));
    EXPECT_EQ(focusable(3)->GetNeighbour(Focusable::UP), focusable(0));
    EXPECT_EQ(focusable(4)->GetNeighbour(Focusable::DOWN), nullptr);
}

TEST_F(KelstBinaryLoadTest, DamagedBodiesAreRefusedAndLeaveNothingBehind)
{
    // A sound image comes before the damaged element, so there are finished objects to be freed
    // when reading stops.
    auto withElement = [](KpbElement element) {
        return MakeKelstPackage(
            PackageWith({MakeKpbArea(kKpbPage, "page", {MakeKpbElement(kKpbImage, "first"), element})}));
    };
    KpbElement noKeyframes = MakeKpbElement(kKpbImage, "bare");
    noKeyframes.keyframes.clear();
    KpbElement negativeKeyframes = MakeKpbElement(kKpbImage, "negative");
    negativeKeyframes.keyframeCount = -2;
    KpbElement clientHandler = MakeKpbElement(kKpbButtonInstance, "client");
    clientHandler.handlers.push_back(KpbHandler{0, {}});
    KpbElement unknownElement = MakeKpbElement(kKpbImage, "unknown");
    unknownElement.type = 14;
    KpbElement unknownAction = MakeKpbElement(kKpbImage, "action");
    // Type 4 is the highest action used in these tests and 5 is not known. For text commands, 15
    // is accepted above and 16 below is refused.
    unknownAction.keyframes[0].actions.push_back(KpbAction{5, {}, 0});
    KpbElement unknownCommand = MakeKpbElement(kKpbRichText, "command");
    KpbTextCommand command;
    command.type = 16;
    unknownCommand.keyframes[0].state.commands.push_back(command);
    KpbArea stopped = MakeKpbArea(kKpbArea, "stopped", {MakeKpbElement(kKpbImage, "x")});
    // The frame duration is 1000 divided by the rate, so a rate of 0 has to be refused before the
    // division.
    stopped.frameRate = 0;
    // A negative rate would give frames of 64,536 ms and more.
    KpbArea backwards = MakeKpbArea(kKpbArea, "backwards", {MakeKpbElement(kKpbImage, "x")});
    // 1000 / -1 is -1000, which in an unsigned 16-bit duration would turn into 65,536 - 1,000 =
    // 64,536.
    backwards.frameRate = -1;
    KpbArea lowest = MakeKpbArea(kKpbArea, "lowest");
    // Written as a subtraction because the literal 0x80000000 would be unsigned.
    lowest.frameRate = -0x7FFFFFFF - 1;
    KpbArea unknownArea = MakeKpbArea(5, "unknown area");

    const Bytes minimal = MakeKelstPackage(KpbMinimalPackage());
    Bytes longString = minimal;
    // The package name's length says far more than follows.
    longString[14] = 0xFF;
    longString[15] = 0xFF;
    Bytes cut = MakeKelstPackage(PackageWith({MakeKpbArea(kKpbPage, "page", {MakeKpbElement(kKpbText, "t")})}));
    // Removing the last 30 bytes makes the file end in the middle of a record, so the reader meets
    // the end while it still expects data.
    cut.erase(cut.end() - 30, cut.end());
    // The last bytes of a minimal body: the area count, the string-table
    // flag, the default material's length; before them the 58 object counts.
    Bytes areaCount = minimal;
    // From the end: 4 bytes of area count, 1 flag byte and 4 bytes of length make 9.
    const size_t areaCountAt = minimal.size() - 9;
    // Offset 3 is the top byte of the count, so this asks for more than two thousand million
    // areas. The count is compared with the bytes left before it is used.
    areaCount[areaCountAt + 3] = 0x7F;
    Bytes negativeCount = minimal;
    // Four bytes before the area count lies the last object count. Setting the top bit of its
    // highest byte makes it negative, and the same comparison refuses it.
    negativeCount[areaCountAt - 4 + 3] = 0x80;

    struct Case {
        const char* m_what;
        Bytes m_bytes;
        const char* m_report;
    };
    // Each row names the check expected to stop the reading, so a refusal for some other reason
    // does not pass.
    const Case cases[] = {
        {"frame rate 0", MakeKelstPackage(PackageWith({stopped})), "frameRate != 0"},
        {"frame rate -1", MakeKelstPackage(PackageWith({backwards})), "frameRate > 0"},
        {"the lowest frame rate", MakeKelstPackage(PackageWith({lowest})), "frameRate > 0"},
        {"no keyframe", withElement(noKeyframes), "nbKeyframes > 0"},
        {"negative keyframe count", withElement(negativeKeyframes), "nbKeyframes > 0"},
        {"client-defined handler", withElement(clientHandler), "false"},
        {"unknown element type", withElement(unknownElement), "element != 0"},
        {"unknown action type", withElement(unknownAction), "action != 0"},
        {"unknown text command", withElement(unknownCommand), "command != 0"},
        {"unknown area type", MakeKelstPackage(PackageWith({unknownArea})), "area != 0"},
        {"string longer than the file", longString, "m_position + size <= m_fileSize"},
        {"count beyond the file", areaCount, "count <= remaining"},
        {"negative object count", negativeCount, "count <= remaining"},
        {"cut in a record", cut, "m_position + size <= m_fileSize"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_what);
        m_asserts.Clear();
        // Taken after the damaged bytes were built, so the comparison further down covers only
        // what the load itself allocated.
        const size_t liveBefore = m_allocator.GetLiveCount();
        const LoadOutcome outcome = m_host.Load("ui/damaged.kpb", c.m_bytes, false);
        // The header is sound in each row, so the result is still PACKAGE_LOADED and the refusal
        // shows only in m_failed.
        ASSERT_EQ(outcome.m_result, PACKAGE_LOADED);
        EXPECT_TRUE(outcome.m_failed);
        EXPECT_TRUE(m_asserts.Has(c.m_report));
        // Deleting the package has to free whatever was made before reading stopped, including an
        // element that was only half read.
        delete outcome.m_package;
        EXPECT_EQ(m_allocator.GetLiveCount(), liveBefore);
        // Chunks are reserved before the areas are read, so a refused body must give them back
        // too, whether or not any of their slots were used.
        EXPECT_EQ(Image::GetPool().GetChunkCount(), 0u);
        EXPECT_EQ(Page::GetPool().GetChunkCount(), 0u);
        EXPECT_EQ(Element::GetPool().GetChunkCount(), 0u);
        EXPECT_EQ(Keyframe::GetPool().GetChunkCount(), 0u);
        EXPECT_EQ(ImageState::GetPool().GetChunkCount(), 0u);
        // Reading can stop while the pools are switched on. They must be off afterwards, or an
        // image made later would be asked of a pool with no chunk.
        EXPECT_FALSE(Image::GetPool().IsEnabled());
    }
}

}  // namespace
