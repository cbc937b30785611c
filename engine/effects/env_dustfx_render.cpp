// Dust-FX render objects: the element meshes as render parts with their
// draw records and material entries, the per-frame upload of the chosen
// instances into alternating buffers, and the draw of one object.
#include <cstring>

#include "engine/effects/env_dustfx.h"
#include "engine/foundation/eng_array.h"
#include "engine/foundation/eng_holder_count.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_compressed_transform.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/gdrv_vertex_formats.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/ren_draw_setup.h"
#include "engine/graphicdxkit/render/ren_effect_passes.h"
#include "engine/graphicdxkit/render/ren_object_lighting.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_memory.h"

namespace {

// Turns dust elements into reference-counted parts, gathers the placements of the chosen cells
// into them each frame, and draws them. A part is built from an element's first geometry record,
// then added to a render object, which gives each sub-mesh a draw record naming its part and
// material entry by index. The upload fills one of two buffers per part and, beside it, a list of
// placement pointers. The draw walks the records and issues one call per listed placement, so
// cells must be chosen and uploaded before it.
constexpr f32 kEmptyMin = 3.4028235e38f;
constexpr u32 kInitialCells = 100;
// The test against this is strictly greater: level 12 itself leaves m_bHighShaderLevel at 0, 13
// sets it.
constexpr s32 kHighPixelShaderLevel = 12;

void ReleaseEntry(ENV_st_DustFXMaterialEntry* m)
{
    // The count is lowered inside the test, so it must be at least 1 on entry. The material
    // reference goes only with the last holder, matching the one taken when the entry was made.
    if (!m || --m->m_uwRefCount > 0)
        return;
    if (m->m_pstMaterial)
        MAT_fn_lReleaseMaterial(m->m_pstMaterial);
    ENG_fn_vAlignedFree16(m);
}

void ReleaseRecord(ENV_st_DustFXDrawRecord* r)
{
    if (r && --r->m_uwRefCount == 0)
        ENG_fn_vAlignedFree16(r);
}

GDRV_st_Buffer* InstanceBuffer(u32 ulBytes)
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    // Zero bytes also gives no buffer, so a part with capacity 0 is passed over by the upload and,
    // with no instances, by the draw.
    if (!poDriver || !poDriver->m_pDevice || !ulBytes)
        return nullptr;
    IDirect3DVertexBuffer9* pBuffer = poDriver->hCreateVertexBuffer(GDRV_C_ulVertexDynamic | GDRV_C_ulVertexWriteOnly, ulBytes);
    return GDRV_fn_pstNewVertexBufferObject(pBuffer, ulBytes, GDRV_C_ucBufferDynamic);
}

// The two instance buffers are dynamic: they go before a device reset and
// come back empty after it (the next upload fills them).
void ReleasePartBuffers(void* pContext)
{
    for (GDRV_st_Buffer*& b : static_cast<ENV_st_DustFXPart*>(pContext)->m_apstBuffers) {
        if (b)
            GDRV_fn_vReleaseBuffer(b);
        // The null tells CreatePartBuffers which slots to fill again, and makes a second release
        // do nothing.
        b = nullptr;
    }
}

void CreatePartBuffers(void* pContext)
{
    // This has the form of a device listener callback, so the part arrives as an untyped context.
    // Slots that still hold a buffer are left alone, which makes a repeated call harmless.
    auto* p = static_cast<ENV_st_DustFXPart*>(pContext);
    for (GDRV_st_Buffer*& b : p->m_apstBuffers)
        if (!b)
            b = InstanceBuffer(p->m_ulCapacity * p->m_ulInstanceBytes);
}

// The material a sub-mesh draws with: the element's own for kind 1, else the
// record's entry its material index names (none beyond the table).
MAT_st_Material* SubMeshMaterial(const ENV_st_DustFXPart* p, const GDRV_st_SubMesh& s)
{
    if (p->m_ucKind == 1)
        return p->m_pstMaterial;
    const GDRV_st_GeometryElement* r = p->m_pstRecord;
    // Indices start at 0, so with three materials index 3 already yields null. MaterialEntry
    // accepts that null and makes an entry without a material.
    if (!r || !r->m_ppstMaterials || s.m_ucMaterial >= r->m_ucMaterialCount)
        return nullptr;
    return r->m_ppstMaterials[s.m_ucMaterial];
}

// An entry for the material with this vertex kind and part kind, shared
// with the sub-meshes that already made one; its index, -1 when memory is out.
s32 MaterialEntry(ENV_st_DustFXRenderObject* o, MAT_st_Material* pMaterial, u32 ulMeshKind, u8 ucPartKind)
{
    const u32 ulFlags = (ulMeshKind ? ENV_C_ulDustFXCompressedMesh : 0u) | (ucPartKind == 1 ? ENV_C_ulDustFXKindOne : ENV_C_ulDustFXOtherKinds);
    // Mesh kind and part kind are packed into one number: mesh kind 1 with part kind 2 gives 6.
    // Pairs stay distinct while the part kind is below 4. DrawRecord passes the result on as the
    // vertex declaration to set.
    const u32 ulVertexKind = ulMeshKind * 4u + ucPartKind;
    for (u32 i = 0; i < o->m_stMaterials.m_ulCount; ++i) {
        ENV_st_DustFXMaterialEntry* m = ENG_fn_pArrayData<ENV_st_DustFXMaterialEntry*>(&o->m_stMaterials)[i];
        // An entry whose count is full is not shared: the sub-mesh gets one of its own.
        static ENG_st_HolderKind s_stKind("ENV: dust material entry");
        // The holder is taken last in the condition, so an entry that differs in any field keeps
        // its count unchanged.
        if (m->m_pstMaterial == pMaterial && m->m_ulVertexKind == ulVertexKind && m->m_ulFlags == ulFlags &&
            ENG_fn_bTakeHolder(&m->m_uwRefCount, &s_stKind))
            return s32(i);
    }
    auto* m = ENG_fn_pNewZeroed16<ENV_st_DustFXMaterialEntry>();
    if (!m)
        return -1;
    m->m_uwRefCount = 1;
    // A material that cannot be held is not kept: the entry draws none.
    m->m_pstMaterial = pMaterial && MAT_fn_bAddMaterialReference(pMaterial) ? pMaterial : nullptr;
    m->m_ulVertexKind = ulVertexKind;
    m->m_ulFlags = ulFlags;
    // When the array cannot grow, releasing the entry returns both its memory and the material
    // reference taken above.
    if (!ENG_fn_bArrayPushPointer(&o->m_stMaterials, m)) {
        ReleaseEntry(m);
        return -1;
    }
    return s32(o->m_stMaterials.m_ulCount - 1);
}

}  // namespace

// ---------------------------------------------------------------- objects

void ENV_fn_vInitDustFXRenderObject(ENV_st_DustFXRenderObject* o)
{
    // Everything is cleared first, so the non-zero defaults and any reference count must be set
    // after this line.
    std::memset(static_cast<void*>(o), 0, sizeof(*o));
    o->m_ulCurrent = 1;
    o->m_bEnabled = 1;
    // The box is inside out, minimum above maximum, so the first real box merged into it replaces
    // both corners entirely.
    o->m_stBounds = GEO_st_Box{{kEmptyMin, kEmptyMin, kEmptyMin}, {-kEmptyMin, -kEmptyMin, -kEmptyMin}};
    // The resize is there for storage only; the count goes back to 0 because no cell has been
    // chosen yet.
    ENG_fn_bArrayResize(&o->m_stCells, sizeof(void*), kInitialCells);
    o->m_stCells.m_ulCount = 0;
    o->m_bHighShaderLevel = GDRV_g_lPixelShaderLevel > kHighPixelShaderLevel ? 1 : 0;
}

ENV_st_DustFXRenderObject* ENV_fn_pstCreateDustFXRenderObject()
{
    auto* o = static_cast<ENV_st_DustFXRenderObject*>(ENG_fn_pAlignedAlloc16(sizeof(ENV_st_DustFXRenderObject)));
    if (!o)
        return nullptr;
    ENV_fn_vInitDustFXRenderObject(o);
    // Initialisation has just zeroed the count, so the creator's own reference is set here and
    // must be given back through ENV_fn_vReleaseDustFXRenderObject.
    o->m_uwRefCount = 1;
    return o;
}

// Returns false for null or when no further holder can be taken. The caller then owns no reference
// and must not release one.
bool ENV_fn_bHoldDustFXRenderObject(ENV_st_DustFXRenderObject* o)
{
    static ENG_st_HolderKind s_stKind("ENV: dust render object");
    return o && ENG_fn_bTakeHolder(&o->m_uwRefCount, &s_stKind);
}

bool ENV_fn_bHoldDustFXPart(ENV_st_DustFXPart* p)
{
    static ENG_st_HolderKind s_stKind("ENV: dust part");
    return p && ENG_fn_bTakeHolder(&p->m_uwRefCount, &s_stKind);
}

void ENV_fn_vReleaseDustFXRenderObject(ENV_st_DustFXRenderObject* o)
{
    if (!o)
        return;
    // Other holders remain, so only the count drops. The last holder falls through with the count
    // still at 1, and everything below is torn down.
    if (o->m_uwRefCount > 1) {
        --o->m_uwRefCount;
        return;
    }
    for (u32 i = 0; i < o->m_stDrawRecords.m_ulCount; ++i)
        ReleaseRecord(ENG_fn_pArrayData<ENV_st_DustFXDrawRecord*>(&o->m_stDrawRecords)[i]);
    // This gives back the hold taken in ENV_fn_vAddDustFXPart; a part its element still refers to
    // lives on.
    for (u32 i = 0; i < o->m_stParts.m_ulCount; ++i)
        ENV_fn_vReleaseDustFXPart(ENG_fn_pArrayData<ENV_st_DustFXPart*>(&o->m_stParts)[i]);
    for (u32 i = 0; i < o->m_stMaterials.m_ulCount; ++i)
        ReleaseEntry(ENG_fn_pArrayData<ENV_st_DustFXMaterialEntry*>(&o->m_stMaterials)[i]);
    // For cells and lights only the pointer arrays are freed. The cells belong to the volume, and
    // the lights were collected without taking a reference.
    for (ENG_st_Array* a :
         {&o->m_stDrawRecords, &o->m_stParts, &o->m_stMaterials, &o->m_stCells, &o->m_stLights, &o->m_stSnapshotLightStore})
        ENG_fn_vArrayFree(a);
    ENG_fn_vAlignedFree16(o);
}

// ---------------------------------------------------------------- parts

ENV_st_DustFXPart* ENV_fn_pstBuildDustFXPart(const ENV_st_DustFXElement* e)
{
    // Each step yields null when the one before it did, so a single test on the record covers a
    // missing element, model, visual or geometry. Only the first geometry record is used.
    const GAO_st_GameObject* pModel = e ? e->m_pstModel : nullptr;
    const GAO_st_Visual* pVisual = pModel && (pModel->m_ulIdentityFlags & GAO_C_ulVisual) ? pModel->m_pstVisual : nullptr;
    const GDRV_st_Geometry* g = pVisual ? pVisual->m_pGeometry : nullptr;
    const GDRV_st_GeometryElement* r = g && g->m_ucRecordCount ? &g->m_astElements[0] : nullptr;
    // A mesh that takes no further holder makes no part.
    if (!r || !r->m_pstMesh || !GDRV_fn_bHoldMesh(r->m_pstMesh))
        return nullptr;
    auto* p = ENG_fn_pNewZeroed16<ENV_st_DustFXPart>();
    if (!p) {
        // The mesh was held before the allocation, so that hold has to be undone on this path.
        GDRV_fn_vReleaseMesh(r->m_pstMesh);
        return nullptr;
    }
    p->m_uwRefCount = 1;
    p->m_pstMesh = r->m_pstMesh;
    // Record and material are plain pointers without a reference; the part holds only its mesh.
    // SubMeshMaterial reads both while the part is being added to an object, so the element and
    // its model must still be alive then.
    p->m_pstRecord = r;
    p->m_pstMaterial = e->m_pstMaterial;
    p->m_ucKind = e->m_ucKind;
    p->m_ulElement = e->m_ulIndex;
    p->m_ulCapacity = e->m_ulCapacity;
    p->m_ulInstanceBytes = e->m_ucKind == 1 ? ENV_C_ulDustFXKind1InstanceBytes : ENV_C_ulDustFXInstanceBytes;
    // A part that fails this test exists without buffers: the upload skips it, its instance count
    // stays 0 and the draw passes it over.
    if (p->m_ucKind <= ENV_C_ucDustFXHiddenKind && p->m_pstMesh->m_pstVertexBuffer && GDRV_g_poDriver) {
        CreatePartBuffers(p);
        // From here on the driver keeps a pointer to the part and calls back around device resets,
        // so the part must not be freed without removing the listener.
        GDRV_g_poDriver->vAddDeviceListener(p, &ReleasePartBuffers, &CreatePartBuffers);
    }
    return p;
}

void ENV_fn_vReleaseDustFXPart(ENV_st_DustFXPart* p)
{
    if (!p)
        return;
    if (p->m_uwRefCount > 1) {
        --p->m_uwRefCount;
        return;
    }
    // The listener goes first, with the same context and callbacks it was added with; otherwise a
    // later reset would call into freed memory.
    if (GDRV_g_poDriver)
        GDRV_g_poDriver->vRemoveDeviceListener(p, &ReleasePartBuffers, &CreatePartBuffers);
    ReleasePartBuffers(p);
    GDRV_fn_vReleaseMesh(p->m_pstMesh);
    // Only the list is freed. The placements it points to are held by the cells.
    ENG_fn_vArrayFree(&p->m_stInstances);
    ENG_fn_vAlignedFree16(p);
}

// Adds the part and one draw record per sub-mesh. The pointer is pushed before the hold is taken,
// so a refused hold is undone by dropping the last array slot. If memory runs out midway, the part
// stays in the object with the records made so far.
void ENV_fn_vAddDustFXPart(ENV_st_DustFXPart* p, ENV_st_DustFXRenderObject* o)
{
    if (!p || !o || !ENG_fn_bArrayPushPointer(&o->m_stParts, p))
        return;
    // A part whose count is full stays out of the object.
    if (!ENV_fn_bHoldDustFXPart(p)) {
        --o->m_stParts.m_ulCount;
        return;
    }
    // Draw records find their part by this position, so parts must keep their order in the array
    // once records exist.
    p->m_ulIndex = o->m_stParts.m_ulCount - 1;
    const GDRV_st_Mesh* m = p->m_pstMesh;
    for (u32 i = 0; m && m->m_astSubMeshes && i < m->m_ucSubMeshCount; ++i) {
        const GDRV_st_SubMesh& s = m->m_astSubMeshes[i];
        const s32 lMaterial = MaterialEntry(o, SubMeshMaterial(p, s), m->m_ucVertexFormat, p->m_ucKind);
        if (lMaterial < 0)
            return;
        // The record copies the sub-mesh's vertex and index ranges, and its leading 1 is the
        // reference owned by the object's array. The primitive type is not copied, since
        // DrawRecord draws triangle lists.
        auto* r = ENG_fn_pNewZeroed16<ENV_st_DustFXDrawRecord>();
        if (!r)
            return;
        *r = {1, s.m_uwMinVertex, s.m_uwVertexCount, s.m_uwStartIndex, s.m_uwPrimitiveCount, p->m_ulIndex,
              u32(lMaterial)};
        if (!ENG_fn_bArrayPushPointer(&o->m_stDrawRecords, r))
            ReleaseRecord(r);
    }
}

// ---------------------------------------------------------------- upload

void ENV_fn_vUploadDustFXInstances(ENV_st_DustFXRenderObject* o)
{
    if (!o)
        return;
    // The index starts at 1, so the first upload writes buffer 1 and the next writes buffer 0,
    // alternating from there.
    const u32 ulWrite = o->m_ulCurrent & 1u;
    for (u32 i = 0; i < o->m_stParts.m_ulCount; ++i) {
        ENV_st_DustFXPart* p = ENG_fn_pArrayData<ENV_st_DustFXPart*>(&o->m_stParts)[i];
        GDRV_st_Buffer* b = p ? p->m_apstBuffers[ulWrite] : nullptr;
        // The element number indexes the per-cell instance lists below, so one beyond their fixed
        // size must be stopped here.
        if (!b || p->m_ucKind == ENV_C_ucDustFXHiddenKind || p->m_ulElement >= ENV_C_ulDustFXCellElements)
            continue;
        void* pData = nullptr;
        // With no-overwrite, Direct3D does not wait for the GPU, and the caller promises not to
        // touch data still in use. Taking turns between two buffers keeps this write away from the
        // one filled by the previous upload.
        const u32 ulLock = (b->m_ucFlags & GDRV_C_ucBufferDynamic) ? GDRV_C_ulLockNoOverwrite : 0u;
        if (!GDRV_fn_bLockBuffer(b, &pData, 0, 0, ulLock) || !pData)
            continue;
        // The reset comes after the lock, so a part whose buffer could not be locked keeps its
        // previous list and is drawn with that.
        p->m_ulInstanceCount = 0;
        p->m_stInstances.m_ulCount = 0;
        auto* pucOut = static_cast<u8*>(pData);
        // The buffer holds the element's capacity: instances past it in the
        // chosen cells wait for a frame with fewer cells.
        for (u32 c = 0; c < o->m_stCells.m_ulCount && p->m_ulInstanceCount < p->m_ulCapacity; ++c) {
            const ENG_st_Array& a = ENG_fn_pArrayData<ENV_st_DustFXCell*>(&o->m_stCells)[c]->m_astInstances[p->m_ulElement];
            for (u32 k = 0; k < a.m_ulCount && p->m_ulInstanceCount < p->m_ulCapacity; ++k) {
                GDRV_st_CompressedTransform* t = ENG_fn_pArrayData<GDRV_st_CompressedTransform*>(&a)[k];
                // The pointer is pushed before the bytes are copied, so list and count stay in
                // step. A failed push ends this cell only; the next cell is still tried.
                if (!ENG_fn_bArrayPushPointer(&p->m_stInstances, t))
                    break;
                // The copy starts at the offsets inside the placement and runs for the part's
                // stride, which is longer for kind 1. With a stride of 32, the instance at index 3
                // lands at byte 96.
                std::memcpy(pucOut + p->m_ulInstanceCount * p->m_ulInstanceBytes, t->m_aswOffset, p->m_ulInstanceBytes);
                ++p->m_ulInstanceCount;
            }
        }
        GDRV_fn_vUnlockBuffer(b);
    }
    // The buffers swap once per object, even when some parts were skipped, so all parts share the
    // same write index.
    o->m_ulPrevious = ulWrite;
    o->m_ulCurrent = 1u - ulWrite;
}

// ---------------------------------------------------------------- draw

namespace {

// The vertex shader constant that receives m_afShaderOrigin: the volume's origin in the first
// three values and its cell size in the fourth.
constexpr u32 kOriginRegister = 119;

// Carried from record to record within one object's draw, so that device state is set only when it
// changes. The previous pointers start as null, which forces full setup for the first record
// drawn.
struct DrawState {
    REN_st_RendererState* pstState;
    ENV_st_DustFXRenderObject* o;
    const ENV_st_DustFXPart* pPreviousPart;
    const ENV_st_DustFXMaterialEntry* pPreviousMaterial;
    REN_st_DrawContext stKey;
    // Outlives a single record: when setup fails, later records in a row with the same entry are
    // skipped without trying again.
    bool bMaterialReady;
};

// Fills the drawing key from either the snapshot's lights or those collected for the frame. A null
// list is passed with count 0, whatever count is stored beside it.
void Lights(DrawState& d, u8 bSnapshot)
{
    ENV_st_DustFXRenderObject* o = d.o;
    LGT_st_Light* const* ppLights = bSnapshot ? o->m_ppstSnapshotLights : ENG_fn_pArrayData<LGT_st_Light*>(&o->m_stLights);
    const u32 ulCount = bSnapshot ? o->m_ulSnapshotLightCount : o->m_stLights.m_ulCount;
    REN_st_LightingKey stLighting{};
    REN_fn_vPrepareObjectLighting(&stLighting, ppLights, ppLights ? ulCount : 0, o->m_abDrawOptions[0], 0,
                                  o->m_abDrawOptions[2], o->m_uwLightMask);
    d.stKey = REN_st_DrawContext{};
    std::memcpy(d.stKey.m_aulSeed, stLighting.m_aulKey, sizeof d.stKey.m_aulSeed);
    d.stKey.m_ppstLights = stLighting.m_ppstLights;
    d.stKey.m_ucLightCount = stLighting.m_ucLightCount;
}

void DrawRecord(DrawState& d, const ENV_st_DustFXDrawRecord* r, const ENV_st_DustFXPart* p,
                const ENV_st_DustFXMaterialEntry* m, u8 bSnapshot)
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    // The declaration depends on the vertex kind alone, so two entries that differ only in
    // material share it without another call.
    if (!d.pPreviousMaterial || d.pPreviousMaterial->m_ulVertexKind != m->m_ulVertexKind)
        GDRV_fn_vSetVertexDeclaration(m->m_ulVertexKind);
    if (p != d.pPreviousPart && (m->m_ulFlags & ENV_C_ulDustFXCompressedMesh))
        GDRV_fn_vSetMeshDecompressConstants(p->m_pstMesh);
    // Entries are compared by address, which works because sub-meshes with equal material and
    // kinds normally share one. The lights come first because the material setup reads the key
    // they fill.
    if (m != d.pPreviousMaterial) {
        Lights(d, bSnapshot);
        d.bMaterialReady = REN_fn_bSetupEffectMaterial(d.pstState, m->m_pstMaterial, &d.stKey);
    }
    // Remembered even when the material setup failed, since the next record's comparisons must
    // reflect what was last sent to the device.
    d.pPreviousPart = p;
    d.pPreviousMaterial = m;
    const GDRV_st_Mesh* pMesh = p->m_pstMesh;
    poDriver->vSetIndices(pMesh->m_pstIndexBuffer);
    if (pMesh->m_pstVertexBuffer)
        poDriver->vSetStreamSource(0, pMesh->m_pstVertexBuffer, 0, pMesh->m_ucStride);
    if (!d.bMaterialReady)
        return;
    GDRV_st_SubMesh stSub{};
    stSub.m_uwMinVertex = r->m_uwMinIndex;
    stSub.m_uwVertexCount = r->m_uwVertexCount;
    stSub.m_uwStartIndex = r->m_uwStartIndex;
    stSub.m_uwPrimitiveCount = r->m_uwPrimitiveCount;
    stSub.m_ucPrimitiveType = GDRV_C_ucTriangleList;
    // Each placement is expanded to a matrix and drawn by its own call, so a part with 50 listed
    // instances costs 50 calls per sub-mesh.
    for (u32 i = 0; i < p->m_stInstances.m_ulCount; ++i) {
        MTH_st_Matrix stInstance;
        GDRV_fn_pstPlacementToMatrix(ENG_fn_pArrayData<GDRV_st_CompressedTransform*>(&p->m_stInstances)[i], &stInstance);
        REN_fn_vSetMatrixTransform(d.pstState, &stInstance);
        GDRV_fn_vDrawSubMesh(&stSub, 0);
    }
}

}  // namespace

void ENV_fn_vDrawDustFXObject(void* pObject, u8 bSnapshot)
{
    auto* o = static_cast<ENV_st_DustFXRenderObject*>(pObject);
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    REN_st_RendererState* pstState = REN_g_pstRendererState;
    // All early exits lie before the first push, so the pushes and pops below stay balanced.
    if (!o || !o->m_bEnabled || !poDriver || !poDriver->m_pDevice || !pstState)
        return;
    poDriver->vPushRenderState(D3DRS_ALPHATESTENABLE);
    poDriver->vPushRenderState(D3DRS_ZWRITEENABLE);
    REN_fn_vSetDeviceState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    REN_fn_vSetDeviceState(D3DRS_ZENABLE, TRUE);
    REN_fn_vSetDeviceState(D3DRS_ZWRITEENABLE, TRUE);
    if (o->m_stDrawRecords.m_ulCount) {
        const ENV_st_DustFXCell* c = o->m_pstCurrentCell;
        // Without a current cell the visual is set up at the world's zero point.
        const f32 afPoint[3] = {c ? c->m_stPoint.x : 0.0f, c ? c->m_stPoint.y : 0.0f, c ? c->m_stPoint.z : 0.0f};
        REN_fn_vSetupImmediateVisual(pstState, afPoint, &o->m_stBounds, o->m_abDrawOptions[0], o->m_abDrawOptions[1],
                                     o->m_abDrawOptions[2], o->m_uwLightMask, 0.0f);
        REN_fn_vSetMatrixTransform(pstState, &pstState->m_mScratch);
        GDRV_fn_vSetVertexShaderConstants(kOriginRegister, o->m_afShaderOrigin, 1);
        DrawState d{pstState, o, nullptr, nullptr, {}, false};
        for (u32 i = 0; i < o->m_stDrawRecords.m_ulCount; ++i) {
            const ENV_st_DustFXDrawRecord* r = ENG_fn_pArrayData<ENV_st_DustFXDrawRecord*>(&o->m_stDrawRecords)[i];
            // An index outside its array becomes null here, and the record is skipped below
            // instead of reading past the end.
            const ENV_st_DustFXPart* p =
                r->m_ulPart < o->m_stParts.m_ulCount ? ENG_fn_pArrayData<ENV_st_DustFXPart*>(&o->m_stParts)[r->m_ulPart] : nullptr;
            const ENV_st_DustFXMaterialEntry* m = r->m_ulMaterial < o->m_stMaterials.m_ulCount
                                                      ? ENG_fn_pArrayData<ENV_st_DustFXMaterialEntry*>(&o->m_stMaterials)[r->m_ulMaterial]
                                                      : nullptr;
            // DrawRecord uses part, entry and mesh without testing them, so this check is its
            // precondition. A skipped record leaves the remembered state as it was.
            if (!p || !m || !p->m_ulInstanceCount || p->m_ucKind == ENV_C_ucDustFXHiddenKind || !p->m_pstMesh)
                continue;
            DrawRecord(d, r, p, m, bSnapshot);
        }
        ++o->m_ulDraws;
    }
    // States are popped in the reverse order of the pushes above.
    poDriver->vPopRenderState(D3DRS_ZWRITEENABLE);
    poDriver->vPopRenderState(D3DRS_ALPHATESTENABLE);
    // A frequency of 1 is Direct3D 9's default, so streams 0 and 1 are left without instancing for
    // whatever draws next.
    poDriver->m_pDevice->SetStreamSourceFreq(0, 1);
    poDriver->m_pDevice->SetStreamSourceFreq(1, 1);
}
