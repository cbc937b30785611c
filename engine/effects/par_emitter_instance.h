#pragma once
// Emitter instances: the run-time state of one emitter description inside a
// particle element of an effect list. Its particles live in a fixed buffer of
// compact records, the live ones first; the processor moves them and the
// particle shaders unpack the start values packed into their bytes.
#include "engine/effects/par_emitter_desc.h"
#include "engine/foundation/mth_types.h"

struct LGT_st_Light;

// m_uwFlags
constexpr u16 PAR_C_uwEmitting = 0x1;
constexpr u16 PAR_C_uwCreated = 0x2;
constexpr u16 PAR_C_uwTakeForce = 0x4;
constexpr u16 PAR_C_uwResetDone = 0x8;
constexpr u16 PAR_C_uwStepMarks = 0x30;  // cleared by every update
constexpr u16 PAR_C_uwDrag = 0x40;
constexpr u16 PAR_C_uwFullMatrix = 0x80;
constexpr u16 PAR_C_uwWindOnProcessor = 0x100;
constexpr u16 PAR_C_uwAttached = 0x200;

// The first fields of every record. m_aucNoise is packed like a colour:
// z, y and x offsets in blue, green and red, the lifetime delta in alpha.
struct PAR_st_EmitterParticle {
    f32 m_vPos[3];
    f32 m_fAge;
    u8 m_aucNoise[4];
    f32 m_vVel[3];
    u8 m_ucColorStart;
    u8 m_ucColorRange;
    u8 m_ucPhase;
    u8 m_ucPadA;
    u16 m_uwSizeX;  // current size x, written by the vertex filling
    u8 m_ucPadB;
    s8 m_cRadialDelta;
    u32 m_aulColorKeys[4];  // alpha 24-31, red 16-23, green 8-15, blue 0-7
    u16 m_auwSizeXKeys[4];  // value x 327.67
};
struct PAR_st_EmitterQuadParticle : PAR_st_EmitterParticle {
    u16 m_auwSizeYKeys[4];
    u16 m_uwSizeY;
};
struct PAR_st_EmitterSpinParticle : PAR_st_EmitterParticle {
    MTH_st_Quaternion m_stOrientation;
    u16 m_auwSizeYKeys[4];
    u16 m_uwSizeY;
    u8 m_ucPadC;
    s8 m_cSpinDampingDelta;  // x 5/127
    s8 m_acSpinKeyDelta[4];  // x 30/127
};
struct PAR_st_EmitterMeshParticle : PAR_st_EmitterSpinParticle {
    u32 m_ulColor;
};
constexpr u32 PAR_C_ulIndexNoise = 0;  // noise byte of z; y is 1, x is 2
constexpr u32 PAR_C_ulNoiseLife = 3;

struct alignas(16) PAR_st_EmitterInstance {
    PAR_st_EmitterDesc* m_pst_Desc;
    u32 m_ulBufferBytes;  // the buffer's size as allocated, kept; the steps count in particles (m_uwCapacity)
    u16 m_uwLiveCount;
    u16 m_uwBudget;
    u16 m_uwCapacity;
    u16 m_uwFlags;
    void* m_pParticles;
    f32 m_fDt;
    f32 m_fTime;
    f32 m_fEmitTime;
    f32 m_fWindowStart, m_fWindowEnd;
    LGT_st_Light* m_pstLight;
    f32 m_fDrag;
    MTH_st_Matrix m_stMatrix;         // rows 0 to 2 its axes (row 1 emits), row 3 its position
    MTH_st_Matrix m_stElementMatrix;  // the element's matrix handed by the effect list
    f32 m_vGlobalForce[3];
    f32 m_fLifeVariance;
    f32 m_fRateScale;
    f32 m_fDrawFraction;
    const void* m_pstAttach;  // a matrix with flag 0x80, else a position
    s32 m_lDrawSlot;
    u8 m_ucKind;
    u8 m_bDrawRequest;  // the last update's request; the update hands it on as an argument
};

// The particle force every instance with flag 0x4 takes (0.557 on each axis
// until it is set).
extern f32 PAR_g_afParticleForce[3];
void PAR_fn_vSetParticleForce(const MTH_st_Vector3* pstForce);

// The engine generator's next state, low 17 bits; and that times x / 131071.
s32 PAR_fn_lRandom17();
f32 PAR_fn_fRandomUpTo(f32 fX);

PAR_st_EmitterInstance* PAR_fn_pstCreateEmitterInstance();
void PAR_fn_vInitEmitterInstance(PAR_st_EmitterInstance* pstInstance);
void PAR_fn_vFreeEmitterInstance(PAR_st_EmitterInstance* pstInstance);
void PAR_fn_vResetEmitterInstance(PAR_st_EmitterInstance* pstInstance);
void PAR_fn_vCopyEmitterInstance(PAR_st_EmitterInstance* pstDestination, const PAR_st_EmitterInstance* pstSource);
bool PAR_fn_bAllocEmitterParticles(PAR_st_EmitterInstance* pstInstance);
// The record size of the instance's kind and description.
u32 PAR_fn_ulEmitterRecordSize(const PAR_st_EmitterInstance* pstInstance);
// Kind 1 with square particles or point sprites: the compact sprite record.
bool PAR_fn_bEmitterUsesSpriteRecords(const PAR_st_EmitterDesc* pstDesc);
void PAR_fn_vGetEmitterInstanceBounds(f32 afBox[6], const PAR_st_EmitterInstance* pstInstance);

// ---- emission (par_emitter_emit.cpp)
void PAR_fn_vEmitEffectParticles(PAR_st_EmitterInstance* pstInstance);
// Particles one update of an effect list may start over all its emitters.
// A frame's particle rings draw a few hundred quads: starting the list's
// whole budget of 65,535 at once cost most of a second for nothing a frame
// could show; a burst past this starts over the next updates.
constexpr u32 PAR_C_ulListStartsPerUpdate = 4096;
// Opens a list update's allowance of starts on this thread (the emission
// takes from it); ~0u, outside a list's update, leaves starts unbounded.
void PAR_fn_vSetStartAllowance(u32 ulStarts);
void PAR_fn_vRandomShapePoint(const PAR_st_EmitterInstance* pstInstance, MTH_st_Vector3* pstPoint);
void PAR_fn_vEmitVelocity(const MTH_st_Vector3* pstPoint, const PAR_st_EmitterInstance* pstInstance,
                          MTH_st_Vector3* pstVelocity);
void PAR_fn_vSpreadInCone(const PAR_st_EmitterInstance* pstInstance, MTH_st_Vector3* pstDirection);
void PAR_fn_vInitSpriteRecord(const MTH_st_Vector3* pstVelocity, const MTH_st_Vector3* pstPosition,
                              const PAR_st_EmitterInstance* pstInstance, PAR_st_EmitterParticle* pstRecord);
void PAR_fn_vInitQuadRecord(const MTH_st_Vector3* pstVelocity, const MTH_st_Vector3* pstPosition,
                            const PAR_st_EmitterInstance* pstInstance, PAR_st_EmitterQuadParticle* pstRecord);
void PAR_fn_vInitSpinRecord(const MTH_st_Vector3* pstVelocity, const MTH_st_Vector3* pstPosition,
                            const PAR_st_EmitterInstance* pstInstance, PAR_st_EmitterSpinParticle* pstRecord);
void PAR_fn_vInitSizeYKeys(const PAR_st_EmitterInstance* pstInstance, u16 auwSizeYKeys[4],
                           const u16 auwSizeXKeys[4]);
void PAR_fn_vInitParticleSpin(const PAR_st_EmitterInstance* pstInstance, PAR_st_EmitterSpinParticle* pstRecord);

// Unpacking of the record bytes, as the shaders do it.
f32 PAR_fn_fEmitterParticleLife(const PAR_st_EmitterDesc* pstDesc, const PAR_st_EmitterParticle* pstRecord);
f32 PAR_fn_fUnpackNoise(u8 ucByte);  // (byte x 2/255 - 1 + 1/255) x 30
// The segment of four keys an age lies in, given the two middle key times:
// keys 0 and 1 over [0, t1], 1 and 2 over [t1, t2], else 2 and 3 over [t2, life].
struct PAR_st_KeySegment {
    u32 m_ulKey;  // first key
    f32 m_fStart, m_fEnd;
};
PAR_st_KeySegment PAR_fn_stEmitterKeySegment(f32 fT1, f32 fT2, f32 fLife, f32 fAge);

// ---- update (par_emitter_update.cpp)

// The engine-wide particle basis: written by every instance update, read by
// its vertex filling and mesh drawing right after it.
struct PAR_st_ParticleBasis {
    MTH_st_Vector3 m_astAxes[3];
    MTH_st_Vector3 m_stPosition;
    MTH_st_Vector3 m_stUp;
};
extern PAR_st_ParticleBasis PAR_g_stParticleBasis;
// The main camera's placement the basis is made from (the frame task sets it).
extern MTH_st_Matrix PAR_g_stMainCamera;

// The per-frame update; answers the live count after it.
s32 PAR_fn_lUpdateEmitterInstance(PAR_st_EmitterInstance* pstInstance, f32 fDt, u8 bDrawRequest);
void PAR_fn_vStepSpriteParticles(PAR_st_EmitterParticle* pstFirst, PAR_st_EmitterInstance* pstInstance);
void PAR_fn_vStepQuadParticles(PAR_st_EmitterQuadParticle* pstFirst, PAR_st_EmitterInstance* pstInstance);
void PAR_fn_vStepSpinParticles(PAR_st_EmitterSpinParticle* pstFirst, PAR_st_EmitterInstance* pstInstance);
void PAR_fn_vStepMeshParticles(PAR_st_EmitterMeshParticle* pstFirst, PAR_st_EmitterInstance* pstInstance);
void PAR_fn_vSpinEffectParticles(PAR_st_EmitterInstance* pstInstance, void* pFirst, u32 ulStride);
void PAR_fn_vQuatAboutZ(MTH_st_Quaternion* pstOut, f32 fAngle);
// 1 - (1 - x)^2
f32 PAR_fn_fEaseOut(f32 fX);

// ---- vertex filling and meshes (par_emitter_submit.cpp, par_emitter_meshes.cpp)
struct REN_st_DynamicRings;
struct REN_st_EffectSystemInfo;
// What the effect-list pass reads of an instance and its description.
void PAR_fn_vDescribeEmitterSystem(const void* pSystem, REN_st_EffectSystemInfo* pstInfo);
// The constant acceleration the drawing applies: (0, 0, gravity) when the
// wind is integrated on the processor (flag 0x100), else the wind.
void PAR_fn_vEmitterConstantAcceleration(const PAR_st_EmitterInstance* pstInstance, f32 afOut[3]);
// The live count over truncate(1 / draw fraction), the divisor at least 1;
// 0 when the fraction is not above 0.000001.
u32 PAR_fn_ulEmitterDrawCount(const PAR_st_EmitterInstance* pstInstance);
void PAR_fn_vSubmitEmitter(PAR_st_EmitterInstance* pstInstance, REN_st_DynamicRings* pstRings);
// Interpolated current sizes of one record (quad records, and spinning and
// mesh records).
void PAR_fn_vEmitterSizeKeys(const PAR_st_EmitterDesc* pstDesc, PAR_st_EmitterQuadParticle* pstRecord);
void PAR_fn_vEmitterSizeKeys(const PAR_st_EmitterDesc* pstDesc, PAR_st_EmitterSpinParticle* pstRecord);
void PAR_fn_vEmitterMeshColors(PAR_st_EmitterInstance* pstInstance);
void PAR_fn_vDrawEffectMeshes(void* pInstance);
// The renderer's view test of the instance's bounds (true without a view).
bool PAR_fn_bEmitterMeshesSeen(const PAR_st_EmitterInstance* pstInstance);
void PAR_fn_vEffectMeshMatrix(MTH_st_Matrix* pstOut, const PAR_st_EmitterInstance* pstInstance,
                              const MTH_st_Matrix* pstScale, const PAR_st_EmitterSpinParticle* pstRecord);
// The world matrix one mesh record is drawn with: its scale by the rotation
// kind, its spin, the attach placement and the constant acceleration.
void PAR_fn_vEmitterMeshPlacement(MTH_st_Matrix* pstOut, const PAR_st_EmitterInstance* pstInstance,
                                  const PAR_st_EmitterMeshParticle* pstRecord, bool bSpin);
void PAR_fn_vEffectParticleDirection(MTH_st_Vector3* pstOut, const PAR_st_EmitterParticle* pstRecord,
                                     const PAR_st_EmitterInstance* pstInstance);
