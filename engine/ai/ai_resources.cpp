/*
 * Counts references on the resources AI data names and resolves keys to them through the loader.
 * Adding or dropping a reference first looks up the resource's type by address, and that type
 * decides whether anything is counted. A drop goes to the release registered for the type, else to
 * a direct call, else it only lowers the u16 at the object's start. The registrations are shared
 * by both release functions, so an owner must register before its last reference is dropped if
 * that drop is to free the object.
 */
#include "engine/ai/ai_resources.h"

#include "engine/foundation/eng_curve.h"
#include "engine/foundation/eng_xml_resource.h"
#include "engine/foundation/loa_loader.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/world/gao_store.h"
#include "engine/world/seq_timeline.h"
#include "trov/core/trov_memory.h"

namespace {

constexpr u32 kRegisteredSlots = 8;
struct ReleaseSlot {
    LOA_TypeId m_uwType;
    AI_tdpfnReleaseResource m_pfnRelease;
};
// A slot is free while its function pointer is null; its type field alone says nothing about use.
ReleaseSlot g_astReleases[kRegisteredSlots] = {};

AI_tdpfnReleaseResource RegisteredRelease(LOA_TypeId uwType)
{
    for (const ReleaseSlot& s : g_astReleases)
        if (s.m_pfnRelease && s.m_uwType == uwType)
            return s.m_pfnRelease;
    return nullptr;
}

// View settings are plain counted records: at zero the loader forgets them
// and they are freed.
void ReleaseViewSettings(void* pResource)
{
    u16* puwCount = static_cast<u16*>(pResource);
    // A count of 3 becomes 2 and the settings stay. Counts of 1 and 0 both go on to the free
    // below, so a zero count never wraps to 65535.
    if (*puwCount > 1) {
        --*puwCount;
        return;
    }
    *puwCount = 0;
    // Forgotten while the memory is still held, so the loader never records an address that was
    // already given back.
    BIG_fn_bForgetObject(pResource);
    Trov::Free(pResource);
}

// Drops one reference through the owner of the type. Answers false when the
// type has no owner here.
bool ReleaseThroughOwner(void* pResource, LOA_TypeId uwType)
{
    // A registered release goes first: it may stand for its owner.
    if (AI_tdpfnReleaseResource pfn = RegisteredRelease(uwType)) {
        pfn(pResource);
        return true;
    }
    switch (uwType) {
    case AI_C_uwTypeSharedAnimValue:
        MTH_fn_lReleaseAnimValue(static_cast<MTH_st_SharedAnimValue*>(pResource));
        return true;
    case AI_C_uwTypeGameObject:
        GAO_fn_lRelease(static_cast<GAO_st_GameObject*>(pResource), 0);
        return true;
    case AI_C_uwTypeTimeline:
        SEQ_fn_vReleaseTimeline(static_cast<SEQ_st_Timeline*>(pResource));
        return true;
    case AI_C_uwTypeXmlDocument:
        ENG_fn_lReleaseXmlResource(static_cast<ENG_st_XmlDocument*>(pResource));
        return true;
    case AI_C_uwTypeViewSettings:
        ReleaseViewSettings(pResource);
        return true;
    case AI_C_uwTypeMaterial:
        MAT_fn_lReleaseMaterial(static_cast<MAT_st_Material*>(pResource));
        return true;
    default:
        break;
    }
    // An owner that has not registered yet: the count still drops, the
    // object stays with its owner.
    u16* puwCount = static_cast<u16*>(pResource);
    // A count already at 0 stays there instead of wrapping to 65535.
    if (*puwCount)
        --*puwCount;
    return true;
}

}  // namespace

void AI_fn_vSetResourceRelease(LOA_TypeId uwType, AI_tdpfnReleaseResource pfnRelease)
{
    // An existing entry is changed in place before a free slot is sought, so a type never holds
    // two slots. A null function stored here frees the slot.
    for (ReleaseSlot& s : g_astReleases)
        if (s.m_pfnRelease && s.m_uwType == uwType) {
            s.m_pfnRelease = pfnRelease;
            return;
        }
    if (!pfnRelease)
        return;
    for (ReleaseSlot& s : g_astReleases)
        if (!s.m_pfnRelease) {
            s = {uwType, pfnRelease};
            return;
        }
}

bool AI_fn_bIsReferenceableType(LOA_TypeId uwType)
{
    switch (uwType) {
    case AI_C_uwTypeSharedAnimValue:
    case AI_C_uwTypeMaterial:
    case AI_C_uwTypeViewSettings:
    case AI_C_uwTypeTimeline:
    case AI_C_uwTypeMixPreset:
    case AI_C_uwTypeBankList:
    case AI_C_uwTypeBank:
        return true;
    default:
        return false;
    }
}

bool AI_fn_bIsReferenceableIndex(s32 lIndex)
{
    const BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
    return poKeys && lIndex >= 0 && AI_fn_bIsReferenceableType(poKeys->uwGetIndexType(lIndex));
}

LOA_TypeId AI_fn_uwGetResourceType(const void* pResource)
{
    const BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
    if (!poKeys || !pResource)
        return 0;
    return poKeys->uwGetObjectType(pResource);
}

s32 AI_fn_lReleaseResourceReference(void* pResource)
{
    const LOA_TypeId uwType = AI_fn_uwGetResourceType(pResource);
    // Null and unrecorded addresses have type 0, which is not referenceable, so they leave here
    // before their memory is read as a count.
    if (!AI_fn_bIsReferenceableType(uwType))
        return 0;
    return ReleaseThroughOwner(pResource, uwType) ? 1 : 0;
}

bool AI_fn_bAddResourceReference(void* pResource)
{
    const LOA_TypeId uwType = AI_fn_uwGetResourceType(pResource);
    // Draw takes and lets go of materials on its own task, under their lock.
    if (uwType == AI_C_uwTypeMaterial)
        return MAT_fn_bHoldIfLive(pResource);
    if (AI_fn_bIsReferenceableType(uwType)) {
        // A full count refuses the copy, which then names nothing.
        u16& uwCount = *static_cast<u16*>(pResource);
        // One more holder would wrap 65535 to 0, and a later drop could then free the resource
        // under its remaining holders.
        if (uwCount == 0xFFFF)
            return false;
        ++uwCount;
    }
    // Uncounted types and null also answer true: nothing was taken, but nothing was refused
    // either.
    return true;
}

void AI_fn_vReleaseCodeReference(void* pResource)
{
    const LOA_TypeId uwType = AI_fn_uwGetResourceType(pResource);
    if (AI_fn_bIsReferenceableType(uwType) || uwType == AI_C_uwTypeGameObject || uwType == AI_C_uwTypeXmlDocument)
        ReleaseThroughOwner(pResource, uwType);
}

bool AI_fn_pResolveKeyReference(BIG_Key ulKey, void** ppOut, u8 bAddRef, void* pData, LOA_TypeId uwExpected)
{
    LOA_cl_Loader* poLoader = LOA_fn_pGetLoader();
    const s32 lIndex = (ulKey == 0 || ulKey == BIG_C_ulNoKey) ? -1 : BIG_fn_lKeyToIndex(ulKey);
    // Without a loader the output is still cleared, so the caller does not go on with an old
    // pointer. The output itself may be null.
    if (!poLoader) {
        if (ppOut)
            *ppOut = nullptr;
        return false;
    }
    return poLoader->bLoadIndex(lIndex, bAddRef, pData, ppOut, uwExpected);
}
