/*
 * Reads and changes the navigation block of the object the AI context targets. Each call but the
 * agent query fetches that block afresh through one helper, so a new target takes effect at the
 * next call and no block pointer is kept between calls. Layer and mask share one 32-bit tag, so
 * their setters clear and refill just their own bits. The agent query starts from a shape's graph
 * instead and tests the same tag on the block of each object it holds. The path step pushes a
 * whole record for the AI code and answers its size.
 */
#include "engine/ai/functions/ai_nav_agent_functions.h"

#include "engine/ai/ai_arrays.h"
#include "engine/ai/ai_context.h"
#include "engine/foundation/eng_array.h"
#include "engine/ai/ai_messages.h"
#include "engine/ai/ai_tracks.h"
#include "engine/ai/functions/ai_engine_handles.h"
#include "engine/physics/nav_block.h"
#include "engine/physics/nav_graph.h"
#include "engine/physics/nav_object.h"
#include "engine/physics/nav_path_queue.h"
#include "engine/physics/nav_records.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_queries.h"
#include "trov/core/trov_cell.h"

#include <cstring>

namespace {

// Bits 30 and 31 of the tag belong to neither the mask nor the layer. The setters below carry them
// over unchanged.
constexpr u32 kMaskBits = 0x00FFFFFF;
constexpr u32 kLayerShift = 24;
constexpr u32 kLayerBits = 0x3F;
constexpr u8 kObjectKind = 12;

NAV_st_NavBlock* Block()
{
    return NAV_fn_pGetNavBlock(AI_g_pstContext ? AI_g_pstContext->m_pstTargetObject : nullptr);
}

u32 LayerOf(u32 ulTag)
{
    return (ulTag >> kLayerShift) & kLayerBits;
}

}  // namespace

// A stored layer is at most 63, so 255 cannot collide with a real one, while 64 to 254 match
// nothing. The layer is cut to 8 bits first, so 256 asks for layer 0. A mask with no bit in 0 to
// 23 matches no agent, even with layer 255.
AI_st_ArrayHandle AI_fn_hNavGetAgents(NAV_st_NavShape* pShape, u32 ulLayer, s32 lMask)
{
    // The array is made before the graph is looked up, so a shape without a graph, or a run that
    // cannot pay, still answers this handle with nothing appended.
    const AI_st_ArrayHandle h = AI_fn_hCreateArray(sizeof(u32), 0, kObjectKind, nullptr, 0);
    AI_st_Array* a = AI_fn_pGetArray(h);
    const NAV_st_NavGraph* g = NAV_fn_pGetShapeGraph(pShape);
    if (!a || !g)
        return h;
    const u8 ucLayer = u8(ulLayer);
    auto* const* ppObjects = static_cast<GAO_st_GameObject* const*>(g->m_stObjects.m_pData);
    // Every object the shape's graph holds is looked at: the run's work.
    if (!AI_fn_bChargeItems(ppObjects ? g->m_stObjects.m_ulCount : 0))
        return h;
    for (u32 k = 0; ppObjects && k < g->m_stObjects.m_ulCount; ++k) {
        const NAV_st_NavBlock* b = NAV_fn_pGetNavBlock(ppObjects[k]);
        if (b && (ucLayer == 255 || LayerOf(b->m_ulTag) == ucLayer) && (b->m_ulTag & u32(lMask) & kMaskBits))
            AI_fn_vArrayAppendObject(a, ppObjects[k]);
    }
    return h;
}

// Layers above 63 wrap: 70 is stored as 6. Setting layer 5 on tag 0x8200000F clears bits 24 to 29,
// which gives 0x8000000F, and then stores 0x8500000F.
void AI_fn_vNavSetLayerA(u32 ulLayer)
{
    if (NAV_st_NavBlock* b = Block())
        b->m_ulTag = (b->m_ulTag & ~(kLayerBits << kLayerShift)) | ((ulLayer & kLayerBits) << kLayerShift);
}

s32 AI_fn_lNavGetLayerA()
{
    const NAV_st_NavBlock* b = Block();
    return b ? s32(LayerOf(b->m_ulTag)) : 0;
}

void AI_fn_vNavSetMaskA(s32 lMask)
{
    if (NAV_st_NavBlock* b = Block())
        b->m_ulTag = (b->m_ulTag & ~kMaskBits) | (u32(lMask) & kMaskBits);
}

void AI_fn_vNavChangeMaskA(u32 ulBits, s32 lMask)
{
    // The new bits are added after the mask has cleared the old ones, so a bit in both ends up
    // set. Mask A 0x0F with mask 0x03 and bits 0x10 becomes 0x10 | 0x0C = 0x1C.
    if (NAV_st_NavBlock* b = Block()) {
        const u32 ulMaskA = (ulBits & kMaskBits) | (b->m_ulTag & kMaskBits & ~u32(lMask));
        b->m_ulTag = (b->m_ulTag & ~kMaskBits) | ulMaskA;
    }
}

s32 AI_fn_lNavGetMaskA()
{
    const NAV_st_NavBlock* b = Block();
    return b ? s32(b->m_ulTag & kMaskBits) : 0;
}

bool AI_fn_bNavTestMaskA(s32 lBits)
{
    const NAV_st_NavBlock* b = Block();
    return b && (b->m_ulTag & u32(lBits) & kMaskBits) != 0;
}

NAV_st_Waypoint* AI_fn_pNavAddItem(s32 lValue, const MTH_st_Vector3* pPoint)
{
    NAV_st_NavBlock* b = Block();
    if (!b || !pPoint)
        return nullptr;
    // The list is emptied at the first add after the flag was set, not when it is set. The flag
    // must be cleared here, or each later add would throw away the item before it.
    if (b->m_ucWaypointsReset) {
        b->m_stWaypoints.m_ulCount = 0;
        b->m_ucWaypointsReset = 0;
    }
    const NAV_st_Waypoint w{u32(lValue), *pPoint};
    return static_cast<NAV_st_Waypoint*>(ENG_fn_pArrayPush(&b->m_stWaypoints, sizeof w, &w));
}

// Only the low 16 bits are kept, so -1 sets all 16 flags.
void AI_fn_vNavSetShapeMask(s32 lMask)
{
    if (NAV_st_NavBlock* b = Block())
        b->m_uwWalkMask = u16(lMask);
}

NAV_st_NavShape* AI_fn_pNavGetShapeOrPrevious()
{
    const NAV_st_NavBlock* b = Block();
    if (!b)
        return nullptr;
    return b->m_pstCurrentShape ? b->m_pstCurrentShape : b->m_pstPreviousShape;
}

NAV_st_NavBlock* AI_fn_pNavSetBudget(u32 ulBudget, s32 lValue)
{
    NAV_st_NavBlock* b = Block();
    if (!b)
        return nullptr;
    const u8 ucBudget = u8(ulBudget);
    // The cut to 8 bits comes before the lower limit: 256 becomes 0 and then 1, while 300 becomes
    // 44.
    b->m_ucBudget = ucBudget < 2 ? 1 : ucBudget;
    b->m_ucBudgetExtra = u8(lValue);
    return b;
}

void AI_fn_vNavSetFirstByte(s32 lValue)
{
    if (NAV_st_NavBlock* b = Block())
        b->m_ucState = u8(lValue);
}

s32 AI_fn_lNavGetLayerB()
{
    const NAV_st_NavBlock* b = Block();
    return b ? s32(LayerOf(b->m_ulInitialTag)) : 0;
}

s32 AI_fn_lNavGetMaskB()
{
    const NAV_st_NavBlock* b = Block();
    return b ? s32(b->m_ulInitialTag & kMaskBits) : 0;
}

bool AI_fn_bNavTestMaskB(s32 lBits)
{
    const NAV_st_NavBlock* b = Block();
    return b && (b->m_ulInitialTag & u32(lBits) & kMaskBits) != 0;
}

u16 AI_fn_uwNavGetValueE()
{
    const NAV_st_NavBlock* b = Block();
    return b ? b->m_uwTrackMask : 0;
}

void AI_fn_vNavSetValueE(s32 lValue)
{
    if (NAV_st_NavBlock* b = Block())
        b->m_uwTrackMask = u16(lValue);
}

void AI_fn_vNavSetValueH(s32 lValue)
{
    if (NAV_st_NavBlock* b = Block())
        b->m_aulAIValues[0] = u32(lValue);
}

s32 AI_fn_lNavGetValueH()
{
    const NAV_st_NavBlock* b = Block();
    return b ? s32(b->m_aulAIValues[0]) : 0;
}

void AI_fn_vNavSetValueI(s32 lValue)
{
    if (NAV_st_NavBlock* b = Block())
        b->m_aulAIValues[1] = u32(lValue);
}

s32 AI_fn_lNavGetValueI()
{
    const NAV_st_NavBlock* b = Block();
    return b ? s32(b->m_aulAIValues[1]) : 0;
}

void AI_fn_vNavSetValueJ(s32 lValue)
{
    // The cell already holds the bits of a float, so they are copied and not converted: 0x3F800000
    // stores 1.0, where a cast would store 1065353216.0.
    if (NAV_st_NavBlock* b = Block())
        std::memcpy(&b->m_fRadius, &lValue, sizeof lValue);
}

f32 AI_fn_fNavGetValueF()
{
    const NAV_st_NavBlock* b = Block();
    return b ? b->m_fTimeOffShape : 0.0f;
}

NAV_st_NavShape* AI_fn_pNavGetShape(bool bCurrent)
{
    const NAV_st_NavBlock* b = Block();
    if (!b)
        return nullptr;
    if (!bCurrent)
        return b->m_pstPreviousShape;
    if (b->m_pstCurrentShape)
        return b->m_pstCurrentShape;
    // This search runs only while no current shape is recorded, and its result is not stored in
    // the block, so a repeated call searches again.
    const MTH_st_Vector3 p = NAV_fn_stObjectPosition(AI_g_pstContext->m_pstTargetObject);
    return NAV_fn_pFindNavShapeAtPoint(&p, b->m_uwWalkMask);
}

void AI_fn_vNavGetPoint(MTH_st_Vector3* pOut, bool bTarget)
{
    NAV_st_NavBlock* b = Block();
    if (!b) {
        *pOut = {0.0f, 0.0f, 0.0f};
        return;
    }
    if (bTarget) {
        *pOut = b->m_stLastPosition;
        return;
    }
    NAV_fn_vUpdateNavObject(b, AI_g_pstContext->m_pstTargetObject, 0.0f);
    *pOut = b->m_stPreviousPosition;
}

void AI_fn_vNavGetPointG(MTH_st_Vector3* pOut, MTH_st_Vector3* pDirection)
{
    const NAV_st_NavBlock* b = Block();
    // The direction starts at zero, so it is defined without a block too. pDirection may be null,
    // but pOut is written in every case.
    MTH_st_Vector3 d{0.0f, 0.0f, 0.0f};
    if (b)
        NAV_fn_lGetExitEdgeNormal(b, &d);
    if (pDirection)
        *pDirection = d;
    *pOut = b ? b->m_stExitPoint : MTH_st_Vector3{0.0f, 0.0f, 0.0f};
}

GAO_st_GameObject* AI_fn_poNavSetObstacle(s32 lOn, s32 lZone, s32 lKinds)
{
    NAV_st_NavBlock* b = Block();
    return b ? NAV_fn_poSetObstacle(lOn != 0, u32(lZone), b, AI_g_pstContext->m_pstTargetObject, u32(lKinds)) : nullptr;
}

s32 AI_fn_lNavGetPathStep(s32 lIndex)
{
    const NAV_st_NavBlock* b = Block();
    // Pushed by address while the AI module is loaded: it must outlive the call.
    static const NAV_st_PathPointInfo s_stEmpty{};
    const NAV_st_PathPointInfo* pInfo = &s_stEmpty;
    if (b) {
        // The description goes into a record that the next call fetches, so no other point may be
        // described between these two calls and the push. Without a block the empty record is
        // pushed instead, which keeps the pushed size the same.
        NAV_fn_lDescribePathPoint(b, lIndex);
        pInfo = NAV_fn_pstGetPathPointInfo();
        // The step's shape is the script's to keep.
        AI_fn_vGiveToScripts(Trov::CellToPointer(pInfo->m_ulShape), AI_C_ucGivenShape);
    }
    AI_fn_vPushArguments(reinterpret_cast<const u32*>(pInfo), sizeof *pInfo);
    return s32(sizeof *pInfo);
}
