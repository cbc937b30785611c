/*
 * Turns the menu library's callbacks on elements and pages into small records that scripts read
 * back by index. Focus, mouse and page callbacks append straight to the event list, while draw
 * callbacks append to a second list under a mutex, which the start of the next GUI task swaps in.
 * The attach functions resolve a reference to a page and give it a recorder object that the menu
 * engine keeps and all pages share; the detach functions clear the page's handlers of that sort.
 * The getters share one bounds check.
 */
#include "engine/graphicdxkit/guinterface/gui_events.h"

#include <mutex>
#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/element.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "ExternLibs/kelst/Include/Common/kelst/pagehandler.h"
#include "ExternLibs/kelst/Include/Common/kelst/widget.h"
#include "engine/graphicdxkit/guinterface/gui_menu_engine.h"

namespace {

// Appended to and read without a lock, so the GUI task's recording and the scripts' reading must
// not overlap in time.
std::vector<GUI_st_MenuEvent> g_aEvents;
// Written by the drawing, taken over by the next GUI task.
std::vector<GUI_st_MenuEvent> g_aDrawEvents;
// Guards g_aDrawEvents, because the drawing may append while another task swaps or clears it.
std::mutex g_oDrawEventsLock;

u32 IdOf(const kelst::NamedObject* po)
{
    // An event without an object is still recorded, with identifier 0.
    return po ? po->GetId().GetValue() : 0;
}

// The value of an event on a focusable element, by its widget's own type;
// false for widgets that record nothing.
bool ValueOf(const kelst::Element* poElement, s32& lValueType, s32& lValue)
{
    const kelst::Widget* poWidget = poElement ? poElement->GetWidget() : nullptr;
    if (!poWidget)
        return false;
    // The element's kind is tested before the cast, because the widget's type alone does not prove
    // that the element is a Checkable. One that is not counts as unchecked.
    const auto Checked = [poElement] {
        return poElement->IsKindOf(kelst::ElementType::CHECKABLE) &&
                       static_cast<const kelst::Checkable*>(poElement)->IsChecked()
                   ? 1
                   : 0;
    };
    // The widget's own type value is compared, so a widget of a type not listed leaves no record
    // although its callback ran.
    switch (poWidget->GetType().GetValue()) {
    case kelst::WidgetType::BUTTON_INSTANCE: lValueType = GUI_e_ValueButton; lValue = 0; return true;
    case kelst::WidgetType::CHECKBOX_INSTANCE: lValueType = GUI_e_ValueCheckBox; lValue = Checked(); return true;
    case kelst::WidgetType::RADIOBUTTON_INSTANCE: lValueType = GUI_e_ValueRadioButton; lValue = Checked(); return true;
    case kelst::WidgetType::LISTBOX:
        lValueType = GUI_e_ValueListBox;
        // Cut to 16 bits and sign-extended again: -1 stays -1, but an item index of 40000 would be
        // recorded as -25536.
        lValue = static_cast<s16>(static_cast<const kelst::ListBox*>(poWidget)->GetCurrentItem());
        return true;
    case kelst::WidgetType::SLIDER:
        lValueType = GUI_e_ValueSlider;
        lValue = static_cast<const kelst::Slider*>(poWidget)->GetRoundedValue();
        return true;
    default: return false;
    }
}

// The result is true in either case, so a widget that records nothing gives the library the same
// answer as one that does.
bool RecordByWidget(s32 lKind, const kelst::Element* poElement)
{
    s32 lValueType = 0, lValue = 0;
    if (ValueOf(poElement, lValueType, lValue))
        GUI_fn_vRecordMenuEvent({lKind, lValueType, lValue, IdOf(poElement)});
    return true;
}

// Holds no state: each callback receives its element and writes to the lists of this file, so one
// object can serve the elements of several pages at once.
class GUI_cl_EventRecorder : public kelst::EventHandler {
public:
    bool OnSetFocus(kelst::Element* poElement) override { return RecordByWidget(GUI_e_EventSetFocus, poElement); }
    bool OnKillFocus(kelst::Element* poElement) override { return RecordByWidget(GUI_e_EventKillFocus, poElement); }
    bool OnActivate(kelst::Element* poElement) override { return RecordByWidget(GUI_e_EventActivate, poElement); }
    bool OnEscape(kelst::Element* poElement) override { return RecordByWidget(GUI_e_EventEscape, poElement); }
    // Records the item under the pointer, not the current item, and only for list boxes; the exact
    // type test is also what makes the ListBox cast valid. A hit on item 3 gives value 3, a
    // negative result gives no event. Moves over the same item are not merged, so each adds a
    // record.
    bool OnMouseMove(kelst::Element* poElement, const kelst::MouseEvent* pstMouse) override
    {
        const kelst::Widget* poWidget = poElement ? poElement->GetWidget() : nullptr;
        if (!pstMouse || !poWidget || !poWidget->IsExactType(kelst::WidgetType::LISTBOX))
            return true;
        const s32 lItem = static_cast<const kelst::ListBox*>(poWidget)->HitPart(pstMouse->GetPoint());
        if (lItem >= 0)
            GUI_fn_vRecordMenuEvent({GUI_e_EventListMouseMove, GUI_e_ValueListBox, lItem, IdOf(poElement)});
        return true;
    }
    bool OnMouseEnter(kelst::Element* poElement) override { return RecordByWidget(GUI_e_EventMouseEnter, poElement); }
    bool OnMouseLeave(kelst::Element* poElement) override { return RecordByWidget(GUI_e_EventMouseLeave, poElement); }
};

// Records for elements of every type, even those without a widget, since ValueOf is not asked. The
// value type is a plain 0 here, which equals GUI_e_ValueButton, so a reader must look at the kind
// before the value type.
class GUI_cl_DrawRecorder : public kelst::DrawHandler {
public:
    bool BeforeDraw(kelst::Element* poElement) override
    {
        GUI_fn_vRecordDrawEvent({GUI_e_EventBeforeDraw, 0, 0, IdOf(poElement)});
        return true;
    }
    bool AfterDraw(kelst::Element* poElement) override
    {
        GUI_fn_vRecordDrawEvent({GUI_e_EventAfterDraw, 0, 0, IdOf(poElement)});
        return true;
    }
};

// The element field carries the page's identifier. For covering and uncovering, the other page is
// dropped: a script learns which page was affected but not by which one.
class GUI_cl_PageRecorder : public kelst::PageHandler {
public:
    bool OnActivated(kelst::Page* poPage) override { return Record(GUI_e_EventPageActivated, poPage); }
    bool OnDeactivated(kelst::Page* poPage) override { return Record(GUI_e_EventPageDeactivated, poPage); }
    bool OnCovered(kelst::Page* poPage, kelst::Page*) override { return Record(GUI_e_EventPageCovered, poPage); }
    bool OnUncovered(kelst::Page* poPage, kelst::Page*) override { return Record(GUI_e_EventPageUncovered, poPage); }

private:
    static bool Record(s32 lKind, const kelst::Page* poPage)
    {
        GUI_fn_vRecordMenuEvent({lKind, 0, 0, IdOf(poPage)});
        return true;
    }
};

// The pointer leads into the vector and is good only until the next record, swap or clear, which
// is why the getters copy their field out at once.
const GUI_st_MenuEvent* EventAt(u16 uwIndex)
{
    return uwIndex < g_aEvents.size() ? &g_aEvents[uwIndex] : nullptr;
}

// The menu object keeps the one reference that makes each recorder live
// beside its holders.
template <class Recorder, class Base>
const kelst::RefPtr<Base>& Shared(kelst::RefPtr<Base>& roSlot)
{
    // Made at the first attachment and reused by later ones. The caller names Recorder, while Base
    // is deduced from the slot.
    if (!roSlot.GetPtr())
        roSlot = kelst::RefPtr<Base>(new Recorder);
    return roSlot;
}

}  // namespace

void GUI_fn_vBeginMenuEvents()
{
    // The clear must come before the swap: the draw list then receives an empty vector whose
    // memory it can fill again. With 5 old events and 2 draw events, the event list ends up with
    // just those 2, and this task's own events follow them.
    g_aEvents.clear();
    std::lock_guard<std::mutex> oGuard(g_oDrawEventsLock);
    g_aEvents.swap(g_aDrawEvents);
}

void GUI_fn_vClearMenuEvents(bool bFree)
{
    std::lock_guard<std::mutex> oGuard(g_oDrawEventsLock);
    g_aEvents.clear();
    g_aDrawEvents.clear();
    // Clearing keeps the vectors' capacity, which suits a list refilled each frame; only the
    // shrink asks for the memory to be given back.
    if (bFree) {
        g_aEvents.shrink_to_fit();
        g_aDrawEvents.shrink_to_fit();
    }
}

void GUI_fn_vRecordMenuEvent(const GUI_st_MenuEvent& stEvent)
{
    g_aEvents.push_back(stEvent);
}

void GUI_fn_vRecordDrawEvent(const GUI_st_MenuEvent& stEvent)
{
    std::lock_guard<std::mutex> oGuard(g_oDrawEventsLock);
    g_aDrawEvents.push_back(stEvent);
}

u16 GUI_fn_uwGetMenuEventCount()
{
    // The cut wraps: 65537 events report a count of 1.
    return static_cast<u16>(g_aEvents.size());
}

// A result of 0 is also a real kind, GUI_e_EventActivate, so compare the index with the count to
// tell a missing event from an activation.
s32 GUI_fn_lGetMenuEventKind(u16 uwIndex)
{
    const GUI_st_MenuEvent* pst = EventAt(uwIndex);
    return pst ? pst->m_lKind : 0;
}

s32 GUI_fn_lGetMenuEventValueType(u16 uwIndex)
{
    const GUI_st_MenuEvent* pst = EventAt(uwIndex);
    return pst ? pst->m_lValueType : 0;
}

s32 GUI_fn_lGetMenuEventValue(u16 uwIndex)
{
    const GUI_st_MenuEvent* pst = EventAt(uwIndex);
    return pst ? pst->m_lValue : 0;
}

u32 GUI_fn_ulGetMenuEventElement(u16 uwIndex)
{
    const GUI_st_MenuEvent* pst = EventAt(uwIndex);
    return pst ? pst->m_ulElement : 0;
}

bool GUI_fn_bAttachEventRecorder(GUI_st_ElementRef ulRef)
{
    kelst::Page* poPage = GUI_fn_poResolvePage(ulRef);
    GUI_cl_MenuEngine* poEngine = GUI_fn_poGetMenuEngine();
    // The engine holds the slot that keeps the recorder alive, so without an engine the result is
    // false even for a valid page.
    if (!poPage || !poEngine)
        return false;
    poPage->AddEventHandlerToFocusables(Shared<GUI_cl_EventRecorder>(poEngine->m_poEventRecorder));
    return true;
}

bool GUI_fn_bDetachEventRecorders(GUI_st_ElementRef ulRef)
{
    kelst::Page* poPage = GUI_fn_poResolvePage(ulRef);
    if (!poPage)
        return false;
    poPage->ClearFocusableEventHandlers();
    return true;
}

bool GUI_fn_bAttachDrawRecorder(GUI_st_ElementRef ulRef)
{
    kelst::Page* poPage = GUI_fn_poResolvePage(ulRef);
    GUI_cl_MenuEngine* poEngine = GUI_fn_poGetMenuEngine();
    if (!poPage || !poEngine)
        return false;
    poPage->AddDrawHandlerToElements(Shared<GUI_cl_DrawRecorder>(poEngine->m_poDrawRecorder));
    return true;
}

// The library is told no particular recorder, so the clearing is not limited to this one. The
// recorder itself lives on in the engine's slot for a later attachment.
bool GUI_fn_bDetachDrawRecorders(GUI_st_ElementRef ulRef)
{
    kelst::Page* poPage = GUI_fn_poResolvePage(ulRef);
    if (!poPage)
        return false;
    poPage->ClearElementDrawHandlers();
    return true;
}

// Goes onto the page's own handlers, whereas the other two recorders are spread over its elements.
bool GUI_fn_bAttachPageRecorder(GUI_st_ElementRef ulRef)
{
    kelst::Page* poPage = GUI_fn_poResolvePage(ulRef);
    GUI_cl_MenuEngine* poEngine = GUI_fn_poGetMenuEngine();
    if (!poPage || !poEngine)
        return false;
    poPage->AddHandler(Shared<GUI_cl_PageRecorder>(poEngine->m_poPageRecorder));
    return true;
}

bool GUI_fn_bDetachPageRecorders(GUI_st_ElementRef ulRef)
{
    kelst::Page* poPage = GUI_fn_poResolvePage(ulRef);
    if (!poPage)
        return false;
    poPage->ClearHandlers();
    return true;
}
