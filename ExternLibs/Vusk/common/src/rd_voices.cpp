/*
 * Turns a voice's sound parameters into Direct Sound calls on its attack and loop buffers, and
 * starts them. RD_fn_bApplyParamsToPair sets up both buffers before play, using
 * RD_fn_vApplyParams, which sets frequency, volume and either pan or position on one buffer.
 * RD_fn_bPlayPair then starts the attack, or the loop when there is no attack, and
 * RD_fn_bContinueWithLoop hands a playing attack over to its loop.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_hardware_voices.h"

#include "ExternLibs/Vusk/common/src/rd_sound3d_internal.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_buffer_ex.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_microphones.h"
#include "trov/core/trov_float_cast.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace {

// Pan positions 0 to 128, with the centre at 64.
constexpr u32 kPanEntries = 129;
constexpr s32 kSilentVolume = -10000;  // hundredths of a dB

// Hundredths of a dB of a 16.16 dB value, truncated.
s32 Hundredths(SndReal rDb)
{
    // -6.5 dB is -425984 in 16.16 and gives -650. The product is made in 64 bits, since times 100
    // it can pass 32.
    return static_cast<s32>(static_cast<s64>(rDb) * 100 / 65536);
}

// A buffer's volume runs from silence to full scale; it cannot be louder.
s32 BufferVolume(s32 lHundredths)
{
    return lHundredths < kSilentVolume ? kSilentVolume : lHundredths > 0 ? 0 : lHundredths;
}

// 2000 x log10 of the side's share, so that each halving of one side's
// share moves the pan by about 6 dB.
std::array<s32, kPanEntries> MakePanTable()
{
    std::array<s32, kPanEntries> table{};
    // The two ends are set by hand, as the formulas would take the logarithm of 0 at one and
    // divide by 0 at the other. Between them, 32 gives -602, 64 gives 0 and 96 gives 602; in
    // Direct Sound negative values are to the left.
    table[0] = -10000;
    table[kPanEntries - 1] = 10000;
    for (u32 i = 1; i <= 64; ++i)
        table[i] = static_cast<s32>(std::lround(2000.0 * std::log10(i / 64.0)));
    for (u32 i = 65; i < kPanEntries - 1; ++i)
        table[i] = static_cast<s32>(std::lround(2000.0 * std::log10(64.0 / (128.0 - i))));
    return table;
}

}  // namespace

s32 RD_fn_lGetPanTableEntry(u32 ulPan)
{
    static const std::array<s32, kPanEntries> s_PanTable = MakePanTable();
    // A pan above 128 is held at the last entry, fully right.
    return s_PanTable[ulPan < kPanEntries ? ulPan : kPanEntries - 1];
}

void RD_fn_vApplyParams(DSBufferEx* pBuffer, const _SoundParam* pParams, u32 ulFrequency,
                        const _tdstBlockResourceMem* pRes, bool bAtOnce)
{
    IDirectSoundBuffer8* pDS = pBuffer->GetBuffer();
    if (!pDS || !pParams)
        return;
    const u32 ulSample = pRes ? pRes->m_ulEditorId : 0;
    // The pitch is a 16.16 factor: 98304, or 1.5, on 22050 Hz gives 33075. The product needs 64
    // bits.
    u64 ullFrequency = (static_cast<u64>(static_cast<u32>(pParams->m_rPitch)) * ulFrequency) >> 16;
    if (ullFrequency < 100 || ullFrequency > 200000) {
        // Parameters come every update: said once per sample, and played at
        // the nearest frequency the device takes rather than refused there.
        if (SND_fn_bFirstReport(SND_C_ulReportPitch, ulSample)) {
            char szText[128];
            std::snprintf(szText, sizeof szText,
                          "sample 0x%08X: frequency %.0f out of range for Direct Sound; played at %u",
                          ulSample, static_cast<f64>(ullFrequency), ullFrequency < 100 ? 100u : 200000u);
            SND_fn_vDisplayErrorEx(29, szText, SND_C_ulErrorLevelError);
        }
        ullFrequency = ullFrequency < 100 ? 100 : 200000;
    }
    SND_fn_bCheckDSResult(pDS->SetFrequency(static_cast<DWORD>(ullFrequency)), "SetFrequency");

    if (!pBuffer->Is3DOn()) {
        _PrivateSoundParam stPrivate = {};
        SND_fn_vSndParToPrivSndPar(pParams, &stPrivate, E_PositionStereoPan);
        // A buffer with a 3D interface was made without pan control, so only its volume is set
        // while 3D is off.
        if (!pBuffer->Get3DBuffer())
            SND_fn_bCheckDSResult(pDS->SetPan(RD_fn_lGetPanTableEntry(stPrivate.m_ucPan)), "SetPan");
        const s32 lVolume = Hundredths(stPrivate.m_rVolume);
        SND_fn_bCheckDSResult(pDS->SetVolume(BufferVolume(lVolume)), "SetVolume");
        return;
    }
    const SND_st_MicrophoneData& rListener = RDSound3D::GetListenerCopy();
    // The distance volume is in dB, hence the 100 to reach hundredths. It is added here because
    // the card's own roll-off is kept out of play by RD_fn_bApplyParamsToPair.
    const s32 lVolume = Hundredths(pParams->m_rVolume) +
                        Trov::FloatToInt<s32>(RD_fn_fDistanceVolume(pParams, &rListener.m_stPosition) * 100.0f, -9600);
    SND_fn_bCheckDSResult(pDS->SetVolume(BufferVolume(lVolume)), "SetVolume");
    // Without a position the frequency and volume set above still hold, and the buffer stays where
    // it was.
    if (pParams->m_ulFlags & SND_C_ulParamNoPosition) {
        if (SND_fn_bFirstReport(SND_C_ulReportVoice, ulSample)) {
            char szText[128];
            std::snprintf(szText, sizeof szText,
                          "sample 0x%08X: no position specified for a 3D buffer; position requested for 3D buffers.",
                          ulSample);
            SND_fn_vDisplayErrorEx(29, szText, SND_C_ulErrorLevelError);
        }
        return;
    }
    IDirectSound3DBuffer8* p3D = pBuffer->Get3DBuffer();
    // Deferred settings take effect only when the listener's deferred settings are committed, so
    // several voices can move together.
    const DWORD ulApply = bAtOnce ? DS3D_IMMEDIATE : DS3D_DEFERRED;
    const _SND_tdstVectorFloat& rPosition = pParams->m_stPosition;
    // A source that moves with the listener has no relative speed, so Direct Sound adds no Doppler
    // shift.
    const _SND_tdstVectorFloat& rVelocity =
        pParams->m_ulFlags & SND_C_ulParamNoDoppler ? rListener.m_stVelocity : pParams->m_stVelocity;
    // Direct Sound's axes are left-handed, so z changes sign, for the velocity below as well.
    SND_fn_bCheckDSResult(p3D->SetPosition(rPosition.x, rPosition.y, -rPosition.z, ulApply), "SetPosition");
    SND_fn_bCheckDSResult(p3D->SetVelocity(rVelocity.x, rVelocity.y, -rVelocity.z, ulApply), "SetVelocity");
    pBuffer->SetOcclusion(&pParams->m_stOcclusion);
    if (RD_fn_bIsEaxAvailable() && pBuffer->IsInHardware())
        pBuffer->SetEaxObstructionOcclusion(0);
}

// The answer covers the calls made here; failures inside RD_fn_vApplyParams are not part of it.
// With no buffer at all it is true.
bool RD_fn_bApplyParamsToPair(DSBufferEx* pAttack, DSBufferEx* pLoop, const _SoundParam* pParams, u32 ulFrequency,
                              const _tdstBlockResourceMem* pRes, bool bAtOnce)
{
    bool bOk = true;
    for (DSBufferEx* pBuffer : {pAttack, pLoop}) {
        if (!pBuffer)
            continue;
        // bOk comes last in the expression, so the call is made even after an earlier one has
        // failed.
        bOk = SND_fn_bCheckDSResult(pBuffer->SetVolume(kSilentVolume), "SetVolume") && bOk;
        bOk = SND_fn_bCheckDSResult(pBuffer->SetVolume(0), "SetVolume") && bOk;
        RD_fn_vApplyParams(pBuffer, pParams, ulFrequency, pRes, bAtOnce);
    }
    const DSBufferEx* pFirst = pAttack ? pAttack : pLoop;
    if (!pFirst || !pFirst->Is3DOn())
        return bOk;
    // The roll-off is the engine's (in the volume), not the card's.
    const DWORD ulApply = bAtOnce ? DS3D_IMMEDIATE : DS3D_DEFERRED;
    for (DSBufferEx* pBuffer : {pAttack, pLoop}) {
        IDirectSound3DBuffer8* p3D = pBuffer ? pBuffer->Get3DBuffer() : nullptr;
        if (!p3D)
            continue;
        // Direct Sound lowers the volume only beyond the minimum distance, and 1.0e9 puts that out
        // of reach of ordinary positions.
        bOk = SND_fn_bCheckDSResult(p3D->SetMinDistance(1.0e9f, ulApply), "SetMinDistance") && bOk;
        bOk = SND_fn_bCheckDSResult(p3D->SetMaxDistance(1.0e9f, ulApply), "SetMaxDistance") && bOk;
    }
    return bOk;
}

namespace {

bool ReadyBufferToPlay(DSBufferEx* pBuffer)
{
    // A buffer made with DSBCAPS_LOCDEFER gets its voice only here or at play. Acquired first, it
    // is already placed when the EAX settings are made.
    if (!SND_fn_bCheckDSResult(pBuffer->AcquireResources(0, 0, nullptr), "AcquireResources"))
        return false;
    if (RD_fn_bIsEaxAvailable()) {
        pBuffer->SetEaxRoom();
        pBuffer->SetEaxObstructionOcclusion(1);
    }
    return true;
}

}  // namespace

// Starts one buffer only: with both present, the loop waits for RD_fn_bContinueWithLoop.
// bFallAtTheEnd matters only for an attack without a loop.
bool RD_fn_bPlayPair(DSBufferEx* pAttack, DSBufferEx* pLoop, u32 ulPriority, bool bFallAtTheEnd)
{
    DSBufferEx* pBuffer = pAttack ? pAttack : pLoop;
    if (!pBuffer || !ReadyBufferToPlay(pBuffer))
        return false;
    // The attack buffer ends inside the loop's wave (its run-on): heard to
    // its end before the loop comes, it falls into the silence after it.
    DS_fn_bFallIntoTheEnd(pBuffer->GetBuffer(), (pAttack && pLoop) || (pAttack && bFallAtTheEnd) ? TRUE : FALSE);
    // The attack plays once; a loop without an attack repeats from the start.
    return SND_fn_bCheckDSResult(pBuffer->Play(0, ulPriority, pAttack ? 0 : DSBPLAY_LOOPING), "Play") != 0;
}

// From ulAttackSize on, a slot's attack buffer holds the same bytes as the start of its loop
// buffer: with an attack of 30000, byte 32000 there is byte 2000 of the loop. The loop is readied
// before the hand-over, so that it can start at once.
bool RD_fn_bContinueWithLoop(DSBufferEx* pAttack, DSBufferEx* pLoop, u32 ulAttackSize)
{
    // Refused when the attack has nothing left to hand over: the caller
    // starts the loop itself, and no error is said.
    return pAttack && pLoop && ReadyBufferToPlay(pLoop) &&
           pLoop->ContinueFrom(pAttack, ulAttackSize, 0, DSBPLAY_LOOPING) == DS_OK;
}
