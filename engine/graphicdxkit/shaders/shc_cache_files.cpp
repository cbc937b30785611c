// The cache files: the preloaded shipped set and its three readers (list of
// keys, associations of keys to the entries that hold their bytecode, and
// the microcode itself). The preloaded files come from outside: every count
// and size is checked against what remains before anything is read.
#include "engine/foundation/big_packs.h"
#include "engine/foundation/eng_crc.h"
#include "engine/foundation/eng_paths.h"
#include "engine/graphicdxkit/shaders/shc_cache_internal.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "trov/core/trov_bytes.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"
#include "trov/filesystem/trov_host_file.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Association and microcode files share one header layout: magic at byte 0, version at 4, the pair
// words at 8 and 12, the record count at 16, the marks at 20 and 21, and zeros at 22 and 23.
// MakeHeader writes it and the readers and on-disk checks test it, so a change here has to reach
// all of them.
constexpr u32 kHeaderSize = 24;
constexpr u32 kVersion = 4;
// One list line is 48 digits plus CR LF, 50 bytes.
constexpr u32 kListLine = SHC_C_ulKeyTextLength + 2;
// 52 bytes: the slot's key, the key of the entry it uses, then the entry's position in the
// microcode file.
constexpr u32 kAssociationRecord = 2 * SHC_C_ulKeyBytes + 4;
// 32 bytes ahead of the bytecode: key, bytecode size, CRC.
constexpr u32 kMicrocodeHead = SHC_C_ulKeyBytes + 8;

SHC_st_CacheKey ReadKey(const u8* p)
{
    SHC_st_CacheKey stKey;
    for (u32 i = 0; i < 6; ++i)
        stKey.m_aulWords[i] = Trov::ReadU32Le(p + 4 * i);
    return stKey;
}

// Reads four bytes unconditionally, so the caller must first know that the data is at least that
// long.
bool MagicIs(const u8* p, const char* szMagic)
{
    return std::memcmp(p, szMagic, 4) == 0;
}

// The key's slot, inserted without entry when absent; null when it cannot be.
SHC_st_Slot* MakePresent(SHC_cl_ShaderCache* poCache, const SHC_st_CacheKey* pstKey)
{
    if (SHC_st_Slot* pstSlot = SHC_fn_pstFindSlot(pstKey, poCache))
        return pstSlot;
    // Inserted with a null entry: the key is known to the cache, but its bytecode has yet to be
    // found or compiled.
    const SHC_st_Slot stRecord = {*pstKey, nullptr};
    const s32 lSlot = SHC_fn_lInsertSlot(&stRecord, poCache);
    return lSlot < 0 ? nullptr : &poCache->m_astSlots[lSlot];
}

// Puts an entry into an empty slot and takes the slot's reference on it. A slot that already has
// an entry keeps it, so the first association read for a key wins over later duplicates.
void Give(SHC_st_Slot* pstSlot, SHC_st_ShaderEntry* pstEntry)
{
    // An entry whose count is full leaves the slot empty.
    if (pstSlot->m_pstEntry || !SHC_fn_bHoldShaderRequest(pstEntry))
        return;
    SHC_fn_vNoteCacheChange();
    pstSlot->m_pstEntry = pstEntry;
}

// Told once per file read; files without a name (bytes handed over
// directly) are not told.
void TellFault(const SHC_st_FileData* pst, const char* szFormat, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

void TellFault(const SHC_st_FileData* pst, const char* szFormat, ...)
{
    if (!pst->m_szName[0])
        return;
    char szWhy[256];
    va_list args;
    va_start(args, szFormat);
    // Longer messages are cut to 255 characters.
    std::vsnprintf(szWhy, sizeof szWhy, szFormat, args);
    va_end(args);
    Trov::LogF(Trov::LogWarning, "SHC: shader-cache file \"%s\" %s\n", pst->m_szName, szWhy);
}

// The name serves the messages of TellFault, which stays silent while it is empty. A name too long
// for the field is cut.
void KeepName(SHC_st_FileData* pst, const char* szName)
{
    std::snprintf(pst->m_szName, sizeof pst->m_szName, "%s", szName);
}

// Clears pointer and size so that a second call does nothing, but leaves the name, which lets a
// fault still be told after the data is gone.
void FreeData(SHC_st_FileData* pst)
{
    if (pst->m_pucData)
        ENG_fn_vAlignedFree16(pst->m_pucData);
    pst->m_pucData = nullptr;
    pst->m_ulSize = 0;
}

}  // namespace

// ---- preload ----

bool SHC_fn_bLoadWholeFile(SHC_st_FileData* pstPair, const char* szName)
{
    // Cleared before the first return, so on failure the record can still go to the readers and to
    // FreeData, which take a null pointer as no data.
    pstPair->m_pucData = nullptr;
    pstPair->m_ulSize = 0;
    pstPair->m_szName[0] = 0;
    if (!szName)
        return false;
    // A bare file name is one of the engine data folder.
    char szPath[SHC_C_ulMaxFolder + 64];
    if (!std::strpbrk(szName, "/\\:")) {
        ENG_fn_vGetDataFolder(szPath);
        const size_t ulFolder = std::strlen(szPath);
        // Equal lengths are refused too, since the terminating NUL needs the last byte. The name
        // is not yet kept here, so this failure is not logged.
        if (ulFolder + std::strlen(szName) >= sizeof szPath)
            return false;
        std::strcpy(szPath + ulFolder, szName);
        // From here the name points into szPath, which is why that buffer is declared outside this
        // block.
        szName = szPath;
    }
    KeepName(pstPair, szName);
    if (!BIG_fn_bReadLooseFile(szName, &pstPair->m_pucData, &pstPair->m_ulSize)) {
        FreeData(pstPair);
        const Trov::HostEntryInfo stInfo = Trov::GetHostEntryInfo(szName);
        // The system's reason when it has one (no access, a loop of links).
        const char* szRefusal = Trov::HostReadRefusal(szName);
        TellFault(pstPair, "not read: %s; its shaders are compiled when first drawn",
                  stInfo.m_ulKind == Trov::HostEntryMissing ? "there is no such file"
                  : stInfo.m_ulKind == Trov::HostEntryFolder || stInfo.m_ulKind == Trov::HostEntryOther
                      ? "it is not a file"
                  : szRefusal ? szRefusal
                              : "it cannot be read whole");
        return false;
    }
    return true;
}

// Reads the three files into one record that the caller owns and gives back through
// SHC_fn_vFreePreload. One file read is enough for a set: the others stay as null data, which the
// readers accept. Null comes back when memory is out or when none of the three could be read.
SHC_st_PreloadedSet* SHC_fn_pstPreloadCacheSet(const char* szAssociation, const char* szList, const char* szMicrocode)
{
    auto* pst = static_cast<SHC_st_PreloadedSet*>(ENG_fn_pAlignedAlloc16(sizeof(SHC_st_PreloadedSet)));
    if (!pst)
        return nullptr;
    // The zeroed record lets SHC_fn_vFreePreload run on it whatever the loads below achieved.
    std::memset(pst, 0, sizeof *pst);
    const bool bAssociation = SHC_fn_bLoadWholeFile(&pst->m_stAssociation, szAssociation);
    const bool bList = SHC_fn_bLoadWholeFile(&pst->m_stList, szList);
    const bool bMicrocode = SHC_fn_bLoadWholeFile(&pst->m_stMicrocode, szMicrocode);
    if (!bAssociation && !bList && !bMicrocode) {
        SHC_fn_vFreePreload(pst);
        return nullptr;
    }
    return pst;
}

void SHC_fn_vFreePreload(SHC_st_PreloadedSet* pstSet)
{
    if (!pstSet)
        return;
    FreeData(&pstSet->m_stAssociation);
    FreeData(&pstSet->m_stList);
    FreeData(&pstSet->m_stMicrocode);
    ENG_fn_vAlignedFree16(pstSet);
}

// ---- readers ----

void SHC_fn_vLoadListKeys(SHC_cl_ShaderCache* poCache, const SHC_st_FileData* pstList)
{
    if (!pstList || !pstList->m_pucData)
        return;
    const u8* pucData = pstList->m_pucData;
    u32 ulOffset = 0;
    // The offset grows by whole lines that were found to fit, so it cannot pass the size and the
    // unsigned subtraction cannot wrap.
    for (; pstList->m_ulSize - ulOffset >= kListLine; ulOffset += kListLine) {
        const u8* pucLine = pucData + ulOffset;
        // Reading ends at a line that starts with CR LF, or at one whose 48 digits are not
        // followed by CR LF. The loop test has already made sure that all 50 bytes are there.
        if ((pucLine[0] == '\r' && pucLine[1] == '\n') || pucLine[SHC_C_ulKeyTextLength] != '\r' ||
            pucLine[SHC_C_ulKeyTextLength + 1] != '\n')
            break;
        char szText[SHC_C_ulKeyTextLength + 1];
        std::memcpy(szText, pucLine, SHC_C_ulKeyTextLength);
        szText[SHC_C_ulKeyTextLength] = 0;
        SHC_st_Slot stRecord = {};
        SHC_fn_vParseKeyText(szText, &stRecord.m_stKey);
        SHC_fn_lInsertSlot(&stRecord, poCache);
        // Counts lines read, not slots made: a key listed twice counts twice.
        ++poCache->m_ulListedKeys;
    }
    // Every line the writer ends is whole: bytes left over are a line cut.
    const u32 ulLeft = pstList->m_ulSize - ulOffset;
    // With 120 bytes, two lines take 100 and the 20 left are told as a cut line. A stop at a blank
    // or malformed line with 50 or more bytes left is not told.
    if (ulLeft > 0 && ulLeft < kListLine)
        TellFault(pstList, "cut short: its last line has %u of %u bytes (%u bytes; keys read: %u)", ulLeft, kListLine,
                  pstList->m_ulSize, poCache->m_ulListedKeys);
}

// Rebuilds which keys share an entry; the entries made here have no bytecode until
// SHC_fn_pLoadMicrocode fills them. Returns the number of records gone through, 0 when there are
// none or the file is too short for its count, and -1 when there is no usable file. A null record
// also clears the slots, whereas a record with null data leaves them as they are.
s32 SHC_fn_lLoadAssociations(SHC_cl_ShaderCache* poCache, const SHC_st_FileData* pstAssociation)
{
    if (!pstAssociation) {
        SHC_fn_pClearSlots(poCache);
        return -1;
    }
    const u8* p = pstAssociation->m_pucData;
    const u32 ulSize = pstAssociation->m_ulSize;
    if (!p)
        return -1;
    if (ulSize < kHeaderSize) {
        TellFault(pstAssociation, "cut short: %u bytes, less than its %u-byte header", ulSize, kHeaderSize);
        return -1;
    }
    // The '.' at byte 21 with 0 at byte 20 marks an association file; a microcode file has its '.'
    // at byte 20. A file whose writing was not finished still begins with "_ATP" and fails the
    // magic test.
    if (!MagicIs(p, "SATP") || Trov::ReadU32Le(p + 4) != kVersion || p[21] != '.' || p[20] != 0) {
        TellFault(pstAssociation, "refused: not a committed association file of version %u", kVersion);
        return -1;
    }
    // Taken before the count is looked at, because the microcode reader accepts only a file with
    // the same two words, even when no association follows.
    poCache->m_aulFileSetPair[0] = Trov::ReadU32Le(p + 8);
    poCache->m_aulFileSetPair[1] = Trov::ReadU32Le(p + 12);
    const u32 ulCount = Trov::ReadU32Le(p + 16);
    if (ulCount == 0)
        return 0;
    // Computed in 64 bits because the count comes from the file: 82595525 records of 52 bytes
    // would wrap to 4 in 32 bits and pass. For a count of 100 the file needs 5224 bytes.
    if (u64(ulCount) * kAssociationRecord + kHeaderSize > ulSize) {
        TellFault(pstAssociation, "cut short: %u bytes where its %u records take %llu; none read", ulSize, ulCount,
                  static_cast<unsigned long long>(u64(ulCount) * kAssociationRecord + kHeaderSize));
        return 0;
    }
    s32 lRead = 0;
    for (u32 i = 0; i < ulCount; ++i) {
        const u8* pucRecord = p + kHeaderSize + u64(i) * kAssociationRecord;
        const SHC_st_CacheKey stSlotKey = ReadKey(pucRecord);
        const SHC_st_CacheKey stEntryKey = ReadKey(pucRecord + SHC_C_ulKeyBytes);
        SHC_st_Slot* pstSlot = MakePresent(poCache, &stSlotKey);
        if (!pstSlot)
            break;
        // Different keys mean the slot uses bytecode stored under another key, so that key needs a
        // slot of its own as well.
        if (SHC_fn_bKeysDiffer(&stSlotKey, &stEntryKey)) {
            SHC_st_Slot* pstEntrySlot = MakePresent(poCache, &stEntryKey);
            if (!pstEntrySlot)
                break;
            // The entry may already exist from an earlier record; sharing it keeps one copy of the
            // bytecode for all keys that name it.
            if (pstEntrySlot->m_pstEntry) {
                Give(pstSlot, pstEntrySlot->m_pstEntry);
            } else if (!pstSlot->m_pstEntry) {
                SHC_st_ShaderEntry* pstEntry = SHC_fn_pstNewEntry(&stEntryKey);
                if (!pstEntry)
                    break;
                // The same entry goes into both slots and each Give adds one reference, so two
                // keys sharing it hold a count of 2.
                Give(pstEntrySlot, pstEntry);
                Give(pstSlot, pstEntry);
            }
        } else if (!pstSlot->m_pstEntry) {
            SHC_st_ShaderEntry* pstEntry = SHC_fn_pstNewEntry(&stSlotKey);
            if (!pstEntry)
                break;
            Give(pstSlot, pstEntry);
        }
        // Also counts records that changed nothing because the slot was already filled. The
        // position at the end of a record is not read: the microcode reader finds entries by key.
        ++lRead;
    }
    return lRead;
}

// Fills the entries with bytecode, then drops those still without any. It must run after the
// associations, which supply both the pair words compared here and the entries that several keys
// share. Returns the cache when the header was accepted, even if the records were cut short, else
// null.
void* SHC_fn_pLoadMicrocode(SHC_cl_ShaderCache* poCache, const SHC_st_FileData* pstMicrocode)
{
    const u8* p = pstMicrocode ? pstMicrocode->m_pucData : nullptr;
    const u32 ulSize = pstMicrocode ? pstMicrocode->m_ulSize : 0;
    // The size test stands before the header reads, and the && chain keeps a short file from being
    // read past its end.
    const bool bAccepted = p && ulSize >= kHeaderSize && MagicIs(p, "SDFP") &&
                           Trov::ReadU32Le(p + 8) == poCache->m_aulFileSetPair[0] &&
                           Trov::ReadU32Le(p + 12) == poCache->m_aulFileSetPair[1] &&
                           Trov::ReadU32Le(p + 4) == kVersion && p[20] == '.';
    if (p && ulSize < kHeaderSize)
        TellFault(pstMicrocode, "cut short: %u bytes, less than its %u-byte header", ulSize, kHeaderSize);
    else if (p && !bAccepted)
        TellFault(pstMicrocode, "refused: not a committed microcode file of version %u paired with the association file",
                  kVersion);
    if (bAccepted) {
        const u32 ulCount = Trov::ReadU32Le(p + 16);
        u32 ulOffset = kHeaderSize;
        const auto CutShort = [&](u32 ulRecord) {
            TellFault(pstMicrocode, "cut short: record %u of %u ends past its %u bytes (at offset %u); records read: %u",
                      ulRecord + 1, ulCount, ulSize, ulOffset, ulRecord);
        };
        // The count in the header is not trusted by itself: head and bytecode are both checked
        // against the bytes left, and the first record that does not fit ends the reading. Records
        // before it stay loaded.
        for (u32 i = 0; i < ulCount; ++i) {
            if (ulSize - ulOffset < kMicrocodeHead) {
                CutShort(i);
                break;
            }
            const u8* pucRecord = p + ulOffset;
            const SHC_st_CacheKey stKey = ReadKey(pucRecord);
            const u32 ulCodeSize = Trov::ReadU32Le(pucRecord + SHC_C_ulKeyBytes);
            const u32 ulCrc = Trov::ReadU32Le(pucRecord + SHC_C_ulKeyBytes + 4);
            SHC_st_Slot* pstSlot = SHC_fn_pstFindSlot(&stKey, poCache);
            // A record whose key neither the list nor the associations named gets its own entry
            // and slot.
            if (!pstSlot) {
                SHC_st_ShaderEntry* pstEntry = SHC_fn_pstNewEntry(&stKey);
                const SHC_st_Slot stRecord = {stKey, pstEntry};
                const s32 lSlot = pstEntry ? SHC_fn_lInsertSlot(&stRecord, poCache) : SHC_C_lNoSlot;
                if (lSlot < 0) {
                    SHC_fn_vReleaseShaderRequest(pstEntry);
                    break;
                }
                // The slot was inserted with its entry already in place, without Give, so its one
                // reference is set by hand.
                pstEntry->m_uwRefCount = 1;
                pstSlot = &poCache->m_astSlots[lSlot];
            }
            // The head is known to fit, so the right side cannot go below zero. The 64-bit form
            // keeps a huge size from the file from wrapping.
            if (u64(ulCodeSize) > u64(ulSize) - ulOffset - kMicrocodeHead) {
                CutShort(i);
                break;
            }
            const u8* pucCode = pucRecord + kMicrocodeHead;
            if (ENG_fn_ulCrc32(pucCode, ulCodeSize) == ulCrc) {
                // A slot without entry, as for a key that only the list named, gets no bytecode
                // here. Where several slots share the entry, setting it once serves them all.
                if (SHC_st_ShaderEntry* pstEntry = pstSlot->m_pstEntry)
                    if (SHC_fn_bSetBytecode(pstEntry, pucCode, ulCodeSize) && ulCodeSize)
                        pstEntry->m_ucState = SHC_C_ucStateHeld;
            } else {
                SHC_fn_vDropSlotEntry(poCache, pstSlot);
            }
            // A record at offset 24 with 100 bytes of code ends at 24 + 32 + 100 = 156, where the
            // next head begins.
            ulOffset += kMicrocodeHead + ulCodeSize;
        }
    }
    // Entries left without bytecode are dropped; their keys keep their
    // slots, as keys only the list names do, and compile when requested.
    poCache->m_ulPreloadedKeys = 0;
    // Runs even when the microcode file is absent or refused; entries that came from associations
    // alone are then emptied out again.
    for (SHC_st_Slot& stSlot : poCache->m_astSlots) {
        SHC_st_ShaderEntry* pstEntry = stSlot.m_pstEntry;
        if (pstEntry && !pstEntry->m_pucBytecode) {
            SHC_fn_vNoteCacheChange();
            // The slot lets go before its reference is released, since the release may free the
            // entry. A shared entry lasts until the last slot naming it is reached.
            stSlot.m_pstEntry = nullptr;
            SHC_fn_vReleaseShaderRequest(pstEntry);
        } else if (pstEntry) {
            // Counts slots, not entries: three keys sharing one bytecode count as three.
            ++poCache->m_ulPreloadedKeys;
        }
    }
    return bAccepted ? poCache : nullptr;
}

// ---- writers ----

namespace {

constexpr char kList[] = "SHADERS_PC_List.txt";
constexpr char kAssociation[] = "SHADERS_PC_Association.sat";
constexpr char kMicrocode[] = "SHADERS_PC_Microcode.sdf";
constexpr char kListBackup[] = "SHADERS_PC_List_bak.txt";
constexpr char kAssociationBackup[] = "SHADERS_PC_Association_bak.sat";
constexpr char kMicrocodeBackup[] = "SHADERS_PC_Microcode_bak.sdf";

// Returned by value, so a path used straight from PathOf lives until the end of the full
// expression that contains it.
struct FilePath {
    char m_sz[SHC_C_ulMaxFolder + 64];
};

// Joins the two parts without adding a separator, so the folder must already end with one.
FilePath PathOf(const char* szFolder, const char* szName)
{
    FilePath st;
    std::snprintf(st.m_sz, sizeof st.m_sz, "%s%s", szFolder, szName);
    return st;
}

// Entries the files record: stored, with a category that is written. Held
// entries (bytecode read back, device shader not made yet) are recorded too:
// leaving them out would drop every shader of a world group not in from the
// rewritten files.
bool Recorded(const SHC_st_Slot& stSlot)
{
    // The category is taken from the slot's key, not the entry's, because one entry may serve keys
    // of several categories. Entries in the new, compiled or failed state are left out.
    const SHC_st_ShaderEntry* pst = stSlot.m_pstEntry;
    return pst && (pst->m_ucState == SHC_C_ucStateStored || pst->m_ucState == SHC_C_ucStateHeld) && SHC_fn_bKeyIsStorable(&stSlot.m_stKey) &&
           SHC_fn_ucGetKeyByte(&stSlot.m_stKey, SHC_C_ulKeyByteCategory) != SHC_C_ucCategoryGraphFallback;
}

void WriteKey(u8* p, const SHC_st_CacheKey* pstKey)
{
    for (u32 i = 0; i < 6; ++i)
        Trov::WriteU32Le(p + 4 * i, pstKey->m_aulWords[i]);
}

// Microcode files carry the '.' at byte 20 and association files at byte 21, so neither kind
// passes the other's check even if the names were swapped.
void MakeHeader(u8* p, const char* szMagic, const u32* pulPair, u32 ulCount, bool bMicrocode)
{
    std::memcpy(p, szMagic, 4);
    Trov::WriteU32Le(p + 4, kVersion);
    Trov::WriteU32Le(p + 8, pulPair[0]);
    Trov::WriteU32Le(p + 12, pulPair[1]);
    Trov::WriteU32Le(p + 16, ulCount);
    p[20] = bMicrocode ? '.' : 0;
    p[21] = bMicrocode ? 0 : '.';
    p[22] = p[23] = 0;
}

// The working file goes to its backup name before it is rewritten.
void MoveToBackup(const char* szFolder, const char* szName, const char* szBackup)
{
    const FilePath stBackup = PathOf(szFolder, szBackup);
    // The previous backup goes first, to free its name for the move.
    Trov::RemoveHostFile(stBackup.m_sz);
    Trov::MoveHostFile(PathOf(szFolder, szName).m_sz, stBackup.m_sz);
}

// Writes out what the buffer holds; an empty buffer counts as success. The fill returns to 0 even
// when the write fails, so the same bytes are not written twice; callers give up on false.
bool Flush(SHC_cl_ShaderCache* poCache, Trov::HostFileStream* poFile, bool bAtEnd)
{
    if (poCache->m_ulWriteFill == 0)
        return true;
    if (bAtEnd && !poFile->SeekEnd(nullptr))
        return false;
    const bool bOk = poFile->WriteAll(poCache->m_pucWriteBuffer, poCache->m_ulWriteFill);
    poCache->m_ulWriteFill = 0;
    return bOk;
}

}  // namespace

// An interval of 0 turns backups off. With an interval of 50 a backup is due at key counts 0, 50,
// 100 and so on.
bool SHC_fn_bBackupDue(const SHC_cl_ShaderCache* poCache)
{
    return poCache->m_ulBackupInterval != 0 && poCache->m_ulKeyCount % poCache->m_ulBackupInterval == 0;
}

// Keeps a buffer that already exists and just empties it. The list and association writers return
// -1 without this buffer.
bool SHC_fn_bAllocWriteBuffer(SHC_cl_ShaderCache* poCache)
{
    if (!poCache->m_pucWriteBuffer)
        poCache->m_pucWriteBuffer = static_cast<u8*>(ENG_fn_pAlignedAlloc16(SHC_C_ulWriteBufferSize));
    poCache->m_ulWriteFill = 0;
    return poCache->m_pucWriteBuffer != nullptr;
}

// Rewrites the whole list from the slots. Returns the lines written, 0 for a read-only cache, -1
// on failure.
s32 SHC_fn_lWriteListFile(SHC_cl_ShaderCache* poCache)
{
    if (poCache->m_ucReadOnly)
        return 0;
    if (!poCache->m_pucWriteBuffer)
        return -1;
    if (SHC_fn_bBackupDue(poCache))
        MoveToBackup(poCache->m_szFolder, kList, kListBackup);
    Trov::HostFileStream oFile;
    if (!oFile.Create(PathOf(poCache->m_szFolder, kList).m_sz))
        return -1;
    poCache->m_ulWriteFill = 0;
    s32 lLines = 0;
    for (const SHC_st_Slot& stSlot : poCache->m_astSlots) {
        if (!Recorded(stSlot))
            continue;
        // Flushed before a line that would not fit, so the buffer holds whole lines.
        if (poCache->m_ulWriteFill + kListLine > SHC_C_ulWriteBufferSize && !Flush(poCache, &oFile, false))
            return -1;
        char szLine[kListLine + 1];
        SHC_fn_vFormatKeyText(&stSlot.m_stKey, szLine, true);
        // The formatted text is 51 characters with its NUL; the file gets the 50 before it.
        std::memcpy(poCache->m_pucWriteBuffer + poCache->m_ulWriteFill, szLine, kListLine);
        poCache->m_ulWriteFill += kListLine;
        ++lLines;
    }
    if (!Flush(poCache, &oFile, false) || !oFile.Close())
        return -1;
    return lLines;
}

// Rewrites the whole association file, one record per recorded slot. Returns the records written,
// 0 for a read-only cache, -1 on failure.
s32 SHC_fn_lWriteAssociationFile(SHC_cl_ShaderCache* poCache)
{
    if (poCache->m_ucReadOnly)
        return 0;
    if (!poCache->m_pucWriteBuffer)
        return -1;
    if (SHC_fn_bBackupDue(poCache))
        MoveToBackup(poCache->m_szFolder, kAssociation, kAssociationBackup);
    Trov::HostFileStream oFile;
    if (!oFile.Create(PathOf(poCache->m_szFolder, kAssociation).m_sz))
        return -1;
    // Uncommitted until the last record is written: a file cut short keeps
    // "_ATP" and is refused next time.
    u8 aucHeader[kHeaderSize];
    MakeHeader(aucHeader, "_ATP", poCache->m_aulFileSetPair, 0, false);
    if (!oFile.WriteAll(aucHeader, kHeaderSize))
        return -1;
    poCache->m_ulWriteFill = 0;
    u32 ulCount = 0;
    for (const SHC_st_Slot& stSlot : poCache->m_astSlots) {
        if (!Recorded(stSlot))
            continue;
        if (poCache->m_ulWriteFill + kAssociationRecord > SHC_C_ulWriteBufferSize && !Flush(poCache, &oFile, true))
            return -1;
        u8* p = poCache->m_pucWriteBuffer + poCache->m_ulWriteFill;
        WriteKey(p, &stSlot.m_stKey);
        // The entry's own key differs from the slot's when the bytecode is shared; this is what
        // lets SHC_fn_lLoadAssociations restore the sharing.
        WriteKey(p + SHC_C_ulKeyBytes, &stSlot.m_pstEntry->m_stKey);
        // SHC_fn_vAppendMicrocode sets this position, so the entry's append has to come before
        // this file is written for the record to carry it.
        Trov::WriteU32Le(p + 2 * SHC_C_ulKeyBytes, stSlot.m_pstEntry->m_ulMicrocodePosition);
        poCache->m_ulWriteFill += kAssociationRecord;
        ++ulCount;
    }
    if (!Flush(poCache, &oFile, true))
        return -1;
    // The count is known only now. Going back to byte 0 with "SATP" commits the file, and so must
    // follow the last successful flush.
    MakeHeader(aucHeader, "SATP", poCache->m_aulFileSetPair, ulCount, false);
    if (!oFile.Seek(0) || !oFile.WriteAll(aucHeader, kHeaderSize) || !oFile.Close())
        return -1;
    return static_cast<s32>(ulCount);
}

// Adds one record to the end of the microcode file, creating the file when there is none. The
// header is marked uncommitted while the record is written and committed afterwards, so an
// interruption leaves a file that the next open refuses. On failure the backup pair is put back.
void SHC_fn_vAppendMicrocode(SHC_cl_ShaderCache* poCache, SHC_st_ShaderEntry* pstEntry)
{
    const SHC_st_CacheKey* pstKey = &pstEntry->m_stKey;
    if (poCache->m_ucReadOnly || !pstEntry->m_pucBytecode || !SHC_fn_bKeyIsStorable(pstKey) ||
        SHC_fn_ucGetKeyByte(pstKey, SHC_C_ulKeyByteCategory) == SHC_C_ucCategoryGraphFallback ||
        pstEntry->m_ucState == SHC_C_ucStateFailed)
        return;
    const FilePath stPath = PathOf(poCache->m_szFolder, kMicrocode);
    const bool bExists = Trov::HostEntryExists(Trov::GetHostEntryInfo(stPath.m_sz));
    // Copied, not moved, because the working file is extended in place. If the copy fails, nothing
    // is appended, and the working file stays untouched.
    if (SHC_fn_bBackupDue(poCache) && bExists &&
        !Trov::CopyHostFile(stPath.m_sz, PathOf(poCache->m_szFolder, kMicrocodeBackup).m_sz))
        return;

    Trov::HostFileStream oFile;
    u8 aucHeader[kHeaderSize];
    bool bOk;
    if (bExists) {
        // A file left at "_DFP" by an interrupted append fails here and leads to the backup.
        bOk = oFile.OpenExisting(stPath.m_sz) && oFile.ReadAll(aucHeader, kHeaderSize) && MagicIs(aucHeader, "SDFP");
    } else {
        bOk = oFile.Create(stPath.m_sz);
        MakeHeader(aucHeader, "SDFP", poCache->m_aulFileSetPair, 0, true);
    }
    const u32 ulCount = Trov::ReadU32Le(aucHeader + 16) + 1;
    Trov::WriteU32Le(aucHeader + 16, ulCount);
    std::memcpy(aucHeader, "_DFP", 4);
    u64 ullRecord = kHeaderSize;
    // The end of the file, taken after the header is in place, is where the record starts: 24 in a
    // new file. It must fit 32 bits because the entry and the association record store it as a
    // u32.
    bOk = bOk && oFile.Seek(0) && oFile.WriteAll(aucHeader, kHeaderSize) && oFile.SeekEnd(&ullRecord) &&
          ullRecord <= 0xFFFFFFFFu;
    u8 aucHead[kMicrocodeHead];
    WriteKey(aucHead, pstKey);
    Trov::WriteU32Le(aucHead + SHC_C_ulKeyBytes, pstEntry->m_ulBytecodeSize);
    Trov::WriteU32Le(aucHead + SHC_C_ulKeyBytes + 4, pstEntry->m_ulCrc);
    bOk = bOk && oFile.WriteAll(aucHead, kMicrocodeHead) &&
          oFile.WriteAll(pstEntry->m_pucBytecode, pstEntry->m_ulBytecodeSize);
    // Commits the file with the raised count, once head and bytecode are both written.
    std::memcpy(aucHeader, "SDFP", 4);
    bOk = bOk && oFile.Seek(0) && oFile.WriteAll(aucHeader, kHeaderSize);
    // Close stands first so that it runs even when an earlier step failed.
    bOk = oFile.Close() && bOk;
    if (!bOk) {
        SHC_fn_bRestoreBackup(poCache);
        return;
    }
    // Set only after everything succeeded, so a failed append leaves the entry's old position.
    pstEntry->m_ulMicrocodePosition = static_cast<u32>(ullRecord);
    ++poCache->m_ulRecordsWritten;
}

// Puts the backup association and microcode files back as the working ones. They are moved as a
// pair, because their pair words must match for the microcode to be accepted. True only when both
// are in place; the list file is not touched.
bool SHC_fn_bRestoreBackup(const SHC_cl_ShaderCache* poCache)
{
    // Said in the engine's own log: who ran the machine is nobody's business.
    const std::time_t llNow = std::time(nullptr);
    // The day is not padded: month 3, day 5 appears as "035" after the two-digit year.
    if (const std::tm* pstNow = std::localtime(&llNow))
        Trov::LogF(Trov::LogWarning, "%02d%02d%d-%02d%02d%02d -- ENGINE : Backup Shader used.\r\n",
                   pstNow->tm_year % 100, pstNow->tm_mon + 1, pstNow->tm_mday, pstNow->tm_hour, pstNow->tm_min,
                   pstNow->tm_sec);
    const char* szFolder = poCache->m_szFolder;
    const FilePath stAssociation = PathOf(szFolder, kAssociation);
    const FilePath stAssociationBackup = PathOf(szFolder, kAssociationBackup);
    const FilePath stMicrocode = PathOf(szFolder, kMicrocode);
    const FilePath stMicrocodeBackup = PathOf(szFolder, kMicrocodeBackup);
    // Both backups must exist before any working file is removed.
    if (!Trov::HostEntryExists(Trov::GetHostEntryInfo(stAssociationBackup.m_sz)) ||
        !Trov::HostEntryExists(Trov::GetHostEntryInfo(stMicrocodeBackup.m_sz)))
        return false;
    Trov::RemoveHostFile(stAssociation.m_sz);
    if (!Trov::MoveHostFile(stAssociationBackup.m_sz, stAssociation.m_sz))
        return false;
    Trov::RemoveHostFile(stMicrocode.m_sz);
    if (!Trov::MoveHostFile(stMicrocodeBackup.m_sz, stMicrocode.m_sz)) {
        // Undoes the first move, so that the association backup is again available under its own
        // name.
        Trov::MoveHostFile(stAssociation.m_sz, stAssociationBackup.m_sz);
        return false;
    }
    return true;
}

// ---- on-disk checks and the writable open ----

namespace {

// The first bytes of a file (up to its size); false when it cannot be read.
bool ReadHead(const char* szPath, u8* pucHead, u32 ulWanted, u64* pullSize)
{
    Trov::HostFileReader oFile;
    if (!oFile.Open(szPath))
        return false;
    *pullSize = oFile.GetSize();
    const u64 ullRead = *pullSize < ulWanted ? *pullSize : ulWanted;
    return oFile.ReadAll(pucHead, ullRead);
}

// The caller frees the data with FreeData. On failure the pointer stays null, which the readers
// take as no file.
bool ReadWhole(const char* szPath, SHC_st_FileData* pst)
{
    pst->m_pucData = nullptr;
    pst->m_ulSize = 0;
    KeepName(pst, szPath);
    Trov::HostFileReader oFile;
    if (!oFile.Open(szPath) || oFile.GetSize() > 0x7FFFFFFFu)
        return false;
    const u32 ulSize = static_cast<u32>(oFile.GetSize());
    // At least one byte is allocated, so an empty file still gives a non-null pointer and is told
    // as cut short instead of passing for a missing one.
    u8* p = static_cast<u8*>(ENG_fn_pAlignedAlloc16(ulSize ? ulSize : 1));
    if (!p || !oFile.ReadAll(p, ulSize)) {
        if (p)
            ENG_fn_vAlignedFree16(p);
        return false;
    }
    pst->m_pucData = p;
    pst->m_ulSize = ulSize;
    return true;
}

}  // namespace

// Returns 0 for a usable file, 1 when it cannot be read, -1 when its header or size is wrong. On 0
// it also sets the cache's pair words, so it has to run before SHC_fn_lCheckMicrocodeFile, which
// compares with them.
s32 SHC_fn_lCheckAssociationFile(SHC_cl_ShaderCache* poCache)
{
    u8 aucHeader[kHeaderSize] = {};
    u64 ullSize = 0;
    if (!ReadHead(PathOf(poCache->m_szFolder, kAssociation).m_sz, aucHeader, kHeaderSize, &ullSize))
        return 1;
    if (ullSize < kHeaderSize || !MagicIs(aucHeader, "SATP") || Trov::ReadU32Le(aucHeader + 4) != kVersion ||
        aucHeader[20] != 0 || aucHeader[21] != '.' ||
        u64(Trov::ReadU32Le(aucHeader + 16)) * kAssociationRecord + kHeaderSize > ullSize)
        return -1;
    poCache->m_aulFileSetPair[0] = Trov::ReadU32Le(aucHeader + 8);
    poCache->m_aulFileSetPair[1] = Trov::ReadU32Le(aucHeader + 12);
    return 0;
}

// Returns 0 for a file paired with the association file, -1 for a wrong magic, version or pair.
// The result 1 covers an unreadable file, one shorter than its header and one without the
// microcode mark. Record sizes are left to the loader.
s32 SHC_fn_lCheckMicrocodeFile(SHC_cl_ShaderCache* poCache)
{
    u8 aucHeader[kHeaderSize] = {};
    u64 ullSize = 0;
    if (!ReadHead(PathOf(poCache->m_szFolder, kMicrocode).m_sz, aucHeader, kHeaderSize, &ullSize) ||
        ullSize < kHeaderSize || aucHeader[20] != '.')
        return 1;
    if (!MagicIs(aucHeader, "SDFP") || Trov::ReadU32Le(aucHeader + 4) != kVersion ||
        Trov::ReadU32Le(aucHeader + 8) != poCache->m_aulFileSetPair[0] ||
        Trov::ReadU32Le(aucHeader + 12) != poCache->m_aulFileSetPair[1])
        return -1;
    return 0;
}

// Opens the cache on a folder it may write to and loads the files found there. The folder name
// must end with a separator, since PathOf adds none.
void SHC_fn_vOpenWritableCache(SHC_cl_ShaderCache* poCache, const char* szFolder)
{
    SHC_fn_vOpenCache(poCache, nullptr);
    // Set before the checks below, which build their paths from it.
    std::snprintf(poCache->m_szFolder, sizeof poCache->m_szFolder, "%s", szFolder);
    poCache->m_ucReadOnly = 0;
    s32 lAssociation = SHC_fn_lCheckAssociationFile(poCache);
    s32 lMicrocode = SHC_fn_lCheckMicrocodeFile(poCache);
    // Neither file present is a fresh start, not damage: no backup is restored and nothing is
    // read. One file missing beside a good one counts as damage, since they are usable only
    // together.
    const bool bBothMissing = lAssociation == 1 && lMicrocode == 1;
    bool bRead = (lAssociation == 0 && lMicrocode == 0) || bBothMissing;
    if (!bRead && SHC_fn_bRestoreBackup(poCache)) {
        // The restored files are checked again, which also takes over the pair words of the
        // restored association file.
        lAssociation = SHC_fn_lCheckAssociationFile(poCache);
        lMicrocode = SHC_fn_lCheckMicrocodeFile(poCache);
        bRead = lAssociation == 0 && lMicrocode == 0;
    }
    // When nothing usable is found the cache stays open and writable, without contents from files.
    if (!bRead || bBothMissing)
        return;
    // This record lives on the stack, so its three parts are freed one by one below;
    // SHC_fn_vFreePreload would also free the record itself.
    SHC_st_PreloadedSet stSet = {};
    ReadWhole(PathOf(szFolder, kList).m_sz, &stSet.m_stList);
    ReadWhole(PathOf(szFolder, kAssociation).m_sz, &stSet.m_stAssociation);
    ReadWhole(PathOf(szFolder, kMicrocode).m_sz, &stSet.m_stMicrocode);
    // The order matters: associations need to come before the microcode, which fills their entries
    // and then drops those left empty.
    SHC_fn_vLoadListKeys(poCache, &stSet.m_stList);
    SHC_fn_lLoadAssociations(poCache, &stSet.m_stAssociation);
    SHC_fn_pLoadMicrocode(poCache, &stSet.m_stMicrocode);
    FreeData(&stSet.m_stList);
    FreeData(&stSet.m_stAssociation);
    FreeData(&stSet.m_stMicrocode);
}
