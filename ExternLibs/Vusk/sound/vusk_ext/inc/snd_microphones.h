#pragma once
// Microphones (the listener as the mixer sees it) and the conversion of a
// public parameter block into the pitch, volume and placement that the
// renderers apply. Every conversion uses the first microphone of the list.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_block.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_sound_param.h"

struct SND_st_MicrophoneList;

// The 48 bytes a microphone is made or updated from.
struct SND_st_MicrophoneData {
    _SND_tdstVectorFloat m_stPosition;
    _SND_tdstVectorFloat m_stVelocity;
    _SND_tdstVectorFloat m_stFront;
    _SND_tdstVectorFloat m_stSide;
};
static_assert(sizeof(SND_st_MicrophoneData) == 48);

struct SND_st_Microphone {
    _SND_tdstVectorFloat m_stPosition;
    _SND_tdstVectorFloat m_stVelocity;
    _SND_tdstVectorFloat m_stFront;
    _SND_tdstVectorFloat m_stSide;
    u32 m_ulInactive;  // made without data: until its first update
    u32 m_ulReserved;
    SND_st_Microphone* m_pNext;
    SND_st_Microphone* m_pPrevious;
    SND_st_MicrophoneList* m_pList;
};

enum _tdePositionFormat : u32 {
    E_PositionStereoPan = 0,
    E_PositionPanDolby = 1,
    E_PositionSoundAngle = 2,
};

struct _PrivateSoundParam {
    SndReal m_rPitch;
    SndReal m_rVolume;  // dB
    _tdePositionFormat m_ePositionMode;
    union {
        u8 m_ucPan;           // modes 0 and 1: 0..128
        s32 m_lSoundAngle;    // mode 2: degrees
    };
    u8 m_ucDolby;             // mode 1: 0..128
    SND_st_OcclusionInput m_stOcclusion;
};

// Empties the list (the microphones are not freed) and sets the virtual
// speakers' roll-off; answers 1.
u32 SND_fn_bInitMicrophones();
// Appended to the list: active with data, inactive without; null when it
// cannot be allocated.
SND_st_Microphone* SND_fn_pCreateMicrophone(const SND_st_MicrophoneData* pData);
// A microphone of the list becomes active and takes the data.
void SND_fn_vUpdateMicrophone(SND_st_Microphone* pMicrophone, const SND_st_MicrophoneData* pData);
void SND_fn_vDestroyMicrophone(SND_st_Microphone* pMicrophone);
SND_st_Microphone* SND_fn_pGetFirstMicrophone();
u32 SND_fn_ulGetMicrophoneCount();

// {100, -1, 100.01, 100.02}: 0 dB up to 100 units, silence beyond 100.02.
const _RollOffParam* SND_fn_pGetSpeakerRollOff();
// A virtual speaker around the first microphone, by the speaker angle index
// (0 .. 5: 0, 30, 45, 90, 120, 135 degrees) and the channel; (0, 0, 0) for
// other channels or without a microphone.
_SND_tdstVectorFloat* SND_fn_pGetSpeakerPosition(_SND_tdstVectorFloat* pOut, u32 ulAngleIndex, u32 ulChannel);
// Pseudo-length from the first microphone to the sound; 0 without one.
f32 SND_fn_fGetDistanceToMicrophone(const _SoundParam* pParams);
void SND_fn_vScaleAroundMicrophone(_SoundParam* pParams, f32 fFactor);
// The first microphone's position ((0, 0, 0) without one).
_SND_tdstVectorFloat* SND_fn_pGetMicrophonePosition(_SND_tdstVectorFloat* pOut);
// Turns around the first microphone: 0 in front, 0.25 on the side vector's
// side, 0.5 behind, 0.75 opposite; 0 without a microphone.
f32 SND_fn_fGetSoundAngle(const _SND_tdstVectorFloat* pPosition);

void SND_fn_vSndParToPrivSndPar(const _SoundParam* pParams, _PrivateSoundParam* pPrivate,
                                _tdePositionFormat eMode);
// As above, in stereo pan for a sample whose data is not ready, a
// multichannel multitrack track and a sound angle without position; then the
// occlusion is copied.
void SND_fn_vBestConvertionForSndParToPrivSndPar(const _SoundParam* pParams, _PrivateSoundParam* pPrivate,
                                                 _tdePositionFormat eMode, const _tdstBlockResourceMem* pRes,
                                                 u32 ulTrack);
// The audible level (dB) that the voice manager sorts by.
SndReal SND_fn_rGetNormeSxd(const _SoundParam* pParams);
