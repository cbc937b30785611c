#pragma once
// The save-data container: where a saved game is put together and taken
// apart. Scripts write the values they keep into its value streams; a save can
// also pack the world's saved object variables. All of it becomes one blob of
// typed chunks, handed to the save slot service; a read brings a blob back
// and the container splits it again.
//
// Blob (little-endian, packed): u32 total size (this field included), i32 tag
// (-1 none), then chunks {u32 type, u32 size with these 8 bytes, data}:
//   7 header values (u32 each)      2 the world's main object's record
//   3 stream of 32-bit values       4 stream of 12-byte values
//   5 stream of 64-byte values      1 world chunk: u32 world key, record set
//   6 nothing (skipped when read)
//
// Every request is asynchronous: its outcome arrives later as an event in
// the event queue, which the AI pass copies to scripts and empties. Main
// thread only.
#include "engine/foundation/eng_array.h"
#include "engine/foundation/sav_device.h"

struct WOR_st_World;

// One outcome of a request: code, value, and the busy code of the request.
struct SAV_st_SaveEvent {
    u32 m_ulCode;
    u32 m_ulValue;
    u32 m_ulOperation;
};

// Event codes (failures carry their status code instead).
enum SAV_e_Event : u32 {
    SAV_e_EventWritten = 2,
    SAV_e_EventRead = 3,
    SAV_e_EventDeleted = 4,
    SAV_e_EventListed = 16,
    SAV_e_EventFreeSpace = 17,
    SAV_e_EventInfoWritten = 23,
    SAV_e_EventInfoRead = 24,
};

// The four value streams.
enum SAV_e_Stream : u32 {
    SAV_e_StreamLong = 0,     // 32-bit values (saved as chunk 3)
    SAV_e_StreamVector = 1,   // 12-byte values (chunk 4)
    SAV_e_StreamBlock = 2,    // 64-byte values (chunk 5)
    SAV_e_StreamScratch = 3,  // 32-bit values, never saved
    SAV_e_StreamCount = 4,
};

// A growable stream of fixed-size items whose storage keeps 8 bytes in front
// of the first item, where the chunk head is written when the stream is
// saved, so a stream goes out without a copy.
class SAV_cl_ValueStream {
public:
    SAV_cl_ValueStream(u32 ulKind, u32 ulItemSize) : m_ulKind(ulKind), m_ulItemSize(ulItemSize) {}
    ~SAV_cl_ValueStream();
    SAV_cl_ValueStream(const SAV_cl_ValueStream&) = delete;
    SAV_cl_ValueStream& operator=(const SAV_cl_ValueStream&) = delete;

    u32 ulGetKind() const { return m_ulKind; }
    u32 ulGetItemSize() const { return m_ulItemSize; }
    // Adds one item, growing to 2 x count + 2 items when full: 1, or 8.
    s32 lAdd(const void* pItem);
    // Copies the item at the cursor and advances: 1, or 10 at the end.
    s32 lNext(void* pItem);
    u32 ulGetCount() const { return m_ulCount; }
    // The storage from its 8-byte head; its size is count x item size + 8.
    u8* pGetStorage(u32* pulSize);
    void vClear() { m_ulCount = m_ulCursor = 0; }
    void vRewind() { m_ulCursor = 0; }
    // Replaces the items with ulCount items copied from pItems: 1, or 8.
    s32 lAssign(const u8* pItems, u32 ulCount);

private:
    bool bReserve(u32 ulCapacity);

    u32 m_ulKind;
    u32 m_ulItemSize;
    u8* m_pStorage = nullptr;  // 16-byte aligned; items start 8 bytes in
    u32 m_ulCapacity = 0;
    u32 m_ulCount = 0;
    u32 m_ulCursor = 0;
};

class SAV_cl_SaveData final : public SAV_cl_Listener {
public:
    enum e_Busy : u32 {
        e_Idle = 0,
        e_Enumerate = 1,
        e_FreeSpace = 2,
        e_Read = 3,
        e_Save = 4,
        e_Delete = 5,
        e_InfoWrite = 6,
        e_InfoRead = 7,
    };
    enum e_Mode : u32 { e_ModeIdle = 0, e_ModeReading = 1, e_ModeWriting = 2 };

    SAV_cl_SaveData();
    ~SAV_cl_SaveData() override;
    SAV_cl_SaveData(const SAV_cl_SaveData&) = delete;
    SAV_cl_SaveData& operator=(const SAV_cl_SaveData&) = delete;

    // Requests: each answers 6 while another is in flight, sets its busy code
    // before calling the service and clears it when the service refuses.
    s32 lEnumerate(u32 ulSlot, u32 ulPassed);
    // Index -1 is the container itself (nothing is written; the data stays
    // here); -2 and -3 are new saves. With bPackWorld the world's saved
    // variables are packed too.
    s32 lSave(s32 lIndex, WOR_st_World* pWorld, s32 lTag, const char16_t* pwszName, const char16_t* pwszComment,
              u32 ulPassed, const u32* pulHeaderValue, bool bPackWorld);
    s32 lRead(s32 lIndex);
    s32 lDelete(s32 lIndex);
    s32 lCheckFreeSpace(u32 ulSaveCount);
    s32 lWriteInfo(u32 ulSlot);
    s32 lReadInfo(u32 ulSlot);

    // List queries: 6 while a request is in flight, 7 for a bad index.
    s32 lGetHeaderValue(s32 lIndex, u32 ulValueIndex, u32* pulValue);
    s32 lGetTag(s32 lIndex, s32* plTag);
    // pwszOut holds at least 21 characters: "0000-00-00T00:00:00Z" unless a
    // valid time is found; 14 for a stored time that is not a valid one.
    s32 lGetTimeStamp(s32 lIndex, char16_t* pwszOut);

    // Adds a value to a stream (switching to writing, which first clears the
    // streams when they hold data): 1, 7 for a bad stream or size, 8.
    s32 lPushValue(u32 ulStream, const void* pValue, u32 ulItemSize);
    // Only while reading: 1 with the next value, 10 at the end of the stream
    // (the mode returns to idle), 0 when not reading.
    s32 lPopValue(u32 ulStream, void* pValue);
    // Applies the loaded world chunk and main-object record to the world and
    // rewinds the streams for reading. 7 without a world or world key, 14
    // when a record set is damaged (the rest still applies).
    s32 lApplyLoaded(WOR_st_World* pWorld);
    // Splits a read blob: 1, 14 damaged, 8 out of memory.
    s32 lParse(u32 ulSize, const u8* pBlob);
    void vClear();

    // Listener slots (called by the save slot service).
    void vOnEnumerated() override;
    void vOnFreeSpace(u32 ulMissing) override;
    void vOnRead(s32 lIndex, void* pData, u32 ulSize) override;
    void vOnWritten(s32 lIndex) override;
    void vOnDeleted(s32 lIndex) override;
    void vOnInfoRead(u32 ulSlot, void* pBuffer, u32 ulSize) override;
    void vOnInfoWritten(u32 ulSlot) override;
    void vOnError(s32 lCode, u32 ulValue) override;
    void vOnNotice(s32 lCode, u32 ulValue) override;

    // The event queue, which the AI pass copies and then frees.
    const SAV_st_SaveEvent* pGetEvents(u32* pulCount) const;
    void vFreeEvents();

    u32 ulGetBusy() const { return m_ulBusy; }
    u32 ulGetMode() const { return m_ulMode; }
    bool bHasData() const { return m_bHasData; }
    u32 ulGetMissingBytes() const { return m_ulMissing; }
    // The world chunk kept under a world key (with its 8-byte head), or null.
    const u8* pGetWorldChunk(u32 ulWorldKey, u32* pulSize) const;

private:
    struct WorldChunk {
        u32 m_ulWorldKey;
        u8* m_pBlock;  // chunk with its head
    };

    template <class Post>
    s32 lRequest(u32 ulBusy, s32 lNoService, Post fnPost);
    bool bIndexValid(s32 lIndex, bool bForSave) const;
    void vQueue(u32 ulCode, u32 ulValue, u32 ulOperation);
    void vEndRequest();
    s32 lPackWorldObject(WOR_st_World* pWorld);
    s32 lPackWorldRecords(WOR_st_World* pWorld);
    s32 lFindWorldChunk(u32 ulWorldKey) const;
    void vRemoveWorldChunk(u32 ulIndex);
    void vFreeWorldChunks();
    bool bGather(u32* pulTotal);
    bool bAddPiece(const void* pData, u32 ulSize);
    SAV_cl_ValueStream* poStream(u32 ulStream);

    ENG_st_Array m_stWorldChunks;  // of WorldChunk
    u8* m_pWorldObjectBlock = nullptr;
    u8* m_pHeaderBlock = nullptr;
    u32 m_ulMissing = 0;
    u32 m_ulBusy = e_Idle;
    u32 m_ulMode = e_ModeIdle;
    bool m_bHasData = false;
    SAV_cl_ValueStream m_aoStreams[SAV_e_StreamCount];
    ENG_st_Array m_stEvents;  // of SAV_st_SaveEvent
    ENG_st_Array m_stGather;  // of SAV_st_Piece
    u8 m_aucHead[8];          // total size and tag: the blob's first 8 bytes
    s32 m_lTag = -1;
    bool m_bSaveInFlight = false;
};

// The single container: made at engine start-up after the save slot service,
// destroyed at engine close; the pointer is null when there is none.
SAV_cl_SaveData* SAV_fn_pCreateSaveData();
void SAV_fn_vDestroySaveData();
SAV_cl_SaveData* SAV_fn_pGetSaveData();
