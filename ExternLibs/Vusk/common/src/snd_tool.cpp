/*
 * Gives audio stages their default behaviour, and gives one-input stages and the renderer their
 * shared connection rules. Sound is pulled: PullFrom calls the source's Process and, on an end
 * code, marks the calling stage finished as well. A stage's state decides whether it may produce,
 * and IsRunning translates the other states into result codes. Inputs are held as plain pointers,
 * and disconnecting one does not destroy it.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool.h"

namespace {

// Connect, Reconnect and Disconnect of a one-input tool and of the renderer
// follow the same rules; only the port and the format check differ.
template <class T>
s32 ReconnectInput(T* pSelf, CTool* pPrevious, CTool* pInput, s32 lPort)
{
    // pPrevious came in by value, so it still names the old input after Disconnect has cleared the
    // member.
    if (!pSelf->Disconnect(lPort))
        return 0;
    if (pSelf->Connect(pInput) != -1)
        return 1;
    // The refused input is answered with 0, but the old one is put back so the stage is not left
    // without a source.
    pSelf->Connect(pPrevious);
    return 0;
}

bool TakeInput(CTool* pInput, bool bAccepted, u32* pulInputCount, CTool** ppInput)
{
    // Count and pointer change together or not at all, so a refused input leaves the caller as it
    // was.
    if (*pulInputCount != 0 || !pInput || !bAccepted)
        return false;
    ++*pulInputCount;
    *ppInput = pInput;
    return true;
}

// A null tool gives a zeroed format. RDRenderer::Connect depends on this, since it asks for the
// format before TakeInput turns a null input away.
SToolFormat FormatOf(const CTool* pTool)
{
    SToolFormat stFormat = {};
    if (pTool)
        pTool->GetFormat(&stFormat);
    return stFormat;
}

}  // namespace

// ---- CTool ----

bool SND_fn_bIsToolFormatSupported(const SToolFormat& stFormat)
{
    return stFormat.m_ulSampleType != SND_C_ulSampleUnset &&
           (stFormat.m_ulChannels == 1 || stFormat.m_ulChannels == 2);
}

bool CTool::IsFormatSupported(const SToolFormat& stFormat)
{
    return SND_fn_bIsToolFormatSupported(stFormat);
}

// A refused format leaves the current one in force.
bool CTool::SetFormat(const SToolFormat& stFormat)
{
    if (!IsFormatSupported(stFormat))
        return false;
    m_stFormat = stFormat;
    return true;
}

void CTool::SetVolume(SndReal) {}

void CTool::Seek(u32) {}

SndReal CTool::GetPosition(u32)
{
    return SND_C_rToolNoPosition;
}

void CTool::SeekTime(SndReal) {}

f32 CTool::GetTime()
{
    return -1.0f;
}

s32 CTool::Query()
{
    return 0;
}

// Only a running stage can be paused. A finished one stays finished, so a later Resume cannot
// start it again.
void CTool::Pause()
{
    if (m_ulState == SND_C_ulToolRunning)
        m_ulState = SND_C_ulToolPausedState;
}

void CTool::Resume()
{
    if (m_ulState == SND_C_ulToolPausedState)
        m_ulState = SND_C_ulToolRunning;
}

bool CTool::IsFinished()
{
    return m_ulState == SND_C_ulToolFinishedState;
}

s32 CTool::Read(SToolReadRequest*, u32*, CTool*, u32)
{
    return SND_C_lToolError;
}

// A stage that produces samples has to override this; the default answers an error.
s32 CTool::Process(SToolBuffer*, u32*, CTool*)
{
    return SND_C_lToolError;
}

// Returns to running from any state, finished included, which Resume does not do.
void CTool::Reset()
{
    m_ulState = SND_C_ulToolRunning;
}

CTool::~CTool()
{
    m_hData.Release();
}

void CTool::GetFormat(SToolFormat* pOut) const
{
    *pOut = m_stFormat;
}

// Writes the two outputs only when it answers false. A caller that gets true has to set the count
// itself, as PullFrom does.
bool CTool::IsRunning(u32* pulCount, s32* plResult) const
{
    if (m_ulState == SND_C_ulToolRunning)
        return true;
    *pulCount = 0;
    *plResult = m_ulState == SND_C_ulToolPausedState     ? SND_C_lToolPaused
                : m_ulState == SND_C_ulToolFinishedState ? SND_C_lToolFinished
                                                         : SND_C_lToolError;
    return false;
}

// ---- single input ----

s32 CSingleInputTool::Connect(CTool* pInput)
{
    // Tested ahead of TakeInput so that an occupied stage or a null input never reaches the format
    // check.
    if (m_ulInputCount != 0 || !pInput)
        return -1;
    return TakeInput(pInput, IsInputFormatCompatible(FormatOf(pInput)), &m_ulInputCount, &m_pInput) ? 0 : -1;
}

s32 CSingleInputTool::Reconnect(CTool* pInput, s32 lPort)
{
    return ReconnectInput(this, m_pInput, pInput, lPort);
}

// Port 0 is the only one. The count must drop with the pointer, because Connect refuses while it
// is not 0.
s32 CSingleInputTool::Disconnect(s32 lPort)
{
    if (lPort != 0 || m_ulInputCount == 0)
        return 0;
    --m_ulInputCount;
    m_pInput = nullptr;
    return 1;
}

s32 CSingleInputTool::PullFrom(CTool* pSource, SToolBuffer* pBuffer, u32* pulProduced)
{
    s32 lResult;
    if (!IsRunning(pulProduced, &lResult))
        return lResult;
    *pulProduced = 0;
    if (!pSource)
        return SND_C_lToolError;
    u32 ulGot = 0;
    const s32 lCode = pSource->Process(pBuffer, &ulGot, this);
    // Codes outside the known range become an error, and the count stays 0 even if the source
    // wrote one.
    if (lCode <= SND_C_lToolError || lCode > SND_C_lToolSilenceEndNear)
        return SND_C_lToolError;
    // The last block still goes out with its end code and frame count. The next pull stops at
    // IsRunning, which answers finished without asking the source again.
    if (lCode == SND_C_lToolFinished || lCode == SND_C_lToolEnd)
        m_ulState = SND_C_ulToolFinishedState;
    *pulProduced = ulGot;
    return lCode;
}

bool CDecoderTool::IsInputFormatCompatible(const SToolFormat& stFormat)
{
    return stFormat.m_ulSampleType == SND_C_ulSampleEncoded;
}

// The memory belongs to the engine's allocator, so the destructor is called by hand and the block
// is given back with SND_fn_vFree, not delete. The holder is cleared first, so a second call finds
// nothing to do.
void SND_fn_vDestroyTool(CTool** ppHolder)
{
    if (!ppHolder || !*ppHolder)
        return;
    CTool* pTool = *ppHolder;
    *ppHolder = nullptr;
    pTool->~CTool();
    SND_fn_vFree(pTool);
}

void SND_fn_vReleaseDecoder(CDecoderTool** ppDecoder)
{
    SND_fn_vDestroyTool(ppDecoder);
}

// ---- RDRenderer ----

RDRenderer::~RDRenderer() = default;

// Unlike a one-input tool, which answers port 0, the renderer answers the port named by
// GetInputPort, and Disconnect accepts that one alone.
s32 RDRenderer::Connect(CTool* pInput)
{
    if (!TakeInput(pInput, SND_fn_bIsToolFormatSupported(FormatOf(pInput)), &m_ulInputCount, &m_pInput))
        return -1;
    return GetInputPort();
}

s32 RDRenderer::Reconnect(CTool* pInput, s32 lPort)
{
    return ReconnectInput(this, m_pInput, pInput, lPort);
}

s32 RDRenderer::Disconnect(s32 lPort)
{
    if (m_ulInputCount == 0 || lPort != GetInputPort())
        return 0;
    --m_ulInputCount;
    m_pInput = nullptr;
    return 1;
}

SndReal RDRenderer::GetLatency()
{
    return 0;
}

SndReal RDRenderer::GetUpdatePeriod()
{
    return GetLatency();
}

void RDRenderer::SetNbAudibleVoices(u32) {}

void RDRenderer::NoOperation15() {}

s32 RDRenderer::Query16()
{
    return 0;
}

s32 RDRenderer::IsEaxAvailable()
{
    return 0;
}

const void* RDRenderer::GetDefaultOcclusionMaterial()
{
    return &m_stFormat + 1;
}

s32 RDRenderer::Query19()
{
    return 0;
}

s32 RDRenderer::Query20()
{
    return 0;
}

s32 RDRenderer::Query21(u32, u32, u32, u32, u32, u32)
{
    return 0;
}

s32 RDRenderer::CanPlayInHardware(const void*, const _SoundParam*)
{
    return 0;
}

s32 RDRenderer::DestroyStreamBuffer(void*)
{
    return 0;
}

s32 RDRenderer::SetStreamBufferParams(void*, const _SoundParam*, const void*)
{
    return 0;
}

s32 RDRenderer::Query25(void*, const _tdstBlockResourceMem*)
{
    return 0;
}

void* RDRenderer::CreateStreamBuffer(CTool*, const _tdstBlockResourceMem*, s32, u32, const _SoundParam*, const void*)
{
    return nullptr;
}

u32 RDRenderer::GetStreamBufferState(void*)
{
    return 4;
}

void RDRenderer::LoadResource(const _tdstBlockResourceDisk*, _tdstBlockResourceMem*, void*, u32) {}

void RDRenderer::PurgeCachedVoices(void*) {}

bool RDRenderer::SetFormat(const SToolFormat& stFormat)
{
    if (!SND_fn_bIsToolFormatSupported(stFormat))
        return false;
    m_stFormat = stFormat;
    return true;
}

void RDRenderer::GetFormat(SToolFormat* pOut) const
{
    *pOut = m_stFormat;
}

// Measures from the listener to the sound. The sound's own roll-off counts only when its flag is
// set; otherwise null is passed in its place.
f32 RD_fn_fDistanceVolume(const _SoundParam* pParams, const _SND_tdstVectorFloat* pListener)
{
    const _SND_tdstVectorFloat d = {pParams->m_stPosition.x - pListener->x, pParams->m_stPosition.y - pListener->y,
                                    pParams->m_stPosition.z - pListener->z};
    const _RollOffParam* pRollOff = pParams->m_ulFlags & SND_C_ulParamOwnRollOff ? &pParams->m_stRollOff : nullptr;
    return SND_fn_fDistanceToVolumeEx(SND_fn_fPseudoNormeVectorSnd(&d), pRollOff);
}
