#include "ExternLibs/kelst/Include/Common/kelst/pagestack.h"

#include <cstdio>
#include <new>
#include <utility>

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/displaystack.h"
#include "ExternLibs/kelst/Include/Common/kelst/linksolvervisitor.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "ExternLibs/kelst/Include/Common/kelst/render.h"

namespace kelst {

namespace {
constexpr const char* kPagestackSource = "pagestack";
constexpr UInt32 kReservedEntries = 10;
}  // namespace

PageStack* PageStack::s_first = nullptr;

PageStack::PageStack(bool restart, bool notify) : m_notify(notify ? 1 : 0), m_restart(restart ? 1 : 0)
{
    m_pages.reserve(kReservedEntries);
    m_next = s_first;
    if (s_first)
        s_first->m_previous = this;
    s_first = this;
}

PageStack::~PageStack()
{
    if (m_previous)
        m_previous->m_next = m_next;
    else
        s_first = m_next;
    if (m_next)
        m_next->m_previous = m_previous;
}

UInt32 PageStack::ReleasePagesOf(const Departure& departure)
{
    const DepartureInForce inForce(departure);
    // Every stack lets go first, telling nobody: a told page may push or pop
    // on any stack, and a walk still removing entries would skip one, which
    // would then be drawn from freed memory.
    UInt32 gone = 0;
    for (PageStack* stack = s_first; stack; stack = stack->m_next)
        gone += stack->ForgetPages(departure);
    if (gone == 0)
        return 0;
    // A told page may also end a stack: the walk starts again after each.
    for (PageStack* stack = s_first; stack;)
        stack = stack->TellOne() ? s_first : stack->m_next;
    return gone;
}

UInt32 PageStack::ForgetPages(const Departure& departure)
{
    // Where the active pages started, counted among the entries that stay.
    Int32 activeFrom = m_firstActive;
    UInt32 gone = 0;
    // Tells queued before: one to a departing page, or of a departing
    // page's push, goes; a page a pop uncovered hears of no page above
    // rather than of memory gone by the time it is told. The uncoverings
    // queued below name the departing pages: they are told before the
    // memory goes.
    for (UInt32 i = m_tells.size(); i > m_nextTell; --i) {
        Tell& tell = m_tells[i - 1];
        if (departure.HoldsArea(tell.m_page))
            m_tells.erase(i - 1);
        else if (tell.m_kind == Tell::UNCOVER && departure.HoldsArea(tell.m_above))
            tell.m_above = nullptr;
        else if (departure.HoldsArea(tell.m_above))
            m_tells.erase(i - 1);
    }
    for (UInt32 i = m_pages.size(); i > 0; --i) {
        const Entry entry = m_pages[i - 1];
        if (!departure.HoldsArea(entry.m_page))
            continue;
        char text[96];
        std::snprintf(text, sizeof text, "page 0x%08x left its page stack: its area went",
                      entry.m_page->GetId().GetValue());
        KELST_ASSERT_AS(kPagestackSource, false, text);
        // The page itself is told nothing: its memory is about to go.
        if (entry.m_page == m_pointerPage) {
            m_pointerX = POINTER_GONE;
            m_pointerY = POINTER_GONE;
            m_pointerPage = nullptr;
        }
        m_pages.erase(i - 1);
        Left(entry.m_page);
        if (Int32(i - 1) < activeFrom)
            --activeFrom;
        ++gone;
        if (!entry.m_modal)
            UncoverBelow(entry.m_page, Int32(i - 1));
    }
    // The uncoverings queued name departing pages below too: theirs go.
    for (UInt32 i = m_tells.size(); gone != 0 && i > m_nextTell; --i)
        if (departure.HoldsArea(m_tells[i - 1].m_page))
            m_tells.erase(i - 1);
    if (gone != 0)
        Settle(activeFrom);
    return gone;
}

void PageStack::UncoverBelow(Page* removed, Int32 index)
{
    if (!m_notify)
        return;
    for (Int32 j = index - 1; j >= 0; --j) {
        if (UInt32(j) >= m_pages.size())
            continue;
        const Entry below = m_pages[UInt32(j)];
        Queue(Tell::UNCOVER, below.m_page, removed);
        if (below.m_modal)
            break;
    }
}

void PageStack::Settle(Int32 activeFrom)
{
    m_firstActive = 0;
    for (Int32 i = Int32(m_pages.size()) - 1; i >= 0; --i) {
        if (m_pages[UInt32(i)].m_modal) {
            m_firstActive = i;
            break;
        }
    }
    // A modal entry that went leaves what it hid active again.
    for (Int32 i = m_firstActive; i < activeFrom && UInt32(i) < m_pages.size(); ++i)
        if (m_restart || m_notify)
            Queue(Tell::WAKE, m_pages[UInt32(i)].m_page, nullptr);
    Queue(Tell::POINTER_MOVE, nullptr, nullptr);
}

void PageStack::Queue(Tell::Kind kind, Page* page, Page* above)
{
    if (!m_tells.push_back({kind, page, above, m_modalPushes}))
        KELST_ASSERT_AS(kPagestackSource, false, "out of memory");
}

bool PageStack::TellOne()
{
    while (m_nextTell < m_tells.size()) {
        const Tell tell = m_tells[m_nextTell++];
        if (tell.m_kind == Tell::POINTER_MOVE) {
            if (!m_pages.empty())
                SendPointerMove(m_pages[m_pages.size() - 1].m_page);
            return true;
        }
        // A page an earlier tell took off, or hid under a modal page it
        // pushed, hears nothing more.
        const UInt32 at = Find(tell.m_page);
        if (at == m_pages.size())
            continue;
        if (tell.m_kind == Tell::COVER || tell.m_kind == Tell::DEACTIVATE) {
            // Told of a push only while the pushed page is still there.
            if (Find(tell.m_above) == m_pages.size())
                continue;
            if (tell.m_kind == Tell::COVER)
                tell.m_page->Cover(tell.m_above);
            else
                tell.m_page->Deactivate();
            return true;
        }
        if (tell.m_modalPushes != m_modalPushes && Int32(at) < m_firstActive)
            continue;
        if (tell.m_kind == Tell::UNCOVER) {
            tell.m_page->Uncover(tell.m_above);
        } else {
            if (m_restart)
                tell.m_page->SetTime(0, true);
            if (m_notify)
                tell.m_page->Activate();
        }
        return true;
    }
    m_tells.clear();
    m_nextTell = 0;
    return false;
}

UInt32 PageStack::Find(const Page* page) const
{
    UInt32 at = 0;
    while (at < m_pages.size() && m_pages[at].m_page != page)
        ++at;
    return at;
}

bool PageStack::SendPointerMove(Page* page) const
{
    MouseEvent event;
    event.SetPoint(GetPointerPosition());
    return page->MouseMove(event, false);
}

bool PageStack::Push(Page* page, bool modal, Int8 layer, bool* pushed)
{
    if (pushed)
        *pushed = false;
    KELST_ASSERT(kPagestackSource, page);
    if (!page)
        return false;
    if (DepartureInForce::Holds(page)) {
        char text[96];
        std::snprintf(text, sizeof text, "page 0x%08x not pushed: its area is going", page->GetId().GetValue());
        KELST_ASSERT_AS(kPagestackSource, false, text);
        return false;
    }
    // A page is on a stack once: pushed again from its own update or focus
    // it would be visited and pushed again without end.
    if (Find(page) != m_pages.size())
        return false;
    // Room first, so that a failed growth has told no page anything.
    if (m_pages.size() == m_pages.capacity() && !m_pages.reserve(m_pages.capacity() * 2 + 1))
        return false;
    if (m_notify && !m_tells.reserve(m_tells.size() + m_pages.size() + 1))
        return false;
    UInt32 index = m_pages.size();
    while (index > 0 && m_pages[index - 1].m_layer > layer)
        --index;
    const bool isModal = modal || m_pages.empty();
    // On the stack before any page below hears of it: a told page may start
    // a departure that takes this page, which only then finds it here.
    if (!m_pages.insert(index, {page, UInt8(isModal ? 1 : 0), layer}))
        return false;
    const Int32 belowFrom = m_firstActive;
    if (isModal && m_firstActive < Int32(index))
        m_firstActive = Int32(index);
    if (isModal)
        ++m_modalPushes;
    PendingPush pending{page, false, m_pushing};
    m_pushing = &pending;
    if (m_notify)
        for (Int32 i = Int32(index) - 1; i >= belowFrom; --i)
            Queue(isModal ? Tell::DEACTIVATE : Tell::COVER, m_pages[UInt32(i)].m_page, page);
    while (TellOne()) {
    }
    if (!pending.m_gone && m_notify)
        page->Activate();
    if (!pending.m_gone && m_restart) {
        page->SetTime(0, true);
        page->SetPlaying(true);
    }
    const bool underPointer = !pending.m_gone && SendPointerMove(page);
    m_pushing = pending.m_outer;
    if (pushed)
        *pushed = !pending.m_gone;
    return underPointer;
}

void PageStack::Left(const Page* page)
{
    for (PendingPush* pending = m_pushing; pending; pending = pending->m_outer)
        if (pending->m_page == page)
            pending->m_gone = true;
}

void PageStack::Pop(bool popAll, Int8 layer)
{
    // Only the entries here at the call go: a told page may push pages, and
    // popping those too would pop and push without end.
    Vector<Page*> going;
    if (!going.reserve(m_pages.size())) {
        KELST_ASSERT_AS(kPagestackSource, false, "out of memory");
        return;
    }
    for (UInt32 i = m_pages.size(); i > 0; --i) {
        const Entry& entry = m_pages[i - 1];
        if (entry.m_layer > layer)
            continue;
        going.push_back(entry.m_page);
        if (entry.m_modal || !popAll)
            break;
    }
    if (going.empty())
        return;
    Int32 activeFrom = m_firstActive;
    for (UInt32 k = 0; k < going.size(); ++k) {
        // An earlier page's handlers may have taken this one off already.
        const UInt32 at = Find(going[k]);
        if (at == m_pages.size())
            continue;
        const Entry entry = m_pages[at];
        m_pages.erase(at);
        Left(entry.m_page);
        if (Int32(at) < activeFrom)
            --activeFrom;
        // The pages below hear of it after this walk, as after a departure.
        if (!entry.m_modal)
            UncoverBelow(entry.m_page, Int32(at));
        // Its handlers may unload its package.
        const Page::Watch watch(entry.m_page);
        if (entry.m_page == m_pointerPage) {
            m_pointerX = POINTER_GONE;
            m_pointerY = POINTER_GONE;
            m_pointerPage = nullptr;
            entry.m_page->PointerLeft();
        }
        if (m_notify && !watch.Gone())
            entry.m_page->Deactivate();
    }
    Settle(activeFrom);
    while (TellOne()) {
    }
}

Page* PageStack::GetTopPage(bool modalOnly, Int8 layer) const
{
    if (m_pages.empty())
        return nullptr;
    Int32 index = Int32(m_pages.size()) - 1;
    if (modalOnly) {
        KELST_ASSERT_AS(kPagestackSource, m_firstActive < Int32(m_pages.size()), "index < int(m_pages.size())");
        if (m_firstActive < index)
            index = m_firstActive;
    }
    for (; index >= 0; --index) {
        const Entry& entry = m_pages[UInt32(index)];
        if (entry.m_layer <= layer && (!modalOnly || entry.m_modal))
            return entry.m_page;
    }
    return nullptr;
}

void PageStack::Update(UInt32 elapsed)
{
    // Memory running out in a page's update ends this frame's update there;
    // the next frame updates every page again.
    try {
        // Only the pages active when it started: a page pushed meanwhile
        // starts with the next frame, and a page that went or lost its
        // place among the active ones is skipped.
        Vector<Page*> active;
        if (!active.reserve(m_pages.size())) {
            KELST_ASSERT_AS(kPagestackSource, false, "out of memory");
            return;
        }
        for (UInt32 i = UInt32(m_firstActive); i < m_pages.size(); ++i)
            active.push_back(m_pages[i].m_page);
        for (UInt32 k = 0; k < active.size(); ++k) {
            const UInt32 at = Find(active[k]);
            if (at < m_pages.size() && Int32(at) >= m_firstActive)
                active[k]->Update(elapsed);
        }
    } catch (const std::bad_alloc&) {
        KELST_ASSERT_AS(kPagestackSource, false, "out of memory");
    }
}

namespace {

// The page's display size, and its offset or the origin. A page without a
// configuration reports it and leaves both as they are.
void SetDisplay(DisplayStack* displayStack, const Page* page, bool withOffset)
{
    const DisplayConfiguration* config = page->GetConfig();
    KELST_ASSERT(kPagestackSource, config != 0);
    if (!config)
        return;
    displayStack->SetDisplaySize(UInt16(config->GetDisplayWidth()), UInt16(config->GetDisplayHeight()));
    if (withOffset)
        displayStack->SetDisplayOffset(config->GetDisplayOffsetX(), config->GetDisplayOffsetY());
    else
        displayStack->SetDisplayOffset(0, 0);
}

}  // namespace

void PageStack::Draw()
{
    DisplayStack* displayStack = DisplayStack::Get();
    Render* render = Render::Get();
    if (!displayStack || !render)
        return;
    displayStack->ResetMaskMode();
    displayStack->ResetRenderCache();
    render->BeginPageStack();
    const UInt32 count = m_pages.size();
    for (UInt32 i = UInt32(m_firstActive); i < count; ++i) {
        // A page's drawing may have popped pages.
        if (i >= m_pages.size())
            break;
        Page* page = m_pages[i].m_page;
        SetDisplay(displayStack, page, true);
        render->BeginPage();
        // Memory running out leaves the rest of the page undrawn this frame;
        // the page still ends for the host.
        try {
            page->Draw();
        } catch (const std::bad_alloc&) {
            KELST_ASSERT_AS(kPagestackSource, false, "out of memory");
        }
        render->EndPage();
    }
    if (!m_pages.empty()) {
        Page* top = m_pages[m_pages.size() - 1].m_page;
        SetDisplay(displayStack, top, false);
        render->BeginPage();
        top->DrawCursor(m_pointerX, m_pointerY);
        render->EndPage();
    }
    render->EndPageStack();
}

void PageStack::TrackPointer(Page* page, Point position)
{
    const bool inside = page->GetRect(false).Contains(position);
    if (!inside && page == m_pointerPage) {
        m_pointerPage = nullptr;
        page->PointerLeft();
    } else if (inside && page != m_pointerPage) {
        const Page::Watch watch(page);
        if (Page* left = std::exchange(m_pointerPage, nullptr))
            left->PointerLeft();
        if (watch.Gone())
            return;
        m_pointerPage = page;
        page->PointerEntered();
    }
}

bool PageStack::Route(Input input, const KeyEvent* key, const MouseEvent* event)
{
    // Memory running out in a page's handling (an edit box taking a
    // character) leaves the input unhandled: what it would have changed
    // stays as it was.
    try {
        return RouteInput(input, key, event);
    } catch (const std::bad_alloc&) {
        KELST_ASSERT_AS(kPagestackSource, false, "out of memory");
        return false;
    }
}

bool PageStack::RouteInput(Input input, const KeyEvent* key, const MouseEvent* event)
{
    if (m_pages.empty())
        return false;
    if (event) {
        const Point position = event->GetPoint();
        m_pointerX = position.x;
        m_pointerY = position.y;
    }
    for (Int32 i = Int32(m_pages.size()) - 1; i >= 0; --i) {
        // A page's input may have popped pages.
        if (UInt32(i) >= m_pages.size())
            continue;
        const Entry entry = m_pages[UInt32(i)];
        Page* page = entry.m_page;
        // A page's handlers may unload its package: nothing of it is asked
        // after.
        const Page::Watch watch(page);
        MouseEvent local;
        if (event) {
            local = *event;
            page->AdjustPointerEvent(&local);
        }
        bool consumed = false;
        switch (input) {
        case Input::KEY_DOWN:
            consumed = page->KeyDown(*key, true);
            break;
        case Input::KEY_UP:
            consumed = page->KeyUp(*key, true);
            break;
        case Input::CURSOR_DOWN:
            consumed = page->MouseDown(local, true, false);
            break;
        case Input::CURSOR_UP:
            consumed = page->MouseUp(local, true, false);
            break;
        case Input::CURSOR_MOVE:
            TrackPointer(page, local.GetPoint());
            consumed = !watch.Gone() && page->MouseMove(local, false);
            break;
        }
        if (consumed)
            return true;
        if (watch.Gone())
            return false;
        if (entry.m_modal || page->HasVisibleFocusable())
            return false;
    }
    return false;
}

bool PageStack::HandleKeyDown(const KeyEvent& key)
{
    return Route(Input::KEY_DOWN, &key, nullptr);
}

bool PageStack::HandleKeyUp(const KeyEvent& key)
{
    return Route(Input::KEY_UP, &key, nullptr);
}

bool PageStack::HandleCursorDown(const MouseEvent& event)
{
    return Route(Input::CURSOR_DOWN, nullptr, &event);
}

bool PageStack::HandleCursorUp(const MouseEvent& event)
{
    return Route(Input::CURSOR_UP, nullptr, &event);
}

bool PageStack::HandleCursorMove(const MouseEvent& event)
{
    return Route(Input::CURSOR_MOVE, nullptr, &event);
}

}  // namespace kelst
