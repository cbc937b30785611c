#pragma once
// The pooled effect particles that scripts spawn in bursts of preset kinds:
// the one pool of 1024 records, its allocator, the spawner with its 76 kinds,
// and the per-frame queue of requests that name an element of a visual.
//
// The AI task spawns and queues, the Dust FX task drains the queue and
// advances the particles, and the Draw task writes them into the dynamic
// buffer; the frame graph orders none of them against Draw. So one lock
// guards the pool and the queue, and every step that touches them holds it
// for its whole run (REN_fn_vSpawnEffectParticles, the queue functions,
// REN_fn_vProcessEffectRequests, REN_fn_vUpdateEffectPool and
// REN_fn_ulWriteEffectPoolBatches); nothing else may touch the records.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct GAO_st_Visual;
struct LGT_st_Light;
struct MAT_st_Material;

constexpr u32 REN_C_ulEffectParticles = 1024;
constexpr u32 REN_C_ulEffectBitmapWords = REN_C_ulEffectParticles / 32;
constexpr u32 REN_C_ulEffectBatches = 256;
constexpr u32 REN_C_ulEffectRequests = 128;
constexpr u32 REN_C_ulEffectKinds = 76;

// Particle flags, as the particle update and the drawing read them.
constexpr u32 REN_C_ulEffectMotionMask = 0xF;          // 1 damped, 2 and 3 also accelerated
constexpr u32 REN_C_ulEffectSizeGrows = 0x10;
constexpr u32 REN_C_ulEffectSizeGrowsDies = 0x20;
constexpr u32 REN_C_ulEffectAlphaGrows = 0x100;        // stops at 1.0
constexpr u32 REN_C_ulEffectAlphaFades = 0x200;        // dies at 0
constexpr u32 REN_C_ulEffectOrientationShift = 16;     // 0 faces the camera, 1 and 3 along the motion
constexpr u32 REN_C_ulEffectFlipbook = 0x1000000;
constexpr u32 REN_C_ulEffectCrossFade = 0x4000000;
constexpr u32 REN_C_ulEffectRangeLimit = 0x8000000;
constexpr u32 REN_C_ulEffectFrameLife = 0x10000000;
constexpr u32 REN_C_ulEffectRotating = 0x40000000;
constexpr u32 REN_C_ulEffectSpinAcceleration = 0x80000000;
// Draw flags: left out of a reduced view; drawn six times taller in one.
constexpr u32 REN_C_ulEffectDrawNotReduced = 0x80000000;
constexpr u32 REN_C_ulEffectDrawTallReduced = 0x40000000;

struct alignas(16) REN_st_EffectParticle {
    u32 m_ulFlags;  // 0 while the record is free
    f32 m_fBirthTime;
    f32 m_fLife;
    f32 m_fSimulatedTime;  // the fixed 0.03 s steps have run up to here
    f32 m_fAge;
    u32 m_ulBirthFrame;
    u32 m_ulLifeFrames;
    f32 m_fDamping;  // per step the velocity is multiplied by 1 - damping
    f32 m_fSizeRateX;
    f32 m_fSizeRateY;
    f32 m_fAlphaRate;
    f32 m_fSpin;  // radians per second
    f32 m_fSinAngle;
    f32 m_fCosAngle;
    f32 m_fSpinAcceleration;
    f32 m_fFlipbookPeriod;
    u8 m_ucFrameCount;
    u8 m_ucColumns;
    u8 m_ucRows;
    u32 m_ulDrawFlags;
    alignas(16) f32 m_afPosition[4];  // w = 1
    f32 m_afStartPosition[3];
    f32 m_fRange;
    f32 m_afVelocity[4];        // damped
    f32 m_afSecondVelocity[4];  // undamped
    f32 m_afLastDisplacement[4];
    f32 m_afAcceleration[4];
    f32 m_afJerk[4];
    f32 m_fRed, m_fGreen, m_fBlue, m_fAlpha;
    f32 m_fSizeX, m_fSizeY;
    f32 m_fAngle;  // radians
};

// One run of particles with the same material in the drawing's output.
struct REN_st_EffectBatch {
    u32 m_ulStart;
    u32 m_ulEnd;
    MAT_st_Material* m_pstMaterial;
};

struct alignas(16) REN_st_EffectPool {
    REN_st_EffectParticle m_astParticles[REN_C_ulEffectParticles];
    MAT_st_Material* m_apstMaterials[REN_C_ulEffectParticles];  // null while free
    u32 m_ulLiveCount;
    u32 m_ulFrameCounter;  // advanced by each particle update
    u32 m_aulLive[REN_C_ulEffectBitmapWords];
    u32 m_aulDrawn[REN_C_ulEffectBitmapWords];  // the drawing's marks
    f32 m_fCurrentTime;
    f32 m_fStepTime;  // 0 while the game is paused
    void* m_pDrawTarget;
    u32 m_ulDrawCursor;
    u32 m_ulDrawEnd;
    REN_st_EffectBatch m_astBatches[REN_C_ulEffectBatches];
    u32 m_ulBatchCount;
};

// A queued burst at an element of an object's visual, spawned by Dust FX.
struct REN_st_EffectRequest {
    const void* m_pPlacement;  // null once the object went away
    const GAO_st_Visual* m_pstVisual;
    u32 m_ulElement;  // low byte
    u32 m_ulMode;     // 16-bit axis code, mode byte in bits 16-23
    u32 m_ulKind;
    u32 m_ulCount;
    MAT_st_Material* m_pstMaterial;
    f32 m_afSize[3];
    f32 m_afParameters[3];
};

// The pool, made on first use (null only when memory is short).
REN_st_EffectPool* REN_fn_pstGetEffectPool();
// Frees the pool and drops the queue (graphics close).
void REN_fn_vFreeEffectPool();
// World re-initialisation: no live particle, no pending request, and the
// script's effect settings (element, mode, wind, light source) back to zero.
void REN_fn_vResetEffectPool();

// The pool lock (see the top of this file). Not recursive.
void REN_fn_vLockEffectPool();
void REN_fn_vUnlockEffectPool();
struct REN_st_EffectPoolLock {
    REN_st_EffectPoolLock() { REN_fn_vLockEffectPool(); }
    ~REN_st_EffectPoolLock() { REN_fn_vUnlockEffectPool(); }
    REN_st_EffectPoolLock(const REN_st_EffectPoolLock&) = delete;
    REN_st_EffectPoolLock& operator=(const REN_st_EffectPoolLock&) = delete;
};

// The record functions; the caller holds the pool lock.
// A free record (lowest index first), else the live record born earliest.
s32 REN_fn_lAllocEffectRecord(REN_st_EffectPool* pstPool);
void REN_fn_vFreeEffectRecord(REN_st_EffectPool* pstPool, u32 ulIndex);
// The record's material becomes the given one (null: none), with a reference
// the record holds until its end; a material whose count is full is not kept.
void REN_fn_vSetEffectRecordMaterial(REN_st_EffectPool* pstPool, u32 ulIndex, MAT_st_Material* pstMaterial);
// Zeroed, born now, 1 s of life, white, 0.5 x 0.5, one flipbook frame.
void REN_fn_vInitEffectRecord(REN_st_EffectPool* pstPool, REN_st_EffectParticle* pstRecord);

// A burst of ulCount particles of a kind at a transform (rows: X, Y and Z
// axes, then the origin). The size vector (size, speed, life scales) and the
// parameter vector (brightness, alpha scale or extra sizes) may be null.
// Takes the pool lock.
void REN_fn_vSpawnEffectParticles(REN_st_EffectPool* pstPool, u32 ulKind, u32 ulCount, MAT_st_Material* pstMaterial,
                                  const MTH_st_Matrix* pstTransform, const MTH_st_Vector3* pstSize,
                                  const MTH_st_Vector3* pstParameters);

// What the script sets before it queues: the element of the visual and the
// transform mode (axis code in the low half, mode byte in bits 16-23).
void REN_fn_vSetEffectRequestElement(u8 ucElement, u32 ulMode);
// The wind that carries kind 49's streaks (x and y are read).
void REN_fn_vSetEffectWind(const MTH_st_Vector3* pstWind);
// The light scripts name as the pooled effects' light source, with its
// placement; both null when none. World re-initialisation clears them.
void REN_fn_vSetEffectLightSource(LGT_st_Light* pstLight, const void* pPlacement);
LGT_st_Light* REN_fn_pstGetEffectLightSource(const void** ppPlacement);
// Queues a burst at the pending element of the visual; false (and nothing
// queued) once the frame's 128 requests are taken.
bool REN_fn_bQueueEffectRequest(const void* pPlacement, const GAO_st_Visual* pstVisual, u32 ulKind, u32 ulCount,
                                MAT_st_Material* pstMaterial, const MTH_st_Vector3* pstSize,
                                const MTH_st_Vector3* pstParameters);
inline void REN_fn_vQueueEffectRequest(const void* pPlacement, const GAO_st_Visual* pstVisual, u32 ulKind,
                                       u32 ulCount, MAT_st_Material* pstMaterial, const MTH_st_Vector3* pstSize,
                                       const MTH_st_Vector3* pstParameters)
{
    (void)REN_fn_bQueueEffectRequest(pPlacement, pstVisual, ulKind, ulCount, pstMaterial, pstSize, pstParameters);
}
u32 REN_fn_ulPendingEffectRequests();
// An object is going away: its pending requests (by placement or by visual)
// are cancelled. Either may be null.
void REN_fn_vForgetEffectRequests(const void* pPlacement, const GAO_st_Visual* pstVisual);
// An object's placement block re-made: the requests and the light source
// that named pOld name pNew; with pNew null they are forgotten (the light
// source with its light).
void REN_fn_vMoveEffectPlacement(const void* pOld, const void* pNew);
// Dust FX: spawns every pending request at its element's current transform
// and empties the queue.
void REN_fn_vProcessEffectRequests();

// What the pool asks of the particle module above it, filled in at start-up:
// the particle update (advance to `now`, or stand still while paused) and the
// drawing of the live particles into a vertex buffer, which fills the pool's
// batches and answers their count. Without the module nothing moves or draws.
struct REN_st_EffectPoolCalls {
    void (*m_pfnAdvanceAllSystems)(REN_st_EffectPool* pstPool, f32 fNow, u8 bPaused) = nullptr;
    u32 (*m_pfnDrawAllSystems)(u32 ulRoom, void* pWrite) = nullptr;
};
void REN_fn_vSetEffectPoolCalls(const REN_st_EffectPoolCalls* pstCalls);
// The table as it stands.
const REN_st_EffectPoolCalls& REN_fn_stEffectPoolCalls();
// Dust FX, after the requests: the particle update under the pool lock.
void REN_fn_vUpdateEffectPool(f32 fNow, u8 bPaused);
// The drawing of the pool into ulRoom vertices at pWrite, under the lock;
// the batch count, with the batches copied out (up to 256) for the draw.
// Each copied batch holds a reference on its material (null when the
// material refused one) until REN_fn_vReleaseEffectBatches.
u32 REN_fn_ulWriteEffectPoolBatches(u32 ulRoom, void* pWrite, REN_st_EffectBatch* pstBatches);
// Lets the copied batches' materials go once their pass has drawn them.
void REN_fn_vReleaseEffectBatches(REN_st_EffectBatch* pstBatches, u32 ulCount);
