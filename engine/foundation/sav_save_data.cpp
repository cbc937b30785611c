/*
 * Holds one save in memory as typed chunks (header value, world object, a record set per world,
 * value streams) and moves it between the running world and the save service. Saving packs the
 * world, lists the chunks as pieces and posts them. Reading parses the returned blob into the same
 * members, and lApplyLoaded then puts them into a world. Posted requests share one busy state,
 * which the completion callbacks release after queuing an event. Values are pushed before lSave
 * and popped after lApplyLoaded.
 */
#include "engine/foundation/sav_save_data.h"

#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/sav_common.h"
#include "engine/foundation/sav_slot.h"
#include "engine/foundation/sav_world_state.h"
#include "trov/core/trov_bytes.h"
#include "trov/core/trov_memory.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

SAV_cl_SaveData* g_poSaveData = nullptr;

// These types are stored in the blob, so their numbers must not change. lParse subtracts
// e_ChunkLongs from types 3 to 5 to get a stream index, which needs those three to stay in a row
// and in stream order.
enum e_Chunk : u32 {
    e_ChunkWorld = 1,
    e_ChunkWorldObject = 2,
    e_ChunkLongs = 3,
    e_ChunkVectors = 4,
    e_ChunkBlocks = 5,
    e_ChunkNothing = 6,
    e_ChunkHeader = 7,
};

// A chunk starts with its type and its size, four bytes each; the size counts this head too.
constexpr u32 kChunkHead = 8;
constexpr u32 kInitialCapacity = 16;
// Largest block the engine's allocator hands out.
constexpr u32 kMaxBlock = 0x3FFFFF0;
// Twenty characters and the terminator: a caller's time buffer needs room for 21.
constexpr char16_t kNoTime[] = u"0000-00-00T00:00:00Z";

u8* pNewChunk(u32 ulType, u32 ulSize)
{
    u8* p = static_cast<u8*>(ENG_fn_pAlignedAlloc16(ulSize));
    if (p) {
        Trov::WriteU32Le(p, ulType);
        Trov::WriteU32Le(p + 4, ulSize);
    }
    return p;
}

// Null counts as size 0, which no packed chunk has, so the size comparisons in the pack functions
// treat a missing block as one to be made.
u32 ulChunkSize(const u8* pBlock)
{
    return pBlock ? Trov::ReadU32Le(pBlock + 4) : 0;
}

void vFreeBlock(u8** ppBlock)
{
    ENG_fn_vAlignedFree16(*ppBlock);
    *ppBlock = nullptr;
}

void vCopyText(char16_t* pwszOut, const char16_t* pwszIn)
{
    u32 i = 0;
    for (; pwszIn[i]; ++i)
        pwszOut[i] = pwszIn[i];
    pwszOut[i] = 0;
}

}  // namespace

SAV_cl_ValueStream::~SAV_cl_ValueStream()
{
    ENG_fn_vAlignedFree16(m_pStorage);
}

// Moves the items to a block with room for ulCapacity of them. The eight bytes before the first
// item are left for a chunk head, so bGather can hand the block over as one piece. On failure the
// old block and its items stay.
bool SAV_cl_ValueStream::bReserve(u32 ulCapacity)
{
    // In 64 bits, since a large capacity times the item size could wrap in 32 and slip under the
    // limit.
    const u64 ullBytes = u64(ulCapacity) * m_ulItemSize + kChunkHead;
    if (ullBytes > kMaxBlock)
        return false;
    u8* pNew = static_cast<u8*>(ENG_fn_pAlignedAlloc16(static_cast<u32>(ullBytes)));
    if (!pNew)
        return false;
    if (m_pStorage && m_ulCount)
        std::memcpy(pNew + kChunkHead, m_pStorage + kChunkHead, m_ulCount * m_ulItemSize);
    ENG_fn_vAlignedFree16(m_pStorage);
    m_pStorage = pNew;
    m_ulCapacity = ulCapacity;
    return true;
}

s32 SAV_cl_ValueStream::lAdd(const void* pItem)
{
    // Capacity grows 0, 2, 6, 14; the added 2 is what gets an empty stream started.
    if (m_ulCount == m_ulCapacity && !bReserve(2 * m_ulCount + 2))
        return SAV_C_lNoMemory;
    std::memcpy(m_pStorage + kChunkHead + m_ulCount * m_ulItemSize, pItem, m_ulItemSize);
    ++m_ulCount;
    return SAV_C_lDone;
}

s32 SAV_cl_ValueStream::lNext(void* pItem)
{
    if (m_ulCursor >= m_ulCount)
        return SAV_C_lEndOfStream;
    std::memcpy(pItem, m_pStorage + kChunkHead + m_ulCursor * m_ulItemSize, m_ulItemSize);
    ++m_ulCursor;
    return SAV_C_lDone;
}

u8* SAV_cl_ValueStream::pGetStorage(u32* pulSize)
{
    *pulSize = m_ulCount * m_ulItemSize + kChunkHead;
    return m_pStorage;
}

s32 SAV_cl_ValueStream::lAssign(const u8* pItems, u32 ulCount)
{
    // Emptied first, so bReserve does not carry the old items over and a failure leaves an empty
    // stream.
    m_ulCount = m_ulCursor = 0;
    if (ulCount > m_ulCapacity && !bReserve(ulCount))
        return SAV_C_lNoMemory;
    if (ulCount)
        std::memcpy(m_pStorage + kChunkHead, pItems, ulCount * m_ulItemSize);
    m_ulCount = ulCount;
    return SAV_C_lDone;
}

SAV_cl_SaveData::SAV_cl_SaveData()
    : m_aoStreams{{1, 4}, {3, 12}, {4, 64}, {5, 4}}
{
    ENG_fn_bArrayResize(&m_stWorldChunks, sizeof(WorldChunk), kInitialCapacity);
    ENG_fn_bArrayResize(&m_stEvents, sizeof(SAV_st_SaveEvent), kInitialCapacity);
    // The head of a save is its total size, which bGather fills in, then the tag.
    Trov::WriteU32Le(m_aucHead, 0);
    Trov::WriteU32Le(m_aucHead + 4, static_cast<u32>(m_lTag));
}

SAV_cl_SaveData::~SAV_cl_SaveData()
{
    // The blocks go first, since the array freed next holds the pointers to them.
    vFreeWorldChunks();
    ENG_fn_vArrayFree(&m_stWorldChunks);
    vFreeBlock(&m_pWorldObjectBlock);
    vFreeBlock(&m_pHeaderBlock);
    ENG_fn_vArrayFree(&m_stEvents);
    ENG_fn_vArrayFree(&m_stGather);
}

SAV_cl_ValueStream* SAV_cl_SaveData::poStream(u32 ulStream)
{
    return ulStream < SAV_e_StreamCount ? &m_aoStreams[ulStream] : nullptr;
}

void SAV_cl_SaveData::vQueue(u32 ulCode, u32 ulValue, u32 ulOperation)
{
    if (SAV_st_SaveEvent* p =
            static_cast<SAV_st_SaveEvent*>(ENG_fn_pArrayPushRaw(&m_stEvents, sizeof(SAV_st_SaveEvent))))
        *p = {ulCode, ulValue, ulOperation};
}

// The pointer leads into the live array, so the events must be read before more are queued or the
// array is freed.
const SAV_st_SaveEvent* SAV_cl_SaveData::pGetEvents(u32* pulCount) const
{
    *pulCount = m_stEvents.m_ulCount;
    return ENG_fn_pArrayData<SAV_st_SaveEvent>(&m_stEvents);
}

void SAV_cl_SaveData::vFreeEvents()
{
    ENG_fn_vArrayFree(&m_stEvents);
}

// -1 names this container and needs no service. Other indices need an idle container and the
// service's count: with 3 saves, 0 to 2 pass. -2 and -3 pass for a save only.
bool SAV_cl_SaveData::bIndexValid(s32 lIndex, bool bForSave) const
{
    if (lIndex == -1)
        return true;
    if (m_ulBusy != e_Idle)
        return false;
    u32 ulCount = 0;
    if (SAV_fn_lServiceGetCount(&ulCount) != SAV_C_lDone)
        return false;
    if (lIndex >= 0 && static_cast<u32>(lIndex) < ulCount)
        return true;
    return bForSave && (lIndex == -2 || lIndex == -3);
}

void SAV_cl_SaveData::vEndRequest()
{
    // The list holds pointers only, so the packed chunks stay in the container.
    ENG_fn_vArrayFree(&m_stGather);
    m_ulBusy = e_Idle;
    m_bSaveInFlight = false;
}

// A request handed to the service: busy while in flight, idle again when the
// service refuses at once; lNoService without the service.
template <class Post>
s32 SAV_cl_SaveData::lRequest(u32 ulBusy, s32 lNoService, Post fnPost)
{
    if (m_ulBusy != e_Idle)
        return SAV_C_lBusy;
    if (!SAV_fn_pGetSaveService())
        return lNoService;
    // Set before the post, so that a callback made during the call finds the operation it belongs
    // to.
    m_ulBusy = ulBusy;
    const s32 lResult = fnPost();
    if (lResult != SAV_C_lDone)
        m_ulBusy = e_Idle;
    return lResult;
}

// SAV_C_lDone means accepted; the outcome comes through vOnEnumerated or vOnError. The other
// posted requests work alike, each with its own callback.
s32 SAV_cl_SaveData::lEnumerate(u32 ulSlot, u32 ulPassed)
{
    return lRequest(e_Enumerate, SAV_C_lNoService, [&] { return SAV_fn_lServiceEnumerate(ulSlot, ulPassed); });
}

s32 SAV_cl_SaveData::lRead(s32 lIndex)
{
    if (m_ulBusy != e_Idle)
        return SAV_C_lBusy;
    if (!bIndexValid(lIndex, false))
        return SAV_C_lBadArgument;
    // The container itself: what it holds is already the read data.
    if (lIndex == -1 || !SAV_fn_pGetSaveService()) {
        vQueue(SAV_e_EventRead, 0, e_Read);
        return SAV_C_lDone;
    }
    return lRequest(e_Read, SAV_C_lNoService, [&] { return SAV_fn_lServiceRead(lIndex); });
}

s32 SAV_cl_SaveData::lDelete(s32 lIndex)
{
    return lRequest(e_Delete, SAV_C_lNoService, [&] { return SAV_fn_lServiceDelete(lIndex); });
}

s32 SAV_cl_SaveData::lCheckFreeSpace(u32 ulSaveCount)
{
    return lRequest(e_FreeSpace, SAV_C_lNoService, [&] { return SAV_fn_lServiceCheckFreeSpace(ulSaveCount); });
}

// Unlike the other requests, this one answers a missing service as a registry failure.
s32 SAV_cl_SaveData::lWriteInfo(u32 ulSlot)
{
    return lRequest(e_InfoWrite, SAV_C_lRegistry, [&] { return SAV_fn_lServiceWriteInfo(ulSlot); });
}

s32 SAV_cl_SaveData::lReadInfo(u32 ulSlot)
{
    return lRequest(e_InfoRead, SAV_C_lNoService, [&] { return SAV_fn_lServiceReadInfo(ulSlot); });
}

s32 SAV_cl_SaveData::lSave(s32 lIndex, WOR_st_World* pWorld, s32 lTag, const char16_t* pwszName,
                           const char16_t* pwszComment, u32 ulPassed, const u32* pulHeaderValue, bool bPackWorld)
{
    if (!pWorld || !bIndexValid(lIndex, true))
        return SAV_C_lBadArgument;
    if (m_ulBusy != e_Idle)
        return SAV_C_lBusy;
    m_ulBusy = e_Save;
    // Leaving writing mode makes the next push start a new set of values; those pushed so far stay
    // for this save.
    m_ulMode = e_ModeIdle;
    if (bPackWorld) {
        s32 lResult = lPackWorldObject(pWorld);
        if (lResult == SAV_C_lDone)
            lResult = lPackWorldRecords(pWorld);
        if (lResult != SAV_C_lDone) {
            m_ulBusy = e_Idle;
            return lResult;
        }
    }
    constexpr u32 kHeaderBlock = kChunkHead + 4;
    // A save keeps one header value, in a block of 8 + 4 = 12 bytes. A loaded header of another
    // size is replaced by one starting at 0; if the block fits and pulHeaderValue is null, the
    // earlier value is saved again.
    if (ulChunkSize(m_pHeaderBlock) != kHeaderBlock) {
        vFreeBlock(&m_pHeaderBlock);
        m_pHeaderBlock = pNewChunk(e_ChunkHeader, kHeaderBlock);
        if (!m_pHeaderBlock) {
            m_ulBusy = e_Idle;
            return SAV_C_lNoMemory;
        }
        Trov::WriteU32Le(m_pHeaderBlock + kChunkHead, 0);
    }
    if (pulHeaderValue)
        Trov::WriteU32Le(m_pHeaderBlock + kChunkHead, *pulHeaderValue);
    m_lTag = lTag;
    Trov::WriteU32Le(m_aucHead + 4, static_cast<u32>(lTag));

    if (lIndex == -1 || !SAV_fn_pGetSaveService()) {
        // Kept here only; the written event comes at once.
        vOnWritten(lIndex);
        return SAV_C_lDone;
    }
    u32 ulTotal = 0;
    if (!bGather(&ulTotal)) {
        vEndRequest();
        return SAV_C_lNoMemory;
    }
    // Raised before the call; vEndRequest lowers it on refusal, completion or error.
    m_bSaveInFlight = true;
    const s32 lResult =
        SAV_fn_lServiceSave(ulTotal, lIndex, static_cast<u32>(lTag), pwszName, pwszComment, ulPassed, pulHeaderValue,
                            &m_stGather);
    if (lResult != SAV_C_lDone)
        vEndRequest();
    return lResult;
}

bool SAV_cl_SaveData::bAddPiece(const void* pData, u32 ulSize)
{
    SAV_st_Piece* p = static_cast<SAV_st_Piece*>(ENG_fn_pArrayPushRaw(&m_stGather, sizeof(SAV_st_Piece)));
    if (!p)
        return false;
    *p = {pData, ulSize};
    return true;
}

// Lists the pieces in blob order without copying their bytes: head, header value, world object,
// streams, worlds. lParse takes the chunks in any order, but the head must come first.
bool SAV_cl_SaveData::bGather(u32* pulTotal)
{
    m_stGather.m_ulCount = 0;
    u64 ullTotal = 0;
    bool bOk = bAddPiece(m_aucHead, sizeof m_aucHead);
    ullTotal += sizeof m_aucHead;
    for (const u8* pBlock : {static_cast<const u8*>(m_pHeaderBlock), static_cast<const u8*>(m_pWorldObjectBlock)}) {
        if (pBlock) {
            bOk = bOk && bAddPiece(pBlock, ulChunkSize(pBlock));
            ullTotal += ulChunkSize(pBlock);
        }
    }
    // Indexed by stream. The stream after these three is not saved, so lParse does not fill it
    // either.
    constexpr u32 kSavedTypes[] = {e_ChunkLongs, e_ChunkVectors, e_ChunkBlocks};
    for (u32 s = SAV_e_StreamLong; s <= SAV_e_StreamBlock; ++s) {
        SAV_cl_ValueStream& oStream = m_aoStreams[s];
        // An empty stream leaves no chunk and may have no storage to write a head into.
        if (!oStream.ulGetCount())
            continue;
        u32 ulSize = 0;
        u8* pStorage = oStream.pGetStorage(&ulSize);
        // The final size is known only now, so the head goes into the room bReserve kept for it.
        Trov::WriteU32Le(pStorage, kSavedTypes[s]);
        Trov::WriteU32Le(pStorage + 4, ulSize);
        bOk = bOk && bAddPiece(pStorage, ulSize);
        ullTotal += ulSize;
    }
    const WorldChunk* pChunks = ENG_fn_pArrayData<WorldChunk>(&m_stWorldChunks);
    for (u32 i = 0; i < m_stWorldChunks.m_ulCount; ++i) {
        bOk = bOk && bAddPiece(pChunks[i].m_pBlock, ulChunkSize(pChunks[i].m_pBlock));
        ullTotal += ulChunkSize(pChunks[i].m_pBlock);
    }
    if (!bOk || ullTotal > 0xFFFFFFFFull)
        return false;
    *pulTotal = static_cast<u32>(ullTotal);
    // The first piece points at these bytes, so the total reaches the blob although it is written
    // last. With a header chunk of 12 bytes and a world chunk of 112 it is 8 + 12 + 112 = 132.
    Trov::WriteU32Le(m_aucHead, *pulTotal);
    return true;
}

// Measures the record with a null buffer, then writes it into a block of that size. When the world
// has no save object loaded, an earlier block is left as it is.
s32 SAV_cl_SaveData::lPackWorldObject(WOR_st_World* pWorld)
{
    SAV_cl_WorldAccess* po = SAV_fn_poGetWorldAccess();
    const u32 ulKey = po->ulGetSaveKey(pWorld);
    GAO_st_GameObject* pObject = ulKey == BIG_C_ulNoKey ? nullptr : po->pGetLoadedGameObject(ulKey);
    if (!pObject)
        return SAV_C_lDone;
    const s32 lMeasured = SAV_fn_lWriteObjectRecord(pObject, nullptr, 0);
    // A record of 0 bytes drops the block and counts as done; a negative measure, or one too large
    // for the allocator, drops it and fails.
    if (lMeasured <= 0 || u64(lMeasured) + kChunkHead > kMaxBlock) {
        vFreeBlock(&m_pWorldObjectBlock);
        return lMeasured == 0 ? SAV_C_lDone : SAV_C_lTooLarge;
    }
    const u32 ulBlock = static_cast<u32>(lMeasured) + kChunkHead;
    if (ulChunkSize(m_pWorldObjectBlock) != ulBlock) {
        vFreeBlock(&m_pWorldObjectBlock);
        m_pWorldObjectBlock = pNewChunk(e_ChunkWorldObject, ulBlock);
        if (!m_pWorldObjectBlock)
            return SAV_C_lNoMemory;
    }
    // The block was sized by the measuring pass, so a different length now would disagree with its
    // head; the block is dropped.
    if (SAV_fn_lWriteObjectRecord(pObject, m_pWorldObjectBlock + kChunkHead, static_cast<u32>(lMeasured)) !=
        lMeasured) {
        vFreeBlock(&m_pWorldObjectBlock);
        return SAV_C_lTooLarge;
    }
    return SAV_C_lDone;
}

// Packing and parsing both look here before adding, so a world key has at most one chunk.
s32 SAV_cl_SaveData::lFindWorldChunk(u32 ulWorldKey) const
{
    const WorldChunk* p = ENG_fn_pArrayData<WorldChunk>(&m_stWorldChunks);
    for (u32 i = 0; i < m_stWorldChunks.m_ulCount; ++i)
        if (p[i].m_ulWorldKey == ulWorldKey)
            return static_cast<s32>(i);
    return -1;
}

void SAV_cl_SaveData::vRemoveWorldChunk(u32 ulIndex)
{
    WorldChunk* p = ENG_fn_pArrayData<WorldChunk>(&m_stWorldChunks);
    ENG_fn_vAlignedFree16(p[ulIndex].m_pBlock);
    // Later entries move down and keep their order: removing index 1 of 5 moves 3.
    const u32 ulAfter = m_stWorldChunks.m_ulCount - ulIndex - 1;
    if (ulAfter)
        std::memmove(p + ulIndex, p + ulIndex + 1, ulAfter * sizeof(WorldChunk));
    --m_stWorldChunks.m_ulCount;
}

void SAV_cl_SaveData::vFreeWorldChunks()
{
    WorldChunk* p = ENG_fn_pArrayData<WorldChunk>(&m_stWorldChunks);
    for (u32 i = 0; i < m_stWorldChunks.m_ulCount; ++i)
        ENG_fn_vAlignedFree16(p[i].m_pBlock);
    m_stWorldChunks.m_ulCount = 0;
}

// Packs the records into the chunk of this world's key, replacing its earlier content. Chunks of
// other worlds stay, so a save also carries worlds packed or loaded before.
s32 SAV_cl_SaveData::lPackWorldRecords(WOR_st_World* pWorld)
{
    SAV_cl_WorldAccess* po = SAV_fn_poGetWorldAccess();
    const u32 ulWorldKey = po->ulGetWorldKey(pWorld);
    const u32 ulSaveKey = po->ulGetSaveKey(pWorld);
    GAO_st_GameObject* pMain = ulSaveKey == BIG_C_ulNoKey ? nullptr : po->pGetLoadedGameObject(ulSaveKey);
    s32 lMeasured = SAV_fn_lWriteRecordSet(pWorld, pMain, nullptr, 0, false);
    // A set of no records (its count alone) leaves no chunk.
    if (lMeasured >= 0 && lMeasured <= 4)
        lMeasured = 0;
    // Sends an oversized set down the failure path below, which also removes the world's earlier
    // chunk.
    if (lMeasured > 0 && u64(lMeasured) + kChunkHead + 4 > kMaxBlock)
        lMeasured = -1;
    const s32 lFound = lFindWorldChunk(ulWorldKey);
    if (lMeasured <= 0) {
        if (lFound >= 0)
            vRemoveWorldChunk(static_cast<u32>(lFound));
        return lMeasured == 0 ? SAV_C_lDone : SAV_C_lTooLarge;
    }
    // Head, world key and records: a set of 100 bytes needs 8 + 4 + 100 = 112.
    const u32 ulBlock = static_cast<u32>(lMeasured) + kChunkHead + 4;
    u8* pBlock = lFound >= 0 ? ENG_fn_pArrayData<WorldChunk>(&m_stWorldChunks)[lFound].m_pBlock : nullptr;
    if (ulChunkSize(pBlock) != ulBlock) {
        // The old block is freed only once its replacement exists, so without memory the earlier
        // chunk stays whole.
        pBlock = pNewChunk(e_ChunkWorld, ulBlock);
        if (!pBlock)
            return SAV_C_lNoMemory;
        if (lFound >= 0) {
            WorldChunk& oChunk = ENG_fn_pArrayData<WorldChunk>(&m_stWorldChunks)[lFound];
            ENG_fn_vAlignedFree16(oChunk.m_pBlock);
            oChunk.m_pBlock = pBlock;
        } else {
            WorldChunk* pNew = static_cast<WorldChunk*>(ENG_fn_pArrayPushRaw(&m_stWorldChunks, sizeof(WorldChunk)));
            if (!pNew) {
                ENG_fn_vAlignedFree16(pBlock);
                return SAV_C_lNoMemory;
            }
            *pNew = {ulWorldKey, pBlock};
        }
    }
    Trov::WriteU32Le(pBlock + kChunkHead, ulWorldKey);
    if (SAV_fn_lWriteRecordSet(pWorld, pMain, pBlock + kChunkHead + 4, static_cast<u32>(lMeasured), false) !=
        lMeasured) {
        // Looked up again, since a chunk just added has no index in lFound.
        vRemoveWorldChunk(static_cast<u32>(lFindWorldChunk(ulWorldKey)));
        return SAV_C_lTooLarge;
    }
    return SAV_C_lDone;
}

s32 SAV_cl_SaveData::lGetHeaderValue(s32 lIndex, u32 ulValueIndex, u32* pulValue)
{
    if (m_ulBusy != e_Idle)
        return SAV_C_lBusy;
    if (!bIndexValid(lIndex, false))
        return SAV_C_lBadArgument;
    if (lIndex != -1)
        return SAV_fn_pGetSaveService() ? SAV_fn_lServiceGetValue(lIndex, ulValueIndex, pulValue) : SAV_C_lNoService;
    // A block of 20 bytes holds (20 - 8) / 4 = 3 values, indices 0 to 2; without a header every
    // index is refused.
    const u32 ulValues = m_pHeaderBlock ? (ulChunkSize(m_pHeaderBlock) - kChunkHead) / 4 : 0;
    if (ulValueIndex >= ulValues)
        return SAV_C_lBadArgument;
    if (pulValue)
        *pulValue = Trov::ReadU32Le(m_pHeaderBlock + kChunkHead + 4 * ulValueIndex);
    return SAV_C_lDone;
}

s32 SAV_cl_SaveData::lGetTag(s32 lIndex, s32* plTag)
{
    // Set first, so each failure below leaves -1.
    if (plTag)
        *plTag = -1;
    if (m_ulBusy != e_Idle)
        return SAV_C_lBusy;
    if (!bIndexValid(lIndex, false))
        return SAV_C_lBadArgument;
    if (lIndex == -1) {
        if (plTag)
            *plTag = m_lTag;
        return SAV_C_lDone;
    }
    u32 ulTag = 0xFFFFFFFFu;
    const s32 lResult = SAV_fn_lServiceGetTag(lIndex, &ulTag);
    if (lResult == SAV_C_lDone && plTag)
        *plTag = static_cast<s32>(ulTag);
    return lResult;
}

s32 SAV_cl_SaveData::lGetTimeStamp(s32 lIndex, char16_t* pwszOut)
{
    // The zero time stands for this container and for every failure.
    if (pwszOut)
        vCopyText(pwszOut, kNoTime);
    if (m_ulBusy != e_Idle)
        return SAV_C_lBusy;
    if (!bIndexValid(lIndex, false))
        return SAV_C_lBadArgument;
    if (lIndex == -1)
        return SAV_C_lDone;
    u16 auwTime[6] = {};
    const s32 lResult = SAV_fn_lServiceGetTime(lIndex, auwTime);
    if (lResult != SAV_C_lDone)
        return lResult;
    // These ranges also hold each field to its printed width, so the text is exactly 20 characters
    // and the copy of 21 takes the terminator along.
    if (auwTime[0] > 9999 || auwTime[1] < 1 || auwTime[1] > 12 || auwTime[2] < 1 || auwTime[2] > 31 ||
        auwTime[3] > 23 || auwTime[4] > 59 || auwTime[5] > 60)
        return SAV_C_lDamaged;
    if (pwszOut) {
        char sz[48];
        std::snprintf(sz, sizeof sz, "%04u-%02u-%02uT%02u:%02u:%02uZ", auwTime[0], auwTime[1], auwTime[2],
                      auwTime[3], auwTime[4], auwTime[5]);
        for (u32 i = 0; i < 21; ++i)
            pwszOut[i] = static_cast<char16_t>(sz[i]);
    }
    return SAV_C_lDone;
}

s32 SAV_cl_SaveData::lPushValue(u32 ulStream, const void* pValue, u32 ulItemSize)
{
    SAV_cl_ValueStream* poTarget = poStream(ulStream);
    // lAdd copies as many bytes as the stream's items have, so a smaller value would be read past
    // its end.
    if (!poTarget || !pValue || ulItemSize != poTarget->ulGetItemSize())
        return SAV_C_lBadArgument;
    // lSave and lApplyLoaded leave writing mode; until then pushes add up.
    if (m_ulMode != e_ModeWriting) {
        // A new save starts empty: what was loaded or saved before goes.
        if (m_bHasData)
            for (SAV_cl_ValueStream& o : m_aoStreams)
                o.vClear();
        m_bHasData = false;
        m_ulMode = e_ModeWriting;
    }
    const s32 lResult = poTarget->lAdd(pValue);
    if (lResult == SAV_C_lDone)
        m_bHasData = true;
    return lResult;
}

s32 SAV_cl_SaveData::lPopValue(u32 ulStream, void* pValue)
{
    SAV_cl_ValueStream* poSource = poStream(ulStream);
    if (m_ulMode != e_ModeReading || !poSource || !pValue)
        return 0;
    const s32 lResult = poSource->lNext(pValue);
    // Running off the end of one stream ends reading for all of them, until lApplyLoaded starts it
    // again.
    if (lResult != SAV_C_lDone)
        m_ulMode = e_ModeIdle;
    return lResult;
}

// Puts the chunk of this world's key and the save object's record into the running world, then
// opens the streams for popping. A part that fails does not stop the other from being applied; the
// answer is then damaged.
s32 SAV_cl_SaveData::lApplyLoaded(WOR_st_World* pWorld)
{
    if (!pWorld)
        return SAV_C_lBadArgument;
    SAV_cl_WorldAccess* po = SAV_fn_poGetWorldAccess();
    const u32 ulWorldKey = po->ulGetWorldKey(pWorld);
    if (ulWorldKey == BIG_C_ulNoKey)
        return SAV_C_lBadArgument;
    s32 lResult = SAV_C_lDone;
    const s32 lFound = lFindWorldChunk(ulWorldKey);
    if (lFound >= 0) {
        const u8* pBlock = ENG_fn_pArrayData<WorldChunk>(&m_stWorldChunks)[lFound].m_pBlock;
        // A chunk of 112 bytes gives a set of 100. Packing and lParse both keep world chunks at 12
        // bytes or more, so this cannot wrap.
        const u32 ulSet = ulChunkSize(pBlock) - kChunkHead - 4;
        if (!SAV_fn_bApplyRecordSet(pBlock + kChunkHead + 4, ulSet))
            lResult = SAV_C_lDamaged;
    }
    const u32 ulSaveKey = po->ulGetSaveKey(pWorld);
    GAO_st_GameObject* pMain = ulSaveKey == BIG_C_ulNoKey ? nullptr : po->pGetLoadedGameObject(ulSaveKey);
    // The record's first four bytes are not passed on, so a block under 12 bytes is ignored.
    const u32 ulObjectBlock = ulChunkSize(m_pWorldObjectBlock);
    if (pMain && ulObjectBlock >= kChunkHead + 4 &&
        !SAV_fn_bApplyObjectRecord(pMain, m_pWorldObjectBlock + kChunkHead + 4, ulObjectBlock - kChunkHead - 4))
        lResult = SAV_C_lDamaged;
    m_ulMode = m_bHasData ? e_ModeReading : e_ModeIdle;
    for (SAV_cl_ValueStream& o : m_aoStreams)
        o.vRewind();
    return lResult;
}

// Drops queued events as well, so an event meant to be seen must be queued after this call. The
// busy state is left alone, because vOnRead gets here through lParse before its request has ended.
void SAV_cl_SaveData::vClear()
{
    vFreeWorldChunks();
    vFreeBlock(&m_pWorldObjectBlock);
    vFreeBlock(&m_pHeaderBlock);
    if (m_bHasData) {
        for (SAV_cl_ValueStream& o : m_aoStreams)
            o.vClear();
        m_bHasData = false;
        m_ulMode = e_ModeIdle;
    }
    m_lTag = -1;
    Trov::WriteU32Le(m_aucHead, 0);
    Trov::WriteU32Le(m_aucHead + 4, static_cast<u32>(m_lTag));
    m_stEvents.m_ulCount = 0;
}

// Replaces everything held with copies of the chunks in pBlob, so the blob need not outlive the
// call. A failure at any chunk clears it all again: a save is loaded whole or not at all.
s32 SAV_cl_SaveData::lParse(u32 ulSize, const u8* pBlob)
{
    vClear();
    if (!pBlob || ulSize < 8)
        return SAV_C_lDamaged;
    const u32 ulTotal = Trov::ReadU32Le(pBlob);
    // The stored total may be smaller than the blob, whose tail is then ignored: of 1,000 bytes
    // with a total of 132, only 132 are walked.
    if (ulSize < ulTotal || ulTotal < 8)
        return SAV_C_lDamaged;
    m_lTag = static_cast<s32>(Trov::ReadU32Le(pBlob + 4));
    Trov::WriteU32Le(m_aucHead + 4, static_cast<u32>(m_lTag));
    u32 ulOffset = 8;
    u32 ulRemaining = ulTotal - 8;
    s32 lResult = SAV_C_lDone;
    while (ulRemaining && lResult == SAV_C_lDone) {
        const u8* pChunk = pBlob + ulOffset;
        // A chunk shorter than its own head, or longer than what remains,
        // ends the walk as damaged (and can never make it loop).
        const u32 ulType = ulRemaining >= kChunkHead ? Trov::ReadU32Le(pChunk) : 0;
        const u32 ulChunk = ulRemaining >= kChunkHead ? Trov::ReadU32Le(pChunk + 4) : 0;
        if (ulChunk < kChunkHead || ulChunk > ulRemaining) {
            lResult = SAV_C_lDamaged;
            break;
        }
        const u8* pData = pChunk + kChunkHead;
        const u32 ulData = ulChunk - kChunkHead;
        switch (ulType) {
        case e_ChunkWorld: {
            // The key is needed to find the chunk again, and lApplyLoaded counts on these four
            // bytes.
            if (ulData < 4) {
                lResult = SAV_C_lDamaged;
                break;
            }
            const u32 ulKey = Trov::ReadU32Le(pData);
            u8* pBlock = pNewChunk(e_ChunkWorld, ulChunk);
            if (!pBlock) {
                lResult = SAV_C_lNoMemory;
                break;
            }
            std::memcpy(pBlock + kChunkHead, pData, ulData);
            const s32 lFound = lFindWorldChunk(ulKey);
            // A later chunk with the same key replaces the earlier one.
            if (lFound >= 0) {
                WorldChunk& oOld = ENG_fn_pArrayData<WorldChunk>(&m_stWorldChunks)[lFound];
                ENG_fn_vAlignedFree16(oOld.m_pBlock);
                oOld.m_pBlock = pBlock;
            } else if (WorldChunk* pNew =
                           static_cast<WorldChunk*>(ENG_fn_pArrayPushRaw(&m_stWorldChunks, sizeof(WorldChunk)))) {
                *pNew = {ulKey, pBlock};
            } else {
                ENG_fn_vAlignedFree16(pBlock);
                lResult = SAV_C_lNoMemory;
            }
            break;
        }
        case e_ChunkWorldObject:
        case e_ChunkHeader: {
            u8** ppBlock = ulType == e_ChunkHeader ? &m_pHeaderBlock : &m_pWorldObjectBlock;
            vFreeBlock(ppBlock);
            *ppBlock = pNewChunk(ulType, ulChunk);
            if (!*ppBlock)
                lResult = SAV_C_lNoMemory;
            else
                std::memcpy(*ppBlock + kChunkHead, pData, ulData);
            break;
        }
        case e_ChunkLongs:
        case e_ChunkVectors:
        case e_ChunkBlocks: {
            // Only whole items are kept.
            SAV_cl_ValueStream& oStream = m_aoStreams[ulType - e_ChunkLongs];
            // With items of 12 bytes, 30 bytes of data give 2 and the last 6 are dropped.
            lResult = oStream.lAssign(pData, ulData / oStream.ulGetItemSize());
            // Set even when lAssign fails, because vClear empties the streams only when this is
            // set.
            m_bHasData = true;
            break;
        }
        // Accepted and stepped over, unlike an unknown type, which makes the save damaged.
        case e_ChunkNothing:
            break;
        default:
            lResult = SAV_C_lDamaged;
            break;
        }
        ulOffset += ulChunk;
        ulRemaining -= ulChunk;
    }
    if (lResult != SAV_C_lDone)
        vClear();
    return lResult;
}

// The block includes its head and stays owned by the container; null and size 0 when the world has
// no chunk.
const u8* SAV_cl_SaveData::pGetWorldChunk(u32 ulWorldKey, u32* pulSize) const
{
    const s32 lFound = lFindWorldChunk(ulWorldKey);
    const u8* pBlock = lFound >= 0 ? ENG_fn_pArrayData<WorldChunk>(&m_stWorldChunks)[lFound].m_pBlock : nullptr;
    *pulSize = ulChunkSize(pBlock);
    return pBlock;
}

void SAV_cl_SaveData::vOnEnumerated()
{
    vQueue(SAV_e_EventListed, 0, e_Enumerate);
    m_ulBusy = e_Idle;
}

void SAV_cl_SaveData::vOnFreeSpace(u32 ulMissing)
{
    m_ulMissing = ulMissing;
    vQueue(SAV_e_EventFreeSpace, ulMissing, e_FreeSpace);
    m_ulBusy = e_Idle;
}

void SAV_cl_SaveData::vOnRead(s32, void* pData, u32 ulSize)
{
    // Null or empty data counts as damaged without a parse, so the container keeps what it held.
    // The read event is queued after lParse, which would otherwise clear it.
    const s32 lResult =
        pData && ulSize ? lParse(ulSize, static_cast<const u8*>(pData)) : static_cast<s32>(SAV_C_lDamaged);
    if (lResult == SAV_C_lDone)
        vQueue(SAV_e_EventRead, 0, e_Read);
    else
        vOnError(lResult, 0);
    m_ulBusy = e_Idle;
}

void SAV_cl_SaveData::vOnWritten(s32)
{
    vQueue(SAV_e_EventWritten, 0, e_Save);
    // A save also has a gather list to free, so resetting the busy state alone is not enough.
    vEndRequest();
}

void SAV_cl_SaveData::vOnDeleted(s32)
{
    vQueue(SAV_e_EventDeleted, 0, e_Delete);
    m_ulBusy = e_Idle;
}

// The bytes read are not kept here; only the event is queued.
void SAV_cl_SaveData::vOnInfoRead(u32, void*, u32)
{
    vQueue(SAV_e_EventInfoRead, 0, e_InfoRead);
    m_ulBusy = e_Idle;
}

void SAV_cl_SaveData::vOnInfoWritten(u32)
{
    vQueue(SAV_e_EventInfoWritten, 0, e_InfoWrite);
    m_ulBusy = e_Idle;
}

void SAV_cl_SaveData::vOnError(s32 lCode, u32 ulValue)
{
    // Must come before vEndRequest, which resets the operation that the event reports.
    vQueue(static_cast<u32>(lCode), ulValue, m_ulBusy);
    vEndRequest();
}

void SAV_cl_SaveData::vOnNotice(s32 lCode, u32 ulValue)
{
    // The request goes on after a notice, so the busy state stays.
    vQueue(static_cast<u32>(lCode), ulValue, m_ulBusy);
}

// A second call gives the existing container; null means there was no memory for it.
SAV_cl_SaveData* SAV_fn_pCreateSaveData()
{
    if (!g_poSaveData)
        g_poSaveData = new (std::nothrow) SAV_cl_SaveData;
    return g_poSaveData;
}

void SAV_fn_vDestroySaveData()
{
    delete g_poSaveData;
    // Keeps SAV_fn_pGetSaveData from giving out the freed container and lets a later create start
    // afresh.
    g_poSaveData = nullptr;
}

SAV_cl_SaveData* SAV_fn_pGetSaveData()
{
    return g_poSaveData;
}
