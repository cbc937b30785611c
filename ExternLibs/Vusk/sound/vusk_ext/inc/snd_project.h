#pragma once
// The sound project: its 376-byte description (the atomic object 0x40000000,
// followed by its table data), the start and end of a project, the data
// loading mode it selects and the lookups of events and resources by editor
// id. The description keeps its words at their file offsets: a table stays
// {offset into the table data, count}, checked to lie inside the data when
// the object loads, and read through SND_fn_pGetProjectTable.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_factory.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_block.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

constexpr u32 SND_C_ulProjectDescSize = 376;
// 28 << 16 | 0: the engine version "28.0.0".
constexpr u32 SND_C_ulProjectVersion = 0x001C0000;
constexpr u32 SND_C_ulProjectSettingsId = 0x40000000;

// Byte offsets of the description's words.
enum : u32 {
    SND_C_ulProjVersionOffset = 0,
    SND_C_ulProjNameLengthOffset = 4,
    SND_C_ulProjModeNameOffset = 8,  // 128 bytes, NUL-terminated
    SND_C_ulProjModeNameSize = 128,
    SND_C_ulProjLocalisedOffset = 136,
    SND_C_ulProjValue140Offset = 140,
    SND_C_ulProjStreamCountOffset = 144,
    SND_C_ulProjObstructionOffset = 148,
    SND_C_ulProjOcclusionValuesOffset = 152,  // eight words to 180
    SND_C_ulProjTableDataOffset = 184,
    SND_C_ulProjStreamBufferOffset = 192,
    SND_C_ulProjOcclusionSettingsOffset = 196,  // three words
    SND_C_ulProjReverbPresetsOffset = 208,      // 112-byte records
    SND_C_ulProjOcclusionMaterialsOffset = 216, // 44-byte records
    SND_C_ulProjMTTChannelsOffset = 224,        // 260-byte records
    SND_C_ulProjSoundTexturesOffset = 232,      // 16-byte records
    SND_C_ulProjBankSetsOffset = 240,           // 48-byte records
    SND_C_ulProjSndTocSizeOffset = 248,
    SND_C_ulProjSndTocOffset = 252,
    SND_C_ulProjRendererKindOffset = 256,
    SND_C_ulProjRendererTable1Offset = 260,
    SND_C_ulProjRendererTable2Offset = 268,
    SND_C_ulProjFadeTimesOffset = 276,   // six sound reals
    SND_C_ulProjFadeCurvesOffset = 300,  // six curves
    SND_C_ulProjRollOffOffset = 324,     // four floats
    SND_C_ulProjEventNamesOffset = 340,
    SND_C_ulProjIdOffset = 344,
    SND_C_ulProjSecondIdOffset = 360,
};

// Record sizes of the description's tables.
enum : u32 {
    SND_C_ulReverbPresetSize = 112,
    SND_C_ulOcclusionMaterialSize = 44,
    SND_C_ulMTTChannelRecordSize = 260,
    SND_C_ulSoundTextureRecordSize = 16,
    SND_C_ulBankSetRecordSize = 48,
    SND_C_ulBankSetEntrySize = 44,
};

// The data loading modes.
enum : s32 {
    SND_C_lLoadModeBank = 0,
    SND_C_lLoadModeMap = 1,
    SND_C_lLoadModeAtomic = 2,
    SND_C_lLoadModePackage = 3,
};

// Checks that every table of the description (and the event-name tables'
// own entries, and the SndToc) lies inside the ulDataSize bytes of table data
// that follow the description; a table without records gets offset 0. The
// SndToc must not be empty. 0, or 0x80004005 with error 13.
s32 SND_LoadProject(u8* pDesc, u32 ulDataSize);
// The records of a table of a loaded description (the table data follows it
// at offset 376); null when the table has none.
const u8* SND_fn_pGetProjectTable(const u8* pDesc, u32 ulTableOffset, u32* pulCount);
// The SndToc bytes of a loaded description.
const u8* SND_fn_pGetProjectSndToc(const u8* pDesc, u32* pulSize);

// The version, the name length of an all-0xFF project id, and a language
// for a localised project.
bool SND_fn_bCheckProjectHeader(const u8* pDesc);
// Starts the project of a loaded description; HRESULT.
s32 SND_fn_lSetProjectSettings(const u8* pDesc);
// Starts the project of the loaded project-settings object behind the handle.
bool SND_fn_bInitProject(const SNDObjectHandle& hProject);
// Ends the project (the object table of the atomic mode goes with it).
bool SND_fn_bDesInitDataLoadSnd();
bool SND_fn_bIsProjectInitialized();
void SND_fn_vSetProjectInitialized();
// The two 16-byte ids of the started project.
const u8* SND_fn_pGetProjectId();
const u8* SND_fn_pGetSecondProjectId();

// ---- lookups by id ----
// Counted entries of the event (resource) id stored in a block; 0 without a
// started project (reported).
u32 SND_fn_pGetBinEvent(u32 ulEditorId);
u32 SND_fn_pGetBinRes(u32 ulEditorId);
// A handle to the event's entry (made when absent; the event is not loaded by
// this). The lower half asks for loaded events only
// (SND_fn_hGetLoadedSoundEventHandle, snd_sound_objects.h).
SNDObjectHandle SND_fn_hGetSoundEventHandleFromEditorId(u32 ulEditorId);
SNDObjectHandle SND_fn_hGetAtomicEventHandle(u32 ulEditorId);
// The memory block of the loaded resource; no reference is taken.
const _tdstBlockResourceMem* SND_fn_pstGetResFromEdIdSnd(u32 ulEditorId);
SNDObjectHandle SND_fn_hGetSoundEventHandleFromSectionName(const char* szName);
u32 SND_fn_ulGetEditorIdFromSoundEventName(const char* szName);

// Reloads the data of the current language in a started localised project.
void SND_fn_vReloadLocalisedData();
