/*
 * Carries script calls to the current object's actor and skeleton. Single-bone requests go through
 * one builder that fills a request, captures the bone's present pose when a rate limits it, and
 * queues it for a later apply. Chains bypass that queue: their script blocks are measured first
 * and then solved at once. Reads of the playing part select the actor for the request graph, query
 * it and clear the selection again. Without a current actor, calls change nothing and answer -1, 0
 * or 0.0.
 */
#include "engine/ai/functions/ai_skeleton_functions.h"

#include "engine/ai/functions/ai_animation_functions.h"
#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_requests.h"
#include "engine/animation/ani_sets.h"
#include "engine/animation/skl_pointing.h"
#include "engine/animation/skl_requests.h"
#include "engine/foundation/eng_clock.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_world.h"

#include <cstring>

namespace {

constexpr u8 kPosition = 16;
constexpr u8 kMove = 17;

// Builds the request and queues it on the current object's chain.
s32 Queue(u8 ucKind, u32 ulBone, u32 ulValue, const MTH_st_Vector3* pstA, const MTH_st_Vector3* pstB, f32 fRate,
          u8 ucMode, u8 ucFlag)
{
    GAO_st_GameObject* o = AI_fn_pstAnimCurrentObject();
    ANI_st_Actor* a = AI_fn_pstAnimCurrentActor();
    if (!a)
        return -1;
    SKL_st_BoneRequest r = {};
    r.m_ucOperation = ucKind;
    // Only the low byte of the bone index is kept, so 256 would address bone 0.
    r.m_ucBone = u8(ulBone);
    r.m_ucSpace = ucMode;
    r.m_ucFlags = ucFlag;
    r.m_pfnOperation = SKL_fn_pfnJointOperation(ucKind);
    // The vectors are copied into the request, so the caller's may change after the call; a null
    // one counts as zero.
    r.m_stFirst = pstA ? *pstA : MTH_st_Vector3{};
    r.m_stSecond = pstB ? *pstB : MTH_st_Vector3{};
    r.m_fSpeed = fRate;
    r.m_uwAxes = u16(ulValue);
    // This identity stays in place when the rate is 0 or less, or when the bone's world matrix
    // can't be had.
    MTH_fn_vSetIdentity(&r.m_stCaptured);
    // The limit counts from where the bone is now, in the object's axes as
    // the operations see the bone.
    MTH_st_Matrix stWorld;
    if (fRate > 0.0f && SKL_fn_bBoneWorldMatrix(o, r.m_ucBone, &stWorld)) {
        if (const MTH_st_Matrix* pstPlacement = GAO_fn_pstGetMatrix(o)) {
            MTH_st_Matrix stInverse;
            // Combining the bone's world matrix with the inverse of the object's placement leaves
            // the pose relative to the object. An object without a placement matrix keeps the
            // world pose instead.
            MTH_fn_pInvertOrthoMatrix(pstPlacement, &stInverse);
            MTH_fn_vMulAffine(&stWorld, &stInverse, &r.m_stCaptured);
        } else {
            r.m_stCaptured = stWorld;
        }
    }
    if (!SKL_fn_bQueueBoneRequest(o, &r))
        return -1;
    // Read only after queueing has succeeded, when the tail is the request just added.
    return a->m_uwRequestTail;
}

}  // namespace

s32 AI_fn_lSkelGetPlayingPart()
{
    ANI_st_Actor* a = AI_fn_pstAnimCurrentActor();
    if (!a)
        return -1;
    // The slot query takes no actor argument and works on the selected one, so selection must come
    // first. The clear below must follow on each path, or later graph calls would still see this
    // actor.
    ANI_fn_vSelectActor(a);
    const u8 k = ANI_fn_ucGetSlotAnimInfo(0);
    ANI_fn_vClearRequestActor();
    // The byte is widened to 32 bits so that the no-entry mark can become -1 without clashing with
    // a real index.
    return k == ANI_C_ucNoEntry ? -1 : s32(k);
}

namespace {

// The entry of the part that the request graph's first playing node plays.
const ANI_st_AnimSetEntry* PlayingEntry()
{
    ANI_st_Actor* a = AI_fn_pstAnimCurrentActor();
    if (!a)
        return nullptr;
    // The same select, query, clear order as above; the entry pointer is used by the callers after
    // the selection has gone. Null means no actor or nothing playing.
    ANI_fn_vSelectActor(a);
    const ANI_st_AnimSetEntry* e = ANI_fn_pGetPlayingAnimation();
    ANI_fn_vClearRequestActor();
    return e;
}

}  // namespace

u8 AI_fn_ucSkelGetPlayingPartByte()
{
    const ANI_st_AnimSetEntry* e = PlayingEntry();
    return e ? e->m_ucRepeat : 0;
}

f32 AI_fn_fSkelGetPlayingPartByte2()
{
    const ANI_st_AnimSetEntry* e = PlayingEntry();
    return e ? f32(e->m_ucValue) : 0.0f;
}

s32 AI_fn_ulSkelRequestKind1(u32 ulBone, u32 ulValue, const MTH_st_Vector3* pstA, const MTH_st_Vector3* pstB, f32 fRate,
                             u32 ulFlags)
{
    // One flags word holds both settings here: 0x82 gives mode 2 and flag 1. Kinds 2 to 4 take the
    // mode as an argument of its own and use bit 0 as the flag.
    return Queue(1, ulBone, ulValue, pstA, pstB, fRate, u8(ulFlags & 3u), u8((ulFlags >> 7) & 1u));
}

s32 AI_fn_ulSkelRequestKind2(u32 ulBone, u32 ulValue, const MTH_st_Vector3* pstA, f32 fRate, u32 ulMode, u32 ulFlags)
{
    return Queue(2, ulBone, ulValue, pstA, nullptr, fRate, u8(ulMode), u8(ulFlags & 1u));
}

s32 AI_fn_ulSkelRequestKind3(u32 ulBone, u32 ulValue, const MTH_st_Vector3* pstA, f32 fRate, u32 ulMode, u32 ulFlags)
{
    return Queue(3, ulBone, ulValue, pstA, nullptr, fRate, u8(ulMode), u8(ulFlags & 1u));
}

s32 AI_fn_ulSkelRequestKind4(u32 ulBone, u32 ulValue, const MTH_st_Vector3* pstA, f32 fRate, u32 ulMode, u32 ulFlags)
{
    return Queue(4, ulBone, ulValue, pstA, nullptr, fRate, u8(ulMode), u8(ulFlags & 1u));
}

s32 AI_fn_ulSkelRequestKind5(u32 ulBone, u32 ulValue, const MTH_st_Vector3* pstA, const MTH_st_Vector3* pstB, f32 fRate,
                             u32 ulFlags)
{
    return Queue(5, ulBone, ulValue, pstA, pstB, fRate, u8(ulFlags & 3u), u8((ulFlags >> 7) & 1u));
}

s32 AI_fn_ulSkelRequestPosition(u32 ulBone, const MTH_st_Vector3* pstPosition, f32 fRate, u32 ulMode, u32 ulFlags)
{
    // Position requests have no axis word, so 0 is passed, and the unused second vector becomes
    // zero.
    return Queue(kPosition, ulBone, 0, pstPosition, nullptr, fRate, u8(ulMode), u8(ulFlags & 1u));
}

s32 AI_fn_ulSkelRequestMove(u32 ulBone, const MTH_st_Vector3* pstOffset, f32 fRate, u32 ulMode, u32 ulFlags)
{
    return Queue(kMove, ulBone, 0, pstOffset, nullptr, fRate, u8(ulMode), u8(ulFlags & 1u));
}

void AI_fn_vSkelApplyRequests()
{
    SKL_st_Module* m = SKL_fn_pstGetSkeletonModule();
    GAO_st_GameObject* o = AI_fn_pstAnimCurrentObject();
    if (!m || !AI_fn_pstAnimCurrentActor())
        return;
    // The time step belongs to the module, not to a request, so it must be set before the apply
    // call that limits movement by it.
    m->m_fFrameTime = ENG_fn_pdGetClock()->m_fGameFrameTime;
    // With no current world the mode passed is 0.
    SKL_fn_vApplyBoneRequests(m, o, WOR_g_CurrentWorld ? WOR_g_CurrentWorld->m_ucExclusiveAIMode : 0);
}

namespace {

// The chain {count, bones} posed at once with the kind's operation: a the
// joints' axis words, b their directions, c their positions, one each per
// listed bone. The flags keep their mode, carry and unit-row bits. A block
// that holds fewer than the chain's count is not read.
s32 SolveChain(u16 uwId, u8 ucKind, const u8* pucChain, AI_st_Words stAxes, const MTH_st_Vector3* pstDirections,
               const MTH_st_Vector3* pstPositions, u32 ulFlags)
{
    GAO_st_GameObject* o = AI_fn_pstAnimCurrentObject();
    const u16* puwAxes = stAxes.m_puw;
    if (!pucChain || !puwAxes || !pstDirections || !pstPositions)
        return 0;
    // The count is read only inside a block the engine measures.
    if (!AI_fn_bBlockHolds(uwId, pucChain, 1))
        return 0;
    // The first byte is the count and the bones follow it, hence 1 + n. For a count of 3 the chain
    // block must hold 4 bytes, the axes 6 bytes, and the directions and positions three vectors
    // each. All four blocks are checked before the solver reads them.
    const u64 n = pucChain[0];
    if (!AI_fn_bBlockHolds(uwId, pucChain, 1 + n) || !AI_fn_bBlockHolds(uwId, puwAxes, n * sizeof(u16)) ||
        !AI_fn_bBlockHolds(uwId, pstDirections, n * sizeof(MTH_st_Vector3)) ||
        !AI_fn_bBlockHolds(uwId, pstPositions, n * sizeof(MTH_st_Vector3)) || !AI_fn_pstAnimCurrentActor())
        return 0;
    // The template supplies just the operation and its function; the rest stays zero, and the
    // per-bone data goes to the solver as separate arrays.
    SKL_st_BoneRequest stTemplate = {};
    stTemplate.m_ucOperation = ucKind;
    stTemplate.m_pfnOperation = SKL_fn_pfnJointOperation(ucKind);
    // Bits outside the three masks are dropped before the solver sees them. With the layout given
    // in the header, 0xFF passes as 0xC3.
    return SKL_fn_lSolveChain(o, pucChain[0], pucChain + 1, puwAxes, pstDirections, pstPositions,
                              u8(ulFlags & (SKL_C_ucChainCarry | SKL_C_ucChainKeepUnit | SKL_C_ucChainModeBits)),
                              &stTemplate);
}

}  // namespace

s32 AI_fn_lSkelSolveChain4(const u8* pucChain, AI_st_Words stAxes, const MTH_st_Vector3* pstDirections,
                           const MTH_st_Vector3* pstPositions, u32, u32 ulFlags)
{
    // The two chain entry points differ only in the id used for the block checks and in the
    // operation number. The unnamed parameter keeps the fifth script cell in the argument list.
    return SolveChain(1314, 4, pucChain, stAxes, pstDirections, pstPositions, ulFlags);
}

s32 AI_fn_lSkelSolveChain2(const u8* pucChain, AI_st_Words stAxes, const MTH_st_Vector3* pstDirections,
                           const MTH_st_Vector3* pstPositions, u32, u32 ulFlags)
{
    return SolveChain(1315, 2, pucChain, stAxes, pstDirections, pstPositions, ulFlags);
}

// The copies below take their size from the actor's array, so the script's array must have the
// same count. A change to either constant alone stops the build here.
static_assert(AI_C_ulSkelSettings == ANI_C_ulActorMotionParams);

void AI_fn_vSkelGetSettings(f32 (*pOut)[AI_C_ulSkelSettings])
{
    const ANI_st_Actor* a = AI_fn_pstAnimCurrentActor();
    if (a && pOut)
        std::memcpy(pOut, a->m_afMotionParams, sizeof a->m_afMotionParams);
}

void AI_fn_vSkelSetSettings(const f32 (*pIn)[AI_C_ulSkelSettings])
{
    ANI_st_Actor* a = AI_fn_pstAnimCurrentActor();
    // All nine values are overwritten together; to change one, read the block first, edit it and
    // write it back.
    if (a && pIn)
        std::memcpy(a->m_afMotionParams, pIn, sizeof a->m_afMotionParams);
}

void AI_fn_vSkelSetSettingsByte(u32 ulValue)
{
    // Only the low byte is stored: 0x1FF becomes 0xFF.
    if (ANI_st_Actor* a = AI_fn_pstAnimCurrentActor())
        a->m_ucMotionByte = u8(ulValue);
}

u8 AI_fn_ucSkelGetSettingsByte()
{
    const ANI_st_Actor* a = AI_fn_pstAnimCurrentActor();
    // A result of 0 can mean either a stored 0 or no current actor.
    return a ? a->m_ucMotionByte : 0;
}
