/*
 * Builds, loads, copies, resets and frees an object's AI block: model slots with working memory
 * and stored values, and tracks that name a slot by number. Loading runs in stages: the reader
 * sets up the tracks and requests the models, their completion drops slots left empty and requests
 * the stored memory, and a last completion ends the wait. A list of loading blocks ties the stages
 * together, so a completion whose block was freed finds nothing. Because tracks refer to slots by
 * number, closing a slot gap during loading also renumbers the tracks.
 */
#include "engine/ai/ai_object.h"

#include <cstddef>
#include <cstring>

#include "engine/ai/ai_events.h"
#include "engine/ai/ai_memory.h"
#include "engine/ai/ai_messages.h"
#include "engine/ai/ai_model.h"
#include "engine/ai/ai_object_lists.h"
#include "engine/ai/ai_requests.h"
#include "engine/ai/ai_resources.h"
#include "engine/ai/ai_script_data.h"
#include "engine/foundation/loa_loader.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

// Phase handed to the next new block, then advanced by a fixed step; being a byte it wraps round,
// so blocks created one after another get staggered phases.
u8 AI_g_ucPhaseCounter = 0;

namespace {

// Blocks whose models or stored memory are still being loaded: the loader's
// completion finds its block here, and a block freed meanwhile is not.
ENG_st_Array g_stLoading{};  // AI_st_ObjectAI*

// Compares addresses only and does not look inside the block, so it may be asked about one that
// has been freed.
bool IsLoading(const AI_st_ObjectAI* pAI)
{
    auto** pp = ENG_fn_pArrayData<AI_st_ObjectAI*>(&g_stLoading);
    for (u32 i = 0; i < g_stLoading.m_ulCount; ++i)
        if (pp[i] == pAI)
            return true;
    return false;
}

// Compacts the list in place, keeping the order of the others. A block that is not listed changes
// nothing, which lets AI_fn_vFreeObjectAI call this for any block. The array itself is given back
// once no block is left in it.
void StopLoading(const AI_st_ObjectAI* pAI)
{
    auto** pp = ENG_fn_pArrayData<AI_st_ObjectAI*>(&g_stLoading);
    u32 ulKept = 0;
    for (u32 i = 0; i < g_stLoading.m_ulCount; ++i)
        if (pp[i] != pAI)
            pp[ulKept++] = pp[i];
    g_stLoading.m_ulCount = ulKept;
    if (ulKept == 0)
        ENG_fn_vArrayFree(&g_stLoading);
}

// Completions carry their block as a cell; it may be used only after the list confirms that the
// block is still waiting.
AI_st_ObjectAI* LoadingBlockOfCell(u32 ulCell)
{
    AI_st_ObjectAI* pAI = Trov::CellToPointer<AI_st_ObjectAI>(ulCell);
    return IsLoading(pAI) ? pAI : nullptr;
}

// Size of a block with its tracks placed at the end. Zero tracks still reserve one entry, so 0 and
// 1 give the same size.
u32 BlockBytes(u32 ulTracks)
{
    return u32(offsetof(AI_st_ObjectAI, m_astTracks)) + (ulTracks ? ulTracks : 1) * u32(sizeof(AI_st_Track));
}

// The pending marker is a shared address, not an instance. Reading slots through here turns it
// into null, so it is not cloned, applied or freed as if it held values.
AI_st_StoredMemory* StoredOf(const AI_st_ObjectAI* pAI, u32 ulSlot)
{
    AI_st_StoredMemory* p = pAI->m_stStored.m_apstSlots[ulSlot];
    return p == AI_fn_pStoredPending() ? nullptr : p;
}

const AI_st_MemoryDescriptor* DescriptorOf(const AI_st_Model* pModel)
{
    return pModel ? pModel->m_pstObjectDescriptor : nullptr;
}

bool HasExitEntry(const AI_st_Model* pModel)
{
    return pModel && pModel->m_ucExitEntry != AI_C_ucNoEntry;
}

// Recounts from nothing, for use after several slots changed at once; AI_fn_ucAddModel and
// AI_fn_vRemoveModel adjust the count by one instead.
void CountExitEntries(AI_st_ObjectAI* pAI)
{
    u8 ucCount = 0;
    for (u32 i = 0; i < pAI->m_ucModelCount; ++i)
        if (HasExitEntry(pAI->m_apstModels[i]))
            ++ucCount;
    pAI->m_ucExitModelCount = ucCount;
}

void ResetTrack(AI_st_Track* pTrack)
{
    // The low four bits hold the model slot and must survive; the high four are all set. Slot 3
    // becomes 0xF3, which is why readers of the slot mask with 0x0F.
    pTrack->m_ucSlot = u8(pTrack->m_ucSlot | 0xF0);
    pTrack->m_ucDone &= ~1u;
    // The state read from the block is kept apart in m_ucInitialState, so a reset can return to it
    // however far the track has moved on.
    pTrack->m_ucState = pTrack->m_ucInitialState;
    pTrack->m_uwCondition = AI_C_uwNoCondition;
    pTrack->m_ucFlags = AI_C_ucTrackResetFlags;
    pTrack->m_ucNextState = 0xFF;
}

// Inserts a 0 bit at the position: bits from it move up by one.
u16 OpenBit(u16 uwMask, u32 ulPosition)
{
    // Mask 1011 opened at position 1 keeps the low 1, moves 101 up by one place and gives 10101. A
    // bit pushed past the sixteenth is lost in the cast.
    const u32 ulLow = uwMask & ((1u << ulPosition) - 1u);
    const u32 ulHigh = (u32(uwMask) >> ulPosition) << (ulPosition + 1);
    return u16(ulLow | ulHigh);
}

// The slots above the removed one move down by one; the last slot empties.
void CloseSlotGap(AI_st_ObjectAI* pAI, u32 ulSlot)
{
    // The four arrays describe the same slot and have to move together. The removed slot's
    // contents are overwritten, so whatever it owned must be released beforehand. Tracks are not
    // renumbered here.
    for (u32 i = ulSlot; i + 1 < pAI->m_ucModelCount; ++i) {
        pAI->m_apstModels[i] = pAI->m_apstModels[i + 1];
        pAI->m_apMemory[i] = pAI->m_apMemory[i + 1];
        pAI->m_alMemorySize[i] = pAI->m_alMemorySize[i + 1];
        pAI->m_stStored.m_apstSlots[i] = pAI->m_stStored.m_apstSlots[i + 1];
    }
    --pAI->m_ucModelCount;
    const u32 ulLast = pAI->m_ucModelCount;
    pAI->m_apstModels[ulLast] = nullptr;
    pAI->m_apMemory[ulLast] = nullptr;
    pAI->m_alMemorySize[ulLast] = 0;
    pAI->m_stStored.m_apstSlots[ulLast] = nullptr;
}

// A slot whose model did not load: the tracks of the slot lose their bits,
// the tracks of higher slots move down, the slots above close the gap.
void DropSlot(AI_st_ObjectAI* pAI, u32 ulSlot)
{
    // With slot 1 dropped, a track on slot 1 is neither defined nor running any more, and a track
    // on slot 2 now names slot 1. The high four bits stay as they were. Undefined tracks are
    // passed over, since their slot number means nothing.
    for (u32 t = 0; t < pAI->m_ucTrackCount; ++t) {
        if (!(pAI->m_uwDefinedMask & (1u << t)))
            continue;
        AI_st_Track& stTrack = pAI->m_astTracks[t];
        const u32 ulTrackSlot = stTrack.m_ucSlot & 0x0Fu;
        if (ulTrackSlot == ulSlot) {
            pAI->m_uwDefinedMask &= u16(~(1u << t));
            pAI->m_uwRunningMask &= u16(~(1u << t));
        } else if (ulTrackSlot > ulSlot) {
            stTrack.m_ucSlot = u8((stTrack.m_ucSlot & 0xF0) | (ulTrackSlot - 1));
        }
    }
    CloseSlotGap(pAI, ulSlot);
}

void ClearPendingStored(AI_st_ObjectAI* pAI)
{
    for (u32 i = 0; i < AI_C_ulModelSlots; ++i)
        if (pAI->m_stStored.m_apstSlots[i] == AI_fn_pStoredPending())
            pAI->m_stStored.m_apstSlots[i] = nullptr;
}

// Last stage of loading. By now AI_fn_pLoadObjectAI has replaced the pending markers with
// instances if the read went well, so the markers still standing belong to a read that did not.
void OnStoredMemory(u32 ulBlock, u32, u32, u32)
{
    AI_st_ObjectAI* pAI = LoadingBlockOfCell(ulBlock);
    if (!pAI)
        return;
    // A stored block that did not load (or was another block's) leaves the
    // slots without instances.
    ClearPendingStored(pAI);
    StopLoading(pAI);
}

// Second stage of loading, run when the model requests are finished, or directly by the reader
// when there were none. Stored memory is requested only here because AI_fn_pLoadObjectAI needs the
// descriptors of the loaded models to read it.
void OnBlockModels(u32 ulBlock, u32, u32, u32)
{
    AI_st_ObjectAI* pAI = LoadingBlockOfCell(ulBlock);
    if (!pAI)
        return;
    // Models whose load failed after it was accepted leave their slot now.
    for (u32 i = pAI->m_ucModelCount; i-- > 0;)
        if (!pAI->m_apstModels[i])
            DropSlot(pAI, i);
    bool bStored = false;
    for (u32 i = 0; i < pAI->m_ucModelCount; ++i)
        bStored = bStored || pAI->m_stStored.m_apstSlots[i] == AI_fn_pStoredPending();
    // Dropping slots may have removed the last one that waited for stored values; then there is
    // nothing to request and the block is done.
    if (!bStored) {
        ClearPendingStored(pAI);
        StopLoading(pAI);
        return;
    }
    // The notification is set before the request, as a request may complete inside the call. The
    // block stays in the loading list until OnStoredMemory takes it out.
    LOA_fn_vSetRequestNotify(&OnStoredMemory, 1, ulBlock, 0, 0, 0);
    AI_fn_pResolveKeyReference(pAI->m_ulStoredKey, nullptr, 0, pAI, AI_C_uwTypeStoredMemory);
}

// Swaps the contents of two model slots.
void SwapSlots(AI_st_ObjectAI* pAI, u32 a, u32 b)
{
    std::swap(pAI->m_apstModels[a], pAI->m_apstModels[b]);
    std::swap(pAI->m_apMemory[a], pAI->m_apMemory[b]);
    std::swap(pAI->m_alMemorySize[a], pAI->m_alMemorySize[b]);
    std::swap(pAI->m_stStored.m_apstSlots[a], pAI->m_stStored.m_apstSlots[b]);
}

// A null object is answered with -1 even when the map holds null entries, so empty references are
// not matched to each other.
s32 IndexIn(const ENG_st_Array* pMap, const void* pObject)
{
    auto* const* pp = ENG_fn_pArrayData<void*>(pMap);
    for (u32 i = 0; pObject && i < pMap->m_ulCount; ++i)
        if (pp[i] == pObject)
            return s32(i);
    return -1;
}

// An object of the source map becomes the target map's object at its place.
void* Relinked(void* pResource, const ENG_st_Array* pObjectMap, const ENG_st_Array* pSourceMap)
{
    // If the resource is entry 2 of the source map, the answer is entry 2 of the object map. A
    // resource outside the source map, or at a place the object map does not reach, is shared and
    // stays as it is.
    const s32 lAt = IndexIn(pSourceMap, pResource);
    if (lAt < 0 || u32(lAt) >= pObjectMap->m_ulCount)
        return pResource;
    return ENG_fn_pArrayData<void*>(pObjectMap)[lAt];
}

// The source's stored values into the target's instance of a slot.
void RelinkStored(AI_st_ObjectAI* pTarget, u32 ulSlot, const AI_st_StoredMemory* pSource,
                  const ENG_st_Array* pObjectMap, const ENG_st_Array* pSourceMap)
{
    // The target's descriptor is used for the source's field numbers, so both slots should hold
    // the same model; AI_fn_sRelinkObjectAI lines the slots up before it calls this.
    const AI_st_MemoryDescriptor* pDescriptor = DescriptorOf(pTarget->m_apstModels[ulSlot]);
    if (!pSource || !pDescriptor)
        return;
    AI_st_StoredMemory* pInstance = StoredOf(pTarget, ulSlot);
    // A target without stored values gets an empty instance, made by cloning a blank one, for the
    // entries below to go into.
    if (!pInstance) {
        AI_st_StoredMemory stEmpty{};
        pInstance = AI_fn_pCloneStoredMemory(&stEmpty, pDescriptor);
        if (!pInstance)
            return;
        pTarget->m_stStored.m_apstSlots[ulSlot] = pInstance;
    }
    for (u32 e = 0; e < pSource->m_ulCount; ++e) {
        const AI_st_StoredEntry& s = pSource->m_pstEntries[e];
        // Guards the descriptor's field array: an entry naming a field past its end is left out,
        // and the rest are still copied.
        if (s.m_uwField >= pDescriptor->m_ulCount)
            continue;
        const u32 ulSize = pDescriptor->m_astFields[s.m_uwField].m_ulSize;
        AI_st_StoredEntry* d = AI_fn_pStoredMemoryEntry(pInstance, s.m_uwField, pDescriptor);
        if (!d)
            continue;
        if (!AI_fn_bSetStoredEntryValue(d, &s, pDescriptor))
            continue;
        // Only plain references need translating; other values are complete once copied, and
        // structures are left as copied.
        if (!(d->m_uwFlags & AI_C_uwFieldReference) || (d->m_uwFlags & AI_C_uwFieldStructure))
            continue;
        // A field larger than 4 bytes is an array with one reference per 4 bytes, so size 12 means
        // three resources to translate; a field of 4 holds its single reference directly.
        if (ulSize > 4) {
            for (u32 i = 0; d->m_unValue.m_ppResources && i < ulSize / 4; ++i)
                d->m_unValue.m_ppResources[i] = Relinked(d->m_unValue.m_ppResources[i], pObjectMap, pSourceMap);
        } else {
            d->m_unValue.m_pResource = Relinked(d->m_unValue.m_pResource, pObjectMap, pSourceMap);
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- blocks

AI_st_ObjectAI* AI_fn_pstNewObjectAI(u8 ucTrackCount)
{
    // The count is cut to the maximum, so callers must use m_ucTrackCount of the result and not
    // the number they asked for.
    if (ucTrackCount > AI_C_ucMaxTracks)
        ucTrackCount = AI_C_ucMaxTracks;
    const u32 ulBytes = BlockBytes(ucTrackCount);
    auto* pAI = static_cast<AI_st_ObjectAI*>(ENG_fn_pAlignedAlloc16(ulBytes));
    if (!pAI)
        return nullptr;
    // Everything starts as zero: no models, no defined tracks, no memory. Only fields whose
    // neutral value is not zero, or that differ from block to block, are set below.
    std::memset(pAI, 0, ulBytes);
    pAI->m_ucTrackCount = ucTrackCount;
    pAI->m_ucPriority = AI_C_ucDefaultPriority;
    pAI->m_ucPhase = AI_g_ucPhaseCounter;
    AI_g_ucPhaseCounter = u8(AI_g_ucPhaseCounter + AI_C_ucPhaseStep);
    pAI->m_uwEventLink = AI_C_uwNoEventLink;
    pAI->m_ulStoredKey = BIG_C_ulNoKey;
    return pAI;
}

namespace {

// The block's header: the defined-track mask, the model count, the priority
// and whether stored memory follows; false when the block cannot hold it.
struct BlockHeader {
    // Bit t set means track t has an entry in the block.
    u32 ulMask;
    u32 ulModels;
    // Two bits wide in the short form, a whole byte in the long one.
    u8 ucPriority;
    bool bStored;
    // Number of track entries to allocate, whichever of them are defined.
    u8 ucTracks;
};

// Reads the short or the long form, told apart by the second byte. On success the track entries
// are known to fit in what is left, so the callers read them without checking each one.
bool ReadBlockHeader(LOA_st_LoadBuffer* pBuffer, BlockHeader* h)
{
    if (!pBuffer || LOA_fn_ulRemaining(pBuffer) < 2)
        return false;
    h->ulMask = LOA_fn_ucReadByte(pBuffer);
    const u8 ucForm = LOA_fn_ucReadByte(pBuffer);
    // 0xFF marks the long form, with separate bytes for count and priority. In its last byte, bit
    // 0 tells of stored memory and the other seven extend the mask: 0x81 means stored memory, and
    // 0x40 shifted by 8 gives 0x4000, the fifteenth track.
    if (ucForm == 0xFF) {
        if (LOA_fn_ulRemaining(pBuffer) < 3)
            return false;
        h->ulModels = LOA_fn_ucReadByte(pBuffer);
        h->ucPriority = LOA_fn_ucReadByte(pBuffer);
        const u8 ucBits = LOA_fn_ucReadByte(pBuffer);
        h->bStored = (ucBits & 1) != 0;
        h->ulMask |= u32(ucBits >> 1) << 8;
    } else {
        // All packed in one byte: the low four bits count the models, bits 5 and 6 are the
        // priority, the top bit tells of stored memory. 0xC2 gives 2 models, priority 2 and stored
        // memory.
        h->ulModels = ucForm & 0x0Fu;
        h->ucPriority = u8((ucForm >> 5) & 3);
        h->bStored = (ucForm & 0x80) != 0;
    }
    // Slot arrays and the local key arrays have a fixed length, so a larger count has to be
    // refused before anything is indexed by it.
    if (h->ulModels > AI_C_ulModelSlots)
        return false;
    // The long form names 15 tracks: a block that defines the fifteenth gets
    // room for it.
    h->ucTracks = (h->ulMask & 0x4000u) ? AI_C_ucLoadedTracks + 1 : AI_C_ucLoadedTracks;
    // Each defined track takes two bytes, its slot and its initial state.
    return LOA_fn_ulRemaining(pBuffer) >= 2u * u32(__builtin_popcount(h->ulMask));
}

u32 ReferencesLeft(const LOA_st_LoadBuffer* pBuffer)
{
    const u32 ulReferences = LOA_fn_ulReferenceCount(pBuffer);
    // A negative cursor counts as the end of the references, which leaves none to read.
    const u32 c = pBuffer->m_lReferenceCursor < 0 ? ulReferences : u32(pBuffer->m_lReferenceCursor);
    return c < ulReferences ? ulReferences - c : 0;
}

}  // namespace

// Moves the buffer past a block without building it. It must consume exactly the bytes and
// references that AI_fn_pstReadObjectAI does, or whatever follows the block is read from the wrong
// place. Having no result to return, it reports a bad block by marking the buffer as overrun.
void AI_fn_vSkipObjectAI(LOA_st_LoadBuffer* pBuffer)
{
    BlockHeader h{};
    bool bGood = ReadBlockHeader(pBuffer, &h);
    // Each track entry names a model slot that must exist.
    for (u32 t = 0; bGood && t < h.ucTracks; ++t) {
        if (!(h.ulMask & (1u << t)))
            continue;
        bGood = (LOA_fn_ucReadByte(pBuffer) & 0x0F) < h.ulModels;
        LOA_fn_ucReadByte(pBuffer);
    }
    bGood = bGood && ReferencesLeft(pBuffer) >= h.ulModels;
    for (u32 i = 0; bGood && i < h.ulModels; ++i)
        LOA_fn_ulReadReference(pBuffer);
    if (bGood && h.bStored) {
        bGood = ReferencesLeft(pBuffer) >= 1 && LOA_fn_ulRemaining(pBuffer) >= 4;
        if (bGood) {
            LOA_fn_ulReadReference(pBuffer);
            // Bits above the model count are ignored, and each remaining bit stands for one
            // reference. With 3 models the limit is 111, so a mask of 1101 becomes 101 and two
            // references are skipped.
            const u32 ulSkipped = u32(__builtin_popcount(LOA_fn_ulReadInt(pBuffer) & ((1u << h.ulModels) - 1u)));
            bGood = ReferencesLeft(pBuffer) >= ulSkipped;
            for (u32 i = 0; bGood && i < ulSkipped; ++i)
                LOA_fn_ulReadReference(pBuffer);
        }
    }
    if (!bGood && pBuffer)
        pBuffer->m_bOverrun = 1;
}

namespace {

// A block the reader refuses leaves its object without AI: said, with why.
AI_st_ObjectAI* Refused(AI_st_ObjectAI* pAI, const char* szWhy)
{
    ENG_fn_vAlignedFree16(pAI);
    Trov::LogF(Trov::LogError, "AI: an object's AI block refused: %s; the object goes without AI\n", szWhy);
    return nullptr;
}

}  // namespace

// First stage of loading: everything is read from the buffer and checked before the first request
// goes out. The block returned may still be waiting for models and stored memory, so its slots can
// be empty or even disappear later.
AI_st_ObjectAI* AI_fn_pstReadObjectAI()
{
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    BlockHeader h{};
    if (!ReadBlockHeader(pBuffer, &h))
        return Refused(nullptr, "its header is cut short, names more models than a block holds or more tracks than follow");
    const u32 ulMask = h.ulMask;
    const u32 ulModels = h.ulModels;
    const u8 ucPriority = h.ucPriority;
    const bool bStored = h.bStored;
    const u8 ucTracks = h.ucTracks;

    AI_st_ObjectAI* pAI = AI_fn_pstNewObjectAI(ucTracks);
    if (!pAI)
        return Refused(nullptr, "no memory for the block");
    pAI->m_ucPriority = ucPriority;
    for (u32 t = 0; t < ucTracks; ++t) {
        if (!(ulMask & (1u << t)))
            continue;
        const u8 ucSlot = LOA_fn_ucReadByte(pBuffer) & 0x0F;
        const u8 ucState = LOA_fn_ucReadByte(pBuffer);
        // A refusal here needs no clean-up beyond the block itself, since no model has been
        // requested yet.
        if (ucSlot >= ulModels)
            return Refused(pAI, "a track names a model slot the block does not have");
        AI_st_Track& stTrack = pAI->m_astTracks[t];
        stTrack.m_ucSlot = ucSlot;
        stTrack.m_ucInitialState = ucState;
        ResetTrack(&stTrack);
    }
    // Every defined track also starts out running.
    pAI->m_uwDefinedMask = u16(ulMask);
    pAI->m_uwRunningMask = u16(ulMask);

    BIG_Key aulKeys[AI_C_ulModelSlots];
    u32 ulStoredMask = 0;
    auto Left = [pBuffer] { return ReferencesLeft(pBuffer); };
    bool bGood = Left() >= ulModels;
    for (u32 i = 0; bGood && i < ulModels; ++i)
        aulKeys[i] = LOA_fn_ulReadReference(pBuffer);
    if (bGood && bStored) {
        bGood = Left() >= 1 && LOA_fn_ulRemaining(pBuffer) >= 4;
        if (bGood) {
            pAI->m_ulStoredKey = LOA_fn_ulReadReference(pBuffer);
            ulStoredMask = LOA_fn_ulReadInt(pBuffer) & ((1u << ulModels) - 1u);
            const u32 ulSkipped = u32(__builtin_popcount(ulStoredMask));
            bGood = Left() >= ulSkipped;
            // These references are only stepped over; the values themselves come from the entry
            // behind m_ulStoredKey.
            if (bGood)
                pBuffer->m_lReferenceCursor += s32(ulSkipped);
        }
    }
    if (!bGood || LOA_fn_bIsOverrun(pBuffer))
        return Refused(pAI, "its model or stored-memory references are cut short");

    // The models, each into the next slot. A key that names no model takes
    // its slot and tracks away at once; a model that fails to load leaves
    // its slot null and the completion takes it away. The completion may run
    // inside the last request (models already loaded), so every slot is
    // settled before the first request.
    pAI->m_ucModelCount = u8(ulModels);
    for (u32 i = 0; i < ulModels; ++i)
        if (ulStoredMask & (1u << i))
            pAI->m_stStored.m_apstSlots[i] = AI_fn_pStoredPending();
    u32 ulRequests = 0;
    // ulRequests is both the number of keys kept and the slot the current key now belongs to. With
    // keys A, x, B, where x is no model, A keeps slot 0, x is dropped from slot 1, and B then
    // finds itself in slot 1 with its key moved there.
    for (u32 i = 0; i < ulModels; ++i) {
        if (BIG_fn_uwGetKeyType(aulKeys[i]) == AI_C_uwTypeModel)
            aulKeys[ulRequests++] = aulKeys[i];
        else
            DropSlot(pAI, ulRequests);
    }
    // Must come before any request, because the completions look the block up in this list and do
    // nothing when it is missing.
    if (!ENG_fn_bArrayPushPointer(&g_stLoading, pAI))
        return Refused(pAI, "no memory to follow its models' loading");
    const u32 ulCell = Trov::PointerToCell(pAI);
    if (ulRequests)
        LOA_fn_vSetRequestNotify(&OnBlockModels, ulRequests, ulCell, 0, 0, 0);
    // Each request is given the address of its slot to fill, so slots may not move until
    // OnBlockModels runs.
    for (u32 i = 0; i < ulRequests; ++i)
        AI_fn_pResolveKeyReference(aulKeys[i], reinterpret_cast<void**>(&pAI->m_apstModels[i]), 1, nullptr);
    // No request means no notification, so the completion is called by hand to take the block off
    // the list.
    if (!ulRequests)
        OnBlockModels(ulCell, 0, 0, 0);
    return pAI;
}

// Reads the stored-memory entry that OnBlockModels requests; pData is the block passed along with
// that request. The address returned lies inside the block, which is why AI_fn_vFreeObjectAI has
// to make the loader forget it.
void* AI_fn_pLoadObjectAI(s32 lIndex, void* pData, u32, u32)
{
    auto* pAI = static_cast<AI_st_ObjectAI*>(pData);
    const u32 ulSize = BIG_fn_ulOpenEntry(lIndex);
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    if (!pAI || !IsLoading(pAI) || !pBuffer || !pBuffer->m_pstRecord)
        return nullptr;
    // Instances are gathered here first and reach the slots only when all have been read, so a
    // damaged entry leaves no slot half filled.
    AI_st_StoredMemory* apstRead[AI_C_ulModelSlots] = {};
    ENG_st_Array stRequests{};
    bool bGood = true;
    for (u32 i = 0; i < pAI->m_ucModelCount && bGood; ++i) {
        // Only marked slots have values in the entry, and they are read in slot order.
        if (pAI->m_stStored.m_apstSlots[i] != AI_fn_pStoredPending())
            continue;
        AI_st_Model* pModel = pAI->m_apstModels[i];
        apstRead[i] = AI_fn_pReadStoredMemory(pModel ? pModel->m_pstObjectDescriptor : nullptr, pBuffer, &stRequests);
        bGood = apstRead[i] != nullptr;
    }
    // An empty entry is refused as well if the block has models.
    if (!bGood || LOA_fn_bIsOverrun(pBuffer) || (ulSize == 0 && pAI->m_ucModelCount)) {
        Trov::LogF(Trov::LogError, "AI: stored memory 0x%08X refused: damaged\n", BIG_fn_ulIndexToKey(lIndex));
        ENG_fn_vArrayFree(&stRequests);
        for (u32 i = 0; i < AI_C_ulModelSlots; ++i)
            AI_fn_vFreeStoredMemory(apstRead[i], apstRead[i] ? pAI->m_apstModels[i]->m_pstObjectDescriptor : nullptr);
        ClearPendingStored(pAI);
        return nullptr;
    }
    for (u32 i = 0; i < AI_C_ulModelSlots; ++i)
        if (apstRead[i])
            pAI->m_stStored.m_apstSlots[i] = apstRead[i];
    // Issued after the instances are in their slots, so a reference that resolves at once already
    // finds the block complete.
    AI_fn_ulIssueReferenceRequests(&stRequests);
    return &pAI->m_stStored;
}

// Gives zeroed working memory to slots that need it and have none; slots that already have memory
// keep it, so a second call is harmless. Despite the name, no track is changed.
void AI_fn_vInitTracksAfterLoad(AI_st_ObjectAI* pAI)
{
    if (!pAI)
        return;
    for (u32 i = 0; i < pAI->m_ucModelCount; ++i) {
        const AI_st_Model* pModel = pAI->m_apstModels[i];
        if (pModel && !pAI->m_apMemory[i] && pModel->m_ulObjectMemorySize)
            AI_fn_vResizeModelMemory(pModel->m_ulObjectMemorySize, pAI, u8(i));
    }
    CountExitEntries(pAI);
}

// Copies models, working memory, stored values, masks, priority and tracks. The phase is the
// copy's own, and done flags and the stored key start as in any new block. Stored values that are
// still pending in the source are not carried over.
AI_st_ObjectAI* AI_fn_pstCloneObjectAI(const AI_st_ObjectAI* pSource)
{
    if (!pSource)
        return nullptr;
    AI_st_ObjectAI* pAI = AI_fn_pstNewObjectAI(pSource->m_ucTrackCount);
    if (!pAI)
        return nullptr;
    for (u32 i = 0; i < pSource->m_ucModelCount; ++i) {
        // A model whose count is full leaves its slot empty in the copy,
        // with no memory for it.
        AI_st_Model* pModel = AI_fn_bHoldModel(pSource->m_apstModels[i]) ? pSource->m_apstModels[i] : nullptr;
        pAI->m_apstModels[i] = pModel;
        // Counted even when the slot stays empty, so later models keep their numbers and the
        // copied tracks still name the right slot.
        pAI->m_ucModelCount = u8(i + 1);
        const s32 lSize = pModel && pSource->m_apMemory[i] ? pSource->m_alMemorySize[i] : 0;
        if (lSize > 0) {
            AI_fn_vResizeModelMemory(u32(lSize), pAI, u8(i));
            if (pAI->m_apMemory[i])
                std::memcpy(pAI->m_apMemory[i], pSource->m_apMemory[i], u32(lSize));
        }
        pAI->m_stStored.m_apstSlots[i] =
            pModel ? AI_fn_pCloneStoredMemory(StoredOf(pSource, i), DescriptorOf(pModel)) : nullptr;
    }
    CountExitEntries(pAI);
    pAI->m_uwDefinedMask = pSource->m_uwDefinedMask;
    pAI->m_uwRunningMask = pSource->m_uwRunningMask;
    pAI->m_ucPriority = pSource->m_ucPriority;
    std::memcpy(pAI->m_astTracks, pSource->m_astTracks, pSource->m_ucTrackCount * sizeof(AI_st_Track));
    return pAI;
}

// Cuts every tie to the block before its memory goes: the loading list, registrations, queued
// messages, object lists and requests come first, then the slots, then the block itself.
void AI_fn_vFreeObjectAI(AI_st_ObjectAI* pAI)
{
    if (!pAI)
        return;
    StopLoading(pAI);
    AI_fn_vRemoveBlockRegistrations(pAI);
    // Messages still queued for the block would name freed memory.
    if (pAI->m_uwPendingMessages)
        AI_fn_vDropMessages(pAI, pAI->m_uwPendingMessages);
    AI_fn_vForgetBlockInLists(pAI);
    AI_fn_vFreeRequestBlock(pAI);
    bool bStored = false;
    for (u32 i = 0; i < pAI->m_ucModelCount; ++i) {
        AI_st_Model* pModel = pAI->m_apstModels[i];
        const AI_st_MemoryDescriptor* pDescriptor = DescriptorOf(pModel);
        // The descriptor is taken from the model and tells which fields are strings, so strings go
        // before the memory holding them, and the model is released last.
        if (pAI->m_apMemory[i])
            AI_fn_lReleaseMemoryStrings(pDescriptor, pAI->m_apMemory[i], u32(pAI->m_alMemorySize[i]));
        AI_fn_vFreeScriptData(pAI->m_apMemory[i]);
        if (AI_st_StoredMemory* pStored = StoredOf(pAI, i)) {
            AI_fn_vFreeStoredMemory(pStored, pDescriptor);
            bStored = true;
        }
        AI_fn_vReleaseModel(pModel);
    }
    // The loader no longer hands out the stored-memory array.
    if (bStored || pAI->m_ulStoredKey != BIG_C_ulNoKey)
        BIG_fn_bForgetObject(&pAI->m_stStored);
    ENG_fn_vAlignedFree16(pAI);
}

// Takes tracks back to their initial states and rebuilds working memory, without touching models
// or the defined and running masks. The reset flag is raised again only at the end.
void AI_fn_vResetObjectAI(AI_st_ObjectAI* pAI, u32 ulFill)
{
    if (!pAI)
        return;
    for (u32 t = 0; t < pAI->m_ucTrackCount; ++t)
        ResetTrack(&pAI->m_astTracks[t]);
    pAI->m_ucDoneFlags &= u8(~(AI_C_ucDoneExitEntries | AI_C_ucDoneReset));
    AI_fn_vRemoveBlockRegistrations(pAI);
    AI_fn_vForgetBlockInLists(pAI);
    AI_fn_vFreeRequestBlock(pAI);
    for (u32 i = 0; i < pAI->m_ucModelCount; ++i) {
        u8* pMemory = pAI->m_apMemory[i];
        if (!pMemory)
            continue;
        const u32 ulSize = u32(pAI->m_alMemorySize[i]);
        const AI_st_MemoryDescriptor* pDescriptor = DescriptorOf(pAI->m_apstModels[i]);
        // A zero ulFill wipes the memory first; any other value hands it on with its present
        // contents.
        if (!ulFill)
            std::memset(pMemory, 0, ulSize);
        AI_fn_lResetMemory(pDescriptor, pMemory, ulSize, ulFill);
        // Comes after the general reset, so the object's own stored values replace the ones set
        // there.
        AI_fn_lApplyStoredMemory(StoredOf(pAI, i), pMemory, ulSize, ulFill, pDescriptor);
    }
    pAI->m_ucDoneFlags |= AI_C_ucDoneReset;
}

s16 AI_fn_sRelinkObjectAI(AI_st_ObjectAI* pTarget, const AI_st_ObjectAI* pSource, const ENG_st_Array* pObjectMap,
                          const ENG_st_Array* pSourceMap)
{
    // Makes the target match the source: models first, then slot order, then masks and tracks, and
    // last the stored values. The order matters because tracks and stored values are both matched
    // by slot number.
    if (!pTarget || !pSource)
        return 0;
    // Downwards, since removing a model closes the gap from above. Empty slots of the target go
    // too, as a null model is not found anywhere.
    for (u32 i = pTarget->m_ucModelCount; i-- > 0;)
        if (AI_fn_ucFindModel(pSource, pTarget->m_apstModels[i]) == AI_C_ucNoSlot)
            AI_fn_vRemoveModel(pTarget, u8(i));
    for (u32 i = 0; i < pSource->m_ucModelCount; ++i)
        if (pSource->m_apstModels[i] && AI_fn_ucFindModel(pTarget, pSource->m_apstModels[i]) == AI_C_ucNoSlot)
            AI_fn_ucAddModel(pTarget, pSource->m_apstModels[i], 1);
    // Settles one slot per step. Source A, B, C and target C, A, B: step 0 swaps C and A, giving
    // A, C, B; step 1 swaps C and B, giving A, B, C. Each slot's memory and stored values travel
    // with its model.
    for (u32 i = 0; i < pSource->m_ucModelCount && i < pTarget->m_ucModelCount; ++i) {
        const u8 ucAt = AI_fn_ucFindModel(pTarget, pSource->m_apstModels[i]);
        if (ucAt != AI_C_ucNoSlot && ucAt != i)
            SwapSlots(pTarget, i, ucAt);
    }
    pTarget->m_uwDefinedMask = pSource->m_uwDefinedMask;
    pTarget->m_uwRunningMask = pSource->m_uwRunningMask;
    pTarget->m_ucPriority = pSource->m_ucPriority;
    const u32 ulTracks = pTarget->m_ucTrackCount < pSource->m_ucTrackCount ? pTarget->m_ucTrackCount
                                                                           : pSource->m_ucTrackCount;
    std::memcpy(pTarget->m_astTracks, pSource->m_astTracks, ulTracks * sizeof(AI_st_Track));
    // Tracks the target has no entry for cannot stay defined.
    const u16 uwRoom = u16(pTarget->m_ucTrackCount >= 16 ? 0xFFFFu : (1u << pTarget->m_ucTrackCount) - 1u);
    pTarget->m_uwDefinedMask &= uwRoom;
    pTarget->m_uwRunningMask &= uwRoom;
    if (pObjectMap && pSourceMap)
        for (u32 i = 0; i < pTarget->m_ucModelCount && i < pSource->m_ucModelCount; ++i)
            RelinkStored(pTarget, i, StoredOf(pSource, i), pObjectMap, pSourceMap);
    return 1;
}

void AI_fn_vCopyObjectAIState(AI_st_ObjectAI* pDest, const AI_st_ObjectAI* pSource, void* pGroup,
                              const void* pSourceGroup)
{
    // The children of the two groups serve as the maps, so a child is matched by its place in the
    // list. If either group is missing, everything but the stored values is still copied.
    const ENG_st_Array* pObjectMap = pGroup ? &static_cast<const GAO_st_Group*>(pGroup)->m_stChildren : nullptr;
    const ENG_st_Array* pSourceMap =
        pSourceGroup ? &static_cast<const GAO_st_Group*>(pSourceGroup)->m_stChildren : nullptr;
    AI_fn_sRelinkObjectAI(pDest, pSource, pObjectMap, pSourceMap);
}

// ---------------------------------------------------------------- model slots

u8 AI_fn_ucAddModel(AI_st_ObjectAI* pAI, AI_st_Model* pModel, u8 ucFill)
{
    if (!pAI || !pModel)
        return AI_C_ucNoSlot;
    // A model already present is not added or held twice; its present slot is the answer.
    const u8 ucFound = AI_fn_ucFindModel(pAI, pModel);
    if (ucFound != AI_C_ucNoSlot)
        return ucFound;
    // The hold is tried last, so a block without a free slot does not take one that nobody would
    // release.
    if (pAI->m_ucModelCount >= AI_C_ulModelSlots || !AI_fn_bHoldModel(pModel))
        return AI_C_ucNoSlot;
    const u8 ucSlot = pAI->m_ucModelCount++;
    pAI->m_apstModels[ucSlot] = pModel;
    pAI->m_apMemory[ucSlot] = nullptr;
    pAI->m_alMemorySize[ucSlot] = 0;
    pAI->m_stStored.m_apstSlots[ucSlot] = nullptr;
    if (pModel->m_ulObjectMemorySize)
        AI_fn_vResizeModelMemory(pModel->m_ulObjectMemorySize, pAI, ucSlot);
    // Memory arrives zeroed; a caller that wants the descriptor's reset applied as well passes a
    // non-zero ucFill.
    if (ucFill && pAI->m_apMemory[ucSlot])
        AI_fn_lResetMemory(pModel->m_pstObjectDescriptor, pAI->m_apMemory[ucSlot], u32(pAI->m_alMemorySize[ucSlot]), 0);
    if (HasExitEntry(pModel))
        ++pAI->m_ucExitModelCount;
    return ucSlot;
}

// Releases what the slot owns and closes the gap. Slots above it change their number, so a slot
// index kept from before has to be looked up again.
void AI_fn_vRemoveModel(AI_st_ObjectAI* pAI, u8 ucSlot)
{
    if (!pAI || ucSlot >= pAI->m_ucModelCount)
        return;
    AI_st_Model* pModel = pAI->m_apstModels[ucSlot];
    const AI_st_MemoryDescriptor* pDescriptor = DescriptorOf(pModel);
    AI_fn_vFreeStoredMemory(StoredOf(pAI, ucSlot), pDescriptor);
    pAI->m_stStored.m_apstSlots[ucSlot] = nullptr;
    if (HasExitEntry(pModel) && pAI->m_ucExitModelCount)
        --pAI->m_ucExitModelCount;
    if (pAI->m_apMemory[ucSlot])
        AI_fn_lReleaseMemoryStrings(pDescriptor, pAI->m_apMemory[ucSlot], u32(pAI->m_alMemorySize[ucSlot]));
    AI_fn_vFreeScriptData(pAI->m_apMemory[ucSlot]);
    pAI->m_apMemory[ucSlot] = nullptr;
    pAI->m_alMemorySize[ucSlot] = 0;
    // After everything that needs the descriptor, which is reached through this model.
    AI_fn_vReleaseModel(pModel);
    CloseSlotGap(pAI, ucSlot);
}

// Matches this very model, not a descendant of it; AI_fn_ucFindTrackOfModel also accepts those. A
// null model is not found, even if a slot is empty.
u8 AI_fn_ucFindModel(const AI_st_ObjectAI* pAI, const AI_st_Model* pModel)
{
    for (u32 i = 0; pAI && pModel && i < pAI->m_ucModelCount; ++i)
        if (pAI->m_apstModels[i] == pModel)
            return u8(i);
    return AI_C_ucNoSlot;
}

// Answers a slot, not a track: the first one whose model is the given model or descends from it.
// The step limit ends the walk even if the parent links should form a loop.
u8 AI_fn_ucFindTrackOfModel(const AI_st_ObjectAI* pAI, const AI_st_Model* pModel)
{
    for (u32 i = 0; pAI && pModel && i < pAI->m_ucModelCount; ++i) {
        u32 ulSteps = 0;
        for (const AI_st_Model* p = pAI->m_apstModels[i]; p && ulSteps <= AI_C_ulParentLine; p = p->m_pstParent, ++ulSteps)
            if (p == pModel)
                return u8(i);
    }
    return AI_C_ucNoSlot;
}

u8 AI_fn_ucFindModelTrack(const AI_st_ObjectAI* pAI, const AI_st_Model* pModel)
{
    const u8 ucSlot = AI_fn_ucFindTrackOfModel(pAI, pModel);
    if (ucSlot == AI_C_ucNoSlot)
        return AI_C_ucNoSlot;
    // The first defined track on that slot wins. The answer is a track number here, though a miss
    // is still reported as AI_C_ucNoSlot.
    for (u8 t = 0; t < pAI->m_ucTrackCount && t < AI_C_ucMaxTracks; ++t)
        if (((pAI->m_uwDefinedMask >> t) & 1u) && (pAI->m_astTracks[t].m_ucSlot & 0x0F) == ucSlot)
            return t;
    return AI_C_ucNoSlot;
}

// Replaces the slot's memory with a new allocation, so pointers into the old one are dead
// afterwards. Growing from 16 to 24 bytes keeps 16 and zeroes 8; shrinking back keeps the first
// 16.
void AI_fn_vResizeModelMemory(u32 ulSize, AI_st_ObjectAI* pAI, u8 ucSlot)
{
    if (!pAI || ucSlot >= AI_C_ulModelSlots)
        return;
    u8* pOld = pAI->m_apMemory[ucSlot];
    const u32 ulOld = pOld && pAI->m_alMemorySize[ucSlot] > 0 ? u32(pAI->m_alMemorySize[ucSlot]) : 0;
    // Size zero means the slot should have no memory. The upper limit exists because the size is
    // stored as a signed 32-bit number.
    if (ulSize == 0 || ulSize > 0x7FFFFFFFu) {
        AI_fn_vFreeScriptData(pOld);
        pAI->m_apMemory[ucSlot] = nullptr;
        pAI->m_alMemorySize[ucSlot] = 0;
        return;
    }
    u8* pNew = static_cast<u8*>(AI_fn_pvNewScriptData(ulSize));
    // When allocation fails the old contents go as well, so callers must check the slot for null
    // before they use its memory.
    if (!pNew) {
        AI_fn_vFreeScriptData(pOld);
        pAI->m_apMemory[ucSlot] = nullptr;
        pAI->m_alMemorySize[ucSlot] = 0;
        return;
    }
    const u32 ulKept = ulOld < ulSize ? ulOld : ulSize;
    if (ulKept)
        std::memcpy(pNew, pOld, ulKept);
    std::memset(pNew + ulKept, 0, ulSize - ulKept);
    AI_fn_vFreeScriptData(pOld);
    pAI->m_apMemory[ucSlot] = pNew;
    pAI->m_alMemorySize[ucSlot] = s32(ulSize);
}

// ---------------------------------------------------------------- tracks

void AI_fn_vInsertTrack(AI_st_ObjectAI* pAI, u8 ucPosition)
{
    // The number of tracks does not grow: those from the position on move up and the last one
    // falls off. The entry at the position still holds the bytes of the track that moved up, but
    // counts as defined and running.
    if (!pAI || ucPosition >= pAI->m_ucTrackCount)
        return;
    const u32 ulCount = pAI->m_ucTrackCount;
    std::memmove(&pAI->m_astTracks[ucPosition + 1], &pAI->m_astTracks[ucPosition],
                 (ulCount - 1 - ucPosition) * sizeof(AI_st_Track));
    const u16 uwRoom = u16(ulCount >= 16 ? 0xFFFFu : (1u << ulCount) - 1u);
    // With 4 tracks, mask 1011 and position 1, opening the bit gives 10101, setting it gives
    // 10111, and the limit of four tracks leaves 0111.
    pAI->m_uwDefinedMask = u16((OpenBit(pAI->m_uwDefinedMask, ucPosition) | (1u << ucPosition)) & uwRoom);
    pAI->m_uwRunningMask = u16((OpenBit(pAI->m_uwRunningMask, ucPosition) | (1u << ucPosition)) & uwRoom);
}

// Finds the condition words of a track, assigning a free set on the first call. The choice is kept
// in the track's flags, so later calls return the same set.
u32* AI_fn_plConditionSlot(AI_st_ObjectAI* pAI, u8 ucTrack)
{
    if (!pAI || ucTrack >= pAI->m_ucTrackCount)
        return nullptr;
    AI_st_Track& stTrack = pAI->m_astTracks[ucTrack];
    const u32 ulHeld = stTrack.m_ucFlags & AI_C_ucTrackConditionMask;
    // A number outside the range means that the track has no set yet.
    if (ulHeld < AI_C_ulConditionSlotCount)
        return pAI->m_aaulConditions[ulHeld];
    bool abUsed[AI_C_ulConditionSlotCount] = {};
    for (u32 t = 0; t < pAI->m_ucTrackCount; ++t) {
        const u32 ulSlot = pAI->m_astTracks[t].m_ucFlags & AI_C_ucTrackConditionMask;
        // Only defined tracks keep their set; one still noted in an undefined track may be given
        // out again. Null is returned when all are taken.
        if ((pAI->m_uwDefinedMask & (1u << t)) && ulSlot < AI_C_ulConditionSlotCount)
            abUsed[ulSlot] = true;
    }
    for (u32 s = 0; s < AI_C_ulConditionSlotCount; ++s)
        if (!abUsed[s]) {
            stTrack.m_ucFlags = u8((stTrack.m_ucFlags & ~AI_C_ucTrackConditionMask) | s);
            return pAI->m_aaulConditions[s];
        }
    return nullptr;
}

// ---------------------------------------------------------------- the game-object loader's helpers

u32 AI_fn_ulReadKeyReference(u32* pulOut)
{
    // Without a load buffer the answer is the no-key value, which is also stored through pulOut
    // when that is given.
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    const u32 ulKey = pBuffer ? LOA_fn_ulReadReference(pBuffer) : BIG_C_ulNoKey;
    if (pulOut)
        *pulOut = ulKey;
    return ulKey;
}

void GAO_fn_vChangeStateBits(u16 uwMask, GAO_st_GameObject* pObject, u16 uwBits)
{
    // The mask names the bits to clear, and uwBits is then set whole, even outside the mask. Flags
    // 0x00F1 with mask 0x00F0 and bits 0x0020 become 0x0021.
    if (pObject)
        GAO_fn_vSetStateFlags(pObject, u16((pObject->m_uwStateFlags & ~uwMask) | uwBits));
}

u8 AI_gb_DeletionNotice = 0;

u8 AI_fn_ucGetPriority(const AI_st_ObjectAI* pAI)
{
    return pAI ? pAI->m_ucPriority : 0;
}

// Needs a block, unlike AI_fn_ucGetPriority, which answers 0 for null.
u8 AI_fn_ucGetDoneFlags(const AI_st_ObjectAI* pAI)
{
    return pAI->m_ucDoneFlags;
}

void AI_fn_vNoticeDeletion()
{
    AI_gb_DeletionNotice = 1;
}
