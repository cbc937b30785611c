// The deferred menu commands: their order, the cursor they move, the text
// arena, the world change that keeps only unloads, and commands whose
// package an earlier unload took away.
#include "engine/graphicdxkit/guinterface/gui_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/widget.h"
#include "engine/graphicdxkit/guinterface/gui_frame.h"
#include "engine/graphicdxkit/guinterface/gui_refs.h"
#include "engine/graphicdxkit/guinterface/gui_script_services.h"
#include "gui_menu_fixture.h"

namespace {

using namespace gui_test;
using Events = std::vector<std::string>;

// Gives the tests one loaded package with two pages, and helpers that only fill in queue entries.
// Nothing queued takes effect until a flush or a discard runs, so a test can set up an order of
// commands and then look at the stacks.
class GuiCommandsTest : public MenusFixture {
protected:
    void SetUp() override
    {
        MenusFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function. Without this check
        // the load below would run on a fixture that is not set up.
        if (HasFatalFailure())
            return;
        m_poPackage = LoadPages(&m_poFirst, &m_poSecond);
        ASSERT_NE(m_poPackage, nullptr);
    }

    void QueueCursor(s32 lX, s32 lY)
    {
        // The entry is in the queue as soon as it is handed out, and its fields are filled in
        // place. No owner is set, as a cursor move belongs to no package.
        GUI_st_MenuCommand* pst = GUI_fn_pNewMenuCommand();
        pst->m_ulKind = GUI_e_CommandCursorPosition;
        pst->m_lX = lX;
        pst->m_lY = lY;
    }
    // Serves the push and pop kinds alike; the flag shares one field between them. The page may be
    // null for a pop, which then takes whatever is on top.
    void QueuePage(u32 ulKind, kelst::Page* poPage, u16 uwStack, u8 bFlag)
    {
        GUI_st_MenuCommand* pst = GUI_fn_pNewMenuCommand();
        pst->m_ulKind = ulKind;
        pst->m_pElement = poPage;
        pst->m_uwStack = uwStack;
        pst->m_bModalOrPopAll = bFlag;
        // The owner ties the command to the package that its page lives in, which matters when
        // that package is unloaded before the command runs.
        pst->m_poOwner = m_poPackage;
    }
    void QueueUnload()
    {
        GUI_st_MenuCommand* pst = GUI_fn_pNewMenuCommand();
        pst->m_ulKind = GUI_e_CommandUnloadPackage;
        pst->m_poPackage = m_poPackage;
        pst->m_poOwner = m_poPackage;
    }
    u32 Pages(u32 ulStack) { return m_poEngine->poGetDisplayStack(ulStack)->GetPageCount(); }
    u32 InputPages(u32 ulStack) { return m_poEngine->poGetInputStack(ulStack)->GetPageCount(); }

    // Set to null by the test whose handler unloads the package, which then loads it again. The
    // two page pointers are valid only as long as this package is.
    kelst::Package* m_poPackage = nullptr;
    kelst::Page* m_poFirst = nullptr;
    kelst::Page* m_poSecond = nullptr;
};

TEST_F(GuiCommandsTest, AHiddenCursorKeepsTheStoredPositionAndTheSamePositionSendsNothing)
{
    // The page is pushed directly, not through the queue, so that it is already there to receive
    // the cursor events.
    m_poEngine->poGetDisplayStack(0)->Push(m_poFirst, true, 0);
    PageRecorder* poRecorder = Record(m_poFirst);
    QueueCursor(100, 200);
    QueueCursor(GUI_C_lHiddenCursor, GUI_C_lHiddenCursor);
    GUI_fn_vFlushMenuCommands();
    EXPECT_EQ(poRecorder->Take(), (Events{"move 0 100,200", "move 0 -256,-256"}));
    const GUI_st_MenuCursor& stCursor = GUI_fn_rstMenuCursor();
    // Two positions are kept: the stored one, which hiding leaves alone, and the last one sent,
    // which becomes the hidden value.
    EXPECT_EQ(stCursor.m_lX, 100);
    EXPECT_EQ(stCursor.m_lY, 200);
    EXPECT_EQ(stCursor.m_lSentX, GUI_C_lHiddenCursor);

    // Where the cursor is stored already: nothing is sent.
    QueueCursor(100, 200);
    GUI_fn_vFlushMenuCommands();
    EXPECT_TRUE(poRecorder->Take().empty());
    // The next click goes where the cursor is stored.
    GUI_fn_vSendMenuCursorEvent(GUI_e_CursorLeftDown, stCursor.m_lX, stCursor.m_lY);
    EXPECT_EQ(poRecorder->Take(), (Events{"press 1 100,200"}));
}

TEST_F(GuiCommandsTest, CommandsRunInOrderAndEveryOneOfALongQueueRuns)
{
    // A push and a pop of stack 0 in one frame leave the stacks as they were.
    QueuePage(GUI_e_CommandPushPage, m_poFirst, 0, 1);
    // The order decides the result: if the pop ran first, it would find nothing, and the page
    // would stay on the stack.
    QueuePage(GUI_e_CommandPopPage, m_poFirst, 0, 0);
    GUI_fn_vFlushMenuCommands();
    EXPECT_EQ(Pages(0), 0u);
    EXPECT_EQ(InputPages(0), 0u);

    // Each stack kind reaches its own stacks.
    QueuePage(GUI_e_CommandPushPage, m_poFirst, 1, 1);
    QueuePage(GUI_e_CommandPushDisplay, m_poSecond, 2, 0);
    QueuePage(GUI_e_CommandPushInput, m_poSecond, 2, 0);
    GUI_fn_vFlushMenuCommands();
    EXPECT_EQ(Pages(1), 1u);
    EXPECT_EQ(InputPages(1), 1u);
    EXPECT_EQ(Pages(2), 1u);
    EXPECT_EQ(InputPages(2), 1u);
    EXPECT_EQ(Pages(0), 0u);

    PageRecorder* poRecorder = Record(m_poSecond);
    // x changes at each step because a repeated position sends no event. Sixty different moves
    // thus have to give exactly sixty events.
    for (s32 i = 0; i < 60; ++i)
        QueueCursor(i + 1, 7);
    EXPECT_EQ(GUI_fn_ulMenuCommandCount(), 60u);
    GUI_fn_vFlushMenuCommands();
    EXPECT_EQ(poRecorder->Take().size(), 60u);
    EXPECT_EQ(GUI_fn_ulMenuCommandCount(), 0u);
}

TEST_F(GuiCommandsTest, TheTextArenaTakesATextOnlyWhenItsEndFitsBelowTheRoomLeft)
{
    // The arena holds 6144 units and a text needs a terminator as well. 6143 + 1 = 6144 is refused
    // because the end must stay below the room left; 6142 + 1 = 6143 fits and leaves 1 unit.
    const std::u16string aLong(6143, u'x');
    EXPECT_EQ(GUI_fn_pwszCopyCommandText(aLong.c_str(), 6143), nullptr);
    const char16_t* pwszCopy = GUI_fn_pwszCopyCommandText(aLong.c_str(), 6142);
    ASSERT_NE(pwszCopy, nullptr);
    EXPECT_EQ(pwszCopy[6141], u'x');
    EXPECT_EQ(pwszCopy[6142], 0);
    EXPECT_EQ(GUI_fn_ulCommandTextUnitsLeft(), 1u);
    EXPECT_EQ(GUI_fn_pwszCopyCommandText(""), nullptr);
    // The flush gives the whole arena back, so text pointers taken before it must not be used
    // afterwards.
    GUI_fn_vFlushMenuCommands();
    EXPECT_EQ(GUI_fn_ulCommandTextUnitsLeft(), GUI_C_ulCommandTextUnits);

    // 8-bit texts widen with their sign; element names stay 8-bit and take
    // an even length plus two bytes.
    const char16_t* pwszWide = GUI_fn_pwszCopyCommandText("a\xE9");
    ASSERT_NE(pwszWide, nullptr);
    EXPECT_EQ(pwszWide[0], u'a');
    EXPECT_EQ(pwszWide[1], char16_t(0xFFE9));
    const char* szName = GUI_fn_szCopyCommandName("abc");
    EXPECT_STREQ(szName, "abc");
    // The wide text takes two units and its terminator, 3 in all. The name rounds up to 4 bytes
    // and adds 2, and those 6 bytes are 3 units as well.
    EXPECT_EQ(GUI_fn_ulCommandTextUnitsLeft(), GUI_C_ulCommandTextUnits - 3 - 3);
}

// A script queues a cursor of another package onto a page; that package
// may go before the queue runs. The push then is refused and the page
// updates with no cursor; while it stays, the cursor is pushed.
TEST_F(GuiCommandsTest, AQueuedCursorPushIsRefusedWhenItsCursorsPackageWentFirst)
{
    for (const bool bUnloaded : {false, true}) {
        SCOPED_TRACE(bUnloaded ? "unloaded" : "listed");
        // References are taken anew in each round, since the cursor package is unloaded at the end
        // of both.
        const GUI_st_ElementRef ulPage = GUI_fn_ulGetAreaRef(GUI_fn_ulGetPackageRef(kPages, false), kelst::Id(IdOf("first")));
        const GUI_st_ElementRef ulCursors = GUI_fn_ulGetPackageRef(kCursors, false);
        kelst::Package* poCursors = GUI_fn_poGetPackageOfId(ulCursors);
        ASSERT_NE(poCursors, nullptr);
        ASSERT_TRUE(GUI_fn_bQueueCursorPush(ulPage, GUI_fn_ulGetAreaRef(ulCursors, kelst::Id(IdOf("arrow"))), true));
        // Unloads straight through the engine while the push is still waiting in the queue. A
        // queued unload would run after the push and miss the case.
        if (bUnloaded)
            m_poEngine->UnloadPackage(poCursors);
        GUI_fn_vFlushMenuCommands();
        EXPECT_EQ(m_poFirst->GetCursorCount(), bUnloaded ? 0u : 1u);
        m_poFirst->Update(40);
        // The page must let go of the cursor before the package that owns it is unloaded below;
        // otherwise it would keep a cursor that is gone.
        while (m_poFirst->GetCursorCount() != 0)
            m_poFirst->PopCursor();
        if (!bUnloaded)
            m_poEngine->UnloadPackage(poCursors);
    }
}

// A script may name a copy ("<P>_copy", an area of the copied package that
// another package's load made) and queue commands on it; the copy goes with
// its maker's unload while its package stays listed. Each command then is
// dropped with a line; while the copy stays, it runs.
TEST_F(GuiCommandsTest, CommandsQueuedOnACopyAreDroppedWhenTheCopyWentFirst)
{
    enum Kind { TEXT, PUSH, FOCUS };
    for (const Kind eKind : {TEXT, PUSH, FOCUS})
        for (const bool bGone : {false, true}) {
            SCOPED_TRACE(std::to_string(eKind) + (bGone ? " gone" : " listed"));
            // The copied package is fetched before the copier, whose load then makes the copy
            // inside it.
            const GUI_st_ElementRef ulCopied = GUI_fn_ulGetPackageRef(kCopied, false);
            kelst::Package* poCopier = GUI_fn_poGetPackageOfId(GUI_fn_ulGetPackageRef(kCopier, false));
            ASSERT_NE(poCopier, nullptr);
            // The copy's name starts with the decimal id of "P", not with the letter itself: an id
            // of 7 would give "7_copy".
            const std::string oCopyName = std::to_string(IdOf("P")) + "_copy";
            const GUI_st_ElementRef ulCopy = GUI_fn_ulGetAreaRef(ulCopied, kelst::Id(IdOf(oCopyName.c_str())));
            ASSERT_NE(GUI_fn_poResolvePage(ulCopy), nullptr);
            const GUI_st_ElementRef ulWords = GUI_fn_ulGetElementRef(ulCopy, kelst::Id(IdOf("words")));
            const GUI_st_ElementRef ulPress = GUI_fn_ulGetElementRef(ulCopy, kelst::Id(IdOf("press")));
            // These plain pointers lead into the copy. They are read again only in the branch
            // where it still exists; the queued commands are given references instead.
            kelst::Element* poWords = GUI_fn_poResolveElement(ulWords);
            auto* poPress = dynamic_cast<kelst::Focusable*>(GUI_fn_poResolveElement(ulPress));
            ASSERT_TRUE(poWords && poPress);
            switch (eKind) {
            case TEXT: ASSERT_TRUE(GUI_fn_bQueueTextSet(ulWords, "new")); break;
            case PUSH: ASSERT_TRUE(GUI_fn_bQueuePagePush(GUI_e_CommandPushDisplay, ulCopy, true, 1)); break;
            case FOCUS:
                ASSERT_TRUE(GUI_fn_bQueueFocusState(GUI_e_CommandFocusState, ulCopy, ulPress,
                                                    kelst::WidgetType::BUTTON_INSTANCE, 2));
                break;
            }
            if (bGone)
                m_poEngine->UnloadPackage(poCopier);
            GUI_fn_vFlushMenuCommands();
            if (bGone) {
                // With the copy gone there is no text or button left to look at, so the stack
                // count is the only effect that can still be checked.
                EXPECT_EQ(Pages(1), 0u);
            } else {
                const kelst::Text* poText = static_cast<const kelst::Text*>(poWords->GetWidget());
                // All three effects are checked in every round that keeps the copy, so a command
                // that also did another one's work would show.
                EXPECT_EQ(std::u16string(poText->m_text.begin(), poText->m_text.end()), eKind == TEXT ? u"new" : u"old");
                EXPECT_EQ(Pages(1), eKind == PUSH ? 1u : 0u);
                EXPECT_EQ(poPress->IsSelected(), eKind == FOCUS);
                // The pushed page is part of the copy, so it leaves the stack before the copier's
                // unload takes the copy away.
                m_poEngine->poGetDisplayStack(1)->Pop(true, INT8_MAX);
                m_poEngine->UnloadPackage(poCopier);
            }
            kelst::Package* poCopied = GUI_fn_poGetPackageOfId(ulCopied);
            // The copied package goes as well, so that the next round starts from fresh loads with
            // the old text and no selection.
            m_poEngine->UnloadPackage(poCopied);
        }
}

TEST_F(GuiCommandsTest, AWorldChangeDropsEverythingButUnloads)
{
    // A page already on a stack shows that the unload kept by the discard really runs: it takes
    // this page off too.
    m_poEngine->poGetDisplayStack(1)->Push(m_poSecond, true, 0);
    QueuePage(GUI_e_CommandPushPage, m_poFirst, 0, 1);
    QueueCursor(5, 5);
    QueueUnload();
    GUI_fn_vDiscardMenuCommands();
    EXPECT_EQ(Pages(0), 0u);
    EXPECT_EQ(Pages(1), 0u);
    EXPECT_EQ(Listed(), 0u);
    EXPECT_EQ(Banked(), 0u);
    // The queued move to 5,5 was dropped, so the stored position is still at its start.
    EXPECT_EQ(GUI_fn_rstMenuCursor().m_lX, 0);
    EXPECT_EQ(GUI_fn_ulMenuCommandCount(), 0u);
}

TEST_F(GuiCommandsTest, CommandsAfterAnUnloadOfTheirPackageDoNothing)
{
    QueueUnload();
    // When these two run, their page pointers lead into a package that has gone. They have to be
    // dropped without the page being touched.
    QueuePage(GUI_e_CommandPushPage, m_poFirst, 0, 1);
    QueuePage(GUI_e_CommandPushInput, m_poSecond, 1, 0);
    // A second unload of the same package must be harmless, as two callers may each queue one in
    // the same frame.
    QueueUnload();
    GUI_fn_vFlushMenuCommands();
    EXPECT_EQ(Banked(), 0u);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(Pages(i), 0u);
        EXPECT_EQ(InputPages(i), 0u);
    }
    // Unloading a package that is no longer there returns 0; a real unload returns 1, as the next
    // test checks.
    EXPECT_EQ(GUI_fn_lUnloadMenuPackage(m_poPackage), 0);
}

TEST_F(GuiCommandsTest, AnUnloadPopsThePackagesPagesFromEveryStack)
{
    // The pages are spread over display and input stacks, two of them on one stack, so that an
    // unload which stops at the first match or the first stack would leave something behind.
    m_poEngine->poGetDisplayStack(0)->Push(m_poFirst, true, 0);
    m_poEngine->poGetDisplayStack(0)->Push(m_poSecond, false, 0);
    m_poEngine->poGetDisplayStack(2)->Push(m_poSecond, true, 0);
    m_poEngine->poGetInputStack(1)->Push(m_poFirst, true, 0);
    // Above layer 0 too: nothing may stay of a package that went.
    m_poEngine->poGetInputStack(2)->Push(m_poSecond, true, 5);
    EXPECT_EQ(GUI_fn_lUnloadMenuPackage(m_poPackage), 1);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(Pages(i), 0u);
        EXPECT_EQ(InputPages(i), 0u);
    }
    EXPECT_EQ(Banked(), 0u);
}

// The page command's package is unloaded by a page's handler while the
// command runs: by the page below as the push deactivates it, or by the
// popped page itself. Nothing of the page is read after, and the push does
// not go on to the input stack.
TEST_F(GuiCommandsTest, APageCommandWhosePageAHandlerUnloadsTouchesItNoMore)
{
    // Page handler that unloads a package from inside a page change, the moment when the running
    // command still holds its page pointer.
    class Unloader : public kelst::PageHandler {
    public:
        bool OnDeactivated(kelst::Page*) override
        {
            // The pointer is cleared before the unload starts. Should the unload deactivate the
            // page again, the handler does nothing the second time. The null also tells the test
            // that the handler ran.
            if (kelst::Package* poPackage = std::exchange(m_poPackage, nullptr))
                GUI_fn_lUnloadMenuPackage(poPackage);
            return false;
        }
        kelst::Package* m_poPackage = nullptr;
    };
    // This page belongs to another package, so it survives the unload and can be checked on the
    // stack afterwards.
    kelst::Package* poOther = GUI_fn_poGetPackageOfId(GUI_fn_ulGetPackageRef(kFocusPage, false));
    ASSERT_NE(poOther, nullptr);
    kelst::Page* poBelow = static_cast<kelst::Page*>(poOther->GetArea(0));
    for (const bool bPush : {true, false}) {
        SCOPED_TRACE(bPush ? "push" : "pop");
        if (!m_poPackage) {
            m_poPackage = LoadPages(&m_poFirst, &m_poSecond);
            ASSERT_NE(m_poPackage, nullptr);
        }
        // The test holds its own reference, because in the pop case the page that holds the
        // handler goes away with its package, and the handler is read after the flush.
        const kelst::RefPtr<Unloader> poUnloader(new Unloader);
        poUnloader->m_poPackage = m_poPackage;
        m_poEngine->poGetDisplayStack(0)->Push(poBelow, true, 0);
        if (bPush) {
            // For the push the handler sits on the page below, which is deactivated when the new
            // page covers it. The package that goes is that of the page being pushed.
            poBelow->AddHandler(kelst::RefPtr<kelst::PageHandler>(poUnloader.GetPtr()));
            QueuePage(GUI_e_CommandPushPage, m_poFirst, 0, 1);
        } else {
            m_poEngine->poGetDisplayStack(0)->Push(m_poFirst, false, 0);
            m_poFirst->AddHandler(kelst::RefPtr<kelst::PageHandler>(poUnloader.GetPtr()));
            // The null page means the command names no page; the top one is popped, and its own
            // handler then unloads its package.
            QueuePage(GUI_e_CommandPopPage, nullptr, 0, 0);
        }
        GUI_fn_vFlushMenuCommands();
        EXPECT_EQ(poUnloader->m_poPackage, nullptr) << "the handler ran";
        ASSERT_EQ(Pages(0), 1u);
        // Only the surviving page is left, in the first entry. The input stack is empty as well,
        // so the push stopped after its display half.
        EXPECT_EQ(m_poEngine->poGetDisplayStack(0)->GetEntry(0).m_page, poBelow);
        EXPECT_EQ(InputPages(0), 0u);
        // The page below is used again in the next round and must not keep this round's handler.
        poBelow->ClearHandlers();
        m_poEngine->poGetDisplayStack(0)->Pop(true, INT8_MAX);
        // The handler has already unloaded the package. Clearing the pointer makes the next round
        // load new pages instead of using dead ones.
        m_poPackage = nullptr;
    }
}

}  // namespace

namespace {

// Adds a second package whose first page has two focusable elements. The selection is shared by
// the page, so two elements are needed to see it move from one to the other.
class GuiFocusCommandsTest : public GuiCommandsTest {
protected:
    void SetUp() override
    {
        GuiCommandsTest::SetUp();
        if (HasFatalFailure())
            return;
        m_poFocusPackage = GUI_fn_poGetPackageOfId(GUI_fn_ulGetPackageRef(kFocusPage, false));
        ASSERT_NE(m_poFocusPackage, nullptr);
        m_poPage = static_cast<kelst::Page*>(m_poFocusPackage->GetArea(0));
        m_poOne = dynamic_cast<kelst::Focusable*>(m_poPage->GetElement(0));
        m_poTwo = dynamic_cast<kelst::Focusable*>(m_poPage->GetElement(1));
        ASSERT_TRUE(m_poOne && m_poTwo);
        ASSERT_TRUE(m_poOne->IsVisible());
    }
    // Flushes at once, unlike the queue helpers above, so that a test can check the state after
    // every single call. The command needs the page besides the element, because the page keeps
    // track of the selected element.
    void Focus(kelst::Focusable* poElement, u8 ucMode)
    {
        GUI_st_MenuCommand* pst = GUI_fn_pNewMenuCommand();
        pst->m_ulKind = GUI_e_CommandFocusState;
        pst->m_pElement = poElement;
        pst->m_pSecond = m_poPage;
        pst->m_ucMode = ucMode;
        pst->m_poOwner = m_poFocusPackage;
        GUI_fn_vFlushMenuCommands();
    }
    kelst::Package* m_poFocusPackage = nullptr;
    kelst::Page* m_poPage = nullptr;
    kelst::Focusable* m_poOne = nullptr;
    kelst::Focusable* m_poTwo = nullptr;
};

TEST_F(GuiFocusCommandsTest, TheFocusModesDisableEnableSelectAndUnselect)
{
    // The mode numbers are 0 to disable, 1 to enable, 2 to select and 3 to unselect. The second
    // element is checked too, since a mode must change only the element it names.
    Focus(m_poOne, 0);
    EXPECT_FALSE(m_poOne->IsEnabled());
    EXPECT_TRUE(m_poTwo->IsEnabled());
    Focus(m_poOne, 1);
    EXPECT_TRUE(m_poOne->IsEnabled());

    Focus(m_poOne, 2);
    EXPECT_TRUE(m_poOne->IsSelected());
    EXPECT_EQ(m_poPage->GetSelectedElement(), m_poOne);
    // Selecting the other takes the focus from the first.
    Focus(m_poTwo, 2);
    EXPECT_TRUE(m_poTwo->IsSelected());
    EXPECT_FALSE(m_poOne->IsSelected());
    EXPECT_EQ(m_poPage->GetSelectedElement(), m_poTwo);
    // A selected element is neither disabled nor re-selected; mode 3 clears it.
    Focus(m_poTwo, 0);
    EXPECT_TRUE(m_poTwo->IsEnabled());
    Focus(m_poTwo, 3);
    EXPECT_FALSE(m_poTwo->IsSelected());
}

// Works on a page with a list box and a text, kept both as elements, which the commands name, and
// as widgets, where the results are read. Commands are queued first and take effect only when the
// test flushes.
class GuiWidgetCommandsTest : public MenusFixture {
protected:
    void SetUp() override
    {
        MenusFixture::SetUp();
        if (HasFatalFailure())
            return;
        m_poListPackage = GUI_fn_poGetPackageOfId(GUI_fn_ulGetPackageRef(kListPage, false));
        ASSERT_NE(m_poListPackage, nullptr);
        kelst::Area* poPage = m_poListPackage->GetArea(0);
        m_poListElement = poPage->GetElement(0);
        m_poTextElement = poPage->GetElement(1);
        m_poList = dynamic_cast<kelst::ListBox*>(m_poListElement->GetWidget());
        m_poText = dynamic_cast<kelst::Text*>(m_poTextElement->GetWidget());
        ASSERT_TRUE(m_poList && m_poText);
    }
    // A command on the element with the 8-bit text widened into the arena.
    GUI_st_MenuCommand* Queue(u32 ulKind, kelst::Element* poElement, const char* szText = nullptr)
    {
        GUI_st_MenuCommand* pst = GUI_fn_pNewMenuCommand();
        pst->m_ulKind = ulKind;
        pst->m_pElement = poElement;
        pst->m_poOwner = m_poListPackage;
        // The text field is untyped, so the command kind alone decides how it is read: a column
        // name is 8-bit, the other texts are wide. Copying with the wrong function would make the
        // bytes be read at the wrong width.
        if (szText)
            pst->m_pText = ulKind == GUI_e_CommandListAddColumn
                               ? static_cast<const void*>(GUI_fn_szCopyCommandName(szText))
                               : static_cast<const void*>(GUI_fn_pwszCopyCommandText(szText));
        // Returned so that a caller can fill in further fields; this has to happen before the
        // flush.
        return pst;
    }
    GUI_st_MenuCommand* QueueItem(u32 ulKind, u16 uwItem, const char* szText = nullptr)
    {
        GUI_st_MenuCommand* pst = Queue(ulKind, m_poListElement, szText);
        pst->m_uwItem = uwItem;
        return pst;
    }
    std::u16string Cell(s32 lItem, s32 lColumn) const
    {
        // A missing item or column reads as "-", which keeps "not there" apart from a cell that
        // exists but is empty.
        const kelst::ListItem* pst = m_poList->GetItem(lItem);
        if (!pst || lColumn >= static_cast<s32>(pst->m_cells.size()))
            return u"-";
        return std::u16string(pst->m_cells[lColumn].m_text.begin(), pst->m_cells[lColumn].m_text.end());
    }
    std::u16string Label(s32 lItem) const
    {
        const kelst::ListItem* pst = m_poList->GetItem(lItem);
        return pst ? std::u16string(pst->m_label.begin(), pst->m_label.end()) : u"-";
    }

    kelst::Package* m_poListPackage = nullptr;
    kelst::Element* m_poListElement = nullptr;
    kelst::Element* m_poTextElement = nullptr;
    kelst::ListBox* m_poList = nullptr;
    kelst::Text* m_poText = nullptr;
};

TEST_F(GuiWidgetCommandsTest, ListCommandsAddFillSelectAndClearInQueueOrder)
{
    // Items are numbered from 0 in the order they are added, so "first" is 0 and "second" is 1
    // when the later commands run.
    Queue(GUI_e_CommandListAddItem, m_poListElement, "first");
    Queue(GUI_e_CommandListAddItem, m_poListElement, "second");
    Queue(GUI_e_CommandListAddColumn, m_poListElement, "name");
    QueueItem(GUI_e_CommandListSetCell, 1, "cell");
    // Item 2 does not exist yet when the command runs: nothing is stored.
    QueueItem(GUI_e_CommandListSetCell, 2, "late");
    QueueItem(GUI_e_CommandListSelect, 1)->m_bRecentre = 1;
    // Item 2 is added only by the next command, so this selection is ignored and item 1 stays the
    // current one.
    QueueItem(GUI_e_CommandListSelect, 2);
    Queue(GUI_e_CommandListAddItem, m_poListElement, "third");
    GUI_fn_vFlushMenuCommands();

    ASSERT_EQ(m_poList->GetItemCount(), 3);
    EXPECT_EQ(Label(0), u"first");
    EXPECT_EQ(Label(2), u"third");
    EXPECT_EQ(m_poList->GetColumnCount(), 1);
    EXPECT_EQ(Cell(1, 0), u"cell");
    // "late" was not kept for later: item 2 exists by now, but its cell was never stored.
    EXPECT_EQ(Cell(2, 0), u"-");
    EXPECT_EQ(m_poList->GetCurrentItem(), 1);

    Queue(GUI_e_CommandListClear, m_poListElement);
    GUI_fn_vFlushMenuCommands();
    EXPECT_EQ(m_poList->GetItemCount(), 0);
}

TEST_F(GuiWidgetCommandsTest, ATextCommandReplacesTheStringAndForgetsItsMeasure)
{
    // A made-up measure of 3 characters, so that the reset is visible. If it outlived the text
    // change, the new string would be laid out with the old count.
    m_poText->GetFirstLineCache()->m_charCount = 3;
    Queue(GUI_e_CommandTextSet, m_poTextElement, "new \xE9");
    GUI_fn_vFlushMenuCommands();
    // Bytes above 0x7F widen with their sign.
    EXPECT_EQ(std::u16string(m_poText->m_text.begin(), m_poText->m_text.end()), u"new \xFFE9");
    // The value -1 marks the first line as not measured.
    EXPECT_EQ(m_poText->GetFirstLineCache()->m_charCount, -1);
}

TEST_F(GuiWidgetCommandsTest, CommandsOnAWidgetOfAnotherKindChangeNothing)
{
    // The element is valid but its widget is of the wrong kind, so the command has to check the
    // widget before using it as a text or a list. The third command has no element at all and must
    // be passed over too.
    Queue(GUI_e_CommandTextSet, m_poListElement, "x");
    Queue(GUI_e_CommandListAddItem, m_poTextElement, "x");
    Queue(GUI_e_CommandListAddItem, nullptr, "x");
    GUI_fn_vFlushMenuCommands();
    EXPECT_EQ(m_poList->GetItemCount(), 0);
    EXPECT_EQ(std::u16string(m_poText->m_text.begin(), m_poText->m_text.end()), u"old");
}

}  // namespace
