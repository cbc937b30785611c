/*
 * Evaluates wait conditions on the cells a wait node passes in. The time and frame-count
 * conditions write their progress back into cell 0, so each evaluation continues from the last;
 * the others only read their cells. Null cells never satisfy a condition.
 */
#include "engine/ai/ai_conditions.h"

#include "engine/ai/ai_cell_object.h"

#include "engine/ai/ai_context.h"
#include "engine/ai/ai_messages.h"
#include "engine/ai/ai_requests.h"
#include "engine/foundation/eng_clock.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_cell.h"

#include <cstring>

namespace {

f32 CellFloat(const u32* c)
{
    f32 f;
    std::memcpy(&f, c, sizeof f);
    return f;
}

void SetCellFloat(u32* c, f32 f)
{
    std::memcpy(c, &f, sizeof f);
}

bool RequestGone(const u32* c, u32 ulIdCell)
{
    const GAO_st_GameObject* o = AI_fn_pstCellObject(c[0]);
    return AI_fn_lGetRequestState(o, u16(c[ulIdCell])) == AI_C_lRequestAbsent;
}

}  // namespace

bool AI_fn_bCondWaitTime(u8 ucFirst, u32* c)
{
    if (!c)
        return false;
    // The first evaluation only converts: the wait starts this frame.
    if (ucFirst)
        SetCellFloat(c, f32(s32(c[0])) / 1000.0f);
    else
        SetCellFloat(c, CellFloat(c) - ENG_fn_pdGetClock()->m_fGameFrameTime);
    // With 1500 in the cell and frames of 0.5 s, evaluations leave 1.5, 1.0, 0.5 and 0.0, so the
    // fourth holds; 0 holds at once.
    return CellFloat(c) <= 0.0f;
}

bool AI_fn_bCondMessageWaiting(u8, u32* c)
{
    const AI_st_Context* x = AI_g_pstContext;
    if (!c || !x || !x->m_pstCurrentBlock)
        return false;
    return AI_fn_bHasMessageInRange(x->m_pstCurrentBlock, s16(c[0]), s16(c[1]));
}

bool AI_fn_bCondRequestGone(u8, u32* c)
{
    return c && RequestGone(c, 1);
}

bool AI_fn_bCondRequestGoneAlt(u8, u32* c)
{
    return c && RequestGone(c, 2);
}

bool AI_fn_bCondFrameCount(u8, u32* c)
{
    if (!c)
        return false;
    // A 32-bit count that wraps: the lowest count goes on to the highest.
    const u32 ulWas = c[0];
    // A count of 2 fails at 2 and at 1, then holds on the third evaluation.
    c[0] = ulWas - 1u;
    return ulWas == 0;
}
