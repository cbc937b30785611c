/*
 * Delivers encoded sound bytes to a reader from a streamed file, from a loaded memory object, or
 * from a memory part followed by the rest in a file. SND_fn_lCreateStreamSource picks the kind
 * from the description. A source is opened or attached first, then read in pieces until a read
 * returns the end code, and it can be moved with Seek. File streams share one count of open
 * streams, kept under the tool lock and held against the project's limit. A stream gives its place
 * up early once everything left is buffered.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_stream_sources.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_directories.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"

#include <cstdio>
#include <cstring>

namespace {

// File streams whose stream runs and is not handed over yet; only under the
// tool lock.
u32 g_ulOpenStreams = 0;

constexpr u32 kNameSize = 255;

// A delta of -1 works through unsigned wrap: 3 + 0xFFFFFFFF is 2.
void ChangeOpenStreams(s32 lDelta)
{
    EnterCriticalSectionTool_("SStream");
    g_ulOpenStreams += static_cast<u32>(lDelta);
    QuitCriticalSectionTool();
}

void Report(u32 ulError, const char* szMessage)
{
    SND_fn_vDisplayErrorEx(ulError, szMessage, SND_C_ulErrorLevelError);
}

// The file of a description and where its data starts in it. A name found
// for the same data before (bNamed) is kept: a looping voice reopens its
// file on every lap under the tool lock alone, and looking the name up in
// the data directories takes the sound lock.
void BuildFileName(const SND_tdstStreamDesc& stDesc, char* szName, u32* pulOffset, bool bNamed)
{
    const u32 ulId = SND_fn_ulGetEntryObjectId(stDesc.m_ulSoundData);
    // In mode 3 the data lies inside a package, so the offset comes from the package and the
    // description's own is not used. In the other modes each object has its own file, named by its
    // id: 0x1a2b gives "00001a2b.bao".
    if (SND_fn_lGetProjectDataLoadMode() == 3) {
        if (!bNamed)
            SND_fn_vGetPackageStreamFileName(ulId, szName, kNameSize);
        *pulOffset = static_cast<u32>(SND_fn_lGetPackageStreamOffset(ulId));
        return;
    }
    if (!bNamed) {
        char szPlain[16];
        std::snprintf(szPlain, sizeof szPlain, "%08x.bao", ulId);
        SND_fn_vResolveFileName(szPlain, szName, kNameSize);
    }
    *pulOffset = stDesc.m_ulFileOffset;
}

// Needs a T derived from CStreamSource. Returns null when there is no memory; otherwise the source
// is to be given back through SND_fn_vDestroyTool, not delete.
template <class T>
T* NewSource()
{
    void* pMemory = SND_fn_pAlloc(sizeof(T), 4);
    if (!pMemory)
        return nullptr;
    T* pSource = new (pMemory) T;
    // Lets an owner that holds only a base pointer release the source, as SZeroLatencyStream does
    // with its memory part.
    pSource->m_pfnRelease = [](CStreamSource** ppSource) { SND_fn_vDestroyTool(ppSource); };
    return pSource;
}

u32 Min(u32 a, u32 b)
{
    return a < b ? a : b;
}

}  // namespace

bool SND_fn_bTooManyStreams(u32 ulDataId)
{
    const s32 lLimit = SND_fn_lGetProjectStreamParam();
    EnterCriticalSectionTool_("SND_fn_bTooManyStreams");
    const u32 ulOpen = g_ulOpenStreams;
    // With a limit of 4 and 4 streams open, the next one is refused. A negative limit becomes a
    // huge u32 and so hardly limits at all. The count is copied under the lock, so the message
    // printed after it states the number that was judged.
    const bool bTooMany = ulOpen >= static_cast<u32>(lLimit);
    QuitCriticalSectionTool();
    // A game starting a streamed sound again and again at the limit meets it
    // at every start: said once for the sound data.
    if (bTooMany && SND_fn_bFirstReport(SND_C_ulReportTooManyStreams, ulDataId)) {
        char szText[160];
        std::snprintf(szText, sizeof szText,
                      "Too Many Streaming ::SStream: streamed sound data 0x%08x is not played, %u streams being open "
                      "(the project's limit).",
                      ulDataId, ulOpen);
        Report(8, szText);
    }
    return bTooMany;
}

u32 SND_fn_ulGetOpenStreamCount()
{
    EnterCriticalSectionTool_("SND_fn_ulGetOpenStreamCount");
    const u32 ulCount = g_ulOpenStreams;
    QuitCriticalSectionTool();
    return ulCount;
}

// ---- CStreamSource ----

CStreamSource::CStreamSource()
{
    m_stFormat.m_ulSampleType = SND_C_ulSampleEncoded;
}

// A source stands at the head of the chain and takes no input, so connecting is refused and no
// input format is compatible.
s32 CStreamSource::Connect(CTool*)
{
    return -1;
}

s32 CStreamSource::Reconnect(CTool*, s32)
{
    return 0;
}

s32 CStreamSource::Disconnect(s32)
{
    return 0;
}

bool CStreamSource::IsInputFormatCompatible(const SToolFormat&)
{
    return false;
}

// An id set by hand wins over the one from the handle; 0 means none was set.
u32 CStreamSource::GetDataId() const
{
    return m_ulDataId ? m_ulDataId : SND_fn_ulGetEntryObjectId(m_hData.GetId());
}

// ---- SStream ----

SStream::~SStream()
{
    // The two handles never name the same stream, since a hand-over clears m_hStream, so each
    // stream is destroyed once.
    if (m_hStream != SND_fn_hNoStream())
        SND_fn_vDestroyStreamAsyncSnd(m_hStream);
    if (m_hHandOver != SND_fn_hNoStream())
        SND_fn_vDestroyStreamAsyncSnd(m_hHandOver);
    Uncount();
}

// The flag makes this harmless to repeat: hand-over, end, reopening and destruction all call it,
// yet the slot is returned once.
void SStream::Uncount()
{
    if (!m_bCounted)
        return;
    m_bCounted = false;
    ChangeOpenStreams(-1);
}

SndReal SStream::GetPosition(u32)
{
    return m_ulState == SND_C_ulToolFinishedState ? SND_C_rToolPositionFinished : static_cast<SndReal>(m_ulPosition);
}

// The description is kept because Seek opens the file again from it.
bool SStream::Open(const SND_tdstStreamDesc& stDesc)
{
    m_stOpened = stDesc;
    m_bOpened = true;
    return OpenFrom(0);
}

// ulSkip must not exceed the described size, or the unsigned subtractions below would wrap; Seek
// clamps it first. Returns false at the streaming limit or when the file cannot be opened.
bool SStream::OpenFrom(u32 ulSkip)
{
    const SND_tdstStreamDesc& stDesc = m_stOpened;
    // Opened again (a new place, a new lap) while its file is still read,
    // the stream gives up that read and its slot first: it takes one slot,
    // never its own twice, and a voice alone at the limit may reopen.
    if (m_hStream != SND_fn_hNoStream()) {
        SND_fn_vDestroyStreamAsyncSnd(m_hStream);
        m_hStream = SND_fn_hNoStream();
        m_ulToRead = 0;
        m_ulRequested = 0;
    }
    Uncount();
    if (SND_fn_bTooManyStreams(SND_fn_ulGetEntryObjectId(stDesc.m_ulSoundData)))
        return false;
    u32 ulOffset = 0;
    // The stored name is good only for the sound data it was built for, so the data's id is
    // remembered beside it.
    const bool bNamed = m_szFileName[0] && m_ulNamedData == stDesc.m_ulSoundData;
    BuildFileName(stDesc, m_szFileName, &ulOffset, bNamed);
    m_ulNamedData = stDesc.m_ulSoundData;
    m_hStream = SND_fn_hCreateStreamAsyncSnd(m_szFileName, static_cast<s32>(stDesc.m_ulRate));
    if (m_hStream == SND_fn_hNoStream()) {
        char szText[kNameSize + 128];
        std::snprintf(szText, sizeof szText,
                      "streamed sound data 0x%x: %s is in no stream archive (none mounted, or not in it); not played.",
                      SND_fn_ulGetEntryObjectId(stDesc.m_ulSoundData), m_szFileName);
        Report(8, szText);
        return false;
    }
    // With the data at offset 2048, a size of 1000 and a skip of 300, reading starts at 2348 and
    // covers 700 bytes.
    SND_fn_vStartStreamAsyncSnd(m_hStream, ulOffset + ulSkip, stDesc.m_ulSize - ulSkip);
    m_ulRequested = stDesc.m_ulSize - ulSkip;
    m_ulToRead = stDesc.m_ulSize - ulSkip;
    // The slot is taken only once the stream exists, so the failed paths above have nothing to
    // give back.
    m_bCounted = true;
    ChangeOpenStreams(1);
    return true;
}

void SStream::DropHandOver()
{
    if (m_hHandOver != SND_fn_hNoStream())
        SND_fn_vDestroyStreamAsyncSnd(m_hHandOver);
    m_hHandOver = SND_fn_hNoStream();
    m_ulHandOverToRead = 0;
    m_ulHandOverSize = 0;
}

// Moves to a byte counted from the start of the opened part, and sets a finished source running
// again. A place at or past the end opens nothing, and the next read returns the end.
void SStream::Seek(u32 ulPosition)
{
    if (!m_bOpened)
        return;
    // The bytes buffered ahead are of the old place: the file is streamed
    // again from the new one. Refused there (the streaming limit), the
    // source has no stream and the next read ends the voice.
    DropHandOver();
    const u32 ulSkip = ulPosition < m_stOpened.m_ulSize ? ulPosition : m_stOpened.m_ulSize;
    m_bEnded = false;
    m_bEndedShort = false;
    m_ulPosition = ulSkip;
    m_ulState = SND_C_ulToolRunning;
    if (ulSkip < m_stOpened.m_ulSize && OpenFrom(ulSkip))
        return;
    // Still needed when the place is the end: OpenFrom was not called then, and the old stream may
    // be running.
    if (m_hStream != SND_fn_hNoStream())
        SND_fn_vDestroyStreamAsyncSnd(m_hStream);
    m_hStream = SND_fn_hNoStream();
    m_ulToRead = 0;
    m_ulRequested = 0;
    Uncount();
}

// Opens nothing itself, so it succeeds only while a stream opened earlier is still held.
bool SStream::Attach(const SND_tdstStreamDesc&, const SNDObjectHandle& hData)
{
    m_hData.Assign(hData);
    return m_hStream != SND_fn_hNoStream();
}

// phStream must point to m_hStream or m_hHandOver, as the address decides which counters are
// cleared. Only m_hStream can hold a slot in the open stream count.
void SStream::EndStream(SND_tdhStream* phStream, u32* pulToRead, bool bReport, SND_tdeStreamState eState)
{
    if (bReport) {
        char szMessage[400];
        if (eState == SND_E_StreamEndOfFile)
            std::snprintf(szMessage, sizeof szMessage,
                          "End of file %s occured too soon (file is probably corrupted).", m_szFileName);
        else
            std::snprintf(szMessage, sizeof szMessage, "Unexpected error %d while streaming %s.",
                          static_cast<s32>(eState), m_szFileName);
        Report(13, szMessage);
    }
    SND_fn_vDestroyStreamAsyncSnd(*phStream);
    *phStream = SND_fn_hNoStream();
    // Read before the count is zeroed: bytes still owed mean that the sound ended short.
    m_bEndedShort = *pulToRead > 0;
    *pulToRead = 0;
    if (phStream == &m_hStream) {
        m_ulRequested = 0;
        Uncount();
    } else {
        m_ulHandOverSize = 0;
    }
    m_bEnded = true;
}

// Takes one piece from the given stream and turns its state into a tool result. Wait leaves the
// stream open for another try, as does a request too large when ulSelector is 0; other unexpected
// states are reported and end the stream.
s32 SStream::Poll(SND_tdhStream* phStream, u32* pulToRead, SToolReadRequest* pRequest, u32* pulDelivered,
                  u32 ulSelector, bool bHandOver)
{
    u32 ulGot = 0;
    const SND_tdeStreamState eState =
        SND_fn_eSynchStreamAsyncSnd(*phStream, Min(pRequest->m_ulSize, *pulToRead), pRequest->m_pBytes, &ulGot);
    // Clamped so that the subtraction below cannot wrap under zero.
    ulGot = Min(ulGot, *pulToRead);
    *pulToRead -= ulGot;
    *pulDelivered = ulGot;
    switch (eState) {
    case SND_E_StreamGoesOn:
        // The counts moved over already exclude this read: with 5000 bytes left and 1000
        // delivered, 4000 go to the hand-over. The near-end result tells the reader that the next
        // lap can be opened while these bytes drain.
        if (!bHandOver && SND_fn_bIsLastStreamAsyncDoneSnd(*phStream)) {
            // Everything left is buffered: the disk is free for other voices.
            m_hHandOver = m_hStream;
            m_ulHandOverToRead = m_ulToRead;
            m_ulHandOverSize = m_ulRequested;
            m_hStream = SND_fn_hNoStream();
            m_ulToRead = 0;
            m_ulRequested = 0;
            Uncount();
            return SND_C_lToolEndNear;
        }
        return SND_C_lToolData;
    case SND_E_StreamDone:
        EndStream(phStream, pulToRead, false, eState);
        return SND_C_lToolEnd;
    case SND_E_StreamWait:
        return SND_C_lToolNotReady;
    case SND_E_StreamTooLarge:
        if (ulSelector == 0)
            return SND_C_lToolNotReady;
        [[fallthrough]];
    default:
        EndStream(phStream, pulToRead, true, eState);
        return SND_C_lToolEnd;
    }
}

s32 SStream::Read(SToolReadRequest* pRequest, u32* pulDelivered, CTool*, u32 ulSelector)
{
    *pulDelivered = 0;
    // The end flag stays up until the next read, which then counts from 0 for the new lap. Seek
    // clears the flag itself, so the position it sets survives.
    if (m_bEnded) {
        m_bEnded = false;
        m_bEndedShort = false;
        m_ulPosition = 0;
    }
    s32 lResult;
    if (!IsRunning(pulDelivered, &lResult))
        return lResult;
    // The handed-over bytes come first. If the file was opened again for a new lap meanwhile,
    // m_hStream already holds that lap and must wait until the old one has drained and returned
    // its end.
    if (m_hHandOver != SND_fn_hNoStream())
        lResult = Poll(&m_hHandOver, &m_ulHandOverToRead, pRequest, pulDelivered, ulSelector, true);
    else if (m_hStream != SND_fn_hNoStream())
        lResult = Poll(&m_hStream, &m_ulToRead, pRequest, pulDelivered, ulSelector, false);
    else
        return SND_C_lToolEnd;
    m_ulPosition += *pulDelivered;
    return lResult;
}

// ---- SMemorySource ----

bool SMemorySource::Open(const SND_tdstStreamDesc&)
{
    return true;
}

// Finds the loaded object and resets the source to its first byte. Fails with a report if the
// object is not loaded; data shorter than described is still accepted and cut to what is held.
bool SMemorySource::Attach(const SND_tdstStreamDesc& stDesc, const SNDObjectHandle& hData)
{
    Reset();
    m_hData.Assign(hData);
    u32 ulHeld = 0;
    if (!SND_fn_pGetAtomicData(stDesc.m_ulMemoryObject, &ulHeld)) {
        char szMessage[64];
        std::snprintf(szMessage, sizeof szMessage, "Atomic object 0x%X has not been loaded!\n",
                      SND_fn_ulGetEntryObjectId(stDesc.m_ulMemoryObject));
        Report(20, szMessage);
        return false;
    }
    m_stDesc = stDesc;
    m_stFormat.m_ulSampleType = SND_C_ulSampleEncoded;
    m_ulPosition = 0;
    // Never past the bytes the object holds, whatever the description says.
    m_ulSize = Min(stDesc.m_ulSize, ulHeld);
    m_bEndedShort = false;
    const u32 ulId = SND_fn_ulGetEntryObjectId(stDesc.m_ulMemoryObject);
    if (ulHeld < stDesc.m_ulSize && SND_fn_bFirstReport(SND_C_ulReportCutData, ulId)) {
        char szMessage[160];
        std::snprintf(szMessage, sizeof szMessage,
                      "Sound data 0x%X holds %u of the %u bytes it states: its voices end early.", ulId, ulHeld,
                      stDesc.m_ulSize);
        Report(13, szMessage);
    }
    m_bNoticeGiven = false;
    // Half a second of bytes, halved as a u32: a rate past what a real holds
    // would turn negative and give the notice at the first read.
    m_ulThreshold = stDesc.m_ulRate / 2;
    return true;
}

void SMemorySource::Seek(u32 ulPosition)
{
    // A place past the data, however far (a time past the sound's end), is
    // its end: the next read ends the voice with no byte.
    m_ulPosition = ulPosition < m_ulSize ? ulPosition : m_ulSize;
    m_ulState = SND_C_ulToolRunning;
    m_bEndedShort = false;
}

SndReal SMemorySource::GetPosition(u32)
{
    return m_ulState == SND_C_ulToolFinishedState ? SND_C_rToolPositionFinished : static_cast<SndReal>(m_ulPosition);
}

s32 SMemorySource::Read(SToolReadRequest* pRequest, u32* pulDelivered, CTool*, u32)
{
    s32 lResult;
    if (!IsRunning(pulDelivered, &lResult))
        return lResult;
    *pulDelivered = 0;
    u32 ulHeld = 0;
    // The data is looked up at each read instead of keeping a pointer, so an object unloaded or
    // shrunk since Attach gives an error, not a stale read.
    const u8* pData = SND_fn_pGetAtomicData(m_stDesc.m_ulMemoryObject, &ulHeld);
    if (!pData || ulHeld < m_ulSize)
        return SND_C_lToolError;
    const u32 ulLeft = m_ulPosition < m_ulSize ? m_ulSize - m_ulPosition : 0;
    const u32 ulGot = Min(pRequest->m_ulSize, ulLeft);
    std::memcpy(pRequest->m_pBytes, pData + m_ulPosition, ulGot);
    m_ulPosition += ulGot;
    *pulDelivered = ulGot;
    // The read that takes the last byte also returns the end: 800 bytes read by 400 give data or
    // the near-end notice, then 400 bytes with the end. A request that cannot be filled ends the
    // source too.
    if (ulGot == pRequest->m_ulSize && m_ulPosition != m_ulSize) {
        if (!m_bNoticeGiven && m_ulSize - m_ulPosition <= m_ulThreshold) {
            m_bNoticeGiven = true;
            return SND_C_lToolEndNear;
        }
        return SND_C_lToolData;
    }
    m_ulState = SND_C_ulToolFinishedState;
    m_bEndedShort = m_ulSize < m_stDesc.m_ulSize;
    return SND_C_lToolEnd;
}

// ---- SZeroLatencyStream ----

SZeroLatencyStream::~SZeroLatencyStream()
{
    CStreamSource* pMemory = m_pMemory;
    m_pMemory = nullptr;
    if (pMemory)
        pMemory->m_pfnRelease(&pMemory);
}

// Splits a description into its memory and file halves. The file holds only what follows the
// memory part: with base offset 1000, a part of 300 and a size of 2000, the file half starts at
// 1000 with 1700 bytes. A lap starting at 1500 has skip 500, past the part, so it reads from 1200
// at its full size.
void SZeroLatencyStream::PrepareCopies(const SND_tdstStreamDesc& stDesc)
{
    m_stMemoryDesc = stDesc;
    m_stFileDesc = stDesc;
    m_ulMemorySize = m_ulPartSize;
    m_stMemoryDesc.m_ulStreamed = 0;
    m_stMemoryDesc.m_ulMemoryObject = m_ulPartObject;
    m_stMemoryDesc.m_ulSize = m_ulMemorySize;
    m_ulSkip = stDesc.m_ulFileOffset - m_ulBaseOffset;
    if (m_ulSkip < m_ulMemorySize) {
        m_stFileDesc.m_ulFileOffset = stDesc.m_ulFileOffset - m_ulSkip;
        const u32 ulAhead = m_ulMemorySize - m_ulSkip;
        m_stFileDesc.m_ulSize = stDesc.m_ulSize > ulAhead ? stDesc.m_ulSize - ulAhead : 0;
    } else {
        m_stFileDesc.m_ulFileOffset = stDesc.m_ulFileOffset - m_ulMemorySize;
    }
}

// The file is opened even when playing starts in memory, so that it can load while the memory part
// is heard.
bool SZeroLatencyStream::Open(const SND_tdstStreamDesc& stDesc)
{
    PrepareCopies(stDesc);
    if (!SStream::Open(m_stFileDesc))
        return false;
    if (m_ulSkip < m_ulMemorySize)
        m_pMemory->Open(m_stMemoryDesc);
    return true;
}

// Open must come first, as it prepares the two descriptions used here and opens the stream that
// SStream::Attach checks for.
bool SZeroLatencyStream::Attach(const SND_tdstStreamDesc&, const SNDObjectHandle& hData)
{
    if (!SStream::Attach(m_stFileDesc, hData))
        return false;
    if (m_ulSkip < m_ulMemorySize) {
        if (!m_pMemory->Attach(m_stMemoryDesc, hData))
            return false;
        m_pMemory->SetBytePosition(m_ulSkip);
    }
    m_ulLogicalPosition = m_ulSkip;
    m_ulMemoryEnd = m_ulMemorySize;
    return true;
}

void SZeroLatencyStream::Seek(u32 ulPosition)
{
    // The place is counted from the start of what was opened last (a lap
    // starts at its loop part), the logical position from the data's start.
    const u64 ullAt = u64(m_ulSkip) + ulPosition;
    // Held at the top of u32 instead of wrapping to a place near the start.
    const u32 ulAt = ullAt < 0xFFFFFFFFull ? static_cast<u32>(ullAt) : 0xFFFFFFFFu;
    if (ulAt < m_ulMemoryEnd) {
        m_pMemory->SetDataId(GetDataId());
        m_pMemory->Seek(ulAt);
    }
    // The file part opened holds the bytes from the memory part's end, or
    // from the lap's start when that lies past it: it is streamed again from
    // the place's byte in it, or from its start for a place in memory.
    const u32 ulFileStart = m_ulSkip < m_ulMemoryEnd ? m_ulMemoryEnd : m_ulSkip;
    // With skip 100 and a memory part of 300, position 500 is data byte 600, so the file half is
    // sought to 300. With skip 500 the file half starts at 500, and position 50 seeks it to 50.
    SStream::Seek(ulAt > ulFileStart ? ulAt - ulFileStart : 0);
    m_ulLogicalPosition = ulAt;
}

SndReal SZeroLatencyStream::GetPosition(u32)
{
    return m_ulState == SND_C_ulToolFinishedState ? SND_C_rToolPositionFinished
                                                  : static_cast<SndReal>(m_ulLogicalPosition);
}

// Fills one request from both halves where it crosses the border: with 300 bytes in memory, a read
// of 200 at 250 takes 50 from memory and puts 150 from the file after them.
s32 SZeroLatencyStream::Read(SToolReadRequest* pRequest, u32* pulDelivered, CTool* pReader, u32 ulSelector)
{
    *pulDelivered = 0;
    const u32 ulWanted = pRequest->m_ulSize;
    const u32 ulFromMemory = m_ulLogicalPosition < m_ulMemoryEnd ? Min(ulWanted, m_ulMemoryEnd - m_ulLogicalPosition) : 0;
    u32 ulFileGot = 0;
    s32 lFileResult = SND_C_lToolData;
    if (ulFromMemory < ulWanted) {
        SToolReadRequest stFile = {ulWanted - ulFromMemory, static_cast<u8*>(pRequest->m_pBytes) + ulFromMemory};
        lFileResult = SStream::Read(&stFile, &ulFileGot, pReader, ulSelector);
        // The file is tried before memory is touched. If it gives nothing, no memory byte has been
        // used up and the same request can be made again.
        if (ulFileGot == 0) {
            if (m_bFirstRead && lFileResult == SND_C_lToolNotReady)
                Report(13, "Zero latency streaming: memory part is too small.");
            m_bFirstRead = false;
            return lFileResult;
        }
        m_bFirstRead = false;
    }
    u32 ulMemoryGot = 0;
    s32 lMemoryResult = SND_C_lToolData;
    if (ulFromMemory > 0) {
        SToolReadRequest stMemory = {ulFromMemory, pRequest->m_pBytes};
        lMemoryResult = m_pMemory->Read(&stMemory, &ulMemoryGot, pReader, ulSelector);
        // The end of the memory part is not the end of the sound, so it is passed on as plain
        // data.
        if (lMemoryResult == SND_C_lToolEnd || lMemoryResult == SND_C_lToolEndNear)
            lMemoryResult = SND_C_lToolData;
    }
    *pulDelivered = ulFileGot + ulMemoryGot;
    m_ulLogicalPosition += *pulDelivered;
    return ulFromMemory == ulWanted ? lMemoryResult : lFileResult;
}

// ---- creation ----

s32 SND_fn_lCreateFileStream(CStreamSource** ppTool, const SND_tdstStreamDesc& stDesc, const SNDObjectHandle& hData)
{
    SStream* pStream = NewSource<SStream>();
    if (!pStream) {
        Report(10, "SStream: allocation failed.");
        return -1;
    }
    pStream->GetHandle().Assign(hData);
    if (!pStream->Open(stDesc)) {
        SND_fn_vDestroyTool(&pStream);
        return -1;
    }
    *ppTool = pStream;
    return 0;
}

s32 SND_fn_lCreateMemorySource(CStreamSource** ppTool, const SND_tdstStreamDesc& stDesc,
                               const SNDObjectHandle& hData)
{
    SMemorySource* pSource = NewSource<SMemorySource>();
    if (!pSource)
        return -1;
    if (!pSource->Attach(stDesc, hData)) {
        SND_fn_vDestroyTool(&pSource);
        return -1;
    }
    *ppTool = pSource;
    return 0;
}

s32 SND_fn_lCreateZeroLatencyStream(CStreamSource** ppTool, const SND_tdstStreamDesc& stDesc,
                                    const SNDObjectHandle& hData)
{
    SZeroLatencyStream* pStream = NewSource<SZeroLatencyStream>();
    if (!pStream)
        return -1;
    pStream->GetHandle().Assign(hData);
    // Fixed at creation: the description of a later lap may start further on, and its skip is
    // measured from this offset.
    pStream->m_ulBaseOffset = stDesc.m_ulFileOffset;
    pStream->m_ulTotalSize = stDesc.m_ulSize;
    pStream->m_ulPartObject = stDesc.m_ulMemoryPartObject;
    pStream->m_ulPartSize = stDesc.m_ulMemoryPartSize;
    // Reads the part fields set above and fills m_stMemoryDesc, which the memory source is then
    // created from.
    pStream->PrepareCopies(stDesc);
    CStreamSource* pMemory = nullptr;
    if (SND_fn_lCreateMemorySource(&pMemory, pStream->m_stMemoryDesc, hData) != 0) {
        SND_fn_vDestroyTool(&pStream);
        return -1;
    }
    // From here the stream owns the memory source, so destroying the stream on a later failure
    // releases both.
    pStream->m_pMemory = static_cast<SMemorySource*>(pMemory);
    if (!pStream->Open(stDesc) || !pStream->Attach(stDesc, hData)) {
        SND_fn_vDestroyTool(&pStream);
        return -1;
    }
    *ppTool = pStream;
    return 0;
}

// Unstreamed data plays from memory, and streamed data without a memory object from its file. A
// memory part of 300 bytes out of 2000 gives the combined stream, while a part of all 2000 needs
// no file and plays from memory alone.
s32 SND_fn_lCreateStreamSource(CStreamSource** ppTool, const SND_tdstStreamDesc& stDesc,
                               const SNDObjectHandle& hData)
{
    if (stDesc.m_ulStreamed == 0)
        return SND_fn_lCreateMemorySource(ppTool, stDesc, hData);
    if (stDesc.m_ulMemoryObject == 0)
        return SND_fn_lCreateFileStream(ppTool, stDesc, hData);
    if (stDesc.m_ulMemoryPartSize < stDesc.m_ulSize)
        return SND_fn_lCreateZeroLatencyStream(ppTool, stDesc, hData);
    SND_tdstStreamDesc stWhole = stDesc;
    stWhole.m_ulMemoryObject = stDesc.m_ulMemoryPartObject;
    stWhole.m_ulStreamed = 0;
    return SND_fn_lCreateMemorySource(ppTool, stWhole, hData);
}
