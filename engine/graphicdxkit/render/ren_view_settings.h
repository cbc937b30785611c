#pragma once
// View settings: every per-view image parameter of the post-processing chain
// (screen blur, colour curves and saturation, god rays, depth of field, zoom
// blur, bloom and glare, distortion and camera motion blur), loaded from the
// big file as resources of type 16880, and the per-viewport blender that
// moves a viewport's current settings toward the records applied to it.
//
// The fields fall into eleven groups (bit 1 << group in the masks); a group
// is what the blender fades in, fades out and blends over time. Groups 1, 2,
// 4 and 8 have no fields.
#include "engine/foundation/eng_array.h"
#include "trov/core/trov_types.h"

class LOA_st_LoadBuffer;

constexpr u16 REN_C_uwTypeViewSettings = 16880;
// The newest record layout this engine reads.
constexpr u32 REN_C_ulNewestViewSettingsVersion = 26;
constexpr u32 REN_C_ulViewSettingGroups = 11;
// Flags word: camera motion blur in the velocity pass (carried with group 10),
// and the mark of a private copy that the loader never knew.
constexpr u32 REN_C_ulViewFlagCameraMotion = 0x2;
constexpr u32 REN_C_ulViewFlagPrivateCopy = 0x80000000u;
// AI code addresses parameters by index below this.
constexpr u32 REN_C_ulViewSettingParams = 44;

// One bloom level: pixels whose mask level selects it are bright-passed with
// the threshold, reshaped by saturation and contrast (percent) and scaled by
// the intensity.
struct REN_st_BloomLevel {
    f32 m_fThreshold;
    f32 m_fIntensity;
    f32 m_fSaturation;
    f32 m_fContrast;
};

// 16-byte aligned; reference count first, as every loaded object.
struct alignas(16) REN_st_ViewSettings {
    u16 m_uwRefCount;
    u32 m_ulGroupMask;      // bit g: this record defines group g
    u32 m_ulEnabledGroups;  // bit g: group g is switched on
    u32 m_ulFlags;
    // group 0: screen blur
    f32 m_fBlurWidthX;  // 1/1280 of the target width
    f32 m_fBlurWidthY;  // 1/720 of the target height
    u8 m_ucBlurTapsX;
    u8 m_ucBlurTapsY;
    f32 m_fBlurWeightA;
    f32 m_fBlurWeightB;
    u32 m_ulBlurRegion;  // 0 whole view, 1 stencil bit 0x10 only, 2 outside it
    // group 3: colour remap
    f32 m_afColorCurves[16];  // red, green, blue of five points each (texel units), one unused
    f32 m_afSaturation[3];    // percent
    u32 m_ulRemapRegion;
    f32 m_fRemapWeightA;
    f32 m_fRemapWeightB;
    // group 6: depth of field
    f32 m_fDofValue;
    f32 m_fNearBlurAmount;
    f32 m_fNearBlurStart;
    f32 m_fNearBlurEnd;
    f32 m_fFarBlurAmount;
    f32 m_fFarBlurStart;
    f32 m_fFarBlurEnd;
    f32 m_fBlurBorder;
    f32 m_fDofBlurWidth;
    f32 m_fDofScale;
    // group 7: zoom blur
    f32 m_fZoomCentreX;
    f32 m_fZoomCentreY;
    f32 m_fZoomStrength;
    // group 5: god rays
    f32 m_fGodRayStrength;
    f32 m_fGodRayThreshold;
    f32 m_fSunDistance;
    // group 9 (level 2 and the glare width) and group 10 (distortion)
    f32 m_fBloomThreshold2;
    f32 m_fBloomIntensity2;
    f32 m_fGlareWidth;
    f32 m_fDistortionScaleX;
    f32 m_fDistortionScaleY;
    f32 m_fMotionBlurAmount;
    f32 m_fDistortionValue;
    f32 m_fDistortionFadeStart;
    f32 m_fDistortionFadeEnd;
    f32 m_fBloomSaturation2;
    f32 m_fBloomContrast2;
    // group 9: levels 0 and 1
    REN_st_BloomLevel m_astBloom[2];
};

// The defaults (every byte zero first).
void REN_fn_vInitViewSettings(REN_st_ViewSettings* pstSettings);
// The record the blender fades switched-off groups through.
void REN_fn_vInitNeutralViewSettings(REN_st_ViewSettings* pstSettings);
// Identity curves ((i mod 5) x 63.75 for value i) and saturation 100 each.
void REN_fn_vInitColorCurves(REN_st_ViewSettings* pstSettings);

// Reads the fields that version ulVersion stores, then derives what older
// versions lack. Every read goes through the buffer, which marks it overrun
// rather than read past the entry; the caller refuses an overrun record.
void REN_fn_vReadViewSettings(LOA_st_LoadBuffer* pBuffer, u32 ulVersion, REN_st_ViewSettings* pstSettings);
// Load callback of type 16880: a record with reference count 0, or null (and
// a logged error) for a version newer than this engine knows or an entry
// shorter than its version's fields.
void* REN_fn_pstLoadViewSettings(s32 lIndex, void* pData, u32, u32);
// Drops one reference; at zero a loaded record is forgotten by the loader
// (a private copy never was known to it) and freed.
void REN_fn_vReleaseViewSettings(REN_st_ViewSettings* pstSettings);
// One more holder; false when its count is full, the holder then going
// without it.
bool REN_fn_bHoldViewSettings(REN_st_ViewSettings* pstSettings);
// A new record holding a copy of pstSource (the defaults without one) with
// reference count 1 and the private-copy flag; null when memory is short.
REN_st_ViewSettings* REN_fn_pstCopyViewSettings(const REN_st_ViewSettings* pstSource);

// Float parameters by index (5, 6, 11 to 43); 0 and no change for the rest.
f32 REN_fn_fGetViewSettingParam(const REN_st_ViewSettings* pstSettings, u32 ulIndex);
void REN_fn_vSetViewSettingParam(REN_st_ViewSettings* pstSettings, u32 ulIndex, f32 fValue);
// Integer parameters 0, 1, 2, 3, 4 and 7 (3 and 4 keep the low byte); no
// change for the rest.
void REN_fn_vSetViewSettingInt(u32 ulValue, u32 ulIndex, REN_st_ViewSettings* pstSettings);
// The same integer parameters (bytes zero-extended); 0 for the rest.
u32 REN_fn_ulGetViewSettingInt(const REN_st_ViewSettings* pstSettings, u32 ulIndex);

// ---- the blender of a viewport ----

// {key 1, key 2, source record, private copy}: list 1 keys by the caller's
// two words, list 2 by the counter it was added under (low, high).
struct REN_st_ViewSettingsEntry {
    u32 m_ulKey1;
    u32 m_ulKey2;
    REN_st_ViewSettings* m_pstSource;  // holds one reference, or none
    REN_st_ViewSettings* m_pstCopy;    // private copy, owned
    // The world whose script made the entry (null for none): a world's free
    // ends its own entries on a viewport another loaded world still lists.
    const void* m_pvOwner;
};

// 16-byte aligned. Its first member is the current record, so a pointer to
// the blender is also one to the viewport's current view settings. In the
// start and target records the group mask marks the groups whose blend runs
// and the enabled word tells whether the group is on at that end.
struct alignas(16) REN_st_ViewBlender {
    REN_st_ViewSettings m_stCurrent;
    REN_st_ViewSettings m_stStart;
    REN_st_ViewSettings m_stTarget;
    REN_st_ViewSettings m_stResetSource;  // neutral
    REN_st_ViewSettings m_stFadePartner;  // neutral, god rays from the environment
    f32 m_afTimers[REN_C_ulViewSettingGroups];
    f32 m_afDurations[REN_C_ulViewSettingGroups];
    f32 m_fFrameTime30;  // frame time x 30, written each update
    ENG_st_Array m_stOverrides;  // REN_st_ViewSettingsEntry
    ENG_st_Array m_stCopies;     // REN_st_ViewSettingsEntry
    u32 m_ulFrameCounter;        // 1 at creation; the velocity pass counts it down
};

void REN_fn_vInitViewBlender(REN_st_ViewBlender* pstBlender);
// Releases what both lists still hold, frees their storage, then the blender.
void REN_fn_vFreeViewBlender(REN_st_ViewBlender* pstBlender);
// A blend time as the blender keeps it: a negative, NaN or infinite time is
// an immediate blend (0: the target at the next update). Every caller that
// hands a time in (timeline camera keys, scripts) gets this rule.
f32 REN_fn_fBlendSeconds(f32 fSeconds);
// Starts, for each group the source defines, a blend over fTime seconds
// (REN_fn_fBlendSeconds) from the current values to the source's. Without a
// source, current, start and target are reset to the defaults.
void REN_fn_vApplyViewSettingsMasked(REN_st_ViewBlender* pstBlender, const REN_st_ViewSettings* pstSource,
                                     f32 fTime);
// Advances every running group by fFrameTime seconds (a negative or not
// finite step advances nothing) and blends it.
void REN_fn_vUpdateViewBlender(REN_st_ViewBlender* pstBlender, f32 fFrameTime);
// Ends every entry of both lists, releasing their records: a world's free
// does it for the views it resets, whose records were that world's.
void REN_fn_vEndViewSettingsEntries(REN_st_ViewBlender* pstBlender);
// Ends the entries of both lists made for pvOwner (with bUnowned, also those
// made for no owner), releasing their records; the others keep their order.
void REN_fn_vEndViewSettingsEntriesOf(REN_st_ViewBlender* pstBlender, const void* pvOwner, bool bUnowned);
// The records a group blends between: 3 (start, target), 1 (start, fade
// partner), 2 (fade partner, target), 4 (fade partner, both). The outputs are
// written only when both are given.
s32 REN_fn_lSelectViewSettingsPair(REN_st_ViewBlender* pstBlender, u32 ulGroupBit, REN_st_ViewSettings** ppstFrom,
                                   REN_st_ViewSettings** ppstTo);
// Writes group ulGroup of pstOut as from + (to - from) x fFraction.
void REN_fn_vBlendViewSettingsGroup(u32 ulGroup, REN_st_ViewSettings* pstOut, const REN_st_ViewSettings* pstTo,
                                    f32 fFraction, const REN_st_ViewSettings* pstFrom);
// Appends to list 1 an entry with a private copy of the source (of the
// defaults without one), made for pvOwner; the source gains one reference.
// Answers the list.
ENG_st_Array* REN_fn_pAddViewSettingsOverride(REN_st_ViewBlender* pstBlender, REN_st_ViewSettings* pstSource,
                                              u32 ulKey1, u32 ulKey2, const void* pvOwner = nullptr);
// Removes the first list-1 entry with both keys and a private copy,
// releasing its source and its copy.
void REN_fn_vRemoveViewSettingsOverride(REN_st_ViewBlender* pstBlender, u32 ulKey1, u32 ulKey2);
// Appends to list 2 an entry {counter, record, private copy} made for
// pvOwner; the record gains one reference. Answers the counter's low word, -1
// without a record.
s32 REN_fn_lAddViewSettingsCopy(REN_st_ViewSettings* pstSettings, REN_st_ViewBlender* pstBlender,
                                const void* pvOwner = nullptr);
// The first list-2 entry with both keys, or null.
REN_st_ViewSettingsEntry* REN_fn_pstFindViewSettingEntry(REN_st_ViewBlender* pstBlender, u32 ulKey1, u32 ulKey2);
