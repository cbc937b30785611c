#pragma once
// The multitrack splitter: 2 to 16 tracks of one MTT file or object play in
// sync from one source. Each track's decoder reads its own bytes from the
// splitter, which reads the MTT data chunk by chunk and queues each chunk's
// part for every track in pooled buffers.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool.h"

class CMttTrackQueue;

constexpr u32 SND_C_ulMttMaxTracks = 16;
constexpr u32 SND_C_ulMttFormat = 0x100008;
constexpr u32 SND_C_ulMttChunkId = 3;

class TMttSplitter : public CSingleInputTool {
public:
    TMttSplitter();
    ~TMttSplitter() override;
    bool IsInputFormatCompatible(const SToolFormat& stFormat) override;
    // The bytes of the caller's track.
    s32 Read(SToolReadRequest* pRequest, u32* pulDelivered, CTool* pReader, u32 ulSelector) override;

    // Buffers the track queues hold, in use or not.
    u32 GetPooledBufferCount() const;
    // The editor id of the multitrack whose data it splits, for its lines.
    void SetOwner(u32 ulEditorId) { m_ulOwnerId = ulEditorId; }

private:
    friend bool SND_fn_bSetMttTrackCount(TMttSplitter* pSplitter, u32 ulTracks);
    friend bool SND_fn_bAttachMttTrack(TMttSplitter* pSplitter, CTool* pReader, u32 ulIndex);
    friend bool SND_fn_bRestartMtt(TMttSplitter* pSplitter);
// The bytes of a track's lap (every lap reads the same data), once the
// input's end has been read the first time; ~0 until then.
u64 SND_fn_ullMttLapBytes(const TMttSplitter* pSplitter, u32 ulTrack);
    friend u64 SND_fn_ullMttLapBytes(const TMttSplitter* pSplitter, u32 ulTrack);
    friend u32 SND_fn_ulMttTrackHead(const TMttSplitter* pSplitter, u32 ulTrack, const u8** ppHead);
// The granule position of a track's last Ogg page: true only once its lap's
// bytes are known and they are whole pages, the last of which ends a packet.
bool SND_fn_bMttTrackLastGranule(const TMttSplitter* pSplitter, u32 ulTrack, u64* pullGranule);
    friend bool SND_fn_bMttTrackLastGranule(const TMttSplitter* pSplitter, u32 ulTrack, u64* pullGranule);

    struct InitialTrack {
        u32 m_ulLength;
        const u8* m_pucData;
        u32 m_ulConsumed;
        bool m_bDone;
    };

    s32 Fail(const char* szMessage);
    // A fault every read of every track meets again: said once for the
    // multitrack (for this splitter when it was not told which). Answers -1.
    // The fault number is the key it is said once for: one number a
    // meaning, or one fault met first silences another.
    s32 FailEachRead(u32 ulFault, const char* szMessage);
    // Damaged data: the splitter ends, and the damage, met again at every
    // play of every voice, is said as FailEachRead says it.
    s32 FailOnData(u32 ulFault, const char* szMessage);
    // A failure for want of memory: said with the multitrack it plays, when
    // it was told which.
    s32 FailForMemory();
    void FreeInitial();
    void FreeQueues();
    // The header and the initial block: 0, 5, 6 or -1.
    s32 ReadStart();
    // Chunks until the track has ulNeed more bytes queued.
    s32 ReadChunks(u32 ulNeed, u32 ulTrack);
    // What the track's queue holds of the bytes asked, its end marked as
    // reached: 0, 4, 6 or -1.
    s32 PullQueued(u32 ulTrack, u8* pucOut, u32 ulWanted, u32* pulPulled);
    // Checks a chunk's header and counts against what arrived, then queues
    // each track's part.
    s32 SplitChunk(u32 ulGot, u32* pulTrackBytes, u32 ulTrack);

    u8* m_pucChunk = nullptr;
    u32 m_ulChunkCapacity = 0;
    bool m_bInputEnded = false;
    bool m_abEnded[SND_C_ulMttMaxTracks] = {};
    bool m_bInitialRead = false;
    bool m_bEndNotice = false;
    u32 m_ulTracks = 0;
    u32 m_aulHeader[7] = {};
    u8* m_pucInitial = nullptr;
    InitialTrack m_astInitial[SND_C_ulMttMaxTracks] = {};
    CMttTrackQueue* m_apQueues[SND_C_ulMttMaxTracks] = {};
    CTool* m_apReaders[SND_C_ulMttMaxTracks] = {};
    bool m_abInitialPending[SND_C_ulMttMaxTracks] = {};
    // Per track: the bytes read from the input since its start, and those of
    // a whole lap once its end has been read.
    u64 m_aullReadBytes[SND_C_ulMttMaxTracks] = {};
    u64 m_aullLapBytes[SND_C_ulMttMaxTracks] = {};
    bool m_bLapBytesKnown = false;
    // Per track: the first bytes of its data as the first lap read them (its
    // data format's header, which may tell its frames).
    static constexpr u32 kHeadBytes = 64;
    u8 m_aaucHead[SND_C_ulMttMaxTracks][kHeadBytes] = {};
    u32 m_aulHeadFill[SND_C_ulMttMaxTracks] = {};
    void KeepHead(u32 ulTrack, const u8* pucBytes, u32 ulCount);
    // Per track: its first lap's bytes walked as Ogg pages, page by page
    // (headers, segment tables, bodies skipped), keeping the granule
    // position of the last page whole so far. Bytes that are no page stop
    // the walk for good.
    struct PageWalk {
        u8 m_aucHeader[27];
        u32 m_ulHeaderFill;
        u32 m_ulTableLeft;  // segment table bytes not yet read
        u32 m_ulBodyLeft;   // body bytes still to pass
        u64 m_ullGranule;
        bool m_bPage;       // at least one page whole
        bool m_bBroken;
    };
    PageWalk m_astPages[SND_C_ulMttMaxTracks] = {};
    void WalkPages(u32 ulTrack, const u8* pucBytes, u32 ulCount);
    bool m_bKeepRunning = false;
    bool m_bLapRestart = false;  // read from its start again for a loop
    // The tracks are pulled in turn, one mix block after another: input
    // that was not ready when one track's first pull needed it (the start or
    // any chunk), and came while the others were asked, would be heard a
    // block late on that track for good. The track whose first pull was
    // first refused opens the play; the others' first pulls wait for it
    // (MayOpenStart). One that asks twice while that track never does opens
    // it itself, as that track no longer reads.
    static constexpr u32 kNoOpener = ~0u;
    u32 m_ulStartOpener = kNoOpener;
    bool m_abWaitedForOpener[SND_C_ulMttMaxTracks] = {};
    // Per track: its first pull of the first lap has been answered.
    bool m_abStarted[SND_C_ulMttMaxTracks] = {};
    bool MayOpenStart(u32 ulTrack);
    // A first pull the input cannot fill yet: refused while no track has
    // started, so that all start together; once one has, the track is given
    // what it holds (its start in the same block as the others), 6 if none.
    s32 RefuseFirstPull(u32 ulTrack, u8* pucOut, u32 ulWanted, u32 ulHeld, u32* pulDelivered);
    void MarkStarted(u32 ulTrack);
    // The next lap's start could not be read (an input error, or its end):
    // each track plays to the end it has queued and is then told it is
    // finished.
    bool m_bLapStartFailed = false;
    s32 ReadAfterFailedStart(u32 ulTrack, SToolReadRequest* pRequest, u32* pulDelivered);
    // A source may answer data of no bytes while it has none yet: at the
    // start that is no damage, but a wait, bounded by the answers in a row.
    u32 m_ulEmptyAnswers = 0;
    bool IsEmptyAnswer(s32 lAnswer, u32 ulGot);
    // 6 until the bound, then the damage said once: -1.
    s32 WaitForStart();
    u32 m_ulNextChunkSize = 0;
    u32 m_ulChunkCounter = 0;
    bool m_bHeaderNeeded = true;
    // Bytes of the header, the initial block and a chunk that the input has
    // not given whole yet: they wait for the rest.
    u8 m_aucHeaderBytes[28] = {};
    u32 m_ulHeaderHeld = 0;
    u32 m_ulInitialHeld = 0;
    u32 m_ulChunkHeld = 0;
    // Reads ulSize bytes to pucTo after the *pulHeld it holds, asking again
    // while the input gives bytes; *pulGot is what this call got.
    s32 ReadWhole(u8* pucTo, u32 ulSize, u32* pulHeld, u32* pulGot);
    u32 m_ulOwnerId = 0;
    u32 m_ulFaultsSaid = 0;  // FailEachRead's faults said without an owner
};

// -1 for 0 tracks; else 0 with the splitter in the holder (output: encoded
// bytes), or -1 with nothing left.
s32 SND_fn_lCreateMttSplitter(TMttSplitter** ppTool, u32 ulTracks);
// Refuses counts outside 2..16; resets every track.
bool SND_fn_bSetMttTrackCount(TMttSplitter* pSplitter, u32 ulTracks);
// Refuses a null reader, an index beyond the tracks or a track that has
// another reader.
bool SND_fn_bAttachMttTrack(TMttSplitter* pSplitter, CTool* pReader, u32 ulIndex);
// The first bytes of a track's data (at most 64), as the first lap read
// them; their count, 0 before any.
u32 SND_fn_ulMttTrackHead(const TMttSplitter* pSplitter, u32 ulTrack, const u8** ppHead);
// The granule position of a track's last Ogg page: true only once its lap's
// bytes are known and they are whole pages, the last of which ends a packet.
bool SND_fn_bMttTrackLastGranule(const TMttSplitter* pSplitter, u32 ulTrack, u64* pullGranule);
// The next read starts again with the header; the splitter keeps running when
// all tracks have ended. A track that has not had all its initial bytes yet
// keeps them, ahead of its queue; false when no memory is left for them.
bool SND_fn_bRestartMtt(TMttSplitter* pSplitter);
