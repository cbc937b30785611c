// The menu events scripts read: the recorders on a page's elements and on
// the page, what each records, and the list's life over GUI frames.
#include "engine/graphicdxkit/guinterface/gui_events.h"

#include <gtest/gtest.h>

#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/widget.h"
#include "engine/graphicdxkit/guinterface/gui_refs.h"
#include "gui_menu_fixture.h"

// For the checks and their messages; the record is the engine's.
static bool operator==(const GUI_st_MenuEvent& a, const GUI_st_MenuEvent& b)
{
    return a.m_lKind == b.m_lKind && a.m_lValueType == b.m_lValueType && a.m_lValue == b.m_lValue &&
           a.m_ulElement == b.m_ulElement;
}

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of
// GUI_st_MenuEvent. Moved into the unnamed namespace below, it would no longer be picked up, and a
// failed comparison would lose these readable fields.
static void PrintTo(const GUI_st_MenuEvent& st, std::ostream* pOut)
{
    *pOut << "{" << st.m_lKind << ", " << st.m_lValueType << ", " << st.m_lValue << ", " << st.m_ulElement << "}";
}

namespace {

using namespace gui_test;

// Each test gets the "controls" page with its button and slider already resolved, no recorder
// attached and an empty event list. The raw pointers are borrowed from the menu objects and are
// not freed here.
class GuiEventsTest : public MenusFixture {
protected:
    void SetUp() override
    {
        MenusFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before the engine is used.
        if (HasFatalFailure())
            return;
        m_ulPage = GUI_fn_ulGetAreaRef(GUI_fn_ulGetPackageRef(kControls, false), kelst::Id(IdOf("controls")));
        m_poPage = static_cast<kelst::Page*>(GUI_fn_poResolveArea(m_ulPage));
        ASSERT_NE(m_poPage, nullptr);
        // dynamic_cast gives null both for a missing element and for one that is not focusable, so
        // the single assertion below catches either case.
        m_poButton = dynamic_cast<kelst::Focusable*>(Element("ok"));
        m_poSlider = dynamic_cast<kelst::Focusable*>(Element("volume"));
        ASSERT_TRUE(m_poButton && m_poSlider);
        // The frame starts with an empty list.
        GUI_fn_vUpdateMenus(0.0f);
    }
    kelst::Element* Element(const char* szName) const
    {
        return GUI_fn_poResolveElement(GUI_fn_ulGetElementRef(m_ulPage, kelst::Id(IdOf(szName))));
    }
    // Copies the list through the same indexed getters the tests check one by one. Reading does
    // not empty the list; GUI_fn_vUpdateMenus does, so a test that wants only new events has to
    // run a frame first.
    static std::vector<GUI_st_MenuEvent> Read()
    {
        std::vector<GUI_st_MenuEvent> a;
        for (u16 i = 0; i < GUI_fn_uwGetMenuEventCount(); ++i)
            a.push_back({GUI_fn_lGetMenuEventKind(i), GUI_fn_lGetMenuEventValueType(i), GUI_fn_lGetMenuEventValue(i),
                         GUI_fn_ulGetMenuEventElement(i)});
        return a;
    }
    u32 MainPages() const { return m_poEngine->poGetDisplayStack(0)->GetPageCount(); }

    GUI_st_ElementRef m_ulPage = GUI_C_ulNoRef;
    kelst::Page* m_poPage = nullptr;
    kelst::Focusable* m_poButton = nullptr;
    kelst::Focusable* m_poSlider = nullptr;
};

TEST_F(GuiEventsTest, TheRecorderTakesActivationsInPlaceOfThePackagesActions)
{
    // Without the recorder the button's own action pushes page "next".
    m_poButton->Activate();
    EXPECT_EQ(MainPages(), 1u);
    EXPECT_TRUE(Read().empty());
    // Takes "next" off again, so that the later count of 0 shows that no page was pushed while the
    // recorder was attached.
    m_poEngine->poGetDisplayStack(0)->Pop(true, 0);

    ASSERT_TRUE(GUI_fn_bAttachEventRecorder(m_ulPage));
    // A fractional value shows how the event's whole number is formed: 41.6 is expected as 42,
    // where plain truncation would give 41. Activate and Escape both report it, while the button,
    // having no value, reports 0.
    static_cast<kelst::Slider*>(m_poSlider->GetWidget())->SetValue(41.6f);
    m_poButton->Activate();
    m_poSlider->Activate();
    m_poSlider->Escape();
    const std::vector<GUI_st_MenuEvent> aExpected = {
        {GUI_e_EventActivate, GUI_e_ValueButton, 0, IdOf("ok")},
        {GUI_e_EventActivate, GUI_e_ValueSlider, 42, IdOf("volume")},
        {GUI_e_EventEscape, GUI_e_ValueSlider, 42, IdOf("volume")},
    };
    EXPECT_EQ(Read(), aExpected);
    EXPECT_EQ(MainPages(), 0u);

    // Detached, the package's actions went too.
    ASSERT_TRUE(GUI_fn_bDetachEventRecorders(m_ulPage));
    // Drops the three events recorded above; otherwise the empty list expected after the next
    // activation would prove nothing.
    GUI_fn_vUpdateMenus(0.0f);
    m_poButton->Activate();
    EXPECT_TRUE(Read().empty());
    EXPECT_EQ(MainPages(), 0u);
}

TEST_F(GuiEventsTest, ANewFrameEmptiesTheListAndReadsPastItAnswerZero)
{
    ASSERT_TRUE(GUI_fn_bAttachEventRecorder(m_ulPage));
    m_poButton->Activate();
    ASSERT_EQ(GUI_fn_uwGetMenuEventCount(), 1u);
    EXPECT_EQ(GUI_fn_ulGetMenuEventElement(0), IdOf("ok"));
    // With one event in the list, index 1 is the first past the end and 0xFFFF is the largest a
    // u16 can hold.
    for (const u16 uwIndex : {u16{1}, u16{0xFFFF}}) {
        EXPECT_EQ(GUI_fn_lGetMenuEventKind(uwIndex), 0);
        EXPECT_EQ(GUI_fn_lGetMenuEventValueType(uwIndex), 0);
        EXPECT_EQ(GUI_fn_lGetMenuEventValue(uwIndex), 0);
        EXPECT_EQ(GUI_fn_ulGetMenuEventElement(uwIndex), 0u);
    }
    GUI_fn_vUpdateMenus(0.02f);
    EXPECT_EQ(GUI_fn_uwGetMenuEventCount(), 0u);
    // Index 0 was valid a frame ago and now counts as past the end, so it must not return the old
    // element.
    EXPECT_EQ(GUI_fn_ulGetMenuEventElement(0), 0u);
}

TEST_F(GuiEventsTest, ThePageRecorderHearsItsPageShownCoveredAndUncovered)
{
    ASSERT_TRUE(GUI_fn_bAttachPageRecorder(m_ulPage));
    kelst::PageStack* poStack = m_poEngine->poGetDisplayStack(0);
    kelst::Page* poNext = static_cast<kelst::Page*>(GUI_fn_poResolveArea(GUI_fn_ulGetAreaRef(m_ulPage, kelst::Id(IdOf("next")))));
    ASSERT_NE(poNext, nullptr);
    // Each step should cause one event, in this order: pushing the page activates it, pushing
    // "next" covers it, and popping "next" uncovers it. Only "controls" has a recorder, so "next"
    // adds nothing of its own.
    poStack->Push(m_poPage, true, 0);
    poStack->Push(poNext, false, 0);
    poStack->Pop(false, 0);
    // The lambda runs at once and checks the element of each event while collecting the kinds. It
    // returns a value, so only the non-fatal EXPECT macros can be used inside it.
    const std::vector<s32> aKinds = [] {
        std::vector<s32> a;
        for (const GUI_st_MenuEvent& st : Read()) {
            EXPECT_EQ(st.m_ulElement, IdOf("controls"));
            a.push_back(st.m_lKind);
        }
        return a;
    }();
    EXPECT_EQ(aKinds, (std::vector<s32>{GUI_e_EventPageActivated, GUI_e_EventPageCovered, GUI_e_EventPageUncovered}));
    // Emptied, the page's list hears nothing more.
    ASSERT_TRUE(GUI_fn_bDetachPageRecorders(m_ulPage));
    GUI_fn_vUpdateMenus(0.0f);
    poStack->Pop(true, 0);
    EXPECT_TRUE(Read().empty());
}

TEST_F(GuiEventsTest, RecordersNeedAReferenceToAPage)
{
    // "knob" is an area that does exist, which the assertion confirms, so the refusals below come
    // from its not being a page.
    const GUI_st_ElementRef ulKnob = GUI_fn_ulGetAreaRef(m_ulPage, kelst::Id(IdOf("knob")));
    ASSERT_NE(ulKnob, GUI_C_ulNoRef);
    // Three ways to miss a page: no reference, an area of another type, and the page's own
    // reference with 40 ORed in from GUI_C_ulAreaRefShift up, which leaves the lower bits as they
    // were.
    for (const GUI_st_ElementRef ulRef : {GUI_C_ulNoRef, ulKnob, m_ulPage | (40u << GUI_C_ulAreaRefShift)}) {
        SCOPED_TRACE(ulRef);
        EXPECT_FALSE(GUI_fn_bAttachEventRecorder(ulRef));
        EXPECT_FALSE(GUI_fn_bDetachEventRecorders(ulRef));
        EXPECT_FALSE(GUI_fn_bAttachDrawRecorder(ulRef));
        EXPECT_FALSE(GUI_fn_bDetachDrawRecorders(ulRef));
        EXPECT_FALSE(GUI_fn_bAttachPageRecorder(ulRef));
        EXPECT_FALSE(GUI_fn_bDetachPageRecorders(ulRef));
    }
    // The recorders are shared: two pages' worth of holders and the menu
    // object's own reference.
    ASSERT_TRUE(GUI_fn_bAttachEventRecorder(m_ulPage));
    // Two holders and the object's own reference make 3. A refused attach in the loop above that
    // had kept a reference would show here as a higher count.
    EXPECT_EQ(m_poEngine->m_poEventRecorder->GetRefCount(), 3u);
}

}  // namespace
