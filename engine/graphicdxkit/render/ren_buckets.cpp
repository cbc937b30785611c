// The display-list buckets: appending deferred sub-meshes, choosing their
// bucket, the order a bucket is drawn in, the shadow-light filter every draw
// path applies, and the two places of the render context that draw them.
#include "engine/graphicdxkit/render/ren_buckets.h"

#include "engine/foundation/eng_array.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/render/ren_draw_setup.h"
#include "engine/graphicdxkit/render/ren_effect_passes.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/shc_standard.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr u32 kOverlayList = 4;  // render list 5: visuals with flag 0x400
// Depths this close count as one: the grid keeps the order transitive.
constexpr double kDepthGrid = 1e6;

// A new bucket is sorted unless its number is added here. The literals mirror the REN_C_ulBucket
// constants, so renumbering those means changing this list too.
bool KeepsAppendOrder(u32 ulBucket)
{
    return ulBucket == 3 || ulBucket == 4 || ulBucket == 5 || ulBucket == 7 || ulBucket == 8;
}

// Returns a reference, so the identity used for a null state has to be static to outlive the call.
const MTH_st_Matrix& ViewOf(const REN_st_RendererState* pstState)
{
    static const MTH_st_Matrix s_mIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    return pstState ? pstState->m_mView : s_mIdentity;
}

// Null when the visual, its geometry or its element records are missing, or the index is out of
// range; the depth then falls back to the visual's origin.
const GDRV_st_Mesh* EntryMesh(const REN_st_BucketEntry* pstEntry)
{
    const GDRV_st_Geometry* pGeometry = pstEntry->m_pstVisual ? pstEntry->m_pstVisual->m_pGeometry : nullptr;
    // The index runs over the records of all LOD levels, so it is checked against the record
    // count, not the element count. With 3 elements, element 2 at LOD 1 is 2 + 3 x 1 = 5 and needs
    // at least 6 records.
    if (!pGeometry || !pGeometry->m_astElements || pstEntry->m_ucElementLod >= pGeometry->m_ucRecordCount)
        return nullptr;
    return pGeometry->m_astElements[pstEntry->m_ucElementLod].m_pstMesh;
}

struct SortKey {
    s32 m_lPriority;
    double m_dDepthCell;
    u32 m_ulLightClass;  // 0: no light or a 0x4000 light
    u16 m_uwAppendIndex;
};

SortKey KeyOf(const REN_st_BucketEntry* pstEntry, const MTH_st_Matrix& V)
{
    SortKey st;
    st.m_lPriority = pstEntry->m_pstVisual ? pstEntry->m_pstVisual->m_cDrawPriority : 0;
    // Depth 2.5 falls in cell 2500000. Two depths on either side of a cell edge still differ,
    // however close they are. From 16 upward neighbouring floats are more than 1e-6 apart, so
    // there only identical depths share a cell.
    const double dCell = std::floor(double(REN_fn_fBucketEntryDepth(pstEntry, &V)) * kDepthGrid);
    // A broken placement (NaN) sorts as the nearest and keeps the order whole.
    st.m_dDepthCell = std::isnan(dCell) ? -std::numeric_limits<double>::infinity() : dCell;
    const LGT_st_Light* pLight = pstEntry->m_pstLight;
    st.m_ulLightClass = pLight && !(pLight->m_uwFlags & LGT_C_uwSun) ? 1 : 0;
    st.m_uwAppendIndex = pstEntry->m_uwAppendIndex;
    return st;
}

// The first key that differs decides: priority and depth descending, light class and append index
// ascending. A near entry of priority 2 therefore comes before a far one of priority 0. Plain !=
// is enough for the cells because KeyOf has already replaced NaN.
s32 CompareKeys(const SortKey& a, const SortKey& b)
{
    if (a.m_lPriority != b.m_lPriority)
        return a.m_lPriority > b.m_lPriority ? -1 : 1;
    if (a.m_dDepthCell != b.m_dDepthCell)
        return a.m_dDepthCell > b.m_dDepthCell ? -1 : 1;
    if (a.m_ulLightClass != b.m_ulLightClass)
        return a.m_ulLightClass < b.m_ulLightClass ? -1 : 1;
    if (a.m_uwAppendIndex != b.m_uwAppendIndex)
        return a.m_uwAppendIndex < b.m_uwAppendIndex ? -1 : 1;
    return 0;
}

}  // namespace

void REN_fn_vAppendBucketEntry(u32 ulBucket, REN_st_RendererState* pstState, GAO_st_Visual* pVisual, f32 fAlpha,
                               u32 ulStartIndex, u32 ulPrimitiveCount, LGT_st_Light* pLight)
{
    if (!pstState || ulBucket >= REN_C_ulBuckets)
        return;
    ENG_st_Array* pBucket = &pstState->m_aBuckets[ulBucket];
    // Read before the append raises the count, so it is the new entry's own position.
    const u32 ulIndex = pBucket->m_ulCount;
    auto* pst = static_cast<REN_st_BucketEntry*>(ENG_fn_pAppendItem28(pBucket, sizeof(REN_st_BucketEntry)));
    if (!pst)
        return;
    pst->m_pstVisual = pVisual;
    pst->m_pstLight = pLight;
    // The cursor is copied because the entry is drawn later, when the state may already point at
    // another sub-mesh.
    pst->m_ucElement = pstState->m_ucElement;
    pst->m_ucElementLod = pstState->m_ucElementLod;
    pst->m_ucSubMesh = pstState->m_ucSubMesh;
    pst->m_ucMorphSet = pstState->m_ucMorphSet;
    pst->m_ulStartIndex = ulStartIndex;
    pst->m_fTime = pstState->m_fDrawTime;
    // Only 16 bits are kept, so callers must stay at or below 65535 primitives.
    pst->m_uwPrimitiveCount = static_cast<u16>(ulPrimitiveCount);
    pst->m_uwAppendIndex = static_cast<u16>(ulIndex);
    pst->m_fAlpha = fAlpha;
}

void REN_fn_vAppendOutlineEntry(REN_st_RendererState* pstState, GAO_st_Visual* pVisual, MAT_st_Material* pstMaterial,
                                u32 ulStartIndex, u32 ulPrimitiveCount)
{
    if (!pstState)
        return;
    ENG_st_Array* pBucket = &pstState->m_aBuckets[REN_C_ulBucketOutline];
    const u32 ulCount = pBucket->m_ulCount;
    REN_fn_vAppendBucketEntry(REN_C_ulBucketOutline, pstState, pVisual, 0.0f, ulStartIndex, ulPrimitiveCount, nullptr);
    // An unchanged count means the entry was dropped, and there is nothing to patch. The data
    // pointer is fetched only after the append, so it holds even if the array's storage moved. The
    // material replaces the 0.0 alpha just written, as both share one union.
    if (pBucket->m_ulCount != ulCount)
        ENG_fn_pArrayData<REN_st_BucketEntry>(pBucket)[ulCount].m_pstMaterial = pstMaterial;
}

// The tests run from strongest to weakest and the first match wins: a pre-pass record of a sky
// visual goes to 7 or 8 and keeps its light. Inside the element walk the sky and late flags are
// not looked at, so such a sub-mesh ends in the default bucket.
u32 REN_fn_ulChooseBucket(const REN_st_RendererState* pstState, const GAO_st_Visual* pVisual,
                          const GDRV_st_GeometryElement* pstRecord, const MAT_st_Material* pstMaterial,
                          bool bElementWalk, bool* pbWithLight)
{
    bool bLight = true;
    u32 ulBucket = pstState ? pstState->m_ulDefaultBucket : REN_C_ulBucketMain;
    const u32 ulLayerFlags =
        pstMaterial && pstMaterial->m_pstLayers && pstMaterial->m_ucLayerCount ? pstMaterial->m_pstLayers[0].m_ulFlags : 0;
    const u32 ulVisualFlags = pVisual ? pVisual->m_ulFlags : 0;
    if (ulLayerFlags & SHC_C_ulW0IntelFloor) {
        ulBucket = REN_C_ulBucketLayer1000;
        bLight = false;
    } else if (ulLayerFlags & SHC_C_ulW0IntelWall) {
        ulBucket = REN_C_ulBucketLayer800;
        bLight = false;
    } else if (pstRecord && (pstRecord->m_ucFlags & REN_C_ucRecordPrepass)) {
        const u8 ucMaterial = pstMaterial ? pstMaterial->m_ucFlags : 0;
        // A blended material with the alternative depth flag still counts as opaque here. Outside
        // the element walk this has no effect, and the record goes to bucket 8.
        const bool bOpaque = !(ucMaterial & MAT_C_ucBlended) || (ucMaterial & MAT_C_ucAlternativeDepth);
        ulBucket = bElementWalk && bOpaque ? REN_C_ulBucketPrepassOpaque : REN_C_ulBucketPrepassBlended;
    } else if (!bElementWalk && (ulVisualFlags & GAO_C_ulVisualSky)) {
        ulBucket = REN_C_ulBucketSky;
        bLight = false;
    } else if (!bElementWalk && (ulVisualFlags & GAO_C_ulVisualLate)) {
        ulBucket = REN_C_ulBucketLate;
    }
    if (pbWithLight)
        *pbWithLight = bLight;
    return ulBucket;
}

bool REN_fn_bVisualLitByContextLight(const REN_st_RendererState* pstState, const GAO_st_Visual* pVisual)
{
    if (!pstState || !(pstState->m_ulFlags & REN_C_ulStateLightPass))
        return true;
    const LGT_st_Light* pLight = pstState->m_apstChosenLights[0];
    // In a light pass a missing light, visual or light list means not lit, the opposite of the
    // answer outside one.
    if (!pLight || !pVisual || !pVisual->m_pstLights)
        return false;
    bool bListed = false;
    for (u32 i = 0; i < pVisual->m_ucLightCount && !bListed; ++i)
        bListed = pVisual->m_pstLights[i].m_pstLight == pLight;
    return bListed && (!(pLight->m_uwFlags & LGT_C_uwBackLists) || (pVisual->m_ulFlags & GAO_C_ulVisualShadowReceiver));
}

f32 REN_fn_fBucketEntryDepth(const REN_st_BucketEntry* pstEntry, const MTH_st_Matrix* pstView)
{
    const GAO_st_Visual* pVisual = pstEntry ? pstEntry->m_pstVisual : nullptr;
    if (!pVisual || !pstView)
        return 0.0f;
    const auto& V = pstView->m;
    // Vectors are rows here, so column 1 of the view alone gives a point's camera-space y; the
    // other columns are not needed.
    const f32 c[4] = {V[0][1], V[1][1], V[2][1], V[3][1]};
    f32 fBase = c[3];
    f32 af[3] = {c[0], c[1], c[2]};
    // This flag tells what the placement pointer refers to, a bare position or a full matrix, so
    // it must be tested before the cast. A bare position shifts the base and leaves the box axes
    // unrotated.
    if (pVisual->m_ulFlags & GAO_C_ulVisualPositionPlacement) {
        if (const auto* p = static_cast<const MTH_st_Vector3*>(pVisual->m_pPlacement))
            fBase += p->x * c[0] + p->y * c[1] + p->z * c[2];
    } else if (const auto* M = static_cast<const MTH_st_Matrix*>(pVisual->m_pPlacement)) {
        // Column 1 of placement times view: row 3 gives the depth of the visual's origin, rows 0
        // to 2 the depth gained per unit along each box axis.
        fBase = M->m[3][0] * c[0] + M->m[3][1] * c[1] + M->m[3][2] * c[2] + M->m[3][3] * c[3];
        for (u32 i = 0; i < 3; ++i)
            af[i] = M->m[i][0] * c[0] + M->m[i][1] * c[1] + M->m[i][2] * c[2] + M->m[i][3] * c[3];
    }
    const GDRV_st_Mesh* pMesh = EntryMesh(pstEntry);
    if (!pMesh)
        return fBase;
    f32 fDepth = fBase;
    // Each axis adds its larger end, which yields the farthest of the eight corners without
    // visiting them. For a box from -1 to 3 on an axis of slope -2 the ends give 2 and -6, so a
    // base of 10 becomes 12.
    for (u32 i = 0; i < 3; ++i)
        fDepth += std::max(pMesh->m_afBoxMin[i] * af[i], pMesh->m_afBoxMax[i] * af[i]);
    return fDepth;
}

// Both entries must be non-null. The view comes from the global state, while REN_fn_vSortBucket
// uses the state it is given, so the two agree only when those views match.
s32 REN_fn_lCompareBucketEntries(const REN_st_BucketEntry* pA, const REN_st_BucketEntry* pB)
{
    const MTH_st_Matrix& V = ViewOf(REN_g_pstRendererState);
    return CompareKeys(KeyOf(pA, V), KeyOf(pB, V));
}

void REN_fn_vSortBucket(REN_st_RendererState* pstState, u32 ulBucket)
{
    if (!pstState || ulBucket >= REN_C_ulBuckets || KeepsAppendOrder(ulBucket))
        return;
    ENG_st_Array* pBucket = &pstState->m_aBuckets[ulBucket];
    const u32 n = pBucket->m_ulCount;
    if (n < 2)
        return;
    // Each entry's depth once, then a sort of the keys (the order is total).
    auto* pstEntries = ENG_fn_pArrayData<REN_st_BucketEntry>(pBucket);
    const MTH_st_Matrix& V = ViewOf(pstState);
    struct Item {
        SortKey m_stKey;
        REN_st_BucketEntry m_stEntry;
    };
    std::vector<Item> aItems;
    aItems.reserve(n);
    for (u32 i = 0; i < n; ++i)
        aItems.push_back({KeyOf(&pstEntries[i], V), pstEntries[i]});
    // std::sort is not stable; the append index inside the key is what keeps equal entries in
    // order.
    std::sort(aItems.begin(), aItems.end(),
              [](const Item& a, const Item& b) { return CompareKeys(a.m_stKey, b.m_stKey) < 0; });
    // Entries are written back in place with their old append indices, so sorting again under the
    // same view gives the same order.
    for (u32 i = 0; i < n; ++i)
        pstEntries[i] = aItems[i].m_stEntry;
}

void REN_fn_vDrawMainBuckets(REN_st_RendererState* pstState)
{
    if (!pstState)
        return;
    // Sky goes first so that the main bucket's blended sub-meshes are laid over it.
    REN_fn_vDrawSortedBuckets(pstState, REN_C_ulBucketSky);
    REN_fn_vDrawSortedBuckets(pstState, REN_C_ulBucketMain);
    REN_fn_vSetDeviceState(D3DRS_ZENABLE, TRUE);
}

void REN_fn_vDrawRenderContext(REN_st_RendererState* p)
{
    if (!p)
        return;
    const ENG_st_Array& stOverlay = p->m_aRenderLists[kOverlayList];
    // Taken before any drawing, so visuals added to the list during this call are not drawn by the
    // loop below.
    const u32 ulOverlay = stOverlay.m_ulCount;
    REN_fn_vSetDeviceState(D3DRS_FOGENABLE, FALSE);
    if (p->m_bViewCollected) {
        p->m_ulCameraKind = 0;
        REN_fn_vSetViewTransforms(nullptr, p);
        REN_fn_vDrawParticleSystems(p);
    }
    for (u32 ulBucket : {REN_C_ulBucketUnused, REN_C_ulBucketPrepassOpaque, REN_C_ulBucketPrepassBlended,
                         REN_C_ulBucketLate})
        REN_fn_vDrawSortedBuckets(p, ulBucket);
    // Has to follow the buckets above: it clears the depth buffer they are tested against.
    REN_fn_vDrawForegroundList(p);
    REN_fn_vSetDeviceState(D3DRS_ZENABLE, TRUE);

    p->m_ulCameraKind = 1;
    MTH_st_Matrix mIdentity;
    MTH_fn_vSetIdentity(&mIdentity);
    REN_fn_vSetViewTransforms(&mIdentity, p);
    REN_fn_vDrawScreenSprites(p);

    // On this path the default bucket keeps its earlier value and bucket 1 is not drawn.
    if (ulOverlay == 0)
        return;
    // Must be set before the loop, so that REN_fn_ulChooseBucket sends the overlay's deferred
    // sub-meshes to bucket 1 and not to a bucket already drawn.
    p->m_ulDefaultBucket = REN_C_ulBucketOverlay;
    // The overlay paths may add to the lists: the count taken first holds.
    for (u32 i = 0; i < ulOverlay && i < stOverlay.m_ulCount; ++i) {
        // The data pointer is read anew on each turn because a draw may grow the list and move its
        // storage.
        GAO_st_Visual* pVisual = ENG_fn_pArrayData<GAO_st_Visual*>(&stOverlay)[i];
        if (pVisual && pVisual->m_pGeometry && pVisual->m_pGeometry->m_pstSkeleton)
            REN_g_stScenePassCalls.m_pfnDrawSkinnedVisual(p, pVisual);
        else
            REN_g_stScenePassCalls.m_pfnDrawRigidVisual(p, pVisual);
    }
    // Comes after the loop because the loop's draws are what fill this bucket.
    REN_fn_vDrawSortedBuckets(p, REN_C_ulBucketOverlay);
}
