#pragma once
// Counts what cloning one element creates, object for object as the element
// cloning makes them: the element, its widget and state, one keyframe list,
// each keyframe with its state and actions, each event handler with its
// actions and each text command of a rich-text state.
#include "ExternLibs/kelst/Include/Common/kelst/visitor.h"

namespace kelst {

class Action;
class InstanceCountVisitor;

// X(class) for every widget kind an element clone copies.
#define KELST_CLONED_WIDGETS(X)                                                                           \
    X(Text) X(RichText) X(Image) X(RectShape) X(Placeholder) X(ListBox) X(EditBox) X(Slider) X(AreaInstance) \
    X(AutonomousAreaInstance) X(ButtonInstance) X(CheckBoxInstance) X(RadioButtonInstance) X(PageInstance)

class ElementCloningCountVisitor : public Visitor {
public:
    // Reports "countVisitor != 0" without one; not owned.
    explicit ElementCloningCountVisitor(InstanceCountVisitor* countVisitor);

    void VisitElement(Element* element) override;
    void VisitFocusable(Focusable* focusable) override;
    void VisitPageFocusable(PageFocusable* pageFocusable) override;
    void VisitCheckable(Checkable* checkable) override;
    void VisitRadioable(Radioable* radioable) override;
    void VisitKeyframe(Keyframe* keyframe) override;

#define KELST_COUNT_WIDGET_VISIT(Class) void Visit##Class(Class* widget) override;
    KELST_CLONED_WIDGETS(KELST_COUNT_WIDGET_VISIT)
#undef KELST_COUNT_WIDGET_VISIT

    void VisitState(State* state) override;
    void VisitRotationState(RotationState* state) override;
    void VisitPosState(PosState* state) override;
    void VisitScaleState(ScaleState* state) override;
    void VisitRectState(RectState* state) override;
    void VisitTextState(TextState* state) override;
    void VisitRichTextState(RichTextState* state) override;
    void VisitImageState(ImageState* state) override;
    void VisitRectShapeState(RectShapeState* state) override;

    void VisitActionGotoFrame(ActionGotoFrame* action) override;
    void VisitActionContinue(ActionContinue* action) override;
    void VisitActionStop(ActionStop* action) override;
    void VisitActionPushPage(ActionPushPage* action) override;
    void VisitActionPopPage(ActionPopPage* action) override;
    void VisitActionEventHandler(ActionEventHandler* eventHandler) override;

private:
    void CountElement(Element* element, bool focusable);
    // The widget and its state.
    void CountWidget(Widget* widget);
    void CountState(State* state);
    void CountAction(Action* action);

    InstanceCountVisitor* m_countVisitor;
};

}  // namespace kelst
