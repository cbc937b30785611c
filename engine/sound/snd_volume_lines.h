#pragma once
// Volume lines: the game's mixing buses. Each line is one sound object type
// and one volumetric type of the sound engine with its own volume; lines
// belong to volume groups whose values move them together, and plays are
// counted per channel against its limit. One table for the whole program,
// filled from the volume-lines resource (type 19758).
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_maths.h"
#include "engine/world/wor_module_records.h"
#include "trov/core/trov_types.h"

constexpr u32 SND_C_ulVolumeGroupCount = 8;
constexpr u32 SND_C_ulVolumeLineCount = 40;
constexpr u32 SND_C_ulSoundChannelCount = 16;
constexpr u32 SND_C_ulVolumeNameLength = 128;
constexpr u32 SND_C_ulVolumeTitleLength = 260;
constexpr u32 SND_C_ulLineEffectWords = 10;
constexpr u32 SND_C_ulReverbPresetCount = 32;
constexpr u32 SND_C_ulReverbNameLength = 64;

// Flags of the resource.
constexpr u32 SND_C_ulLinesDefaultRollOff = 0x1;
constexpr u32 SND_C_ulLinesTitles = 0x2;
constexpr u32 SND_C_ulLinesDistanceByte = 0x4;
constexpr u32 SND_C_ulLinesSpareByte = 0x8;
constexpr u32 SND_C_ulLinesAfterReset = 0x10;
constexpr u32 SND_C_ulLinesExtended = 0x80;  // categories, distances, second flags
constexpr u32 SND_C_ulLinesNoLinePad = 0x100;
// Second flags.
constexpr u32 SND_C_ulLinesEffectWords = 0x1;
constexpr u32 SND_C_ulLinesReverbPresets = 0x2;

constexpr u32 SND_C_ulNoHandle = 0xFFFFFFFFu;

// The group's value as its lines hear it is the word m_rEngineValue: the
// sound engine reads it as the extra volume of each line's object type. (The
// sound engine's own object tokens begin with their list links, so the value
// cannot live in one of them.)
struct SND_st_VolumeGroup {
    SndReal m_rEngineValue;  // 16.16 dB
    f32 m_fValue;            // dB
    char m_szName[SND_C_ulVolumeNameLength];
};

struct SND_st_VolumeLine {
    s32 m_hObjectType;      // -1 when unused
    void* m_hVolumetricType;  // null when unused
    SND_st_VolumeGroup* m_pstGroup;  // set at sound start
    f32 m_fVolume;                   // dB
    char m_szName[SND_C_ulVolumeNameLength];
    u32 m_aulEffectWords[SND_C_ulLineEffectWords];
    u8 m_ucGroup;
    u8 m_ucPlayWithoutPosition;  // every play goes without game object
    u8 m_ucSpare;
    u8 m_ucDistanceCallback;  // the object type gets the distance-ratio callback
};

struct SND_st_SoundChannel {
    char m_szName[SND_C_ulVolumeNameLength];
    u8 m_ucLimit;  // requests that may sound at once
    u8 m_ucSpare;
    u8 m_ucCurrent;  // recorded requests
    u8 m_ucSpare2;  // kept as read; no volume line uses it
};

struct SND_st_EnvironmentPreset {
    u32 m_ulEffectId;
    u32 m_ulPriority;
    char m_szName[SND_C_ulReverbNameLength];
};

struct SND_st_VolumeLines {
    // The loader counts a reference in the first 16 bits of whatever object a
    // request with add-reference gets (the engine state preloads its key that
    // way); without this word the count landed in the flags.
    u16 m_uwReferences;
    u16 m_uwSpare;
    u32 m_ulFlags;
    u32 m_ulFlags2;
    char m_aszTitles[2][SND_C_ulVolumeTitleLength];
    u8 m_ucTypesCreated;
    u8 m_ucLoaded;
    u8 m_ucGroupCount;
    u8 m_ucLineCount;
    u8 m_ucChannelCount;
    SND_st_VolumeGroup m_astGroups[SND_C_ulVolumeGroupCount];
    SND_st_VolumeLine m_astLines[SND_C_ulVolumeLineCount];
    SND_st_SoundChannel m_astChannels[SND_C_ulSoundChannelCount];
    f32 m_afDefaultRollOff[4];
    char m_aszCategories[SND_C_ulSoundCategories][SND_C_ulVolumeNameLength];
    f32 m_fNearDistance;
    f32 m_fFarDistance;
    SND_st_EnvironmentPreset m_astReverbPresets[SND_C_ulReverbPresetCount];
};

// The program's table; made by the sound module init.
extern SND_st_VolumeLines* g_pstVolumeLines;

// Keeps the line count and each counted line's two handles, clears the rest
// (the types-created byte too), then names group 0 "Default Volume Line",
// sets the flags to 0x10, names the 32 categories, sets the near and far
// distances to 6 and 20 and the reverb presets to "Unused".
void SND_fn_vResetVolumeLines(SND_st_VolumeLines* pLines);

class LOA_st_LoadBuffer;
struct SND_st_SoundContext;

constexpr u16 SND_C_uwTypeVolumeLines = 19758;

// Loader callback of type 19758: resets the table, reads the resource when
// the entry has data and answers the table; null when the entry does not
// open or its data is damaged (the table is then reset and not loaded).
void* SND_fn_pLoadVolumeLines(s32 lIndex, void* pData, u32, u32);
// Reads a volume-lines resource into the reset table. Counts above 8 groups,
// 40 lines or 16 channels are read and their extra records dropped. False
// when the data ends early (the buffer is then overrun), and with a line when
// there is no table or no buffer; the loaded byte is set only on success.
bool SND_fn_bReadVolumeLines(SND_st_VolumeLines* pLines, LOA_st_LoadBuffer* pBuffer);

// Each does nothing while the context is not started and ready, and for a
// line at or beyond the line count.
// With a time above 0 fades the line's object type and volumetric type over
// it (line 0 also posts the volume to the movie player), else sets both.
void SND_fn_vSetVolumeLineVolume(SND_st_SoundContext* pContext, u8 ucLine, f32 fVolume, f32 fTime, u32 ulCurve);
// Sets the volume as above (without the movie post) and records the line's
// current volume to be put back once fHold seconds have passed.
void SND_fn_vSetVolumeLineVolumeTemporarily(u8 ucLine, f32 fVolume, f32 fTime, u32 ulCurve, f32 fHold,
                                            f32 fRestoreTime, u32 ulRestoreCurve);
// The current volume of the line's object type; 0.0 when sound is off.
f32 SND_fn_fGetVolumeLineVolume(u8 ucLine);
// A group at or beyond 8 is ignored (0.0 read).
void SND_fn_vSetVolumeGroupValue(u8 ucGroup, f32 fValue);
f32 SND_fn_fGetVolumeGroupValue(u8 ucGroup);
