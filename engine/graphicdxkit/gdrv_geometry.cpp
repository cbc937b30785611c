// Geometry resources: the reader and its completion steps, release, clones,
// element materials, bone weights and the choice of a level of detail.
#include "engine/graphicdxkit/gdrv_geometry.h"

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_holder_count.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/loa_types.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_font.h"
#include "engine/graphicdxkit/gdrv_geometry_materials.h"
#include "engine/graphicdxkit/gdrv_geometry_settings.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/graphicdxkit/gdrv_vertex_formats.h"
#include "engine/graphicdxkit/mat_material_flags.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// Radians in one degree, so that the table below can be written in degrees: 45 becomes about
// 0.785.
constexpr f32 kDegrees = 0.017453292f;
constexpr u16 kTypeMaterial = 13364;
// The element requests must stay below this, so that with the one extra use the reader adds the
// total is at most 65535.
constexpr u32 kMaxRequests = 65535;
// Weights of smaller magnitude count as zero: GDRV_fn_vSetBoneWeight drops them, and a sum no
// larger than this is not divided by.
constexpr f32 kSmallWeight = 1e-6f;

}  // namespace

// In radians. ReadHead copies these first, so they stand for an entry that brings no angle table
// of its own.
const f32 GDRV_C_afDefaultAngles[GDRV_C_ulGeometryAngles] = {
    34 * kDegrees,  -2 * kDegrees, -30 * kDegrees, -10 * kDegrees, -28 * kDegrees, -22 * kDegrees, -20 * kDegrees,
    0.0f,           45 * kDegrees, 18 * kDegrees,  std::bit_cast<f32>(0x3EF1463Bu), 36 * kDegrees,  54 * kDegrees,  0.0f,
    45 * kDegrees,  45 * kDegrees, 45 * kDegrees,  45 * kDegrees,  45 * kDegrees,  45 * kDegrees,
    // 27 degrees too, as index 10, but stored a little smaller.
    std::bit_cast<f32>(0x3EF1461Bu),
};

// The index each float of an entry's table goes to, in file order: the ninth float goes to index
// 14 and the tenth to index 8. Each of the 21 indices appears once, so a table in the entry
// replaces every default.
const u8 GDRV_C_aucAngleFileOrder[GDRV_C_ulGeometryAngles] = {0,  1, 2,  3,  4,  5,  6,  7,  14, 8, 15,
                                                              9, 16, 10, 17, 11, 18, 12, 19, 13, 20};

// Bone keys with raw weights, used by BuildWeights when the entry brings no weights. They need not
// add up to one, since the list is normalised after the bones the skeleton lacks are left out.
const GDRV_st_DefaultBoneWeight GDRV_C_astDefaultBoneWeights[GDRV_C_ulDefaultBoneWeights] = {
    {0x530EC1CB, 9.368f},     {0x8F39FA4E, 14.052f},    {0x1630ABF4, 7.8066669f}, {0x2D4660A8, 7.8066669f},
    {0xF60647E5, 7.8066669f}, {0x8023796D, 4.684f},     {0xB05FD12B, 4.684f},     {0x07C159A2, 7.8f},
    {0x176183F0, 9.9f},       {0x060DF401, 4.6f},       {0x58988870, 1.4f},       {0xEB830ADA, 2.7f},
    {0x89B93A80, 2.3f},       {0xB675F36C, 0.6f},       {0x757F1291, 9.9f},       {0x863D09FC, 4.6f},
    {0x9B14362C, 1.4f},       {0x6BB3F727, 2.7f},       {0x7257A1AA, 2.3f},       {0x75F94D30, 0.6f},
};

namespace {

void Free(void* p)
{
    if (p)
        ENG_fn_vAlignedFree16(p);
}

// A bone palette shared between LODs gives back one count; freed at zero.
// A count of 0 is its last holder, as the mesh's own drop takes it, rather
// than a wrap to 255 that leaves it allocated for good.
void DropPalette(GDRV_st_BonePalette*& pst)
{
    if (pst && (pst->m_ucRefCount == 0 || --pst->m_ucRefCount == 0))
        ENG_fn_vAlignedFree16(pst);
    // Cleared even while others still hold the palette, because this holder's count has been given
    // back.
    pst = nullptr;
}

// A request that is refused at once: it takes (and so completes) one use of
// the pending completion record, for a key the reader will not load.
void SkipRequest()
{
    if (LOA_cl_Loader* poLoader = LOA_fn_pGetLoader())
        poLoader->bLoadIndex(-1, 0, nullptr, nullptr);
}

// The key's object into the slot, with a reference, when the key names a
// resource of that type; otherwise the request is skipped.
bool Request(BIG_Key ulKey, u16 uwType, void** ppSlot)
{
    // A key refused here still takes its use of the completion record, so a caller must not skip
    // again after a false result or the count would run out early.
    if (ulKey == BIG_C_ulNoKey || BIG_fn_uwGetKeyType(ulKey) != uwType) {
        SkipRequest();
        return false;
    }
    return LOA_fn_bResolveReference(ulKey, ppSlot, 1);
}

// What the reader learns of one element before it makes any request.
struct ElementHead {
    u8 m_ucMaterials;
    u8 m_ucFlags;
    // Rows of further materials, each as long as m_ucMaterials: 4 materials and 3 rows mean 12
    // more keys.
    u8 m_ucRows;
};

// The header of an entry, read and checked before anything is made.
struct GeometryHead {
    u8 m_ucElements;
    u32 m_ulFlags;
    u32 m_ulBoneCount;
    u32 m_aulBones[GDRV_C_ulSharedBoneRoom];
    u32 m_ulWeightCount;
    // The count comes from one byte, so 255 places hold whatever it says without a range check.
    u32 m_aulWeightBones[255];
    f32 m_afWeights[255];
    f32 m_afAngles[GDRV_C_ulGeometryAngles];
    // Entries in the table as stored, which may be none; m_ulLods is the number of levels and is
    // at least one.
    u32 m_ulLodEntries;
    f32 m_fTransitionWidth;
    u32 m_ulLods;
    ElementHead m_astElements[255];
    u32 m_ulRequests;  // of the elements
};

// Reads in file order and, on success, leaves the buffer at the LOD table. The bone and weight
// counts are set only when their flag is, so they may be used only under the same flag test.
bool ReadHead(LOA_st_LoadBuffer* pBuffer, GeometryHead* pst)
{
    const u8 ucFirst = LOA_fn_ucReadByte(pBuffer);
    // The low seven bits count the elements and the top bit says that a flag word follows: 0x83
    // means three elements and a flag word.
    pst->m_ucElements = ucFirst & 0x7F;
    pst->m_ulFlags = (ucFirst & 0x80) ? LOA_fn_ulReadInt(pBuffer) : 0;
    if (pst->m_ulFlags & GDRV_C_ulGeometryBoneTable) {
        pst->m_ulBoneCount = LOA_fn_ucReadByte(pBuffer);
        // The shared table has room for 128 values: a longer one is refused.
        if (pst->m_ulBoneCount > GDRV_C_ulSharedBoneRoom || LOA_fn_ulRemaining(pBuffer) < pst->m_ulBoneCount * 4)
            return false;
        for (u32 i = 0; i < pst->m_ulBoneCount; ++i)
            pst->m_aulBones[i] = LOA_fn_ulReadInt(pBuffer);
    }
    if (pst->m_ulFlags & GDRV_C_ulGeometryWeights) {
        pst->m_ulWeightCount = LOA_fn_ucReadByte(pBuffer);
        // A weight takes eight bytes, a bone number and a float, so 20 weights need 160 bytes
        // still unread.
        if (LOA_fn_ulRemaining(pBuffer) < pst->m_ulWeightCount * 8)
            return false;
        for (u32 i = 0; i < pst->m_ulWeightCount; ++i) {
            pst->m_aulWeightBones[i] = LOA_fn_ulReadInt(pBuffer);
            pst->m_afWeights[i] = LOA_fn_fReadFloat(pBuffer);
        }
    }
    std::copy(std::begin(GDRV_C_afDefaultAngles), std::end(GDRV_C_afDefaultAngles), pst->m_afAngles);
    if (pst->m_ulFlags & GDRV_C_ulGeometryAngleTable)
        for (u8 ucIndex : GDRV_C_aucAngleFileOrder)
            pst->m_afAngles[ucIndex] = LOA_fn_fReadFloat(pBuffer);
    // The low fifteen bits count LOD entries and the top bit announces a transition width: 0x8003
    // means three entries, with one float before them.
    const u16 uwCount = LOA_fn_uwReadShort(pBuffer);
    pst->m_ulLodEntries = uwCount & 0x7FFF;
    pst->m_fTransitionWidth = (uwCount & 0x8000) ? LOA_fn_fReadFloat(pBuffer) : 0.0f;
    if (LOA_fn_bIsOverrun(pBuffer) || LOA_fn_ulRemaining(pBuffer) < pst->m_ulLodEntries * 8)
        return false;
    // A geometry without a LOD table still has one level, or it would have no element records.
    pst->m_ulLods = pst->m_ulLodEntries > 1 ? pst->m_ulLodEntries : 1;
    // Every element record must fit the geometry's byte.
    if (pst->m_ucElements * pst->m_ulLods > 255)
        return false;
    return true;
}

// Reads the element heads (after the LOD entries) and counts the requests
// they make; false when they do not fit the data or the key list.
bool ReadElementHeads(LOA_st_LoadBuffer* pBuffer, GeometryHead* pst)
{
    // The heads lie level by level, with all elements of LOD 0 first; the reader later walks them
    // in the same order.
    const u32 ulRecords = pst->m_ucElements * pst->m_ulLods;
    pst->m_ulRequests = 0;
    for (u32 i = 0; i < ulRecords; ++i) {
        ElementHead& st = pst->m_astElements[i];
        st.m_ucMaterials = LOA_fn_ucReadByte(pBuffer);
        st.m_ucFlags = LOA_fn_ucReadByte(pBuffer);
        st.m_ucRows = 0;
        // The count byte is there only when the word before it is not zero, so reading it
        // regardless would shift everything that follows.
        if (st.m_ucFlags & GDRV_C_ucElementRows)
            if (LOA_fn_ulReadInt(pBuffer) != 0)
                st.m_ucRows = LOA_fn_ucReadByte(pBuffer);
        // One request for the mesh, one for each material and one for each row entry: 2 materials
        // and 3 rows give 1 + 2 + 6 = 9.
        pst->m_ulRequests += 1u + st.m_ucMaterials + u32(st.m_ucRows) * st.m_ucMaterials;
    }
    // Besides the element requests the key list holds the linked geometry's key, if flagged, and a
    // skeleton key that is present in any case: 9 requests with a link need 11 keys.
    const u32 ulKeys = pst->m_ulRequests + ((pst->m_ulFlags & GDRV_C_ulGeometryLinked) ? 1 : 0) + 1;
    return !LOA_fn_bIsOverrun(pBuffer) && pst->m_ulRequests < kMaxRequests &&
           ulKeys <= LOA_fn_ulReferenceCount(pBuffer);
}

// Looks only at the element's main materials; the ones in its rows have no say in the flag.
bool HasFlaggedMaterial(const GDRV_st_GeometryElement& st)
{
    for (u32 i = 0; i < st.m_ucMaterialCount; ++i)
        if (GDRV_fn_ulMaterialFlags(st.m_ppstMaterials[i]) & MAT_C_ulEmissiveParam)
            return true;
    return false;
}

// LOD j's mesh q takes LOD 0's vertex data from p.
void ShareLodZero(GDRV_st_Mesh* p, GDRV_st_Mesh* q)
{
    // Both levels may use one mesh object, and then there is nothing to take over.
    if (p == q)
        return;
    // Vertex data that takes no further holder is not shared: LOD j keeps
    // its own, and the format that goes with it.
    if (q->m_pstVertexBuffer != p->m_pstVertexBuffer) {
        if (p->m_pstVertexBuffer && !GDRV_fn_bHoldBuffer(p->m_pstVertexBuffer))
            return;
        // The new holder was counted in the test above, so q's own buffer can go now. The vertex
        // count must move together with the buffer, as it describes that data.
        GDRV_fn_vReleaseBuffer(q->m_pstVertexBuffer);
        q->m_pstVertexBuffer = p->m_pstVertexBuffer;
        q->m_uwVertexCount = p->m_uwVertexCount;
    }
    // The compressed bit belongs to the vertex data and follows it, while q's other flags stay. It
    // is set before the vertex format is selected again for q.
    q->m_ulFlags = (q->m_ulFlags & ~GDRV_C_ulMeshCompressed) | (p->m_ulFlags & GDRV_C_ulMeshCompressed);
    GDRV_fn_pstSelectMeshVertexFormat(q);
    // Morphs that take no further holder are not shared: LOD j keeps its own.
    if ((p->m_ulFlags & GDRV_C_ulMeshMorphs) && q->m_pstMorphs != p->m_pstMorphs &&
        (!p->m_pstMorphs || GDRV_fn_bHoldMorphStreams(p->m_pstMorphs))) {
        // The hold on LOD 0's morphs was taken in the condition above, so q only has to give up
        // its own.
        GDRV_fn_vReleaseMorphStreams(q->m_pstMorphs);
        q->m_pstMorphs = p->m_pstMorphs;
    }
    // Only sub-meshes that both levels have are matched: with 3 in LOD 0 and 5 in LOD j, the last
    // two keep their own palettes.
    const u32 ulShared = std::min(p->m_ucSubMeshCount, q->m_ucSubMeshCount);
    for (u32 i = 0; i < ulShared; ++i) {
        GDRV_st_BonePalette* pstPalette = p->m_astSubMeshes[i].m_pstPalette;
        if (q->m_astSubMeshes[i].m_pstPalette == pstPalette)
            continue;
        // A palette's count is a byte: one that cannot count another holder is not shared.
        if (pstPalette && !GDRV_fn_bHoldBonePalette(pstPalette))
            continue;
        DropPalette(q->m_astSubMeshes[i].m_pstPalette);
        q->m_astSubMeshes[i].m_pstPalette = pstPalette;
    }
}

// Completion of the element loads.
void FinishElements(u32 ulCell, u32, u32, u32)
{
    // Called with the geometry's address in a cell when the count set by GDRV_fn_pstLoadGeometry
    // is used up, so the meshes and materials can be looked at here.
    auto* pst = Trov::CellToPointer<GDRV_st_Geometry>(ulCell);
    if (!pst)
        return;
    // Covers the records of every level. One left free because its element was passed over has no
    // mesh and is stepped over.
    for (u32 i = 0; i < pst->m_ucRecordCount; ++i) {
        GDRV_st_GeometryElement& st = pst->m_astElements[i];
        if (!st.m_pstMesh)
            continue;
        // The element keeps its own copy of the word, and GDRV_fn_ucFindElementByWord searches
        // that copy without going to the mesh.
        st.m_ulMeshWord = st.m_pstMesh->m_ulMeshWord;
        st.m_ulMeshFlags = st.m_pstMesh->m_ulFlags;
        // Materials are filled up before they are searched, so the list that HasFlaggedMaterial
        // sees is the final one.
        GDRV_fn_bFixElementMaterials(&st);
        if (HasFlaggedMaterial(st))
            st.m_ucFlags |= GDRV_C_ucElementFlaggedMaterial;
    }
    // Records are laid out level by level, n to each. With 3 elements, element 1 of LOD 2 is
    // record 1 + 2 * 3 = 7.
    const u32 n = pst->m_ucElementCount;
    for (u32 i = 0; i < n; ++i) {
        GDRV_st_Mesh* p = pst->m_astElements[i].m_pstMesh;
        if (!p)
            continue;
        // Only LOD 0 decides this flag; GDRV_fn_ucSelectLod uses it to choose level 1 where it
        // would otherwise choose level 0.
        if (p->m_ulFlags & GDRV_C_ulMeshAuxiliary)
            pst->m_ulDerivedFlags |= GDRV_C_ulGeometryAuxiliaryMesh;
        // With this flag each level keeps the buffers it was loaded with. The test comes after the
        // auxiliary one, which applies either way.
        if (pst->m_ucFlags & GDRV_C_ulGeometryOwnBuffers)
            continue;
        for (u32 j = 1; j < pst->m_ucLodCount; ++j)
            if (GDRV_st_Mesh* q = pst->m_astElements[i + j * n].m_pstMesh)
                ShareLodZero(p, q);
    }
}

// Supplies default weights where the entry gave none, then passes the list to the skeleton for its
// weighted centre. It must run after the skeleton pointer is set, because bones are looked up
// there.
void BuildWeights(GDRV_st_Geometry* pst, u32 ulFlags)
{
    // An entry that carries the weights flag keeps its list even if that list is empty; the
    // defaults are for entries without the flag.
    if (!(ulFlags & GDRV_C_ulGeometryWeights) && pst->m_stWeights.m_ulCount == 0 && pst->m_pstSkeleton) {
        for (const GDRV_st_DefaultBoneWeight& st : GDRV_C_astDefaultBoneWeights) {
            // The table names bones by key, but the list needs the skeleton's own index. A bone
            // this skeleton lacks is left out, and normalising afterwards spreads the whole over
            // those found.
            const u8 ucBone = GDRV_fn_ucFindBone(pst->m_pstSkeleton, st.m_ulKey);
            if (ucBone != GDRV_C_ucNoBone)
                GDRV_fn_vSetBoneWeight(&pst->m_stWeights, ucBone, st.m_fWeight);
        }
        GDRV_fn_vNormaliseBoneWeights(&pst->m_stWeights);
    }
    if (pst->m_pstSkeleton) {
        const u32 ulCount = pst->m_stWeights.m_ulCount;
        const auto* pstWeights = ENG_fn_pArrayData<GDRV_st_BoneWeight>(&pst->m_stWeights);
        u8 aucBones[256];
        f32 afWeights[256];
        // The arrays on the stack have 256 places, so a longer list is cut there.
        const u32 ulUsed = std::min<u32>(ulCount, 256);
        u32 ulKept = 0;
        for (u32 i = 0; i < ulUsed; ++i)
            if (pstWeights[i].m_ulBone < GDRV_C_ucNoBone) {
                // List entries hold 32-bit bone numbers, and those too large to be a bone index
                // are left out. Bones and weights close up together, so equal positions still
                // belong together.
                aucBones[ulKept] = static_cast<u8>(pstWeights[i].m_ulBone);
                afWeights[ulKept++] = pstWeights[i].m_fNormalised;
            }
        GDRV_fn_vComputeWeightedCentre(pst->m_pstSkeleton, aucBones, afWeights, ulKept);
    }
}

// Completion of the skeleton load.
void WeightStep(u32 ulCell, u32 ulFlags, u32, u32)
{
    // The flag word travels with the request because the geometry keeps only its low byte.
    if (auto* pst = Trov::CellToPointer<GDRV_st_Geometry>(ulCell))
        BuildWeights(pst, ulFlags);
}

// Gives back one reference for each slot and empties it, but leaves the array itself to the
// caller. A null array is accepted, as an element without materials has none.
void ReleaseMaterials(MAT_st_Material** ppst, u32 ulCount)
{
    for (u32 i = 0; ppst && i < ulCount; ++i) {
        GDRV_fn_vReleaseMaterial(ppst[i]);
        ppst[i] = nullptr;
    }
}

// Lays rows of a new width or count out: entries of both kept, new ones
// empty, dropped ones released.
void RelayRows(GDRV_st_GeometryElement* pst, u32 ulRows, u32 ulWidth)
{
    // Rows lie one after another in a flat array, so a new width moves entries: going from 2 to 3
    // columns, row 1 column 1 moves from index 3 to index 4.
    const u32 ulOldRows = pst->m_ucRowCount, ulOldWidth = pst->m_ucMaterialCount;
    MAT_st_Material** ppstRows = ENG_fn_pNewZeroed16<MAT_st_Material*>(ulRows * ulWidth);
    u8* pucBytes = ENG_fn_pNewZeroed16<u8>(ulRows * ulWidth);
    // A product of zero needs no arrays, so null is no failure then. Otherwise both arrays must
    // exist, or the old rows stay as they are.
    if (ulRows * ulWidth != 0 && (!ppstRows || !pucBytes)) {
        Free(ppstRows);
        Free(pucBytes);
        return;
    }
    for (u32 r = 0; r < ulOldRows; ++r)
        for (u32 c = 0; c < ulOldWidth; ++c) {
            MAT_st_Material*& pstOld = pst->m_ppstRows[r * ulOldWidth + c];
            if (r < ulRows && c < ulWidth) {
                // The reference moves with the pointer, so no count changes.
                ppstRows[r * ulWidth + c] = pstOld;
                pucBytes[r * ulWidth + c] = pst->m_pucRowBytes[r * ulOldWidth + c];
            } else {
                GDRV_fn_vReleaseMaterial(pstOld);
            }
            pstOld = nullptr;
        }
    Free(pst->m_ppstRows);
    Free(pst->m_pucRowBytes);
    pst->m_ppstRows = ppstRows;
    pst->m_pucRowBytes = pucBytes;
    // Only the row count is stored here. When the width changes too,
    // GDRV_fn_vResizeElementMaterials sets m_ucMaterialCount afterwards, and until then it still
    // gives the old width.
    pst->m_ucRowCount = static_cast<u8>(ulRows);
}

}  // namespace

// ---- the resource ----

void* GDRV_fn_pstLoadGeometry(s32 lIndex, void*, u32, u32)
{
    // Works in two passes over one buffer: the first measures and checks, the second goes back to
    // the LOD table, fills the geometry and makes the requests. FinishElements and WeightStep do
    // what needs the loaded objects.
    const u32 ulSize = BIG_fn_ulOpenEntry(lIndex);
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    if (ulSize == 0 || !pBuffer || !pBuffer->m_pstRecord)
        return nullptr;
    // Everything is read and checked before anything is made or requested:
    // a damaged entry is refused whole.
    auto* pstHead = static_cast<GeometryHead*>(Trov::GetDefaultAllocator()->Alloc(sizeof(GeometryHead)));
    if (!pstHead)
        return nullptr;
    GeometryHead& h = *pstHead;
    GDRV_st_Geometry* pst = nullptr;
    const bool bHead = ReadHead(pBuffer, &h);
    // Marks the start of the LOD table, where the second pass takes up again.
    const LOA_st_ReadMark stLods = LOA_fn_stMark(pBuffer);
    bool bWhole = false;
    if (bHead && !LOA_fn_bIsOverrun(pBuffer)) {
        // Each entry is two words, a distance and a value. They are only passed over here to reach
        // the element heads; ReadHead has checked that they fit.
        for (u32 i = 0; i < h.m_ulLodEntries * 2; ++i)
            LOA_fn_ulReadInt(pBuffer);
        // Tells damaged data from a lack of memory: when this is true and there is still no
        // geometry, the entry is not reported as damaged.
        bWhole = ReadElementHeads(pBuffer, &h);
        if (bWhole)
            pst = GDRV_fn_pstAllocGeometry(h.m_ucElements, h.m_ulLods);
    }
    if (!pst) {
        Trov::GetDefaultAllocator()->Free(pstHead);
        if (!bWhole)
            LOA_fn_vReportDamagedEntry(lIndex, GDRV_C_uwTypeGeometry);
        return nullptr;
    }
    // The LOD table, then the elements' keys in file order.
    LOA_fn_vRewind(pBuffer, stLods);
    if (h.m_ulLodEntries && ENG_fn_bArrayResize(&pst->m_stLods, sizeof(GDRV_st_LodEntry), h.m_ulLodEntries))
        for (u32 i = 0; i < h.m_ulLodEntries; ++i) {
            GDRV_st_LodEntry st;
            st.m_fDistance = LOA_fn_fReadFloat(pBuffer);
            st.m_ulValue = LOA_fn_ulReadInt(pBuffer);
            ENG_fn_pArrayPush(&pst->m_stLods, sizeof st, &st);
        }
    // Only the low byte is kept, and FinishElements tests the own-buffers bit in it. Code that
    // needs higher flags must use the head while it lasts.
    pst->m_ucFlags = static_cast<u8>(h.m_ulFlags);
    pst->m_fTransitionWidth = h.m_fTransitionWidth;
    std::copy(std::begin(h.m_afAngles), std::end(h.m_afAngles), pst->m_afAngles);
    if (h.m_ulFlags & GDRV_C_ulGeometryBoneTable)
        if ((pst->m_pstBoneTable = ENG_fn_pNewZeroed16<GDRV_st_SharedBoneTable>(1))) {
            // The block was zeroed, so places past the entry's count read as 0. The count itself
            // is not kept.
            std::copy(h.m_aulBones, h.m_aulBones + h.m_ulBoneCount, pst->m_pstBoneTable->m_aulValues);
            // This geometry is the first holder; clones add themselves through
            // GDRV_fn_bHoldSharedTable.
            pst->m_pstBoneTable->m_uwRefCount = 1;
        }
    // A bone named twice keeps its last weight, and weights near zero are left out, so the list
    // can be shorter than the entry's count.
    if (h.m_ulFlags & GDRV_C_ulGeometryWeights) {
        for (u32 i = 0; i < h.m_ulWeightCount; ++i)
            GDRV_fn_vSetBoneWeight(&pst->m_stWeights, h.m_aulWeightBones[i], h.m_afWeights[i]);
        GDRV_fn_vNormaliseBoneWeights(&pst->m_stWeights);
    }

    const BIG_Key ulOwnKey = BIG_fn_ulIndexToKey(lIndex);
    // The linked key comes first in the key list and must be read now, but its request waits until
    // after the elements. Made earlier, it would take a use of the completion record meant for
    // them.
    const BIG_Key ulLinkedKey =
        (h.m_ulFlags & GDRV_C_ulGeometryLinked) ? LOA_fn_ulReadReference(pBuffer) : BIG_C_ulNoKey;
    // One use more than the element requests, given up after the last of
    // them: the finishing step cannot run while records are still being filled.
    LOA_fn_vSetRequestNotify(&FinishElements, h.m_ulRequests + 1, Trov::PointerToCell(pst), 0, 0, 0);
    const u32 n = h.m_ucElements;
    // ulHead runs on across the levels to stay in step with the file, while ulUsed starts again at
    // each level, so that a level's records begin at ulLod * n.
    for (u32 ulLod = 0, ulHead = 0; ulLod < h.m_ulLods; ++ulLod) {
        u32 ulUsed = 0;
        for (u32 e = 0; e < n; ++e, ++ulHead) {
            const ElementHead& stHead = h.m_astElements[ulHead];
            const u32 ulMaterials = stHead.m_ucMaterials;
            const u32 ulRowKeys = u32(stHead.m_ucRows) * ulMaterials;
            // The next free record of this level. With 3 elements, if the first of LOD 1 is passed
            // over, the second takes record 3.
            GDRV_st_GeometryElement& st = pst->m_astElements[ulLod * n + ulUsed];
            // Read before anything can fail, so the key list stays in step whatever becomes of
            // this element.
            const BIG_Key ulMeshKey = LOA_fn_ulReadReference(pBuffer);
            MAT_st_Material** ppstMaterials = ENG_fn_pNewZeroed16<MAT_st_Material*>(ulMaterials);
            MAT_st_Material** ppstRows = ENG_fn_pNewZeroed16<MAT_st_Material*>(ulRowKeys);
            u8* pucRowBytes = ENG_fn_pNewZeroed16<u8>(ulRowKeys);
            const bool bArrays = (!ulMaterials || ppstMaterials) && (!ulRowKeys || (ppstRows && pucRowBytes));
            // Request is not reached when an array is missing, which is why the branch below gives
            // up the mesh's use itself in that case only.
            if (!bArrays || !Request(ulMeshKey, GDRV_C_uwTypeMesh, reinterpret_cast<void**>(&st.m_pstMesh))) {
                // The record stays free for the next element; this one's
                // keys are passed over, each use of the record given up.
                if (bArrays)
                    st.m_pstMesh = nullptr;
                else
                    SkipRequest();
                // With 2 materials and 3 rows this passes over 8 keys and gives up 8 uses; with
                // the mesh's own that makes the 9 counted for the element.
                for (u32 k = 0; k < ulMaterials + ulRowKeys; ++k) {
                    LOA_fn_ulReadReference(pBuffer);
                    SkipRequest();
                }
                Free(ppstMaterials);
                Free(ppstRows);
                Free(pucRowBytes);
                continue;
            }
            // The record counts as used only now that its mesh is requested. From here the element
            // owns the three arrays, and the requests below are given addresses of slots inside
            // them, so the arrays must stay in place while loads are pending.
            ++ulUsed;
            st.m_ucFlags = stHead.m_ucFlags;
            st.m_ucMaterialCount = static_cast<u8>(ulMaterials);
            st.m_ucRowCount = stHead.m_ucRows;
            st.m_ppstMaterials = ppstMaterials;
            st.m_ppstRows = ppstRows;
            st.m_pucRowBytes = pucRowBytes;
            for (u32 k = 0; k < ulMaterials; ++k) {
                const BIG_Key ulKey = LOA_fn_ulReadReference(pBuffer);
                if (!Request(ulKey, kTypeMaterial, reinterpret_cast<void**>(&ppstMaterials[k]))) {
                    // A material that cannot be had draws as the renderer's default.
                    ppstMaterials[k] = GDRV_fn_pstDefaultMaterial();
                    // The slot needs a reference of its own even to the default material, since
                    // clearing the element gives one back for each slot.
                    if (!GDRV_fn_bAddMaterialRef(ppstMaterials[k]))
                        ppstMaterials[k] = nullptr;
                }
            }
            // Unlike a main material, a row entry that cannot be had stays null, with no default
            // put in its place.
            for (u32 k = 0; k < ulRowKeys; ++k)
                Request(LOA_fn_ulReadReference(pBuffer), kTypeMaterial, reinterpret_cast<void**>(&ppstRows[k]));
        }
    }
    // Gives up the extra use. Once the element requests are complete as well, FinishElements can
    // run.
    SkipRequest();

    // A geometry that names itself is left unlinked: holding a reference to itself, it would never
    // reach its last release.
    if (ulLinkedKey != ulOwnKey && BIG_fn_uwGetKeyType(ulLinkedKey) == GDRV_C_uwTypeGeometry)
        LOA_fn_bResolveReference(ulLinkedKey, reinterpret_cast<void**>(&pst->m_pstLinked), 1);
    const BIG_Key ulSkeletonKey = LOA_fn_ulReadReference(pBuffer);
    if (ulSkeletonKey != BIG_C_ulNoKey) {
        // A record with a single use, which the skeleton request takes even if the key is of the
        // wrong type. Without a skeleton key there is no WeightStep, and weights from the entry
        // were normalised above.
        LOA_fn_vSetRequestNotify(&WeightStep, 1, Trov::PointerToCell(pst), h.m_ulFlags, 0, 0);
        Request(ulSkeletonKey, GDRV_C_uwTypeSkeleton, reinterpret_cast<void**>(&pst->m_pstSkeleton));
    }
    Trov::GetDefaultAllocator()->Free(pstHead);
    return pst;
}

// Makes one zeroed block that holds the geometry and all its element records, so a single free
// releases both. The reference count starts at 0; holders add themselves with
// GDRV_fn_bHoldGeometry.
GDRV_st_Geometry* GDRV_fn_pstAllocGeometry(u32 ulElements, u32 ulLods)
{
    const u32 ulRecords = ulElements * ulLods;
    // Each factor is tested as well as the product: 65536 by 65536 would wrap to 0, and 0 elements
    // by 300 levels is also 0, yet the counts are stored as bytes.
    if (ulElements > 255 || ulLods > 255 || ulRecords > 255)
        return nullptr;
    // Rounds the header up to a multiple of 16, so the records after it start aligned: 200 bytes
    // would become 208.
    const u32 ulHeader = (sizeof(GDRV_st_Geometry) + 15) & ~15u;
    auto* pst = static_cast<GDRV_st_Geometry*>(
        ENG_fn_pAlignedAlloc16(ulHeader + ulRecords * static_cast<u32>(sizeof(GDRV_st_GeometryElement))));
    if (!pst)
        return nullptr;
    std::memset(static_cast<void*>(pst), 0, ulHeader + ulRecords * sizeof(GDRV_st_GeometryElement));
    pst->m_ucElementCount = static_cast<u8>(ulElements);
    pst->m_ucRecordCount = static_cast<u8>(ulRecords);
    pst->m_ucLodCount = static_cast<u8>(ulLods);
    pst->m_astElements = reinterpret_cast<GDRV_st_GeometryElement*>(reinterpret_cast<u8*>(pst) + ulHeader);
    // Zero is a valid element number, so having no mirror must be written in explicitly after the
    // clearing.
    for (u32 i = 0; i < ulRecords; ++i)
        pst->m_astElements[i].m_ucMirrorElement = GDRV_C_ucNoElement;
    return pst;
}

// Finds a record by level and element: with 4 elements to a level, element 1 of LOD 2 is record 9.
// A number out of range gives null, which callers must expect.
GDRV_st_GeometryElement* GDRV_fn_pstGetElement(GDRV_st_Geometry* pstGeometry, u32 ulLod, u32 ulElement)
{
    if (!pstGeometry || ulLod >= pstGeometry->m_ucLodCount || ulElement >= pstGeometry->m_ucElementCount)
        return nullptr;
    return &pstGeometry->m_astElements[ulLod * pstGeometry->m_ucElementCount + ulElement];
}

// Adds several holders at once. On false, which null also gives, the caller has no hold and must
// not keep the pointer.
bool GDRV_fn_bHoldGeometry(GDRV_st_Geometry* pst, u16 uwHolders)
{
    static ENG_st_HolderKind s_stKind("GDRV: geometry");
    return pst && ENG_fn_bTakeHolders(&pst->m_uwRefCount, uwHolders, &s_stKind);
}

bool GDRV_fn_bHoldSharedTable(GDRV_st_SharedBoneTable* pst)
{
    static ENG_st_HolderKind s_stKind("GDRV: shared bone table");
    return pst && ENG_fn_bTakeHolder(&pst->m_uwRefCount, &s_stKind);
}

// Gives back one reference and returns how many are left. Counts of 0 and 1 both mean the last
// holder, so a geometry that nobody has held yet is freed by one call.
s16 GDRV_fn_sReleaseGeometry(GDRV_st_Geometry* pst)
{
    if (!pst)
        return 0;
    if (pst->m_uwRefCount > 1)
        return static_cast<s16>(--pst->m_uwRefCount);
    pst->m_uwRefCount = 0;
    for (u32 i = 0; i < pst->m_ucRecordCount; ++i)
        GDRV_fn_vClearGeometryElement(&pst->m_astElements[i]);
    // The key manager must forget the object before its memory goes, or a lookup could still hand
    // out the old address.
    BIG_fn_bForgetObject(pst);
    GDRV_fn_vReleaseSkeleton(pst->m_pstSkeleton);
    GDRV_fn_vDropSharedTable(pst->m_pstBoneTable);
    ENG_fn_vArrayFree(&pst->m_stLods);
    ENG_fn_vArrayFree(&pst->m_stWeights);
    // Follows the chain of linked geometries, each giving back one reference; a null link ends it.
    GDRV_fn_sReleaseGeometry(pst->m_pstLinked);
    ENG_fn_vAlignedFree16(pst);
    return 0;
}

// The clone has its own LOD and weight lists and its own element records, but shares meshes,
// materials, skeleton, bone table and linked geometry by reference. Its own count starts at 0.
GDRV_st_Geometry* GDRV_fn_pstCloneGeometry(const GDRV_st_Geometry* pstSource)
{
    if (!pstSource)
        return nullptr;
    GDRV_st_Geometry* pst = GDRV_fn_pstAllocGeometry(pstSource->m_ucElementCount, pstSource->m_ucLodCount);
    if (!pst)
        return nullptr;
    pst->m_ucFlags = pstSource->m_ucFlags;
    pst->m_fTransitionWidth = pstSource->m_fTransitionWidth;
    pst->m_ulDerivedFlags = pstSource->m_ulDerivedFlags;
    std::copy(std::begin(pstSource->m_afAngles), std::end(pstSource->m_afAngles), pst->m_afAngles);
    // A clone goes without a skeleton, bone table or linked geometry whose
    // count is full.
    pst->m_pstSkeleton = GDRV_fn_bHoldSkeleton(pstSource->m_pstSkeleton) ? pstSource->m_pstSkeleton : nullptr;
    pst->m_pstBoneTable = GDRV_fn_bHoldSharedTable(pstSource->m_pstBoneTable) ? pstSource->m_pstBoneTable : nullptr;
    // Two lists of different entry size go through the same steps; comparing addresses tells which
    // one is in hand.
    for (const ENG_st_Array* pstArray : {&pstSource->m_stLods, &pstSource->m_stWeights}) {
        ENG_st_Array& stCopy = pstArray == &pstSource->m_stLods ? pst->m_stLods : pst->m_stWeights;
        const u32 ulSize = pstArray == &pstSource->m_stLods ? sizeof(GDRV_st_LodEntry) : sizeof(GDRV_st_BoneWeight);
        // Resizing makes room without setting the count, so the count is written after the copy.
        // If there is no memory, the clone's list stays empty.
        if (pstArray->m_ulCount && ENG_fn_bArrayResize(&stCopy, ulSize, pstArray->m_ulCount)) {
            std::memcpy(stCopy.m_pData, pstArray->m_pData, size_t(pstArray->m_ulCount) * ulSize);
            stCopy.m_ulCount = pstArray->m_ulCount;
        }
    }
    for (u32 i = 0; i < pst->m_ucRecordCount; ++i) {
        GDRV_fn_vCopyGeometryElement(&pst->m_astElements[i], &pstSource->m_astElements[i]);
        // GDRV_fn_vCopyGeometryElement leaves m_ucFlags alone, so it is set here with the mark of
        // a clone added.
        pst->m_astElements[i].m_ucFlags = pstSource->m_astElements[i].m_ucFlags | GDRV_C_ucElementCloned;
    }
    pst->m_pstLinked = GDRV_fn_bHoldGeometry(pstSource->m_pstLinked) ? pstSource->m_pstLinked : nullptr;
    return pst;
}

void GDRV_fn_vSetGeometrySkeleton(GDRV_st_Geometry* pst, GDRV_st_Skeleton* pstSkeleton)
{
    // A skeleton whose count is full is not taken: the geometry keeps its own.
    if (!pst || pst->m_pstSkeleton == pstSkeleton || (pstSkeleton && !GDRV_fn_bHoldSkeleton(pstSkeleton)))
        return;
    // The new skeleton is already held by the test above, so the old one can go. The bone table
    // goes with it.
    GDRV_fn_vDropSharedTable(pst->m_pstBoneTable);
    pst->m_pstBoneTable = nullptr;
    GDRV_fn_vReleaseSkeleton(pst->m_pstSkeleton);
    pst->m_pstSkeleton = pstSkeleton;
    // Weights name bones by index, and an index means another bone in another skeleton. The list
    // is emptied but not rebuilt here.
    pst->m_stWeights.m_ulCount = 0;
}

u8 GDRV_fn_ucSelectLod(const GDRV_st_Geometry* pst, f32 fDistance, f32* pfFade, u8* pucBlendLod, f32* pfBlend)
{
    *pucBlendLod = GDRV_C_ucNoLod;
    *pfBlend = 0.0f;
    if (!pst)
        return 0;
    const bool bCharacter = pst->m_pstSkeleton != nullptr;
    // The factor scales the distance, not the table: with a factor of 2 an object at 30 is judged
    // as if at 60 and reaches the coarser levels sooner.
    const f32 a = fDistance * (bCharacter ? GDRV_g_fCharacterMeshLodFactor : GDRV_g_fEnvMeshLodFactor);
    const auto* t = ENG_fn_pArrayData<GDRV_st_LodEntry>(&pst->m_stLods);
    const u32 c = pst->m_stLods.m_ulCount;
    u32 i = 1;
    if (c > 1) {
        // Stops at the first later entry that is not nearer than a. With distances 0, 20 and 50
        // and a = 30, i ends at 2 and d becomes 1.
        while (i < c && t[i].m_fDistance < a)
            ++i;
    }
    s32 d = static_cast<s32>(i) - 1;
    const f32 w = pst->m_fTransitionWidth * GDRV_g_fMeshLodTransitionFactor;
    if (c > 1 && w > 0.0f) {
        // Half the width lies on each side of a boundary. The width is above zero here, so the
        // divisions below have a proper divisor.
        const f32 h = w * 0.5f;
        // Close before the next boundary: with a width of 10, a boundary at 50 and a = 48, the
        // blend with the next level is 1 - 2 / 5 = 0.6.
        if (static_cast<u32>(d + 1) < c && h > t[d + 1].m_fDistance - a) {
            *pfBlend = 1.0f - (t[d + 1].m_fDistance - a) / h;
            *pucBlendLod = static_cast<u8>(d + 1);
        }
        // Close behind the boundary just passed: at a = 22 with a boundary at 20 the blend with
        // the level before is again 0.6. If both boundaries are in reach, this result replaces the
        // first.
        if (t[d].m_fDistance > 0.0f && h > a - t[d].m_fDistance) {
            *pfBlend = 1.0f - (a - t[d].m_fDistance) / h;
            *pucBlendLod = static_cast<u8>(d - 1);
        }
    }
    if (c <= 1 || t[0].m_fDistance <= 0.0f) {
        *pfFade = -1.0f;
    } else if (d == 0 && a > t[0].m_fDistance) {
        // Between the first two distances level 1 is chosen already and fades in: with 10 and 20,
        // a = 15 gives level 1 and a fade of 0.5.
        d = 1;
        const f32 fSpan = t[1].m_fDistance - t[0].m_fDistance;
        *pfFade = fSpan > 0.0f ? (std::min(a, t[1].m_fDistance) - t[0].m_fDistance) / fSpan : 0.0f;
    } else if (d == 0) {
        // Nearer than the first distance: with an auxiliary mesh level 1 is chosen at fade 0,
        // otherwise level 0 without a fade, marked by -1.
        if (pst->m_ulDerivedFlags & GDRV_C_ulGeometryAuxiliaryMesh) {
            d = 1;
            *pfFade = 0.0f;
        } else {
            *pfFade = -1.0f;
        }
    } else if (d == 1) {
        *pfFade = 1.0f;
    }
    // A setting moves the chosen level and the blend level alike, after the distances have been
    // judged, so fade and blend amounts do not depend on it.
    const s32 s = bCharacter ? GDRV_g_lCharacterStartingMeshLod : GDRV_g_lEnvStartingMeshLod;
    const s32 lLast = std::max<s32>(pst->m_ucLodCount, 1) - 1;
    if (*pucBlendLod != GDRV_C_ucNoLod)
        *pucBlendLod = static_cast<u8>(std::clamp<s32>(*pucBlendLod + s, 0, lLast));
    // Kept within the levels that exist: level 1 moved by 2 in a geometry of three levels gives 2,
    // not 3.
    return static_cast<u8>(std::clamp<s32>(d + s, 0, lLast));
}

// Searches every level and returns the first match as a record number, not as an element within
// its level: with 4 elements to a level, 9 means element 1 of LOD 2.
u8 GDRV_fn_ucFindElementByWord(const GDRV_st_Geometry* pst, u32 ulWord)
{
    for (u32 i = 0; pst && i < pst->m_ucRecordCount; ++i)
        if (pst->m_astElements[i].m_ulMeshWord == ulWord)
            return static_cast<u8>(i);
    return GDRV_C_ucNoElement;
}

// ---- elements ----

void GDRV_fn_vClearGeometryElement(GDRV_st_GeometryElement* pst)
{
    if (!pst)
        return;
    // A text's mesh gives its glyph-cache entry back as it goes.
    if (pst->m_pstMesh && pst->m_pstMesh->m_uwRefCount <= 1)
        GDRV_fn_vGiveBackGlyphEntry(GDRV_g_pstTextContext, pst->m_pstMesh->m_pstVertexBuffer);
    GDRV_fn_vReleaseMesh(pst->m_pstMesh);
    pst->m_pstMesh = nullptr;
    // Rows go first, while the material count still gives their width; the other way round they
    // would be laid out again only to be dropped.
    GDRV_fn_vResizeElementMaterialRows(pst, 0);
    GDRV_fn_vResizeElementMaterials(pst, 0);
}

void GDRV_fn_vCopyGeometryElement(GDRV_st_GeometryElement* pstDestination, const GDRV_st_GeometryElement* pstSource)
{
    if (!pstDestination || !pstSource || pstDestination == pstSource)
        return;
    // A mesh whose count is full is not held: the copy draws none rather than
    // keep a mesh its materials were not made for.
    GDRV_st_Mesh* pstMesh = GDRV_fn_bHoldMesh(pstSource->m_pstMesh) ? pstSource->m_pstMesh : nullptr;
    // The source's mesh was held before this release, so it survives even when both elements had
    // the same one.
    GDRV_fn_vReleaseMesh(pstDestination->m_pstMesh);
    pstDestination->m_pstMesh = pstMesh;
    GDRV_fn_vResizeElementMaterialRows(pstDestination, 0);
    GDRV_fn_vResizeElementMaterials(pstDestination, 0);
    const u32 m = pstSource->m_ucMaterialCount, r = pstSource->m_ucRowCount;
    GDRV_fn_vResizeElementMaterials(pstDestination, m);
    // Runs to the destination's count, not the source's: if the resize found no memory, the count
    // is still 0 and nothing is written.
    for (u32 i = 0; i < pstDestination->m_ucMaterialCount; ++i) {
        MAT_st_Material* pstMaterial = pstSource->m_ppstMaterials[i];
        pstDestination->m_ppstMaterials[i] = GDRV_fn_bAddMaterialRef(pstMaterial) ? pstMaterial : nullptr;
    }
    // Rows can only follow the materials, because their width is the material count just set.
    GDRV_fn_vResizeElementMaterialRows(pstDestination, r);
    for (u32 i = 0; i < u32(pstDestination->m_ucRowCount) * pstDestination->m_ucMaterialCount; ++i) {
        MAT_st_Material* pstRow = pstSource->m_ppstRows[i];
        pstDestination->m_ppstRows[i] = GDRV_fn_bAddMaterialRef(pstRow) ? pstRow : nullptr;
        pstDestination->m_pucRowBytes[i] = pstSource->m_pucRowBytes[i];
    }
    pstDestination->m_ulMeshWord = pstSource->m_ulMeshWord;
    pstDestination->m_ulMeshFlags = pstSource->m_ulMeshFlags;
    pstDestination->m_ucMirrorElement = pstSource->m_ucMirrorElement;
    pstDestination->m_ucFlags2 = pstSource->m_ucFlags2;
}

// Makes sure every sub-mesh's material index has a slot. True means that nothing had to change,
// false that some index was out of range and the list was to be extended.
bool GDRV_fn_bFixElementMaterials(GDRV_st_GeometryElement* pst)
{
    if (!pst || !pst->m_pstMesh)
        return true;
    u32 ulLargest = 0;
    bool bAllFit = true;
    for (u32 i = 0; i < pst->m_pstMesh->m_ucSubMeshCount; ++i) {
        const u32 ulIndex = pst->m_pstMesh->m_astSubMeshes[i].m_ucMaterial;
        if (ulIndex >= pst->m_ucMaterialCount) {
            bAllFit = false;
            ulLargest = std::max(ulLargest, ulIndex);
        }
    }
    if (bAllFit)
        return true;
    const u32 ulOld = pst->m_ucMaterialCount;
    // With 2 materials and a sub-mesh using index 4, the list grows to 5 and slots 2 to 4 take the
    // first material.
    GDRV_fn_vResizeElementMaterials(pst, ulLargest + 1);
    // Read after the resize, which replaces the array. An element that had no materials gets empty
    // slots.
    MAT_st_Material* pstFirst = ulOld ? pst->m_ppstMaterials[0] : nullptr;
    for (u32 i = ulOld; i < pst->m_ucMaterialCount; ++i) {
        pst->m_ppstMaterials[i] = GDRV_fn_bAddMaterialRef(pstFirst) ? pstFirst : nullptr;
    }
    return false;
}

void GDRV_fn_vResizeElementMaterials(GDRV_st_GeometryElement* pst, u32 ulCount)
{
    if (!pst || ulCount > 255 || ulCount == pst->m_ucMaterialCount)
        return;
    // Each row is as wide as the material list, so rows are laid out again first, while
    // m_ucMaterialCount still tells their old width.
    if (pst->m_ucRowCount)
        RelayRows(pst, pst->m_ucRowCount, ulCount);
    if (ulCount == 0) {
        ReleaseMaterials(pst->m_ppstMaterials, pst->m_ucMaterialCount);
        Free(pst->m_ppstMaterials);
        pst->m_ppstMaterials = nullptr;
        pst->m_ucMaterialCount = 0;
        return;
    }
    MAT_st_Material** ppst = ENG_fn_pNewZeroed16<MAT_st_Material*>(ulCount);
    if (!ppst)
        return;
    const u32 ulKept = std::min<u32>(ulCount, pst->m_ucMaterialCount);
    // Kept entries move with their references; only those past the new count are released below.
    for (u32 i = 0; i < ulKept; ++i)
        ppst[i] = pst->m_ppstMaterials[i];
    for (u32 i = ulKept; i < pst->m_ucMaterialCount; ++i)
        GDRV_fn_vReleaseMaterial(pst->m_ppstMaterials[i]);
    Free(pst->m_ppstMaterials);
    pst->m_ppstMaterials = ppst;
    pst->m_ucMaterialCount = static_cast<u8>(ulCount);
}

// Changes the number of rows and keeps their width: added rows are empty and dropped ones give
// back their materials. More than 255 is ignored, since the count is a byte.
void GDRV_fn_vResizeElementMaterialRows(GDRV_st_GeometryElement* pst, u32 ulRows)
{
    if (!pst || ulRows > 255 || ulRows == pst->m_ucRowCount)
        return;
    RelayRows(pst, ulRows, pst->m_ucMaterialCount);
}

// Puts a material into a slot, growing the list if needed. The slot takes its own reference and
// the caller keeps theirs; null empties the slot. Slot 255 is refused because it would need a
// count of 256.
void GDRV_fn_vSetElementMaterial(GDRV_st_GeometryElement* pst, MAT_st_Material* pstMaterial, u32 ulSlot)
{
    if (!pst || ulSlot >= 255)
        return;
    if (ulSlot >= pst->m_ucMaterialCount)
        GDRV_fn_vResizeElementMaterials(pst, ulSlot + 1);
    if (ulSlot >= pst->m_ucMaterialCount)
        return;
    // A material that cannot be held leaves the slot as it was.
    if (pstMaterial && !GDRV_fn_bAddMaterialRef(pstMaterial))
        return;
    // The old material is released only after the new one is held, so setting the same material
    // again cannot free it in between.
    GDRV_fn_vReleaseMaterial(pst->m_ppstMaterials[ulSlot]);
    pst->m_ppstMaterials[ulSlot] = pstMaterial;
}

// Gives the element a material of its own, which can be changed without affecting others that hold
// the original. If no copy can be made, the shared one stays.
void GDRV_fn_vCloneElementMaterial(u32 ulSlot, GDRV_st_GeometryElement* pst)
{
    if (!pst || ulSlot >= pst->m_ucMaterialCount || !pst->m_ppstMaterials[ulSlot])
        return;
    // The copy's one reference (its maker's) becomes the slot's.
    if (MAT_st_Material* pstCopy = GDRV_fn_pstCloneMaterial(pst->m_ppstMaterials[ulSlot])) {
        GDRV_fn_vReleaseMaterial(pst->m_ppstMaterials[ulSlot]);
        pst->m_ppstMaterials[ulSlot] = pstCopy;
    }
}

// ---- bone weights ----

void GDRV_fn_vSetBoneWeight(ENG_st_Array* pstList, u32 ulBone, f32 fWeight)
{
    if (!pstList)
        return;
    auto* pst = ENG_fn_pArrayData<GDRV_st_BoneWeight>(pstList);
    // The list has at most one entry for a bone, so the first match is changed or removed and the
    // search ends.
    for (u32 i = 0; i < pstList->m_ulCount; ++i) {
        if (pst[i].m_ulBone != ulBone)
            continue;
        if (std::fabs(fWeight) < kSmallWeight) {
            // Closes the gap and keeps the order: removing index 1 of 4 moves two entries down.
            std::memmove(&pst[i], &pst[i + 1], (pstList->m_ulCount - i - 1) * sizeof *pst);
            --pstList->m_ulCount;
        } else {
            pst[i].m_fWeight = fWeight;
        }
        return;
    }
    if (std::fabs(fWeight) < kSmallWeight)
        return;
    // The normalised value is 0 until GDRV_fn_vNormaliseBoneWeights runs, so that must follow once
    // a series of changes is complete.
    const GDRV_st_BoneWeight st{ulBone, fWeight, 0.0f};
    ENG_fn_pArrayPush(pstList, sizeof st, &st);
}

void GDRV_fn_vNormaliseBoneWeights(ENG_st_Array* pstList)
{
    if (!pstList)
        return;
    auto* pst = ENG_fn_pArrayData<GDRV_st_BoneWeight>(pstList);
    f32 fSum = 0.0f;
    for (u32 i = 0; i < pstList->m_ulCount; ++i)
        fSum += pst[i].m_fWeight;
    // Weights of 2, 3 and 5 add up to 10 and become 0.2, 0.3 and 0.5. With a sum near zero or
    // below, the weights are taken over unscaled.
    const f32 fFactor = fSum > kSmallWeight ? 1.0f / fSum : 1.0f;
    // The raw weights stay as they are, so the list can be changed and normalised again without
    // losing precision.
    for (u32 i = 0; i < pstList->m_ulCount; ++i)
        pst[i].m_fNormalised = pst[i].m_fWeight * fFactor;
}

void GDRV_fn_vDropSharedTable(GDRV_st_SharedBoneTable* pst)
{
    // The caller must own a count, as the loading geometry does from the start with 1. The pointer
    // comes by value, so a caller that lives on has to clear its own, as
    // GDRV_fn_vSetGeometrySkeleton does.
    if (pst && --pst->m_uwRefCount == 0)
        ENG_fn_vAlignedFree16(pst);
}
