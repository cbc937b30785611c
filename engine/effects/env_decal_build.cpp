// The per-frame build: ages the decals, writes every visible one into the
// vertex buffer of this frame and keeps the renderer's view of the groups in
// step; the other buffer may still be drawn meanwhile.
#include "engine/effects/env_decal_manager.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/physics/phy_actors.h"
#include "trov/core/trov_float_cast.h"

namespace {

template <class T>
T* Data(const ENG_st_Array& a)
{
    return ENG_fn_pArrayData<T>(&a);
}

constexpr f32 kPressureCap = 3.0f;
// This is 255 x 255, so a faded alpha of 65025 gives a fade factor of 1 before the row's own
// fade-out.
constexpr f32 kFullIntensity = 65025.0f;
constexpr f32 kPressureRows = 1600.0f;

// The transform of a row stored in body space: its shape's, else its owner's.
MTH_st_Matrix BodyTransform(const ENV_st_DecalRow& row)
{
    // The identity stays in place when the row has neither a shape nor an owner placement. The
    // impact code picks its space by the same choice, shape first and then placement, so
    // coordinates stored there come back to the same spot here.
    MTH_st_Matrix m;
    MTH_fn_vSetIdentity(&m);
    if (row.m_pstShape) {
        PHY_fn_vGetShapeMatrix(row.m_pstShape, &m);
    } else if (const void* p = row.m_pstOwner->m_pPlacement) {
        // The flag tells what the untyped placement pointer refers to: a bare position when set, a
        // full matrix otherwise. Reading it as the wrong type would run past the vector.
        if (row.m_pstOwner->m_ulFlags & GAO_C_ulVisualPositionPlacement) {
            const auto* v = static_cast<const MTH_st_Vector3*>(p);
            m.m[3][0] = v->x;
            m.m[3][1] = v->y;
            m.m[3][2] = v->z;
        } else {
            m = *static_cast<const MTH_st_Matrix*>(p);
        }
    }
    return m;
}

void Emit(ENV_st_DecalVertex* pOut, const ENV_st_DecalVertex& v, u32 ulColour, const MTH_st_Matrix* pTransform)
{
    *pOut = v;
    pOut->m_ulColour = ulColour;
    // The transforms read from v and not from pOut, because pOut lies in a locked vertex buffer
    // created as write-only.
    if (pTransform) {
        MTH_fn_vTransformPoint(pTransform, &v.m_stPosition, &pOut->m_stPosition);
        MTH_fn_vTransformVector(pTransform, &v.m_stNormal, &pOut->m_stNormal);
        MTH_fn_vTransformVector(pTransform, &v.m_stTangent, &pOut->m_stTangent);
    }
}

// One batch per group, as the renderer's decal pass reads them.
void SyncView(ENV_st_DecalManager* m)
{
    const u32 n = m->m_stGroups.m_ulCount;
    // The batch array grows here but does not shrink. If it can't grow, the view gets zero
    // batches, so the renderer never reads past the old array. The data pointers are taken after
    // the resize for the same reason.
    if (m->m_stBatches.m_ulCapacity < n && !ENG_fn_bArrayResize(&m->m_stBatches, sizeof(PAR_st_DecalBatch), n)) {
        m->m_stView.m_ulBatchCount = 0;
        return;
    }
    m->m_stBatches.m_ulCount = n;
    const auto* groups = Data<ENV_st_DecalGroup>(m->m_stGroups);
    auto* batches = Data<PAR_st_DecalBatch>(m->m_stBatches);
    for (u32 g = 0; g < n; ++g) {
        const ENV_st_DecalType* h = ENV_fn_pstGetDecalType(m, groups[g].m_lHead);
        PAR_st_DecalBatch& b = batches[g];
        b.m_pstColour = h->m_pstFirst;
        b.m_pstNormalMap = h->m_pstSecond;
        // Both buffers' counts are copied, since m_ucParity in the view tells which of the two
        // buffers was filled last.
        b.m_aulVertexCounts[0] = h->m_aulVertexCounts[0];
        b.m_aulVertexCounts[1] = h->m_aulVertexCounts[1];
        b.m_bAdditive = h->m_bAdditive;
        b.m_ucFlags = 0;  // no part of a decal's record asks to draw it without culling
    }
    m->m_stView.m_pstBatches = batches;
    m->m_stView.m_ulBatchCount = n;
}

}  // namespace

void ENV_fn_vBuildDecalGeometry(f32 fDt)
{
    ENV_st_DecalManager* m = ENV_fn_pstGetDecalManager();
    if (!m || m->m_bFrozen || m->m_stGroups.m_ulCount == 0)
        return;
    auto* rows = Data<ENV_st_DecalRow>(m->m_stRows);
    auto* quads = Data<ENV_st_DecalQuad>(m->m_stQuads);
    // Rows at or above the high-water mark have no owner. Trimming free rows off the end here
    // keeps the row loop below short after many removals.
    m->m_ulHighWater = std::min(m->m_ulHighWater, m->m_stRows.m_ulCount);
    while (m->m_ulHighWater > 0 && !rows[m->m_ulHighWater - 1].m_pstOwner)
        --m->m_ulHighWater;

    const u32 ulBuffer = u32(m->m_lCurrentBuffer) & 1;
    for (u32 t = 0; t < m->m_stTypes.m_ulCount; ++t)
        Data<ENV_st_DecalType>(m->m_stTypes)[t].m_aulVertexCounts[ulBuffer] = 0;
    GDRV_st_Buffer* pstBuffer = m->m_apstBuffers[ulBuffer];
    void* pLocked = nullptr;
    // If the lock fails, this buffer's counts are already zero, no decal ages, and the parity and
    // current buffer stay as they were, so the view keeps naming the buffer filled before.
    if (!pstBuffer ||
        !GDRV_fn_bLockBuffer(pstBuffer, &pLocked, 0, ENV_C_ulDecalBufferBytes, GDRV_C_ulLockDiscard) || !pLocked) {
        SyncView(m);
        return;
    }
    auto* pOut = static_cast<ENV_st_DecalVertex*>(pLocked);
    u32 ulWritten = 0, ulMissed = 0;
    const f32 fPressure = m->m_fPressure;

    const auto* groups = Data<ENV_st_DecalGroup>(m->m_stGroups);
    // Groups are the outer loop so that the vertices of one group lie together in the buffer, in
    // the order of the batches that SyncView writes.
    for (u32 g = 0; g < m->m_stGroups.m_ulCount; ++g) {
        ENV_st_DecalType* pstHead = ENV_fn_pstGetDecalType(m, groups[g].m_lHead);
        for (u32 r = 0; r < m->m_ulHighWater; ++r) {
            ENV_st_DecalRow& row = rows[r];
            const ENV_st_DecalType* pstType = row.m_pstOwner ? ENV_fn_pstGetDecalType(m, row.m_lType) : nullptr;
            if (!pstType || pstType->m_lHead != groups[g].m_lHead)
                continue;
            // Pressure shortens lives: at 0 a decal loses one second per second, at the cap of 3
            // it loses four.
            row.m_fLife -= (fPressure + 1.0f) * fDt;
            if (row.m_fLife < 0.0f) {
                // Removal relinks indices and moves no row or quad, so r and both array pointers
                // stay valid.
                ENV_fn_vRemoveDecalRow(m, s32(r));
                continue;
            }
            const GAO_st_Visual* pstOwner = row.m_pstOwner;
            const u8 ucVisible = pstOwner->m_ucVisibilityCountdown;
            if (ucVisible < ENV_C_ucDecalVisible) {
                // A hidden owner's decals age faster still and write no vertices. With countdown 0
                // and pressure 1 the extra rate is 255 / 127.5 = 2, on top of the 2 already taken.
                row.m_fLife -= f32(255 - ucVisible) * fPressure * fDt / 127.5f;
                if (row.m_fLife < 0.0f)
                    ENV_fn_vRemoveDecalRow(m, s32(r));
                continue;
            }
            f32 fFade = f32(pstOwner->m_uwFadedAlpha) / kFullIntensity;
            if (row.m_fLife < pstType->m_fFadeTime)
                fFade *= row.m_fLife * pstType->m_fFadeRate;
            const u32 ulAlpha = u32(Trov::FloatToInt<s32>(fFade * 255.0f, 0));
            MTH_st_Matrix stBody;
            const MTH_st_Matrix* pBody = nullptr;
            if (row.m_ucFlags & ENV_C_ucDecalBodySpace) {
                stBody = BodyTransform(row);
                pBody = &stBody;
            }
            for (s32 q = row.m_lFirstQuad; q >= 0; q = quads[q].m_lNext) {
                ENV_st_DecalQuad& quad = quads[q];
                // The red byte holds the decal's lasting opacity and is left alone, so alpha can
                // be worked out afresh in each build. Red 153 with alpha 255 gives 153 x 255 >> 8
                // = 152.
                for (ENV_st_DecalVertex& v : quad.m_astVertices)
                    v.m_ulColour = (v.m_ulColour & 0x00FFFFFFu) | ((((v.m_ulColour >> 16) & 0xFFu) * ulAlpha >> 8) << 24);
                const bool bQuad = quad.m_lShape == ENV_C_lDecalQuad;
                const u32 ulNeeded = bQuad ? 6 : 3;
                // Vertices that don't fit are counted, not written, and the count raises the
                // pressure below.
                if (ulWritten + ulNeeded >= ENV_C_ulDecalBufferVertices) {
                    ulMissed += ulNeeded;
                    continue;
                }
                // Two triangles share the edge from corner 1 to corner 3, which relies on the
                // corners being stored in order around the quad.
                static constexpr u8 kQuadOrder[6] = {0, 1, 3, 1, 2, 3};
                for (u32 k = 0; k < ulNeeded; ++k) {
                    const ENV_st_DecalVertex& v = quad.m_astVertices[bQuad ? kQuadOrder[k] : k];
                    Emit(&pOut[ulWritten + k], v, bQuad ? v.m_ulColour : quad.m_astVertices[0].m_ulColour, pBody);
                }
                ulWritten += ulNeeded;
                pstHead->m_aulVertexCounts[ulBuffer] += ulNeeded;
            }
        }
    }
    static_cast<IDirect3DVertexBuffer9*>(pstBuffer->m_pBuffer)->Unlock();
    m->m_ulWritten = ulWritten;
    const f32 u = (f32(ulMissed) * f32(ulMissed) + f32(ulWritten)) / f32(ENV_C_ulDecalBufferVertices);
    const f32 r = f32(m->m_ulLiveRows) / kPressureRows;
    // The pressure drifts a tenth of the way towards u squared plus r squared. Half a buffer with
    // nothing missed and 800 live rows give 0.25 + 0.25, so it settles at 0.5. Missed vertices
    // enter squared and push it up quickly.
    m->m_fPressure = std::min(0.9f * m->m_fPressure + 0.1f * (u * u + r * r), kPressureCap);
    // The view gets the buffer just filled, then the index flips between 0 and 1 so the next build
    // writes the other one.
    m->m_stView.m_ucParity = u8(ulBuffer);
    m->m_lCurrentBuffer = (m->m_lCurrentBuffer - 1) & 1;
    SyncView(m);
}

// The view is part of the manager, so the pointer ends with it. The result is null while no
// manager exists.
PAR_st_ImpactManager* PAR_fn_pstGetImpactManager()
{
    ENV_st_DecalManager* m = ENV_fn_pstGetDecalManager();
    return m ? &m->m_stView : nullptr;
}
