// The list box: the view over its items, selection by keys and the
// pointer, header and footer, columns, and its slider.
#include <gtest/gtest.h>

#include "ExternLibs/kelst/Include/Common/kelst/duplicateareamanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/package.h"
#include "ExternLibs/kelst/Include/Common/kelst/pagestack.h"
#include "ExternLibs/kelst/support/kelst_menus.h"

namespace {

using namespace kelst;
using kelst_test::CallLog;
using kelst_test::MenuHost;
namespace keys = kelst_test::keys;

// A list "list" of three visible rows between the buttons "above" and
// "below" (and "side" to its right): a header and a footer 100 x 10 and an
// item button 100 x 20 whose element "label" shows the item; every area
// a button of 1 ms frames, so that its time is ten times its state.
class KelstListBox : public ::testing::Test {
protected:
    // Builds the page from the bottom up: the areas get their ids and sizes before the list links
    // to them. The page is pushed before the list is selected, so key presses in the tests reach
    // the list through the stack.
    void SetUp() override
    {
        const char* names[ListBox::NB_LINKS] = {"item", "header", "footer"};
        const Rect sizes[ListBox::NB_LINKS] = {{0, 100, 0, 20}, {0, 100, 0, 10}, {0, 100, 0, 10}};
        for (Int32 link = 0; link < ListBox::NB_LINKS; ++link) {
            m_areas[link].SetId(Id::Hash(names[link]));
            m_areas[link].SetFrameDuration(1);
            m_areas[link].SetFixedRect(sizes[link]);
        }
        // This label becomes element 0 of the item button. It writes its draws to the host's log,
        // which is where Drawn() reads back the rows shown.
        kelst_test::AddTimed(&m_areas[ListBox::ITEM_LINK], &m_host.m_log, "label", {0, 100, 0, 20}, {});
        m_page.SetId(Id::Hash("page"));
        m_above = m_host.Add<Focusable>(&m_page, WidgetType::BUTTON_INSTANCE, "above");
        m_element = m_host.Add<Focusable>(&m_page, WidgetType::LISTBOX, "list");
        m_below = m_host.Add<Focusable>(&m_page, WidgetType::BUTTON_INSTANCE, "below");
        m_side = m_host.Add<Focusable>(&m_page, WidgetType::BUTTON_INSTANCE, "side");
        MenuHost::Join(m_above, m_element, Focusable::DOWN);
        MenuHost::Join(m_element, m_below, Focusable::DOWN);
        MenuHost::Join(m_element, m_side, Focusable::RIGHT);
        m_list = static_cast<ListBox*>(m_element->GetWidget());
        for (Int32 link = 0; link < ListBox::NB_LINKS; ++link) {
            m_list->GetAreaLink(link).SetArea(&m_areas[link]);
            // With ticked timing the tests read a part's state straight from a time: state 2 shows
            // as 20 and state 3 as 30.
            m_list->GetAreaLink(link).SetTimingStrategy(TimingStrategyType::TICK);
        }
        // Three rows of 20 under a header of 10 put the items at 10 to 70 and the footer at 70 to
        // 80. The pointer tests rely on these positions.
        m_list->GetProperties().m_visibleRows = 3;
        m_stack.Push(&m_page, true, 0);
        m_page.ChangeSelection(m_element);
    }
    void TearDown() override { m_stack.Pop(true, 0); }

    // Appends items labelled "i0", "i1" and so on, with 100 + i as their second value. On an empty
    // list the first one becomes current without a call to SetCurrentItem, which several tests use
    // as their starting point.
    void Fill(int count)
    {
        for (int i = 0; i < count; ++i) {
            const std::string name = "i" + std::to_string(i);
            m_list->AddItem(WideString(name.begin(), name.end()), UInt32(100 + i));
        }
    }
    // Returns whether the key down was consumed. The key up is sent as well, so that no key is
    // still held when the next press comes.
    bool Press(UInt32 code)
    {
        const KeyEvent key = kelst_test::Key(code);
        const bool consumed = m_stack.HandleKeyDown(key);
        m_stack.HandleKeyUp(key);
        return consumed;
    }
    void Click(Int16 x, Int16 y)
    {
        m_stack.HandleCursorDown(kelst_test::Pointer(x, y));
        m_stack.HandleCursorUp(kelst_test::Pointer(x, y));
    }
    // Undoes the factor of ten between state and time: a header at time 20 is in state 2, the
    // disabled one. ItemState does the same for the time kept by each item.
    Int32 StateOf(Int32 link) const { return Int32(m_areas[link].GetTime() / 10); }
    Int32 ItemState(Int32 index) const { return Int32(m_list->GetItem(index)->m_time / 10); }
    // The labels drawn, in order.
    CallLog Drawn()
    {
        // The log is emptied first, so that only the calls of this one draw are collected.
        m_host.m_log.clear();
        m_list->Draw();
        CallLog drawn;
        // "label draw" has 10 characters and a space follows, so the item's text starts at 11 and
        // runs to the next space: a call beginning "label draw i2 " gives "i2".
        for (const std::string& call : m_host.m_log)
            if (call.rfind("label draw", 0) == 0)
                drawn.push_back(call.substr(11, call.find(' ', 11) - 11));
        return drawn;
    }

    // Declared first and so destroyed last: the elements in the areas and on the page were given a
    // pointer to this host's log.
    MenuHost m_host;
    Button m_areas[ListBox::NB_LINKS];
    Page m_page;
    Focusable* m_above = nullptr;
    Focusable* m_element = nullptr;
    Focusable* m_below = nullptr;
    Focusable* m_side = nullptr;
    ListBox* m_list = nullptr;
    PageStack m_stack{true, true};
};

TEST_F(KelstListBox, TheViewFollowsTheCurrentItemAtTheEdgeOrCentred)
{
    struct Case {
        const char* m_name;
        bool m_centred;
        std::vector<Int32> m_current;
        std::vector<Int32> m_first;
    };
    // Five items in three rows allow a first item from 0 to 2. Minimal scrolling moves just far
    // enough: item 3 needs rows 1 to 3. Centring puts the current item in the middle row, so item
    // 2 gives 1 and item 3 gives 2. Item 4 would give 3 and is held at 2, and item 0 would give -1
    // and is held at 0.
    const Case cases[] = {
        {"minimal scrolling", false, {2, 3, 4, 0}, {0, 1, 2, 0}},
        {"centred", true, {2, 3, 4, 0}, {1, 2, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_name);
        m_list->Clear();
        // Changes the one centring bit and keeps the other behaviour bits as the list had them.
        m_list->m_behaviour = UInt8(c.m_centred ? (m_list->m_behaviour | ListBox::BEHAVIOUR_CENTRED)
                                                : (m_list->m_behaviour & ~ListBox::BEHAVIOUR_CENTRED));
        Fill(5);
        for (size_t i = 0; i < c.m_current.size(); ++i) {
            m_list->SetCurrentItem(c.m_current[i], false, true);
            m_list->Draw();
            EXPECT_EQ(m_list->GetFirstItem(), c.m_first[i]) << c.m_current[i];
        }
    }
    // The list is still centred from the last case, with its first item at 0. Item 3 moves that to
    // 2, whereas minimal scrolling would stop at 1 and draw i1 to i3.
    m_list->SetCurrentItem(3, false, true);
    EXPECT_EQ(Drawn(), (CallLog{"i2", "i3", "i4"}));
}

TEST_F(KelstListBox, DownFromTheLastWrapsToTheFirstEnabledOrLeavesTheList)
{
    Fill(3);
    // Wrapping from item 2 arrives at item 0 first. As that one is disabled the search goes on to
    // item 1, and the page's selection stays on the list.
    m_list->SetItemDisabled(0, true);
    m_list->GetProperties().m_listFlags = ListBoxProperties::LIST_WRAP;
    m_list->SetCurrentItem(2, false, true);
    EXPECT_TRUE(Press(keys::DOWN));
    EXPECT_EQ(m_list->GetCurrentItem(), 1);
    EXPECT_EQ(m_page.GetSelectedElement(), m_element);

    // Without the wrap flag the list has nowhere to go from its last item. The press still counts
    // as consumed because the page moves its selection to "below", and the list keeps item 2 as
    // its current one.
    m_list->GetProperties().m_listFlags = 0;
    m_list->SetCurrentItem(2, false, true);
    m_host.m_log.clear();
    EXPECT_TRUE(Press(keys::DOWN));
    EXPECT_EQ(m_list->GetCurrentItem(), 2);
    EXPECT_EQ(m_page.GetSelectedElement(), m_below);
}

TEST_F(KelstListBox, ADisabledItemIsSkippedByTheKeysAndAClickOnItOnlyPressesIt)
{
    Fill(3);
    // Disabling shows at once in the item's own time, state 2, without a draw or a key press in
    // between.
    m_list->SetItemDisabled(1, true);
    EXPECT_EQ(ItemState(1), 2);
    m_host.m_log.clear();
    Press(keys::DOWN);
    EXPECT_EQ(m_list->GetCurrentItem(), 2);
    Press(keys::UP);
    EXPECT_EQ(m_list->GetCurrentItem(), 0);
    // State 3 is that of the current item while the list is selected.
    EXPECT_EQ(ItemState(0), 3);
    const CallLog keysOnly = m_host.Events();
    // One focus event for each of the two moves: stepping over the disabled item sends none of its
    // own.
    EXPECT_EQ(std::count(keysOnly.begin(), keysOnly.end(), "list setfocus"), 2);

    // Item 1 lies from 30 to 50 below the header.
    m_host.m_log.clear();
    m_stack.HandleCursorDown(kelst_test::Pointer(50, 40));
    // For an item the pressed part is the item's index. A disabled item can be pressed, but its
    // state stays 2, and the release neither selects nor activates it.
    EXPECT_EQ(m_list->GetPressedPart(), 1);
    EXPECT_EQ(ItemState(1), 2);
    m_stack.HandleCursorUp(kelst_test::Pointer(50, 40));
    EXPECT_EQ(m_list->GetCurrentItem(), 0);
    EXPECT_EQ(m_list->GetPressedPart(), ListBox::PART_NONE);
    const CallLog events = m_host.Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "list activate"), 0);

    // An enabled item clicked becomes current and is activated.
    m_host.m_log.clear();
    // Item 2 lies from 50 to 70: the header's 10 plus two rows of 20.
    Click(50, 60);
    EXPECT_EQ(m_list->GetCurrentItem(), 2);
    const CallLog clicked = m_host.Events();
    EXPECT_EQ(std::count(clicked.begin(), clicked.end(), "list activate"), 1);
}

TEST_F(KelstListBox, TheHeaderIsDisabledOnTheFirstItemAndOtherwiseSelectsThePrevious)
{
    Fill(5);
    m_list->Draw();
    EXPECT_EQ(m_list->GetCurrentItem(), 0);
    EXPECT_EQ(StateOf(ListBox::HEADER_LINK), 2);
    EXPECT_EQ(StateOf(ListBox::FOOTER_LINK), 0);
    // A disabled header is not hit even with the pointer inside it, whereas the footer, from 70 to
    // 80, is.
    EXPECT_EQ(m_list->HitPart({50, 5}), ListBox::PART_NONE);
    EXPECT_EQ(m_list->HitPart({50, 75}), ListBox::PART_FOOTER);

    m_list->SetCurrentItem(2, false, true);
    EXPECT_EQ(StateOf(ListBox::HEADER_LINK), 0);
    Click(50, 5);
    EXPECT_EQ(m_list->GetCurrentItem(), 1);
    // Three clicks go from item 1 through 2 and 3 to 4, the last item, where the footer becomes
    // disabled just as the header was on item 0.
    Click(50, 75);
    Click(50, 75);
    Click(50, 75);
    EXPECT_EQ(m_list->GetCurrentItem(), 4);
    EXPECT_EQ(StateOf(ListBox::FOOTER_LINK), 2);
}

TEST_F(KelstListBox, WithCellsOnlyTheCurrentCellIsHighlightedAndTheSidesMoveBetweenCells)
{
    Button& item = m_areas[ListBox::ITEM_LINK];
    // RemoveElement hands the label back to the caller, which has to delete it. The two elements
    // added next take its place, one for each column.
    delete item.RemoveElement(item.GetElement(0));
    kelst_test::AddTimed(&item, &m_host.m_log, "c0", {0, 50, 0, 20}, {});
    kelst_test::AddTimed(&item, &m_host.m_log, "c1", {50, 100, 0, 20}, {});
    // With whole rows off, the highlight and the left and right keys work on single cells of the
    // current item.
    m_list->m_behaviour = UInt8(m_list->m_behaviour & ~ListBox::BEHAVIOUR_WHOLE_ROWS);
    EXPECT_EQ(m_list->AddColumnByName("c0"), 0);
    EXPECT_EQ(m_list->AddColumnByName("c1"), 1);
    // Adding a name that is already a column returns the index it has, so there are still two
    // columns.
    EXPECT_EQ(m_list->AddColumnByName("c0"), 0);
    Fill(2);
    // Only item 0 gets cell texts. Item 1 is left without any, and its cells are expected to draw
    // an empty text, not that of the row before.
    EXPECT_TRUE(m_list->SetCellText(0, 0, u"name"));
    EXPECT_TRUE(m_list->SetCellText(0, 1, u"score"));
    // Keeps the update and draw calls and cuts each at its third space, leaving the element, the
    // call and its first argument. For an empty text the third space directly follows the second,
    // so the result is "c0 draw " with the space at its end.
    const auto cells = [&] {
        m_host.m_log.clear();
        m_list->Draw();
        CallLog drawn;
        for (const std::string& call : m_host.m_log)
            if (call.find(" update ") != std::string::npos || call.find(" draw ") != std::string::npos)
                drawn.push_back(call.substr(0, call.find(' ', call.find(' ', call.find(' ') + 1) + 1)));
        return drawn;
    };
    EXPECT_EQ(cells(), (CallLog{"c0 update 30", "c0 draw name", "c1 update 0", "c1 draw score", "c0 update 0",
                                "c0 draw ", "c1 update 0", "c1 draw "}));
    EXPECT_TRUE(Press(keys::RIGHT));
    EXPECT_EQ(m_list->GetCurrentColumn(), 1);
    // Each cell logs an update and then a draw, so entries 0 and 2 are the updates of c0 and c1 in
    // the first row. The time of 30 has moved from one to the other.
    EXPECT_EQ(cells()[0], "c0 update 0");
    EXPECT_EQ(cells()[2], "c1 update 30");
    EXPECT_EQ(m_page.GetSelectedElement(), m_element);
    // There is no column after c1, so the second press leaves the list for the element joined on
    // its right.
    EXPECT_TRUE(Press(keys::RIGHT));
    EXPECT_EQ(m_page.GetSelectedElement(), m_side);
}

TEST_F(KelstListBox, ClearedTheListDrawsNoItemAndAnchorsAsAWidget)
{
    m_list->GetProperties().m_spacing = 4;
    Fill(3);
    m_list->SetCurrentItem(1, false, true);
    Point anchor;
    // The anchor is the middle across and three quarters of the way down. Item 1 starts at 10 + 20
    // + 4 = 34 and is 20 high, so y is 34 + 15 = 49. The cleared list below follows the same rule:
    // 88 less a quarter, 22, is 66.
    m_list->GetAnchorPoint(&anchor);
    // On item 1's button: 10 + 24 to 10 + 44, spacing included.
    EXPECT_EQ(anchor.x, 50);
    EXPECT_EQ(anchor.y, 49);

    m_list->Clear();
    EXPECT_TRUE(Drawn().empty());
    EXPECT_EQ(m_list->GetCurrentItem(), -1);
    m_list->GetAnchorPoint(&anchor);
    // The whole list: a header of 10, three rows of 20 with two gaps of 4
    // and a footer of 10 make 88.
    EXPECT_EQ(anchor.x, 50);
    EXPECT_EQ(anchor.y, 88 - 22);
}

TEST_F(KelstListBox, ASliderScrollsTheFirstItemOrSelects)
{
    // The bar sits on a page of its own that is not on the stack, so here it moves only by
    // SetValue and by what the list tells it.
    Page page;
    Focusable* bar = m_host.Add<Focusable>(&page, WidgetType::SLIDER, "bar");
    Slider* slider = static_cast<Slider*>(bar->GetWidget());
    Fill(5);
    m_list->SetScrollSlider(bar);
    // While the slider scrolls, its value is the first visible item: 5 items less 3 rows give a
    // maximum of 2, and the 9 set below is held there.
    EXPECT_EQ(slider->GetMax(), 2);
    slider->SetValue(2.0f);
    EXPECT_EQ(m_list->GetFirstItem(), 2);
    slider->SetValue(9.0f);
    EXPECT_EQ(m_list->GetFirstItem(), 2);
    EXPECT_EQ(Drawn(), (CallLog{"i2", "i3", "i4"}));

    m_list->GetProperties().m_listFlags = ListBoxProperties::LIST_SLIDER_SELECTS;
    // The flag alone does not change the slider's range, so it is computed anew. When selecting,
    // the value is the current item, which makes the maximum the last index, 4.
    m_list->ResetScrollRange();
    EXPECT_EQ(slider->GetMax(), 4);
    slider->SetValue(3.0f);
    EXPECT_EQ(m_list->GetCurrentItem(), 3);
    // The link works both ways: a key that moves the current item from 3 to 4 also moves the
    // slider.
    Press(keys::DOWN);
    EXPECT_EQ(slider->GetValue(), 4.0f);
    // Detached here because the bar's page ends with this test body, before the fixture's list
    // does.
    m_list->SetScrollSlider(nullptr);
    EXPECT_EQ(slider->GetScrollableCount(), 0u);
}

TEST_F(KelstListBox, ADuplicatingListGivesEachItemItsOwnCopyAndTakesItBackWhenCleared)
{
    // The manager is created before the package and destroyed after it, hence the inner block, so
    // that it is there for as long as copies exist.
    DuplicateAreaManager::Create();
    {
        Package package;
        Button* original = new Button;
        original->SetId(Id::Hash("row"));
        original->SetFrameDuration(1);
        original->SetFixedRect({0, 100, 0, 20});
        kelst_test::AddTimed(original, &m_host.m_log, "row", {0, 100, 0, 20}, {});
        package.AttachArea(original);
        AreaLink& link = m_list->GetAreaLink(ListBox::ITEM_LINK);
        link.SetTarget(&package, original);
        link.SetFlags(AreaLink::FLAG_DUPLICATE);
        Fill(2);
        // The original and one copy for each of two items. The copies come after the original, so
        // area 1 belongs to item 0 and area 2 to item 1.
        ASSERT_EQ(package.GetAreaCount(), 3u);
        m_list->SetCurrentItem(1, false, true);
        // Each row shows its own state on its own copy.
        EXPECT_EQ(package.GetArea(1)->GetTime(), 0u);
        EXPECT_EQ(package.GetArea(2)->GetTime(), 30u);
        EXPECT_EQ(original->GetTime(), 0u);
        m_list->Clear();
        EXPECT_EQ(package.GetAreaCount(), 1u);
        // The list is a fixture member and outlives this package, so its link must let go of the
        // package's area first.
        link.SetTarget(nullptr, nullptr);
    }
    DuplicateAreaManager::Destroy();
}

// Item copies are named one after another ("<row>_copy", "<row>_copy1", ...)
// without trying every name taken before; a clear frees the names again.
TEST_F(KelstListBox, ThousandsOfItemCopiesAreNamedInTurnAndTheNamesComeBackAfterAClear)
{
    DuplicateAreaManager::Create();
    {
        Package package;
        Button* original = new Button;
        original->SetId(Id::Hash("row"));
        package.AttachArea(original);
        AreaLink& link = m_list->GetAreaLink(ListBox::ITEM_LINK);
        link.SetTarget(&package, original);
        link.SetFlags(AreaLink::FLAG_DUPLICATE);
        // Names are built from the number of the original's id, not from its text "row".
        const std::string prefix = std::to_string(Id::Hash("row").GetValue()) + "_copy";
        constexpr Int32 kItems = 8000;
        for (Int32 i = 0; i < kItems; ++i)
            ASSERT_EQ(m_list->AddItem(u"row", UInt32(i)), i);
        ASSERT_EQ(package.GetAreaCount(), UInt32(kItems + 1));
        EXPECT_EQ(package.GetArea(1)->GetId(), Id::Hash(prefix.c_str()));
        // The first copy has no number and the second ends in 1, so area 8000 ends in 7999.
        EXPECT_EQ(package.GetArea(kItems)->GetId(), Id::Hash((prefix + std::to_string(kItems - 1)).c_str()));
        m_list->Clear();
        EXPECT_EQ(package.GetAreaCount(), 1u);
        // An item added after the clear gets the unnumbered name again, which shows that the
        // numbering starts over and does not go on at 8000.
        m_list->AddItem(u"again", 0);
        EXPECT_EQ(package.GetArea(1)->GetId(), Id::Hash(prefix.c_str()));
        m_list->Clear();
        link.SetTarget(nullptr, nullptr);
    }
    DuplicateAreaManager::Destroy();
}

// The item area holds an instance of "inner" that asks for its own copy: each
// item's copy gets a copy of "inner" inside it. A clear takes those too, so
// fill after fill leaves the package as it was, and the package's end
// deletes no element of "inner" twice.
TEST_F(KelstListBox, CopiesMadeInsideItemCopiesGoWithTheirItems)
{
    DuplicateAreaManager::Create();
    {
        Package package;
        Area* inner = new Area;
        inner->SetId(Id::Hash("inner"));
        kelst_test::AddTimed(inner, &m_host.m_log, "deep", {0, 10, 0, 10}, {});
        package.AttachArea(inner);
        Button* original = new Button;
        original->SetId(Id::Hash("row"));
        kelst_test::AddTimed(original, &m_host.m_log, "row", {0, 100, 0, 20}, {});
        Element* holder = m_host.Add(original, WidgetType::AREA_INSTANCE, "holder");
        holder->SetCopiedWithInstance(true);
        AreaLink& innerLink = MenuHost::Link(holder, inner, TimingStrategyType::TICK)->GetAreaLink();
        innerLink.SetTarget(&package, inner);
        innerLink.SetFlags(AreaLink::FLAG_DUPLICATE);
        package.AttachArea(original);
        AreaLink& link = m_list->GetAreaLink(ListBox::ITEM_LINK);
        link.SetTarget(&package, original);
        link.SetFlags(AreaLink::FLAG_DUPLICATE);
        std::vector<UInt32> counts;
        // Two originals plus two areas for each item: three items make 2 + 6 = 8, two make 2 + 4 =
        // 6, and each clear goes back to 2. The second round would show copies left over from the
        // first.
        for (int items : {3, 2}) {
            Fill(items);
            counts.push_back(package.GetAreaCount());
            m_list->Clear();
            counts.push_back(package.GetAreaCount());
        }
        // Each item: its copy and the copy inside it.
        EXPECT_EQ(counts, (std::vector<UInt32>{8, 2, 6, 2}));
        // These items are not cleared, so the package ends without a Clear having taken their
        // copies out first.
        Fill(2);
        link.SetTarget(nullptr, nullptr);
        innerLink.SetTarget(nullptr, nullptr);
    }
    DuplicateAreaManager::Destroy();
}

TEST_F(KelstListBox, APackageGoingAwayRemovesItsListsCopiesBeforeItsAreas)
{
    DuplicateAreaManager::Create();
    Package* package = new Package;
    Button* row = new Button;
    row->SetId(Id::Hash("row"));
    kelst_test::AddTimed(row, &m_host.m_log, "row", {0, 100, 0, 20}, {});
    package->AttachArea(row);
    Page* page = new Page;
    page->SetId(Id::Hash("own page"));
    package->AttachArea(page);
    // This list is not the fixture's: its page belongs to the same package as the row it copies,
    // so deleting the package ends the list, the original and the copies together.
    ListBox* list = static_cast<ListBox*>(m_host.Add(page, WidgetType::LISTBOX, "own")->GetWidget());
    list->GetAreaLink(ListBox::ITEM_LINK).SetTarget(package, row);
    list->GetAreaLink(ListBox::ITEM_LINK).SetFlags(AreaLink::FLAG_DUPLICATE);
    list->AddItem(u"a", 0);
    list->AddItem(u"b", 1);
    // The row, the page and a copy for each of the two items.
    EXPECT_EQ(package->GetAreaCount(), 4u);
    // The copies go first; the list then finds them gone.
    delete package;
    DuplicateAreaManager::Destroy();
}

TEST_F(KelstListBox, CellsAndItemsOutOfRangeAreReportedAndNothingIsStored)
{
    // Records failed assertions, so that the test can go on to check what the refused call
    // returned and what it left unchanged.
    kelst_test::RecordingAssertManager asserts;
    Fill(2);
    // One column makes 0 the only valid column index, and the two items make 2 the first invalid
    // item index.
    m_list->AddColumn(Id::Hash("label"));
    EXPECT_FALSE(m_list->SetCellText(0, 1, u"lost"));
    EXPECT_TRUE(asserts.Has("columnIndex >= 0 && columnIndex < int(m_columnIds.size())"));
    EXPECT_FALSE(m_list->SetCellText(2, 0, u"lost"));
    EXPECT_TRUE(asserts.Has("itemIndex >= 0 && itemIndex < int(m_items.size())"));
    EXPECT_TRUE(m_list->GetItem(0)->m_cells.empty());
    EXPECT_FALSE(m_list->SetCurrentItem(7, false, false));
    EXPECT_EQ(m_list->GetCurrentItem(), 0);

    // Starts from an empty list so that the loop reaches the limit exactly and the next add is the
    // first to be refused.
    m_list->Clear();
    for (Int32 i = 0; i < ListBox::MAX_ITEMS; ++i)
        m_list->AddItem(u"", UInt32(i));
    // Refused adds say so once, not once each.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m_list->AddItem(u"one too many", 0), -1);
    // Counts the reports of this one expression, since the recorder still holds those of the range
    // checks above.
    const auto Full = [&] {
        size_t count = 0;
        for (const auto& report : asserts.GetReports())
            count += report.m_expression == "m_items.size() <= KELST_MAX_INT16" ? 1 : 0;
        return count;
    };
    EXPECT_EQ(Full(), 1u);
    EXPECT_EQ(m_list->GetItemCount(), ListBox::MAX_ITEMS);
}

}  // namespace
