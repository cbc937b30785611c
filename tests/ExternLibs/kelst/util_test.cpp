// The shared utilities: the tag vocabulary, look-ups, the resolution of
// neighbours and scroll links, unique names, formatting and text helpers.
#include "ExternLibs/kelst/Include/Common/kelst/util.h"

#include <gtest/gtest.h>

#include <string>

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/font.h"
#include "ExternLibs/kelst/Include/Common/kelst/material.h"
#include "ExternLibs/kelst/Include/Common/kelst/textinfo.h"
#include "ExternLibs/kelst/Include/Common/kelst/widget.h"
#include "ExternLibs/kelst/support/kelst_files.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace kelst;

// The helpers allocate objects and hand them to a package or area without deleting them
// afterwards. A test deletes an attached area only after RemoveArea has given it back.
class KelstUtilTest : public ::testing::Test {
protected:
    Area* AddArea(Package* package, const char* name)
    {
        Area* area = new Area;
        area->SetId(Id::Hash(name));
        package->AttachArea(area);
        return area;
    }

    Material* AddMaterial(Package* package, const char* name)
    {
        Material* material = new Material;
        material->SetId(Id::Hash(name));
        package->AddMaterial(material);
        return material;
    }

    // An element of the area with the widget.
    template <class E>
    E* Add(Area* area, const char* name, Widget* widget)
    {
        E* element = new E;
        // Only the hash of the name is stored as the identifier, so look-ups and links must hash
        // the very same name.
        element->SetId(Id::Hash(name));
        element->SetWidget(widget);
        area->AddElement(element);
        return element;
    }

    kelst_test::RecordingAssertManager m_asserts;
    kelst_test::MemoryFileFactory m_files;
};

TEST_F(KelstUtilTest, TagNamesAreFoundIgnoringCase)
{
    struct Case {
        Int32 m_type;
        const char* m_name;
        Int32 m_index;
    };
    // The index is the position of the name in its tag's list. For areas, widgets and timing
    // strategies it equals the run-time type value: Cursor 4, RichText 13, SyncTimingStrategy 2.
    // Reordering such a list would break that match.
    const Case cases[] = {
        {TAG_AREA_TYPES, "cURSOR", 4},
        {TAG_AREA_TYPES, "Page", 0},
        {TAG_WIDGET_TYPES, "richtext", 13},
        {TAG_TIMING_STRATEGIES, "synchronized WITH page", 2},
        {TAG_BLEND_MODES, "custom4", 26},
        {TAG_CHECKBOX_STATE_LABELS, "Checked - Over", 9},
        {TAG_VERTICAL_ALIGNMENT, "bottom", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetTagIndex(c.m_type, c.m_name), c.m_index) << c.m_name;
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

TEST_F(KelstUtilTest, AnUnknownNameOrTagTypeIsReportedAndAnswersMinusOne)
{
    // A mere beginning of "Cursor" does not match; the whole name is needed.
    EXPECT_EQ(GetTagIndex(TAG_AREA_TYPES, "Curso"), -1);
    EXPECT_TRUE(m_asserts.Has("false"));
    m_asserts.Clear();
    // NB_TAG_TYPES is the first value past the valid range, and -1 the last one before it.
    EXPECT_EQ(GetTagIndex(NB_TAG_TYPES, "Page"), -1);
    EXPECT_EQ(GetTagIndex(-1, "Page"), -1);
    EXPECT_EQ(m_asserts.GetReports().size(), 2u);
    EXPECT_TRUE(m_asserts.Has("eTagType >= 0 && eTagType < NB_TAG_TYPES"));
}

TEST_F(KelstUtilTest, UniqueNamesTakeTheNextFreeNumber)
{
    Package package;
    Area* button = AddArea(&package, "Button");
    EXPECT_EQ(MakeUniqueAreaName(&package, "Free", nullptr), "Free");
    // The last argument is the object being named: a name it already holds itself does not count
    // as taken. With null, any holder does.
    EXPECT_EQ(MakeUniqueAreaName(&package, "Button", button), "Button");
    EXPECT_EQ(MakeUniqueAreaName(&package, "Button", nullptr), "Button1");
    AddArea(&package, "Button1");
    EXPECT_EQ(MakeUniqueAreaName(&package, "Button", nullptr), "Button2");

    AddMaterial(&package, "Item07");
    // The digits at the end are read as the number 7 and counted on from there, so the leading
    // zero is lost: "Item8", not "Item08".
    EXPECT_EQ(MakeUniqueMaterialName(&package, "Item07", nullptr), "Item8");
    AddMaterial(&package, "42");
    EXPECT_EQ(MakeUniqueMaterialName(&package, "42", nullptr), "43");

    Area* copy = new Area;
    // Sets the identifier but does not attach the area, which is why the test may delete the copy
    // directly.
    EXPECT_EQ(SetUniqueAreaName(copy, &package, "Button"), "Button2");
    EXPECT_EQ(copy->GetId(), Id::Hash("Button2"));
    delete copy;
    Material material;
    // "Item8" comes out again because the earlier call only built a name and reserved nothing.
    EXPECT_EQ(SetUniqueMaterialName(&material, &package, "Item07"), "Item8");
    EXPECT_EQ(material.GetId(), Id::Hash("Item8"));
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

// Copies named in turn: one of another name leaving the package keeps this
// name's place in its numbers; one of this name leaving gives its number
// back to the next copy.
TEST_F(KelstUtilTest, ACopyLeavingFreesItsOwnNumberAndNoOtherNamesPlace)
{
    Package package;
    AddArea(&package, "7_copy");
    AddArea(&package, "9_copy");
    // The name is chosen before the area is attached, so the area does not collide with itself.
    const auto Copy = [&](const char* desired) {
        Area* area = new Area;
        const String name = SetUniqueAreaName(area, &package, desired);
        package.AttachArea(area);
        return std::pair<Area*, String>(area, name);
    };
    std::vector<Area*> sevens;
    for (int i = 1; i <= 4; ++i)
        sevens.push_back(Copy("7_copy").first);
    Area* nine = Copy("9_copy").first;
    // The hint is one less than the number where the next search starts. The fourth copy was found
    // at 4, which leaves 3.
    EXPECT_EQ(package.GetAreaNameHint("7_copy"), 3u);

    delete package.RemoveArea(nine);
    EXPECT_EQ(package.GetAreaNameHint("7_copy"), 3u);
    EXPECT_EQ(package.GetAreaNameHint("9_copy"), 0u);
    EXPECT_EQ(Copy("7_copy").second, "7_copy5");

    // sevens[1] is "7_copy2", so the hint drops to 2 - 1 = 1. The next copy takes 2, and the one
    // after it passes 3, 4 and 5, all held, to reach 6.
    delete package.RemoveArea(sevens[1]);
    EXPECT_EQ(package.GetAreaNameHint("7_copy"), 1u);
    EXPECT_EQ(Copy("7_copy").second, "7_copy2");
    EXPECT_EQ(Copy("7_copy").second, "7_copy6");
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

// Another list keeps many copies of the name while a few leave: each
// number given back is taken by one copy, smallest first, and the search
// keeps its place past every copy still held (it does not walk their names
// again); a number an area attached under that very name holds meanwhile is
// passed.
TEST_F(KelstUtilTest, ANumberGivenBackIsTakenWithoutLosingTheNamesPlace)
{
    constexpr UInt32 kHeld = 2000;
    Package package;
    AddArea(&package, "7_copy");
    std::vector<Area*> copies;
    const auto Copy = [&]() {
        Area* area = new Area;
        const String name = SetUniqueAreaName(area, &package, "7_copy");
        package.AttachArea(area);
        copies.push_back(area);
        return std::string(name.c_str());
    };
    // An assertion rather than an expectation, as the removals below rely on copies[n - 1] being
    // number n.
    for (UInt32 i = 1; i <= kHeld; ++i)
        ASSERT_EQ(Copy(), "7_copy" + std::to_string(i));
    // Removed out of order, to show that the smallest number is reused first whatever the order of
    // leaving. The three entries in copies dangle from here on and must not be read.
    for (UInt32 gone : {1500u, 3u, 700u})
        delete package.RemoveArea(copies[gone - 1]);
    EXPECT_EQ(package.GetAreaNameHint("7_copy"), 2u);
    AddArea(&package, "7_copy700");

    EXPECT_EQ(Copy(), "7_copy3");
    // The hint moves to the next number given back, 700 - 1, even though another area holds 700 by
    // now. The hint says where to look, not that the number is free, so the next copy passes 700
    // and gets 1500.
    EXPECT_EQ(package.GetAreaNameHint("7_copy"), 699u);
    EXPECT_EQ(Copy(), "7_copy1500");
    // With no returned numbers left, the search resumes where it stood after the last of the held
    // copies, at 2000 - 1.
    EXPECT_EQ(package.GetAreaNameHint("7_copy"), kHeld - 1);
    EXPECT_EQ(Copy(), "7_copy" + std::to_string(kHeld + 1));
    EXPECT_EQ(package.GetAreaNameHint("7_copy"), kHeld);
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

TEST_F(KelstUtilTest, SplitTrailingNumberSeparatesTheDigitsAtTheEnd)
{
    struct Case {
        const char* m_name;
        const char* m_prefix;
        UInt32 m_number;
    };
    const Case cases[] = {{"Button", "Button", 0}, {"Item07", "Item", 7}, {"42", "", 42}, {"a1b22", "a1b", 22}};
    for (const Case& c : cases) {
        // Starts at 99 so that the 0 expected for "Button" proves the function writes the number
        // even when there are no digits.
        UInt32 number = 99;
        EXPECT_EQ(SplitTrailingNumber(c.m_name, &number), c.m_prefix) << c.m_name;
        EXPECT_EQ(number, c.m_number) << c.m_name;
    }
}

TEST_F(KelstUtilTest, PackagesOfAnObjectAreSoughtInThePreferredOneThenInBankOrder)
{
    Package a, b, c;
    // Both materials carry the same name, so only comparing the objects themselves can tell that
    // inC is not in b, which comes earlier in the bank.
    Material* inB = AddMaterial(&b, "m");
    Material* inC = AddMaterial(&c, "m");
    PackageBank bank;
    bank.push_back(&a);
    bank.push_back(&b);
    bank.push_back(&c);
    EXPECT_EQ(FindPackageOfMaterial(bank, nullptr, inC), &c);
    EXPECT_EQ(FindPackageOfMaterial(bank, &c, inC), &c);
    // The preferred package lacks the material, so the search goes on through the bank.
    EXPECT_EQ(FindPackageOfMaterial(bank, &a, inB), &b);
    Material stray;
    EXPECT_EQ(FindPackageOfMaterial(bank, &a, &stray), nullptr);
    EXPECT_EQ(FindMaterialByName(&c, "m"), inC);

    FontFamily* family = new FontFamily;
    family->SetId(Id::Hash("f"));
    b.AddFontFamily(family);
    EXPECT_EQ(FindPackageOfFontFamily(bank, &c, family), &b);

    a.SetFileName("menus/a.pkg");
    b.SetFileName("menus/b.pkg");
    // The key differs from the stored file name in case and in the kind of slash, and still has to
    // match.
    std::unique_ptr<FileKey> key(kelst_test::MakeKey("MENUS\\B.PKG"));
    EXPECT_EQ(FindPackageByFileName(bank, key.get()), &b);
    key->SetFromName("menus/z.pkg");
    EXPECT_EQ(FindPackageByFileName(bank, key.get()), nullptr);
}

TEST_F(KelstUtilTest, NeighbourAndScrollIdentifiersBecomeTheAreasElements)
{
    Area area;
    Focusable* first = Add<Focusable>(&area, "first", new Image);
    Focusable* second = Add<Focusable>(&area, "second", new Image);
    Element* plain = Add<Element>(&area, "plain", new Image);
    first->SetNeighbourId(Focusable::DOWN, Id::Hash("second"));
    first->SetNeighbourId(Focusable::LEFT, Id::Hash("missing"));
    // A link is planted beforehand to show that an identifier with no matching element clears the
    // old neighbour instead of leaving it.
    first->SetNeighbour(Focusable::LEFT, second);
    second->SetNeighbourId(Focusable::UP, Id::Hash("first"));
    // This identifier does exist in the area, but it names a plain Element, which cannot take
    // focus, so the link ends up null.
    second->SetNeighbourId(Focusable::RIGHT, Id::Hash("plain"));
    ResolveFocusNeighbours(&area);
    EXPECT_EQ(first->GetNeighbour(Focusable::DOWN), second);
    EXPECT_EQ(first->GetNeighbour(Focusable::LEFT), nullptr);
    EXPECT_EQ(first->GetNeighbour(Focusable::UP), nullptr);
    EXPECT_EQ(second->GetNeighbour(Focusable::UP), first);
    EXPECT_EQ(second->GetNeighbour(Focusable::RIGHT), nullptr);

    Focusable* slider = Add<Focusable>(&area, "slider", new Slider);
    auto* text = new Text;
    auto* list = new ListBox;
    auto* rich = new RichText;
    text->SetScrollSliderId(Id::Hash("slider"));
    list->SetScrollSliderId(Id::Hash("slider"));
    // "first" is focusable but shows an Image, so the link is refused and reported: a scroll link
    // needs an element whose widget is a Slider.
    rich->SetScrollSliderId(Id::Hash("first"));
    Add<Element>(&area, "text", text);
    Add<Focusable>(&area, "list", list);
    Add<Element>(&area, "rich", rich);
    ResolveScrollLinks(&area);
    EXPECT_EQ(text->GetScrollSlider(), slider);
    EXPECT_EQ(list->GetScrollSlider(), slider);
    EXPECT_EQ(rich->GetScrollSlider(), nullptr);
    EXPECT_TRUE(m_asserts.Has("slider->GetWidget()->IsKindOf(WidgetType::SLIDER)"));
    // Cleared so that the report expected next can come only from FindFocusable.
    m_asserts.Clear();

    EXPECT_EQ(FindFocusable(&area, Id::Hash("plain")), nullptr);
    EXPECT_TRUE(m_asserts.Has("found == 0 || found->IsKindOf(ElementType::FOCUSABLE)"));
    EXPECT_EQ(FindElement(&area, Id::Hash("plain")), plain);
}

TEST_F(KelstUtilTest, FormatWritesIntoOneSharedBufferCutAt8191Characters)
{
    const char* first = Format("%s %d", "page", 3);
    EXPECT_STREQ(first, "page 3");
    const std::string longText(9000, 'x');
    const char* second = Format("%s", longText.c_str());
    // Both calls return the same buffer, so the second overwrites the text behind first. Copy a
    // result that must outlive the next call.
    EXPECT_EQ(second, first);
    EXPECT_EQ(std::string(second), std::string(8191, 'x'));
}

TEST_F(KelstUtilTest, TextHelpersKeepUnitsAndCountTheFirstLine)
{
    // The two values after 'A' are a surrogate pair, one character in two units. The string thus
    // has five units before the terminator, and the first line counts 3, not 2.
    const char16_t text[] = {u'A', 0xD83D, 0xDE00, u'\n', u'B', 0};
    const WideString wide = MakeWideString(text);
    ASSERT_EQ(wide.size(), 5u);
    EXPECT_EQ(wide[1], 0xD83D);
    EXPECT_EQ(CountFirstLineCharacters(text), 3);
    EXPECT_EQ(CountFirstLineCharacters(u"\nB"), 0);
    EXPECT_EQ(CountFirstLineCharacters(u"whole"), 5);

    TextInfo info;
    EXPECT_FALSE(info.HasShadow());
    // One offset other than zero is enough for a shadow, and a negative one counts too.
    info.m_shadowOffsetY = -1;
    EXPECT_TRUE(info.HasShadow());
}

}  // namespace
