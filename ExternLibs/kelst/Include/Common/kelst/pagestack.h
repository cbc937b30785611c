#pragma once
// The ordered pages one screen shows. Pages are pushed with a layer (a
// higher layer stays above a lower one whatever the order of pushing) and a
// modal flag (a modal page freezes and hides what lies below it). The stack
// updates and draws its active pages bottom-up, routes input top-down until
// a page consumes it, keeps the pointer and the page it is over, and draws
// the top page's cursor. It does not own its pages.
#include "ExternLibs/kelst/Include/Common/kelst/input.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "ExternLibs/kelst/Include/Common/kelst/vector.h"

namespace kelst {

class Departure;
class Page;

class PageStack {
    KELST_LIBRARY_ALLOCATED
public:
    struct Entry {
        Page* m_page;
        UInt8 m_modal;
        Int8 m_layer;
    };

    // Pointer where the page under it was popped: nothing is hit there.
    static constexpr Int16 POINTER_GONE = 0x7FFF;

    // restart: a page's timeline restarts when it is pushed and when it
    // becomes active again. notify: pages hear of activation, deactivation,
    // covering and uncovering.
    PageStack(bool restart, bool notify);
    ~PageStack();
    PageStack(const PageStack&) = delete;
    PageStack& operator=(const PageStack&) = delete;

    // Every page the departure holds leaves every stack there is, untold
    // (its memory is about to go), each said in one line; only then do the
    // pages that stay hear of it as at a pop (uncovered, active again, a
    // pointer move to the new top page), whatever they push or pop on any
    // stack meanwhile. Answers how many went.
    static UInt32 ReleasePagesOf(const Departure& departure);

    UInt32 GetPageCount() const { return m_pages.size(); }
    const Entry& GetEntry(UInt32 i) const { return m_pages[i]; }
    Int32 GetFirstActive() const { return m_firstActive; }
    Point GetPointerPosition() const { return {m_pointerX, m_pointerY}; }
    Page* GetPointerPage() const { return m_pointerPage; }

    // Goes above the highest entry whose layer is at most its own. The first
    // page of an empty stack is modal. Answers whether the page has an
    // element under the pointer. A null page reports "page" and is refused
    // (false), and so is a page a departure in force holds (its memory is
    // about to go), said in one line; a page already on this stack is
    // refused quietly. The page is on the stack before the
    // pages below hear that it covers them (one at a time, as after a
    // departure); a page one of them takes off again meanwhile (a pop, or a
    // departure of its area) is abandoned: it hears nothing more and
    // `pushed`, when given, says false.
    bool Push(Page* page, bool modal, Int8 layer, bool* pushed = nullptr);
    // The topmost entry at or below the layer; with popAll, on down until a
    // modal entry goes. Nothing at or below the layer: nothing happens. Only
    // the entries present at the call go; the pages uncovered hear of it
    // after, one at a time, and a page pushed meanwhile stays.
    void Pop(bool popAll, Int8 layer);
    // The topmost page at or below the layer, modal ones only when asked;
    // null for none.
    Page* GetTopPage(bool modalOnly, Int8 layer) const;

    // The pages active at the call, bottom-up; one pushed meanwhile waits
    // for the next call.
    void Update(UInt32 elapsed);
    void Draw();

    // Top-down until a page consumes the input; a modal entry or a page with
    // a visible focusable stops it. Whether a page consumed it.
    bool HandleKeyDown(const KeyEvent& key);
    bool HandleKeyUp(const KeyEvent& key);
    bool HandleCursorDown(const MouseEvent& event);
    bool HandleCursorUp(const MouseEvent& event);
    bool HandleCursorMove(const MouseEvent& event);

private:
    enum class Input { KEY_DOWN, KEY_UP, CURSOR_DOWN, CURSOR_UP, CURSOR_MOVE };

    // Answers false when memory ran out on the way, reported as "out of
    // memory".
    bool Route(Input input, const KeyEvent* key, const MouseEvent* event);
    bool RouteInput(Input input, const KeyEvent* key, const MouseEvent* event);
    // Pointer-page bookkeeping before a page gets a pointer move.
    void TrackPointer(Page* page, Point position);
    // A pointer move at the stored position with no button.
    bool SendPointerMove(Page* page) const;

    // Something a page of the stack is still to hear after entries went.
    struct Tell {
        enum Kind : UInt8 { UNCOVER, WAKE, POINTER_MOVE, COVER, DEACTIVATE };
        Kind m_kind;
        // Null for a pointer move, which goes to the top page of the time.
        Page* m_page;
        // UNCOVER: the page that went from above it; COVER and DEACTIVATE:
        // the page pushed above it, told only while that one is still here.
        Page* m_above;
        // The stack's modal pushes when queued: a modal page pushed above
        // the page since hides it, and it hears no more (as after a pop).
        UInt32 m_modalPushes;
    };

    // Takes the departing entries off and queues what the others are to
    // hear, telling nobody; tells still queued for a departing page, or of
    // its push, are dropped, and an uncovering a pop queued names no page.
    UInt32 ForgetPages(const Departure& departure);
    // After a non-modal entry at the index went: the entries below it down
    // to the first modal one are queued to be uncovered.
    void UncoverBelow(Page* removed, Int32 index);
    // After entries went: the first active entry found again, the pages a
    // modal entry that went hid (from it up to activeFrom, counted among
    // the entries that stay) queued to be woken, then a pointer move to
    // the top page.
    void Settle(Int32 activeFrom);
    // Memory running out loses the tell (reported), nothing else.
    void Queue(Tell::Kind kind, Page* page, Page* above);
    // Tells the next queued thing to a page still on the stack; false when
    // none is left. A told page may push or pop on any stack, or start a
    // departure: every call looks afresh.
    bool TellOne();

    // The entry's index, or the page count when it is not on the stack.
    UInt32 Find(const Page* page) const;
    // A page whose push is still telling the pages below: taken off
    // meanwhile, it is abandoned. Pushes nest through the tells.
    struct PendingPush {
        Page* m_page;
        bool m_gone;
        PendingPush* m_outer;
    };
    // An entry of the page went: pushes of it still under way are abandoned.
    void Left(const Page* page);
    PendingPush* m_pushing = nullptr;

    // Every stack alive, so that an area's departure finds each one.
    static PageStack* s_first;
    PageStack* m_next = nullptr;
    PageStack* m_previous = nullptr;

    Vector<Entry> m_pages;
    Int32 m_firstActive = 0;
    Vector<Tell> m_tells;
    UInt32 m_nextTell = 0;
    UInt32 m_modalPushes = 0;
    UInt8 m_notify;
    UInt8 m_restart;
    Int16 m_pointerX = -1;
    Int16 m_pointerY = -1;
    Page* m_pointerPage = nullptr;
};

}  // namespace kelst
