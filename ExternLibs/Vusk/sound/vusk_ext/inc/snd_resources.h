#pragma once
// Resources as the rest of the upper half sees them: the conversion of a
// resource's disk block into its memory block, its unload, the per-type
// table of voice operations and the queries the event queries ask. The
// callers hold the sound lock.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_handle.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_block.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include <cstdint>
#include <cstring>

struct _SoundParam;
struct SND_st_MarkerKey;
struct SND_st_EffectChainDescription;

// The memory-block words of the composite types. List words hold the list's
// offset in the data area that follows the block.
constexpr u32 SND_C_ulSeqLoopFlagOffset = 20;
constexpr u32 SND_C_ulSeqLoopStartOffset = 24;
constexpr u32 SND_C_ulSeqLoopEndOffset = 28;
constexpr u32 SND_C_ulSeqLoopCountOffset = 32;  // 0: endless
constexpr u32 SND_C_ulSeqPartCountOffset = 36;
constexpr u32 SND_C_ulSeqDurationOffset = 40;   // f32 seconds
constexpr u32 SND_C_ulSeqListOffset = 48;       // u32 references
constexpr u32 SND_C_ulSeqListCountOffset = 52;
constexpr u32 SND_C_ulSwitchListOffset = 20;    // {reference, value} cases
constexpr u32 SND_C_ulSwitchCaseCountOffset = 24;
constexpr u32 SND_C_ulSwitchIndexOffset = 32;
constexpr u32 SND_C_ulSwitchDefaultOffset = 36;  // -1: none
constexpr u32 SND_C_ulSwitchReevaluateOffset = 40;
constexpr u32 SND_C_ulRandomPartCountOffset = 20;
constexpr u32 SND_C_ulRandomSilenceOffset = 24;  // fraction of 65536
constexpr u32 SND_C_ulRandomSilenceAfterSilenceOffset = 28;
constexpr u32 SND_C_ulRandomShuffleOffset = 32;
constexpr u32 SND_C_ulRandomRestartOffset = 36;
constexpr u32 SND_C_ulRandomPreviousOffset = 40;  // -2 none, -1 silence
constexpr u32 SND_C_ulRandomLastPartOffset = 44;  // -2 none
constexpr u32 SND_C_ulRandomPartsLeftOffset = 48;
constexpr u32 SND_C_ulRandomListOffset = 52;  // {reference, weight, repeat allowed, used}
constexpr u32 SND_C_ulRandomListCountOffset = 56;
constexpr u32 SND_C_ulLayerListOffset = 20;  // 28-byte layers
constexpr u32 SND_C_ulLayerCountOffset = 24;

constexpr u32 SND_C_ulSeqPartSize = 4;
constexpr u32 SND_C_ulSwitchCaseSize = 8;
constexpr u32 SND_C_ulRandomPartSize = 16;
constexpr u32 SND_C_ulLayerSize = 28;
constexpr u32 SND_C_ulCurveSize = 24;
constexpr u32 SND_C_ulCurvePointSize = 8;

// The voice a type's play answers (a voice-layer voice, a composite's voice
// record); SND_C_hNoTypeVoice when it failed.
using SND_tdhTypeVoice = std::uintptr_t;
constexpr SND_tdhTypeVoice SND_C_hNoTypeVoice = ~SND_tdhTypeVoice(0);

// The seven operations of a resource type, in slot order. The extra data of
// an update is the game parameters block (or null); the per-instance data
// is the request's effect chain.
struct SND_st_ResourceTypeOps {
    void (*m_pfnPause)(SND_tdhTypeVoice hVoice);
    void (*m_pfnResume)(SND_tdhTypeVoice hVoice);
    // Non-zero while the voice lives; at 0 the type has released it.
    s32 (*m_pfnUpdate)(SND_tdhTypeVoice hVoice, _SoundParam* pParams, const void* pExtra,
                       const SND_st_EffectChainDescription* pInstance);
    void (*m_pfnStop)(SND_tdhTypeVoice hVoice);
    f32 (*m_pfnTime)(SND_tdhTypeVoice hVoice);  // seconds, -1.0 none
    s32 (*m_pfnEndStep)(SND_tdhTypeVoice hVoice, const SND_st_MarkerKey* pMarkers);
    s32 (*m_pfnMarkerSync)(SND_tdhTypeVoice hVoice, const SND_st_MarkerKey* pMarkers);
};
// Indexed by resource type; a row whose type has no player is all null.
extern const SND_st_ResourceTypeOps g_aResourceTypeOps[10];
// The row of a type; null outside 1 to 9 and for types without player.
const SND_st_ResourceTypeOps* SND_fn_pstGetResourceTypeOps(u32 ulType);

// Fills the memory block from the disk block; the data area (ulDataSize
// bytes) already sits behind the memory block. False when the resource
// cannot be used. A sample's load is waited for here, under the sound lock.
bool SND_fn_bLoadResBinarySnd(const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pMem, const char* szName,
                              void* pData, u32 ulDataSize);
// The load in two halves: the step record (an opaque handle) or -1 ...
std::intptr_t SND_fn_lStartResourceLoad(const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pMem,
                                        const char* szName, void* pData, u32 ulDataSize);
// ... stepped until it answers something but 2: 0 no record, 3 loaded, any
// other value failed. The record is freed once the answer is not 2.
s32 SND_fn_lStepResourceLoad(std::intptr_t hStep);
// Releases what the voice layer holds of a sample or multitrack; the type
// and loaded word become 0.
void SND_fn_vUnLoadResBinarySnd(_tdstBlockResourceMem* pMem);
// Stops every resource voice and synth channel that plays the block, with a
// warning each: to be called before the block is unloaded. Nothing before
// the resource layer has started.
void SND_fn_vStopBeforeUnLoadResSnd(const _tdstBlockResourceMem* pMem);
bool SND_fn_bIsResourceStreamed(const _tdstBlockResourceDisk* pDisk);
bool SND_fn_bIsValidResourceType(u32 ulType);
u32 SND_fn_lIsResourceLoaded(const _tdstBlockResourceMem* pMem);
// 1 mono, 2 stereo, 3 anything else.
s32 SND_fn_lGetResourceChannelMode(const _tdstBlockResourceMem* pMem);

// Words of a data area at their byte offsets (the caller checked them).
inline u32 SND_fn_ulDataWord(const u8* pBytes, u64 ullOffset)
{
    u32 ulWord;
    std::memcpy(&ulWord, pBytes + ullOffset, sizeof ulWord);
    return ulWord;
}

inline void SND_fn_vSetDataWord(u8* pBytes, u64 ullOffset, u32 ulValue)
{
    std::memcpy(pBytes + ullOffset, &ulValue, sizeof ulValue);
}

inline f32 SND_fn_fDataFloat(const u8* pBytes, u64 ullOffset)
{
    f32 fValue;
    std::memcpy(&fValue, pBytes + ullOffset, sizeof fValue);
    return fValue;
}

// The memory block of an object-table entry (loaded or not); null when the
// entry holds none.
_tdstBlockResourceMem* SND_fn_pstGetResourceBlock(u32 ulEntry);
// The data area behind a resource's memory block and its size.
u8* SND_fn_pGetResourceData(const _tdstBlockResourceMem* pMem, u32* pulSize);

// The four queries below walk the parts within a budget of nodes: the
// caller's when given (an event's walk shares its own), else one of their
// own. A spent budget answers as a part not loaded would.
// 0 none or not loaded, 1 one-shot, 2 looping.
s32 SND_fn_lGetResourceLoopMode(const SNDObjectHandle& hResource, SND_st_WalkBudget* pBudget = nullptr);
// ORs 1 streamed, 4 in memory, 0x80000000 not loaded.
void SND_fn_vGetResourceStorageFlags(const SNDObjectHandle& hResource, u32* pulFlags,
                                     SND_st_WalkBudget* pBudget = nullptr);
// -2 when it plays on no multitrack channel or its parts disagree (then the
// conflict flag is set).
s32 SND_fn_lGetResourceMTTChannel(const SNDObjectHandle& hResource, u32* pulConflict,
                                  SND_st_WalkBudget* pBudget = nullptr);
// False when the resource has no track layout or its parts' differ; the
// count is the layout's length even past the capacity.
bool SND_fn_bGetResourceTrackLayout(const SNDObjectHandle& hResource, u32 ulCapacity, u32* pulLayout,
                                    u32* pulCount, SND_st_WalkBudget* pBudget = nullptr);

// For the type loaders: error 30 "Invalid static parameters for resource "
// with the editor id; the entry of a stored editor id, holding a reference
// (0 for -1 or an id never loaded); whether ulCount items of ulItemSize
// bytes from ullOffset lie inside a data area of ulDataSize bytes.
void SND_fn_vReportInvalidResource(u32 ulEditorId);
u32 SND_fn_ulBindResource(u32 ulEditorId);
bool SND_fn_bDataHolds(u32 ulDataSize, u64 ullOffset, u64 ullCount, u32 ulItemSize);
