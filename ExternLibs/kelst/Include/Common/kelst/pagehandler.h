#pragma once
// What the host attaches to a page to hear of its life and input. A page
// calls its handlers from the last added to the first, only the enabled
// ones, and the first that answers true stops the walk; the answer never
// marks an input consumed. Every default answers false.
#include "ExternLibs/kelst/Include/Common/kelst/handler.h"
#include "ExternLibs/kelst/Include/Common/kelst/input.h"

namespace kelst {

class Page;

class PageHandler : public Handler {
public:
    explicit PageHandler(bool enabled = true) : Handler(enabled) {}

    virtual bool OnActivated(Page* page);                                  // slot 1
    virtual bool OnDeactivated(Page* page);                                // slot 2
    // `above`: the page that now lies above, or was removed from above.
    virtual bool OnCovered(Page* page, Page* above);                       // slot 3
    virtual bool OnUncovered(Page* page, Page* above);                     // slot 4
    virtual bool OnUpdate(Page* page, UInt32 elapsed);                     // slot 5
    virtual bool OnBeforeDraw(Page* page);                                 // slot 6
    virtual bool OnAfterDraw(Page* page);                                  // slot 7
    virtual bool OnKeyDown(Page* page, const KeyEvent* key);               // slot 8
    virtual bool OnKeyUp(Page* page, const KeyEvent* key);                 // slot 9
    virtual bool OnMouseDown(Page* page, const MouseEvent* mouse);         // slot 10
    virtual bool OnMouseUp(Page* page, const MouseEvent* mouse);           // slot 11
    // Not called by the library.
    virtual bool OnMouseDblClick(Page* page, const MouseEvent* mouse);     // slot 12
    virtual bool OnMouseMove(Page* page, const MouseEvent* mouse);         // slot 13
    virtual bool OnMouseEnter(Page* page);                                 // slot 14
    virtual bool OnMouseLeave(Page* page);                                 // slot 15
};

}  // namespace kelst
