#pragma once
// The area a page stack shows: host page handlers, a stack of cursors, and
// the focus and pointer state of input routing (which element is selected,
// under the pointer, pressed, and holding the pointer until release).
#include <type_traits>

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/input.h"
#include "ExternLibs/kelst/Include/Common/kelst/keptname.h"
#include "ExternLibs/kelst/Include/Common/kelst/pagehandler.h"

namespace kelst {

class AreaInstance;
class Departure;
class Focusable;

class Page : public Area {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(AreaType)
    KELST_POOLED
public:
    // No fixed rectangle: a page's is the union of its elements unless the
    // package gives one.
    Page();
    ~Page() override;

    // The area's update, then the top cursor's, then the handlers'.
    void Update(UInt32 elapsed) override;
    // Between the handlers' before- and after-draw.
    void Draw() override;
    // A removed selection chooses a new default focus; a removed hover,
    // pressed or captured element is forgotten.
    Element* RemoveElement(Element* element) override;

    // Reports "handler.GetPtr()" without one.
    void AddHandler(const RefPtr<PageHandler>& handler);
    void ClearHandlers();
    UInt32 GetHandlerCount() const { return m_handlers.size(); }

    // Restarts the cursor (its actions run) and sets it playing or not; the
    // page does not own it. Reports "pCursor" without one. It goes on top
    // of a kept place as of any other.
    void PushCursor(Cursor* pCursor, bool playing);
    // Takes the top place off, a kept one too; its cursor, null when there
    // is none or it was kept.
    Cursor* PopCursor();
    // Null when the pile is empty or its top place is kept.
    Cursor* GetTopCursor() const { return m_cursors.empty() ? nullptr : m_cursors[m_cursors.size() - 1].m_cursor; }
    // Bottom first, kept places included; the cursors may be areas of any
    // package.
    UInt32 GetCursorCount() const { return m_cursors.size(); }
    // Null for a kept place.
    Cursor* GetCursor(UInt32 i) const { return i < m_cursors.size() ? m_cursors[i].m_cursor : nullptr; }
    // Takes one out of the pile, wherever it lies; the one below shows.
    void RemoveCursorAt(UInt32 i)
    {
        if (i < m_cursors.size())
            m_cursors.erase(i);
    }
    // The cursor of a package that leaves keeps its place in the pile by
    // name (the package's file, the cursor's identifier) and whether it
    // played; the place shows nothing until the file's next load gives a
    // cursor of that identifier back (RegainCursorAt).
    void KeepCursorAt(UInt32 i, KeptNamePtr kept);
    // Null for a place holding a cursor.
    const KeptName* GetKeptCursor(UInt32 i) const { return i < m_cursors.size() ? m_cursors[i].m_kept.get() : nullptr; }
    // The kept place holds `cursor` again, playing as it did.
    void RegainCursorAt(UInt32 i, Cursor* cursor);
    // The top cursor translated to the pointer on the host's MatrixStack.
    void DrawCursor(Int16 x, Int16 y);

    // Page-stack notifications.
    void Activate();
    // Ends the hover and the capture.
    void Deactivate();
    // A page with a visible focusable element above ends the hover and
    // unselects the selection, which stays the selected element.
    void Cover(Page* above);
    // Selects the kept selection again.
    void Uncover(Page* above);
    bool IsCovered() const { return m_covered != 0; }
    // Whether a handler stopped the walk.
    bool PointerEntered();
    bool PointerLeft();

    void AddEventHandlerToFocusables(const RefPtr<EventHandler>& handler);
    void ClearFocusableEventHandlers();
    void AddDrawHandlerToElements(const RefPtr<DrawHandler>& handler);
    void ClearElementDrawHandlers();

    // Into the page's coordinates: minus the display offset. Reports
    // "config != 0" without a configuration and leaves the event then.
    void AdjustPointerEvent(MouseEvent* event) const;

    // Focus (pagefocus.cpp).
    Element* GetSelectedElement() const { return m_pSelectedElement; }
    Element* GetHoverElement() const { return m_pHoverElement; }
    Element* GetPressedElement() const { return m_pPressedElement; }
    Element* GetCapturedElement() const { return m_pCapturedElement; }
    // Stores it without selecting or unselecting anything; a page instance
    // also chooses its linked page's default focus.
    void SetSelectedElement(Element* element);
    // Unselects the old selection, selects the new one and stores it.
    void ChangeSelection(Element* element);
    // The first enabled default focusable in document order, else the first
    // enabled focusable; every other selected focusable is unselected.
    void SelectDefaultFocus();
    // Adopts the first focusable whose own selected flag is set.
    void UpdateSelection();
    // Recomputes the selection through the linked pages; a covered page
    // keeps its own. Whether the page has a selection.
    bool RefreshSelection();
    bool HasVisibleFocusable() const;

    // Input routing: through the handlers, the linked pages and the
    // widgets. Each answers whether the input was consumed.
    bool KeyDown(const KeyEvent& key, bool outermost);
    bool KeyUp(const KeyEvent& key, bool outermost);
    bool MouseDown(const MouseEvent& event, bool outermost, bool found);
    bool MouseUp(const MouseEvent& event, bool outermost, bool found);
    // Whether an element was under the pointer or holds it.
    bool MouseMove(const MouseEvent& event, bool found);

    // Held while code of the library runs the host's handlers or data
    // actions for an area (a page) or an element: one may unload its
    // package (or remove the copy it is or lies in), after which nothing of
    // it may be touched. The departure marks every watch of what it takes,
    // before the memory goes.
    class Watch {
    public:
        explicit Watch(const Area* area);
        explicit Watch(const Element* element);
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;
        bool Gone() const { return m_gone; }
        // Called by ReleaseHoldersOf.
        static void Departing(const Departure& departure);

    private:
        const Area* m_area = nullptr;
        const Element* m_element = nullptr;
        bool m_gone = false;
        Watch* m_outer;
        static Watch* s_innermost;
    };

private:
    // Last added first; whether an enabled handler answered true. The walk
    // stops, answering false, once a handler made the page go.
    template <class... Args>
    bool WalkHandlers(bool (PageHandler::*call)(Page*, Args...), std::type_identity_t<Args>... args);
    // The hover element hears the pointer leave and is forgotten.
    void EndHover();
    bool RouteKey(const KeyEvent& key, bool outermost, bool keyUp);
    // The element under the point, topmost first: a page instance whose
    // linked page `route` answers true for, or a visible focusable hit while
    // nothing is found. Null for none.
    template <class Route>
    Element* FindElementUnder(const MouseEvent& event, bool& found, bool skipUnlinked, Route route);
    // The page a page-instance element shows. A link without a target or
    // with one that is not a page reports `text`; a page already being
    // walked further out (a page shown inside itself) reports
    // "linked->m_routing == 0". Null then.
    Page* LinkedPage(const AreaInstance* instance, const char* text) const;
    // Marks the page as walked while it lives.
    // Ends untouched when the page went meanwhile.
    class RoutingScope {
    public:
        explicit RoutingScope(Page* page) : m_page(page), m_watch(page) { ++m_page->m_routing; }
        ~RoutingScope()
        {
            if (!m_watch.Gone())
                --m_page->m_routing;
        }
        RoutingScope(const RoutingScope&) = delete;
        RoutingScope& operator=(const RoutingScope&) = delete;
        bool Gone() const { return m_watch.Gone(); }

    private:
        Page* m_page;
        Watch m_watch;
    };
    // Captures the pointer for the element when its widget asks to.
    void DecideCapture(Element* pElement);
    // Unselects every focusable but `kept`; only the selected ones when asked.
    void UnselectFocusablesBut(const Element* kept, bool onlySelected);

    Vector<RefPtr<PageHandler>> m_handlers;
    struct PiledCursor {
        Cursor* m_cursor = nullptr;
        KeptNamePtr m_kept;
        bool m_playing = false;
    };
    Vector<PiledCursor> m_cursors;
    Element* m_pSelectedElement = nullptr;
    Element* m_pHoverElement = nullptr;
    Element* m_pPressedElement = nullptr;
    Element* m_pCapturedElement = nullptr;
    UInt8 m_covered = 0;
    // Depth of the focus and routing walks through this page.
    UInt8 m_routing = 0;
};

}  // namespace kelst
