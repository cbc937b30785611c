/*
 * A keyframe owns its state and its actions and deletes them with itself; the list of actions is
 * made only when first needed.
 */
#include "ExternLibs/kelst/Include/Common/kelst/keyframe.h"

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "ExternLibs/kelst/common/src/ownedlists.h"

namespace kelst {

namespace {
constexpr const char* kKeyframeSource = "keyframe";
}

KELST_DEFINE_ACCEPT(Keyframe)
KELST_DEFINE_POOL(Keyframe)
KELST_DEFINE_POOL(KeyframeList)

Keyframe::Keyframe(State* state) : m_state(state)
{
    KELST_ASSERT(kKeyframeSource, state);
}

Keyframe::~Keyframe()
{
    DeleteListAndItems(m_actions);
    delete m_state;
}

// The index takes the low 12 bits of m_word and the top four are kept: 0x3005 set to index 0x010
// becomes 0x3010. An index past MAX_FRAMEIDX leaves the word as it was.
void Keyframe::SetFrameIdx(UInt32 frameIdx)
{
    KELST_ASSERT(kKeyframeSource, frameIdx <= MAX_FRAMEIDX);
    if (frameIdx <= MAX_FRAMEIDX)
        m_word = UInt16((m_word & 0xF000u) | frameIdx);
}

void Keyframe::ReserveActions(Int32 n)
{
    if (n >= 1 && GetOrMakeList(m_actions))
        m_actions->reserve(UInt32(n));
}

// False means the action was not stored.
bool Keyframe::AddAction(Action* action)
{
    KELST_ASSERT(kKeyframeSource, action);
    return action && GetOrMakeList(m_actions) && m_actions->push_back(action);
}

Action* Keyframe::GetAction(UInt32 i) const
{
    KELST_ASSERT(kKeyframeSource, m_actions);
    return m_actions && i < m_actions->size() ? (*m_actions)[i] : nullptr;
}

}  // namespace kelst
