#pragma once
// The big file and its key manager. All game data lives in one archive of
// entries, each named by a 32-bit key and typed by a resource type id. The
// key manager reads the archive's 616-byte header and its key table, keeps
// the table sorted by key, maps keys to key-table indexes, records which
// object was loaded for which index (and back, through the object-to-index
// map), and parses the entry a load callback is given into the load buffer.
// Extra archives (packs) under "DLC" are linked into the main table (see
// big_packs.h), and the position table at key 0x1000 lets one entry be
// stored at several places of the file.
//
// Every length read from the file is checked against what the file holds: a
// short or truncated header or key table fails the open like a version below
// 87 does, and an entry beyond the end of its file fails its load.
#include "engine/foundation/eng_indexmap.h"
#include "engine/foundation/loa_load_buffer.h"
#include "trov/core/trov_types.h"

namespace Trov {
class File;
class AsynchFile;
}  // namespace Trov

using LOA_TypeId = u16;

constexpr u32 BIG_C_ulHeaderSize = 616;
constexpr u16 BIG_C_uwMinVersion = 87;
constexpr u32 BIG_C_ulTypeTableOffset = 104;
constexpr u32 BIG_C_ulTypeCount = 256;
constexpr u32 BIG_C_ulPackedEntrySize = 12;
constexpr u32 BIG_C_ulUnpackedEntrySize = 96;
constexpr u32 BIG_C_ulUnpackedFlagsOffset = 22;
constexpr BIG_Key BIG_C_ulPositionTableKey = 0x1000;
constexpr LOA_TypeId BIG_C_uwPositionTableType = 4784;
// Entries of this type are typed (not aliases) and load nothing.
constexpr LOA_TypeId BIG_C_uwInertType = 4515;
// Type byte of an entry whose type is not registered with the loader.
constexpr u8 BIG_C_ucNoType = 0xFF;
constexpr LOA_TypeId BIG_C_uwNoTypeIndex = 0xFFFF;
// Position of an entry that cannot be located; reading it fails.
constexpr u32 BIG_C_ulNoPosition = 0xFFFFFFFFu;
// Top bytes of position codes.
constexpr u32 BIG_C_ulPositionTableCode = 0xFE;
constexpr u32 BIG_C_ulPackCode = 0xFD;

// One key-table entry: position code, key, type byte (bits 24-31) and data
// size (bits 0-23).
struct BIG_st_KeyEntry {
    u32 m_ulPosition;
    BIG_Key m_ulKey;
    u32 m_ulTypeAndSize;
};
static_assert(sizeof(BIG_st_KeyEntry) == 12);

inline u8 BIG_fn_ucEntryType(const BIG_st_KeyEntry& stEntry)
{
    return u8(stEntry.m_ulTypeAndSize >> 24);
}
inline u32 BIG_fn_ulEntrySize(const BIG_st_KeyEntry& stEntry)
{
    return stEntry.m_ulTypeAndSize & 0xFFFFFFu;
}

// Where an entry's data lies: file selector (-1 the main big file, else a
// pack number) and absolute position in that file.
struct BIG_st_EntryPosition {
    s32 m_lFile;
    u32 m_ulPosition;
};

// Alternative positions of entries stored more than once (relative to the
// data start).
struct BIG_st_PositionTable {
    u32 m_ulCount;
    u32* m_pulPositions;
};

// The object the position table's loader makes. Like every loaded object it
// begins with a u16 reference count, so a request that adds a reference
// counts there instead of in the table's count.
struct BIG_st_LoadedPositionTable {
    u16 m_uwRefCount;
    BIG_st_PositionTable m_stTable;
};

class BIG_cl_KeyManager {
public:
    BIG_cl_KeyManager();
    virtual ~BIG_cl_KeyManager();
    BIG_cl_KeyManager(const BIG_cl_KeyManager&) = delete;
    BIG_cl_KeyManager& operator=(const BIG_cl_KeyManager&) = delete;

    // Opens the file for asynchronous reads and pins the I/O thread of its
    // driver to the fourth processor; false when it cannot be opened.
    virtual bool bOpen(const char* szName, u32 ulUnused = 0);
    // Header and key table; false (tables freed) when the version is below
    // 87 or the file is too short for what its header announces. Every
    // recorded object is cleared.
    virtual bool bReadKeyTable();
    // Indexes with an object recorded.
    u32 ulCountLoaded() const;
    virtual void vFreeTables();
    // Closes the file; with the flag the loader's stream drops its requests
    // first.
    virtual void vClose(bool bClearStream);
    // Reads the header of the given file (null: the key manager's own).
    virtual void vReadHeader(Trov::File* pFile);
    // Sorts the key table (recorded objects move with their keys) and builds
    // the object-to-index map.
    virtual void vBuildIndex();
    // Parses the entry of an index over its raw bytes into the load buffer;
    // *pulSize is the stored size in and the payload size out (0 when the
    // header is rejected, then false).
    virtual bool bReadEntryData(s32 lIndex, u8* pRaw, u32* pulSize);

    // Index of a key (lower bound on the unsigned key), -1 when absent. Both
    // read the key table under its lock: a pack linked in on the AI task
    // moves and sorts it while loaders and the draw task look keys up.
    s32 bFindKey(BIG_Key ulKey) const;
    s32 bFindKeyLocked(BIG_Key ulKey) const;
    // Type id of an index: 0 for -1, 0xFFFF for an unregistered type.
    LOA_TypeId uwGetIndexType(s32 lIndex) const;
    // The object recorded for a key when its entry has the given type, else
    // null. One step under the lock: a sort between a type check and a fetch
    // would hand back another key's object.
    void* pGetObjectOfKey(BIG_Key ulKey, LOA_TypeId uwType) const;
    // The object recorded for a key (null when none) and the key's type id
    // (0 when the key is absent), read in the same step, for a caller that
    // takes more than one type.
    void* pGetObjectAndTypeOfKey(BIG_Key ulKey, LOA_TypeId* puwType) const;
    // The same for an index, with its key (BIG_C_ulNoKey when the index has
    // no entry).
    void* pGetObjectAndTypeOfIndex(s32 lIndex, LOA_TypeId* puwType, BIG_Key* pulKey) const;
    // The type id of the entry a recorded object was loaded under, 0 when
    // the object is not recorded: the index and its type in one step.
    LOA_TypeId uwGetObjectType(const void* pObject) const;
    // Index of a recorded object, -1 when it is not recorded.
    s32 lObjectToIndex(const void* pObject) const;
    bool bForgetIndex(s32 lIndex);
    // The same two with the table's lock already held (see the source).
    s32 lObjectToIndexLocked(const void* pObject) const;
    void* pForgetIndexLocked(s32 lIndex);
    // Called first by every load callback: prepares the load buffer when the
    // loader handed this index's raw bytes over, and answers the payload size
    // (0 when there is nothing to read).
    u32 ulOpenEntry(s32 lIndex);

    // Entries in the table (read under its lock: a link grows it).
    u32 ulGetCount() const;
    u16 uwGetVersion() const;
    bool bIsOpen() const { return m_poFile != nullptr; }
    // A copy of an index's entry, taken under the table's lock: a pack linked
    // in on the AI task frees, grows and sorts the table while loads read
    // it, so no caller keeps a pointer into it. False (and *pstEntry names
    // nothing: no key, no position, no size) when the index has no entry.
    // *pulDataStart, when asked for, is this file's data start read in the
    // same step.
    bool bGetEntry(s32 lIndex, BIG_st_KeyEntry* pstEntry, u32* pulDataStart = nullptr) const;
    // The same for a key: looked up and copied in one step, so a sort
    // between the two cannot hand back another key's entry.
    bool bGetEntryOfKey(BIG_Key ulKey, BIG_st_KeyEntry* pstEntry) const;
    // Loader type id of an entry's type byte (BIG_C_uwNoTypeIndex for an
    // unregistered type).
    static LOA_TypeId uwEntryTypeId(const BIG_st_KeyEntry& stEntry);
    // Where this file's entry data starts (a reread of the header moves it).
    u32 ulGetDataStart() const;
    // The object recorded for an index, null when none. The table moves when
    // packs are linked in (on the AI task) while loaders and the draw task
    // read it: read it here, under the table's lock, and only the key
    // manager's own code (which holds the lock already) uses the second.
    void* pGetObject(s32 lIndex) const;
    void* pGetObjectLocked(s32 lIndex) const
    {
        return (lIndex >= 0 && u32(lIndex) < m_ulCount) ? m_ppObjects[lIndex] : nullptr;
    }

    // Appends entries to the key and object tables (new object slots empty);
    // false when the tables cannot grow (nothing changes then).
    bool bAppendEntries(const BIG_st_KeyEntry* pstEntries, u32 ulCount);
    // The same, and the table sorted again, in one step under the lock: an
    // unsorted table in between would hide keys from other tasks' lookups.
    bool bAppendEntriesSorted(const BIG_st_KeyEntry* pstEntries, u32 ulCount);
    // Every entry of the entry's key takes its position, type and size; false
    // when the key is absent. An entry whose object is loaded keeps its own
    // when the new one is of another type (said once, naming both types).
    bool bReplaceEntries(const BIG_st_KeyEntry& stEntry);

    Trov::AsynchFile* m_poFile = nullptr;
    // The name it was opened under, for the lines that tell of failed reads.
    char m_szName[260] = {};
    u32 m_ulKeyTablePosition = 0;
    u32 m_ulDataStart = 0;
    // The header as read, its type-id table rewritten to loader type-list
    // indexes (0xFFFF: not registered).
    u8 m_aucHeader[BIG_C_ulHeaderSize] = {};
    BIG_st_KeyEntry* m_pstKeys = nullptr;
    u32 m_ulCount = 0;
    void** m_ppObjects = nullptr;
    ENG_st_IndexMap m_stObjectMap;
    LOA_st_EntryHeader m_stEntry;
    LOA_st_LoadBuffer m_oLoadBuffer;
    // The raw bytes of the entry being loaded and its index (the loader sets
    // both around each load callback).
    u8* m_pRawData = nullptr;
    s32 m_lRawIndex = -1;

private:
    // The entry itself; the caller holds the table's lock.
    const BIG_st_KeyEntry* pstGetEntryLocked(s32 lIndex) const
    {
        return (lIndex >= 0 && u32(lIndex) < m_ulCount) ? &m_pstKeys[lIndex] : nullptr;
    }
    void vLogShortTableRead(u32 ulRead, u32 ulBytes) const;
    // Tables of ulCount entries keeping the first ulKeep (new object slots
    // empty); the caller holds the table's lock.
    bool bResizeTablesLocked(u32 ulCount, u32 ulKeep);
    // The object-to-index map built anew over the object table (lock held).
    void vIndexObjectsLocked();
    u16 uwRewrittenType(u32 ulFileTypeIndex) const;
    LOA_TypeId uwGetIndexTypeLocked(s32 lIndex) const;
    void vBuildIndexLocked();
    bool bAppendEntriesLocked(const BIG_st_KeyEntry* pstEntries, u32 ulCount);
};

// ---------------------------------------------------------------- the main key manager

// Creates the main key manager, the loader, an empty position table and an
// empty pack table; finds the packs; enters type 4515 and the position
// table's loader. BIG_fn_vDestroy takes all of it down.
void BIG_fn_vCreate();
void BIG_fn_vDestroy();

// The main key manager; null while none exists.
BIG_cl_KeyManager* BIG_fn_poGetKeyManager();
// The load buffer load callbacks read through.
LOA_st_LoadBuffer* BIG_fn_pGetLoadBuffer();
// BIG_cl_KeyManager::ulOpenEntry on the main key manager (0 without one).
u32 BIG_fn_ulOpenEntry(s32 lIndex);

// Key-table index of a key, -1 when absent (the key -1 is never searched).
s32 BIG_fn_lKeyToIndex(BIG_Key ulKey);
// Key of an index, -1 when the index has no entry.
BIG_Key BIG_fn_ulIndexToKey(s32 lIndex);
// Type id of a key: 0 when the key is -1 or absent.
LOA_TypeId BIG_fn_uwGetKeyType(BIG_Key ulKey);
// The loaded object of a key when the key's entry has the given type, else
// null (see BIG_cl_KeyManager::pGetObjectOfKey).
void* BIG_fn_pGetObjectOfKey(BIG_Key ulKey, LOA_TypeId uwType);
// True when the index's type is not a registered loader type.
bool BIG_fn_bIsAlias(s32 lIndex);
// Key of a recorded object, -1 when it is not recorded.
BIG_Key BIG_fn_lGetKeyOfObject(const void* pObject);
// Records an object for an index (see the key manager); answers whether the
// object is non-null (false for an index without an entry).
bool BIG_fn_bSetLoadedObject(s32 lIndex, void* pObject);
// Forgets a loaded object (its owner released the last reference); false
// when the object is not recorded.
bool BIG_fn_bForgetObject(void* pObject);
// Called with every object the key manager stops recording (forgotten, or
// replaced at its index): a table that names loaded objects by address marks
// it there, or a later object loaded at the same address answers for it. One
// listener; null removes it.
void BIG_fn_vSetForgetListener(void (*pfnForgotten)(const void* pObject));
// The first referenced key of an alias entry (4 references, no payload),
// else -1. The entry's raw bytes must have been handed over.
BIG_Key BIG_fn_lGetAliasTarget(s32 lIndex);
// The loader hands an entry's raw bytes over around its load callback.
void BIG_fn_vSetRawData(u8* pRaw, s32 lIndex);

// Seeks a file and reads; a file that cannot seek reports Unsupported and is
// read from where it stands. *pulRead (optional) gets the bytes read.
void BIG_fn_vReadAt(Trov::File* pFile, u32 ulPosition, void* pBuffer, u32 ulSize, u32* pulRead = nullptr);
// File position of a position code: plain codes are offsets from the data
// start; position-table codes pick the smallest copy beyond the reference
// position, else the first. BIG_C_ulNoPosition when the table lacks it.
u32 BIG_fn_vResolvePosition(u32 ulCode, u32 ulReference);
// Where an index's data lies (packs by their own table, the main file through
// the position table against the stream's reference position). *pstEntry,
// when asked for, gets the copy of the entry the position was found from, so
// a request's size and position come from the same entry.
BIG_st_EntryPosition BIG_fn_llGetEntryPosition(s32 lIndex, BIG_st_KeyEntry* pstEntry = nullptr);

// The position table (type 4784 at key 0x1000).
void* BIG_fn_pLoadPositionTable(s32 lIndex, void* pData, u32, u32);
void BIG_fn_vLoadPositionTableAtStart();
void BIG_fn_vFreePositionTable();
const BIG_st_PositionTable* BIG_fn_pstGetPositionTable();

// Files of the selectors: the key manager and the packs provide them.
Trov::AsynchFile* BIG_fn_pGetSelectorFile(s32 lFile);
// The name a selector's file was opened under ("" when it has none).
const char* BIG_fn_szSelectorFileName(s32 lFile);
