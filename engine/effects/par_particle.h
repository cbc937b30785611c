#pragma once
// One particle of a generator's system, from its spawn to its quad: the
// particle record and its draw copy, the packed-curve evaluation, the spawn,
// the per-frame update and what drawing makes of a particle (four or sixteen
// vertices of a quad, or a mesh instance). Drawing reads only the draw copy
// while the frame runs on several threads, so it may run on a worker while
// the next update writes the live state.
#include "engine/effects/par_generator.h"
#include "engine/foundation/mth_types.h"
#include "engine/world/wor_module_records.h"
#include "trov/core/trov_types.h"

struct GAO_st_Deflector;
struct LGT_st_Light;

struct PAR_st_Vector4 {
    f32 x, y, z, w;
};

// Particle flags (m_ucFlags).
constexpr u8 PAR_C_ucParticleAlive = 0x01;
constexpr u8 PAR_C_ucParticleSpawned = 0x02;
constexpr u8 PAR_C_ucParticleNew = 0x04;       // until its first full update ends
constexpr u8 PAR_C_ucParticleStopped = 0x08;   // reached its last bounce
constexpr u8 PAR_C_ucParticleCollides = 0x10;
constexpr u8 PAR_C_ucParticleInitialising = 0x20;
constexpr u8 PAR_C_ucParticleOneShotDone = 0x40;

// Generator flags (m_ulFlags) the particle reads, besides those of
// par_generator.h: PAR_C_ulLifeEndsAtLastBounce, PAR_C_ulLightEnabled (a lit
// quad), PAR_C_ulFading (frame blending) with PAR_C_ulUseLightWhenFading, and
// the render flag PAR_C_ulRenderNormalTexture (a lit quad carries its
// rotation instead of its normal, with the ParticleEffectQuality option on).
constexpr u32 PAR_C_ulRespawn = 0x10;
constexpr u32 PAR_C_ulOriginUnrotated = 0x40000;  // the origin is not turned by the start angles
constexpr u32 PAR_C_ulKeepSpawnEmitter = 0x100;
constexpr u32 PAR_C_ulPerAxisRandom = 0x200;
constexpr u32 PAR_C_ulPhysics = 0x4000;
constexpr u32 PAR_C_ulSizeFromSpeed = 0x8000;
constexpr u32 PAR_C_ulAccelInEmitterSpace = 0x10000;
constexpr u32 PAR_C_ulCollide = 0x400000;
constexpr u32 PAR_C_ulStopAtLastBounce = 0x800000;
constexpr u32 PAR_C_ulFrameAnimation = 0x20000000;
constexpr u32 PAR_C_ulFrameCycle = 0x40000000;
constexpr u32 PAR_C_ulRandomStartFrame = 0x80000000;
// Second flag word (m_ulFlags2) the particle reads.
constexpr u32 PAR_C_ulEndlessLife = 0x8;
constexpr u32 PAR_C_ulObjectViewSize = 0x20;
constexpr u32 PAR_C_ulCarryLight = 0x40;
constexpr u32 PAR_C_ulForces = 0x200;
constexpr u32 PAR_C_ulNoFrameCycle = 0x400;
constexpr u32 PAR_C_ulStick = 0x800;
constexpr u32 PAR_C_ulScreenSide = 0x1000;
constexpr u32 PAR_C_ulSpinFromScreenMotion = 0x2000;
constexpr u32 PAR_C_ulSpinAxisX = 0x10000;
constexpr u32 PAR_C_ulSpinAxisY = 0x20000;
constexpr u32 PAR_C_ulSpinAxisZ = 0x40000;
constexpr u32 PAR_C_ulEdgeFade = 0x80000;
constexpr u32 PAR_C_ulSpinResetWhenStopped = 0x100000;
constexpr u32 PAR_C_ulSplitQuad = 0x200000;
constexpr u32 PAR_C_ulStartAxisX = 0x400000;
constexpr u32 PAR_C_ulStartAxisY = 0x800000;
constexpr u32 PAR_C_ulStartAxisZ = 0x1000000;
// Mode word: bits 16 to 19 the orientation mode, bit 5 motion in emitter space.
constexpr u32 PAR_C_ulModeMotionSpace = 0x20;
constexpr u32 PAR_C_ulModeFollowParent = 0x60000;
constexpr u32 PAR_C_ulModeDirection = 0x40000;
constexpr u32 PAR_C_ulModeDirectionCurve = 0x50000;
// Child-slot flags.
constexpr u32 PAR_C_ulChildSize = 0x1;
constexpr u32 PAR_C_ulChildAlpha = 0x2;
constexpr u32 PAR_C_ulChildOnce = 0x4;
constexpr u32 PAR_C_ulChildOff = 0x10;
constexpr u32 PAR_C_ulChildOnBounce = 0x20;
constexpr u32 PAR_C_ulChildSpeed = 0x40;
// Level-of-detail flag word: collisions allowed.
constexpr u32 PAR_C_ulLodCollide = 0x2;

// The live state, copied as a whole into the draw copy.
struct PAR_st_ParticleState {
    f32 m_fDt;
    f32 m_fLifeTime;
    f32 m_fSizeRandom;
    f32 m_fColorRandom;
    f32 m_fSpinRandom;
    f32 m_fSizeScale;
    f32 m_fAlphaScale;
    f32 m_fSpinSpeed;  // turns per second
    MTH_st_Matrix m_stSpawnEmitter;
    f32 m_afAxisRandom[3];
    MTH_st_Matrix m_stLocal;  // start orientation; translation the origin
    MTH_st_Matrix m_stWorld;
    MTH_st_Matrix m_stWorldTransposed;
    PAR_st_Vector4 m_vWorldPos, m_vPrevWorldPos;
    PAR_st_Vector4 m_vLocalPos, m_vPrevLocalPos;  // emitter space
    PAR_st_Vector4 m_vSpawnPos;
    f32 m_fSizeX, m_fSizeY;
    PAR_st_Vector4 m_vColor;
    PAR_st_Vector4 m_vDirection;  // world; orientation modes 5 and 6
    PAR_st_Vector4 m_vVelocity;   // emitter space
    PAR_st_Vector4 m_vBaseVelocity;
    PAR_st_Vector4 m_vAccelVelocity;
    PAR_st_Vector4 m_vAcceleration;
    PAR_st_Vector4 m_vForceVelocity;  // world
    f32 m_fSpinCentreX, m_fSpinCentreY;
    f32 m_fEmitRandom;
    f32 m_fSpinAngle;   // radians
    f32 m_fStartAngle;  // radians
    LGT_st_Light* m_pstLight;
    MTH_st_Matrix* m_pstLightPlacement;
    f32 m_afEmitAccumulator[PAR_C_ulChildSlots];
};

struct PAR_st_Particle {
    u8 m_ucFlags;       // PAR_C_ucParticle...
    u8 m_ucFrameByte;   // start frame, or two 4-bit randoms
    u16 m_uwBounceCount;
    f32 m_fAge;         // negative during the spawn delay
    u32 m_ulModeWord;
    f32 m_fSpawnTime;
    PAR_st_Particle* m_pstParent;
    f32 m_fCyclePeriod;
    PAR_st_ParticleState m_stState;
    PAR_st_ParticleState m_stDrawState;
    PAR_st_LodLevel m_stModulation;  // present when its flag word is not 0
    MTH_st_Vector3 m_vStickNormal;
    f32 m_fSettleAngle;
    f32 m_fDrawSettleAngle;
    f32 m_fSettleSpeed;
    u8 m_bMesh;
    u8 m_bStuck;
};

// A running instance of a generator (created by its owner reference, 16-byte
// aligned), with the defaults of a new system.
struct alignas(16) PAR_cl_ParticleSystemInstance {
    // Kept on a tree's root: PAR_C_ulTree... (par_system.h).
    u32 m_ulTreeState = 0;
    PAR_st_Generator* m_pst_Generator = nullptr;  // a reference is held
    u8 m_bPaused = 0;
    u8 m_bColorOverride = 0;  // colours between the two overrides, not the curves
    u8 m_bEmitting = 0;
    u8 m_ucViewTestDelay = 0;
    PAR_cl_ParticleSystemInstance* m_po_Root = nullptr;  // null on the root itself
    PAR_st_LodLevel m_st_Lod = {};
    PAR_st_GeneratorRef* m_pst_OwnerRef = nullptr;  // told when a particle ends
    s32 m_lCapacity = 0;
    s32 m_lLiveCount = 0;
    s32 m_lDrawLiveCount = 0;
    PAR_st_Particle* m_pst_Particles = nullptr;
    u32* m_pul_LiveBits = nullptr;  // (capacity / 32) + 1 words
    u32* m_pul_DrawBits = nullptr;
    u8 m_bUpdated = 0;
    f32 m_st_VelocityMin[3] = {};
    f32 m_st_VelocityMax[3] = {};
    f32 m_st_ExtentMin[4] = {};
    f32 m_st_ExtentMax[4] = {};
    f32 m_st_Offset[4] = {};
    f32 m_st_ShapeAxis[4] = {};
    f32 m_st_ColorOverrideA[4] = {};
    f32 m_st_ColorOverrideB[4] = {};
    f32 m_st_WorldPos[3] = {};
    u32 m_ulBurstMin = 0;
    u32 m_ulBurstMax = 0;
    f32 m_fSizeScale = 1.0f;
    f32 m_fLifeScale = 1.0f;
    f32 m_fAlphaScale = 1.0f;
    u32 m_ulShape = 0;  // 0 rectangle frame, 1 signed box, 2 disc, 3 sphere shell
    f32 m_fRadiusMin = 0.0f;
    f32 m_fRadiusMax = 0.0f;
    f32 m_fAlphaMul = 1.0f;
    u32 m_ulUpdateIndex = 0;  // order of the last update in its frame: for a debugger, nothing sorts by it
    // The update context: placement, time, step, generator and the system
    // that owns the particle array.
    const MTH_st_Matrix* m_pst_Matrix = nullptr;
    f32 m_fTime = 0.0f;
    f32 m_fDeltaTime = 0.0f;
    PAR_st_Generator* m_pst_CurGenerator = nullptr;
    PAR_cl_ParticleSystemInstance* m_po_Owner = nullptr;
    f32 m_fViewDistanceSq = 0.0f;
    u8 m_bVisible = 0;
    f32 m_fPausedElapsed = 0.0f;
    MTH_st_Matrix m_st_EmitterMatrix = {{{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f},
                                         {0.0f, 0.0f, 0.0f, 1.0f}}};
    PAR_st_GeneratorRef* m_apst_Children[PAR_C_ulChildSlots] = {};
    f32 m_fRateTime = 0.0f;
    f32 m_fLastEmitTime = 0.0f;  // 0: never
    u8 m_bHasEmitted = 0;
    u8 m_bInView = 1;
    f32 m_st_Bounds[6] = {1000000.0f, 1000000.0f, 1000000.0f, -1000000.0f, -1000000.0f, -1000000.0f};
    f32 m_st_DrawBounds[6] = {};
};

// The renderer's particle vertex (56 bytes).
struct PAR_st_ParticleVertex {
    f32 m_afPosition[3];
    f32 m_afAux[3];  // normal, rotation, second frame's coordinate or two randoms
    f32 m_afColor[4];
    f32 m_afUV[2];
    f32 m_fRadius;
    f32 m_fBlend;
};
static_assert(sizeof(PAR_st_ParticleVertex) == 56);

// The current frame's rectangle, the next one's, and the blend.
struct PAR_st_FrameUV {
    f32 m_afFrame[4];  // ua, va, ub, vb
    f32 m_afNext[4];
    f32 m_fBlend;
};

struct PAR_st_MeshInstance {
    MTH_st_Matrix m_stMatrix;
    const f32* m_pfColor;  // r, g, b, a of the draw state
};

// What an orientation function places: the four corners (x, y before, the
// world offset from the particle after), for the particle's draw state.
struct PAR_st_OrientContext {
    PAR_st_ParticleVertex* m_pstVertices;
    const PAR_st_ParticleState* m_pstState;
    f32 m_fCos;  // times the side sign
    f32 m_fSin;
    u8 m_bMotionSpace;
};
using PAR_tdpfnOrient = bool (*)(PAR_st_OrientContext* pstContext);
constexpr u32 PAR_C_ulOrientModes = 16;
extern PAR_tdpfnOrient PAR_g_apfnOrient[PAR_C_ulOrientModes];

// ---- records and curves (par_particle.cpp)

void PAR_fn_vClearParticle(PAR_st_Particle* pstParticle);
// Every field but the draw copy and its settle angle.
void PAR_fn_vCopyParticle(PAR_st_Particle* pstDest, const PAR_st_Particle* pstSource);
// The frame's draw copy of a live particle: its state and settle angle.
void PAR_fn_vTakeDrawCopy(PAR_st_Particle* pstParticle);
// What drawing reads: the draw copy while the frame runs on several
// threads, the live state otherwise.
const PAR_st_ParticleState* PAR_fn_pstGetDrawState(const PAR_st_Particle* pstParticle);
f32 PAR_fn_fGetDrawSettleAngle(const PAR_st_Particle* pstParticle);

// A packed view at life fraction t: linear between keys, extrapolated
// before the first and after the last, never clamped.
f32 PAR_fn_fEvalScalarView(const PAR_st_CurveView* pstView, f32 fTime);
void PAR_fn_vEvalVec2View(const PAR_st_CurveView* pstView, f32 fTime, PAR_st_Vector4* pstOut);
void PAR_fn_vEvalVec3View(const PAR_st_CurveView* pstView, f32 fTime, PAR_st_Vector4* pstOut);
void PAR_fn_vEvalColorView(const PAR_st_CurveView* pstView, f32 fTime, PAR_st_Vector4* pstOut);

// The shared particle light that new particles of generators with
// m_ulFlags2 0x40 carry, and its placement; null when none.
extern LGT_st_Light* PAR_g_pstParticleLight;
extern MTH_st_Matrix* PAR_g_pstParticleLightPlacement;
void PAR_fn_vSetParticleLight(LGT_st_Light* pstLight, MTH_st_Matrix* pstPlacement);

// The force sources the particle update reads, rebuilt every frame.
constexpr u32 PAR_C_ulMaxDeflectors = 128;
extern GAO_st_Deflector* PAR_g_apstDeflectors[PAR_C_ulMaxDeflectors];
extern u32 PAR_g_ulDeflectorCount;

// Particle updates counted for the profiling display.
extern u32 PAR_g_ulParticleUpdates;

// The closest hit of the physics world along a segment (start, end, out
// point, out normal); the physics query unless a test puts its own.
using PAR_tdpfnRayCast = bool (*)(const MTH_st_Vector3*, const MTH_st_Vector3*, MTH_st_Vector3*, MTH_st_Vector3*);
extern PAR_tdpfnRayCast PAR_g_pfnRayCast;

// Emits one particle into a system (par_emission.cpp): the emission point of
// its shape, moved by the system's offset and the given one (none: null),
// in the placement's space.
void PAR_fn_vEmitParticle(PAR_cl_ParticleSystemInstance* poSystem, const PAR_st_Vector4* pstPosition,
                          const MTH_st_Matrix* pstPlacement, f32 fTime, PAR_st_Particle* pstParent, f32 fSizeScale,
                          f32 fAlphaScale, f32 fSpeed);
// Every particle of the reference's tree that has this one as its parent
// forgets it.
void PAR_fn_vForgetParticleInTree(PAR_st_GeneratorRef* pstRef, const PAR_st_Particle* pstParticle);
void PAR_fn_vForgetParentParticle(PAR_cl_ParticleSystemInstance* poSystem, const PAR_st_Particle* pstParticle);

// ---- spawn (par_spawn.cpp)

// Every start value of the particle, drawn from the engine's random
// sequence in a fixed order. Nothing without a generator or a system.
void PAR_fn_vSpawnParticle(PAR_st_Particle* pstParticle, const MTH_st_Matrix* pstEmitter, const PAR_st_Vector4* pstOrigin,
                           const MTH_st_Vector3* pstPoint, f32 fSpawnTime, const PAR_st_Generator* pstGenerator,
                           const PAR_cl_ParticleSystemInstance* poSystem, PAR_st_Particle* pstParent, f32 fSizeScale,
                           f32 fAlphaScale, f32 fVelocityScale);

// ---- update (par_update.cpp)

// One frame of a live particle in the system's update context; the alpha
// generator, when given, supplies the alpha curves. The caller frees the
// slot when the alive bit is then clear.
void PAR_fn_vUpdateParticle(PAR_st_Particle* pstParticle, PAR_cl_ParticleSystemInstance* poSystem,
                            const PAR_st_Vector4* pstOrigin, const PAR_st_Generator* pstAlphaGenerator);
// Two unit vectors perpendicular to the unit vector n.
void PAR_fn_vPerpendiculars(const MTH_st_Vector3* pstN, MTH_st_Vector3* pstT1, MTH_st_Vector3* pstT2);

// ---- drawing (par_quads.cpp, par_orientation.cpp)

// The particle's quad into pWrite: 0, 4 or 16 vertices (0 when fewer than
// four fit, or it is not to be drawn).
s32 PAR_fn_lBuildParticleQuad(const PAR_cl_ParticleSystemInstance* poSystem, const PAR_st_Particle* pstParticle,
                              PAR_st_ParticleVertex* pstWrite, u32 ulRoom);
// The world matrix and colour of a mesh particle; false when not drawn.
bool PAR_fn_bGetMeshParticleMatrix(const PAR_st_Particle* pstParticle, const PAR_cl_ParticleSystemInstance* poSystem,
                                   PAR_st_MeshInstance* pstOut);
// The depth key of back-to-front sorting: y of the position in the view.
f32 PAR_fn_fGetParticleViewDepth(const PAR_st_Particle* pstParticle);
void PAR_fn_vComputeFrameUV(const PAR_st_Generator* pstGenerator, PAR_st_FrameUV* pstOut,
                            const PAR_st_Particle* pstParticle, f32 fTime);
// The quad's axes facing along d: (U, V) with d normalised.
void PAR_fn_vDirectionFrame(const MTH_st_Vector3* pstD, MTH_st_Vector3* pstU, MTH_st_Vector3* pstV);
bool PAR_fn_bOrientCamera(PAR_st_OrientContext* pstContext);
bool PAR_fn_bOrientFlatXY(PAR_st_OrientContext* pstContext);
bool PAR_fn_bOrientFacingMotion(PAR_st_OrientContext* pstContext);
bool PAR_fn_bOrientAlongMotion(PAR_st_OrientContext* pstContext);
bool PAR_fn_bOrientMotionAxis(PAR_st_OrientContext* pstContext);
bool PAR_fn_bOrientFacingDirection(PAR_st_OrientContext* pstContext);
bool PAR_fn_bOrientDirectionAxis(PAR_st_OrientContext* pstContext);
