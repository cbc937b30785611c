#include "ExternLibs/Vusk/common/src/rd_sound3d_internal.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_buffer_ex.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_stream_buffer.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_deferred_calls.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"

#include "platform/win32/win32_process.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_thread.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr u32 kBlockBytes = 1024;
constexpr u32 kStepMilliseconds = 10;
constexpr u32 kThreadStack = 128000;

}  // namespace

// The stop event is a system event, not a core one: the step waits for it
// and the tool lock at once.
class RD_cl_MixerThread : public Trov::Thread {
public:
    explicit RD_cl_MixerThread(RDSound3D* pRenderer) : m_pRenderer(pRenderer)
    {
        SetStackSize(kThreadStack);
        SetPriority(Trov::PriorityAboveNormal);
        SetName("Sound mixer");
    }

    void Run() override
    {
        while (WaitForSingleObject(m_pRenderer->GetStopEvent(), kStepMilliseconds) == WAIT_TIMEOUT)
            m_pRenderer->MixStep();
    }

private:
    RDSound3D* m_pRenderer;
};

Trov::Thread* RD_fn_pStartMixerThread(RDSound3D* pRenderer)
{
    void* pMemory = SND_fn_pAlloc(sizeof(RD_cl_MixerThread), alignof(RD_cl_MixerThread));
    if (!pMemory)
        return nullptr;
    auto* pThread = new (pMemory) RD_cl_MixerThread(pRenderer);
    if (!pThread->Start()) {
        Trov::LogF(Trov::LogError, "kova: sound: the mixing thread cannot start (%s); the sound output is not opened\n",
                   std::strerror(pThread->GetStartError()));
        pThread->~RD_cl_MixerThread();
        SND_fn_vFree(pMemory);
        return nullptr;
    }
    return pThread;
}

void RD_fn_vJoinMixerThread(Trov::Thread* pThread)
{
    if (!pThread)
        return;
    pThread->Wait(0);
    pThread->~Thread();
    SND_fn_vFree(pThread);
}

bool RDSound3D::MixStep()
{
    const bool bLocked = SND_fn_vEnterCriticalSectionToolMultipleObjectSnd_(m_hStopEvent);
    if (WaitForSingleObject(m_hStopEvent, 0) == WAIT_OBJECT_0) {
        if (bLocked)
            QuitCriticalSectionTool();
        return false;
    }
    WaitForSingleObject(m_hRendererMutex, INFINITE);
    RD_fn_vSwitchToLoop();
    RD_fn_vRefillStreamBuffers(RD_C_ulStreamPlaying, RD_C_ulStreamEnding);
    FeedOutputBuffer();
    ReleaseMutex(m_hRendererMutex);
    if (!bLocked)
        return true;
    // What the players put off during the pull may take the sound lock (a
    // theme's next part makes its player): it runs with both locks taken in
    // their order, sound then tool, never waiting for the sound lock while
    // the tool lock is held alone. When the sound lock is taken it waits
    // for the next step or the sound task's update; an owner going away
    // takes its calls with it.
    const bool bPending = SND_fn_ulGetDeferredCallCount() != 0;
    QuitCriticalSectionTool();
    if (bPending && SND_fn_bTryEnterCriticalSectionThreadSnd()) {
        if (SND_fn_vEnterCriticalSectionToolMultipleObjectSnd_(m_hStopEvent)) {
            SND_fn_vRunDeferredCalls();
            QuitCriticalSectionTool();
        }
        SND_fn_vQuitCriticalSectionThreadSnd();
    }
    return true;
}

// Distances are counted in bytes the device has taken since the ring was
// opened, never between two ring offsets: a mixer away for longer than the
// ring would otherwise see the device less than a lap ahead, take its own
// stale mix for queued sound and leave the device playing it again. The ring
// is played from its start and never moved, so a count's ring offset is the
// count modulo the ring.
void RDSound3D::FeedOutputBuffer()
{
    DWORD ulPlay = 0;
    DWORD ulWrite = 0;
    u64 ullTaken = 0;
    if (!m_lpDSSecondBuff ||
        !SND_fn_bCheckDSResult(m_lpDSSecondBuff->GetCurrentPosition(&ulPlay, &ulWrite), "GetCurrentPosition(output)") ||
        !DS_fn_bGetTakenBytes(m_lpDSSecondBuff, &ullTaken))
        return;
    const s32 S = static_cast<s32>(GetOutputBufferSize());
    const s32 P = static_cast<s32>(ulPlay);
    const s32 W = static_cast<s32>(ulWrite);
    auto wrap = [S](s32 l) { return l < 0 ? l + S : l; };
    // The gap between the device's own cursors is less than a ring.
    const s32 G = wrap(W - P);
    if (ullTaken <= m_ullLastTaken)
        return;

    // An advance of a ring or more is an underrun whatever its size; held
    // there, it only raises the lead to what the ring can hold.
    const s32 A = static_cast<s32>(std::min<u64>(ullTaken - m_ullLastTaken, static_cast<u64>(S)));
    m_lCursorAdvance = A;
    m_fSmoothedAdvance = m_fSmoothedAdvance == 0.0f ? static_cast<f32>(A) : 0.98f * m_fSmoothedAdvance + 0.02f * A;
    const f32 D = std::fabs(static_cast<f32>(A - static_cast<s32>(m_fSmoothedAdvance)));
    m_fSmoothedDeviation = m_fSmoothedDeviation == 0.0f ? D : 0.98f * m_fSmoothedDeviation + 0.02f * D;
    ++m_ulStepsSinceReset;

    // The device has taken all that was written: what it took past it was
    // silence (the filled mark stops it there), however far it went.
    const bool bUnderrun = ullTaken >= m_ullOutputWritten;
    m_ullLastTaken = ullTaken;

    const f32 E = 5.0f * m_fSmoothedDeviation + 3.0f * m_fSmoothedAdvance;
    m_lTargetLead = std::max(m_lTargetLead, static_cast<s32>(E));
    if (m_lTargetLead < A) {
        m_lTargetLead = A;
        m_ulStepsSinceReset = 0;
    }
    m_lTargetLead = std::max(m_lTargetLead, static_cast<s32>(m_fBytesPerSecond * 0.075f));
    m_lTargetLead = std::min(m_lTargetLead, S - G);
    if (m_ulStepsSinceReset > 1000) {
        if (static_cast<f32>(m_lTargetLead) > E)
            m_lTargetLead = static_cast<s32>(E);
        m_ulStepsSinceReset = 0;
    }

    if (bUnderrun) {
        // Restarted on the whole block the device is in: its bytes before
        // the device's count were taken already (as silence) and are not
        // heard again, so the input starts at the frame the device is at;
        // the next step sees the count move from there. The first feed,
        // however late it comes, starts every voice there at its own start;
        // what follows a gap fades in from that frame.
        m_ulResumeSilentFrames = static_cast<u32>(ullTaken % kBlockBytes) / m_ulBytesPerFrame;
        if (m_ullOutputWritten)
            m_ulResumeFadeLeft = FadeFrames();
        m_ullOutputWritten = m_ullLastTaken = ullTaken / kBlockBytes * kBlockBytes;
        m_ulMixWritePosition = m_ulMixReadPosition = m_ulOutputWritePosition =
            static_cast<u32>(m_ullOutputWritten % static_cast<u64>(S));
    }
    const s32 Q = static_cast<s32>(std::min<u64>(m_ullOutputWritten - std::min(m_ullOutputWritten, ullTaken),
                                                 static_cast<u64>(S)));
    const s32 N = m_lTargetLead - Q;
    if (N < 0)
        return;
    s32 B = std::max(N / static_cast<s32>(kBlockBytes), 1);
    const s32 lRoom = S - Q - G;
    if (B * static_cast<s32>(kBlockBytes) > lRoom)
        B = lRoom / static_cast<s32>(kBlockBytes);
    if (B <= 0)
        return;

    MixBlocks(static_cast<u32>(B));

    const u32 ulBytes = static_cast<u32>(B) * kBlockBytes;
    void* pPart1 = nullptr;
    void* pPart2 = nullptr;
    DWORD ulBytes1 = 0;
    DWORD ulBytes2 = 0;
    auto lock = [&] {
        return m_lpDSSecondBuff->Lock(m_ulOutputWritePosition, ulBytes, &pPart1, &ulBytes1, &pPart2, &ulBytes2, 0);
    };
    HRESULT hResult = lock();
    if (hResult == DSERR_BUFFERLOST) {
        SND_fn_bCheckDSResult(hResult, "Lock(output)");
        m_lpDSSecondBuff->Restore();
        hResult = lock();
    }
    if (!SND_fn_bCheckDSResult(hResult, "Lock(output)"))
        return;
    std::memcpy(pPart1, m_pucStaging + m_ulOutputWritePosition, ulBytes1);
    if (pPart2)
        std::memcpy(pPart2, m_pucStaging, ulBytes2);

    m_ulOutputWritePosition = m_ulMixReadPosition = (m_ulOutputWritePosition + ulBytes) % static_cast<u32>(S);
    m_ulMixedBytesPending =
        static_cast<u32>(wrap(static_cast<s32>(m_ulMixWritePosition) - static_cast<s32>(m_ulOutputWritePosition)));
    u64 ullFrom = m_ullOutputWritten;
    m_ullOutputWritten += ulBytes;
    const auto latency = [&] {
        m_lLatency = static_cast<s32>(std::min<u64>(m_ullOutputWritten - std::min(m_ullOutputWritten, ullTaken),
                                                     static_cast<u64>(S))) + G;
    };
    latency();
    if (!SND_fn_bCheckDSResult(m_lpDSSecondBuff->Unlock(pPart1, ulBytes1, pPart2, ulBytes2), "Unlock(output)"))
        return;
    // Where the device has not been yet (RD_fn_bMarkFilledAheadOfDevice).
    // Moved past a gap, the blocks rise from it as after an underrun; what
    // is left of the rise goes on in the blocks mixed next. Not placed, the
    // device is past the mark, and the next step restarts where it is.
    const auto afterGap = [](void* pContext, u64, u8* pucBytes, u32 ulMoved) {
        auto* pThis = static_cast<RDSound3D*>(pContext);
        const u32 ulChannels = pThis->m_ulBytesPerFrame / 2;
        const u32 ulFrames = ulMoved / pThis->m_ulBytesPerFrame;
        auto* psFrames = reinterpret_cast<s16*>(pucBytes);
        for (u32 f = 0; f < ulFrames && f < pThis->FadeFrames(); ++f)
            RD_fn_vFadeInFrame(psFrames + static_cast<u64>(f) * ulChannels, ulChannels, f, pThis->FadeFrames());
        pThis->m_ulResumeFadeLeft = pThis->FadeFrames() - std::min(ulFrames, pThis->FadeFrames());
    };
    const u64 ullMixed = ullFrom;
    // After an underrun the bytes up to the device's count are silence it
    // took already.
    const u32 ulTakenLead = static_cast<u32>(ullTaken - std::min(ullTaken, ullMixed));
    const bool bMarked = RD_fn_bMarkFilledAheadOfDevice(m_lpDSSecondBuff, 0, &ullFrom, ulTakenLead, ulBytes,
                                                        kBlockBytes, static_cast<u32>(S), RD_C_ulMostFadeTries,
                                                        afterGap, this);
    if (bMarked && ullFrom == ullMixed)
        return;
    if (!bMarked) {
        // The step after restarts at the device's count (an underrun).
        m_ullOutputWritten = ullMixed;
        return;
    }
    m_ullOutputWritten = ullFrom + ulBytes;
    m_ulOutputWritePosition = m_ulMixWritePosition = m_ulMixReadPosition =
        static_cast<u32>(m_ullOutputWritten % static_cast<u64>(S));
    m_ulMixedBytesPending = 0;
    latency();
}

void RDSound3D::MixBlocks(u32 ulCount)
{
    const u32 ulSize = GetOutputBufferSize();
    for (u32 b = 0; b < ulCount; ++b) {
        u8* pBlockStart = m_pucStaging + m_ulMixWritePosition;
        // After a gap the frames of the block the device has passed are
        // silence: the input goes on at the frame the device is at, so none
        // of it is skipped.
        const u32 ulSilent = std::min(m_ulResumeSilentFrames, kBlockBytes / m_ulBytesPerFrame);
        m_ulResumeSilentFrames -= ulSilent;
        std::memset(pBlockStart, 0, ulSilent * m_ulBytesPerFrame);
        u8* pBlock = pBlockStart + ulSilent * m_ulBytesPerFrame;
        const u32 ulBytes = kBlockBytes - ulSilent * m_ulBytesPerFrame;
        const u32 ulFrames = ulBytes / m_ulBytesPerFrame;
        u32 ulProduced = 0;
        s32 lResult = SND_C_lToolError;
        if (m_pInput) {
            SToolBuffer stRequest = {ulFrames, pBlock};
            lResult = m_pInput->Process(&stRequest, &ulProduced, nullptr);
        }
        switch (lResult) {
        case SND_C_lToolSilence:
        case SND_C_lToolSilenceEnd:
        case SND_C_lToolSilenceEndNear:
            std::memset(pBlock, 0, ulBytes);
            break;
        case SND_C_lToolData:
        case SND_C_lToolPaused:
        case SND_C_lToolFinished:
        case SND_C_lToolEnd:
        case SND_C_lToolEndNear:
        case SND_C_lToolNotReady: {
            const u32 ulKept = std::min(ulProduced, ulFrames) * m_ulBytesPerFrame;
            std::memset(pBlock + ulKept, 0, ulBytes - ulKept);
            break;
        }
        default:
            // A failed pull leaves the staging block as it was one lap ago:
            // played again it would repeat old sound, so it is silenced.
            std::memset(pBlock, 0, ulBytes);
            break;
        }
        const u32 ulChannels = m_ulBytesPerFrame / 2;
        auto* psFrames = reinterpret_cast<s16*>(pBlock);
        for (u32 f = 0; f < ulFrames && m_ulResumeFadeLeft; ++f, --m_ulResumeFadeLeft)
            RD_fn_vFadeInFrame(psFrames + static_cast<u64>(f) * ulChannels, ulChannels,
                               FadeFrames() - m_ulResumeFadeLeft, FadeFrames());
        m_ulMixWritePosition = (m_ulMixWritePosition + kBlockBytes) % ulSize;
        const s32 lPending = static_cast<s32>(m_ulMixWritePosition) - static_cast<s32>(m_ulMixReadPosition);
        m_ulMixedBytesPending = lPending == 0 ? ulSize : static_cast<u32>(lPending < 0 ? lPending + static_cast<s32>(ulSize) : lPending);
    }
}
