#pragma once
// Mix presets (type 19896): per-line volume offsets applied to all volume
// lines at once, with fades, a priority 0 to 4, a duration and suspension.
// The context keeps one slot per priority; the preset of the highest
// priority that is not suspended sets the lines.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_maths.h"
#include "trov/core/trov_types.h"

class LOA_st_LoadBuffer;
struct SND_st_SoundContext;

constexpr u16 SND_C_uwTypeMixPreset = 19896;
constexpr u8 SND_C_ucTopMixPriority = 4;
constexpr u32 SND_C_ulLastFadeCurve = 11;
// The fade an out-of-range curve or a negative time turns into.
constexpr f32 SND_C_fFallbackFadeTime = 0.1f;
// The line-0 ramp never runs faster than over this time.
constexpr f32 SND_C_fShortestRamp = 0.2f;

struct SND_st_MixPreset {
    u16 m_uwReferenceCount;
    void* m_pBuffer;  // freed with the preset
    u8 m_ucActive;
    u8 m_ucSuspended;
    f32 m_afGroupOffsets[8];
    f32 m_afLineOffsets[40];  // dB
    u8 m_ucGroupCount;        // in the data
    u8 m_ucLineCount;         // in the data
    f64 m_dActivationTime;
    f64 m_dSuspensionTime;
    f64 m_dResumptionTime;
    f32 m_fDuration;  // seconds; -1.0 or 0: unlimited
    f32 m_fRestoreTime;
    u8 m_ucRestoreCurve;
    u8 m_ucPriority;  // 0 to 4
    u8 m_ucSuspendsLower;
    u8 m_ucFlags;  // bit 0 always set once loaded
};

// Loader callback of type 19896: a new preset (one reference, active 0) read
// from the entry; null when the entry does not open or is damaged.
void* SND_fn_pLoadMixPreset(s32 lIndex, void* pData, u32, u32);
// Reads a preset's stream; false when it ends early. Counts above 8 groups
// or 40 lines are read and the extra offsets dropped.
bool SND_fn_bReadMixPreset(SND_st_MixPreset* pPreset, LOA_st_LoadBuffer* pBuffer);
// Drops one reference; at 0 frees it and makes the loader forget it.
void SND_fn_vReleaseMixPreset(void* pPreset);

// The operations of the presets; each does nothing without a context.
void SND_fn_vApplyMixPreset(SND_st_MixPreset* pPreset, u8 ucCurve, f32 fTime, f32 fDuration, u8 ucRestoreCurve,
                            f32 fRestoreTime);
void SND_fn_vDeactivateMixPreset(SND_st_MixPreset* pPreset);
void SND_fn_vSuspendMixPreset(SND_st_MixPreset* pPreset, u32 ulCurve, f32 fTime);
// Resumes a suspended preset and applies it again.
void SND_fn_vUpdateMixPreset(SND_st_MixPreset* pPreset, u32 ulCurve, f32 fTime);
// Releases every slot, then applies the preset for an unlimited time.
void SND_fn_vApplyMixPresetExclusive(SND_st_MixPreset* pPreset, u32 ulCurve, f32 fTime);
// Applies the offsets (clamped to -96..0 dB) without the priority test and
// makes the preset's priority the current one.
void SND_fn_vApplyMixPresetOffsets(SND_st_MixPreset* pPreset, u32 ulCurve, f32 fTime);
// Resumes and applies again the presets of priorities 0 to 3.
void SND_fn_vApplyMixPresets(SND_st_SoundContext* pContext, u32 ulCurve, f32 fTime);
// Empties the slots (the default preset is never released) and sets the
// current priority to 0.
void SND_fn_vReleaseMixPresets(SND_st_SoundContext* pContext);
// Puts the preset into the slot of a priority; answers the previous one.
// A preset whose count is full is not put in: the slot keeps what it had
// and null is answered.
SND_st_MixPreset* SND_fn_pSetMixPresetSlot(u8 ucPriority, SND_st_MixPreset* pPreset);
void SND_fn_vSuspendLowerMixPresets();
// Releases the slot's preset and applies the highest remaining one with its
// restore fade.
void SND_fn_vReleaseMixPresetSlot(u8 ucPriority);
// Once a frame: deactivates the slot presets whose duration has run out
// (time while suspended not counted).
void SND_fn_vExpireMixPresets(SND_st_SoundContext* pContext, f64 dNow);
