#pragma once
// Makes one clone of an element for an area's copy: a new element of the
// same kind with a new widget, keyframes, states, actions and event
// handlers filled from the original, while materials, font families, timing
// strategies and the targets of links stay shared. A link that led to the
// original area leads to the copy in the clone.
#include "ExternLibs/kelst/Include/Common/kelst/visitor.h"

namespace kelst {

class Action;
class AreaLink;
class Element;

class ElementCloningVisitor : public ConstVisitor {
public:
    // Reports "newArea != 0" without the copy.
    ElementCloningVisitor(Area* newArea, const Area* originalArea);

    // The clone, not yet in any area; null (after the report) when the
    // factory made no element. A keyframe, action or handler the factory
    // could not make is reported and left out of the clone.
    Element* Clone(const Element* elementToClone);

    void VisitElement(const Element* element) override;
    void VisitFocusable(const Focusable* focusable) override;
    void VisitPageFocusable(const PageFocusable* pageFocusable) override;
    void VisitCheckable(const Checkable* checkable) override;
    void VisitRadioable(const Radioable* radioable) override;
    void VisitKeyframe(const Keyframe* keyframe) override;

    void VisitText(const Text* text) override;
    void VisitRichText(const RichText* richText) override;
    void VisitImage(const Image* image) override;
    void VisitRectShape(const RectShape* rectShape) override;
    void VisitPlaceholder(const Placeholder* placeholder) override;
    void VisitListBox(const ListBox* listBox) override;
    void VisitEditBox(const EditBox* editBox) override;
    void VisitSlider(const Slider* slider) override;
    void VisitAreaInstance(const AreaInstance* areaInstance) override;
    void VisitAutonomousAreaInstance(const AutonomousAreaInstance* instance) override;
    void VisitButtonInstance(const ButtonInstance* instance) override;
    void VisitCheckBoxInstance(const CheckBoxInstance* instance) override;
    void VisitRadioButtonInstance(const RadioButtonInstance* instance) override;
    void VisitPageInstance(const PageInstance* instance) override;

    void VisitState(const State* state) override;
    void VisitRotationState(const RotationState* rotationState) override;
    void VisitPosState(const PosState* posState) override;
    void VisitScaleState(const ScaleState* scaleState) override;
    void VisitRectState(const RectState* rectState) override;
    void VisitTextState(const TextState* textState) override;
    void VisitRichTextState(const RichTextState* richTextState) override;
    void VisitImageState(const ImageState* imageState) override;
    void VisitRectShapeState(const RectShapeState* rectShapeState) override;

    void VisitActionGotoFrame(const ActionGotoFrame* action) override;
    void VisitActionContinue(const ActionContinue* action) override;
    void VisitActionStop(const ActionStop* action) override;
    void VisitActionPushPage(const ActionPushPage* action) override;
    void VisitActionPopPage(const ActionPopPage* action) override;
    void VisitActionEventHandler(const ActionEventHandler* eventHandler) override;

    void VisitAreaLink(const AreaLink* areaLink) override;

private:
    void CloneElement(const Element* element, bool focusable);
    // The clone widget copies itself from the original (its state
    // included) with its kind's own copy.
    bool CopyWidget(const Widget* original, const char* text);
    // Into the clone's link at the same place, when the original has a
    // target.
    void CloneLinkWithTarget(const AreaLink& original, AreaLink& clone);
    void CopyState(const State* original, const char* text);
    // A new action of the original's type into m_clonedAction, or null.
    Action* CreateAction(const Action* original);
    void CloneActionLink(const ActionArea* original);

    Area* m_newArea;
    const Area* m_originalArea;
    Element* m_clonedElement = nullptr;
    Widget* m_clonedWidget = nullptr;
    Keyframe* m_clonedKeyframe = nullptr;
    State* m_clonedState = nullptr;
    Action* m_clonedAction = nullptr;
    AreaLink* m_clonedLink = nullptr;
    ActionEventHandler* m_clonedEventHandler = nullptr;
};

}  // namespace kelst
