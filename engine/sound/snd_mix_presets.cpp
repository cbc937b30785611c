/*
 * Adds a preset's dB offsets to the volume lines and decides which preset may do so. Applying one
 * passes a priority test, sets the lines, then puts the preset in the slot of its priority, which
 * holds a reference. Taking it out gives that reference back and applies the highest remaining
 * preset with the old one's restore fade. The slots, the current priority and the default preset
 * are shared through the sound context, and nearly everything here reads or changes them. Expiry
 * subtracts time stamps, so activation, suspension and resumption must keep theirs up to date.
 */
#include "engine/sound/snd_mix_presets.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_clock.h"
#include "engine/foundation/eng_holder_count.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/loa_types.h"
#include "engine/sound/snd_context.h"
#include "engine/sound/snd_volume_lines.h"
#include "trov/core/trov_float_cast.h"
#include "trov/core/trov_memory.h"

namespace {

constexpr f32 kFullDb = 0.0f;

// The stamps on the presets are taken from this clock, so the time given to
// SND_fn_vExpireMixPresets must come from it too.
f64 Now()
{
    return ENG_fn_pdGetClock()->m_dTotalRealTime;
}

SND_st_SoundContext* Context()
{
    return g_pstSoundContext;
}

// Slots take no reference to the default preset, so none may be dropped for it either; each place
// that counts asks here first.
bool IsDefault(const SND_st_SoundContext* c, const SND_st_MixPreset* p)
{
    return p == c->m_pstDefaultMixPreset;
}

// A curve beyond ulLastCurve or a negative time: curve 0 over 0.1 s.
void Normalise(u32 ulLastCurve, u32* pulCurve, f32* pfTime)
{
    // One bad value replaces both: curve 12 with 2 s becomes curve 0 over 0.1 s. The negated
    // comparison also catches a time that is no number.
    if (*pulCurve > ulLastCurve || !(*pfTime >= 0.0f)) {
        *pulCurve = 0;
        *pfTime = SND_C_fFallbackFadeTime;
    }
}

// The preset's offsets on every line. Line 0 goes through the movie ramp,
// and only toward a target at or below 0 dB.
void ApplyOffsets(SND_st_SoundContext* c, const SND_st_MixPreset* p, u32 ulCurve, f32 fTime, bool bClamp)
{
    const SND_st_VolumeLines* pLines = g_pstVolumeLines;
    if (!pLines)
        return;
    // The loaded line count may exceed the table, so the smaller of the two bounds the loop.
    const u32 ulCount = std::min<u32>(pLines->m_ucLineCount, SND_C_ulVolumeLineCount);
    for (u32 i = 0; i < ulCount; ++i) {
        // The offset is added to the line's own stored volume, not to what is heard now, so
        // presets do not pile up: a line at -3 dB with an offset of -6 goes to -9 dB whatever
        // preset was there before.
        f32 fTarget = p->m_afLineOffsets[i] + pLines->m_astLines[i].m_fVolume;
        if (bClamp)
            fTarget = Trov::ClampFloat(fTarget, SND_C_fSilenceDb, kFullDb, SND_C_fSilenceDb);
        if (i > 0) {
            SND_fn_vSetVolumeLineVolume(c, static_cast<u8>(i), fTarget, fTime, ulCurve);
        } else if (!(fTarget > kFullDb)) {
            // The movie ramp steps in floats: a target of no number or an
            // infinite one would leave its volume no number. Both are silence.
            if (!std::isfinite(fTarget))
                fTarget = SND_C_fSilenceDb;
            c->m_fMovieVolumeTarget = fTarget;
            // A time below 0.2 s is raised to it: from 0 dB to -9 dB with time 0 gives a rate of
            // -45 dB per second.
            const f32 fRamp = fTime >= SND_C_fShortestRamp ? fTime : SND_C_fShortestRamp;
            c->m_fMovieVolumeRate = (fTarget - c->m_fMovieVolume) / fRamp;
        }
    }
}

}  // namespace

bool SND_fn_bReadMixPreset(SND_st_MixPreset* p, LOA_st_LoadBuffer* b)
{
    p->m_ucGroupCount = LOA_fn_ucReadByte(b);
    p->m_ucLineCount = LOA_fn_ucReadByte(b);
    for (u32 i = 0; i < p->m_ucGroupCount; ++i) {
        // The value is read even when it has no place in the array, because the fields after it
        // are found only by reading past every offset.
        const f32 f = LOA_fn_fReadFloat(b);
        if (i < std::size(p->m_afGroupOffsets))
            p->m_afGroupOffsets[i] = f;
    }
    for (u32 i = 0; i < p->m_ucLineCount; ++i) {
        const f32 f = LOA_fn_fReadFloat(b);
        if (i < std::size(p->m_afLineOffsets))
            p->m_afLineOffsets[i] = f;
    }
    p->m_ucPriority = LOA_fn_ucReadByte(b);
    LOA_fn_vSkip(b, 4);
    p->m_ucFlags = LOA_fn_ucReadByte(b);
    // Bit 0 in the data says that one more byte follows. It must be tested before it is forced on
    // below; without it m_ucSuspendsLower keeps the 0 the loader cleared it to.
    if (p->m_ucFlags & 1)
        p->m_ucSuspendsLower = LOA_fn_ucReadByte(b);
    p->m_ucFlags |= 1;
    // A priority has a slot only from 0 to 4.
    return !LOA_fn_bIsOverrun(b) && p->m_ucPriority <= SND_C_ucTopMixPriority;
}

void* SND_fn_pLoadMixPreset(s32 lIndex, void*, u32, u32)
{
    if (!BIG_fn_ulOpenEntry(lIndex))
        return nullptr;
    auto* p = static_cast<SND_st_MixPreset*>(ENG_fn_pAlignedAlloc16(sizeof(SND_st_MixPreset)));
    if (!p)
        return nullptr;
    // The reader leaves out fields such as the active byte and the time stamps, so they must start
    // at 0 here.
    std::memset(p, 0, sizeof(*p));
    if (!SND_fn_bReadMixPreset(p, BIG_fn_pGetLoadBuffer())) {
        LOA_fn_vReportDamagedEntry(lIndex, SND_C_uwTypeMixPreset);
        ENG_fn_vAlignedFree16(p);
        return nullptr;
    }
    p->m_uwReferenceCount = 1;
    return p;
}

void SND_fn_vReleaseMixPreset(void* pPreset)
{
    auto* p = static_cast<SND_st_MixPreset*>(pPreset);
    // A count of 2 drops to 1 and the preset stays; a count of 1 drops to 0 and it is freed. A
    // count already at 0 is not decremented, which would wrap it, but goes straight to the
    // freeing.
    if (!p || (p->m_uwReferenceCount > 0 && --p->m_uwReferenceCount > 0))
        return;
    ENG_fn_vAlignedFree16(p->m_pBuffer);
    BIG_fn_bForgetObject(p);
    ENG_fn_vAlignedFree16(p);
}

SND_st_MixPreset* SND_fn_pSetMixPresetSlot(u8 ucPriority, SND_st_MixPreset* pPreset)
{
    SND_st_SoundContext* c = Context();
    if (!c || ucPriority > SND_C_ucTopMixPriority)
        return nullptr;
    SND_st_MixPreset* pPrevious = c->m_apstMixPresets[ucPriority];
    // The new reference first: the slot may already hold this preset. One
    // whose count is full is not put in.
    static ENG_st_HolderKind s_stKind("SND: mix preset");
    if (pPreset && !IsDefault(c, pPreset) && !ENG_fn_bTakeHolder(&pPreset->m_uwReferenceCount, &s_stKind))
        return nullptr;
    // A replaced preset loses its flags before its reference, since the release may free it.
    // Putting the same preset in again keeps the flags, and the reference taken above balances the
    // one dropped below.
    if (pPrevious && pPrevious != pPreset) {
        pPrevious->m_ucActive = 0;
        pPrevious->m_ucSuspended = 0;
    }
    if (pPrevious && !IsDefault(c, pPrevious))
        SND_fn_vReleaseMixPreset(pPrevious);
    c->m_apstMixPresets[ucPriority] = pPreset;
    return pPrevious;
}

void SND_fn_vApplyMixPreset(SND_st_MixPreset* p, u8 ucCurve, f32 fTime, f32 fDuration, u8 ucRestoreCurve,
                            f32 fRestoreTime)
{
    SND_st_SoundContext* c = Context();
    if (!c || !p || p->m_ucPriority > SND_C_ucTopMixPriority)
        return;
    // An active preset only has its run restarted with the new duration; its offsets, curve and
    // restore fade stay as they are.
    if (p->m_ucActive) {
        p->m_dActivationTime = Now();
        p->m_fDuration = fDuration;
        SND_fn_pSetMixPresetSlot(p->m_ucPriority, p);
        return;
    }
    p->m_fRestoreTime = fRestoreTime;
    p->m_ucRestoreCurve = ucRestoreCurve;
    if (p->m_ucPriority == SND_C_ucTopMixPriority && p->m_ucSuspendsLower)
        SND_fn_vSuspendLowerMixPresets();
    // A preset of priority 2 applied while the current priority is 3 leaves the lines alone. It
    // still gets its slot, and can set the lines once the higher one goes.
    if (p->m_ucPriority >= c->m_ucCurrentMixPriority) {
        ApplyOffsets(c, p, ucCurve, fTime, false);
        c->m_ucCurrentMixPriority = p->m_ucPriority;
    }
    if (fDuration > 0.0f) {
        p->m_dActivationTime = Now();
        p->m_fDuration = fDuration;
        // Old suspension stamps would be subtracted from the new run's time, so they go back to 0.
        p->m_dSuspensionTime = 0.0;
        p->m_dResumptionTime = 0.0;
        p->m_fRestoreTime = fRestoreTime;
        p->m_ucRestoreCurve = ucRestoreCurve;
    } else if (fDuration < 0.0f) {
        p->m_fDuration = -1.0f;
    }
    p->m_ucActive = 1;
    SND_fn_pSetMixPresetSlot(p->m_ucPriority, p);
}

void SND_fn_vDeactivateMixPreset(SND_st_MixPreset* p)
{
    SND_st_SoundContext* c = Context();
    if (!c || !p || p->m_ucPriority > SND_C_ucTopMixPriority)
        return;
    p->m_ucActive = 0;
    // While the current priority is still 4, the lower presets fail the priority test and are only
    // resumed. The slot release that follows can then choose among them.
    if (p->m_ucPriority == SND_C_ucTopMixPriority && p->m_ucSuspendsLower)
        SND_fn_vApplyMixPresets(c, p->m_ucRestoreCurve, p->m_fRestoreTime);
    SND_fn_vReleaseMixPresetSlot(p->m_ucPriority);
}

void SND_fn_vSuspendMixPreset(SND_st_MixPreset* p, u32 ulCurve, f32 fTime)
{
    SND_st_SoundContext* c = Context();
    if (!c || !p || p->m_ucPriority > SND_C_ucTopMixPriority)
        return;
    // Suspending twice keeps the first stamp, so the whole pause is counted. The preset also keeps
    // its slot and its reference.
    if (!p->m_ucSuspended) {
        p->m_ucSuspended = 1;
        p->m_dSuspensionTime = Now();
    }
    if (p->m_ucPriority != c->m_ucCurrentMixPriority)
        return;
    for (s32 q = static_cast<s32>(p->m_ucPriority) - 1; q >= 0; --q) {
        SND_st_MixPreset* pLower = c->m_apstMixPresets[q];
        if (pLower && !pLower->m_ucSuspended)
            SND_fn_vApplyMixPresetOffsets(pLower, ulCurve, fTime);
    }
}

void SND_fn_vUpdateMixPreset(SND_st_MixPreset* p, u32 ulCurve, f32 fTime)
{
    SND_st_SoundContext* c = Context();
    if (!c || !p || p->m_ucPriority > SND_C_ucTopMixPriority)
        return;
    if (p->m_ucSuspended) {
        p->m_ucSuspended = 0;
        p->m_dResumptionTime = Now();
    }
    if (p->m_ucPriority == SND_C_ucTopMixPriority && p->m_ucSuspendsLower)
        SND_fn_vApplyMixPresets(c, 0, 0.0f);
    if (p->m_ucPriority >= c->m_ucCurrentMixPriority) {
        ApplyOffsets(c, p, ulCurve, fTime, true);
        c->m_ucCurrentMixPriority = p->m_ucPriority;
    }
}

void SND_fn_vApplyMixPresetExclusive(SND_st_MixPreset* p, u32 ulCurve, f32 fTime)
{
    SND_st_SoundContext* c = Context();
    if (!c || !p)
        return;
    Normalise(SND_C_ulLastFadeCurve, &ulCurve, &fTime);
    // This also clears the preset's active byte if it sat in a slot, so that it is really applied
    // below and not just stamped. The slot's reference is dropped too, so the caller must hold one
    // of its own.
    SND_fn_vReleaseMixPresets(c);
    SND_fn_vApplyMixPreset(p, static_cast<u8>(ulCurve), fTime, -1.0f, 0, 0.0f);
}

void SND_fn_vApplyMixPresetOffsets(SND_st_MixPreset* p, u32 ulCurve, f32 fTime)
{
    SND_st_SoundContext* c = Context();
    if (!c || !p)
        return;
    Normalise(SND_C_ulLastFadeCurve, &ulCurve, &fTime);
    ApplyOffsets(c, p, ulCurve, fTime, true);
    c->m_ucCurrentMixPriority = p->m_ucPriority;
}

void SND_fn_vApplyMixPresets(SND_st_SoundContext* c, u32 ulCurve, f32 fTime)
{
    if (!c)
        return;
    // Only the two plain curves here, unlike the other operations.
    Normalise(1, &ulCurve, &fTime);
    for (u32 q = 0; q < SND_C_ucTopMixPriority; ++q)
        if (c->m_apstMixPresets[q])
            SND_fn_vUpdateMixPreset(c->m_apstMixPresets[q], ulCurve, fTime);
}

void SND_fn_vReleaseMixPresets(SND_st_SoundContext* c)
{
    if (!c)
        return;
    // The loop takes the slots by reference so that they can be emptied. The lines keep their
    // volumes until another preset is applied.
    for (SND_st_MixPreset*& p : c->m_apstMixPresets) {
        if (!p || IsDefault(c, p))
            continue;
        p->m_ucActive = 0;
        p->m_ucSuspended = 0;
        SND_fn_vReleaseMixPreset(p);
        p = nullptr;
    }
    c->m_ucCurrentMixPriority = 0;
}

void SND_fn_vSuspendLowerMixPresets()
{
    SND_st_SoundContext* c = Context();
    if (!c)
        return;
    for (u32 q = 0; q < SND_C_ucTopMixPriority; ++q) {
        SND_st_MixPreset* p = c->m_apstMixPresets[q];
        if (p && !p->m_ucSuspended) {
            p->m_ucSuspended = 1;
            p->m_dSuspensionTime = Now();
        }
    }
}

void SND_fn_vReleaseMixPresetSlot(u8 ucPriority)
{
    SND_st_SoundContext* c = Context();
    if (!c || ucPriority > SND_C_ucTopMixPriority || !c->m_apstMixPresets[ucPriority])
        return;
    SND_st_MixPreset* p = c->m_apstMixPresets[ucPriority];
    // Curve and time are copied first, because the release below may free the preset.
    const u32 ulCurve = p->m_ucRestoreCurve;
    const f32 fTime = p->m_fRestoreTime;
    if (!IsDefault(c, p)) {
        c->m_apstMixPresets[ucPriority] = nullptr;
        SND_fn_vReleaseMixPreset(p);
    }
    // The first unsuspended preset from the top wins: with slots 1 and 3 filled and 3 suspended,
    // the one in slot 1 is applied.
    for (s32 q = SND_C_ucTopMixPriority; q >= 0; --q) {
        SND_st_MixPreset* pNext = c->m_apstMixPresets[q];
        if (pNext && !pNext->m_ucSuspended) {
            SND_fn_vApplyMixPresetOffsets(pNext, ulCurve, fTime);
            return;
        }
    }
}

void SND_fn_vExpireMixPresets(SND_st_SoundContext* c, f64 dNow)
{
    for (SND_st_MixPreset* p : c->m_apstMixPresets) {
        if (!p || p->m_ucSuspended || p->m_fDuration <= 0.0f)
            continue;
        // The length of the pause is taken off: activated at 10, suspended at 12, resumed at 15, a
        // preset has run 7 s at time 20. Without a pause both stamps are 0 and nothing is
        // subtracted.
        const f64 dRan = dNow - p->m_dActivationTime - (p->m_dResumptionTime - p->m_dSuspensionTime);
        // Deactivation drops the slot's reference and may free the preset, so it must not be
        // touched after this call.
        if (dRan >= p->m_fDuration)
            SND_fn_vDeactivateMixPreset(p);
    }
}
