/*
 * Maps type bytes to descriptors and uses them to build tracks from a load buffer. Reading runs
 * from the track to its containers to their keys: each object is created from its peeked type byte
 * and then reads itself, calling back here for the common fields. Failures travel as the buffer's
 * overrun flag, which stops the loops at every level, and whatever was already listed stays with
 * its parent until SEQ_fn_vFreeTrack. Object and state sizes are taken once at registration and
 * summed per track.
 */
#include "engine/world/seq_registry.h"

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_log.h"

namespace {

// Three parallel arrays indexed by type byte. Keys and containers share this layout; the count
// passed along with a registry sets how many of its slots are in use.
struct Registry {
    SEQ_st_TypeDescriptor* m_apstDescriptors[SEQ_C_ulKeyTypeCount];
    u32 m_aulObjectSizes[SEQ_C_ulKeyTypeCount];
    u32 m_aulStateSizes[SEQ_C_ulKeyTypeCount];
};

Registry g_stKeys = {};
Registry g_stContainers = {};

constexpr u32 ulStateSlot(u32 ulSize)
{
    // Rounds up to a multiple of 8: 5 becomes 12, masked to 8; 8 becomes 15, masked to 8; 0 stays
    // 0.
    return (ulSize + 7u) & ~7u;
}

bool bRegister(Registry* pRegistry, u32 ulCount, u8 ucType, SEQ_st_TypeDescriptor* pDescriptor)
{
    if (ucType >= ulCount)
        return false;
    // A null descriptor empties the slot and sets both sizes to 0, as for a type that was not
    // registered.
    pRegistry->m_apstDescriptors[ucType] = pDescriptor;
    pRegistry->m_aulObjectSizes[ucType] = pDescriptor ? pDescriptor->ulObjectSize() : 0;
    pRegistry->m_aulStateSizes[ucType] = pDescriptor ? ulStateSlot(pDescriptor->ulStateSize()) : 0;
    return true;
}

void* pCreate(const Registry& stRegistry, u32 ulCount, u8 ucType)
{
    // The range test comes before the array access, because the type byte may come straight from
    // loaded data.
    SEQ_st_TypeDescriptor* pDescriptor = ucType < ulCount ? stRegistry.m_apstDescriptors[ucType] : nullptr;
    return pDescriptor ? pDescriptor->pCreate() : nullptr;
}

// The type byte of the next object, without consuming it; overrun at the end.
bool bPeekType(LOA_st_LoadBuffer* pBuffer, u8* pucType)
{
    // The byte is left in place because the object's own read starts with it; consuming it here
    // would shift every field that follows.
    if (LOA_fn_ulRemaining(pBuffer) == 0) {
        pBuffer->m_bOverrun = 1;
        return false;
    }
    *pucType = pBuffer->m_pData[pBuffer->m_ulCursor];
    return true;
}

// Reads ulCount objects, each made by the type byte it starts with.
template <class T>
void vReadObjects(LOA_st_LoadBuffer* pBuffer, u32 ulCount, ENG_st_Array* pArray, T* (*pfnCreate)(u8))
{
    // The count comes from the data, so the overrun test also ends the loop when the count is
    // larger than the entry can supply.
    for (u32 i = 0; i < ulCount && !LOA_fn_bIsOverrun(pBuffer); ++i) {
        u8 ucType = 0;
        if (!bPeekType(pBuffer, &ucType))
            break;
        T* pObject = pfnCreate(ucType);
        if (!pObject) {
            pBuffer->m_bOverrun = 1;
            break;
        }
        pObject->vRead(pBuffer);
        // Kept even when its read fell short: a load it asked for lands in it.
        if (!ENG_fn_bArrayPushPointer(pArray, pObject)) {
            // An object that is not in the list has no owner to destroy it later, so it is
            // destroyed here.
            pObject->vDestroy();
            pBuffer->m_bOverrun = 1;
        }
    }
    // Growing by doubling may leave up to half the pointers unused; timelines
    // stay loaded for long, so the list keeps only the count rounded up to 4.
    ENG_fn_bArrayResize(pArray, sizeof(void*), (pArray->m_ulCount + 3u) & ~3u);
}

// The sum over a track's containers of a container size and its keys' sizes.
u32 ulTrackSum(const SEQ_st_Track* pTrack, u32 (*pfnContainerSize)(u8), u32 (*pfnKeySize)(u8))
{
    u32 ulSize = 0;
    auto** ppContainers = ENG_fn_pArrayData<SEQ_st_Container*>(&pTrack->m_stContainers);
    for (u32 i = 0; i < pTrack->m_stContainers.m_ulCount; ++i) {
        const SEQ_st_Container* pContainer = ppContainers[i];
        ulSize += pfnContainerSize(pContainer->m_ucType);
        auto** ppKeys = ENG_fn_pArrayData<SEQ_st_Key*>(&pContainer->m_stKeys);
        for (u32 k = 0; k < pContainer->m_stKeys.m_ulCount; ++k)
            ulSize += pfnKeySize(ppKeys[k]->m_ucType);
    }
    return ulSize;
}

}  // namespace

bool SEQ_fn_bRegisterKeyType(u8 ucType, SEQ_st_TypeDescriptor* pDescriptor)
{
    return bRegister(&g_stKeys, SEQ_C_ulKeyTypeCount, ucType, pDescriptor);
}

bool SEQ_fn_bRegisterContainerType(u8 ucType, SEQ_st_TypeDescriptor* pDescriptor)
{
    return bRegister(&g_stContainers, SEQ_C_ulContainerTypeCount, ucType, pDescriptor);
}

void SEQ_fn_vClearTypeRegistries()
{
    for (Registry* pRegistry : {&g_stKeys, &g_stContainers}) {
        // Registered descriptors belong to the registry and end here, one vDestroy per filled
        // slot. Zeroing the record afterwards clears the sizes too, so later lookups give null or
        // 0.
        for (SEQ_st_TypeDescriptor* pDescriptor : pRegistry->m_apstDescriptors)
            if (pDescriptor)
                pDescriptor->vDestroy();
        *pRegistry = {};
    }
}

u32 SEQ_fn_ulKeyObjectSize(u8 ucType)
{
    return ucType < SEQ_C_ulKeyTypeCount ? g_stKeys.m_aulObjectSizes[ucType] : 0;
}
u32 SEQ_fn_ulKeyStateSize(u8 ucType)
{
    return ucType < SEQ_C_ulKeyTypeCount ? g_stKeys.m_aulStateSizes[ucType] : 0;
}
u32 SEQ_fn_ulContainerObjectSize(u8 ucType)
{
    return ucType < SEQ_C_ulContainerTypeCount ? g_stContainers.m_aulObjectSizes[ucType] : 0;
}
u32 SEQ_fn_ulContainerStateSize(u8 ucType)
{
    return ucType < SEQ_C_ulContainerTypeCount ? g_stContainers.m_aulStateSizes[ucType] : 0;
}

SEQ_st_Key* SEQ_fn_pstCreateKey(u8 ucType)
{
    return static_cast<SEQ_st_Key*>(pCreate(g_stKeys, SEQ_C_ulKeyTypeCount, ucType));
}

SEQ_st_Container* SEQ_fn_pstCreateContainer(u8 ucType)
{
    return static_cast<SEQ_st_Container*>(pCreate(g_stContainers, SEQ_C_ulContainerTypeCount, ucType));
}

u32 SEQ_fn_ulTrackObjectSize(const SEQ_st_Track* pTrack)
{
    // The track's own record counts here, while the state sum has no share for the track itself.
    return sizeof(SEQ_st_Track) + ulTrackSum(pTrack, &SEQ_fn_ulContainerObjectSize, &SEQ_fn_ulKeyObjectSize);
}

u32 SEQ_fn_ulTrackStateSize(const SEQ_st_Track* pTrack)
{
    return ulTrackSum(pTrack, &SEQ_fn_ulContainerStateSize, &SEQ_fn_ulKeyStateSize);
}

void SEQ_fn_vReadKeyCommon(SEQ_st_Key* pKey, LOA_st_LoadBuffer* pBuffer)
{
    // The fields are read in their stored order. Bytes and strings whose result is dropped must
    // still be read, or the next field would start at the wrong place.
    pKey->m_ucType = LOA_fn_ucReadByte(pBuffer);
    LOA_fn_ucReadByte(pBuffer);
    pKey->m_uwTriggerMask = LOA_fn_uwReadShort(pBuffer);
    pKey->m_fStart = LOA_fn_fReadFloat(pBuffer);
    pKey->m_fEnd = LOA_fn_fReadFloat(pBuffer);
    LOA_fn_szReadString(pBuffer);
    LOA_fn_ucReadByte(pBuffer);
}

void SEQ_fn_vReadContainerBase(SEQ_st_Container* pContainer, LOA_st_LoadBuffer* pBuffer)
{
    pContainer->m_ucType = LOA_fn_ucReadByte(pBuffer);
    LOA_fn_ulReadInt(pBuffer);
    pContainer->m_fStart = LOA_fn_fReadFloat(pBuffer);
    pContainer->m_fEnd = LOA_fn_fReadFloat(pBuffer);
    // The key count is read as an argument, before the first key is peeked. The keys read
    // themselves from the same buffer, so the cursor stands behind the last one on return.
    vReadObjects(pBuffer, LOA_fn_ulReadInt(pBuffer), &pContainer->m_stKeys, &SEQ_fn_pstCreateKey);
    // After an overrun the cursor may stand in the middle of a key, so the flags are left as they
    // were instead of being read from there.
    if (LOA_fn_bIsOverrun(pBuffer))
        return;
    LOA_fn_szReadString(pBuffer);
    pContainer->m_ulFlags = LOA_fn_ulReadInt(pBuffer);
    LOA_fn_ulReadInt(pBuffer);
}

void SEQ_fn_vFreeContainerKeys(SEQ_st_Container* pContainer)
{
    auto** ppKeys = ENG_fn_pArrayData<SEQ_st_Key*>(&pContainer->m_stKeys);
    // No null test is needed for lists filled by vReadObjects, which pushes created objects only.
    for (u32 i = 0; i < pContainer->m_stKeys.m_ulCount; ++i)
        ppKeys[i]->vDestroy();
    ENG_fn_vArrayFree(&pContainer->m_stKeys);
}

void SEQ_fn_vReadTrack(LOA_st_LoadBuffer* pBuffer, SEQ_st_Track* pTrack)
{
    LOA_fn_ucReadByte(pBuffer);
    pTrack->m_ucTargetKind = LOA_fn_ucReadByte(pBuffer);
    switch (pTrack->m_ucTargetKind) {
    case SEQ_C_ucTargetOwner:
        break;
    case SEQ_C_ucTargetName:
        // For this kind m_pTarget is no address but the name packed above a set low bit: name 0x12
        // gives 0x120001. The bit keeps the value non-null even for name 0. Check m_ucTargetKind
        // before using the pointer.
        pTrack->m_pTarget = reinterpret_cast<void*>((uintptr_t(LOA_fn_uwReadShort(pBuffer)) << 16) | 1u);
        break;
    case SEQ_C_ucTargetObject:
        pTrack->m_ulTargetKey = LOA_fn_ulReadReference(pBuffer);
        break;
    default:
        // The length of an unknown target is not known, so the containers behind it cannot be
        // found and the read ends here.
        pBuffer->m_bOverrun = 1;
        return;
    }
    vReadObjects(pBuffer, LOA_fn_ulReadInt(pBuffer), &pTrack->m_stContainers, &SEQ_fn_pstCreateContainer);
    if (LOA_fn_bIsOverrun(pBuffer))
        return;
    LOA_fn_szReadString(pBuffer);
    pTrack->m_ulFlags = LOA_fn_ulReadInt(pBuffer);
    LOA_fn_ucReadByte(pBuffer);
}

bool SEQ_fn_bResolveReferenceOfType(BIG_Key ulKey, LOA_TypeId uwType, void** ppSlot)
{
    // A key the archive does not hold goes to the loader, which refuses it.
    const LOA_TypeId uwFound = BIG_fn_uwGetKeyType(ulKey);
    // The type is compared only for keys the archive holds.
    if (BIG_fn_lKeyToIndex(ulKey) >= 0 && uwFound != uwType) {
        Trov::LogF(Trov::LogError, "Timeline: key 0x%08x is of type %u, not %u; not loaded\n", ulKey,
                   static_cast<u32>(uwFound), static_cast<u32>(uwType));
        return false;
    }
    return LOA_fn_bResolveReference(ulKey, ppSlot, 1);
}

void SEQ_fn_vRequestTrackTarget(SEQ_st_Track* pTrack)
{
    // The loader is given the address of m_pTarget and may fill it later, so the track must
    // already have its lasting address. A refused key leaves the target as it was.
    if (pTrack->m_ucTargetKind == SEQ_C_ucTargetObject)
        SEQ_fn_bResolveReferenceOfType(pTrack->m_ulTargetKey, GAO_C_uwTypeGameObject, &pTrack->m_pTarget);
}

void SEQ_fn_vFreeTrack(SEQ_st_Track* pTrack)
{
    if (!pTrack)
        return;
    auto** ppContainers = ENG_fn_pArrayData<SEQ_st_Container*>(&pTrack->m_stContainers);
    for (u32 i = 0; i < pTrack->m_stContainers.m_ulCount; ++i)
        ppContainers[i]->vDestroy();
    ENG_fn_vArrayFree(&pTrack->m_stContainers);
    // Both tests matter: a name target is a packed number and not an object, and an object target
    // is still null when it was refused or has not arrived.
    if (pTrack->m_ucTargetKind == SEQ_C_ucTargetObject && pTrack->m_pTarget)
        GAO_fn_lRelease(static_cast<GAO_st_GameObject*>(pTrack->m_pTarget), 0);
    SEQ_fn_vDelete(pTrack);
}
