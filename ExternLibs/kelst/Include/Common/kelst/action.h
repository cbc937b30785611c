#pragma once
// The commands keyframes and event handlers carry: move an area's timeline,
// push or pop a page. What each does is the actions' own.
#include "ExternLibs/kelst/Include/Common/kelst/acceptor.h"
#include "ExternLibs/kelst/Include/Common/kelst/arealink.h"
#include "ExternLibs/kelst/Include/Common/kelst/memorypool.h"
#include "ExternLibs/kelst/Include/Common/kelst/typeclasses.h"

namespace kelst {

class Element;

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

#define KELST_ACTION(Class, Base)       \
    class Class : public Base {         \
        KELST_DECLARE_ACCEPT            \
        KELST_DECLARE_TYPE(ActionType)  \
        KELST_POOLED                    \
    public:

KELST_ACTION(ActionGotoFrame, ActionArea)
    Int32 m_targetFrame = 0;
};
KELST_ACTION(ActionStop, ActionArea)
};
KELST_ACTION(ActionContinue, ActionArea)
};
KELST_ACTION(ActionPushPage, ActionArea)
    bool m_modal = false;
    Int8 m_layer = 0;
};
KELST_ACTION(ActionPopPage, Action)
    Int8 m_layer = 0;
};

#undef KELST_ACTION

// The action list of a keyframe or of one event of a handler.
class ActionList : public Vector<Action*> {
    KELST_POOLED
};

}  // namespace kelst
