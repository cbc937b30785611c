#include "engine/animation/ani_sequence_requests.h"

#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_animation.h"
#include "engine/animation/ani_overlay.h"
#include "engine/animation/ani_sets.h"
#include "engine/foundation/loa_load_buffer.h"

#include <bit>

namespace {

// Overlays advance at this rate, so the wrapping entry plays at it too.
constexpr u8 kOverlayFrameRate = 30;

// A timeline key names a bare animation while overlays play items: the
// animation's own one-entry item (played once, no next), made on first use.
ANI_st_AnimSet* OwnItem(void* pAnimation)
{
    auto* pstAnimation = static_cast<ANI_st_Animation*>(pAnimation);
    if (!pstAnimation)
        return nullptr;
    if (!pstAnimation->m_pstOwnItem) {
        ANI_st_AnimSet* pstItem = ANI_fn_pCreateAnimSet(1);
        if (!pstItem)
            return nullptr;
        ANI_st_AnimSetEntry& e = ANI_fn_pstSetEntries(pstItem)[0];
        e.m_ucRepeat = 1;
        e.m_ucValue = kOverlayFrameRate;
        e.m_ulKey = BIG_C_ulNoKey;
        e.m_pstAnimation = pstAnimation;
        pstItem->m_uwRefCount = 1;
        pstItem->m_ucState = ANI_C_ucSetLoaded;
        ANI_fn_vComputeSetFrames(pstItem);
        pstAnimation->m_pstOwnItem = pstItem;
    }
    return pstAnimation->m_pstOwnItem;
}

}  // namespace

s32 ANI_fn_lQueueTimedRequest(ANI_st_Actor* pActor, void* pAnimation, u32 ulValue, GAO_st_GameObject*)
{
    ANI_st_AnimSet* pstItem = pActor ? OwnItem(pAnimation) : nullptr;
    if (!pstItem)
        return -1;
    // The key's value is the fade time in seconds, stored as the float's bits.
    return ANI_fn_lQueueTimedRequest(&pActor->m_stGraphBinding, pstItem, std::bit_cast<f32>(ulValue)) ? 1 : -1;
}

s32 ANI_fn_lQueueRequest(ANI_st_Actor* pActor, void* pAnimation, u32, GAO_st_GameObject*)
{
    ANI_st_AnimSet* pstItem = pActor ? OwnItem(pAnimation) : nullptr;
    if (!pstItem)
        return -1;
    return ANI_fn_lQueueRequest(&pActor->m_stGraphBinding, pstItem) ? 1 : -1;
}

// No actor keeps a pending signal record (nothing in the engine sets one): the timeline's signal key finds none.
WOR_st_ActorSignal* ANI_fn_pstGetPendingSignal(ANI_st_Actor*)
{
    return nullptr;
}
