/*
 * Loads sound packages by name and keeps them counted until they are released. A request enters a
 * queue that the loader thread serves one entry per wake-up, or that the requesting thread empties
 * when the loader could not start. Serving an entry reads a common and a localised file, places a
 * load request for each object in them, declares their streamed ids, then enters the record in the
 * manager's tables and tells the callback. The lists kept in the record are what a later release
 * undoes, entry by entry. Streamed ids lead to the name and position of the file that holds their
 * data.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_packages.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_directories.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_factory.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_manager.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project_settings.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_string.h"

#include "trov/asynch/trov_asynch_driver.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_thread.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>

namespace {

constexpr u32 kHeaderSize = 64;
// Two words: the object's id and its size in bytes. The objects themselves follow the directory in
// the same order.
constexpr u32 kDirectoryRecord = 8;
// Four words: id, offset of the file name in the name block, position and size.
constexpr u32 kStreamedRecord = 16;
constexpr u32 kNameSize = 256;
constexpr u32 kMessageSize = 1024;
constexpr u32 kLoaderStack = 32768;
// This is also the pace of the loader: it serves one request after each time-out, so three queued
// requests take about three seconds plus their loading time.
constexpr u32 kStopWaitMilliseconds = 1000;
// Bits 16 to 23 of the project version, and for the minor its low 8 bits: 0x00020005 gives 2 and
// 5. They must equal bytes 1 and 2 of a package header.
constexpr u8 kMajorVersion = static_cast<u8>(SND_C_ulProjectVersion >> 16);
constexpr u8 kMinorVersion = static_cast<u8>(SND_C_ulProjectVersion & 0xFFFF);

constexpr u32 kErrorOpen = 12;
constexpr u32 kErrorRead = 13;

const char kNoOpen[] = "Couldn't open file.";
const char kNoHeader[] = "Couldn't read package header.";
const char kObsolete[] = "Obsolete package file; VUSK's version and package's version doesn't match.";
const char kNoDirectory[] = "Couldn't read package header baos.";
const char kNoObject[] = "Could not load BAO from package.";
const char kNoStreamedHeader[] = "Could not load streamed package file header.";
const char kNoStreamedNames[] = "Could not read streamed file names.";
const char kNoStreamedRecords[] = "Could not load streamed package file header baos.";
const char kNoExtraNames[] = "Could not read huge objects package file names.";
const char kNoExtraFile[] = "Could not load huge objects package.";
const char kOutOfMemory[] = "Out of memory.";

// One streamed id, shared by every package that declares it. m_itFile points into m_StreamFiles;
// map iterators survive other insertions and erasures, so it holds as long as the name's own entry
// does.
struct StreamedId {
    u32 m_ulUses;
    u32 m_ulPosition;
    u32 m_ulSize;
    std::map<std::string, u32>::iterator m_itFile;
};

// A loaded package. The two lists are kept apart so that the localised part can be withdrawn and
// read again while the common part stays. The count starts at 1 for the request that loaded it.
struct PackageRecord {
    SND_st_PackageLists m_Common;
    SND_st_PackageLists m_Localised;
    u32 m_ulRefCount = 1;
    std::string m_Name;
};

struct PackageRequest {
    u32 m_ulId = 0;
    std::string m_Name;
    SND_tdfnPackageCallback m_pfnCallback = nullptr;
};

// The files of the package read now, outermost first, so that an extra file
// naming one of them is refused instead of read again without end.
struct ReadingFile {
    // The entries live on the stacks of the nested LoadPackage calls, so the chain is valid just
    // while those calls run.
    const char* m_szName;
    const ReadingFile* m_pOuter;
};

}  // namespace

// Must not outlive its manager: each turn of Run uses the manager's stop event and queue.
class SND_cl_PackageLoaderThread : public Trov::Thread {
public:
    explicit SND_cl_PackageLoaderThread(SND_st_PackageManager* pManager) : m_pManager(pManager)
    {
        SetStackSize(kLoaderStack);
        SetName("Sound packages");
    }
    void Run() override;

private:
    SND_st_PackageManager* m_pManager;
};

struct SND_st_PackageManager {
    // Name to package id; m_Packages then leads from the id to the record. Both change together
    // under m_oSection, because a name without a record would break the reference count taken in
    // SND_fn_bServePackageRequest.
    std::map<std::string, u32> m_Names;
    std::map<u32, PackageRecord*> m_Packages;
    std::deque<PackageRequest> m_Queue;
    // File name to number of uses, one for each declaration of an id that lies in that file.
    std::map<std::string, u32> m_StreamFiles;
    std::map<u32, StreamedId> m_StreamedIds;
    std::recursive_mutex m_oSection;
    SND_cl_PackageLoaderThread* m_pThread = nullptr;
    Trov::Event m_oStop{true, false};
    bool m_bThreadStarted = false;
    bool m_bThreadRefused = false;  // the system would not start it: requests are served as they come
};

namespace {

SND_st_PackageManager* g_pManager = nullptr;

// Declared ahead because the calls form a circle: LoadPackage, ReadPackage, LoadExtraFiles and
// LoadPackage again.
s32 LoadPackage(SND_st_PackageManager* pManager, const char* szFileName, SND_st_PackageLists* pLists,
                const ReadingFile* pOuter);

using SectionGuard = std::lock_guard<std::recursive_mutex>;

// One package file being read through an asynchronous stream. The stream's
// starts add up, so each read starts at its distance from the previous one.
struct PackageReader {
    SND_tdhStream m_hStream = SND_fn_hNoStream();
    u32 m_ulStarted = 0;
    // Once the loader is told to stop, its reads fail: the stop waits for
    // the thread and must not wait for a whole package.
    Trov::Event* m_pStop = nullptr;

    ~PackageReader()
    {
        if (m_hStream != SND_fn_hNoStream())
            SND_fn_vDestroyStreamAsyncSnd(m_hStream);
    }

    // Bytes the file still holds from an offset: no count or size read from
    // the file may ask for more.
    u32 BytesFrom(u32 ulOffset) const
    {
        if (!m_hStream->m_pArchive)
            return 0;
        return ulOffset < m_hStream->m_ulEntrySize ? m_hStream->m_ulEntrySize - ulOffset : 0;
    }

    bool Read(u32 ulOffset, u32 ulSize, void* pDestination)
    {
        // An empty part succeeds without starting the stream, even at the very end of the file
        // where BytesFrom gives 0.
        if (ulSize == 0)
            return true;
        if (m_pStop && m_pStop->IsSet())
            return false;
        // Reads go forward only: an offset before the last start would make the unsigned distance
        // below wrap round.
        if (ulOffset < m_ulStarted || ulSize > BytesFrom(ulOffset))
            return false;
        // With a 16-byte directory the header starts at 0, the directory passes 64 - 0 = 64 and
        // the first object, at 80, passes 80 - 64 = 16. The distance counts from the last start,
        // not from the end of the last read.
        SND_fn_vStartStreamAsyncSnd(m_hStream, ulOffset - m_ulStarted, ulSize);
        m_ulStarted = ulOffset;
        auto* pBytes = static_cast<u8*>(pDestination);
        u32 ulDone = 0;
        // The stream may deliver the data in pieces; each call asks for what is left and writes
        // behind what has arrived.
        while (ulDone < ulSize) {
            u32 ulGot = 0;
            const SND_tdeStreamState eState = SND_fn_eSynchStreamAsyncSnd(m_hStream, ulSize - ulDone, pBytes + ulDone, &ulGot);
            ulDone += ulGot;
            if (eState == SND_E_StreamEndOfFile || eState == SND_E_StreamInvalid)
                return false;
            // A transfer that says it ended short would never fill the rest.
            if (eState == SND_E_StreamDone && ulDone < ulSize && ulGot == 0)
                return false;
            if (ulDone < ulSize)
                std::this_thread::yield();
        }
        return true;
    }
};

// Copies the four bytes because a record in a byte buffer need not be aligned for a u32. The
// caller makes sure that they lie inside the buffer.
u32 Word(const u8* pBytes, u32 ulOffset)
{
    u32 ulValue;
    std::memcpy(&ulValue, pBytes + ulOffset, sizeof ulValue);
    return ulValue;
}

void ReleaseStreamedId(SND_st_PackageManager* pManager, u32 ulId)
{
    auto it = pManager->m_StreamedIds.find(ulId);
    if (it == pManager->m_StreamedIds.end())
        return;
    auto itFile = it->second.m_itFile;
    // The name's count is never below the uses of this id, so when it reaches 0 this was the id's
    // last use as well. The id's entry then goes in the same call and keeps no iterator to the
    // erased name.
    if (--itFile->second == 0)
        pManager->m_StreamFiles.erase(itFile);
    if (--it->second.m_ulUses == 0)
        pManager->m_StreamedIds.erase(it);
}

// Memory running out at the id's entry leaves at most a name without uses,
// which the load that ran out drops (DropUnusedStreamFiles).
void DeclareStreamedId(SND_st_PackageManager* pManager, u32 ulId, const char* szFile, u32 ulPosition, u32 ulSize)
{
    // The name enters with 0 uses and may turn out not to be needed. If id 7 is declared in "a"
    // and then in "b", "a" ends with 2 uses and the new entry for "b" is erased again; two
    // releases of id 7 then remove both the id and "a".
    auto itFile = pManager->m_StreamFiles.emplace(szFile, 0).first;
    auto [it, bNew] = pManager->m_StreamedIds.emplace(ulId, StreamedId{0, ulPosition, ulSize, itFile});
    // The first declaration's values stay; every declaration counts a use of
    // its file name, undone when the id is released.
    ++it->second.m_itFile->second;
    ++it->second.m_ulUses;
    if (!bNew && itFile->second == 0)
        pManager->m_StreamFiles.erase(itFile);
}

void DropUnusedStreamFiles(SND_st_PackageManager* pManager)
{
    // A declaration holds the section from entering its name to counting it, so a name seen here
    // with 0 uses is a leftover and not one being declared.
    SectionGuard section(pManager->m_oSection);
    for (auto it = pManager->m_StreamFiles.begin(); it != pManager->m_StreamFiles.end();)
        it = it->second == 0 ? pManager->m_StreamFiles.erase(it) : std::next(it);
}

// The object part of a package file: each record's object gets one load
// request, read from the file only when it is not loaded yet.
bool LoadObjects(PackageReader& rReader, const std::vector<u8>& directory, u32* pulOffset,
                 SND_st_PackageLists* pLists)
{
    // Room first: an object whose request is placed is always listed.
    pLists->m_Objects.reserve(pLists->m_Objects.size() + directory.size() / kDirectoryRecord);
    // ReadPackage has checked that the directory is a multiple of 8 bytes, so both words of the
    // last record lie inside it.
    for (u32 ulAt = 0; ulAt < directory.size(); ulAt += kDirectoryRecord) {
        const u32 ulId = Word(directory.data(), ulAt);
        const u32 ulSize = Word(directory.data(), ulAt + 4);
        // Checked before the image is sized, so a wrong size in the file cannot ask for more
        // memory than the file has bytes.
        if (ulSize > rReader.BytesFrom(*pulOffset))
            return false;
        bool bLoaded;
        {
            // The lock covers the look-up alone. It is given up again before the file read, which
            // may take long, and taken anew for the load request.
            SND_cl_SoundLockGuard lock;
            SND_tdstObjectManager* pObjects = SND_fn_pGetObjectManager();
            if (!pObjects)
                return false;
            bLoaded = pObjects->CheckObject(ulId, 0, 0) == SND_C_hrOk;
        }
        std::vector<u8> image;
        // A loaded object is not read, yet the offset still moves past its bytes. From offset 80
        // with sizes 100 and 40, the second object is found at 180 whether or not the first one
        // was read.
        if (!bLoaded) {
            image.resize(ulSize);
            if (!rReader.Read(*pulOffset, ulSize, image.data()))
                return false;
        }
        *pulOffset += ulSize;
        bool bMade;
        {
            SND_cl_SoundLockGuard lock;
            // An object that is already there gets its request without an image. It still counts
            // as one placed by this package and is listed below, so that unloading the lists gives
            // back exactly one request per entry.
            SNDObjectHandle hObject =
                SND_fn_hLoadAtomicObject(ulId, bLoaded ? nullptr : image.data(), bLoaded ? 0 : ulSize);
            bMade = hObject.GetObject() != nullptr;
            // The handle was needed just to see whether the object was made; the package keeps the
            // id, not the handle.
            hObject.Release();
        }
        if (!bMade)
            return false;
        pLists->m_Objects.push_back(ulId);
    }
    return true;
}

// The streamed part: the names, then the records declared under the section.
const char* LoadStreamed(SND_st_PackageManager* pManager, PackageReader& rReader, u32* pulOffset,
                         SND_st_PackageLists* pLists)
{
    u8 aHeader[8];
    if (!rReader.Read(*pulOffset, sizeof aHeader, aHeader))
        return kNoStreamedHeader;
    *pulOffset += sizeof aHeader;
    const u32 ulCount = Word(aHeader, 0);
    const u32 ulNamesSize = Word(aHeader, 4);
    if (ulNamesSize > rReader.BytesFrom(*pulOffset))
        return kNoStreamedNames;
    // The extra zero byte ends the last name even if the file leaves its terminator out.
    std::vector<char> names(ulNamesSize + 1, 0);
    if (!rReader.Read(*pulOffset, ulNamesSize, names.data()))
        return kNoStreamedNames;
    *pulOffset += ulNamesSize;
    // Multiplied in 64 bits, since a count of 0x10000000 times 16 would wrap to 0 in 32 bits and
    // pass the size check.
    const u64 ullRecords = u64(ulCount) * kStreamedRecord;
    if (ullRecords > rReader.BytesFrom(*pulOffset))
        return kNoStreamedRecords;
    std::vector<u8> records(static_cast<size_t>(ullRecords));
    if (!rReader.Read(*pulOffset, static_cast<u32>(ullRecords), records.data()))
        return kNoStreamedRecords;
    // All name offsets are checked before the first id is declared. An offset inside the block
    // always leads to a terminated string, thanks to the added zero byte.
    for (u32 i = 0; i < ulCount; ++i)
        if (Word(records.data(), i * kStreamedRecord + 4) >= ulNamesSize)
            return kNoStreamedRecords;
    *pulOffset += static_cast<u32>(ullRecords);
    // With room reserved, the push_back after each declaration cannot run out of memory, which
    // would leave a declared id that no list would release.
    pLists->m_Streamed.reserve(pLists->m_Streamed.size() + ulCount);
    // Taken after the reads are done, so that this function does not hold the tables while it
    // waits for the file.
    SectionGuard section(pManager->m_oSection);
    for (u32 i = 0; i < ulCount; ++i) {
        const u8* pRecord = records.data() + i * kStreamedRecord;
        const u32 ulId = Word(pRecord, 0);
        DeclareStreamedId(pManager, ulId, names.data() + Word(pRecord, 4), Word(pRecord, 8), Word(pRecord, 12));
        pLists->m_Streamed.push_back(ulId);
    }
    return nullptr;
}

// The extra files, each read as a further file of the same package.
const char* LoadExtraFiles(SND_st_PackageManager* pManager, PackageReader& rReader, u32 ulOffset,
                           SND_st_PackageLists* pLists, const ReadingFile* pReading)
{
    u8 aHeader[8];
    if (!rReader.Read(ulOffset, sizeof aHeader, aHeader))
        return kNoStreamedHeader;
    ulOffset += sizeof aHeader;
    const u32 ulCount = Word(aHeader, 0);
    const u32 ulNamesSize = Word(aHeader, 4);
    if (ulNamesSize > rReader.BytesFrom(ulOffset))
        return kNoExtraNames;
    std::vector<char> names(ulNamesSize + 1, 0);
    if (!rReader.Read(ulOffset, ulNamesSize, names.data()))
        return kNoExtraNames;
    u32 ulAt = 0;
    for (u32 i = 0; i < ulCount; ++i) {
        // The names follow one another, each with its terminator. In a 10-byte block with "a.pk"
        // and "b.pk" the positions are 0 and 5; a count of 3 would start the third at 10 and is
        // refused here.
        if (ulAt >= ulNamesSize)
            return kNoExtraNames;
        char szResolved[kNameSize];
        SND_fn_vResolveFileName(names.data() + ulAt, szResolved, sizeof szResolved);
        ulAt += static_cast<u32>(std::strlen(names.data() + ulAt)) + 1;
        // The extra file adds its contents to the lists of the file that names it, so one failure
        // further in withdraws the outer files too. Each level reports its own failure, the
        // innermost first.
        if (!LoadPackage(pManager, szResolved, pLists, pReading))
            return kNoExtraFile;
    }
    return nullptr;
}

void ReportFailure(const char* szFileName, u32 ulError, const char* szMessage)
{
    char szText[kMessageSize];
    std::snprintf(szText, sizeof szText, "Problem while opening the package file %s.\n%s", szFileName, szMessage);
    SND_fn_vDisplayErrorEx(ulError, szText, SND_C_ulErrorLevelError);
}

// Returns null on success, otherwise the message to report. On failure pLists holds what was
// placed so far, and the caller has to withdraw it. The parts must be read in file order, as each
// one begins where the previous one ended.
const char* ReadPackage(SND_st_PackageManager* pManager, PackageReader& rReader, SND_st_PackageLists* pLists,
                        const ReadingFile* pReading)
{
    u8 aHeader[kHeaderSize];
    if (!rReader.Read(0, kHeaderSize, aHeader))
        return kNoHeader;
    if (aHeader[1] != kMajorVersion || aHeader[2] != kMinorVersion)
        return kObsolete;
    const u32 ulDirectorySize = Word(aHeader, 4);
    // A size that is no multiple of 8 would make LoadObjects read beyond the last record.
    if (ulDirectorySize % kDirectoryRecord != 0 || ulDirectorySize > rReader.BytesFrom(kHeaderSize))
        return kNoDirectory;
    std::vector<u8> directory(ulDirectorySize);
    if (!rReader.Read(kHeaderSize, ulDirectorySize, directory.data()))
        return kNoDirectory;
    // The objects start right behind the directory: 16 bytes of directory, for two objects, give
    // offset 80.
    u32 ulOffset = kHeaderSize + ulDirectorySize;
    if (!LoadObjects(rReader, directory, &ulOffset, pLists))
        return kNoObject;
    if (const char* szFailure = LoadStreamed(pManager, rReader, &ulOffset, pLists))
        return szFailure;
    return LoadExtraFiles(pManager, rReader, ulOffset, pLists, pReading);
}

// The record was built in memory from SND_fn_pAlloc, so the destructor and the free are separate
// steps. It does not unload what the lists name; that must be done before.
void FreeRecord(PackageRecord* pRecord)
{
    pRecord->~PackageRecord();
    SND_fn_vFree(pRecord);
}

// Gives null both when the record and when the copy of its name finds no memory.
PackageRecord* MakeRecord(const std::string& name)
{
    void* pMemory = SND_fn_pAlloc(sizeof(PackageRecord), alignof(PackageRecord));
    if (!pMemory)
        return nullptr;
    auto* pRecord = new (pMemory) PackageRecord;
    try {
        pRecord->m_Name = name;
    } catch (const std::bad_alloc&) {
        FreeRecord(pRecord);
        return nullptr;
    }
    return pRecord;
}

// Returns 1 when the whole file, extra files included, was added to pLists, and 0 otherwise with
// pLists as it was. The outermost call passes a null pOuter.
s32 LoadPackage(SND_st_PackageManager* pManager, const char* szFileName, SND_st_PackageLists* pLists,
                const ReadingFile* pOuter)
{
    if (!pManager || !szFileName || !pLists)
        return 0;
    // If a.pk names b.pk and b.pk names a.pk, the third call finds a.pk in the chain and fails,
    // which makes both loads fail.
    for (const ReadingFile* p = pOuter; p; p = p->m_pOuter)
        if (SND_fn_lStriCmp(p->m_szName, szFileName) == 0) {
            ReportFailure(szFileName, kErrorRead, kNoExtraFile);
            return 0;
        }
    // Its destructor closes the stream on every way out of this function.
    PackageReader reader;
    reader.m_pStop = &pManager->m_oStop;
    reader.m_hStream = SND_fn_hCreateStreamAsyncSnd(szFileName, SND_C_lDefaultStreamRate);
    if (reader.m_hStream == SND_fn_hNoStream()) {
        ReportFailure(szFileName, kErrorOpen, kNoOpen);
        return 0;
    }
    // What this file adds: a failure withdraws it and keeps what the lists
    // held before.
    SND_st_PackageLists added;
    const ReadingFile reading{szFileName, pOuter};
    const char* szFailure = nullptr;
    try {
        szFailure = ReadPackage(pManager, reader, &added, &reading);
        if (!szFailure) {
            // Room is made while a lack of memory can still be handled as a failed load; the two
            // inserts at the end then need no new memory and cannot fail halfway.
            pLists->m_Objects.reserve(pLists->m_Objects.size() + added.m_Objects.size());
            pLists->m_Streamed.reserve(pLists->m_Streamed.size() + added.m_Streamed.size());
        }
    } catch (const std::bad_alloc&) {
        // What the file had placed is withdrawn as for any failed read.
        szFailure = kOutOfMemory;
        SND_fn_vReportOutOfMemory("package load");
    }
    if (szFailure) {
        // Needed before the names are dropped: releasing the ids brings the names they use down to
        // 0, and the next call removes any name that never got an id.
        SND_fn_vUnloadPackageLists(pManager, &added);
        DropUnusedStreamFiles(pManager);
        ReportFailure(szFileName, kErrorRead, szFailure);
        return 0;
    }
    pLists->m_Objects.insert(pLists->m_Objects.end(), added.m_Objects.begin(), added.m_Objects.end());
    pLists->m_Streamed.insert(pLists->m_Streamed.end(), added.m_Streamed.begin(), added.m_Streamed.end());
    return 1;
}

}  // namespace

// Serves at most one request per turn and looks at the stop event in between.
void SND_cl_PackageLoaderThread::Run()
{
    // Anything but a time-out ends the thread.
    while (!m_pManager->m_oStop.Wait(kStopWaitMilliseconds))
        SND_fn_bServePackageRequest(m_pManager);
}

// Makes the manager on the first call. Functions that should not bring one into being read
// g_pManager directly.
SND_st_PackageManager* SND_fn_pGetPackageManager()
{
    if (g_pManager)
        return g_pManager;
    void* pMemory = SND_fn_pAlloc(sizeof(SND_st_PackageManager), alignof(SND_st_PackageManager));
    if (!pMemory)
        return nullptr;
    try {
        g_pManager = new (pMemory) SND_st_PackageManager;
    } catch (const std::bad_alloc&) {
        // The request queue takes its first block as it is made.
        SND_fn_vFree(pMemory);
        SND_fn_vReportOutOfMemory("package manager");
        return nullptr;
    }
    return g_pManager;
}

// True says that the manager exists, not that the loader thread runs.
bool SND_fn_bPackageModeInit()
{
    SND_fn_vBindSoundTextures();
    SND_st_PackageManager* pManager = SND_fn_pGetPackageManager();
    if (!pManager)
        return false;
    SND_fn_vStartPackageLoaderThread(pManager);
    return true;
}

bool SND_fn_bPackageModeDesInit()
{
    if (g_pManager) {
        // Has to come before the stop, which frees the remaining records without unloading their
        // objects. The object manager goes last because the unloads still work on its objects.
        SND_fn_vReleaseAllPackages(g_pManager);
        SND_fn_vStopPackageLoaderThread(g_pManager);
        g_pManager->~SND_st_PackageManager();
        SND_fn_vFree(g_pManager);
        g_pManager = nullptr;
    }
    SND_fn_vDestroyObjectManager();
    return true;
}

void SND_fn_vStartPackageLoaderThread(SND_st_PackageManager* pManager)
{
    if (!pManager || pManager->m_bThreadStarted)
        return;
    void* pMemory = SND_fn_pAlloc(sizeof(SND_cl_PackageLoaderThread), alignof(SND_cl_PackageLoaderThread));
    if (!pMemory)
        return;
    // The event must be clear before the thread starts, or Run would end at its first wait.
    pManager->m_oStop.Reset();
    auto* pThread = new (pMemory) SND_cl_PackageLoaderThread(pManager);
    if (!pThread->Start()) {
        Trov::LogF(Trov::LogError,
                   "kova: sound: the package loader thread cannot start (%s); packages load on the requesting thread\n",
                   std::strerror(pThread->GetStartError()));
        pThread->~SND_cl_PackageLoaderThread();
        SND_fn_vFree(pMemory);
        // From now on SND_fn_bRequestPackage serves the queue itself.
        pManager->m_bThreadRefused = true;
        return;
    }
    pManager->m_bThreadRefused = false;
    pManager->m_pThread = pThread;
    pManager->m_bThreadStarted = true;
}

void SND_fn_vStopPackageLoaderThread(SND_st_PackageManager* pManager)
{
    if (!pManager)
        return;
    if (pManager->m_pThread) {
        pManager->m_oStop.Set();
        // An idle thread sees the event at once; one in the middle of a
        // package read fails its next read and ends. The manager it uses must
        // outlive it, so the stop waits for it rather than free the manager
        // under it. Loading an object takes the sound lock, which the end of
        // the PACKAGE mode holds: the caller's holds are given up meanwhile.
        const u32 ulSoundLocks = SND_fn_ulGetSoundLockDepth();
        for (u32 i = 0; i < ulSoundLocks; ++i)
            SND_fn_vQuitCriticalSectionThreadSnd();
        pManager->m_pThread->Wait(0);
        for (u32 i = 0; i < ulSoundLocks; ++i)
            SND_fn_vEnterCriticalSectionThreadSnd_();
        // Reads on other threads look at this event too; left set, it would make every later
        // package read fail.
        pManager->m_oStop.Reset();
        pManager->m_pThread->~SND_cl_PackageLoaderThread();
        SND_fn_vFree(pManager->m_pThread);
        pManager->m_pThread = nullptr;
    }
    pManager->m_bThreadStarted = false;
    // This part runs without a thread as well. Requests still queued are dropped, and their
    // callbacks are not called.
    SectionGuard section(pManager->m_oSection);
    for (auto& [ulId, pRecord] : pManager->m_Packages)
        FreeRecord(pRecord);
    pManager->m_Packages.clear();
    pManager->m_Names.clear();
    pManager->m_Queue.clear();
    pManager->m_StreamedIds.clear();
    pManager->m_StreamFiles.clear();
}

// True means that the request was accepted, not that the package is loaded; the outcome comes
// through the callback, which may be null. Without a loader thread the callback runs before this
// function returns.
bool SND_fn_bRequestPackage(u32 ulPackageId, const char* szName, SND_tdfnPackageCallback pfnCallback)
{
    SND_st_PackageManager* pManager = SND_fn_pGetPackageManager();
    if (!pManager || !szName)
        return false;
    {
        SectionGuard section(pManager->m_oSection);
        try {
            pManager->m_Queue.push_back(PackageRequest{ulPackageId, szName, pfnCallback});
        } catch (const std::bad_alloc&) {
            SND_fn_vReportOutOfMemory("package request");
            return false;
        }
        if (!pManager->m_bThreadRefused)
            return true;
    }
    // No loader thread (it could not start): the request is served here.
    while (SND_fn_bServePackageRequest(pManager)) {
    }
    return true;
}

// Returns false just for an empty queue. A request whose load fails still counts as served and
// returns true.
bool SND_fn_bServePackageRequest(SND_st_PackageManager* pManager)
{
    PackageRequest request;
    {
        SectionGuard section(pManager->m_oSection);
        if (pManager->m_Queue.empty())
            return false;
        request = std::move(pManager->m_Queue.front());
        pManager->m_Queue.pop_front();
        auto it = pManager->m_Names.find(request.m_Name);
        if (it != pManager->m_Names.end()) {
            ++pManager->m_Packages[it->second]->m_ulRefCount;
            // The callback gets the id of this request, which may differ from the id the name was
            // loaded under. It runs with the section held, unlike the call at the end; the mutex
            // is recursive, so it may request packages from here.
            if (request.m_pfnCallback)
                request.m_pfnCallback(request.m_ulId, SND_E_PackageAlreadyLoaded);
            return true;
        }
    }
    s32 lResult = SND_E_PackageFailed;
    // From here to the table entry this function does not hold the section, so others can queue
    // requests and look up streamed ids while the files are read.
    PackageRecord* pRecord = MakeRecord(request.m_Name);
    if (!pRecord)
        SND_fn_vReportOutOfMemory("package record");
    if (pRecord) {
        // Both files are required. A failed load leaves its own list empty, so here there is
        // nothing to withdraw, while a failed localised file also takes the common one back.
        if (!SND_fn_lLoadPackageFile(pManager, request.m_Name.c_str(), false, &pRecord->m_Common)) {
            FreeRecord(pRecord);
        } else if (!SND_fn_lLoadPackageFile(pManager, request.m_Name.c_str(), true, &pRecord->m_Localised)) {
            SND_fn_vUnloadPackageLists(pManager, &pRecord->m_Common);
            FreeRecord(pRecord);
        } else {
            SectionGuard section(pManager->m_oSection);
            const bool bNamed = pManager->m_Names.count(request.m_Name) != 0;
            try {
                pManager->m_Names[request.m_Name] = request.m_ulId;
                // emplace does not replace an entry. If id 5 holds "a" and a request brings "b"
                // under 5, "a" goes to 2 references, the contents of "b" are unloaded and the
                // callback is still told that the package is loaded.
                auto [it, bNew] = pManager->m_Packages.emplace(request.m_ulId, pRecord);
                if (!bNew) {
                    // Another name under the same id: the id keeps its package
                    // and this one is counted as a reference of it.
                    ++it->second->m_ulRefCount;
                    pManager->m_Names.erase(request.m_Name);
                    SND_fn_vUnloadPackageLists(pManager, &pRecord->m_Common);
                    SND_fn_vUnloadPackageLists(pManager, &pRecord->m_Localised);
                    FreeRecord(pRecord);
                }
                lResult = SND_E_PackageLoaded;
            } catch (const std::bad_alloc&) {
                // The package cannot be kept: both files are withdrawn.
                if (!bNamed)
                    pManager->m_Names.erase(request.m_Name);
                SND_fn_vUnloadPackageLists(pManager, &pRecord->m_Common);
                SND_fn_vUnloadPackageLists(pManager, &pRecord->m_Localised);
                FreeRecord(pRecord);
                SND_fn_vReportOutOfMemory("package table");
            }
        }
    }
    if (request.m_pfnCallback)
        request.m_pfnCallback(request.m_ulId, lResult);
    return true;
}

// The name "menu" gives "menu.pk" for the common part and "menu.lpk" for the localised one, before
// the name is resolved.
s32 SND_fn_lLoadPackageFile(SND_st_PackageManager* pManager, const char* szName, bool bLocalised,
                            SND_st_PackageLists* pLists)
{
    char szFile[kNameSize] = {};
    SND_fn_vStrncat(szFile, szName, sizeof szFile);
    SND_fn_vStrncat(szFile, ".", sizeof szFile);
    SND_fn_vStrncat(szFile, bLocalised ? "lpk" : "pk", sizeof szFile);
    char szResolved[kNameSize];
    SND_fn_vResolveFileName(szFile, szResolved, sizeof szResolved);
    return SND_fn_lLoadPackage(pManager, szResolved, pLists);
}

s32 SND_fn_lLoadPackage(SND_st_PackageManager* pManager, const char* szFileName, SND_st_PackageLists* pLists)
{
    return LoadPackage(pManager, szFileName, pLists, nullptr);
}

// Gives back one load request per listed object and one use per listed streamed id, so an id
// listed twice is given back twice. The lists end empty, which makes a second call harmless.
// pManager must not be null.
void SND_fn_vUnloadPackageLists(SND_st_PackageManager* pManager, SND_st_PackageLists* pLists)
{
    for (u32 ulId : pLists->m_Objects)
        SND_fn_vUnloadAtomicObject(ulId);
    {
        SectionGuard section(pManager->m_oSection);
        for (u32 ulId : pLists->m_Streamed)
            ReleaseStreamedId(pManager, ulId);
    }
    pLists->m_Objects.clear();
    pLists->m_Streamed.clear();
}

bool SND_fn_bReleasePackage(SND_st_PackageManager* pManager, u32 ulPackageId)
{
    if (!pManager)
        return false;
    // The unloads take the sound lock, which comes before the section.
    SND_cl_SoundLockGuard lock;
    SectionGuard section(pManager->m_oSection);
    auto it = pManager->m_Packages.find(ulPackageId);
    if (it == pManager->m_Packages.end())
        return false;
    PackageRecord* pRecord = it->second;
    // Contents stay until the last reference goes; a release before that just lowers the count and
    // also returns true.
    if (--pRecord->m_ulRefCount == 0) {
        SND_fn_vUnloadPackageLists(pManager, &pRecord->m_Common);
        SND_fn_vUnloadPackageLists(pManager, &pRecord->m_Localised);
        // The name is read from the record, so this must come before FreeRecord.
        pManager->m_Names.erase(pRecord->m_Name);
        pManager->m_Packages.erase(it);
        FreeRecord(pRecord);
    }
    return true;
}

void SND_fn_vReleaseAllPackages(SND_st_PackageManager* pManager)
{
    if (!pManager)
        return;
    SND_cl_SoundLockGuard lock;
    SectionGuard section(pManager->m_oSection);
    while (!pManager->m_Packages.empty()) {
        auto it = pManager->m_Packages.begin();
        const u32 ulId = it->first;
        // The count is read once at the start because the last release frees the record. That
        // release also erases the table entry, which lets the outer loop reach its end.
        for (u32 ulCount = it->second->m_ulRefCount; ulCount > 0; --ulCount)
            SND_fn_bReleasePackage(pManager, ulId);
    }
}

// Withdraws and reads again the localised file of each loaded package, leaving common parts and
// reference counts alone. Both locks are held throughout, so the set of packages cannot change
// under the loop.
void SND_fn_vReloadLocalisedPackages()
{
    SND_st_PackageManager* pManager = g_pManager;
    if (!pManager)
        return;
    SND_cl_SoundLockGuard lock;
    SectionGuard section(pManager->m_oSection);
    for (auto& [ulId, pRecord] : pManager->m_Packages) {
        SND_fn_vUnloadPackageLists(pManager, &pRecord->m_Localised);
        // If the file cannot be read, the package stays in the table with an empty localised list.
        SND_fn_lLoadPackageFile(pManager, pRecord->m_Name.c_str(), true, &pRecord->m_Localised);
    }
}

// Gives an empty string for an unknown id. Otherwise the pointer leads into the name table and is
// valid only while some declaration still uses that name, so it must not be kept beyond the
// package's release.
const char* SND_fn_pGetPackageStreamFileName(u32 ulId)
{
    SND_st_PackageManager* pManager = g_pManager;
    if (!pManager)
        return "";
    SectionGuard section(pManager->m_oSection);
    auto it = pManager->m_StreamedIds.find(ulId);
    return it == pManager->m_StreamedIds.end() ? "" : it->second.m_itFile->first.c_str();
}

// An unknown id gives 0, which is also the position of data at the start of a file, so the result
// alone does not tell the two apart.
s32 SND_fn_lGetPackageStreamOffset(u32 ulId)
{
    SND_st_PackageManager* pManager = g_pManager;
    if (!pManager)
        return 0;
    SectionGuard section(pManager->m_oSection);
    auto it = pManager->m_StreamedIds.find(ulId);
    return it == pManager->m_StreamedIds.end() ? 0 : static_cast<s32>(it->second.m_ulPosition);
}
