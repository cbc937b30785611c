#pragma once
// Particle systems: a running generator with a pool of particle records
// sized by its capacity and a bitmap of the live ones, a tree of up to 16
// child systems (one per child slot, each behind its own generator
// reference), emission by rate in 0.03 s steps, by burst or by a rate the
// capacity and lifetime give, from four shapes; level of detail, the view
// test, pause and reset; and the drawing snapshot that drawing threads read
// while the next update runs.
#include "engine/effects/par_particle.h"

// Tree state, kept on a tree's root (m_ulTreeState).
constexpr u32 PAR_C_ulTreeIdle = 0x1;       // no system of the tree emits continuously
constexpr u32 PAR_C_ulTreeFinished = 0x2;   // and none has live particles
constexpr u32 PAR_C_ulTreeAllocatedIdle = 0x4;

// Generator flags (m_ulFlags) the systems read.
constexpr u32 PAR_C_ulRecycle = 0x20;               // a full pool replaces its oldest particle
constexpr u32 PAR_C_ulDrawOnlyVisible = 0x2000000;
constexpr u32 PAR_C_ulSkipWhenHidden = 0x4000000;
constexpr u32 PAR_C_ulKillWhenHidden = 0x8000000;
// Second flag word (m_ulFlags2).
constexpr u32 PAR_C_ulNotInObjectView = 0x10;
constexpr u32 PAR_C_ulOrderedPool = 0x2000000;
constexpr u32 PAR_C_ulParentAlphaCurves = 0x4000000;  // a child takes its parent's alpha curves
// Generator flag: drawn into the heat-distortion map only.
constexpr u32 PAR_C_ulDistortion = 0x80;
// Render flags: the shader parameter vectors 0 to 2 go to the draw; the
// particles are drawn farthest first.
constexpr u32 PAR_C_ulRenderShaderParams = 0xE0;
constexpr u32 PAR_C_ulRenderSorted = 0x400;
// Child-slot flag: the parent's emitter offset is added to the child's.
constexpr u32 PAR_C_ulChildOffset = 0x8;

// What the systems hold of memory, kept for a memory view: no step of the
// effects reads it back.
struct PAR_st_SystemStats {
    u32 m_ulPools;
    u64 m_ullPoolBytes;
    u32 m_ulSystems;
    u32 m_ulReferences;
};
extern PAR_st_SystemStats PAR_g_stSystemStats;
// Systems whose particles were updated this frame.
extern u32 PAR_g_ulSystemsUpdated;
// The system being updated at each depth of the tree walk, and the depth.
constexpr u32 PAR_C_ulMaxTreeDepth = 32;
extern PAR_cl_ParticleSystemInstance* PAR_g_apoUpdateDepth[PAR_C_ulMaxTreeDepth];
extern u32 PAR_g_ulUpdateDepth;

// ---- the system (par_system.cpp)

PAR_cl_ParticleSystemInstance* PAR_fn_pstInitSystemInstance(PAR_cl_ParticleSystemInstance* poSystem,
                                                            PAR_st_GeneratorRef* pstOwner);
// Switches to the generator (null: none); answers 1 when it changed. The
// root's tree state is recomputed either way.
s32 PAR_fn_lSetSystemGenerator(PAR_st_Generator* pstGenerator, PAR_cl_ParticleSystemInstance* poSystem);
// The same with a holder of the generator the caller has already taken for
// the system, which the system keeps (or gives back when it plays it already).
s32 PAR_fn_lGiveSystemGenerator(PAR_st_Generator* pstGenerator, PAR_cl_ParticleSystemInstance* poSystem);
void PAR_fn_vCopyGeneratorParams(PAR_cl_ParticleSystemInstance* poSystem);
// Destroys the child references with their systems, forgets the owner,
// frees the particles and releases the generator.
s32 PAR_fn_lFreeSystemContents(PAR_cl_ParticleSystemInstance* poSystem);
void PAR_fn_vAllocParticles(PAR_cl_ParticleSystemInstance* poSystem);
void PAR_fn_vFreeParticles(PAR_cl_ParticleSystemInstance* poSystem);
void PAR_fn_vKillParticles(PAR_cl_ParticleSystemInstance* poSystem);
void PAR_fn_vKillTreeParticles(PAR_cl_ParticleSystemInstance* poSystem);
s32 PAR_fn_lCountTreeParticles(const PAR_cl_ParticleSystemInstance* poSystem);
bool PAR_fn_bIsTreeIdle(const PAR_cl_ParticleSystemInstance* poSystem);
bool PAR_fn_bWillEmit(const PAR_cl_ParticleSystemInstance* poSystem);
bool PAR_fn_bIsSystemFinished(const PAR_cl_ParticleSystemInstance* poSystem);
// A child's emitter offset: the given one (none: zero), plus the system's
// own when the slot has PAR_C_ulChildOffset.
PAR_st_Vector4 PAR_fn_stChildOffset(const PAR_cl_ParticleSystemInstance* poSystem, const PAR_st_ChildSlot& stSlot,
                                    const PAR_st_Vector4* pstOffset);
// The idle, finished and allocated-while-idle bits of the tree's root.
void PAR_fn_vRefreshTreeState(PAR_cl_ParticleSystemInstance* poSystem);
// The per-frame update of a tree (depth 0 for a root).
void PAR_fn_vUpdateSystemTree(PAR_cl_ParticleSystemInstance* poSystem, u32 ulDepth, const MTH_st_Matrix* pstPlacement,
                              f32 fTime, f32 fDt, u8 bSuppressEmission, const PAR_st_Vector4* pstOffset,
                              u32* pulCounter, const PAR_st_Generator* pstParentGenerator);
void PAR_fn_vPauseSystem(PAR_cl_ParticleSystemInstance* poSystem, u8 bPause, u8 bRecursive);
void PAR_fn_vResetSystem(PAR_cl_ParticleSystemInstance* poSystem);
void PAR_fn_vSetLastEmitTime(PAR_cl_ParticleSystemInstance* poSystem, f32 fTime);
void PAR_fn_vSetAlphaMul(PAR_cl_ParticleSystemInstance* poSystem, f32 fAlphaMul);
void PAR_fn_vSelectLod(PAR_cl_ParticleSystemInstance* poSystem);
void PAR_fn_vUpdateInView(PAR_cl_ParticleSystemInstance* poSystem, f32 fDistanceSq);
bool PAR_fn_bAnyInView(const PAR_cl_ParticleSystemInstance* poSystem);
void PAR_fn_vGetSystemPosition(const PAR_cl_ParticleSystemInstance* poSystem, MTH_st_Vector3* pstOut);
void PAR_fn_vGetSystemLightColor(f32 afOut[4], const PAR_cl_ParticleSystemInstance* poSystem);
f32 PAR_fn_fGetLightRangeEnd(const PAR_cl_ParticleSystemInstance* poSystem);
f32 PAR_fn_fGetLightRangeStart(const PAR_cl_ParticleSystemInstance* poSystem);
// Runs updates of 0.033 s from the start time while less than the duration has passed.
void PAR_fn_vRunForTime(const MTH_st_Matrix* pstPlacement, PAR_cl_ParticleSystemInstance* poSystem, f32 fStart,
                        f32 fDuration);
// Seconds a particle of the generator spawned at the shape point takes to
// fall to the height (0 when it starts at or below it).
f32 PAR_fn_fTimeToReachHeight(PAR_cl_ParticleSystemInstance* poSystem, const MTH_st_Matrix* pstPlacement,
                              PAR_st_Generator* pstGenerator, const MTH_st_Vector3* pstPoint, f32 fHeight);

// ---- emission (par_emission.cpp)

// Starts emission (a burst in burst mode) and the child systems.
void PAR_fn_vStartSystem(PAR_cl_ParticleSystemInstance* poSystem, const MTH_st_Matrix* pstPlacement, f32 fTime,
                         const PAR_st_Vector4* pstOffset);
// One update's emission by rate (or the burst not yet made): the particles
// it asked the pool for.
u32 PAR_fn_ulEmitStep(PAR_cl_ParticleSystemInstance* poSystem, const MTH_st_Matrix* pstPlacement, f32 fTime, f32 fDt,
                      const PAR_st_Vector4* pstOffset);
// The particles of one burst: a count between the two bounds, scaled.
u32 PAR_fn_ulBurstCount(const PAR_cl_ParticleSystemInstance* poSystem);
// How many of ulWanted particles one emission makes: no more than the pool
// holds. Past its room a pool refuses, or recycles what the same emission
// has just made, so a count from data (a rate, a burst bound, an owed
// fraction that is huge or infinite) costs no more than a full pool.
u32 PAR_fn_ulEmissionRoom(const PAR_cl_ParticleSystemInstance* poSystem, u32 ulWanted);
void PAR_fn_vRandomEmitPosition(const PAR_cl_ParticleSystemInstance* poSystem, MTH_st_Vector3* pstOut);

// ---- drawing (par_system_draw.cpp)

// The drawing copies of the tree: bounds, live count, live bits and each
// live record's draw state.
void PAR_fn_vSnapshotForDraw(PAR_cl_ParticleSystemInstance* poSystem);
// The system's quads into at most ulRoom vertices; the vertices written.
s32 PAR_fn_lDrawSystem(const PAR_cl_ParticleSystemInstance* poSystem, PAR_st_ParticleVertex* pstWrite, u32 ulRoom);

// What the renderer's passes read (their call tables): the holder of the
// depth order, the draw description, the quads and the mesh transform.
struct REN_st_EffectDrawInfo;
struct REN_st_EffectHolderInfo;
void PAR_fn_vDescribeHolder(const void* pHolder, REN_st_EffectHolderInfo* pstInfo);
void PAR_fn_vDescribeDrawSystem(const void* pSystem, REN_st_EffectDrawInfo* pstInfo);
u32 PAR_fn_ulDrawSystemInto(void* pSystem, void* pWrite, u32 ulRoom);
bool PAR_fn_bGetParticleTransform(void* pSystem, u32 ulParticle, MTH_st_Matrix* pstOut, f32 afColour[4]);
