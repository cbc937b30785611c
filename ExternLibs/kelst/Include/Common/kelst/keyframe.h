#pragma once
// One point of an element's timeline: a frame index, the curve into it, the
// state the widget takes there and the actions that run when time passes it.
#include "ExternLibs/kelst/Include/Common/kelst/acceptor.h"
#include "ExternLibs/kelst/Include/Common/kelst/action.h"
#include "ExternLibs/kelst/Include/Common/kelst/memorypool.h"

namespace kelst {

class State;

class Keyframe : public EngineObject {
    KELST_DECLARE_ACCEPT
    KELST_POOLED
public:
    static constexpr UInt32 MAX_FRAMEIDX = 2047;

    // Reports "state" without one. Frame 0, curve 0, no actions.
    explicit Keyframe(State* state);
    // Deletes the state, the actions and their list.
    ~Keyframe() override;

    State* GetState() const { return m_state; }
    UInt32 GetFrameIdx() const { return m_word & 0xFFFu; }
    // Reports "frameIdx <= MAX_FRAMEIDX" and keeps the old index then.
    void SetFrameIdx(UInt32 frameIdx);
    // The low 12 bits, unchecked: the package reader has reported a larger
    // index already and goes on with what the field holds.
    void SetRawFrameIdx(UInt32 frameIdx) { m_word = UInt16((m_word & 0xF000u) | (frameIdx & 0xFFFu)); }
    UInt32 GetCurve() const { return (m_word >> 12) & 0xFu; }
    void SetCurve(UInt32 curve) { m_word = UInt16((m_word & 0x0FFFu) | ((curve & 0xFu) << 12)); }

    void ReserveActions(Int32 n);
    // Reports "action" without one. False when the list cannot be had or
    // grow: the action stays the caller's then.
    bool AddAction(Action* action);
    UInt32 GetActionCount() const { return m_actions ? m_actions->size() : 0; }
    // Reports "m_actions" without a list, null out of range.
    Action* GetAction(UInt32 i) const;

private:
    State* m_state;
    ActionList* m_actions = nullptr;
    UInt16 m_word = 0;
};

// An element's keyframes in ascending frame order.
class KeyframeList : public Vector<Keyframe*> {
    KELST_POOLED
};

}  // namespace kelst
