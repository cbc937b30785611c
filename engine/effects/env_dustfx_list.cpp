// A world's dust-FX list: the resource naming its volumes, the render list
// the renderer walks, the merge of included worlds' volumes, and the two
// per-frame tasks over the current world's list.
#include <cstring>

#include "engine/effects/env_dustfx.h"
#include "engine/effects/env_environment.h"
#include "engine/effects/par_frame_tasks.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/loa_loader.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_safe_data.h"
#include "engine/world/wor_frame_work.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_memory.h"

namespace {

// Removes one pointer, the last entry taking its place; false when absent.
bool RemovePointer(ENG_st_Array* a, const void* p)
{
    void** pp = ENG_fn_pArrayData<void*>(a);
    for (u32 i = 0; i < a->m_ulCount; ++i)
        if (pp[i] == p) {
            // The order is not kept: removing a from [a, b, c] leaves [c, b]. Only the first match
            // goes, so a pointer listed twice keeps one entry.
            pp[i] = pp[--a->m_ulCount];
            return true;
        }
    return false;
}

bool Contains(const ENG_st_Array* a, const void* p)
{
    void** pp = ENG_fn_pArrayData<void*>(a);
    for (u32 i = 0; i < a->m_ulCount; ++i)
        if (pp[i] == p)
            return true;
    return false;
}

// A render object joins a render list once, with a reference.
void AddRenderObject(ENG_st_Array* pRenderList, ENV_st_DustFXRenderObject* o)
{
    if (!pRenderList || !o || Contains(pRenderList, o))
        return;
    // One whose count is full stays out of the list.
    if (ENG_fn_bArrayPushPointer(pRenderList, o) && !ENV_fn_bHoldDustFXRenderObject(o))
        --pRenderList->m_ulCount;
}

// Null both without a current world and for a world that has no list yet.
ENV_st_DustFXList* CurrentList()
{
    WOR_st_World* pWorld = WOR_fn_pstGetCurrentWorld();
    return pWorld ? static_cast<ENV_st_DustFXList*>(pWorld->m_pDustEffects) : nullptr;
}

// Accepts a null list and skips empty slots, which a loaded list can have. The count is read again
// at each step, so f must not add to or remove from the list being walked.
template <class F>
void ForEachVolume(const ENV_st_DustFXList* pList, F f)
{
    for (u32 i = 0; pList && i < pList->m_stVolumes.m_ulCount; ++i)
        if (ENV_st_DustFXVolume* v = ENG_fn_pArrayData<ENV_st_DustFXVolume*>(&pList->m_stVolumes)[i])
            f(v);
}

}  // namespace

// ---------------------------------------------------------------- the resource

void ENV_fn_vRegisterDustFXTypes()
{
    // Loading a list also requests its volumes, so both types are registered together.
    LOA_fn_lRegisterType(&ENV_fn_pstLoadDustFX, ENV_C_uwTypeDustFXList);
    LOA_fn_lRegisterType(&ENV_fn_pstLoadDustFXVolume, ENV_C_uwTypeDustFXVolume);
}

ENV_st_DustFXList* ENV_fn_pstCreateDustFXList(bool bRenderList)
{
    auto* pList = ENG_fn_pNewZeroed16<ENV_st_DustFXList>();
    if (!pList)
        return nullptr;
    // The maker holds this first reference; the loader below resets it.
    pList->m_uwRefCount = 1;
    if (bRenderList) {
        pList->m_pstRenderList = ENG_fn_pNewZeroed16<ENG_st_Array>();
        // A list that should have a render list is not handed out without one.
        if (!pList->m_pstRenderList) {
            ENG_fn_vAlignedFree16(pList);
            return nullptr;
        }
    }
    return pList;
}

void* ENV_fn_pstLoadDustFX(s32 lIndex, void* pData, u32, u32)
{
    if (!BIG_fn_ulOpenEntry(lIndex))
        return nullptr;
    LOA_st_LoadBuffer* b = BIG_fn_pGetLoadBuffer();
    // The value is not used, but the byte must be read to bring the cursor to the count.
    LOA_fn_ucReadByte(b);
    const u32 ulCount = LOA_fn_ulReadInt(b);
    // The requests write into the volume array: everything is checked first.
    if (LOA_fn_bIsOverrun(b) || ulCount > LOA_fn_ulReferenceCount(b)) {
        LOA_fn_vReportDamagedEntry(lIndex, ENV_C_uwTypeDustFXList);
        return nullptr;
    }
    // Only a load without pData gets a render list. AddRenderObject does nothing for a list that
    // has none.
    ENV_st_DustFXList* pList = ENV_fn_pstCreateDustFXList(pData == nullptr);
    if (!pList)
        return nullptr;
    if (ulCount) {
        if (!ENG_fn_bArrayResize(&pList->m_stVolumes, sizeof(void*), ulCount)) {
            ENV_fn_vFreeDustFX(pList);
            return nullptr;
        }
        // The loop below hands out the addresses of these slots, so the array has its full size
        // first. Zeroed slots let ForEachVolume pass over any that stay unfilled.
        std::memset(pList->m_stVolumes.m_pData, 0, ulCount * sizeof(void*));
        pList->m_stVolumes.m_ulCount = ulCount;
    }
    for (u32 i = 0; i < ulCount; ++i) {
        // Read even when the type turns out wrong, so that the cursor stays in step with the
        // slots.
        const BIG_Key ulKey = LOA_fn_ulReadReference(b);
        // Another type in a volume's slot would be released as a volume.
        if (BIG_fn_uwGetKeyType(ulKey) == ENV_C_uwTypeDustFXVolume)
            LOA_fn_bResolveReference(ulKey, &ENG_fn_pArrayData<void*>(&pList->m_stVolumes)[i], 1);
    }
    // A loaded list is held by those who ask the loader for it, each with
    // the reference the loader adds: the count a made list starts with would
    // be one that nobody releases, and the list and its volumes would never
    // be freed.
    pList->m_uwRefCount = 0;
    return pList;
}

void ENV_fn_vFreeDustFX(void* p)
{
    auto* pList = static_cast<ENV_st_DustFXList*>(p);
    if (!pList)
        return;
    // Counts of 0 and 1 both free the list, since a loaded one starts at 0. With a count of 2 the
    // first call leaves 1 and the second frees.
    if (pList->m_uwRefCount > 1) {
        --pList->m_uwRefCount;
        return;
    }
    ForEachVolume(pList, [](ENV_st_DustFXVolume* v) { ENV_fn_vFreeDustFXVolume(v); });
    ENG_fn_vArrayFree(&pList->m_stVolumes);
    // The render list has its own reference to each object, so its entries are still valid after
    // the volumes are released.
    ENV_fn_vFreeDustFXRenderList(pList->m_pstRenderList);
    // Done before the memory is given back, while the address still belongs to this list.
    BIG_fn_bForgetObject(pList);
    ENG_fn_vAlignedFree16(pList);
}

// ---------------------------------------------------------------- volumes in lists

void ENV_fn_vAddDustFXVolume(ENV_st_DustFXList* pList, ENV_st_DustFXVolume* v)
{
    // Duplicates are allowed here, unlike in the render list: a volume merged by two inclusions
    // has two entries, each with its own reference.
    if (!pList || !v || !ENG_fn_bArrayPushPointer(&pList->m_stVolumes, v))
        return;
    // A volume whose count is full stays out of the list.
    if (!ENV_fn_bHoldDustFXVolume(v)) {
        --pList->m_stVolumes.m_ulCount;
        return;
    }
    AddRenderObject(pList->m_pstRenderList, v->m_pstRenderObject);
}

void ENV_fn_vRemoveDustFXVolume(ENV_st_DustFXList* pList, ENV_st_DustFXVolume* v)
{
    // Takes out one entry only. A volume that is not listed is not released either, so references
    // and entries stay in step.
    if (!pList || !v || !RemovePointer(&pList->m_stVolumes, v))
        return;
    // The render list holds a render object once for every entry naming it:
    // it leaves with the last of them.
    ENV_st_DustFXRenderObject* o = v->m_pstRenderObject;
    // The remaining entries may include this same volume from another merge; its render object
    // must then stay listed.
    bool bStillNamed = false;
    ForEachVolume(pList, [&](const ENV_st_DustFXVolume* w) { bStillNamed |= w->m_pstRenderObject == o; });
    if (pList->m_pstRenderList && o && !bStillNamed)
        ENV_fn_vRemoveDustFXRenderObject(pList->m_pstRenderList, o);
    // Comes last because this may be the final reference, and v is still read above.
    ENV_fn_vFreeDustFXVolume(v);
}

void ENV_fn_vMergeDustFX(void* pIncluded, ENG_st_Array* pMerged)
{
    auto* pFrom = static_cast<ENV_st_DustFXList*>(pIncluded);
    WOR_st_World* pWorld = WOR_fn_pstGetCurrentWorld();
    if (!pFrom || !pMerged || !pWorld)
        return;
    // A list made here stays with the world after the merge, so later merges add to it.
    if (!pWorld->m_pDustEffects)
        pWorld->m_pDustEffects = ENV_fn_pstCreateDustFXList(true);
    auto* pTo = static_cast<ENV_st_DustFXList*>(pWorld->m_pDustEffects);
    // Merging a list into itself would append to the array being walked, and the loop would never
    // reach its end.
    if (!pTo || pTo == pFrom)
        return;
    ForEachVolume(pFrom, [pTo, pMerged](ENV_st_DustFXVolume* v) {
        // An entry the merge could not note down could never leave again: it
        // is not made.
        const u32 ulBefore = pTo->m_stVolumes.m_ulCount;
        // The add returns nothing, so a changed count is the sign that the volume really went in.
        // Only such entries are noted.
        ENV_fn_vAddDustFXVolume(pTo, v);
        if (pTo->m_stVolumes.m_ulCount != ulBefore && !ENG_fn_bArrayPushPointer(pMerged, v))
            ENV_fn_vRemoveDustFXVolume(pTo, v);
    });
}

void ENV_fn_vUnmergeDustFX(void* pIncluded, ENG_st_Array* pMerged)
{
    auto* pFrom = static_cast<ENV_st_DustFXList*>(pIncluded);
    if (!pFrom || !pMerged)
        return;
    ENV_st_DustFXList* pTo = CurrentList();
    auto** ppMerged = ENG_fn_pArrayData<ENV_st_DustFXVolume*>(pMerged);
    // Each note removes one entry. If two inclusions brought in the same volume, undoing one
    // leaves the other's entry and the render object in place. pMerged holds no references of its
    // own and relies on those of the list.
    for (u32 i = 0; pTo && pTo != pFrom && i < pMerged->m_ulCount; ++i)
        ENV_fn_vRemoveDustFXVolume(pTo, ppMerged[i]);
    // Emptied even when there was no list to remove from, so a second call cannot take out entries
    // made by another merge.
    pMerged->m_ulCount = 0;
}

void UpdateAllDustFXObjectStructures(void* p)
{
    auto* pList = static_cast<ENV_st_DustFXList*>(p);
    if (!pList)
        return;
    // The list being built may belong to an included world, but the renderer is always pointed at
    // the current world's render list. Without one, its pointer is left alone.
    ENV_st_DustFXList* pCurrent = CurrentList();
    ForEachVolume(pList, [&](ENV_st_DustFXVolume* v) {
        ENV_fn_vBuildDustFXCells(v);
        // Calling this again for the same list adds nothing twice, since an object already listed
        // is passed over.
        AddRenderObject(pList->m_pstRenderList, v->m_pstRenderObject);
    });
    if (REN_g_pstRendererState && pCurrent && pCurrent->m_pstRenderList)
        REN_g_pstRendererState->m_pstDustVolumes = pCurrent->m_pstRenderList;
}

void ENV_fn_vRemoveDustFX(void* p, GAO_st_GameObject* pLightObject)
{
    // The light's address is what the removal looks for, so this must run while the object still
    // has its extended record and light.
    const LGT_st_Light* l = pLightObject && pLightObject->m_pstExtended ? pLightObject->m_pstExtended->m_pstLight : nullptr;
    if (!l || !(l->m_uwFlags & LGT_C_uwEnabled) || l->m_ucKind == LGT_C_ucKindSearched)
        return;
    ForEachVolume(static_cast<ENV_st_DustFXList*>(p), [l](ENV_st_DustFXVolume* v) {
        // The mask test spares volumes on other channels the search through their lights.
        if (ENV_fn_bDustFXChannelMatches(l->m_ucGroup, v->m_uwLightMask))
            ENV_fn_lRemoveDustFXLight(v->m_pstRenderObject, l);
    });
}

void ENV_fn_vStoreDustFXLights(void* p)
{
    ForEachVolume(static_cast<ENV_st_DustFXList*>(p), [](ENV_st_DustFXVolume* v) {
        ENV_st_DustFXRenderObject* o = v->m_pstRenderObject;
        if (!o)
            return;
        // Only the count is reset; the array is filled again from the start at each snapshot.
        o->m_stSnapshotLightStore.m_ulCount = 0;
        // A light's frame row finds its copy. Three lights of which one has no copy give a
        // snapshot list of two, so positions in the two lists need not match.
        for (u32 i = 0; i < o->m_stLights.m_ulCount; ++i)
            if (LGT_st_Light* c = GAO_fn_pstSafeLight(ENG_fn_pArrayData<LGT_st_Light*>(&o->m_stLights)[i]->m_uwFrameRow))
                ENG_fn_bArrayPushPointer(&o->m_stSnapshotLightStore, c);
        // Taken after the pushes, because a growing array may move its data.
        o->m_ppstSnapshotLights = ENG_fn_pArrayData<LGT_st_Light*>(&o->m_stSnapshotLightStore);
        o->m_ulSnapshotLightCount = o->m_stSnapshotLightStore.m_ulCount;
    });
}

// ---------------------------------------------------------------- render lists

void ENV_fn_vFreeDustFXRenderList(ENG_st_Array* pRenderList)
{
    if (!pRenderList)
        return;
    // Gives back the references that AddRenderObject took.
    for (u32 i = 0; i < pRenderList->m_ulCount; ++i)
        ENV_fn_vReleaseDustFXRenderObject(ENG_fn_pArrayData<ENV_st_DustFXRenderObject*>(pRenderList)[i]);
    ENG_fn_vArrayFree(pRenderList);
    // Cleared only if it names this list: freeing another world's render list must not stop the
    // drawing of the current one.
    if (REN_g_pstRendererState && REN_g_pstRendererState->m_pstDustVolumes == pRenderList)
        REN_g_pstRendererState->m_pstDustVolumes = nullptr;
    // The array's header was allocated apart from its data, in ENV_fn_pstCreateDustFXList, and is
    // freed separately.
    ENG_fn_vAlignedFree16(pRenderList);
}

void ENV_fn_vRemoveDustFXRenderObject(ENG_st_Array* pRenderList, ENV_st_DustFXRenderObject* o)
{
    // Released only if it was found, so an object that never joined the list keeps its count.
    if (pRenderList && RemovePointer(pRenderList, o))
        ENV_fn_vReleaseDustFXRenderObject(o);
}

// ---------------------------------------------------------------- the frame tasks

void ENV_fn_vDustFXPreUpdateOn(const WOR_st_World* pWorld)
{
    const auto* pList = pWorld ? static_cast<const ENV_st_DustFXList*>(pWorld->m_pDustEffects) : nullptr;
    if (!pList)
        return;
    const REN_st_Viewport* pView = PAR_fn_pstFirstView(pWorld);
    const MTH_st_Matrix* pCamera = PAR_fn_pstCameraMatrix(pView);
    // Without a camera no volume is updated, and each keeps the cells chosen before.
    if (!pCamera)
        return;
    // Row 3 of the camera matrix is its position.
    const MTH_st_Vector3 stViewer{pCamera->m[3][0], pCamera->m[3][1], pCamera->m[3][2]};
    // One frustum serves all the volumes of this pass. It lives on the stack, so a volume must not
    // keep its address.
    REN_st_Frustum stFrustum{};
    stFrustum.m_pmCamera = pCamera;
    REN_fn_vSetFrustumMatrix(&pView->m_mViewProjection, &stFrustum);
    ForEachVolume(pList, [&](ENV_st_DustFXVolume* v) { ENV_fn_vPreUpdateDustFXVolume(v, pWorld, &stViewer, &stFrustum); });
}

// Must follow the pre-update in a frame, since it copies the instances of the cells chosen there.
void ENV_fn_vDustFXVertexUpdateOn(const WOR_st_World* pWorld)
{
    const auto* pList = pWorld ? static_cast<const ENV_st_DustFXList*>(pWorld->m_pDustEffects) : nullptr;
    ForEachVolume(pList, [](ENV_st_DustFXVolume* v) {
        // A disabled volume is not uploaded, so its buffers do not swap.
        if (v->m_bEnabled)
            ENV_fn_vUploadDustFXInstances(v->m_pstRenderObject);
    });
}

// The task forms look up the current world each time they run; with no world, both do nothing.
void ENV_fn_vDustFXPreUpdate()
{
    ENV_fn_vDustFXPreUpdateOn(WOR_fn_pstGetCurrentWorld());
}

void ENV_fn_vDustFXVertexUpdate()
{
    ENV_fn_vDustFXVertexUpdateOn(WOR_fn_pstGetCurrentWorld());
}
