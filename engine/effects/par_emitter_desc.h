#pragma once
// Emitter descriptions: what the particle elements of an effect list emit
// (how many, from which shape, how fast, with which colour, size and spin
// keys, and which texture or mesh), read with the list from any stream
// version 0 to 7, with the local bounds its particles can reach.
#include "engine/foundation/loa_load_buffer.h"
#include "trov/core/trov_types.h"

struct TEX_st_Texture;

// m_ulFlagsA
constexpr u32 PAR_C_ulEmitterSquare = 0x2;
constexpr u32 PAR_C_ulEmitterRandomPhase = 0x4;
constexpr u32 PAR_C_ulEmitterRandomRotation = 0x10;
constexpr u32 PAR_C_ulEmitterWindOnProcessor = 0x400;
constexpr u32 PAR_C_ulEmitterOwnSpace = 0x8000;
constexpr u32 PAR_C_ulEmitterSunLit = 0x10000;
// m_ulFlagsB
constexpr u32 PAR_C_ulEmitterSpin = 0x20;
constexpr u32 PAR_C_ulEmitterPointSprites = 0x1000000;

constexpr u32 PAR_C_ulEmitterLastVersion = 7;

enum PAR_te_EmitterShape : u8 {
    PAR_e_ShapeBoxShell = 0,
    PAR_e_ShapeSphere = 1,
    PAR_e_ShapeHalfSphere = 2,
    PAR_e_ShapeDisc = 3,
};
enum PAR_te_EmitterParticleKind : u8 {
    PAR_e_KindSprites = 1,
    PAR_e_KindMeshes = 2,
    PAR_e_KindSpinSprites = 3,
};

struct alignas(16) PAR_st_EmitterDesc {
    u16 m_uwRefCount;
    u8 m_bContinuous;
    u8 m_ucParamA;  // read and kept with the description; no emitter operation uses it
    u32 m_ulFlagsA;
    u16 m_uwMaxParticles;
    u16 m_uwParamB;  // read and kept; no emitter operation uses it
    u8 m_ucShape;
    u8 m_ucParticleKind;
    u8 m_ucRotationAxis;
    u8 m_ucSpinKeyCount;  // read from the stream; the spin step always runs over the four keys
    u8 m_ucEasing;  // low 4 bits eased drag, high 4 bits eased spin damping
    u8 m_ucColorKeyCount, m_ucSizeKeyCount;
    u32 m_ulFlagsB;
    f32 m_fExtentZ, m_fExtentX, m_fExtentY, m_fInnerFraction;
    void* m_pst_Resource;  // texture (kinds 1 and 3) or geometry (kind 2), one reference
    f32 m_af_ColorKeyTimes[4];
    f32 m_af_ColorKeys[8][4];  // red, green, blue, alpha, then their variances
    f32 m_af_SizeKeyTimes[4];
    f32 m_af_SizeX[4], m_af_SizeY[4], m_af_SizeXVar[4], m_af_SizeYVar[4];
    f32 m_af_SpinKeyTimes[4];
    f32 m_af_SpinKeys[4], m_af_SpinKeyVar[4];
    f32 m_fLifetime, m_fLifetimeVar;
    f32 m_fDrag;
    f32 m_fGravity;
    f32 m_af_Params[3];  // read and kept; no emitter operation uses them
    f32 m_fSpeed, m_fSpeedVar;
    f32 m_fRadialSpeed, m_fRadialSpeedVar;  // radial speed, or the cone angle of shape 0
    f32 m_af_SpinRate[3];
    f32 m_fSpinDamping, m_fSpinDampingVar;
    f32 m_st_DrawOffset[3];
    f32 m_st_Wind[3];
    f32 m_af_WindNoise[3];
    f32 m_fRadialAccel, m_fRadialAccelVar;
    f32 m_af_ParamsG[3];
    f32 m_fParamE;
    f32 m_fParamF;  // read and kept; no emitter operation uses it
    f32 m_fEmissionRate;
    f32 m_fBurstPeriod, m_fBurstDuration;
    f32 m_st_LocalBounds[6];  // minimum x, y, z, maximum x, y, z
};

// The texture descriptions fall back to when their own cannot be loaded;
// whoever makes it sets it here (null: no fallback).
extern TEX_st_Texture* PAR_g_pstDefaultParticleTexture;

void PAR_fn_vInitEmitterDesc(PAR_st_EmitterDesc* pstDesc);
void PAR_fn_vEmitterBounds(PAR_st_EmitterDesc* pstDesc);
// The stream at the buffer's cursor, then the bounds. False for a version
// above 7 or a record cut short (nothing is read past the end and no
// resource is requested).
bool PAR_fn_bReadEmitter(PAR_st_EmitterDesc* pstDesc, LOA_st_LoadBuffer* pBuffer);
// A new description (one reference) read from the engine's load buffer;
// false, with *ppstDesc null, when it cannot be read.
bool PAR_fn_bLoadEmitterDesc(PAR_st_EmitterDesc** ppstDesc, s32 lIndex);
// The same from a given load buffer.
bool PAR_fn_bReadEmitterDesc(PAR_st_EmitterDesc** ppstDesc, LOA_st_LoadBuffer* pBuffer);
// One reference fewer; at zero the texture or geometry goes and so does the
// description.
void PAR_fn_vReleaseEmitterDesc(PAR_st_EmitterDesc* pstDesc);
// One more holder; false when its count is full, the holder then going
// without it.
bool PAR_fn_bHoldEmitterDesc(PAR_st_EmitterDesc* pstDesc);
