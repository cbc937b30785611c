/*
 * Serves the sound engine's file and stream calls from archives reached through the Trov file
 * system. A name is first composed into a path on the bank or stream archive by the upper half's
 * call table, then opened or looked up there. Plain files are read synchronously through their
 * handle. A stream is a heap record: creation opens the archive and finds the entry in it, start
 * sets a reader on a byte range, and each synch call polls that reader and copies out what has
 * arrived. Destroying the record drops the reader, then the archive file.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include "trov/asynch/trov_asynch_device.h"
#include "trov/asynch/trov_asynch_stream.h"
#include "trov/core/trov_error.h"
#include "trov/filesystem/trov_bigfile_device.h"
#include "trov/filesystem/trov_filesystem.h"
#include "trov/init/trov_init.h"

#include <new>

namespace {

// Reads of a transfer failing this many times in a row, with no byte
// between, tell a file cut short from a read the disk failed in passing.
constexpr u32 SND_C_ulFailedReadsForCut = 4;

// A flag and not a count: repeated inits take one library user between them, and the first
// shutdown gives it back.
bool g_bStreamsStarted = false;
// Multiplies a stream's rate to give its chunk size. Set only by the init that starts the streams;
// later inits leave it as it is until a shutdown.
f32 g_fBufferingFactor = 0.0f;

bool IsFile(SND_tdhFile hFile)
{
    return hFile && hFile != SND_fn_hNoFile();
}

bool IsStream(SND_tdhStream hStream)
{
    return hStream && hStream != SND_fn_hNoStream();
}

// The path of a name on an archive; false without an archive or path.
bool ComposeArchivePath(SND_cl_SoundArchive* pArchive, char* szBuffer, u32 ulSize, const char* szName,
                        u8 ucLocalised)
{
    // Emptied first, so that a compose call that writes nothing leaves an empty path, which is
    // read as failure below.
    szBuffer[0] = 0;
    if (!pArchive)
        return false;
    SND_fn_stUpperHalfCalls().m_pfnComposePath(pArchive, szBuffer, ulSize, szName, ucLocalised);
    return szBuffer[0] != 0;
}

bool HasFileOn(SND_cl_SoundArchive* pArchive, const char* szName, u8 ucLocalised, char* szPath, u32 ulSize)
{
    // The path must be composed before it is looked up. It stays in szPath afterwards, and stream
    // creation relies on that to find the entry's index.
    return ComposeArchivePath(pArchive, szPath, ulSize, szName, ucLocalised) &&
           SND_fn_stUpperHalfCalls().m_pfnHasFile(pArchive, szPath);
}

void DeleteReader(SND_st_StreamAsync* pStream)
{
    if (!pStream->m_pReader)
        return;
    // The reader was built by placement new in SND_fn_pAlloc memory, so it is destroyed by hand
    // and its memory given back separately; delete would not match that allocation.
    pStream->m_pReader->~DeviceStream();
    SND_fn_vFree(pStream->m_pReader);
    pStream->m_pReader = nullptr;
}

}  // namespace

// ---- files ----

SND_tdhFile SND_fn_hOpenFileReadSnd(const char* szName)
{
    char szPath[SND_C_ulFilePathSize];
    const u8 ucLocalised = SND_fn_stUpperHalfCalls().m_pfnGetLocalisedLoad();
    Trov::FileSystem* pFileSystem = Trov::GetFileSystem();
    if (!szName || !pFileSystem ||
        !ComposeArchivePath(SND_fn_stUpperHalfCalls().m_pfnGetBankDevice(), szPath, sizeof szPath, szName,
                            ucLocalised))
        return SND_fn_hNoFile();
    Trov::File* pFile = pFileSystem->Open(szPath, Trov::BigFileMode);
    return pFile ? pFile : SND_fn_hNoFile();
}

u32 SND_fn_ulReadFileSnd(SND_tdhFile hFile, u32 ulCount, void* pDestination)
{
    if (!IsFile(hFile))
        return 0;
    u32 ulRead = 0;
    // A failed read gives 0, the same as a read that got no bytes, so the caller can't tell the
    // two apart by the count.
    if (!Trov::FileSystem::Read(hFile, ulCount, pDestination, &ulRead))
        return 0;
    return ulRead;
}

u32 SND_fn_ulSeekFileSnd(SND_tdhFile hFile, u32 ulOffset, u32 ulOrigin)
{
    if (!IsFile(hFile))
        return ~0u;
    // A file that can't be positioned is refused before any arithmetic, with the error also
    // reported to Trov.
    if (!(hFile->GetMode() & Trov::FileModePositionable)) {
        Trov::ReportError(Trov::Unsupported);
        return ~0u;
    }
    // The offset arrives unsigned but carries a sign: 0xFFFFFFF0 is -16, which with origin 1 at
    // position 100 gives 84.
    const s64 llOffset = static_cast<s32>(ulOffset);
    u64 ullPosition = static_cast<u64>(llOffset);
    if (ulOrigin == 1) {
        u64 ullHere = 0;
        if (!Trov::FileSystem::GetPosition(hFile, &ullHere))
            return ~0u;
        ullPosition = ullHere + static_cast<u64>(llOffset);
    } else if (ulOrigin == 2) {
        // Counted backwards from the end: offset 100 in a file of 1000 bytes lands on 900.
        ullPosition = hFile->GetSize() - static_cast<u64>(llOffset);
    }
    if (!Trov::FileSystem::SetPosition(hFile, &ullPosition))
        return ~0u;
    return static_cast<u32>(ullPosition);
}

void SND_fn_vCloseFileSnd(SND_tdhFile hFile)
{
    if (Trov::FileSystem* pFileSystem = Trov::GetFileSystem(); IsFile(hFile) && pFileSystem)
        pFileSystem->Close(hFile);
}

char SND_fn_cGetDirectorySeparator()
{
    return '\\';
}

u32 SND_fn_bTestFileExistSnd(const char* szName)
{
    if (!szName)
        return 0;
    char szPath[SND_C_ulFilePathSize];
    const SND_st_UpperHalfCalls& calls = SND_fn_stUpperHalfCalls();
    SND_cl_SoundArchive* pStream = calls.m_pfnGetStreamDevice();
    // Streams are tried unlocalised first, then localised. The bank archive is asked last, and
    // only with the localisation now loaded.
    if (HasFileOn(pStream, szName, 0, szPath, sizeof szPath) || HasFileOn(pStream, szName, 1, szPath, sizeof szPath))
        return 1;
    const u8 ucLocalised = calls.m_pfnGetLocalisedLoad();
    return HasFileOn(calls.m_pfnGetBankDevice(), szName, ucLocalised, szPath, sizeof szPath) ? 1 : 0;
}

u32 SND_fn_ulGetFileSize(SND_tdhFile hFile)
{
    // 0 also stands for a bad handle or a file without positions, so it doesn't prove the file
    // empty.
    if (!IsFile(hFile) || !(hFile->GetMode() & Trov::FileModePositionable))
        return 0;
    return static_cast<u32>(hFile->GetSize());
}

// ---- streams ----

u32 SND_fn_bInitStreamAsyncSnd(u32, f32 fBufferingFactor)
{
    if (!g_bStreamsStarted) {
        g_fBufferingFactor = fBufferingFactor;
        Trov::AddLibraryUser();
        g_bStreamsStarted = true;
    }
    return 1;
}

void SND_fn_vDesInitStreamAsyncSnd()
{
    if (!g_bStreamsStarted)
        return;
    Trov::RemoveLibraryUser();
    g_bStreamsStarted = false;
}

SND_tdhStream SND_fn_hCreateStreamAsyncSnd(const char* szName, s32 lRate)
{
    if (!szName)
        return SND_fn_hNoStream();
    char szPath[SND_C_ulStreamPathSize];
    const SND_st_UpperHalfCalls& calls = SND_fn_stUpperHalfCalls();
    SND_cl_SoundArchive* pArchive = calls.m_pfnGetStreamDevice();
    // The second lookup runs only when the first fails, so szPath is left holding the path that
    // was found.
    if (!HasFileOn(pArchive, szName, 0, szPath, sizeof szPath) &&
        !HasFileOn(pArchive, szName, 1, szPath, sizeof szPath))
        return SND_fn_hNoStream();
    auto* pStream = static_cast<SND_st_StreamAsync*>(SND_fn_pAlloc(sizeof(SND_st_StreamAsync)));
    if (!pStream)
        return SND_fn_hNoStream();
    *pStream = SND_st_StreamAsync{};
    pStream->m_lRate = lRate;

    const char* szArchive = calls.m_pfnGetArchiveFileName(pArchive);
    // The stream opens the whole archive, not the entry, which is why offsets below are counted
    // from the archive's start.
    pStream->m_pArchive = szArchive ? Trov::OpenAsynchFile(szArchive) : nullptr;
    // The record is handed out even when the archive didn't open; it is then marked not valid, and
    // start makes no reader for it.
    pStream->m_ulValid = pStream->m_pArchive != nullptr;
    u32 ulIndex = 0;
    Trov::BigFileDevice* pDevice = calls.m_pfnGetMountedArchive(pArchive);
    const bool bFound = pDevice && calls.m_pfnFindFile(pArchive, szPath, &ulIndex);
    pStream->m_ullBase = bFound ? pDevice->GetFileOffset(ulIndex) : ~0ull;
    pStream->m_ulEntrySize = bFound ? pDevice->GetFileSize(ulIndex) : 0;
    return pStream;
}

void SND_fn_vStartStreamAsyncSnd(SND_tdhStream hStream, u32 ulStart, u32 ulLength)
{
    if (!IsStream(hStream))
        return;
    // Turns the entry's offset into the first byte to read: an entry at 1000 started at 200 reads
    // from 1200.
    hStream->m_ullBase += ulStart;
    hStream->m_ulRequested = ulLength;
    hStream->m_ulDelivered = 0;
    if (!hStream->m_pArchive)
        return;
    // The record holds one reader, so an earlier transfer is dropped before its pointer is
    // overwritten.
    DeleteReader(hStream);

    u32 ulChunk = SND_C_ulDefaultStreamChunk;
    if (hStream->m_lRate != SND_C_lDefaultStreamRate) {
        const f64 dChunk = static_cast<f64>(hStream->m_lRate) * g_fBufferingFactor;
        // Below a default chunk (negative rates included) the default serves.
        ulChunk = dChunk >= 32768.0 && dChunk < 4294967296.0 ? static_cast<u32>(dChunk) : SND_C_ulDefaultStreamChunk;
    }
    hStream->m_ulChunkSize = ulChunk;

    void* pMemory = SND_fn_pAlloc(sizeof(Trov::DeviceStream), alignof(Trov::DeviceStream));
    if (!pMemory)
        return;
    const u8 ucHighPriority = hStream->m_lRate != SND_C_lDefaultStreamRate ? 1 : 0;
    hStream->m_pReader = new (pMemory) Trov::DeviceStream(ulChunk, hStream->m_ullBase, ulLength, ucHighPriority);
    hStream->m_pReader->SetFile(hStream->m_pArchive, false);
    hStream->m_pReader->Seek(hStream->m_ullBase);
}

SND_tdeStreamState SND_fn_eSynchStreamAsyncSnd(SND_tdhStream hStream, u32 ulWanted, void* pDestination,
                                               u32* pulDelivered)
{
    // Cleared before any return, so a caller told to wait or refused reads a count of 0.
    if (pulDelivered)
        *pulDelivered = 0;
    // A null handle is refused like -1 rather than read through.
    if (!IsStream(hStream))
        return SND_E_StreamInvalid;
    Trov::DeviceStream* pReader = hStream->m_pReader;
    u32 ulAvailable = 0;
    if (pReader) {
        pReader->PollRead();
        ulAvailable = pReader->GetUnread() + pReader->GetQueuedBytes();
    }
    // Held in 64 bits so that the sums below can't wrap.
    const u64 ullDelivered = hStream->m_ulDelivered;
    SND_tdeStreamState eState;
    if (ulAvailable >= ulWanted) {
        // Enough has arrived. With 60000 delivered of 68000, a wish for 8000 ends the stream; one
        // for 4000 lets it go on.
        eState = ullDelivered + ulWanted >= hStream->m_ulRequested ? SND_E_StreamDone : SND_E_StreamGoesOn;
    } else if (ullDelivered + ulAvailable == hStream->m_ulRequested) {
        // Less than wanted, but it is all that was left: 65536 delivered and 4464 there make up a
        // request of 70000, so the short rest is handed over as the end.
        eState = SND_E_StreamDone;
    } else {
        const u64 ullPast = hStream->m_ullBase + ullDelivered + ulAvailable;
        const u64 ullSize = hStream->m_pArchive ? hStream->m_pArchive->GetSize() : 0;
        // The archive's size is the one it had when opened: one cut short
        // since shows in reads that fail, which come to nothing however
        // often they are tried. A disk may fail a read once and serve it
        // the next time, so only reads failing again and again in a row
        // end the transfer.
        if (ullPast >= ullSize || (pReader && pReader->GetFailedReads() >= SND_C_ulFailedReadsForCut))
            eState = SND_E_StreamEndOfFile;
        else if (ulWanted <= hStream->m_ulChunkSize)
            return SND_E_StreamWait;
        else
            eState = SND_E_StreamTooLarge;
    }
    // Waiting returned above with nothing taken. The other states still hand over what is there,
    // even at the end of the file.
    const u32 ulCount = ulWanted < ulAvailable ? ulWanted : ulAvailable;
    const u32 ulCopied = pReader && ulCount && pDestination ? pReader->Read(pDestination, ulCount) : 0;
    // Counts what the reader really gave, not what was asked. Without a destination nothing is
    // copied and the count stands still.
    hStream->m_ulDelivered += ulCopied;
    if (pulDelivered)
        *pulDelivered = ulCopied;
    return eState;
}

u32 SND_fn_bIsLastStreamAsyncDoneSnd(SND_tdhStream hStream)
{
    if (!IsStream(hStream) || !hStream->m_pReader)
        return 0;
    Trov::DeviceStream* pReader = hStream->m_pReader;
    pReader->PollRead();
    // Delivered is capped at requested so that the difference can't wrap below zero. With 80000 of
    // 100000 delivered, 20000 are left; the answer is 1 once they are all buffered and fit in a
    // chunk.
    const u64 ullLeft = hStream->m_ulRequested - u64(hStream->m_ulDelivered < hStream->m_ulRequested
                                                         ? hStream->m_ulDelivered
                                                         : hStream->m_ulRequested);
    const u64 ullBuffered = u64(pReader->GetUnread()) + pReader->GetQueuedBytes();
    return ullBuffered >= ullLeft && ullLeft <= hStream->m_ulChunkSize ? 1 : 0;
}

void SND_fn_vFreeStreamRecord(SND_st_StreamAsync* pStream)
{
    // The reader works on the archive file, so it has to go before that file is closed.
    DeleteReader(pStream);
    if (Trov::FileSystem* pFileSystem = Trov::GetFileSystem(); pStream->m_pArchive && pFileSystem)
        pFileSystem->Close(pStream->m_pArchive);
    SND_fn_vFree(pStream);
}

void SND_fn_vDestroyStreamAsyncSnd(SND_tdhStream hStream)
{
    if (IsStream(hStream))
        SND_fn_vFreeStreamRecord(hStream);
}
