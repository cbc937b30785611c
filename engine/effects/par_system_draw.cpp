// What drawing reads of a particle system: the snapshot taken once a frame
// before drawing, and the system's quads, in slot order or farthest first.
// While the frame runs on several threads drawing reads only the snapshot.
#include <cstdlib>
#include <cstring>

#include "engine/effects/par_default_materials.h"
#include "engine/effects/par_live_bits.h"
#include "engine/effects/par_particles.h"
#include "engine/effects/par_system.h"
#include "engine/foundation/eng_array.h"
#include "engine/foundation/eng_task.h"
#include "engine/graphicdxkit/mat_material_flags.h"
#include "engine/graphicdxkit/render/ren_effect_passes.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/shaders/mat_material.h"

using namespace par_detail;

namespace {

// One live particle as the sort sees it: its view depth and the slot it is drawn from afterwards.
// Sorting these pairs instead of the particles keeps the slots where the live bits expect them.
struct DepthSlot {
    f32 m_fDepth;
    s32 m_lSlot;
};
// The pairs are written straight into the elements that ENG_fn_pArrayPush8 hands out, so the
// struct has to stay at eight bytes.
static_assert(sizeof(DepthSlot) == 8);

// Ascending by depth; the draw loop then walks the result from its end. Equal depths give 0, and
// qsort leaves the order of such pairs open.
int CompareDepth(const void* pA, const void* pB)
{
    const f32 a = static_cast<const DepthSlot*>(pA)->m_fDepth;
    const f32 b = static_cast<const DepthSlot*>(pB)->m_fDepth;
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Copies one system and then its children, depth first. The depth limit bounds the recursion, so
// systems nested at or below PAR_C_ulMaxTreeDepth get no snapshot.
void Snapshot(PAR_cl_ParticleSystemInstance* s, u32 ulDepth)
{
    if (!s || ulDepth >= PAR_C_ulMaxTreeDepth)
        return;
    std::memcpy(s->m_st_DrawBounds, s->m_st_Bounds, sizeof s->m_st_DrawBounds);
    s->m_lDrawLiveCount = s->m_lLiveCount;
    // The count above is copied even when a system has no bit arrays. Drawing therefore tests the
    // bit pointer as well as the count.
    if (s->m_pul_LiveBits && s->m_pul_DrawBits) {
        std::memcpy(s->m_pul_DrawBits, s->m_pul_LiveBits, BitWords(s->m_lCapacity) * sizeof(u32));
        // Just the live slots are refreshed. A dead slot keeps an old draw copy, which its cleared
        // draw bit hides from drawing.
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

// Writes the quads of one system, without its children, and returns the number of vertices
// written. ulRoom also counts vertices, not bytes. The result is 0 whenever a check finds nothing
// to draw.
s32 PAR_fn_lDrawSystem(const PAR_cl_ParticleSystemInstance* s, PAR_st_ParticleVertex* pstWrite, u32 ulRoom)
{
    PAR_st_Generator* g = s ? s->m_pst_Generator : nullptr;
    if (!g)
        return 0;
    // A system draws with the default material or with its own, and without the one it asks for it
    // draws nothing. The object view test below relies on this when it reads the flags of
    // m_pst_Material.
    if (g->m_ulRenderFlags & PAR_C_ulRenderDefaultMaterial) {
        if (!PAR_fn_pstGetDefaultMaterial(g))
            return 0;
    } else if (!g->m_pst_Material) {
        return 0;
    }
    if (!pstWrite || !s->m_pst_Particles)
        return 0;
    // Chosen once, so that the count and the bits come from the same side: both from the snapshot
    // or both from the running update.
    const bool bCopy = ENG_fn_bIsMultiThreaded();
    const u32* pulBits = bCopy ? s->m_pul_DrawBits : s->m_pul_LiveBits;
    if ((bCopy ? s->m_lDrawLiveCount : s->m_lLiveCount) == 0 || !pulBits)
        return 0;
    // In an object view either the generator or its own material can opt out. The material's flag
    // is not asked when the default material is in use.
    if (REN_g_pstRendererState && REN_g_pstRendererState->m_pstObjectView) {
        if (g->m_ulFlags2 & PAR_C_ulNotInObjectView)
            return 0;
        const bool bOwnMaterial = !(g->m_ulRenderFlags & PAR_C_ulRenderDefaultMaterial);
        if (bOwnMaterial && (g->m_pst_Material->m_ulFlags & MAT_C_ulNotInObjectView))
            return 0;
    }
    // Being hidden is not enough to skip the system; its generator must also ask to be drawn only
    // when visible.
    if (!s->m_bVisible && (g->m_ulFlags & PAR_C_ulDrawOnlyVisible))
        return 0;
    auto Live = [pulBits](s32 i) { return IsLive(pulBits, i); };
    u32 ulWritten = 0;
    if (!(g->m_ulRenderFlags & PAR_C_ulRenderSorted)) {
        // A quad needs room for four vertices. With room for 10 and four written per quad, the
        // loop stops after two quads, as 2 are left. The unsigned subtraction relies on the
        // builder keeping within the room it is given.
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
        // When the array cannot grow, the pairs gathered so far are still sorted and drawn, and
        // the later slots are left out.
        if (!pst)
            break;
        *pst = DepthSlot{PAR_fn_fGetParticleViewDepth(&s->m_pst_Particles[i]), i};
    }
    auto* pstPairs = static_cast<DepthSlot*>(stPairs.m_pData);
    if (stPairs.m_ulCount)
        std::qsort(pstPairs, stPairs.m_ulCount, sizeof(DepthSlot), &CompareDepth);
    // The sort is ascending, so walking down from the last pair puts the largest depth first. If
    // room runs out, the nearest particles are the ones dropped. With no pairs the loop body does
    // not run and pstPairs is not read.
    for (u32 k = stPairs.m_ulCount; k-- > 0 && ulRoom - ulWritten >= 4;)
        ulWritten += u32(PAR_fn_lBuildParticleQuad(s, &s->m_pst_Particles[pstPairs[k].m_lSlot], pstWrite + ulWritten,
                                                   ulRoom - ulWritten));
    ENG_fn_vArrayFree(&stPairs);
    return s32(ulWritten);
}

// ---- what the renderer reads of systems and their holders

namespace {

bool Copies()
{
    return ENG_fn_bIsMultiThreaded();
}

}  // namespace

// Fills the renderer's view of one holder. The view is cleared first, so an empty holder leaves it
// all defaults; a system without a generator still reports its instance and children, but is not
// active.
void PAR_fn_vDescribeParticleHolder(const void* pHolder, REN_st_ParticleHolderView* pstView)
{
    *pstView = REN_st_ParticleHolderView{};
    const auto* pstRef = static_cast<const PAR_st_GeneratorRef*>(pHolder);
    const PAR_cl_ParticleSystemInstance* s = pstRef ? pstRef->m_po_System : nullptr;
    PAR_st_Generator* g = s ? s->m_pst_Generator : nullptr;
    if (!s)
        return;
    pstView->m_pInstance = s;
    pstView->m_pSystem = g;
    pstView->m_bActive = g && (Copies() ? s->m_lDrawLiveCount : s->m_lLiveCount) > 0;
    if (g) {
        pstView->m_ulSystemFlags = g->m_ulRenderFlags;
        if (g->m_ulRenderFlags & PAR_C_ulRenderDefaultMaterial)
            pstView->m_pstDefaultMaterial = PAR_fn_pstGetDefaultMaterial(g);
        pstView->m_pstMaterial = g->m_pst_Material;
    }
    // The two limits belong to different modules, so the loop stops at the smaller. The children
    // are handed on as generator references, the same kind of holder this function takes.
    for (u32 i = 0; i < PAR_C_ulChildSlots && i < REN_C_ulHolderChildren; ++i)
        pstView->m_apChildren[i] = s->m_apst_Children[i];
}

void PAR_fn_vDescribeHolder(const void* pHolder, REN_st_EffectHolderInfo* pstInfo)
{
    *pstInfo = REN_st_EffectHolderInfo{};
    const auto* pstRef = static_cast<const PAR_st_GeneratorRef*>(pHolder);
    PAR_cl_ParticleSystemInstance* s = pstRef ? pstRef->m_po_System : nullptr;
    if (!s)
        return;
    pstInfo->m_poSystem = s;
    pstInfo->m_stPosition = MTH_st_Vector3{s->m_st_WorldPos[0], s->m_st_WorldPos[1], s->m_st_WorldPos[2]};
}

// Describes a system for the renderer's draw pass. Without a system or a generator the info holds
// defaults apart from the hidden mark.
void PAR_fn_vDescribeDrawSystem(const void* pSystem, REN_st_EffectDrawInfo* pstInfo)
{
    *pstInfo = REN_st_EffectDrawInfo{};
    const auto* s = static_cast<const PAR_cl_ParticleSystemInstance*>(pSystem);
    PAR_st_Generator* g = s ? s->m_pst_Generator : nullptr;
    if (!g) {
        pstInfo->m_bHidden = 1;
        return;
    }
    pstInfo->m_uwLayerMask = u16(g->m_ulViewMask);
    pstInfo->m_bMeshSystem = g->m_pst_Mesh != nullptr;
    pstInfo->m_bDefaultMaterial = (g->m_ulRenderFlags & PAR_C_ulRenderDefaultMaterial) != 0;
    pstInfo->m_pGenerator = g;
    pstInfo->m_bDistortion = (g->m_ulFlags & PAR_C_ulDistortion) != 0;
    pstInfo->m_ulGeneratorFlags = g->m_ulFlags;
    pstInfo->m_pstMaterial = g->m_pst_Material;
    // Default-material systems blend by their own mode and hand their
    // shader parameter vectors on (render flags 0x20, 0x40, 0x80).
    if (pstInfo->m_bDefaultMaterial)
        pstInfo->m_ucBlendFlags = u8(0x1 | (g->m_ulRenderFlags & PAR_C_ulRenderShaderParams));
    pstInfo->m_ucBlend = g->m_ucBlendMode;
    std::memcpy(pstInfo->m_aafParameters, g->m_ast_ShaderParams, sizeof pstInfo->m_aafParameters);
    PAR_fn_vGetSystemPosition(s, &pstInfo->m_stLightPosition);
    const f32 fEnd = PAR_fn_fGetLightRangeEnd(s), fStart = PAR_fn_fGetLightRangeStart(s);
    // The range is stored as start, end and reciprocal length, with its ends put in order first. A
    // start of 10 and an end of 4 give 4, 10 and 1/6. The length is at least 1, so equal ends of 5
    // give 5, 6 and 1 and the division stays defined.
    const f32 fFrom = fStart < fEnd ? fStart : fEnd;
    f32 fSpan = fEnd > fStart ? fEnd - fStart : fStart - fEnd;
    if (fSpan < 1.0f)
        fSpan = 1.0f;
    pstInfo->m_afLightRange[0] = fFrom;
    pstInfo->m_afLightRange[1] = fFrom + fSpan;
    pstInfo->m_afLightRange[2] = 1.0f / fSpan;
    PAR_fn_vGetSystemLightColor(pstInfo->m_afLightColour, s);
    pstInfo->m_pstMesh = g->m_pst_Mesh;
    pstInfo->m_pulLiveMask = Copies() ? s->m_pul_DrawBits : s->m_pul_LiveBits;
    // This is the number of slots, not of live particles; the reader picks the live ones through
    // the mask set above.
    pstInfo->m_ulParticleCount = s->m_pst_Particles ? u32(s->m_lCapacity) : 0u;
}

u32 PAR_fn_ulDrawSystemInto(void* pSystem, void* pWrite, u32 ulRoom)
{
    return u32(PAR_fn_lDrawSystem(static_cast<const PAR_cl_ParticleSystemInstance*>(pSystem),
                                  static_cast<PAR_st_ParticleVertex*>(pWrite), ulRoom));
}

// ulParticle is a slot index below the capacity. Live bits are not tested here, so the caller must
// go by the live mask. On false neither pstOut nor afColour has been written, and afColour may be
// null.
bool PAR_fn_bGetParticleTransform(void* pSystem, u32 ulParticle, MTH_st_Matrix* pstOut, f32 afColour[4])
{
    const auto* s = static_cast<const PAR_cl_ParticleSystemInstance*>(pSystem);
    if (!s || !s->m_pst_Particles || ulParticle >= u32(s->m_lCapacity) || !pstOut)
        return false;
    PAR_st_MeshInstance st;
    if (!PAR_fn_bGetMeshParticleMatrix(&s->m_pst_Particles[ulParticle], s, &st))
        return false;
    *pstOut = st.m_stMatrix;
    if (afColour)
        std::memcpy(afColour, st.m_pfColor, 4 * sizeof(f32));
    return true;
}
