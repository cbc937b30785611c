// What drawing reads of a particle system: the snapshot taken once a frame
// before drawing, and the system's quads, in slot order or farthest first.
// While the frame runs on several threads drawing reads only the snapshot.
#include <cstdlib>
#include <cstring>

#include "engine/effects/par_default_materials.h"
#include "engine/effects/par_live_bits.h"
#include "engine/effects/par_system.h"
#include "engine/foundation/eng_array.h"
#include "engine/foundation/eng_task.h"
#include "engine/graphicdxkit/ren_renderer_state.h"

using namespace par_detail;

namespace {

struct DepthSlot {
    f32 m_fDepth;
    s32 m_lSlot;
};
static_assert(sizeof(DepthSlot) == 8);

int CompareDepth(const void* pA, const void* pB)
{
    const f32 a = static_cast<const DepthSlot*>(pA)->m_fDepth;
    const f32 b = static_cast<const DepthSlot*>(pB)->m_fDepth;
    return a < b ? -1 : (a > b ? 1 : 0);
}

void Snapshot(PAR_cl_ParticleSystemInstance* s, u32 ulDepth)
{
    if (!s || ulDepth >= PAR_C_ulMaxTreeDepth)
        return;
    std::memcpy(s->m_st_DrawBounds, s->m_st_Bounds, sizeof s->m_st_DrawBounds);
    s->m_lDrawLiveCount = s->m_lLiveCount;
    if (s->m_pul_LiveBits && s->m_pul_DrawBits) {
        std::memcpy(s->m_pul_DrawBits, s->m_pul_LiveBits, BitWords(s->m_lCapacity) * sizeof(u32));
        for (s32 i = 0; i < s->m_lCapacity; ++i)
            if (IsLive(s->m_pul_LiveBits, i))
                PAR_fn_vTakeDrawCopy(&s->m_pst_Particles[i]);
    }
    for (u32 i = 0; i < PAR_C_ulChildSlots; ++i)
        Snapshot(ChildSystem(s, i), ulDepth + 1);
}

}  // namespace

void PAR_fn_vSnapshotForDraw(PAR_cl_ParticleSystemInstance* s)
{
    Snapshot(s, 0);
}

s32 PAR_fn_lDrawSystem(const PAR_cl_ParticleSystemInstance* s, PAR_st_ParticleVertex* pstWrite, u32 ulRoom)
{
    PAR_st_Generator* g = s ? s->m_pst_Generator : nullptr;
    if (!g)
        return 0;
    if (g->m_ulRenderFlags & PAR_C_ulRenderDefaultMaterial) {
        if (!PAR_fn_pstGetDefaultMaterial(g))
            return 0;
    } else if (!g->m_pst_Material) {
        return 0;
    }
    if (!pstWrite || !s->m_pst_Particles)
        return 0;
    const bool bCopy = ENG_fn_bIsMultiThreaded();
    const u32* pulBits = bCopy ? s->m_pul_DrawBits : s->m_pul_LiveBits;
    if ((bCopy ? s->m_lDrawLiveCount : s->m_lLiveCount) == 0 || !pulBits)
        return 0;
    if ((g->m_ulFlags2 & PAR_C_ulNotInObjectView) && REN_g_pstRendererState && REN_g_pstRendererState->m_pstObjectView)
        return 0;
    if (!s->m_bVisible && (g->m_ulFlags & PAR_C_ulDrawOnlyVisible))
        return 0;
    auto Live = [pulBits](s32 i) { return IsLive(pulBits, i); };
    u32 ulWritten = 0;
    if (!(g->m_ulRenderFlags & PAR_C_ulRenderSorted)) {
        for (s32 i = 0; i < s->m_lCapacity && ulRoom - ulWritten >= 4; ++i)
            if (Live(i))
                ulWritten += u32(PAR_fn_lBuildParticleQuad(s, &s->m_pst_Particles[i], pstWrite + ulWritten,
                                                           ulRoom - ulWritten));
        return s32(ulWritten);
    }
    ENG_st_Array stPairs;
    for (s32 i = 0; i < s->m_lCapacity; ++i) {
        if (!Live(i))
            continue;
        auto* pst = static_cast<DepthSlot*>(ENG_fn_pArrayPush8(&stPairs));
        if (!pst)
            break;
        *pst = DepthSlot{PAR_fn_fGetParticleViewDepth(&s->m_pst_Particles[i]), i};
    }
    auto* pstPairs = static_cast<DepthSlot*>(stPairs.m_pData);
    if (stPairs.m_ulCount)
        std::qsort(pstPairs, stPairs.m_ulCount, sizeof(DepthSlot), &CompareDepth);
    for (u32 k = stPairs.m_ulCount; k-- > 0 && ulRoom - ulWritten >= 4;)
        ulWritten += u32(PAR_fn_lBuildParticleQuad(s, &s->m_pst_Particles[pstPairs[k].m_lSlot], pstWrite + ulWritten,
                                                   ulRoom - ulWritten));
    ENG_fn_vArrayFree(&stPairs);
    return s32(ulWritten);
}
