#pragma once
// The values and tables that hold for the whole sound project, copied from
// its description when a project starts: default fades, stream values, the
// obstruction factor and occlusion settings, occlusion materials, reverb
// presets, multitrack channels and sound textures. One record, made at the
// sound engine's start; setters before that are ignored and getters answer 0.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_containers.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_maths.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

bool SND_fn_bInitProjectSettings();
// Empties the channel list, frees the tables and unmakes the record; the
// default roll-off the project set returns to the built-in one.
void SND_fn_vFreeProjectSettings();

// Stores the description word at a settings offset (136 .. 204, 276 .. 320,
// 340) with its set flag where it has one; other offsets are ignored.
void SND_fn_vSetProjectValue(u32 ulDescOffset, u32 ulValue);

// ---- values ----
// Under the sound lock.
bool SND_fn_bIsProjectLocalised();
// The eight occlusion values (152 .. 180), the value at 140.
const u32* SND_fn_pulGetOcclusionValues();
u32 SND_fn_ulGetProjectValue140();
// Pair i (0 .. 5) of default fade time and curve.
SndReal SND_fn_rGetDefaultFadeTime(u32 ulIndex);
u32 SND_fn_ulGetDefaultFadeCurve(u32 ulIndex);
bool SND_fn_bGetEventNameSupport();
// Allocation alignment of a memory class: 0, 64, 0, 32, 0, 0, 0, 32; above 7: 0.
s32 SND_fn_lGetMemoryClassAlignment(u32 ulClass);

// ---- tables (each a copy; an empty table or a failed copy leaves none) ----
void SND_fn_vSetProjectTable112(const u8* pRecords, u32 ulCount);
void SND_fn_vSetOcclusionMaterials(const u8* pRecords, u32 ulCount);
void SND_fn_vSetMTTChannels(const u8* pRecords, u32 ulCount);
void SND_fn_vSetSoundTextures(const u8* pRecords, u32 ulCount);
// The four tables emptied, the bank-set table cleared; 1.
bool SND_fn_bClearProjectTables();

// A sound texture: its id, the atomic id of its sound object, the handle's
// entry (made by the atomic start), and its two words.
struct _tdstSoundTexture {
    s32 m_lTextureId;
    u32 m_ulAtomicId;
    u32 m_ulHandle;
    u32 m_ulFirstWord;   // 1.0 until copied
    u32 m_ulSecondWord;
};
static_assert(sizeof(_tdstSoundTexture) == 20);
struct _tdstSoundTextureList {
    _tdstSoundTexture* m_pRecords;
    u32 m_ulCount;
};
const _tdstSoundTextureList* SND_fn_pstGetSoundTextureList();
// Textures are not found by name: -2.
s32 SND_fn_lGetSoundTextureId(const char* szName);
// Copies the first ids, at most the capacity; how many it copied.
u32 SND_fn_lGetSoundTextureIdArray(s32* plIds, u32 ulCapacity);
const _tdstSoundTexture* SND_fn_pstFindSoundTextureRecord(s32 lId);
// Each texture takes a handle to its atomic object (the atomic mode's start).
void SND_fn_vBindSoundTextures();
