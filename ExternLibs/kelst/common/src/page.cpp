/*
 * Runs a page through its frames and its life on a page stack: it steps and draws the area, tells
 * the registered handlers, keeps a pile of cursors and remembers which elements are selected,
 * hovered, pressed and captured. Handlers and keyframe actions may unload the page while its
 * methods run, so Update, Draw, Cover and Uncover hold a Watch and stop once it reports the page
 * gone. The live watches form one chain shared by all pages, which Departing goes through to mark
 * them.
 */
#include "ExternLibs/kelst/Include/Common/kelst/page.h"

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/linksolvervisitor.h"
#include "ExternLibs/kelst/Include/Common/kelst/matrixstack.h"
#include "ExternLibs/kelst/common/src/pagewalk.h"
#include "ExternLibs/kelst/common/src/typedefinitions.h"

namespace kelst {

namespace {
constexpr const char* kPageSource = "page";
}

KELST_DEFINE_ACCEPT(Page)
KELST_DEFINE_TYPE(Page, Area, AreaType, AreaType::PAGE)
KELST_DEFINE_POOL(Page)

Page::Page()
{
    SetFixedRect(Rect());
}

Page::~Page() = default;

// Head of the chain of live watches. Each one links itself in front when built and restores the
// outer one when destroyed, so watches must die in the reverse order of their making, as locals
// do.
Page::Watch* Page::Watch::s_innermost = nullptr;

Page::Watch::Watch(const Area* area) : m_area(area), m_outer(s_innermost)
{
    s_innermost = this;
}

Page::Watch::Watch(const Element* element) : m_element(element), m_outer(s_innermost)
{
    s_innermost = this;
}

Page::Watch::~Watch()
{
    s_innermost = m_outer;
}

// Marks each live watch whose element or area the departure takes. One already marked is not asked
// about again, since its pointer may by then name freed memory.
void Page::Watch::Departing(const Departure& departure)
{
    for (Watch* watch = s_innermost; watch; watch = watch->m_outer)
        if (!watch->m_gone && (watch->m_element ? departure.HoldsElement(watch->m_element)
                                                : departure.HoldsArea(watch->m_area)))
            watch->m_gone = true;
}

void Page::Update(UInt32 elapsed)
{
    // A keyframe's action may unload the page's package.
    const Watch watch(this);
    Area::Update(elapsed);
    if (watch.Gone())
        return;
    if (Cursor* cursor = GetTopCursor())
        cursor->Update(elapsed);
    WalkHandlers(&PageHandler::OnUpdate, elapsed);
}

void Page::Draw()
{
    const Watch watch(this);
    WalkHandlers(&PageHandler::OnBeforeDraw);
    // If a handler unloaded the page, the area isn't drawn and OnAfterDraw isn't sent, as both
    // would read freed memory.
    if (watch.Gone())
        return;
    Area::Draw();
    WalkHandlers(&PageHandler::OnAfterDraw);
}

Element* Page::RemoveElement(Element* element)
{
    // Taken out of the area first, so that SelectDefaultFocus below can't choose the same element
    // again.
    Element* removed = Area::RemoveElement(element);
    if (!removed)
        return nullptr;
    if (removed == m_pSelectedElement)
        SelectDefaultFocus();
    if (removed == m_pHoverElement)
        m_pHoverElement = nullptr;
    if (removed == m_pPressedElement)
        m_pPressedElement = nullptr;
    if (removed == m_pCapturedElement)
        m_pCapturedElement = nullptr;
    return removed;
}

void Page::AddHandler(const RefPtr<PageHandler>& handler)
{
    KELST_ASSERT(kPageSource, handler.GetPtr());
    if (handler.GetPtr())
        m_handlers.push_back(handler);
}

void Page::ClearHandlers()
{
    m_handlers.clear();
}

void Page::PushCursor(Cursor* pCursor, bool playing)
{
    KELST_ASSERT(kPageSource, pCursor);
    if (!pCursor)
        return;
    pCursor->SetTime(0, true);
    pCursor->SetPlaying(playing);
    // Onto a kept place too: a pop then uncovers it, and the package's next
    // load gives its cursor back there.
    PiledCursor piled;
    piled.m_cursor = pCursor;
    m_cursors.push_back(std::move(piled));
}

Cursor* Page::PopCursor()
{
    if (m_cursors.empty())
        return nullptr;
    Cursor* top = GetTopCursor();
    m_cursors.erase(m_cursors.size() - 1);
    return top;
}

// Empties entry i but leaves it in the pile, so the other entries keep their indices while the
// cursor is away. RegainCursorAt fills it again and restores the saved play state.
void Page::KeepCursorAt(UInt32 i, KeptNamePtr kept)
{
    if (i >= m_cursors.size())
        return;
    PiledCursor& piled = m_cursors[i];
    if (piled.m_cursor)
        piled.m_playing = piled.m_cursor->IsPlaying();
    piled.m_cursor = nullptr;
    piled.m_kept = std::move(kept);
}

void Page::RegainCursorAt(UInt32 i, Cursor* cursor)
{
    if (i >= m_cursors.size() || !cursor)
        return;
    PiledCursor& piled = m_cursors[i];
    piled.m_kept.reset();
    piled.m_cursor = cursor;
    cursor->SetPlaying(piled.m_playing);
}

void Page::DrawCursor(Int16 x, Int16 y)
{
    Cursor* cursor = GetTopCursor();
    if (!cursor)
        return;
    MatrixStack* matrixStack = MatrixStack::Get();
    if (!matrixStack)
        return;
    matrixStack->Push();
    matrixStack->Translate(Float32(x), Float32(y), 0.0f);
    cursor->Draw();
    matrixStack->Pop();
}

void Page::Activate()
{
    WalkHandlers(&PageHandler::OnActivated);
}

void Page::EndHover()
{
    if (!m_pHoverElement)
        return;
    Element* hover = m_pHoverElement;
    // Cleared before the widget is told, so a handler that ends the hover again sends no second
    // leave, and the page isn't touched after the call.
    m_pHoverElement = nullptr;
    if (Widget* widget = hover->GetWidget())
        widget->OnMouseLeave(hover);
}

void Page::Deactivate()
{
    EndHover();
    m_pCapturedElement = nullptr;
    WalkHandlers(&PageHandler::OnDeactivated);
}

// Marks the page as covered, which makes RefreshSelection leave its selection alone. Hover and
// focus go only when the page above has a visible focusable. This code keeps m_pSelectedElement
// set, so that Uncover can give the element its focus back.
void Page::Cover(Page* above)
{
    m_covered = 1;
    // Asked before the handlers hear of it: one may unload what lies above.
    const bool aboveTakesFocus = above && above->HasVisibleFocusable();
    const Watch watch(this);
    WalkHandlers(&PageHandler::OnCovered, above);
    if (watch.Gone() || !aboveTakesFocus)
        return;
    EndHover();
    if (Focusable* selected = AsFocusable(m_pSelectedElement))
        selected->KillFocus();
}

void Page::Uncover(Page* above)
{
    m_covered = 0;
    const Watch watch(this);
    WalkHandlers(&PageHandler::OnUncovered, above);
    if (watch.Gone())
        return;
    if (Focusable* selected = AsFocusable(m_pSelectedElement))
        Select(selected);
}

bool Page::PointerEntered()
{
    return WalkHandlers(&PageHandler::OnMouseEnter);
}

bool Page::PointerLeft()
{
    return WalkHandlers(&PageHandler::OnMouseLeave);
}

void Page::AddEventHandlerToFocusables(const RefPtr<EventHandler>& handler)
{
    for (UInt32 i = 0; i < GetElementCount(); ++i)
        if (Focusable* focusable = AsFocusable(GetElement(i)))
            focusable->AddEventHandler(handler);
}

void Page::ClearFocusableEventHandlers()
{
    for (UInt32 i = 0; i < GetElementCount(); ++i)
        if (Focusable* focusable = AsFocusable(GetElement(i)))
            focusable->ClearEventHandlers();
}

void Page::AddDrawHandlerToElements(const RefPtr<DrawHandler>& handler)
{
    for (UInt32 i = 0; i < GetElementCount(); ++i)
        GetElement(i)->AddDrawHandler(handler);
}

void Page::ClearElementDrawHandlers()
{
    for (UInt32 i = 0; i < GetElementCount(); ++i)
        GetElement(i)->ClearDrawHandlers();
}

// Makes a display position relative to the page's display offset: with an offset of 100, x 250
// becomes 150. The event is changed in place, so each page needs its own copy, or the offsets of
// several pages would add up.
void Page::AdjustPointerEvent(MouseEvent* event) const
{
    const DisplayConfiguration* config = GetConfig();
    KELST_ASSERT(kPageSource, config != 0);
    if (!config || !event)
        return;
    Point point = event->GetPoint();
    point.x = Int16(point.x - config->GetDisplayOffsetX());
    point.y = Int16(point.y - config->GetDisplayOffsetY());
    event->SetPoint(point);
}

}  // namespace kelst
