#pragma once
// The public parameter block of one track (`_SoundParam`), as the upper half
// fills it and the lower half converts it, with the occlusion record it
// carries. Pointers inside travel as 4-byte cells (trov_cell.h), so the block
// keeps its 2636 bytes.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_maths.h"

constexpr u32 SND_C_ulOcclusionLayers = 2;
constexpr u32 SND_C_ulOcclusionMaterials = 5;
constexpr u32 SND_C_ulTrackEntries = 16;

// Material ids of an occlusion layer: 0 names none, -1 the renderer's default
// material.
constexpr s32 SND_C_lNoOcclusionMaterial = 0;
constexpr s32 SND_C_lDefaultOcclusionMaterial = -1;

struct SND_st_OcclusionMaterialAmount {
    s32 m_lMaterialId;
    f32 m_fAmount;
};

struct SND_st_OcclusionLayer {
    f32 m_fWeight;
    u32 m_ulMaterialCount;  // at most 5
    SND_st_OcclusionMaterialAmount m_astMaterials[SND_C_ulOcclusionMaterials];
};

// 26 words.
struct SND_st_OcclusionInput {
    u32 m_ulLayerCount;  // at most 2
    SND_st_OcclusionLayer m_astLayers[SND_C_ulOcclusionLayers];
    f32 m_fObstruction;  // 0..1
};
static_assert(sizeof(SND_st_OcclusionInput) == 26 * 4);

// Flag word bits.
enum : u32 {
    SND_C_ulParamNoPosition = 0x1,  // a 2D sound
    SND_C_ulParamNoDoppler = 0x2,   // follows the listener
    SND_C_ulParamOwnRollOff = 0x4,  // m_stRollOff applies
};

// Which microphone hears the sound.
struct SND_st_HeardBy {
    u32 m_ulMicrophone;  // cell of an SND_st_Microphone
    u32 m_ulEnabled;
};

struct SND_st_TrackPosition {
    _SND_tdstVectorFloat m_stPosition;
    u32 m_ulKey;
};

struct SND_st_TrackOcclusion {
    SND_st_OcclusionInput m_stOcclusion;
    u32 m_ulKey;
};

struct SND_st_TrackRollOff {
    u32 m_ulKey;
    _RollOffParam m_stRollOff;
};

struct _SoundParam {
    SndReal m_rPitch;   // 1.0 neutral
    SndReal m_rVolume;  // dB
    u8 m_ucPan;         // 0..128, 64 centre
    u8 m_aucPad[3];
    _SND_tdstVectorFloat m_stPosition;
    _SND_tdstVectorFloat m_stVelocity;
    u32 m_ulFlags;
    u32 m_ulHeardByCount;
    SND_st_OcclusionInput m_stOcclusion;
    SND_st_HeardBy m_stHeardBy;
    _RollOffParam m_stRollOff;
    u32 m_ulObjectParamsRead;
    s32 m_alGameParams[31];
    u32 m_ulTrackMask;
    u32 m_ulTrackPositionCount;
    SND_st_TrackPosition m_astTrackPositions[SND_C_ulTrackEntries];
    u32 m_ulTrackOcclusionCount;
    SND_st_TrackOcclusion m_astTrackOcclusions[SND_C_ulTrackEntries];
    u32 m_ulTrackRollOffCount;
    SND_st_TrackRollOff m_astTrackRollOffs[SND_C_ulTrackEntries];
    // The request's owner (a cell), its type, request id and event editor id.
    u32 m_ulObject;
    u32 m_ulObjectType;
    u32 m_ulRequestId;
    u32 m_ulEventEditorId;
};
static_assert(sizeof(_SoundParam) == 2636);
