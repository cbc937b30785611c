/*
 * Lets AI code place, move and route a walking agent. Most calls act on the context's target
 * object, but a path request goes to the navigation block of the running object, and the two need
 * not be the same. A path is queued, its state polled, and the result then taken once as an AI
 * array.
 */
#include "engine/ai/functions/ai_agent_functions.h"

#include "engine/ai/ai_arrays.h"
#include "engine/ai/ai_context.h"
#include "engine/ai/functions/ai_controller_functions.h"
#include "engine/foundation/eng_array.h"
#include "engine/physics/nav_block.h"
#include "engine/physics/nav_path_queue.h"
#include "engine/physics/phy_controllers.h"
#include "engine/physics/phy_ragdoll.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"

#include <cstring>

namespace {

// Vectors, as the array functions number their kinds.
constexpr u8 kVectorKind = 9;

GAO_st_GameObject* Current()
{
    return AI_g_pstContext ? AI_g_pstContext->m_pstTargetObject : nullptr;
}

}  // namespace

void AI_fn_vObjGetPosition(MTH_st_Vector3* pOut)
{
    GAO_st_GameObject* o = Current();
    const MTH_st_Vector3* p = o && (o->m_ulIdentityFlags & GAO_C_ulPlacement) ? GAO_fn_pstGetPosition(o) : nullptr;
    *pOut = p ? *p : MTH_st_Vector3{0.0f, 0.0f, 0.0f};
}

PHY_st_Controller* AI_fn_pPhysCreateController(const MTH_st_Vector3* pSize, f32 fStepOffset, f32 fSlopeLimit)
{
    GAO_st_GameObject* o = Current();
    if (!PHY_fn_pstRagdollComponent(o))
        return nullptr;
    if (fStepOffset == 0.0f)
        fStepOffset = 0.1f;
    MTH_st_Vector3 stFeet;
    AI_fn_vObjGetPosition(&stFeet);
    // The y of the size is ignored: (0.4, 9, 1.2) gives the dimensions (0.4, 0.4, 1.6).
    const MTH_st_Vector3 stDimensions = {pSize->x, pSize->x, pSize->z + pSize->x};
    return PHY_fn_pCreateController(&stFeet, &stDimensions, o, fStepOffset, fSlopeLimit);
}

void AI_fn_vPhysMoveMode1(const MTH_st_Vector3* pV)
{
    PHY_st_Controller* c = AI_fn_pstPhysController();
    if (!c)
        return;
    c->m_stMotion = *pV;
    // The three-bit mode field is cleared before 1 is written, so no bit of a former mode remains
    // and the other flags stay.
    c->m_ulFlags = (c->m_ulFlags & ~(7u << PHY_C_ulCtrlModeShift)) | (1u << PHY_C_ulCtrlModeShift);
}

void AI_fn_vNavQueueMove(u32, const MTH_st_Vector3* pFrom, const MTH_st_Vector3* pTo)
{
    NAV_st_NavBlock* b = NAV_fn_pGetNavBlock(AI_g_pstContext ? AI_g_pstContext->m_pstRunningObject : nullptr);
    if (b)
        NAV_fn_bQueuePathRequest(b, pFrom, pTo);
}

AI_st_ArrayHandle AI_fn_hNavTakePath()
{
    NAV_st_NavBlock* b = NAV_fn_pGetNavBlock(Current());
    // Tested before the take, because taking drops the block's request and would end a search
    // still running.
    if (!b || b->m_stPath.m_ulCount == 0)
        return AI_C_hNoArray;
    ENG_st_Array stPositions = {};
    AI_st_ArrayHandle h = AI_C_hNoArray;
    if (NAV_fn_bTakePath(b, &stPositions) && stPositions.m_ulCount != 0) {
        const s32 lCount = s32(stPositions.m_ulCount);
        h = AI_fn_hCreateArray(sizeof(MTH_st_Vector3), lCount, kVectorKind, nullptr, 0);
        if (AI_st_Array* a = AI_fn_pGetArray(h)) {
            std::memcpy(a->m_pData, stPositions.m_pData, stPositions.m_ulCount * sizeof(MTH_st_Vector3));
            a->m_lCount = lCount;
        }
    }
    // The taken positions belong to this function, so they are freed even when no AI array could
    // be made.
    ENG_fn_vArrayFree(&stPositions);
    return h;
}

s32 AI_fn_lNavGetPathState()
{
    const NAV_st_NavBlock* b = NAV_fn_pGetNavBlock(Current());
    return b ? s32(b->m_ulPathState) : s32(NAV_C_ulPathIdle);
}
