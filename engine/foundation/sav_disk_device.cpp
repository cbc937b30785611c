/*
 * Keeps local saves as single files in a SavedGame folder and holds a list in memory of the names
 * found there. Each file carries its name, then one fixed-size block with the persistent variables
 * in front and the world's record set behind. Enumerating reads the names out of the files;
 * saving, loading and deleting then go by name or list index, and the path is worked out afresh
 * from the name each time. Saving and deleting everything need the list made first. Enumerating
 * only appends, so an existing list has to be freed before the folder is scanned again.
 */
#include "engine/foundation/sav_disk_device.h"

#include "engine/foundation/sav_persistent_store.h"
#include "engine/foundation/eng_datetime.h"
#include "engine/foundation/sav_common.h"
#include "engine/foundation/sav_save_file.h"
#include "engine/foundation/sav_world_state.h"
#include "platform/win32/win32_folders.h"
#include "trov/core/trov_bytes.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"
#include "trov/core/trov_text.h"
#include "trov/filesystem/trov_host_file.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

namespace {

// The single device, owned here. No lock guards the pointer, so creating and destroying it must
// not overlap with its use.
SAV_cl_DiskSaveDevice* g_poDiskDevice = nullptr;

constexpr u32 kValuesSize = AI_C_ulPersistentDataSize;  // 16,384
// Two bytes per id, so the table takes 4,096 bytes behind the values.
constexpr u32 kSavedIds = 2048;                          // the file keeps ids 0 to 2047
constexpr u32 kIdTableOffset = kValuesSize;
constexpr u32 kNextFreeOffset = kValuesSize + kSavedIds * 2;  // 20,480
// The block has no gaps: the two-byte next free offset at 20,480 ends at 20,482, where the world
// records must begin. A change to any of these sizes changes the file format.
static_assert(kNextFreeOffset + 2 == SAV_C_ulDiskWorldOffset);
static_assert(SAV_C_ulDiskWorldOffset + SAV_C_ulDiskWorldSize == SAV_C_ulDiskDataSize);
// Longest file name part: 255 bytes less ".sav" and the temporary ".part".
constexpr u32 kMaxFileNameBytes = 255 - 4 - 5;
// 1 January 1970 in file time, which counts steps of 100 ns from 1601.
constexpr u64 kFileTimeOf1970 = 116444736000000000ull;
constexpr char16_t kEmpty[] = u"";

// ulLength leaves out the terminator, which is added here. The caller owns the copy and releases
// it with ENG_fn_vAlignedFree16; null means no memory.
char16_t* pwszCopy(const char16_t* pwsz, u32 ulLength)
{
    char16_t* p = static_cast<char16_t*>(ENG_fn_pAlignedAlloc16((ulLength + 1) * sizeof(char16_t)));
    if (p) {
        std::memcpy(p, pwsz, ulLength * sizeof(char16_t));
        p[ulLength] = 0;
    }
    return p;
}

// Exact comparison of code units, so names that differ only in case are different names.
bool bSameName(const char16_t* a, const char16_t* b)
{
    // Testing *a alone is enough: if b ends first, its zero differs from *a and the loop stops, so
    // neither text is read past its end.
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Opens a save file and reads its name, checking that the name length and
// the data size agree with the file. The name (terminated) goes into pwszName
// (SAV_C_ulDiskMaxName characters); the file is left at the data block.
bool bOpenSaveFile(Trov::HostFileReader* poFile, const char* szPath, char16_t* pwszName)
{
    u8 auc[4];
    if (!poFile->Open(szPath) || !poFile->ReadAll(auc, 4))
        return false;
    const u32 ulNameBytes = Trov::ReadU32Le(auc);
    // The shortest name is a lone terminator of 2 bytes, and the upper limit keeps the reads
    // inside aucName and the caller's buffer. The 8 counts the two length fields. A file with
    // extra bytes at its end still passes.
    if (ulNameBytes < 2 || ulNameBytes % 2 || ulNameBytes > SAV_C_ulDiskMaxName * 2 ||
        poFile->GetSize() < u64(8) + ulNameBytes + SAV_C_ulDiskDataSize)
        return false;
    u8 aucName[SAV_C_ulDiskMaxName * 2];
    if (!poFile->ReadAll(aucName, ulNameBytes) || !poFile->ReadAll(auc, 4) ||
        Trov::ReadU32Le(auc) != SAV_C_ulDiskDataSize)
        return false;
    const u32 ulUnits = ulNameBytes / 2;
    for (u32 i = 0; i < ulUnits; ++i)
        pwszName[i] = static_cast<char16_t>(Trov::ReadU16Le(aucName + 2 * i));
    // The stored name must carry its terminator.
    return pwszName[ulUnits - 1] == 0;
}

// The persistent variables of a data block, checked before anything is
// restored: the next free offset lies inside the values, and every id has
// no place or one below it.
bool bCheckPersistent(const u8* pBlock)
{
    // A value equal to kValuesSize is allowed: it means the store is full.
    const u32 ulNextFree = Trov::ReadU16Le(pBlock + kNextFreeOffset);
    if (ulNextFree > kValuesSize)
        return false;
    for (u32 i = 0; i < kSavedIds; ++i) {
        const s16 wOffset = static_cast<s16>(Trov::ReadU16Le(pBlock + kIdTableOffset + 2 * i));
        // 0xFFFF reads as -1, meaning no place; other negative offsets are refused before the
        // unsigned comparison. With a next free offset of 100, an id at 99 passes and one at 100
        // fails.
        if (wOffset != -1 && (wOffset < 0 || static_cast<u32>(wOffset) >= ulNextFree))
            return false;
    }
    return true;
}

// Overwrites the whole store, so the block must have passed bCheckPersistent first.
void vRestorePersistent(AI_st_PersistentStore* pStore, const u8* pBlock)
{
    std::memcpy(pStore->m_aucData, pBlock, kValuesSize);
    for (u32 i = 0; i < kSavedIds; ++i)
        pStore->m_awIdOffsets[i] = static_cast<s16>(Trov::ReadU16Le(pBlock + kIdTableOffset + 2 * i));
    // The file holds no more of the table: the other ids have no place.
    for (u32 i = kSavedIds; i < AI_C_ulPersistentIdCount; ++i)
        pStore->m_awIdOffsets[i] = -1;
    // The check has limited this to 16,384, which fits a signed 16-bit field.
    pStore->m_wNextFree = static_cast<s16>(Trov::ReadU16Le(pBlock + kNextFreeOffset));
}

// Expects a zeroed block, because without a store only the id table is written.
void vStorePersistent(const AI_st_PersistentStore* pStore, u8* pBlock)
{
    // The ids cannot stay zero here: that would be offset 0 with a next free offset of 0, which
    // bCheckPersistent refuses when the save is loaded.
    if (!pStore) {
        // No store: no variable has a place.
        for (u32 i = 0; i < kSavedIds; ++i)
            Trov::WriteU16Le(pBlock + kIdTableOffset + 2 * i, 0xFFFF);
        return;
    }
    std::memcpy(pBlock, pStore->m_aucData, kValuesSize);
    for (u32 i = 0; i < kSavedIds; ++i)
        Trov::WriteU16Le(pBlock + kIdTableOffset + 2 * i, static_cast<u16>(pStore->m_awIdOffsets[i]));
    Trov::WriteU16Le(pBlock + kNextFreeOffset, static_cast<u16>(pStore->m_wNextFree));
    // One warning is enough, so the loop stops at the first id beyond the table that has a place.
    // The save still goes ahead, and loading it leaves such ids without a place.
    for (u32 i = kSavedIds; i < AI_C_ulPersistentIdCount; ++i) {
        if (pStore->m_awIdOffsets[i] != -1) {
            Trov::LogF(Trov::LogWarning, "SAV: persistent variable %u and above are not kept by a local save\n", i);
            break;
        }
    }
}

// The caller owns the returned text; null means no memory.
char16_t* pwszTimeText(u64 ullFileTime, bool bDate)
{
    char16_t* pText =
        static_cast<char16_t*>(ENG_fn_pAlignedAlloc16(ENG_C_ulDateTimeTextLength * sizeof(char16_t)));
    if (!pText)
        return nullptr;
    // The formatter fills both a date and a time text, so the unwanted one goes to this scratch
    // buffer.
    char16_t awszOther[ENG_C_ulDateTimeTextLength];
    if (bDate)
        ENG_fn_vFormatDateTime(ullFileTime, pText, awszOther);
    else
        ENG_fn_vFormatDateTime(ullFileTime, awszOther, pText);
    return pText;
}

// Seconds become steps of 100 ns: t = 1 gives 116444736010000000. Zero and negative times,
// including the -1 that std::time returns on failure, give 0.
u64 ullFileTimeOf(std::time_t t)
{
    return t <= 0 ? 0 : kFileTimeOf1970 + u64(t) * 10000000ull;
}

}  // namespace

SAV_cl_DiskSaveDevice::SAV_cl_DiskSaveDevice()
{
    // The 16 bytes held back leave room for "/SavedGame/", 11 characters, and the terminator.
    char szCurrent[sizeof m_szFolder - 16];
    // The call returns 0 on failure and the size it needs when the buffer is too small; both cases
    // fall back to a relative folder. Otherwise the path is fixed now, and a later change of
    // current directory does not move the saves.
    const DWORD ulLength = GetCurrentDirectory(sizeof szCurrent, szCurrent);
    if (ulLength == 0 || ulLength >= sizeof szCurrent)
        std::snprintf(m_szFolder, sizeof m_szFolder, "SavedGame/");
    else
        std::snprintf(m_szFolder, sizeof m_szFolder, "%s/SavedGame/", szCurrent);
    // Needs m_szFolder, so it comes last.
    vRemoveUnfinishedSaves();
}

void SAV_cl_DiskSaveDevice::vRemoveUnfinishedSaves()
{
    // A save whose write never finished left its temporary file; nothing
    // else reads it, and the save it was for is as it was before.
    Trov::HostFolderReader oFolder;
    if (!oFolder.Open(m_szFolder))
        return;
    char szPath[sizeof m_szFolder + 256];
    constexpr char kUnfinished[] = ".sav.part";
    constexpr size_t kUnfinishedLength = sizeof kUnfinished - 1;
    while (const char* szName = oFolder.Next()) {
        const size_t ulLength = std::strlen(szName);
        // The length test comes first so that the pointer to the ending cannot fall before the
        // start of the name.
        if (ulLength < kUnfinishedLength || Trov::StrICmp(szName + ulLength - kUnfinishedLength, kUnfinished) != 0)
            continue;
        const int iLength = std::snprintf(szPath, sizeof szPath, "%s%s", m_szFolder, szName);
        if (iLength < 0 || static_cast<u32>(iLength) >= sizeof szPath)
            continue;
        // A folder whose name happens to end this way is left alone.
        const Trov::HostEntryInfo stEntry = Trov::GetHostEntryInfo(szPath);
        if (!Trov::HostEntryExists(stEntry) || stEntry.m_ulKind == Trov::HostEntryFolder)
            continue;
        if (Trov::RemoveHostFile(szPath))
            Trov::LogF(Trov::LogInfo, "kova: removed %s, left by a save that never finished\n", szPath);
        else
            Trov::LogF(Trov::LogWarning, "kova: %s, left by a save that never finished, cannot be removed\n", szPath);
    }
}

SAV_cl_DiskSaveDevice::~SAV_cl_DiskSaveDevice()
{
    // vFreeList does nothing while this flag is false, so it is set to make sure the names are
    // released.
    m_bListed = true;
    vFreeList();
    // The names are reached through this array, so it goes after them.
    ENG_fn_vArrayFree(&m_stNames);
}

// The list owns the copy once it is pushed; if the push fails, the copy is released here.
bool SAV_cl_DiskSaveDevice::bAppendName(const char16_t* pwszName, u32 ulLength)
{
    char16_t* pCopy = pwszCopy(pwszName, ulLength);
    if (!pCopy)
        return false;
    if (!ENG_fn_bArrayPushPointer(&m_stNames, pCopy)) {
        ENG_fn_vAlignedFree16(pCopy);
        return false;
    }
    return true;
}

// A folder that cannot be opened counts as having no saves, and files that fail the header check
// are passed over; the answer is done in each case.
s32 SAV_cl_DiskSaveDevice::lEnumerate()
{
    Trov::HostFolderReader oFolder;
    if (oFolder.Open(m_szFolder)) {
        char szPath[sizeof m_szFolder + 256];
        char16_t awszName[SAV_C_ulDiskMaxName];
        while (const char* szName = oFolder.Next()) {
            const size_t ulLength = std::strlen(szName);
            // Unfinished files do not match, since their last four characters are "part".
            if (ulLength < 4 || Trov::StrICmp(szName + ulLength - 4, ".sav") != 0)
                continue;
            const int iLength = std::snprintf(szPath, sizeof szPath, "%s%s", m_szFolder, szName);
            if (iLength < 0 || static_cast<u32>(iLength) >= sizeof szPath)
                continue;
            Trov::HostFileReader oFile;
            // The listed name is the one stored in the file, not the file name, which may have
            // lost characters in cleaning.
            if (!bOpenSaveFile(&oFile, szPath, awszName))
                continue;
            const u32 ulNameLength = SAV_fn_ulWideLength(awszName);
            // When memory runs out the scan ends and the names gathered so far stay listed.
            if (ulNameLength && !bAppendName(awszName, ulNameLength))
                break;
        }
    }
    m_bListed = true;
    return SAV_C_lDiskDone;
}

// Pointers handed out by pszGetName are invalid afterwards, and lSave refuses until lEnumerate has
// run again.
void SAV_cl_DiskSaveDevice::vFreeList()
{
    if (!m_bListed)
        return;
    char16_t** ppNames = ENG_fn_pArrayData<char16_t*>(&m_stNames);
    for (u32 i = 0; i < m_stNames.m_ulCount; ++i)
        ENG_fn_vAlignedFree16(ppNames[i]);
    m_stNames.m_ulCount = 0;
    m_bListed = false;
}

// The text still belongs to the list: it lasts until that entry is deleted or the list is freed.
const char16_t* SAV_cl_DiskSaveDevice::pszGetName(s32 lIndex) const
{
    if (lIndex < 0 || static_cast<u32>(lIndex) >= m_stNames.m_ulCount)
        return nullptr;
    return ENG_fn_pArrayData<char16_t*>(&m_stNames)[lIndex];
}

bool SAV_cl_DiskSaveDevice::bFileOf(const char16_t* pwszName, char* szPath, u32 ulSize) const
{
    // 246 bytes and a terminator; with ".sav.part" behind it the name reaches exactly 255.
    char szName[kMaxFileNameBytes + 1];
    const u32 ulBytes = SAV_fn_ulCleanSaveName(pwszName, szName, SAV_C_ulDiskMaxName, kMaxFileNameBytes);
    if (ulBytes == 0 || std::strcmp(szName, ".") == 0 || std::strcmp(szName, "..") == 0)
        return false;
    // The cleaning leaves no separator; the file stays inside the folder.
    if (std::strchr(szName, '/') || std::strchr(szName, '\\'))
        return false;
    const int iLength = std::snprintf(szPath, ulSize, "%s%s.sav", m_szFolder, szName);
    // snprintf returns the full length it wanted, so a path that was cut short is refused instead
    // of naming some other file.
    return iLength > 0 && static_cast<u32>(iLength) < ulSize;
}

// Null comes from a bad index or lack of memory. A file that cannot be found still yields a text,
// made from time 0. The caller owns the result.
char16_t* SAV_cl_DiskSaveDevice::pszFileTimeText(s32 lIndex, bool bDate) const
{
    const char16_t* pwszName = pszGetName(lIndex);
    if (!pwszName)
        return nullptr;
    char szPath[sizeof m_szFolder + 256];
    u64 ullFileTime = 0;
    if (bFileOf(pwszName, szPath, sizeof szPath)) {
        const Trov::HostEntryInfo stEntry = Trov::GetHostEntryInfo(szPath);
        if (Trov::HostEntryExists(stEntry))
            ullFileTime = ullFileTimeOf(static_cast<std::time_t>(stEntry.m_llModified));
    }
    return pwszTimeText(ullFileTime, bDate);
}

char16_t* SAV_cl_DiskSaveDevice::pszGetDateText(s32 lIndex) const
{
    return pszFileTimeText(lIndex, true);
}

char16_t* SAV_cl_DiskSaveDevice::pszGetTimeText(s32 lIndex) const
{
    return pszFileTimeText(lIndex, false);
}

// A constant, not to be freed, unlike the date and time texts.
const char16_t* SAV_cl_DiskSaveDevice::pszGetEmpty() const
{
    return kEmpty;
}

s32 SAV_cl_DiskSaveDevice::lFindByName(const char16_t* pwszName) const
{
    if (!pwszName)
        return -1;
    char16_t* const* ppNames = ENG_fn_pArrayData<char16_t*>(&m_stNames);
    for (u32 i = 0; i < m_stNames.m_ulCount; ++i)
        if (bSameName(ppNames[i], pwszName))
            return static_cast<s32>(i);
    return -1;
}

// Bit 1 of ulFlags restores the persistent variables and bit 2 the world records, so 3 restores
// both.
s32 SAV_cl_DiskSaveDevice::lLoad(s32 lIndex, s32, s32, u32 ulFlags)
{
    const char16_t* pwszName = pszGetName(lIndex);
    if (!pwszName)
        return SAV_C_lDiskBadIndex;
    char szPath[sizeof m_szFolder + 256];
    // The path is rebuilt from the listed name, so a save file renamed by hand is listed but not
    // found here.
    if (!bFileOf(pwszName, szPath, sizeof szPath))
        return SAV_C_lDiskReadFailed;
    Trov::HostFileReader oFile;
    // The stored name is read only to get past it to the data block.
    char16_t awszName[SAV_C_ulDiskMaxName];
    if (!bOpenSaveFile(&oFile, szPath, awszName))
        return SAV_C_lDiskReadFailed;
    u8* pBlock = static_cast<u8*>(ENG_fn_pAlignedAlloc16(SAV_C_ulDiskDataSize));
    if (!pBlock)
        return SAV_C_lDiskReadFailed;
    s32 lResult = SAV_C_lDiskDone;
    SAV_cl_WorldAccess* po = SAV_fn_poGetWorldAccess();
    const u8* pSet = pBlock + SAV_C_ulDiskWorldOffset;
    // Everything is checked before anything changes.
    if (!oFile.ReadAll(pBlock, SAV_C_ulDiskDataSize) || ((ulFlags & 1) && !bCheckPersistent(pBlock)) ||
        ((ulFlags & 2) && !SAV_fn_bCheckRecordSet(pSet, SAV_C_ulDiskWorldSize))) {
        lResult = SAV_C_lDiskReadFailed;
    } else {
        if (ulFlags & 1)
            if (AI_st_PersistentStore* pStore = po->pGetPersistentStore())
                vRestorePersistent(pStore, pBlock);
        if (ulFlags & 2)
            SAV_fn_bApplyRecordSet(pSet, SAV_C_ulDiskWorldSize);
    }
    ENG_fn_vAlignedFree16(pBlock);
    return lResult;
}

s32 SAV_cl_DiskSaveDevice::lSave(const char16_t* pwszName, s32, s32, s32)
{
    // A name added before the scan would be listed twice, because lEnumerate would find its file
    // and append it again.
    if (!m_bListed)
        return SAV_C_lDiskNotListed;
    if (!pwszName || bExists(pwszName))
        return pwszName ? SAV_C_lDiskNameExists : SAV_C_lDiskBadName;
    const u32 ulNameLength = SAV_fn_ulWideLength(pwszName);
    char szPath[sizeof m_szFolder + 256];
    // The terminator counts towards the limit, as it does in bOpenSaveFile; a longer name would
    // produce a file that can never be listed.
    if (ulNameLength + 1 > SAV_C_ulDiskMaxName || !bFileOf(pwszName, szPath, sizeof szPath))
        return SAV_C_lDiskBadName;
    // Two names may clean to one file name: never write over another save.
    if (Trov::HostEntryExists(Trov::GetHostEntryInfo(szPath)))
        return SAV_C_lDiskNameExists;
    if (!Trov::MakeHostFolder(m_szFolder, 0755))
        return SAV_C_lDiskWriteFailed;

    u8* pBlock = static_cast<u8*>(ENG_fn_pAlignedAlloc16(SAV_C_ulDiskDataSize));
    u8* pName = static_cast<u8*>(ENG_fn_pAlignedAlloc16((ulNameLength + 1) * 2));
    s32 lResult = SAV_C_lDiskWriteFailed;
    if (pBlock && pName) {
        // vStorePersistent relies on these zeros, and without a current world the record area
        // stays zero.
        std::memset(pBlock, 0, SAV_C_ulDiskDataSize);
        SAV_cl_WorldAccess* po = SAV_fn_poGetWorldAccess();
        vStorePersistent(po->pGetPersistentStore(), pBlock);
        if (WOR_st_World* pWorld = po->pGetCurrentWorld())
            SAV_fn_lWriteRecordSet(pWorld, nullptr, pBlock + SAV_C_ulDiskWorldOffset, SAV_C_ulDiskWorldSize, true);
        // Runs up to and including the terminator, which bOpenSaveFile insists on.
        for (u32 i = 0; i <= ulNameLength; ++i)
            Trov::WriteU16Le(pName + 2 * i, static_cast<u16>(pwszName[i]));
        u8 aucNameBytes[4];
        u8 aucDataSize[4];
        // A name of 6 characters is stored as (6 + 1) * 2 = 14 bytes.
        Trov::WriteU32Le(aucNameBytes, (ulNameLength + 1) * 2);
        Trov::WriteU32Le(aucDataSize, SAV_C_ulDiskDataSize);
        // The order is the one bOpenSaveFile reads: name size, name, data size, data.
        const SAV_st_Piece astPieces[4] = {{aucNameBytes, 4},
                                           {pName, (ulNameLength + 1) * 2},
                                           {aucDataSize, 4},
                                           {pBlock, SAV_C_ulDiskDataSize}};
        // Only a save that was written is listed.
        if (SAV_fn_bReplaceFile(szPath, astPieces, 4))
            lResult = bAppendName(pwszName, ulNameLength) ? SAV_C_lDiskDone : SAV_C_lDiskWriteFailed;
    }
    ENG_fn_vAlignedFree16(pName);
    ENG_fn_vAlignedFree16(pBlock);
    return lResult;
}

s32 SAV_cl_DiskSaveDevice::lDelete(s32 lIndex)
{
    const char16_t* pwszName = pszGetName(lIndex);
    if (!pwszName)
        return SAV_C_lDiskBadIndex;
    char szPath[sizeof m_szFolder + 256];
    // The file goes first, so a failed removal leaves the save listed. A name that gives no path
    // has no file to remove, and only its entry is dropped.
    if (bFileOf(pwszName, szPath, sizeof szPath) && !Trov::RemoveHostFile(szPath))
        return SAV_C_lDiskWriteFailed;
    char16_t** ppNames = ENG_fn_pArrayData<char16_t*>(&m_stNames);
    ENG_fn_vAlignedFree16(ppNames[lIndex]);
    // The last entry fills the gap, so order is not kept: deleting index 1 of A, B, C, D leaves A,
    // D, C. Indices held by callers must be looked up again.
    ppNames[lIndex] = ppNames[m_stNames.m_ulCount - 1];
    --m_stNames.m_ulCount;
    return SAV_C_lDiskDone;
}

s32 SAV_cl_DiskSaveDevice::lDeleteAll()
{
    if (!m_bListed)
        return SAV_C_lDiskNotListed;
    // lDelete moves the last entry to index 0 each time, so deleting index 0 as often as there
    // were names reaches them all. The first failure stops the loop with the rest still listed.
    for (u32 n = m_stNames.m_ulCount; n; --n) {
        const s32 lResult = lDelete(0);
        if (lResult != SAV_C_lDiskDone)
            return lResult;
    }
    return SAV_C_lDiskDone;
}

char16_t* SAV_cl_DiskSaveDevice::pszGetCurrentDateText() const
{
    return pwszTimeText(ullFileTimeOf(std::time(nullptr)), true);
}

char16_t* SAV_cl_DiskSaveDevice::pszGetCurrentTimeText() const
{
    return pwszTimeText(ullFileTimeOf(std::time(nullptr)), false);
}

// The answers are constants that do not depend on the device's state; a slot without a case gives
// 0.
s32 SAV_cl_DiskSaveDevice::lFixedAnswer(u32 ulSlot)
{
    switch (ulSlot) {
    case 24:
        return 1;
    case 26:
    case 27:
    case 28:
        return 50000;
    case 35:
        return 4096;
    default:
        return 0;
    }
}

// The first call builds the device, which also clears out unfinished saves; later calls return the
// same one. Null means no memory, and the next call tries again.
SAV_cl_DiskSaveDevice* SAV_fn_poCreateDiskSaveDevice()
{
    if (!g_poDiskDevice)
        g_poDiskDevice = new (std::nothrow) SAV_cl_DiskSaveDevice;
    return g_poDiskDevice;
}

void SAV_fn_vDestroyDiskSaveDevice()
{
    delete g_poDiskDevice;
    // Cleared so that the getter returns null and a later create builds a new device.
    g_poDiskDevice = nullptr;
}

SAV_cl_DiskSaveDevice* SAV_fn_poGetDiskSaveDevice()
{
    return g_poDiskDevice;
}
