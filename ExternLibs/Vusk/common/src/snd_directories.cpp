/*
 * Holds the folders where sound data is looked up (one master, a list of partial ones and a soft
 * one), the current language, and the sound table of contents. File names are resolved by joining
 * a folder, optionally the language as a subfolder, and the name, then testing whether the file
 * exists. The folders and the language are changed under the sound lock, which some functions take
 * again while already holding it. The table of contents is separate: it has to be initialised
 * before data is set, and it keeps its own copy of the records.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_directories.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_containers.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_string.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Node and path share one allocation. Removal frees it without running a destructor, so a member
// that owns memory would leak.
struct PartialDirectory : sndCIntrusiveNode<PartialDirectory> {
    char m_acPath[SND_C_ulDirectorySize];
};

struct Directories {
    char m_acMaster[SND_C_ulDirectorySize] = {};
    char m_acSoft[SND_C_ulDirectorySize] = {};
    sndCIntrusiveList<PartialDirectory> m_oPartials;
};

Directories g_stDirectories;

// Made empty before any static user: the language is read by the engine's
// static start-up.
sndCString& Language()
{
    static sndCString s_oLanguage;
    return s_oLanguage;
}

struct TocBucket {
    u32 m_ulCount;
    u8* m_pRecords;
};
// A bucket owns its copy of the records; an empty one has a count of 0 and a null pointer.
TocBucket g_astToc[SND_C_ulSndTocBuckets] = {};
// Until SND_fn_bInitSndToc sets this, SND_fn_vSetSndToc ignores its data.
bool g_bTocUsable = false;

// Indexed by a name character below 128 XORed with the running key, which is a byte, so the index
// stays within the 256 entries.
const u8 g_aucTocKey[256] = {
    0,   61,  166, 19,  71,  94,  66,  252, 84,  238, 45,  219, 9,   3,   161, 127, 73,  205, 25,  118, 167, 248,
    171, 202, 144, 12,  225, 20,  79,  251, 22,  6,   8,   147, 134, 169, 186, 102, 100, 10,  230, 57,  220, 141,
    245, 160, 98,  241, 62,  133, 60,  227, 99,  109, 191, 92,  101, 55,  24,  153, 177, 115, 210, 13,  173, 68,
    193, 216, 46,  195, 114, 107, 39,  135, 123, 129, 28,  214, 226, 145, 132, 30,  91,  187, 2,   37,  29,  229,
    32,  85,  165, 174, 130, 93,  206, 113, 7,   59,  217, 106, 194, 97,  244, 188, 126, 203, 104, 192, 121, 181,
    53,  90,  34,  200, 1,   152, 209, 157, 136, 49,  143, 35,  122, 207, 117, 235, 213, 253, 255, 5,   86,  232,
    211, 75,  15,  254, 40,  164, 21,  76,  111, 116, 240, 231, 204, 112, 182, 16,  70,  125, 81,  131, 78,  17,
    146, 103, 148, 87,  58,  233, 67,  224, 222, 221, 33,  184, 69,  168, 26,  89,  239, 249, 159, 110, 51,  11,
    52,  175, 41,  156, 74,  142, 137, 96,  201, 50,  197, 208, 247, 48,  236, 185, 72,  176, 243, 189, 140, 23,
    199, 128, 31,  212, 138, 158, 234, 47,  162, 18,  154, 163, 190, 150, 223, 172, 64,  228, 44,  80,  54,  77,
    95,  250, 82,  149, 63,  242, 83,  215, 88,  183, 65,  179, 178, 151, 42,  218, 120, 105, 108, 170, 27,  38,
    119, 56,  139, 4,   198, 155, 124, 237, 246, 196, 43,  36,  14,  180,
};

// An empty path passes as well; stored as the master, it reads as no master set.
bool EndsWithSeparator(const char* szPath)
{
    const size_t length = std::strlen(szPath);
    // Either separator, as the refusal's text says: the game's folders are
    // host paths where the host's separator is '/'.
    return length == 0 || szPath[length - 1] == SND_fn_cGetDirectorySeparator() || szPath[length - 1] == '/';
}

// Copies at most 255 characters, as the directory records hold.
void StoreDirectory(char* pDestination, const char* szPath)
{
    const size_t length = strnlen(szPath, SND_C_ulDirectorySize - 1);
    std::memcpy(pDestination, szPath, length);
    pDestination[length] = '\0';
}

// Directory (at most 255 characters), with the language flag the language
// and the separator, then the name; false when the buffer is too small.
bool BuildDataPath(const char* szDirectory, const char* szName, char* szBuffer, u32 ulSize, bool bLanguage)
{
    if (ulSize == 0)
        return false;
    const size_t directory = strnlen(szDirectory, SND_C_ulDirectorySize - 1);
    if (directory + 1 > ulSize)
        return false;
    std::memcpy(szBuffer, szDirectory, directory);
    // Ended here already, so the buffer holds a valid string even when the language or the name
    // turns out not to fit.
    szBuffer[directory] = '\0';
    size_t used = directory;
    if (bLanguage) {
        const sndCString& rLanguage = Language();
        const size_t language = rLanguage.GetLength();
        // The two ones are the separator and the terminator: a 4-character folder with a
        // 7-character language needs 13 bytes before any name is added.
        if (used + language + 1 + 1 > ulSize)
            return false;
        std::memcpy(szBuffer + used, rLanguage.c_str(), language);
        used += language;
        szBuffer[used++] = SND_fn_cGetDirectorySeparator();
        szBuffer[used] = '\0';
    }
    const size_t name = std::strlen(szName);
    if (used + name + 1 > ulSize)
        return false;
    // The extra byte copies the name's own terminator.
    std::memcpy(szBuffer + used, szName, name + 1);
    return true;
}

void CopyCut(const char* szSource, char* szBuffer, u32 ulSize)
{
    // ulSize must be at least 1, or the subtraction wraps; SND_fn_vResolveFileName turns a size of
    // 0 away before it gets here.
    const size_t length = strnlen(szSource, ulSize - 1);
    std::memcpy(szBuffer, szSource, length);
    szBuffer[length] = '\0';
}

void ReportWithName(u32 ulError, const char* szFormat, const char* szName)
{
    sndCString message;
    message.Format(szFormat, szName);
    SND_fn_vDisplayErrorEx(ulError, message.c_str(), SND_C_ulErrorLevelError);
}

}  // namespace

void SND_fn_vSetMasterDirectory(const char* szPath)
{
    if (!szPath) {
        SND_fn_vDisplayError(47, "Error in SND_fn_vSetMasterDirectory : Game send us a NULL pointer string");
        return;
    }
    if (!EndsWithSeparator(szPath)) {
        SND_fn_vDisplayError(47, "Error in SND_fn_vSetMasterDirectory : path string must include final \\ or /.");
        return;
    }
    SND_cl_SoundLockGuard lock;
    StoreDirectory(g_stDirectories.m_acMaster, szPath);
}

bool SND_fn_bGetMasterDirectory(char* szBuffer, u32 ulSize)
{
    if (!szBuffer) {
        SND_fn_vDisplayError(47, "Error in SND_fn_vGetMasterDirectory : the function receive a NULL pointer string");
        return false;
    }
    SND_cl_SoundLockGuard lock;
    SND_fn_vStrncpy(szBuffer, g_stDirectories.m_acMaster, ulSize);
    return true;
}

void SND_fn_vAddPartialDirectory(const char* szPath)
{
    if (!szPath) {
        SND_fn_vDisplayError(47, "Error in SndFile:SND_fn_vAddPartialDirectory : Game send us a NULL pointer string");
        return;
    }
    SND_cl_SoundLockGuard lock;
    // Partial folders are refused until a master is set.
    if (!g_stDirectories.m_acMaster[0]) {
        SND_fn_vDisplayError(47, "Error in SndFile:SND_fn_vAddPartialDirectory : Game has not set the Master Directory.");
        return;
    }
    if (!EndsWithSeparator(szPath)) {
        SND_fn_vDisplayError(47, "Error in SND_fn_vAddPartialDirectory : path string must include final \\ or /.");
        return;
    }
    // A folder already known is skipped without a report, whatever its case, and so is a known
    // folder joined with the current language. The call takes the sound lock a second time on this
    // thread, so the lock has to allow that.
    if (SND_fn_bIsDataDirectory(szPath))
        return;
    void* p = SND_fn_pAlloc(sizeof(PartialDirectory), alignof(PartialDirectory));
    if (!p) {
        SND_fn_vDisplayError(47, "Error in SND_fn_vAddPartialDirectory : Memory Allocation failed");
        return;
    }
    auto* pNode = new (p) PartialDirectory();
    StoreDirectory(pNode->m_acPath, szPath);
    // Added at the tail: the order of adding is the order in which SND_fn_vResolveFileName
    // searches.
    g_stDirectories.m_oPartials.AddTail(pNode);
}

void SND_fn_vRemovePartialDirectory(const char* szPath)
{
    if (!szPath)
        return;
    SND_cl_SoundLockGuard lock;
    for (PartialDirectory* p = g_stDirectories.m_oPartials.GetFirst(); p; p = p->m_pNext)
        if (SND_fn_lStriCmp(p->m_acPath, szPath) == 0) {
            g_stDirectories.m_oPartials.Remove(p);
            SND_fn_vFree(p);
            // Must leave here: the node is freed, and the loop's step would read its m_pNext.
            return;
        }
}

void SND_fn_vPurgeAllDirectories()
{
    SND_cl_SoundLockGuard lock;
    g_stDirectories.m_acMaster[0] = '\0';
    // Takes the first node afresh each time, since the one just handled is freed.
    while (PartialDirectory* p = g_stDirectories.m_oPartials.GetFirst()) {
        g_stDirectories.m_oPartials.Remove(p);
        SND_fn_vFree(p);
    }
}

u32 SND_fn_ulGetNumberOfPartialDirectory()
{
    SND_cl_SoundLockGuard lock;
    return g_stDirectories.m_oPartials.GetCount() + 1;
}

bool SND_fn_bGetOnePartialDirectory(u32 ulIndex, char* szBuffer, u32 ulSize)
{
    if (!szBuffer) {
        SND_fn_vDisplayError(8, "Invalid string pointer.");
        return false;
    }
    SND_cl_SoundLockGuard lock;
    // This bound is what lets the walk below follow m_pNext without a null test.
    if (ulIndex >= g_stDirectories.m_oPartials.GetCount()) {
        SND_fn_vDisplayError(8, "Partial directory element number is bigger than current number of PArtial directories.");
        return false;
    }
    PartialDirectory* p = g_stDirectories.m_oPartials.GetFirst();
    for (u32 i = 0; i < ulIndex; ++i)
        p = p->m_pNext;
    SND_fn_vStrncpy(szBuffer, p->m_acPath, ulSize);
    return true;
}

void SND_fn_vSetSoftDirectory(const char* szPath)
{
    SND_cl_SoundLockGuard lock;
    // Null clears the soft folder, where the master's setter refuses it.
    StoreDirectory(g_stDirectories.m_acSoft, szPath ? szPath : "");
}

const char* SND_fn_szGetSoftDirectory()
{
    // Points into the live record, so a later SND_fn_vSetSoftDirectory changes the text the caller
    // holds.
    return g_stDirectories.m_acSoft;
}

// Changes the language without reloading anything, unlike SND_fn_vSetCurrentLanguage.
void SND_fn_vSetCurrentLangDirectory(const char* szName)
{
    SND_cl_SoundLockGuard lock;
    Language() = szName;
}

const sndCString& SND_fn_csGetCurrentLangDirectory()
{
    return Language();
}

void SND_fn_vSetCurrentLanguage(const char* szName)
{
    SND_cl_SoundLockGuard lock;
    // A name that differs only in case is no change: the stored spelling stays and nothing is
    // reloaded.
    if (Language().CompareNoCase(szName) == 0)
        return;
    // Read before the assignment. The first language set has no earlier localised data to replace,
    // so a reload follows only when one language gives way to another.
    const bool bHadLanguage = Language().GetLength() != 0;
    Language() = szName;
    if (bHadLanguage)
        SND_fn_vReloadLocalisedData();
}

// Tells whether a path is one of the known folders, either as stored or with the current language
// and a separator added. The comparison ignores case.
bool SND_fn_bIsDataDirectory(const char* szPath)
{
    if (!szPath)
        return false;
    SND_cl_SoundLockGuard lock;
    char acWithLanguage[SND_C_ulDirectorySize];
    auto bMatches = [&](const char* szDirectory) {
        if (SND_fn_lStriCmp(szDirectory, szPath) == 0)
            return true;
        if (Language().GetLength() == 0)
            return false;
        // 253 characters with the separator and the terminator make 255 bytes, so the build below
        // fits its buffer and its answer needs no test.
        if (std::strlen(szDirectory) + Language().GetLength() > 253) {
            SND_fn_vDisplayError(10, "Invalid size of path.");
            return false;
        }
        BuildDataPath(szDirectory, "", acWithLanguage, sizeof acWithLanguage, true);
        return SND_fn_lStriCmp(acWithLanguage, szPath) == 0;
    };
    // An unset master is left out, or an empty path would match it.
    if (g_stDirectories.m_acMaster[0] && bMatches(g_stDirectories.m_acMaster))
        return true;
    for (PartialDirectory* p = g_stDirectories.m_oPartials.GetFirst(); p; p = p->m_pNext)
        if (bMatches(p->m_acPath))
            return true;
    return false;
}

void SND_fn_vResolveFileName(const char* szName, char* szBuffer, u32 ulSize)
{
    if (!szBuffer || ulSize == 0)
        return;
    // Cleared first, so a null name still leaves the caller an empty string.
    std::memset(szBuffer, 0, ulSize);
    if (!szName)
        return;
    SND_cl_SoundLockGuard lock;
    char acCandidate[SND_C_ulDirectorySize];
    // Each try builds a candidate; a candidate that does not fit ends the search.
    enum { Missing, Found, TooLong };
    // The candidate buffer is shared by the tries, so after Found it holds the path that matched;
    // no further try may run before it is copied out.
    auto Try = [&](const char* szDirectory, bool bLanguage) {
        if (!BuildDataPath(szDirectory, szName, acCandidate, sizeof acCandidate, bLanguage))
            return TooLong;
        return SND_fn_bTestFileExistSnd(acCandidate) ? Found : Missing;
    };
    const bool bLanguage = Language().GetLength() != 0;
    int eResult = Missing;
    // Partial folders come before the master, and each group is tried without the language first.
    // With partials A and B, master M and a language L, the order is A, B, A/L, B/L, M, M/L.
    for (PartialDirectory* p = g_stDirectories.m_oPartials.GetFirst(); p && eResult == Missing; p = p->m_pNext)
        eResult = Try(p->m_acPath, false);
    for (PartialDirectory* p = g_stDirectories.m_oPartials.GetFirst(); bLanguage && p && eResult == Missing;
         p = p->m_pNext)
        eResult = Try(p->m_acPath, true);
    if (eResult == Missing)
        eResult = Try(g_stDirectories.m_acMaster, false);
    if (eResult == Missing && bLanguage)
        eResult = Try(g_stDirectories.m_acMaster, true);
    if (eResult == Found) {
        CopyCut(acCandidate, szBuffer, ulSize);
        return;
    }
    // The caller's open then fails, or finds the name in the devices' folder.
    ReportWithName(12, "File %s cannot be found in any DataDirectory", szName);
    CopyCut(szName, szBuffer, ulSize);
}

// Looks in the master and then the partial folders, never in a language subfolder, so a file that
// exists just for the current language is not found here though SND_fn_vResolveFileName finds it.
bool SND_fn_bFileNameExist(const char* szName)
{
    if (!szName)
        return false;
    SND_cl_SoundLockGuard lock;
    char acCandidate[SND_C_ulDirectorySize];
    auto bOpens = [&](const char* szDirectory) {
        if (!BuildDataPath(szDirectory, szName, acCandidate, sizeof acCandidate, false))
            return false;
        // Existence is proved by opening the file, so the handle has to be closed again before the
        // answer.
        const SND_tdhFile hFile = SND_fn_hOpenFileReadSnd(acCandidate);
        if (hFile == SND_fn_hNoFile())
            return false;
        SND_fn_vCloseFileSnd(hFile);
        return true;
    };
    if (bOpens(g_stDirectories.m_acMaster))
        return true;
    for (PartialDirectory* p = g_stDirectories.m_oPartials.GetFirst(); p; p = p->m_pNext)
        if (bOpens(p->m_acPath))
            return true;
    return false;
}

// Opens the name as given; a caller that wants the data folders searched resolves it first.
bool SND_fn_bLoadDataInMem(void* pBuffer, u32 ulSize, const char* szName, u32 ulOffset)
{
    if (!pBuffer || !szName)
        return false;
    const SND_tdhFile hFile = SND_fn_hOpenFileReadSnd(szName);
    if (hFile == SND_fn_hNoFile())
        return false;
    // The read is attempted only if the seek landed on the offset. A short read answers false
    // although part of the buffer may have been written, and the file is closed in either case.
    const bool bAll = SND_fn_ulSeekFileSnd(hFile, ulOffset, 0) == ulOffset &&
                      SND_fn_ulReadFileSnd(hFile, ulSize, pBuffer) == ulSize;
    SND_fn_vCloseFileSnd(hFile);
    return bAll;
}

void SND_fn_vDesInitSndData()
{
    SND_cl_SoundLockGuard lock;
    Language().Clear();
    SND_fn_vPurgeAllDirectories();
}

// Hashes a file name to a byte-sized key, the same for any case, or -1 for a null name or one with
// a character outside ASCII.
s32 SND_fn_lGenerateSndTocKey(const char* szName)
{
    if (!szName)
        return -1;
    // Room for 36 characters and a terminator; what lies beyond that takes no part in the key.
    char acName[37];
    SND_fn_vStrncpy(acName, szName, sizeof acName);
    SND_fn_lStrLwr(acName);
    for (const char* p = acName; *p; ++p)
        if (static_cast<u8>(*p) >= 128) {
            ReportWithName(12, "Filename %s contains an invalid character for SNDTOC.", szName);
            return -1;
        }
    if (!acName[0])
        return 1;  // the terminator plus one
    // The first character gives its code plus one without the table, so a name of just "a" has the
    // key 98. Later characters each go through the table once.
    u32 ulKey = (static_cast<u8>(acName[0]) + 1u) & 0xFF;
    for (const char* p = acName + 1; *p; ++p)
        ulKey = g_aucTocKey[static_cast<u8>(*p) ^ ulKey];
    return static_cast<s32>(ulKey);
}

bool SND_fn_bInitSndToc()
{
    g_bTocUsable = true;
    return true;
}

// The data is a run of buckets, each a 32-bit count followed by that many records of fixed size.
// The old table is freed before the new one is read, so on a failure the buckets read so far stay
// and the rest are empty.
void SND_fn_vSetSndToc(const u8* pData, u32 ulSize)
{
    if (!g_bTocUsable || !pData)
        return;
    SND_fn_vFreeSndToc();
    u32 ulAt = 0;
    for (u32 i = 0; i < SND_C_ulSndTocBuckets; ++i) {
        u32 ulCount = 0;
        // ulAt never passes ulSize, as both checks run before it moves, so this subtraction cannot
        // wrap.
        if (ulSize - ulAt < sizeof ulCount) {
            SND_fn_vDisplayErrorEx(13, "The sound table of contents is shorter than its counts.", SND_C_ulErrorLevelError);
            return;
        }
        std::memcpy(&ulCount, pData + ulAt, sizeof ulCount);
        ulAt += sizeof ulCount;
        // Dividing the bytes left, rather than multiplying the count, keeps a huge count from
        // overflowing and passing the test.
        if (ulCount > (ulSize - ulAt) / SND_C_ulSndTocRecordSize) {
            SND_fn_vDisplayErrorEx(13, "The sound table of contents is shorter than its counts.", SND_C_ulErrorLevelError);
            return;
        }
        if (ulCount == 0)
            continue;
        const u32 ulBytes = ulCount * SND_C_ulSndTocRecordSize;
        auto* pRecords = static_cast<u8*>(SND_fn_pAlloc(ulBytes));
        if (!pRecords)
            return;
        std::memcpy(pRecords, pData + ulAt, ulBytes);
        g_astToc[i] = TocBucket{ulCount, pRecords};
        ulAt += ulBytes;
    }
}

void SND_fn_vFreeSndToc()
{
    for (TocBucket& rBucket : g_astToc) {
        if (rBucket.m_pRecords)
            SND_fn_vFree(rBucket.m_pRecords);
        // Emptied after the free, so a second call finds nothing to free again.
        rBucket = TocBucket{};
    }
}

void SND_fn_vDesInitSndToc()
{
    SND_fn_vFreeSndToc();
    g_bTocUsable = false;
}

// The records remain the table's: the pointer holds until the table is next set or freed. A bucket
// out of range gives null and a count of 0.
const u8* SND_fn_pGetSndTocBucket(u32 ulBucket, u32* pulCount)
{
    const TocBucket* p = ulBucket < SND_C_ulSndTocBuckets ? &g_astToc[ulBucket] : nullptr;
    if (pulCount)
        *pulCount = p ? p->m_ulCount : 0;
    return p ? p->m_pRecords : nullptr;
}

u32 SND_fn_bGetPlatformChar(char* pcOut)
{
    if (pcOut)
        *pcOut = '0';
    return 1;
}

const char* SND_fn_szGetDataNamePrefix()
{
    return "";
}
