#pragma once
// The commands keyframes and event handlers carry: move an area's timeline,
// push or pop a page.
#include "ExternLibs/kelst/Include/Common/kelst/acceptor.h"
#include "ExternLibs/kelst/Include/Common/kelst/arealink.h"
#include "ExternLibs/kelst/Include/Common/kelst/memorypool.h"
#include "ExternLibs/kelst/Include/Common/kelst/typeclasses.h"

namespace kelst {

class Element;

// Every action gives nothing to copy and runs against the area its link
// names; a link without an area makes the action do nothing.
class Action : public EngineObject {
public:
    // Slot 4, the form a keyframe fires with: the element, the keyframe's
    // start time and its index. The base runs slot 5.
    virtual void Execute(Element* element, UInt32 time, Int32 keyframeIdx);
    virtual void Execute();                                 // slot 5
    virtual const ActionType& GetType() const = 0;         // slot 6
    virtual bool IsKindOf(const ActionType& type) const;   // slot 7
    bool IsExactType(const ActionType& type) const { return GetType() == type; }

protected:
    Action() = default;
};

// An action aimed at an area; never made itself, so visitors reach its slot
// only from the visits of its kinds.
class ActionArea : public Action {
    KELST_POOLED
public:
    AreaLink& GetAreaLink() { return m_areaLink; }
    const AreaLink& GetAreaLink() const { return m_areaLink; }

protected:
    ActionArea() = default;

private:
    AreaLink m_areaLink;
};

// "GotoFrame": moves the target's time to a frame, actions on.
class ActionGotoFrame : public ActionArea {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(ActionType)
    KELST_POOLED
public:
    // Fired from the element's keyframe that already stands at the frame,
    // it would enter that keyframe forever: the target stops instead when
    // the element is its own, else nothing happens.
    void Execute(Element* element, UInt32 time, Int32 keyframeIdx) override;
    void Execute() override;

    Int32 m_targetFrame = 0;
};

// "Stop".
class ActionStop : public ActionArea {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(ActionType)
    KELST_POOLED
public:
    void Execute() override;
    // Slot 8, for hosts: stops, and puts the element's own area at `time`
    // without actions.
    virtual void StopAt(Element* element, UInt32 time);
};

// "Continue": the target plays.
class ActionContinue : public ActionArea {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(ActionType)
    KELST_POOLED
public:
    void Execute() override;
};

// "PushPage": the target page onto the library engine's page stack, then
// its default focus selected. A target that is no page reports
// "GetLink()->GetArea()->GetType() == AreaType::PAGE" and is not pushed.
class ActionPushPage : public ActionArea {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(ActionType)
    KELST_POOLED
public:
    void Execute() override;

    bool m_modal = false;
    Int8 m_layer = 0;
};

// "PopPage": the topmost page of a layer off the library engine's page
// stack.
class ActionPopPage : public Action {
    KELST_DECLARE_ACCEPT
    KELST_DECLARE_TYPE(ActionType)
    KELST_POOLED
public:
    void Execute() override;

    Int8 m_layer = 0;
};

// The action list of a keyframe or of one event of a handler.
class ActionList : public Vector<Action*> {
    KELST_POOLED
};

}  // namespace kelst
