#pragma once
// The first tools of a software voice: they deliver the coded bytes of one
// sound to the decoder behind them, from a loaded atomic object, from a file
// streamed under the project's streaming limit, or from a memory part
// followed by the file (a zero-latency stream).
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool.h"

// Where a sound's bytes are, as the voice classes describe it (36 bytes).
struct SND_tdstStreamDesc {
    u32 m_ulStreamed;          // 0: the whole data lies in memory
    u32 m_ulMemoryObject;      // entry of the atomic object with the data (0: pure file stream)
    u32 m_ulSoundData;         // entry of the sound data object whose id names the file
    u32 m_ulMemoryPartObject;  // entry of the object with the memory part
    u32 m_ulMemoryPartSize;
    u32 m_ulFileOffset;        // outside the package mode
    u32 m_ulRate;              // bytes per second: the stream's rate parameter
    u32 m_ulSize;
    u32 m_ulReserved;
};
static_assert(sizeof(SND_tdstStreamDesc) == 36);

// A source has no input; its output is encoded bytes.
class CStreamSource : public CTool {
public:
    CStreamSource();
    s32 Connect(CTool* pInput) override;
    s32 Reconnect(CTool* pInput, s32 lPort) override;
    s32 Disconnect(s32 lPort) override;
    bool IsInputFormatCompatible(const SToolFormat& stFormat) override;
    // 19
    virtual bool Open(const SND_tdstStreamDesc& stDesc) = 0;
    // 20
    virtual bool Attach(const SND_tdstStreamDesc& stDesc, const SNDObjectHandle& hData) = 0;

    // The sound data its faults name and are said once for: a voice may
    // read its own copy of a sample's bytes, whose faults are the sample's.
    // 0: the data of its handle.
    void SetDataId(u32 ulId) { m_ulDataId = ulId; }
    u32 GetDataId() const;

    // Destroys the source; the holder is cleared.
    void (*m_pfnRelease)(CStreamSource** ppSource) = nullptr;

private:
    u32 m_ulDataId = 0;
};

class SStream : public CStreamSource {
public:
    ~SStream() override;
    // Streams the file again from that byte of the data; at or past its end
    // the next read ends.
    void Seek(u32 ulPosition) override;
    SndReal GetPosition(u32 ulUnused) override;
    s32 Read(SToolReadRequest* pRequest, u32* pulDelivered, CTool* pReader, u32 ulSelector) override;
    // Starts the file stream; false at the streaming limit or without a file.
    bool Open(const SND_tdstStreamDesc& stDesc) override;
    // True when a stream is open.
    bool Attach(const SND_tdstStreamDesc& stDesc, const SNDObjectHandle& hData) override;

    u32 GetBytePosition() const { return m_ulPosition; }

private:
    // Polls a stream for what it has and answers as its state says.
    s32 Poll(SND_tdhStream* phStream, u32* pulToRead, SToolReadRequest* pRequest, u32* pulDelivered,
             u32 ulSelector, bool bHandOver);
    void EndStream(SND_tdhStream* phStream, u32* pulToRead, bool bReport, SND_tdeStreamState eState);
    void Uncount();
    // Starts the file stream of the description last opened at that byte.
    bool OpenFrom(u32 ulSkip);
    void DropHandOver();

    SND_tdstStreamDesc m_stOpened = {};
    bool m_bOpened = false;  // a description was opened
    SND_tdhStream m_hStream = SND_fn_hNoStream();
    SND_tdhStream m_hHandOver = SND_fn_hNoStream();
    u32 m_ulPosition = 0;
    bool m_bEnded = false;
    u32 m_ulRequested = 0;
    u32 m_ulHandOverSize = 0;
    u32 m_ulToRead = 0;
    u32 m_ulHandOverToRead = 0;
    bool m_bCounted = false;
    char m_szFileName[256] = {};
    u32 m_ulNamedData = 0;  // the sound data entry m_szFileName was found for
};

class SMemorySource : public CStreamSource {
public:
    void Seek(u32 ulPosition) override;
    SndReal GetPosition(u32 ulUnused) override;
    s32 Read(SToolReadRequest* pRequest, u32* pulDelivered, CTool* pReader, u32 ulSelector) override;
    bool Open(const SND_tdstStreamDesc& stDesc) override;
    // Takes the atomic object's data; false while it is not loaded.
    bool Attach(const SND_tdstStreamDesc& stDesc, const SNDObjectHandle& hData) override;

    void SetBytePosition(u32 ulPosition) { m_ulPosition = ulPosition; }

private:
    SND_tdstStreamDesc m_stDesc = {};
    u32 m_ulPosition = 0;
    u32 m_ulSize = 0;
    bool m_bNoticeGiven = false;
    u32 m_ulThreshold = 0;  // the bytes of 0.5 s
};

// The memory part first, then the file, which holds the bytes after it.
class SZeroLatencyStream : public SStream {
public:
    ~SZeroLatencyStream() override;
    void Seek(u32 ulPosition) override;
    SndReal GetPosition(u32 ulUnused) override;
    s32 Read(SToolReadRequest* pRequest, u32* pulDelivered, CTool* pReader, u32 ulSelector) override;
    bool Open(const SND_tdstStreamDesc& stDesc) override;
    bool Attach(const SND_tdstStreamDesc& stDesc, const SNDObjectHandle& hData) override;

private:
    friend s32 SND_fn_lCreateZeroLatencyStream(CStreamSource** ppTool, const SND_tdstStreamDesc& stDesc,
                                               const SNDObjectHandle& hData);
    void PrepareCopies(const SND_tdstStreamDesc& stDesc);

    SMemorySource* m_pMemory = nullptr;
    SND_tdstStreamDesc m_stMemoryDesc = {};
    SND_tdstStreamDesc m_stFileDesc = {};
    u32 m_ulBaseOffset = 0;
    // The memory part as the data was made: a description of a later place
    // (a loop's lap) may leave it out, yet the file still starts after it.
    u32 m_ulPartObject = 0;
    u32 m_ulPartSize = 0;
    u32 m_ulMemorySize = 0;
    u32 m_ulMemoryEnd = 0;
    u32 m_ulLogicalPosition = 0;
    u32 m_ulSkip = 0;
    u32 m_ulTotalSize = 0;
    bool m_bFirstRead = true;
};

// Each answers 0 with the source in the holder, or -1 with nothing left.
s32 SND_fn_lCreateFileStream(CStreamSource** ppTool, const SND_tdstStreamDesc& stDesc, const SNDObjectHandle& hData);
s32 SND_fn_lCreateMemorySource(CStreamSource** ppTool, const SND_tdstStreamDesc& stDesc,
                               const SNDObjectHandle& hData);
s32 SND_fn_lCreateZeroLatencyStream(CStreamSource** ppTool, const SND_tdstStreamDesc& stDesc,
                                    const SNDObjectHandle& hData);
// The source a description asks for.
s32 SND_fn_lCreateStreamSource(CStreamSource** ppTool, const SND_tdstStreamDesc& stDesc,
                               const SNDObjectHandle& hData);

// True when the open file streams reach the project's limit; said once for
// the sound data (its object id) a stream was refused for.
bool SND_fn_bTooManyStreams(u32 ulDataId);
u32 SND_fn_ulGetOpenStreamCount();
