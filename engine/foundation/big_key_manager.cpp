/*
 * Finds the entries of a big file by key and records which loaded object belongs to which entry.
 * bOpen opens the file; bReadKeyTable then checks the header, decodes the entries and sorts them,
 * which the binary search in bFindKey depends on. Keys and objects lie in two parallel arrays, and
 * a map leads from an object's address back to its index; ObjectLock guards all three, and methods
 * ending in Locked expect it to be held. The free functions serve one global manager and turn an
 * entry's position code into a file position, through the position table or a linked pack.
 */
#include "engine/foundation/big_key_manager.h"

#include "engine/foundation/big_packs.h"
#include "engine/foundation/eng_sort.h"
#include "engine/foundation/loa_loader.h"
#include "trov/asynch/trov_asynch_device.h"
#include "trov/core/trov_bytes.h"
#include "trov/core/trov_error.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"
#include "trov/filesystem/trov_filesystem.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// The main big file's manager. Linked packs have managers of their own, reached through
// BIG_fn_poGetPackKeyManager.
BIG_cl_KeyManager* g_poKeyManager = nullptr;
// Stands in while no table is loaded: g_pstPositions is then never null, and with a count of 0
// each index fails the range test in ResolvePosition.
BIG_st_PositionTable g_stEmptyPositions = {0, nullptr};
// The table in use: the loaded one's, or the empty one.
BIG_st_PositionTable* g_pstPositions = &g_stEmptyPositions;
// The loaded object (recorded against key 0x1000) that holds it, or null.
BIG_st_LoadedPositionTable* g_pstLoadedPositions = nullptr;

// The I/O thread of the big file's driver runs on the fourth processor.
constexpr u32 kIoAffinity = 8;
// The object-to-index map never plans for more than this many objects.
constexpr u32 kMaxMapExpected = 65536;

// Low byte first, to match ReadU16Le: 0x1234 is stored as 0x34, 0x12.
inline void Write16(u8* p, u16 v)
{
    p[0] = u8(v);
    p[1] = u8(v >> 8);
}

// The map reads its 32-bit keys through the object table: an object's key is
// the low word of its address (lookups confirm the whole pointer).
inline u32 ObjectKey(const void* p)
{
    // In a 64-bit process 0x100000040 and 0x200000040 both give 0x40, so a hit in the map is a
    // candidate and not yet an answer.
    return u32(reinterpret_cast<uintptr_t>(p));
}

u32 EntryKey(const void* pRecord)
{
    return static_cast<const BIG_st_KeyEntry*>(pRecord)->m_ulKey;
}

// A key entry with the index it had before the sort, by which vBuildIndexLocked finds the object
// that belongs to it.
struct SortRecord {
    BIG_st_KeyEntry stEntry;
    u32 ulOldIndex;
};

// Most entries a table holds: the largest block made per entry (a sort
// record) times the count must fit the 32 bits the allocator takes, or the
// product wraps to a small block that the copies then run past.
constexpr u32 kMaxEntries = 0xFFFFFFFFu / u32(sizeof(SortRecord));
// The limit is worked out from the sort record, so it covers the key and pointer arrays only while
// neither has larger elements than that.
static_assert(sizeof(SortRecord) >= sizeof(BIG_st_KeyEntry) && sizeof(SortRecord) >= sizeof(void*));

u32 SortRecordKey(const void* pRecord)
{
    return static_cast<const SortRecord*>(pRecord)->stEntry.m_ulKey;
}

// Sorts in place by the 32-bit key that pfnKey reads from each record. Up to 59 records go to the
// small sort, 60 and more to the radix sort.
void SortRecords(void* pData, u32 ulSize, u32 ulCount, ENG_tdpfn_ulSortKey pfnKey)
{
    if (ulCount <= 1)
        return;
    if (ulCount <= 59)
        ENG_fn_vSortByKeySmall(pData, ulSize, ulCount, pfnKey);
    else
        ENG_fn_vRadixSort(pData, ulSize, ulCount, pfnKey);
}

// Rounds up to a power of two but stops at kMaxMapExpected: 0 gives 1, 100 gives 128, and 70000
// gives 65536.
u32 NextPowerOfTwo(u32 n)
{
    u32 p = 1;
    while (p < n && p < kMaxMapExpected)
        p <<= 1;
    return p;
}

void CloseFile(Trov::File* pFile)
{
    if (!pFile)
        return;
    // The file system closes the file while there is one; once it is gone, the file's own device
    // does it.
    if (Trov::FileSystem* pFs = Trov::GetFileSystem())
        pFs->Close(pFile);
    else if (pFile->GetDevice())
        pFile->GetDevice()->Close(pFile);
}

}  // namespace

// ---------------------------------------------------------------- key manager

namespace {

// Guards the table of loaded objects and its map: loaders and the owners'
// frees write them on their own tasks while the AI task asks what lives at
// an address, and a script linking packs in moves the whole table (and the
// keys beside it) while loaders and the draw task look indexes up. Nothing is called under it, so it sits below every other lock
// (the forget listener is told after it is let go).
std::mutex& ObjectLock()
{
    // The mutex is allocated and never destroyed, so a task or a static destructor that runs late
    // in the process's exit can still take it. It is not recursive: a method that holds it must
    // call the Locked variants.
    static std::mutex& s_o = *new std::mutex;
    return s_o;
}

}  // namespace

BIG_cl_KeyManager::BIG_cl_KeyManager() = default;

BIG_cl_KeyManager::~BIG_cl_KeyManager()
{
    // The load buffer may be attached to m_stEntry, so it lets go before that header is reset.
    m_oLoadBuffer.vReset();
    LOA_fn_vResetEntryHeader(&m_stEntry);
    vFreeTables();
    vClose(true);
    ENG_fn_vIndexMapFree(&m_stObjectMap);
}

// Opens the file and notes its name, but reads nothing: the tables stay as they were until
// bReadKeyTable. A file already open is closed first, and a failed open leaves m_poFile null.
bool BIG_cl_KeyManager::bOpen(const char* szName, u32)
{
    if (m_poFile)
        vClose(true);
    m_poFile = Trov::OpenAsynchFile(szName);
    if (!m_poFile) {
        Trov::LogF(Trov::LogError, "BIG: %s cannot be opened\n", szName ? szName : "(no name)");
        return false;
    }
    // Kept for the log lines; a name longer than the field is cut, and the field stays terminated.
    std::snprintf(m_szName, sizeof m_szName, "%s", szName ? szName : "");
    if (Trov::AsynchDriver* poDriver = m_poFile->GetDriver()) {
        // The mask 8 has just bit 3 set, and counted from bit 0 that is the fourth processor.
        poDriver->SetAffinity(kIoAffinity);
        const u32 ulState = poDriver->GetState();
        if (ulState != 0 && ulState != 1)
            poDriver->ApplyAffinity();
    }
    return true;
}

// A cleared header gives 0, which is how a refused or freed table is recognised.
u16 BIG_cl_KeyManager::uwGetVersion() const
{
    return Trov::ReadU16Le(m_aucHeader);
}

// Once vReadHeader has run, the table holds loader type indexes and not the file's type ids. The
// mask keeps the read within 256 two-byte slots: index 3 reads 6 bytes into the table.
u16 BIG_cl_KeyManager::uwRewrittenType(u32 ulFileTypeIndex) const
{
    return Trov::ReadU16Le(m_aucHeader + BIG_C_ulTypeTableOffset + 2 * (ulFileTypeIndex & 0xFF));
}

// Gives both arrays ulCount slots and carries over at most ulKeep entries. It changes everything
// or nothing: when it returns false, the old arrays and their count still stand.
bool BIG_cl_KeyManager::bResizeTablesLocked(u32 ulCount, u32 ulKeep)
{
    // With an unchanged count nothing is cleared, whatever ulKeep says: old keys and objects stay,
    // so a caller that wants them gone must clear them.
    if (ulCount == m_ulCount && (m_pstKeys || !ulCount))
        return true;
    if (ulCount > kMaxEntries)
        return false;
    BIG_st_KeyEntry* pstKeys = nullptr;
    void** ppObjects = nullptr;
    if (ulCount) {
        // The products fit 32 bits because the count has passed the kMaxEntries test.
        pstKeys = static_cast<BIG_st_KeyEntry*>(ENG_fn_pAlignedAlloc16(ulCount * u32(sizeof(BIG_st_KeyEntry))));
        ppObjects = static_cast<void**>(ENG_fn_pAlignedAlloc16(ulCount * u32(sizeof(void*))));
        if (!pstKeys || !ppObjects) {
            ENG_fn_vAlignedFree16(pstKeys);
            ENG_fn_vAlignedFree16(ppObjects);
            return false;
        }
        // The smallest of three counts: keeping 10 of 8 old entries in a table of 4 copies 4.
        u32 n = ulKeep < ulCount ? ulKeep : ulCount;
        n = n < m_ulCount ? n : m_ulCount;
        if (n) {
            std::memcpy(pstKeys, m_pstKeys, size_t(n) * sizeof(BIG_st_KeyEntry));
            std::memcpy(ppObjects, m_ppObjects, size_t(n) * sizeof(void*));
        }
        // New object slots start as null, while new key slots hold nothing useful until the caller
        // fills them.
        std::memset(ppObjects + n, 0, size_t(ulCount - n) * sizeof(void*));
    }
    // The old arrays are freed only now that both new ones exist and are filled. For a count of 0
    // both pointers become null.
    ENG_fn_vAlignedFree16(m_pstKeys);
    ENG_fn_vAlignedFree16(m_ppObjects);
    m_pstKeys = pstKeys;
    m_ppObjects = ppObjects;
    m_ulCount = ulCount;
    // The map reads its keys through the table it was built on, which is
    // gone: built again on the new one, an object recorded before the move
    // is still found by its address.
    vIndexObjectsLocked();
    return true;
}

// Builds the map anew from the object array. It stores indexes, so it has to run after anything
// that moves entries or replaces the array.
void BIG_cl_KeyManager::vIndexObjectsLocked()
{
    ENG_fn_vIndexMapInit(&m_stObjectMap, m_ppObjects, NextPowerOfTwo(m_ulCount));
    // The stride is set before the first insert, so that the map steps one pointer at a time when
    // it reads keys from the array.
    m_stObjectMap.m_ulStride = sizeof(void*);
    for (u32 i = 0; i < m_ulCount; ++i)
        if (m_ppObjects[i])
            ENG_fn_vIndexMapInsert(ObjectKey(m_ppObjects[i]), &m_stObjectMap, i);
}

// Reads the header of pFile, or of the manager's own file for null, and sizes the tables for it.
// It returns no result: callers look at uwGetVersion, which is 0 after a short read or a refused
// table.
void BIG_cl_KeyManager::vReadHeader(Trov::File* pFile)
{
    if (!pFile)
        pFile = m_poFile;
    u32 ulRead = 0;
    if (pFile)
        BIG_fn_vReadAt(pFile, 0, m_aucHeader, BIG_C_ulHeaderSize, &ulRead);
    // A header that is not all there reads as no header at all (version 0).
    if (ulRead != BIG_C_ulHeaderSize) {
        if (pFile)
            Trov::LogF(Trov::LogError, "BIG: short read of %s: %u of %u header bytes at offset 0\n",
                       pFile == m_poFile ? m_szName : "a big file", ulRead, BIG_C_ulHeaderSize);
        std::memset(m_aucHeader, 0, sizeof m_aucHeader);
    }
    const char* szName = pFile == m_poFile ? m_szName : "a big file";
    // The caller reads a header of version 0 as no archive and says nothing.
    if (uwGetVersion() < BIG_C_uwMinVersion) {
        if (ulRead == BIG_C_ulHeaderSize)
            Trov::LogF(Trov::LogError, "BIG: %s refused: version %u is older than %u, the oldest read\n", szName,
                       unsigned(uwGetVersion()), unsigned(BIG_C_uwMinVersion));
        return;
    }

    // Byte 2 tells packed from unpacked, the entry count is at byte 4, and at byte 8 an unpacked
    // file has a count of 64-byte records that lie between table and data. With 3 of them the data
    // start moves on by 192 bytes.
    const bool bPacked = m_aucHeader[2] != 0;
    // Held in 64 bits so that a huge count from the file cannot wrap in the products below and
    // pass the size test.
    const u64 ullCount = Trov::ReadU32Le(m_aucHeader + 4);
    const u64 ullTable = ullCount * (bPacked ? BIG_C_ulPackedEntrySize : BIG_C_ulUnpackedEntrySize);
    const u64 ullDataStart = BIG_C_ulHeaderSize + ullTable + (bPacked ? 0 : 64ull * Trov::ReadU16Le(m_aucHeader + 8));
    // A key table that the file cannot hold, or a data start beyond what a
    // position can address, marks the file as damaged: no key table is read.
    const u64 ullFileSize = pFile ? pFile->GetSize() : 0;
    bool bResized = false;
    // A table that ends exactly at the end of the file is accepted; without a file the size is 0
    // and the test fails.
    if (BIG_C_ulHeaderSize + ullTable <= ullFileSize && ullDataStart <= 0xFFFFFFFFull) {
        // Loads read the data start with the entries they locate.
        const std::lock_guard<std::mutex> oGuard(ObjectLock());
        bResized = bResizeTablesLocked(u32(ullCount), 0);
        if (bResized) {
            m_ulKeyTablePosition = BIG_C_ulHeaderSize;
            m_ulDataStart = u32(ullDataStart);
        }
    }
    if (!bResized) {
        if (BIG_C_ulHeaderSize + ullTable > ullFileSize)
            Trov::LogF(Trov::LogError, "BIG: %s refused: its key table of %llu entries runs past its end\n", szName,
                       static_cast<unsigned long long>(ullCount));
        else if (ullDataStart > 0xFFFFFFFFull)
            Trov::LogF(Trov::LogError, "BIG: %s refused: its data start past 4 GiB\n", szName);
        else
            Trov::LogF(Trov::LogError, "BIG: %s refused: no key table of %llu entries can be made\n", szName,
                       static_cast<unsigned long long>(ullCount));
        // Sets the version back to 0, so bReadKeyTable sees the refusal and frees the tables.
        std::memset(m_aucHeader, 0, sizeof m_aucHeader);
        return;
    }
    // Replaces each type id of the file with the index the loader gave that type, in place. The
    // types must be registered before this, and a second pass over the same header would take
    // indexes for ids.
    for (u32 i = 0; i < BIG_C_ulTypeCount; ++i) {
        u8* p = m_aucHeader + BIG_C_ulTypeTableOffset + 2 * i;
        const s32 lIndex = LOA_fn_lFindTypeIndex(Trov::ReadU16Le(p));
        Write16(p, lIndex < 0 ? BIG_C_uwNoTypeIndex : u16(lIndex));
    }
}

void BIG_cl_KeyManager::vLogShortTableRead(u32 ulRead, u32 ulBytes) const
{
    Trov::LogF(Trov::LogError, "BIG: short read of %s: %u of %u key-table bytes at offset %u\n", m_szName, ulRead,
               ulBytes, m_ulKeyTablePosition);
}

// Replaces the table with what the file holds: header, entries, cleared object slots, then the
// sort. The file is read into a block of its own without the lock, and the lock is held just for
// the copies. On failure the tables end up empty.
bool BIG_cl_KeyManager::bReadKeyTable()
{
    vReadHeader(nullptr);
    if (uwGetVersion() < BIG_C_uwMinVersion) {
        vFreeTables();
        return false;
    }
    const u32 ulFileCount = Trov::ReadU32Le(m_aucHeader + 4);
    // The header was kept only when the data start after the table, in 64
    // bits, fits a position: the table's bytes below fit 32 bits.
    if (m_aucHeader[2]) {
        // Read and decoded beside the table, which other tasks may be
        // looking keys up in, and copied in under its lock.
        const u32 ulBytes = ulFileCount * BIG_C_ulPackedEntrySize;
        // A file with no entries allocates nothing and passes the length test with 0 of 0 bytes,
        // giving a valid empty table. A failed allocation fails that same test, since nothing was
        // read.
        auto* pstBlock = ulBytes ? static_cast<BIG_st_KeyEntry*>(ENG_fn_pAlignedAlloc16(ulBytes)) : nullptr;
        u32 ulRead = 0;
        if (pstBlock)
            BIG_fn_vReadAt(m_poFile, m_ulKeyTablePosition, pstBlock, ulBytes, &ulRead);
        if (ulRead != ulBytes) {
            vLogShortTableRead(ulRead, ulBytes);
            ENG_fn_vAlignedFree16(pstBlock);
            vFreeTables();
            return false;
        }
        const u8* pRaw = reinterpret_cast<const u8*>(pstBlock);
        // Decoded within one block: the three words are read out before the slot is written,
        // because both may be the same bytes.
        for (u32 i = 0; i < ulFileCount; ++i, pRaw += BIG_C_ulPackedEntrySize) {
            const u32 ulPosition = Trov::ReadU32Le(pRaw);
            const u32 ulKey = Trov::ReadU32Le(pRaw + 4);
            const u32 ulWord = Trov::ReadU32Le(pRaw + 8);
            // The top byte is the file's own type number and is exchanged for the loader's index;
            // the low 24 bits stay. If type 5 maps to index 17, the word 0x05000123 becomes
            // 0x11000123.
            const u32 ulType = uwRewrittenType(ulWord >> 24) & 0xFF;
            pstBlock[i] = {ulPosition, ulKey, (ulType << 24) | (ulWord & 0xFFFFFFu)};
        }
        {
            const std::lock_guard<std::mutex> oGuard(ObjectLock());
            // The count is tested again under the lock, since the table may have been resized
            // since the header was read; the copy must not run past it.
            if (ulBytes && m_ulCount == ulFileCount)
                std::memcpy(m_pstKeys, pstBlock, ulBytes);
        }
        ENG_fn_vAlignedFree16(pstBlock);
    } else {
        const u32 ulBytes = ulFileCount * BIG_C_ulUnpackedEntrySize;
        u8* pBlock = ulBytes ? static_cast<u8*>(ENG_fn_pAlignedAlloc16(ulBytes)) : nullptr;
        u32 ulRead = 0;
        if (pBlock)
            BIG_fn_vReadAt(m_poFile, m_ulKeyTablePosition, pBlock, ulBytes, &ulRead);
        if (ulRead != ulBytes) {
            if (pBlock)
                vLogShortTableRead(ulRead, ulBytes);
            ENG_fn_vAlignedFree16(pBlock);
            vFreeTables();
            return false;
        }
        u32 ulKept = 0;
        const u32 ulTypes = LOA_fn_ulGetTypeCount();
        for (u32 i = 0; i < ulFileCount; ++i) {
            const u8* pRaw = pBlock + size_t(i) * BIG_C_ulUnpackedEntrySize;
            const u32 ulKey = Trov::ReadU32Le(pRaw + 4);
            // An unpacked table may have slots with key 0; they are left out.
            if (ulKey == 0)
                continue;
            const u32 ulWord = Trov::ReadU32Le(pRaw + 8);
            // An entry with none of the five low flag bits set keeps this value and skips the
            // loader test below.
            u32 ulType = BIG_C_ucNoType;
            if (pRaw[BIG_C_ulUnpackedFlagsOffset] & 0x1F) {
                const u16 uwRewritten = uwRewrittenType(ulWord >> 24);
                ulType = uwRewritten & 0xFF;
                // Entries whose type has no load callback are dropped here, so a later search for
                // their key answers -1.
                if (ulType >= ulTypes || uwRewritten == BIG_C_uwNoTypeIndex ||
                    !LOA_fn_bHasLoadCallback(LOA_fn_uwGetTypeAt(ulType)))
                    continue;
            }
            // Kept entries are gathered at the front of the block (an entry
            // is written no further in than the raw one it came from), then
            // copied in under the lock with the tables shrunk to them.
            const BIG_st_KeyEntry stKept = {Trov::ReadU32Le(pRaw), ulKey, (ulType << 24) | (ulWord & 0xFFFFFFu)};
            // With entries 0 and 2 of three kept, they land in slots 0 and 1. The entry is built
            // in stKept first because source and target can overlap.
            std::memcpy(pBlock + size_t(ulKept++) * sizeof(BIG_st_KeyEntry), &stKept, sizeof stKept);
        }
        bool bResized;
        {
            const std::lock_guard<std::mutex> oGuard(ObjectLock());
            // Copied into the larger table before it shrinks, so that the resize carries the
            // entries over. When every entry was kept, the resize returns at once and the copy is
            // already in place.
            if (ulKept && ulKept <= m_ulCount)
                std::memcpy(m_pstKeys, pBlock, size_t(ulKept) * sizeof(BIG_st_KeyEntry));
            bResized = bResizeTablesLocked(ulKept, ulKept);
        }
        ENG_fn_vAlignedFree16(pBlock);
        if (!bResized) {
            Trov::LogF(Trov::LogError, "BIG: %s refused: no key table of its %u kept entries can be made\n", m_szName,
                       ulKept);
            vFreeTables();
            return false;
        }
    }
    {
        // A reread clears what the table recorded while other tasks may
        // look an index up.
        const std::lock_guard<std::mutex> oGuard(ObjectLock());
        // Needed even after a resize, which leaves old objects in place when the count did not
        // change. The records are only forgotten: the objects are not freed and the forget
        // listener is not told.
        if (m_ulCount)
            std::memset(m_ppObjects, 0, size_t(m_ulCount) * sizeof(void*));
        vIndexObjectsLocked();
    }
    // Called after the lock is let go, because it takes the same lock itself.
    vBuildIndex();
    return true;
}

// Frees the arrays and the map but not the objects they recorded. Clearing the header brings the
// version to 0, so the manager counts as holding no archive.
void BIG_cl_KeyManager::vFreeTables()
{
    const std::lock_guard<std::mutex> oGuard(ObjectLock());
    ENG_fn_vAlignedFree16(m_pstKeys);
    ENG_fn_vAlignedFree16(m_ppObjects);
    m_pstKeys = nullptr;
    m_ppObjects = nullptr;
    m_ulCount = 0;
    ENG_fn_vIndexMapFree(&m_stObjectMap);
    std::memset(m_aucHeader, 0, sizeof m_aucHeader);
}

// Closes the file but leaves the tables alone; keys can still be looked up until vFreeTables. With
// false, the loader's stream keeps its requests.
void BIG_cl_KeyManager::vClose(bool bClearStream)
{
    // The stream drops its requests (and cancels its reads) before the file
    // they read from goes away.
    if (bClearStream)
        if (LOA_cl_Loader* poLoader = LOA_fn_pGetLoader())
            poLoader->m_oStream.vClear();
    CloseFile(m_poFile);
    m_poFile = nullptr;
}

void BIG_cl_KeyManager::vBuildIndex()
{
    const std::lock_guard<std::mutex> oGuard(ObjectLock());
    vBuildIndexLocked();
}

// Sorts the entries by key and rebuilds the map. While no object is recorded the keys can be
// sorted on their own; otherwise each object has to follow its key.
void BIG_cl_KeyManager::vBuildIndexLocked()
{
    bool bObjects = false;
    for (u32 i = 0; i < m_ulCount && !bObjects; ++i)
        bObjects = m_ppObjects[i] != nullptr;
    if (!bObjects) {
        SortRecords(m_pstKeys, sizeof(BIG_st_KeyEntry), m_ulCount, &EntryKey);
    } else if (m_ulCount > 1) {
        // Recorded objects move with their keys.
        auto* pstSort = static_cast<SortRecord*>(ENG_fn_pAlignedAlloc16(m_ulCount * u32(sizeof(SortRecord))));
        auto* ppObjects = static_cast<void**>(ENG_fn_pAlignedAlloc16(m_ulCount * u32(sizeof(void*))));
        // Both arrays change together or not at all, so an object never ends up under another
        // entry's key.
        if (pstSort && ppObjects) {
            for (u32 i = 0; i < m_ulCount; ++i)
                pstSort[i] = {m_pstKeys[i], i};
            SortRecords(pstSort, sizeof(SortRecord), m_ulCount, &SortRecordKey);
            // Keys 30, 10, 20 with objects A, none, B sort to 10, 20, 30; the old indexes 1, 2, 0
            // then bring the objects to none, B, A.
            for (u32 i = 0; i < m_ulCount; ++i) {
                m_pstKeys[i] = pstSort[i].stEntry;
                ppObjects[i] = m_ppObjects[pstSort[i].ulOldIndex];
            }
            std::memcpy(m_ppObjects, ppObjects, size_t(m_ulCount) * sizeof(void*));
        }
        ENG_fn_vAlignedFree16(pstSort);
        ENG_fn_vAlignedFree16(ppObjects);
    }
    // The sort has changed the indexes, so the map built before it would point to the wrong slots.
    vIndexObjectsLocked();
}

// Leaves the new entries unsorted at the end, where the binary search may miss them; vBuildIndex
// has to follow before keys are looked up.
bool BIG_cl_KeyManager::bAppendEntries(const BIG_st_KeyEntry* pstEntries, u32 ulCount)
{
    if (!ulCount)
        return true;
    const std::lock_guard<std::mutex> oGuard(ObjectLock());
    return bAppendEntriesLocked(pstEntries, ulCount);
}

// Appends and sorts under one hold of the lock, so no other task can search a table that is half
// in order.
bool BIG_cl_KeyManager::bAppendEntriesSorted(const BIG_st_KeyEntry* pstEntries, u32 ulCount)
{
    if (!ulCount)
        return true;
    const std::lock_guard<std::mutex> oGuard(ObjectLock());
    if (!bAppendEntriesLocked(pstEntries, ulCount))
        return false;
    vBuildIndexLocked();
    return true;
}

// Adds the entries behind the old ones with empty object slots, or changes nothing and returns
// false. The source must not lie in m_pstKeys, which the resize frees before the copy.
bool BIG_cl_KeyManager::bAppendEntriesLocked(const BIG_st_KeyEntry* pstEntries, u32 ulCount)
{
    const u32 ulOld = m_ulCount;
    // The first test stops a sum that would wrap: 0xFFFFFFF0 entries and 0x20 more would come to
    // 16.
    if (ulCount > 0xFFFFFFFFu - ulOld || !bResizeTablesLocked(ulOld + ulCount, ulOld))
        return false;
    std::memcpy(m_pstKeys + ulOld, pstEntries, size_t(ulCount) * sizeof(BIG_st_KeyEntry));
    return true;
}

// Takes the entry's full size in pulSize and gives back the payload length. A size of 0 succeeds
// with an empty buffer; a header that cannot be parsed sets it to 0 and returns false.
bool BIG_cl_KeyManager::bReadEntryData(s32 lIndex, u8* pRaw, u32* pulSize)
{
    // Let go before the parse writes m_stEntry, which the buffer may still be attached to.
    m_oLoadBuffer.vReset();
    if (*pulSize == 0)
        return true;
    if (!LOA_fn_bParseEntryHeader(pRaw, lIndex, *pulSize, &m_stEntry)) {
        *pulSize = 0;
        return false;
    }
    m_oLoadBuffer.vAttach(&m_stEntry);
    *pulSize = m_stEntry.m_ulPayloadLength;
    return true;
}

// Returns an index or -1 and not a truth value: 0 is a hit on the first entry.
s32 BIG_cl_KeyManager::bFindKey(BIG_Key ulKey) const
{
    const std::lock_guard<std::mutex> oGuard(ObjectLock());
    return bFindKeyLocked(ulKey);
}

// Narrows down to the first entry whose key is not smaller, so among equal keys the lowest index
// wins, which bReplaceEntries builds on. In 10, 20, 20, 30 a search for 20 ends at index 1.
s32 BIG_cl_KeyManager::bFindKeyLocked(BIG_Key ulKey) const
{
    u32 lo = 0;
    u32 hi = m_ulCount;
    while (lo < hi) {
        // Written this way because lo + hi could exceed 32 bits.
        const u32 mid = lo + (hi - lo) / 2;
        if (m_pstKeys[mid].m_ulKey < ulKey)
            lo = mid + 1;
        else
            hi = mid;
    }
    return (lo < m_ulCount && m_pstKeys[lo].m_ulKey == ulKey) ? s32(lo) : -1;
}

LOA_TypeId BIG_cl_KeyManager::uwGetIndexType(s32 lIndex) const
{
    const std::lock_guard<std::mutex> oGuard(ObjectLock());
    return uwGetIndexTypeLocked(lIndex);
}

// Search, type test and object come from one hold of the lock, so a sort cannot slip between them.
// An object of another type is answered with null, as is an entry that is not loaded.
void* BIG_cl_KeyManager::pGetObjectOfKey(BIG_Key ulKey, LOA_TypeId uwType) const
{
    if (ulKey == BIG_C_ulNoKey)
        return nullptr;
    const std::lock_guard<std::mutex> oGuard(ObjectLock());
    const s32 lIndex = bFindKeyLocked(ulKey);
    if (lIndex < 0 || uwGetIndexTypeLocked(lIndex) != uwType)
        return nullptr;
    return pGetObjectLocked(lIndex);
}

// A null result has two meanings that the type tells apart: 0 for no such key, anything else for
// an entry whose object is not loaded.
void* BIG_cl_KeyManager::pGetObjectAndTypeOfKey(BIG_Key ulKey, LOA_TypeId* puwType) const
{
    *puwType = 0;
    if (ulKey == BIG_C_ulNoKey)
        return nullptr;
    const std::lock_guard<std::mutex> oGuard(ObjectLock());
    const s32 lIndex = bFindKeyLocked(ulKey);
    if (lIndex < 0)
        return nullptr;
    *puwType = uwGetIndexTypeLocked(lIndex);
    return pGetObjectLocked(lIndex);
}

void* BIG_cl_KeyManager::pGetObjectAndTypeOfIndex(s32 lIndex, LOA_TypeId* puwType, BIG_Key* pulKey) const
{
    const std::lock_guard<std::mutex> oGuard(ObjectLock());
    const bool bEntry = lIndex >= 0 && u32(lIndex) < m_ulCount;
    *puwType = uwGetIndexTypeLocked(lIndex);
    // An index outside the table reports BIG_C_ulNoKey; pulKey itself may be null.
    if (pulKey)
        *pulKey = bEntry ? m_pstKeys[lIndex].m_ulKey : BIG_C_ulNoKey;
    return pGetObjectLocked(lIndex);
}

LOA_TypeId BIG_cl_KeyManager::uwGetObjectType(const void* pObject) const
{
    const std::lock_guard<std::mutex> oGuard(ObjectLock());
    const s32 lIndex = lObjectToIndexLocked(pObject);
    return lIndex < 0 ? 0 : uwGetIndexTypeLocked(lIndex);
}

// Puts the entry in place of each one with its key. False means that the key is not in the table;
// true is returned even if loaded objects of another type kept their entries.
bool BIG_cl_KeyManager::bReplaceEntries(const BIG_st_KeyEntry& stEntry)
{
    bool bKept = false;
    LOA_TypeId uwKept = 0;
    {
        const std::lock_guard<std::mutex> oGuard(ObjectLock());
        const s32 lIndex = bFindKeyLocked(stEntry.m_ulKey);
        if (lIndex < 0)
            return false;
        // The sort puts equal keys side by side and the search gives the first, so this walk meets
        // them all.
        for (u32 i = u32(lIndex); i < m_ulCount && m_pstKeys[i].m_ulKey == stEntry.m_ulKey; ++i) {
            // A loaded object stays what it was loaded as: its owners and
            // every typed lookup of its key take it as that type. An entry
            // that would retype it is not linked for this key.
            if (m_ppObjects[i] && BIG_fn_ucEntryType(m_pstKeys[i]) != BIG_fn_ucEntryType(stEntry)) {
                bKept = true;
                uwKept = uwGetIndexTypeLocked(s32(i));
                continue;
            }
            // The key is the same, so the order of the table holds and no new sort is needed.
            m_pstKeys[i] = stEntry;
        }
    }
    // Logged after the lock is let go, from the values noted under it.
    if (bKept) {
        const u32 ulNew = BIG_fn_ucEntryType(stEntry);
        Trov::LogF(Trov::LogWarning,
                   "BIG: key 0x%08X is loaded as type %u; a linked entry of type %u does not replace it\n",
                   stEntry.m_ulKey, u32(uwKept),
                   u32(ulNew < LOA_fn_ulGetTypeCount() ? LOA_fn_uwGetTypeAt(ulNew) : BIG_C_uwNoTypeIndex));
    }
    return true;
}

// Two answers mean no usable type: 0 when there is no entry at the index, BIG_C_uwNoTypeIndex when
// the entry's type is not in the loader's list.
LOA_TypeId BIG_cl_KeyManager::uwGetIndexTypeLocked(s32 lIndex) const
{
    const BIG_st_KeyEntry* pstEntry = pstGetEntryLocked(lIndex);
    return pstEntry ? uwEntryTypeId(*pstEntry) : 0;
}

LOA_TypeId BIG_cl_KeyManager::uwEntryTypeId(const BIG_st_KeyEntry& stEntry)
{
    const u32 ulType = BIG_fn_ucEntryType(stEntry);
    return ulType < LOA_fn_ulGetTypeCount() ? LOA_fn_uwGetTypeAt(ulType) : BIG_C_uwNoTypeIndex;
}

u32 BIG_cl_KeyManager::ulGetCount() const
{
    const std::lock_guard<std::mutex> oGuard(ObjectLock());
    return m_ulCount;
}

u32 BIG_cl_KeyManager::ulGetDataStart() const
{
    const std::lock_guard<std::mutex> oGuard(ObjectLock());
    return m_ulDataStart;
}

// Hands out a copy, because a pointer into the table would dangle once a pack is linked in. The
// data start is read under the same lock, so the two belong together. pstEntry must not be null;
// pulDataStart may be.
bool BIG_cl_KeyManager::bGetEntry(s32 lIndex, BIG_st_KeyEntry* pstEntry, u32* pulDataStart) const
{
    const std::lock_guard<std::mutex> oGuard(ObjectLock());
    if (pulDataStart)
        *pulDataStart = m_ulDataStart;
    const BIG_st_KeyEntry* pstFound = pstGetEntryLocked(lIndex);
    *pstEntry = pstFound ? *pstFound : BIG_st_KeyEntry{BIG_C_ulNoPosition, BIG_C_ulNoKey, 0};
    return pstFound != nullptr;
}

bool BIG_cl_KeyManager::bGetEntryOfKey(BIG_Key ulKey, BIG_st_KeyEntry* pstEntry) const
{
    const std::lock_guard<std::mutex> oGuard(ObjectLock());
    const BIG_st_KeyEntry* pstFound = ulKey == BIG_C_ulNoKey ? nullptr : pstGetEntryLocked(bFindKeyLocked(ulKey));
    *pstEntry = pstFound ? *pstFound : BIG_st_KeyEntry{BIG_C_ulNoPosition, BIG_C_ulNoKey, 0};
    return pstFound != nullptr;
}

u32 BIG_cl_KeyManager::ulCountLoaded() const
{
    const std::lock_guard<std::mutex> oGuard(ObjectLock());
    u32 ulLoaded = 0;
    for (u32 i = 0; i < m_ulCount; ++i)
        ulLoaded += m_ppObjects[i] != nullptr;
    return ulLoaded;
}

s32 BIG_cl_KeyManager::lObjectToIndex(const void* pObject) const
{
    const std::lock_guard<std::mutex> oGuard(ObjectLock());
    return lObjectToIndexLocked(pObject);
}

// Asks the map first and confirms the full pointer. Returns -1 for null, for an empty table and
// for an object that is not recorded.
s32 BIG_cl_KeyManager::lObjectToIndexLocked(const void* pObject) const
{
    if (!pObject || !m_ulCount || !m_stObjectMap.m_pBuckets)
        return -1;
    const s32 lIndex = ENG_fn_lIndexMapFind(&m_stObjectMap, ObjectKey(pObject));
    // Nothing in the map has this low word, so the object cannot be in the table and the slow
    // search is spared.
    if (lIndex < 0)
        return -1;
    if (m_ppObjects[lIndex] == pObject)
        return lIndex;
    // Another object shares the low word of the address: look it up in full.
    for (u32 i = 0; i < m_ulCount; ++i)
        if (m_ppObjects[i] == pObject)
            return s32(i);
    return -1;
}

namespace {

// Atomic because it is read outside the lock, possibly while another task sets it.
std::atomic<void (*)(const void*)> g_pfnForgetListener{nullptr};

void TellForgotten(const void* pObject)
{
    // Read once into a local, so that a listener cleared between the test and the call cannot lead
    // to a call through null.
    if (auto pfnForgotten = g_pfnForgetListener.load())
        pfnForgotten(pObject);
}

}  // namespace

void BIG_fn_vSetForgetListener(void (*pfnForgotten)(const void* pObject))
{
    g_pfnForgetListener.store(pfnForgotten);
}

// Takes the object off the record and tells the listener; the object itself is not freed. False
// when nothing was recorded at the index.
bool BIG_cl_KeyManager::bForgetIndex(s32 lIndex)
{
    void* pObject = nullptr;
    {
        const std::lock_guard<std::mutex> oGuard(ObjectLock());
        pObject = pForgetIndexLocked(lIndex);
    }
    if (!pObject)
        return false;
    TellForgotten(pObject);
    return true;
}

void* BIG_cl_KeyManager::pGetObject(s32 lIndex) const
{
    const std::lock_guard<std::mutex> oGuard(ObjectLock());
    return pGetObjectLocked(lIndex);
}

void* BIG_cl_KeyManager::pForgetIndexLocked(s32 lIndex)
{
    void* pObject = pGetObjectLocked(lIndex);
    if (pObject) {
        // Comes before the slot is cleared: the map reads its keys through that slot and would no
        // longer find the entry.
        ENG_fn_lIndexMapRemove(ObjectKey(pObject), &m_stObjectMap, u32(lIndex));
        m_ppObjects[lIndex] = nullptr;
    }
    return pObject;
}

// Prepares the load buffer for an entry whose raw bytes BIG_fn_vSetRawData has set for this same
// index. Returns the payload length, which is also 0 for an empty entry and for one that cannot be
// parsed.
u32 BIG_cl_KeyManager::ulOpenEntry(s32 lIndex)
{
    BIG_st_KeyEntry stEntry;
    if (!bGetEntry(lIndex, &stEntry) || !m_pRawData || lIndex != m_lRawIndex) {
        // Nothing to read: a callback that reads anyway reads zeros.
        m_oLoadBuffer.vReset();
        return 0;
    }
    u32 ulSize = BIG_fn_ulEntrySize(stEntry);
    bReadEntryData(lIndex, m_pRawData, &ulSize);
    return ulSize;
}

// ---------------------------------------------------------------- module functions

void BIG_fn_vCreate()
{
    // A manager from an earlier call is kept. If the allocation fails the pointer stays null, and
    // the functions below test for that.
    if (!g_poKeyManager)
        g_poKeyManager = new (std::nothrow) BIG_cl_KeyManager;
    LOA_fn_pCreateLoader();
    BIG_fn_vFreePositionTable();
    BIG_fn_vResetPackTable();
    BIG_fn_vFindBigFiles();
    LOA_fn_vAddTypeId(BIG_C_uwInertType);
    LOA_fn_lRegisterType(&BIG_fn_pLoadPositionTable, BIG_C_uwPositionTableType);
}

// The loader goes before the manager whose tables it uses. The position table is freed after the
// manager: BIG_fn_bForgetObject then finds none and does nothing, and the memory is still
// released.
void BIG_fn_vDestroy()
{
    LOA_fn_vDestroyLoader();
    delete g_poKeyManager;
    g_poKeyManager = nullptr;
    BIG_fn_vFreePositionTable();
    BIG_fn_vClosePacks();
    LOA_fn_vFreeDecompressionScratch();
}

BIG_cl_KeyManager* BIG_fn_poGetKeyManager()
{
    return g_poKeyManager;
}

// The buffer is a member of the manager, so the pointer is good only as long as the manager lives.
LOA_st_LoadBuffer* BIG_fn_pGetLoadBuffer()
{
    return g_poKeyManager ? &g_poKeyManager->m_oLoadBuffer : nullptr;
}

u32 BIG_fn_ulOpenEntry(s32 lIndex)
{
    return g_poKeyManager ? g_poKeyManager->ulOpenEntry(lIndex) : 0;
}

s32 BIG_fn_lKeyToIndex(BIG_Key ulKey)
{
    if (ulKey == BIG_C_ulNoKey || !g_poKeyManager)
        return -1;
    return g_poKeyManager->bFindKey(ulKey);
}

BIG_Key BIG_fn_ulIndexToKey(s32 lIndex)
{
    BIG_st_KeyEntry stEntry;
    if (!g_poKeyManager || !g_poKeyManager->bGetEntry(lIndex, &stEntry))
        return BIG_C_ulNoKey;
    return stEntry.m_ulKey;
}

LOA_TypeId BIG_fn_uwGetKeyType(BIG_Key ulKey)
{
    // Key and type in one step: a sort between the two would type another
    // key's entry.
    LOA_TypeId uwType = 0;
    if (g_poKeyManager)
        g_poKeyManager->pGetObjectAndTypeOfKey(ulKey, &uwType);
    return uwType;
}

void* BIG_fn_pGetObjectOfKey(BIG_Key ulKey, LOA_TypeId uwType)
{
    return g_poKeyManager ? g_poKeyManager->pGetObjectOfKey(ulKey, uwType) : nullptr;
}

// An alias is an entry whose type is not in the loader's list; BIG_fn_lGetAliasTarget reads the
// key it leads to.
bool BIG_fn_bIsAlias(s32 lIndex)
{
    if (lIndex == -1 || !g_poKeyManager)
        return false;
    return g_poKeyManager->uwGetIndexType(lIndex) == BIG_C_uwNoTypeIndex;
}

BIG_Key BIG_fn_lGetKeyOfObject(const void* pObject)
{
    if (!g_poKeyManager)
        return BIG_C_ulNoKey;
    // Index and key read at once: linking a pack moves both tables.
    const std::lock_guard<std::mutex> oGuard(ObjectLock());
    const s32 lIndex = g_poKeyManager->lObjectToIndexLocked(pObject);
    return lIndex < 0 ? BIG_C_ulNoKey : g_poKeyManager->m_pstKeys[lIndex].m_ulKey;
}

// Records pObject at the index, or clears the slot for null, and returns whether an object is
// recorded there afterwards. An object that is displaced is reported to the listener but not
// freed.
bool BIG_fn_bSetLoadedObject(s32 lIndex, void* pObject)
{
    BIG_cl_KeyManager* poKeys = g_poKeyManager;
    if (!poKeys)
        return false;
    void* pPrevious = nullptr;
    {
        const std::lock_guard<std::mutex> oGuard(ObjectLock());
        if (lIndex < 0 || u32(lIndex) >= poKeys->m_ulCount)
            return false;
        pPrevious = poKeys->m_ppObjects[lIndex];
        // Setting the same object again changes nothing, so the listener must not hear that it was
        // forgotten.
        if (pPrevious == pObject)
            return pObject != nullptr;
        // The order matters to the map, which reads keys from the slot: the old object is removed
        // while it is still there, and the new one is inserted once it has been written.
        if (pPrevious)
            ENG_fn_lIndexMapRemove(ObjectKey(pPrevious), &poKeys->m_stObjectMap, u32(lIndex));
        poKeys->m_ppObjects[lIndex] = pObject;
        if (pObject)
            ENG_fn_vIndexMapInsert(ObjectKey(pObject), &poKeys->m_stObjectMap, u32(lIndex));
    }
    // Told outside the lock, so the listener may itself call functions that take it.
    if (pPrevious)
        TellForgotten(pPrevious);
    return pObject != nullptr;
}

bool BIG_fn_bForgetObject(void* pObject)
{
    BIG_cl_KeyManager* poKeys = g_poKeyManager;
    if (!poKeys)
        return false;
    void* pForgotten = nullptr;
    {
        // Found and forgotten at once: another task may set the index between.
        const std::lock_guard<std::mutex> oGuard(ObjectLock());
        const s32 lIndex = poKeys->lObjectToIndexLocked(pObject);
        pForgotten = lIndex >= 0 ? poKeys->pForgetIndexLocked(lIndex) : nullptr;
    }
    if (!pForgotten)
        return false;
    TellForgotten(pForgotten);
    return true;
}

// The entry's raw data must be set for this index. An alias has no payload and a reference count
// result of 4; anything else, including missing raw data, gives BIG_C_ulNoKey.
BIG_Key BIG_fn_lGetAliasTarget(s32 lIndex)
{
    if (!g_poKeyManager)
        return BIG_C_ulNoKey;
    const u32 ulPayload = g_poKeyManager->ulOpenEntry(lIndex);
    LOA_st_LoadBuffer* pBuffer = &g_poKeyManager->m_oLoadBuffer;
    if (ulPayload != 0 || !pBuffer->m_pstRecord || LOA_fn_ulReferenceCount(pBuffer) != 4)
        return BIG_C_ulNoKey;
    return LOA_fn_ulReadReference(pBuffer);
}

// The pointer is stored and not copied, so the bytes must stay valid until it is replaced or
// cleared. Null also sets the index to -1, which makes ulOpenEntry refuse.
void BIG_fn_vSetRawData(u8* pRaw, s32 lIndex)
{
    if (!g_poKeyManager)
        return;
    g_poKeyManager->m_pRawData = pRaw;
    g_poKeyManager->m_lRawIndex = pRaw ? lIndex : -1;
}

// Moves the file's position and reads from there. Without a file, or when the read fails, 0 bytes
// are reported, so callers compare the count with what they asked for.
void BIG_fn_vReadAt(Trov::File* pFile, u32 ulPosition, void* pBuffer, u32 ulSize, u32* pulRead)
{
    u32 ulRead = 0;
    if (pFile) {
        u64 ullPosition = ulPosition;
        if (!Trov::FileSystem::SetPosition(pFile, &ullPosition))
            Trov::ReportError(Trov::Unsupported);
        if (!Trov::FileSystem::Read(pFile, ulSize, pBuffer, &ulRead))
            ulRead = 0;
    }
    if (pulRead)
        *pulRead = ulRead;
}

namespace {

// A code is either a plain offset or a choice among several positions. With start 3 steps from
// index 5, the low 24 bits are 0xC0005; if the positions there are 900, 300 and 600, a reference
// of 400 picks 600, and a reference of 1000 falls back to the first, 900.
u32 ResolvePosition(u32 ulCode, u32 ulReference, u32 ulDataStart)
{
    // Without the marker in its top byte the code is itself an offset: 200 with a data start of
    // 4096 gives 4296.
    if ((ulCode >> 24) != BIG_C_ulPositionTableCode)
        return ulDataStart + ulCode;
    const u32 i = ulCode & 0x3FFFF;
    const u32 n = (ulCode >> 18) & 0x3F;
    const BIG_st_PositionTable& t = *g_pstPositions;
    // A code beyond the table (a damaged entry, or a table not loaded yet)
    // locates nothing.
    if (i >= t.m_ulCount)
        return BIG_C_ulNoPosition;
    u32 ulPick = t.m_pulPositions[i];
    if (n) {
        // Cut off at the end of the table, and compared by subtraction so that nothing can wrap:
        // index 8 with 5 candidates in a table of 10 ends at 10.
        const u32 ulEnd = (n < t.m_ulCount - i) ? i + n : t.m_ulCount;
        bool bFound = false;
        u32 ulBest = 0;
        for (u32 j = i; j < ulEnd; ++j) {
            const u32 v = t.m_pulPositions[j];
            // Strictly beyond the reference: a position equal to it is not taken as the next one.
            if (v > ulReference && (!bFound || v < ulBest)) {
                ulBest = v;
                bFound = true;
            }
        }
        if (bFound)
            ulPick = ulBest;
    }
    return ulDataStart + ulPick;
}

}  // namespace

u32 BIG_fn_vResolvePosition(u32 ulCode, u32 ulReference)
{
    return ResolvePosition(ulCode, ulReference, g_poKeyManager ? g_poKeyManager->ulGetDataStart() : 0);
}

// Returns the file selector, -1 for the main file or a pack number, with the position in that
// file. BIG_C_ulNoPosition stands for an entry that cannot be found; pstEntry, if given, is then
// filled with the empty entry.
BIG_st_EntryPosition BIG_fn_llGetEntryPosition(s32 lIndex, BIG_st_KeyEntry* pstEntry)
{
    BIG_st_KeyEntry stEntry;
    u32 ulDataStart = 0;
    // Entry and data start come from one call, so they belong to the same state of the table.
    const bool bFound = g_poKeyManager && g_poKeyManager->bGetEntry(lIndex, &stEntry, &ulDataStart);
    if (!bFound)
        stEntry = {BIG_C_ulNoPosition, BIG_C_ulNoKey, 0};
    if (pstEntry)
        *pstEntry = stEntry;
    if (!bFound)
        return {-1, BIG_C_ulNoPosition};
    const u32 ulCode = stEntry.m_ulPosition;
    if ((ulCode >> 24) == BIG_C_ulPackCode) {
        // Seven bits name the pack and the lower 17 the entry in it: low bits 0x060005 mean entry
        // 5 of pack 3.
        const s32 lPack = s32((ulCode >> 17) & 0x7F);
        const BIG_cl_KeyManager* poPack = BIG_fn_poGetPackKeyManager(lPack);
        BIG_st_KeyEntry stPackEntry;
        u32 ulPackStart = 0;
        if (!poPack || !poPack->bGetEntry(s32(ulCode & 0x1FFFF), &stPackEntry, &ulPackStart))
            return {lPack, BIG_C_ulNoPosition};
        // A pack's position is used as a plain offset from that pack's data start and does not go
        // through the position table.
        return {lPack, stPackEntry.m_ulPosition + ulPackStart};
    }
    // Without a stream the reference is 0, so the choice falls on the smallest candidate above 0.
    const u32 ulReference = LOA_g_pstStreamReader && LOA_g_pstStreamReader->m_poStream
                                ? LOA_g_pstStreamReader->m_poStream->ulGetReferencePosition()
                                : 0;
    return {-1, ResolvePosition(ulCode, ulReference, ulDataStart)};
}

// Takes the selector that BIG_fn_llGetEntryPosition returns: negative for the main file, otherwise
// a pack. Null when there is no such manager or its file is not open.
Trov::AsynchFile* BIG_fn_pGetSelectorFile(s32 lFile)
{
    if (lFile < 0)
        return g_poKeyManager ? g_poKeyManager->m_poFile : nullptr;
    const BIG_cl_KeyManager* poPack = BIG_fn_poGetPackKeyManager(lFile);
    return poPack ? poPack->m_poFile : nullptr;
}

const char* BIG_fn_szSelectorFileName(s32 lFile)
{
    const BIG_cl_KeyManager* poKeys = lFile < 0 ? g_poKeyManager : BIG_fn_poGetPackKeyManager(lFile);
    return poKeys ? poKeys->m_szName : "";
}

// ---------------------------------------------------------------- position table

void* BIG_fn_pLoadPositionTable(s32 lIndex, void*, u32, u32)
{
    // Also fills the load buffer read below, so it has to come first; an empty or unreadable entry
    // makes no table.
    if (!BIG_fn_ulOpenEntry(lIndex))
        return nullptr;
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    const u32 ulCount = LOA_fn_ulReadInt(pBuffer);
    // A count the entry cannot hold is a damaged entry: nothing is made.
    if (LOA_fn_bIsOverrun(pBuffer) || u64(ulCount) * 4 > LOA_fn_ulRemaining(pBuffer))
        return nullptr;
    // Rounded up to a multiple of 16, so the positions start aligned behind the object: a head of
    // 24 bytes would take 32.
    constexpr u32 ulHead = (sizeof(BIG_st_LoadedPositionTable) + 15) & ~15u;
    // Object and positions share one block, and freeing the object frees both. The product fits
    // because the count was checked against the bytes left in the entry.
    auto* pBlock = static_cast<u8*>(ENG_fn_pAlignedAlloc16(ulHead + ulCount * 4));
    if (!pBlock)
        return nullptr;
    auto* pstObject = new (pBlock) BIG_st_LoadedPositionTable{0, {ulCount, reinterpret_cast<u32*>(pBlock + ulHead)}};
    for (u32 i = 0; i < ulCount; ++i)
        pstObject->m_stTable.m_pulPositions[i] = LOA_fn_ulReadInt(pBuffer);
    return pstObject;
}

// Loads the table and puts it to use. Any failure on the way leaves the table already in use where
// it is.
void BIG_fn_vLoadPositionTableAtStart()
{
    LOA_cl_Loader* poLoader = LOA_fn_pGetLoader();
    const s32 lIndex = BIG_fn_lKeyToIndex(BIG_C_ulPositionTableKey);
    if (!poLoader || lIndex < 0)
        return;
    void* pObject = nullptr;
    if (!poLoader->bLoadIndex(lIndex, 0, nullptr, &pObject))
        return;
    // The load writes its result into the local pObject, so it has to be finished before the
    // pointer is read or the function returns.
    LOA_fn_vWaitForAllLoads();
    // Only an object the position table's own loader made is a table (in a
    // damaged file the key may hold another type).
    if (!pObject || pObject == g_pstLoadedPositions ||
        g_poKeyManager->uwGetIndexType(g_poKeyManager->lObjectToIndex(pObject)) != BIG_C_uwPositionTableType)
        return;
    // The old table goes only now that the new one has proved to be a different object; otherwise
    // the table about to be used would be freed here.
    BIG_fn_vFreePositionTable();
    g_pstLoadedPositions = static_cast<BIG_st_LoadedPositionTable*>(pObject);
    g_pstPositions = &g_pstLoadedPositions->m_stTable;
}

void BIG_fn_vFreePositionTable()
{
    if (g_pstLoadedPositions) {
        // Forgotten before it is freed, so that no lookup by key can hand out the dead block.
        BIG_fn_bForgetObject(g_pstLoadedPositions);
        ENG_fn_vAlignedFree16(g_pstLoadedPositions);
    }
    g_pstLoadedPositions = nullptr;
    // Back to the empty table, so that ResolvePosition and BIG_fn_pstGetPositionTable still have a
    // table to work with.
    g_pstPositions = &g_stEmptyPositions;
}

const BIG_st_PositionTable* BIG_fn_pstGetPositionTable()
{
    return g_pstPositions;
}
