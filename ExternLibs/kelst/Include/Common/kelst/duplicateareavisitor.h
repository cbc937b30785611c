#pragma once
// Walks a package and starts a counting duplication for every link that
// asks for a private copy and has none yet: the links of instances, edit
// boxes, list boxes, sliders, actions and area-instance text commands, all
// of which the reader registers for duplication.
#include "ExternLibs/kelst/Include/Common/kelst/linksolvervisitor.h"

namespace kelst {

class DuplicateRecursiveVisitor;

class DuplicateAreaVisitor : public WidgetVisitor {
public:
    // Reports "recursiveVisitor != 0" without one; not owned.
    explicit DuplicateAreaVisitor(DuplicateRecursiveVisitor* recursiveVisitor);

    void VisitElement(Element* element) override;
    void VisitFocusable(Focusable* focusable) override;
    void VisitKeyframe(Keyframe* keyframe) override;
    void VisitAreaInstance(AreaInstance* areaInstance) override;
    void VisitEditBox(EditBox* editBox) override;
    void VisitListBox(ListBox* listBox) override;
    void VisitSlider(Slider* slider) override;
    void VisitRichText(RichText* richText) override;
    void VisitRichTextState(RichTextState* state) override;
    void VisitAreaInstanceTextCommand(AreaInstanceTextCommand* command) override;
    void VisitActionArea(ActionArea* action) override;
    void VisitActionGotoFrame(ActionGotoFrame* action) override;
    void VisitActionContinue(ActionContinue* action) override;
    void VisitActionStop(ActionStop* action) override;
    void VisitActionPushPage(ActionPushPage* action) override;
    void VisitActionEventHandler(ActionEventHandler* eventHandler) override;
    void VisitAreaLink(AreaLink* areaLink) override;

private:
    DuplicateRecursiveVisitor* m_recursiveVisitor;
};

}  // namespace kelst
