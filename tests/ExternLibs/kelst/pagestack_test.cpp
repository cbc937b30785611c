/*
 * Exercises a PageStack by pushing, popping, drawing and steering recorded pages, then comparing
 * the order of what they were told. Handlers, elements and the recording renderer append to one
 * shared log, so a test clears it after setup and then makes the call it is about. Handler entries
 * read as name, slot number, arguments, and Slot picks out one slot's entries in order. Later
 * tests take pages off through a Departure instead of a pop, including while a handler pushes
 * pages from inside the notification.
 */
#include "ExternLibs/kelst/Include/Common/kelst/pagestack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/displaystack.h"
#include "ExternLibs/kelst/Include/Common/kelst/linksolvervisitor.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "ExternLibs/kelst/support/kelst_host.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace kelst;
using kelst_test::CallLog;
using kelst_test::Pointer;

// Area given to each page's element, in page coordinates. A position with both coordinates between
// 0 and 100 lies within it; tests that need a miss use values far outside, such as 500 or 32767.
constexpr Rect kWhole = {0, 100, 0, 100};

class PageStackTest : public ::testing::Test {
protected:
    // googletest calls SetUp after the fixture's members are constructed and TearDown before they
    // are destroyed, so m_stack is built and torn down while this test's DisplayStack does not
    // exist.
    void SetUp() override { DisplayStack::Create(); }
    void TearDown() override { DisplayStack::Destroy(); }

    // A page with the identifier `id`, a handler of the page's name, an
    // element covering it and a configuration of 640 x 480 at (id, 2 id).
    Page* MakePage(const std::string& name, UInt32 id, bool focusable = false)
    {
        // The offset grows with the identifier so that page coordinates tell pages apart: page 3
        // sits at (3, 6), so the display position (50, 50) is (47, 44) on it. Holding
        // configurations and pages by unique_ptr keeps the raw pointers valid when the vectors
        // grow.
        m_configs.push_back(std::make_unique<kelst_test::FixedDisplayConfiguration>(640, 480, Int16(id), Int16(2 * id)));
        m_pages.push_back(std::make_unique<Page>());
        Page* page = m_pages.back().get();
        page->SetId(Id(id));
        page->SetConfig(m_configs.back().get());
        page->AddHandler(new kelst_test::RecordingPageHandler(&m_log, name));
        // Element names carry a dot, as in "a.e" or "a.f", and Slot relies on that to leave
        // element entries out. A page name passed to MakePage must therefore contain no dot.
        if (focusable)
            kelst_test::AddFocusable(page, &m_log, name + ".f", kWhole);
        else
            kelst_test::AddElement(page, &m_log, name + ".e", kWhole);
        return page;
    }

    // The entries of the log from the handlers' slot `slot`.
    CallLog Slot(int slot) const
    {
        CallLog calls;
        const std::string mark = " " + std::to_string(slot);
        for (const std::string& call : m_log) {
            // The slot number must follow the first space and end at a space or at the end of the
            // entry. For slot 1, "a 1" matches, while "a 13 0 10 20" does not, because a 3 follows
            // the mark. Numbers later in the entry are arguments and are not looked at.
            const size_t space = call.find(' ');
            if (space != std::string::npos && call.compare(space, mark.size(), mark) == 0 &&
                (call.size() == space + mark.size() || call[space + mark.size()] == ' ') &&
                call.find('.') == std::string::npos && call.rfind("render", 0) != 0)
                calls.push_back(call);
        }
        return calls;
    }

    // Pages from the bottom entry to the top one, index 0 being the bottom.
    std::vector<Page*> Order(const PageStack& stack) const
    {
        std::vector<Page*> pages;
        for (UInt32 i = 0; i < stack.GetPageCount(); ++i)
            pages.push_back(stack.GetEntry(i).m_page);
        return pages;
    }

    // Members are destroyed in reverse order: the stack first, then the pages, their
    // configurations and the log. Handlers, elements and pages hold raw pointers to members
    // declared above them, so this order must be kept.
    CallLog m_log;
    std::vector<std::unique_ptr<kelst_test::FixedDisplayConfiguration>> m_configs;
    std::vector<std::unique_ptr<Page>> m_pages;
    PageStack m_stack{true, true};
};

TEST_F(PageStackTest, TheFirstPageOfAnEmptyStackIsModal)
{
    Page* a = MakePage("a", 1);
    m_stack.Push(a, false, 0);
    ASSERT_EQ(m_stack.GetPageCount(), 1u);
    // Pushed with false, yet stored as modal. The bottom entry thus ends any walk that goes down
    // to the first modal entry.
    EXPECT_EQ(m_stack.GetEntry(0).m_modal, 1);
    EXPECT_EQ(m_stack.GetTopPage(true, 0), a);
    EXPECT_EQ(Slot(1), (CallLog{"a 1"}));
}

TEST_F(PageStackTest, ALowerLayerGoesBelowAHigherTopAndAKeyReachesTheHigherFirst)
{
    Page* base = MakePage("base", 1);
    Page* top = MakePage("top", 2);
    Page* low = MakePage("low", 3);
    m_stack.Push(base, false, 0);
    m_stack.Push(top, false, 5);
    m_stack.Push(low, false, 0);
    // low arrives last but has layer 0, so it is inserted beneath top on layer 5 and above base,
    // which shares its layer.
    EXPECT_EQ(Order(m_stack), (std::vector<Page*>{base, low, top}));
    EXPECT_EQ(m_stack.GetTopPage(false, 0), low);
    EXPECT_EQ(m_stack.GetTopPage(false, 5), top);
    // The layer acts as an upper limit: 5 finds top, 0 skips top and finds low, and -1 lies under
    // both layers in use, so there is no page to return.
    EXPECT_EQ(m_stack.GetTopPage(false, -1), nullptr);

    m_log.clear();
    EXPECT_FALSE(m_stack.HandleKeyDown({13}));
    // Neither top nor low is modal or has a focusable, so the key goes on
    // down to the modal base.
    EXPECT_EQ(Slot(8), (CallLog{"top 8 13", "low 8 13", "base 8 13"}));
}

struct OnwardCase {
    const char* m_name;
    bool m_topModal;
    bool m_topFocusable;
    bool m_reachesBelow;
};

TEST_F(PageStackTest, AKeyGoesOnOnlyPastATopThatIsNotModalAndHasNoVisibleFocusable)
{
    const OnwardCase cases[] = {
        {"plain top", false, false, true},
        {"modal top", true, false, false},
        {"top with a focusable", false, true, false},
    };
    for (const OnwardCase& c : cases) {
        SCOPED_TRACE(c.m_name);
        m_log.clear();
        // A fresh stack per case keeps the previous case's pages out. The log is cleared again
        // after the pushes, so that just the key's own entries are counted.
        PageStack stack(true, true);
        stack.Push(MakePage("below", 1), true, 0);
        stack.Push(MakePage("top", 2, c.m_topFocusable), c.m_topModal, 0);
        m_log.clear();
        stack.HandleKeyUp({7});
        // Two entries mean that top and below both heard the key, one means that it stopped at
        // top. Being modal or having a focusable is enough on its own to stop it.
        EXPECT_EQ(Slot(9).size(), c.m_reachesBelow ? 2u : 1u);
        stack.Pop(true, 0);
    }
}

TEST_F(PageStackTest, AModalPushFreezesThePagesBelowAndItsPopWakesAndRestartsThem)
{
    Page* a = MakePage("a", 1);
    Page* b = MakePage("b", 2);
    Page* m = MakePage("m", 3);
    m_stack.Push(a, false, 0);
    m_stack.Push(b, false, 0);
    // Moves the clocks of a and b on, so that the zero times checked after the pop come from a
    // restart and not from pages that never ran.
    m_stack.Update(50);
    m_log.clear();
    m_stack.Push(m, true, 0);
    // Freezing runs from the top down, b before a, while the waking after the pop runs from the
    // bottom up, a before b.
    EXPECT_EQ(Slot(2), (CallLog{"b 2", "a 2"}));
    // Entries from this index up are the active ones. With m alone active at index 2, the update
    // that follows reaches neither a nor b.
    EXPECT_EQ(m_stack.GetFirstActive(), 2);

    m_log.clear();
    m_stack.Update(10);
    EXPECT_EQ(Slot(5), (CallLog{"m 5 10"}));

    m_log.clear();
    m_stack.Pop(false, 0);
    EXPECT_EQ(m_stack.GetFirstActive(), 0);
    EXPECT_EQ(Slot(2), (CallLog{"m 2"}));
    EXPECT_EQ(Slot(1), (CallLog{"a 1", "b 1"}));
    EXPECT_EQ(a->GetTime(), 0u);
    EXPECT_EQ(b->GetTime(), 0u);
}

TEST_F(PageStackTest, PoppingANonModalPageUncoversThePagesBelowDownToTheFirstModal)
{
    Page* a = MakePage("a", 1);
    Page* m = MakePage("m", 2);
    Page* b = MakePage("b", 3);
    Page* c = MakePage("c", 4);
    m_stack.Push(a, false, 0);
    m_stack.Push(m, true, 0);
    m_stack.Push(b, false, 0);
    m_log.clear();
    m_stack.Push(c, false, 0);
    // The last number is the identifier of the page that does the covering, c with 4. The walk
    // ends with the modal m, so a, already hidden by m, hears nothing; the uncovering after the
    // pop takes the same path.
    EXPECT_EQ(Slot(3), (CallLog{"b 3 4", "m 3 4"}));
    m_log.clear();
    m_stack.Pop(false, 0);
    EXPECT_EQ(Slot(4), (CallLog{"b 4 4", "m 4 4"}));
    EXPECT_EQ(m_stack.GetFirstActive(), 1);
}

// Pages whose areas depart leave as a pop takes them, untold themselves:
// what lay below a non-modal one is uncovered down to the first modal
// entry, what a modal one hid wakes, and the new top hears a pointer move.
TEST_F(PageStackTest, DepartingPagesLeaveAsAPopTakesThem)
{
    struct Case {
        // Names of the pages that go, matched against the names on the stack. The other fields are
        // what the remaining pages should hear and the index of the first active entry afterwards.
        std::vector<std::string> departing;
        CallLog uncovered;
        CallLog activated;
        const char* movedTo;
        Int32 firstActive;
    };
    // The stack: a, m (modal), b, c, each above the one before.
    const Case cases[] = {
        {{"c"}, {"b 4 4", "m 4 4"}, {}, "b", 1},
        // b hears nothing of c: it is going too.
        {{"b", "c"}, {"m 4 4", "m 4 3"}, {}, "m", 1},
        {{"m"}, {}, {"a 1"}, "c", 0},
        {{"a", "m", "b", "c"}, {}, {}, nullptr, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.departing.front() + " of " + std::to_string(test.departing.size()));
        m_log.clear();
        PageStack stack(true, true);
        const std::vector<std::string> names = {"a", "m", "b", "c"};
        std::vector<Page*> pages;
        for (UInt32 i = 0; i < names.size(); ++i) {
            // Identifiers follow the position: a is 1, m is 2, b is 3, c is 4. So "m 4 4" followed
            // by "m 4 3" says that m was uncovered first by c and then by b, which shows the
            // entries leaving from the top down.
            pages.push_back(MakePage(names[i], i + 1));
            stack.Push(pages.back(), names[i] == "m", 0);
        }
        Departure departure;
        for (UInt32 i = 0; i < names.size(); ++i)
            if (std::find(test.departing.begin(), test.departing.end(), names[i]) != test.departing.end())
                departure.AddArea(pages[i]);
        // Drops what the pushes logged, since the covering pages told others of their arrival and
        // the checks below expect the departure's entries alone.
        m_log.clear();
        kelst_test::RecordingAssertManager asserts;
        EXPECT_EQ(PageStack::ReleasePagesOf(departure), test.departing.size());
        // Each said in one line.
        EXPECT_EQ(asserts.GetReports().size(), test.departing.size());
        EXPECT_EQ(stack.GetPageCount(), names.size() - test.departing.size());
        EXPECT_EQ(Slot(4), test.uncovered);
        EXPECT_EQ(Slot(1), test.activated);
        EXPECT_EQ(stack.GetFirstActive(), test.firstActive);
        const CallLog moves = Slot(13);
        if (test.movedTo) {
            // Exactly one page hears the move. A real cursor move goes on down past a plain page,
            // but the one sent after a removal stops at the new top, even when that top is neither
            // modal nor focusable.
            ASSERT_EQ(moves.size(), 1u);
            EXPECT_EQ(moves[0].substr(0, moves[0].find(' ')), test.movedTo);
        } else {
            // With the stack emptied there is no new top to tell.
            EXPECT_TRUE(moves.empty());
        }
        // The departing pages themselves are told nothing.
        for (const std::string& call : m_log)
            for (const std::string& gone : test.departing)
                EXPECT_NE(call.substr(0, call.find(' ')), gone) << call;
    }
}

TEST_F(PageStackTest, PopAllStopsAtTheFirstModalEntryItRemoves)
{
    Page* a = MakePage("a", 1);
    Page* m = MakePage("m", 2);
    m_stack.Push(a, false, 0);
    m_stack.Push(m, true, 0);
    m_stack.Push(MakePage("b", 3), false, 0);
    m_stack.Push(MakePage("c", 4), false, 0);
    // Removes c, b and m in turn and ends there because m is modal, leaving a. Emptying a stack
    // can therefore take several such calls.
    m_stack.Pop(true, 0);
    EXPECT_EQ(Order(m_stack), (std::vector<Page*>{a}));
    EXPECT_EQ(m_stack.GetFirstActive(), 0);
}

TEST_F(PageStackTest, APopBelowEveryLayerRemovesNothingAndSendsNoPointerMove)
{
    m_stack.Push(MakePage("a", 1), false, 2);
    m_stack.Push(MakePage("b", 2), false, 3);
    m_log.clear();
    // The limit 1 lies below both layers, 2 and 3, so no entry qualifies. The empty log also shows
    // that no page was woken, uncovered or sent a move.
    m_stack.Pop(true, 1);
    EXPECT_EQ(m_stack.GetPageCount(), 2u);
    EXPECT_TRUE(m_log.empty());
}

TEST_F(PageStackTest, PoppingThePointerPageMovesThePointerWhereNothingIsHit)
{
    Page* a = MakePage("a", 1);
    Page* b = MakePage("b", 2);
    m_stack.Push(a, false, 0);
    m_stack.Push(b, false, 0);
    m_log.clear();
    // b's offset is (2, 4): (12, 24) lies at (10, 20) on it. The move goes
    // on to a, which then becomes the page under the pointer.
    m_stack.HandleCursorMove(Pointer(12, 24, 0));
    // The same display position is converted for each page by its own offset: minus (2, 4) gives
    // (10, 20) on b, minus (1, 2) gives (11, 22) on a.
    EXPECT_EQ(Slot(13), (CallLog{"b 13 0 10 20", "a 13 0 11 22"}));
    EXPECT_EQ(Slot(14), (CallLog{"b 14", "a 14"}));
    EXPECT_EQ(m_stack.GetPointerPage(), a);

    // A page with a focusable stops the move and keeps the pointer.
    Page* c = MakePage("c", 3, true);
    m_stack.Push(c, false, 0);
    m_stack.HandleCursorMove(Pointer(12, 24, 0));
    EXPECT_EQ(m_stack.GetPointerPage(), c);

    m_log.clear();
    m_stack.Pop(false, 0);
    // 0x7FFF is 32767, the largest signed 16-bit value, far outside the elements used here, so the
    // page uncovered by the pop is not taken as hit.
    EXPECT_EQ(m_stack.GetPointerPosition().x, 0x7FFF);
    EXPECT_EQ(m_stack.GetPointerPosition().y, 0x7FFF);
    EXPECT_EQ(m_stack.GetPointerPage(), nullptr);
    EXPECT_EQ(Slot(15), (CallLog{"c 15"}));
    // The position is passed on as it is, without taking off b's offset; a converted one would
    // read 32765 32763. Just the new top b hears it, and a does not.
    EXPECT_EQ(Slot(13), (CallLog{"b 13 0 32767 32767"}));
}

TEST_F(PageStackTest, PushAnswersWhetherThePointerIsOverAnElementOfTheNewPage)
{
    m_stack.Push(MakePage("a", 1), false, 0);
    m_stack.HandleCursorMove(Pointer(50, 50, 0));
    // The answer uses the position kept from the last move. (50, 50) is (48, 46) on b, inside its
    // element; (500, 500) is (497, 494) on c, outside it.
    EXPECT_TRUE(m_stack.Push(MakePage("b", 2, true), false, 0));
    m_stack.HandleCursorMove(Pointer(500, 500, 0));
    EXPECT_FALSE(m_stack.Push(MakePage("c", 3, true), false, 0));
}

TEST_F(PageStackTest, ANullPageIsReportedAndRefused)
{
    kelst_test::RecordingAssertManager asserts;
    EXPECT_FALSE(m_stack.Push(nullptr, true, 0));
    EXPECT_TRUE(asserts.Has("page"));
    EXPECT_EQ(m_stack.GetPageCount(), 0u);
}

TEST_F(PageStackTest, APagePushedBelowAModalPageAtTheBottomIsDrawnBeneathItWhileInputStopsAtTheModal)
{
    kelst_test::RecordingRender render(&m_log);
    Page* modal = MakePage("modal", 1);
    Page* low = MakePage("low", 2);
    m_stack.Push(modal, true, 5);
    m_stack.Push(low, false, 0);
    EXPECT_EQ(Order(m_stack), (std::vector<Page*>{low, modal}));
    // The page beneath stays active although a modal one is above it, since it arrived after the
    // modal push had done its freezing. Updating and drawing follow the active range, while input
    // stops at modality, so the two can differ.
    EXPECT_EQ(m_stack.GetFirstActive(), 0);

    m_log.clear();
    m_stack.Update(5);
    EXPECT_EQ(Slot(5), (CallLog{"low 5 5", "modal 5 5"}));
    m_log.clear();
    m_stack.Draw();
    EXPECT_EQ(Slot(6), (CallLog{"low 6", "modal 6"}));
    m_log.clear();
    m_stack.HandleKeyDown({1});
    EXPECT_EQ(Slot(8), (CallLog{"modal 8 1"}));
}

TEST_F(PageStackTest, DrawSetsEachActivePagesDisplayBetweenTheRenderersPageCallsThenDrawsTheCursor)
{
    kelst_test::RecordingRender render(&m_log);
    kelst_test::RecordingMatrixStack matrices(&m_log);
    Page* a = MakePage("a", 1);
    Page* b = MakePage("b", 2);
    Cursor cursor;
    kelst_test::AddElement(&cursor, &m_log, "cursor", {0, 1, 0, 1});
    // The cursor belongs to b, the top page, and is drawn after the pages have been.
    b->PushCursor(&cursor, true);
    m_stack.Push(a, false, 0);
    m_stack.Push(b, false, 0);
    m_stack.HandleCursorMove(Pointer(30, 40, 0));

    DisplayStack* displayStack = DisplayStack::Get();
    // Leaves state behind for Draw to reset: the pop undoes mask mode 1, the next call sets 2, and
    // one render cache entry holds 7. The checks after Draw expect 0 and 0xFFFFFFFF in their
    // place.
    displayStack->PushMaskMode();
    displayStack->SetMaskMode(1);
    displayStack->PopMaskMode();
    displayStack->SetMaskMode(2);
    displayStack->SetRenderCache(1, 7);
    m_log.clear();
    m_stack.Draw();
    // Slots 8 and 9 of the renderer enclose each page, with the size and offset from its
    // configuration, here (1, 2) and (2, 4). The cursor gets a pair of its own at offset (0, 0),
    // so its translation is the display position (30, 40) unchanged.
    EXPECT_EQ(m_log, (CallLog{"render 6",
                              "render 8 640 480 1 2", "a 6", "a.e draw", "a 7", "render 9",
                              "render 8 640 480 2 4", "b 6", "b.e draw", "b 7", "render 9",
                              "render 8 640 480 0 0", "matrix push", "matrix translate 30 40 0", "matrix push",
                              "matrix translate 0 0 0", "cursor draw", "matrix pop", "matrix pop", "render 9",
                              "render 7"}));
    EXPECT_EQ(displayStack->GetMaskMode(), 0);
    EXPECT_EQ(displayStack->GetDepth(), 1.0f);
    for (UInt32 i = 0; i < DisplayStack::NB_RENDER_CACHE; ++i)
        EXPECT_EQ(displayStack->GetRenderCache(i), 0xFFFFFFFFu);
}

TEST_F(PageStackTest, APageWithoutAConfigurationIsReportedAndDrawnWithTheDisplayLeftAsItWas)
{
    kelst_test::RecordingAssertManager asserts;
    kelst_test::RecordingRender render(&m_log);
    Page* a = MakePage("a", 1);
    Page* bare = MakePage("bare", 2);
    bare->SetConfig(nullptr);
    m_stack.Push(a, false, 0);
    m_stack.Push(bare, false, 0);
    m_log.clear();
    m_stack.Draw();
    EXPECT_TRUE(asserts.Has("config != 0"));
    // The bare page repeats a's display, 640 x 480 at (1, 2), as nothing replaced it. The last
    // pair is the cursor's: it appears even with no cursor to draw, and it too keeps a's offset.
    EXPECT_EQ(m_log, (CallLog{"render 6",
                              "render 8 640 480 1 2", "a 6", "a.e draw", "a 7", "render 9",
                              "render 8 640 480 1 2", "bare 6", "bare.e draw", "bare 7", "render 9",
                              "render 8 640 480 1 2", "render 9",
                              "render 7"}));
}

TEST_F(PageStackTest, WithoutPagesInputIsNotConsumedAndDrawOnlyBracketsNothing)
{
    kelst_test::RecordingRender render(&m_log);
    EXPECT_FALSE(m_stack.HandleKeyDown({1}));
    EXPECT_FALSE(m_stack.HandleCursorDown(Pointer(1, 1)));
    // A press on an empty stack is not stored as the pointer's position, which still has its
    // starting value of -1.
    EXPECT_EQ(m_stack.GetPointerPosition().x, -1);
    m_stack.Draw();
    EXPECT_EQ(m_log, (CallLog{"render 6", "render 7"}));
}

TEST_F(PageStackTest, APressAndReleaseReachTheElementInThePagesCoordinates)
{
    Page* a = MakePage("a", 10, true);
    m_stack.Push(a, false, 0);
    m_log.clear();
    EXPECT_TRUE(m_stack.HandleCursorDown(Pointer(15, 25)));
    EXPECT_TRUE(m_stack.HandleCursorUp(Pointer(15, 25)));
    // Page 10 sits at (10, 20), so (15, 25) becomes (5, 5). The page's handler hears each event
    // before the element does, and the selection comes with the press, not with the release.
    EXPECT_EQ(m_log, (CallLog{"a 10 1 5 5", "a.f down 1 5 5", "a.f select 4 0 0", "a 11 1 5 5", "a.f up 1 5 5"}));
}

// Pushes a page, once, when its page is told of something.
struct PushingHandler : public PageHandler {
    enum When { UNCOVERED, ACTIVATED, POINTER_MOVED };
    PageStack* m_stack = nullptr;
    Page* m_page = nullptr;
    When m_when = UNCOVERED;
    int m_calls = 0;
    // Whether a departing page still stood on a watched stack when told.
    const Departure* m_departure = nullptr;
    std::vector<const PageStack*> m_watched;
    // Once set it stays set, so a single early telling shows up at the end of the case.
    bool m_toldEarly = false;
    bool Go(When when)
    {
        for (const PageStack* stack : m_watched)
            for (UInt32 i = 0; i < stack->GetPageCount(); ++i)
                m_toldEarly = m_toldEarly || m_departure->HoldsArea(stack->GetEntry(i).m_page);
        // The count covers tellings of the awaited kind alone and goes up before Push runs, so a
        // telling caused by that push cannot push again. Layer 0 puts the page under entries on
        // layer 3.
        if (when == m_when && m_calls++ == 0)
            m_stack->Push(m_page, false, 0);
        return false;
    }
    bool OnUncovered(Page*, Page*) override { return Go(UNCOVERED); }
    bool OnActivated(Page*) override { return Go(ACTIVATED); }
    bool OnMouseMove(Page*, const MouseEvent*) override { return Go(POINTER_MOVED); }
};

// b (modal, layer 0) under the departing d and c: what b hears pushes a page
// below the entries still to be looked at, or a departing page, on this
// stack or another one. No departing page stays on any stack, and b hears
// only once every departing entry is off.
TEST_F(PageStackTest, APushFromATellingDuringADepartureLeavesNoDepartingPage)
{
    struct Case {
        const char* name;
        PushingHandler::When when;
        // A modal d hides b, so b is woken when d goes; a plain d makes b hear that it is
        // uncovered instead. The value must suit the kind of telling awaited.
        bool dModal;
        bool pushDeparting;
        bool ontoOther;
    };
    const Case cases[] = {
        {"uncovered, pushes below the departing layer", PushingHandler::UNCOVERED, false, false, false},
        {"woken by a modal d, pushes below it", PushingHandler::ACTIVATED, true, false, false},
        {"pointer moved, pushes below", PushingHandler::POINTER_MOVED, false, false, false},
        {"uncovered, pushes a departing page", PushingHandler::UNCOVERED, false, true, false},
        {"uncovered, pushes a departing page onto another stack", PushingHandler::UNCOVERED, false, true, true},
        {"woken, pushes onto another stack", PushingHandler::ACTIVATED, true, false, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        m_log.clear();
        PageStack stack(true, true);
        // Made after `stack`, so told of the departure before it.
        PageStack other(true, true);
        Page* b = MakePage("b", 1);
        Page* d = MakePage("d", 2);
        Page* c = MakePage("c", 3);
        Page* q = MakePage("q", 4);
        Page* o = MakePage("o", 5);
        stack.Push(b, true, 0);
        stack.Push(d, test.dModal, 3);
        stack.Push(c, false, 3);
        other.Push(o, true, 0);
        // d now stands on both stacks. With d and c on the first and d on the second, the
        // departure removes three entries, which is the count expected below.
        other.Push(d, false, 0);
        auto* pusher = new PushingHandler;
        pusher->m_stack = test.ontoOther ? &other : &stack;
        pusher->m_page = test.pushDeparting ? d : q;
        pusher->m_when = test.when;
        // Added after the pushes, since activating b on its own push would otherwise use up the
        // handler's single push. The page holds a reference, so the raw pointer stays usable for
        // the checks.
        b->AddHandler(RefPtr<PageHandler>(pusher));
        Departure departure;
        departure.AddArea(d);
        departure.AddArea(c);
        pusher->m_departure = &departure;
        pusher->m_watched = {&stack, &other};
        kelst_test::RecordingAssertManager asserts;
        EXPECT_EQ(PageStack::ReleasePagesOf(departure), 3u);
        for (const PageStack* each : {&stack, &other})
            for (UInt32 i = 0; i < each->GetPageCount(); ++i) {
                EXPECT_NE(each->GetEntry(i).m_page, d) << "entry " << i;
                EXPECT_NE(each->GetEntry(i).m_page, c) << "entry " << i;
            }
        // Shows that the awaited telling did happen; without it the checks on the stacks could
        // pass with no push attempted.
        EXPECT_GE(pusher->m_calls, 1);
        EXPECT_FALSE(pusher->m_toldEarly);
        // The refusal names the page by its identifier, 2 for d, and is expected just in the cases
        // that push d back.
        EXPECT_EQ(asserts.Has("page 0x00000002 not pushed: its area is going"), test.pushDeparting);
        const std::vector<Page*> expected = test.pushDeparting ? std::vector<Page*>{b}
                                            : test.ontoOther  ? std::vector<Page*>{b}
                                                              : std::vector<Page*>{b, q};
        EXPECT_EQ(Order(stack), expected);
        EXPECT_EQ(Order(other), test.ontoOther && !test.pushDeparting ? (std::vector<Page*>{o, q}) : std::vector<Page*>{o});
        // INT8_MAX admits the layers used here, and the loop goes on should a pop stop at a modal
        // entry with others below. The handler has already made its one push, so the tellings from
        // these pops add no pages and the loop ends.
        while (stack.GetPageCount())
            stack.Pop(true, INT8_MAX);
        while (other.GetPageCount())
            other.Pop(true, INT8_MAX);
    }
}

}  // namespace
