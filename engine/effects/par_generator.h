#pragma once
// Particle generators: the shared, reference-counted description of one
// particle effect (resource type 4724). A generator holds its over-life
// curves twice while it is young: as stored 28-byte keys and as packed views
// the simulation reads; the stored keys go once a system starts to use it.
// Up to 16 child generators hang off its child slots, each held by reference.
#include "engine/foundation/loa_load_buffer.h"
#include "trov/core/trov_types.h"

struct GDRV_st_Mesh;
struct MAT_st_Material;
struct TEX_st_Texture;

constexpr u16 PAR_C_uwTypeGenerator = 4724;
constexpr u32 PAR_C_ulChildSlots = 16;
constexpr u32 PAR_C_ulViewCount = 16;

// Generator flags (m_ulFlags).
constexpr u32 PAR_C_ulNoSelfEmit = 0x1;
constexpr u32 PAR_C_ulEmitMask = 0x6;
constexpr u32 PAR_C_ulEmitRate = 0x2;
constexpr u32 PAR_C_ulEmitBurst = 0x4;
constexpr u32 PAR_C_ulEmitFromCapacity = 0x6;
constexpr u32 PAR_C_ulLifeEndsAtLastBounce = 0x8;
constexpr u32 PAR_C_ulUseLightWhenFading = 0x1000;
// The most particles a generator's systems hold: a stored capacity above it
// is brought down to it at read.
constexpr s32 PAR_C_lMostParticles = 65536;
constexpr u32 PAR_C_ulClearOnRestart = 0x2000;
constexpr u32 PAR_C_ulLightEnabled = 0x20000;
constexpr u32 PAR_C_ulFading = 0x10000000;
// Second flag word (m_ulFlags2): set by the reader when a force scale is non-zero.
constexpr u32 PAR_C_ulForceScaled = 0x2;

// Render flags (m_ulRenderFlags).
constexpr u32 PAR_C_ulRenderDefaultMaterial = 0x1;
constexpr u32 PAR_C_ulRenderHighQuality = 0x2;
constexpr u32 PAR_C_ulRenderFamilyA = 0x4;
constexpr u32 PAR_C_ulRenderFamilyB = 0x8;
constexpr u32 PAR_C_ulRenderFamilyC = 0x10;
constexpr u32 PAR_C_ulRenderColorTexture = 0x100;
constexpr u32 PAR_C_ulRenderNormalTexture = 0x200;

// Head word of the stream: the version in bits 0 to 19, a mesh and a
// material reference announced by bits 30 and 31.
constexpr u32 PAR_C_ulHeadVersionMask = 0xFFFFF;
constexpr u32 PAR_C_ulHeadMesh = 0x40000000;
constexpr u32 PAR_C_ulHeadMaterial = 0x80000000;
// The bits of the direction's first key flags that become the mode word.
constexpr u32 PAR_C_ulModeWordMask = 0x000F0020;

// One key of a stored curve, as in memory so in the stream.
struct PAR_st_CurveKey {
    f32 m_af_Value[4];
    f32 m_fReserved;
    f32 m_fTime;
    u32 m_ulKeyFlags;
};
static_assert(sizeof(PAR_st_CurveKey) == 28);

struct PAR_st_Curve {
    PAR_st_CurveKey* m_pst_Keys;
    u8 m_ucCount;
    u8 m_ucCapacity;
    u8 m_ucDescriptorA;
    u8 m_ucDescriptorB;
};

// A packed view: the keys reduced to their components and time.
struct PAR_st_CurveView {
    u32 m_ulCount;
    void* m_pKeys;
};

// Ranges of a particle's start orientation, in degrees.
struct PAR_st_AngleSet {
    f32 m_fXMin, m_fXMax, m_fYMin, m_fYMax, m_fZMin, m_fZMax;
};

struct PAR_st_LodLevel {
    u32 m_ulFlags;  // 0x1 used, 0x2 collisions allowed
    f32 m_fDistance;
    f32 m_af_Factor[6];  // emission, size, velocity, alpha, colour intensity, lifetime
};

struct PAR_st_Generator;

struct PAR_st_ChildSlot {
    u32 m_ulFlags;
    f32 m_fTime;
    f32 m_fSpeedScale;
    PAR_st_Generator* m_pst_Child;
    PAR_st_Curve m_st_RateA;
    PAR_st_Curve m_st_RateB;
};

// Indices of the packed views.
enum PAR_te_View : u32 {
    PAR_e_ViewColorA,
    PAR_e_ViewColorB,
    PAR_e_ViewSizeA,
    PAR_e_ViewSizeB,
    PAR_e_ViewIntensityA,
    PAR_e_ViewIntensityB,
    PAR_e_ViewAlphaA,
    PAR_e_ViewAlphaB,
    PAR_e_ViewVelocityA,
    PAR_e_ViewVelocityB,
    PAR_e_ViewAccelA,
    PAR_e_ViewAccelB,
    PAR_e_ViewDirection,
    PAR_e_ViewVectorE,
    PAR_e_ViewSpinA,
    PAR_e_ViewSpinB,
};

struct alignas(16) PAR_st_Generator {
    u16 m_uwRefCount;
    u8 m_ucDrawState;  // 0 not yet known, 1 drawable, 2 not drawable
    PAR_st_CurveView m_ast_Views[PAR_C_ulViewCount];
    u8 m_bCurvesPacked;
    PAR_st_AngleSet** m_pst_AngleSets;
    u32 m_ulAngleSetCount;
    void* m_pPackedKeys;
    // The packed block's size and the bytes its views fill: a record of the
    // block for memory views; the simulation walks the views, not these.
    u32 m_ulPackedSize;
    u32 m_ulPackedUsed;
    PAR_st_LodLevel m_ast_Lod[4];
    PAR_st_Curve m_st_SizeA, m_st_SizeB;
    f32 m_fPivotX, m_fPivotY;
    PAR_st_Curve m_st_ColorA;
    PAR_st_Curve m_st_IntensityA;
    PAR_st_Curve m_st_ColorB;
    PAR_st_Curve m_st_IntensityB;
    PAR_st_Curve m_st_AlphaA, m_st_AlphaB;
    PAR_st_Curve m_st_Direction;
    MAT_st_Material* m_pst_Material;
    GDRV_st_Mesh* m_pst_Mesh;
    PAR_st_Curve m_st_VelocityA, m_st_VelocityB;
    f32 m_st_AxisVec0[4], m_st_AxisVec1[4];
    PAR_st_Curve m_st_AccelA, m_st_AccelB;
    f32 m_st_AxisVec2[4], m_st_AxisVec3[4];
    f32 m_af_Params[6];
    f32 m_fForceScaleA, m_fForceScaleB;
    f32 m_fForceWeight, m_fForceDamping;
    PAR_st_Curve m_st_SpinA, m_st_SpinB;
    PAR_st_Curve m_st_VectorE;
    f32 m_fSpinCentreMinX, m_fSpinCentreMinY, m_fSpinCentreMaxX, m_fSpinCentreMaxY;
    f32 m_fStartAngleMin, m_fStartAngleMax;
    f32 m_fRadiusMin, m_fRadiusMax;
    u32 m_ulShape;
    f32 m_st_Offset[4];
    f32 m_st_ExtentMin[4], m_st_ExtentMax[4];
    f32 m_st_ShapeAxis[4];
    f32 m_st_LightOffset[4];
    f32 m_st_LightColor[3];
    f32 m_fLightIntensity;
    f32 m_fLightRangeEnd, m_fLightRangeStart;
    u32 m_ulModeWord;
    f32 m_fBounceTangent, m_fBounceNormal, m_fCollideChance, m_fBounceJitter;
    u32 m_ulMaxBounces;
    f32 m_fCollideExtend;
    u8 m_ucAtlasColumns, m_ucAtlasRows, m_ucFrameCount;
    f32 m_fFramePeriodMin, m_fFramePeriodMax;
    u32 m_ulImportance;
    s32 m_lMaxParticles;
    // The capacity as the file gave it (0 when the generator is disabled);
    // systems size their pools from m_lMaxParticles, so only the reader sets it.
    s32 m_lStoredMaxParticles;
    f32 m_fLifeMin, m_fLifeMax;
    f32 m_fDrag;
    f32 m_fDelayMin, m_fDelayMax;
    u32 m_ulRate;
    u32 m_ulBurstMax;
    u32 m_ulFlags;
    u32 m_ulFlags2;
    f32 m_fViewMargin;
    f32 m_fMaxDistanceSq;
    f32 m_ast_Vec4[4][4];
    u32 m_ulViewMask;
    u8 m_bChildCountKnown;
    u32 m_ulChildSlots;
    u32 m_ulForceMask;
    f32 m_fSettleAccel;
    BIG_Key m_ulKey;
    PAR_st_ChildSlot m_ast_Children[PAR_C_ulChildSlots];
    // The particle-options change count m_lDefaultMaterial and the messages
    // were chosen for; m_bVerdictKept says a choice was made for it at all
    // (a failed one too), and m_ulVerdictInputs from which settings, so that
    // drawing threads choose only once per change.
    u32 m_ulMaterialStamp;
    u8 m_bVerdictKept;
    u32 m_ulVerdictInputs;
    u32 m_ulRenderFlags;
    u32 m_ulRenderParam;
    u8 m_ucBlendMode;
    u8 m_ucCullMode;
    TEX_st_Texture* m_pst_ColorTexture;
    TEX_st_Texture* m_pst_NormalTexture;
    BIG_Key m_ulColorTextureKey, m_ulNormalTextureKey;
    f32 m_ast_ShaderParams[3][4];
    s32 m_lDefaultMaterial;
    char* m_aszMessages[3];  // owned texts
};

// What the generators hold of memory: their number and bytes, and the bytes
// of their stored curve keys. Kept for a memory view: no step of the
// effects reads them back.
struct PAR_st_GeneratorStats {
    u32 m_ulGenerators;
    u32 m_ulGeneratorBytes;
    s64 m_llKeyBytes;
};
extern PAR_st_GeneratorStats PAR_g_stGeneratorStats;

// ---- curves (par_curves.cpp)

// The two keys of value 0 that every curve equal to them points at.
const PAR_st_CurveKey* PAR_fn_pstSharedDefaultKeys();
// Reads one stored curve: word count (low byte), words descriptor A and B
// (low bytes), then the keys. A curve stored with one key gets a copy of it
// one time unit later; one with none gets two keys of afDefault (times 0 and
// 1); so every curve has at least two keys. False when the curve does not
// fit in the entry (the curve is then empty) or memory is out.
bool PAR_fn_bReadCurve(LOA_st_LoadBuffer* pBuffer, PAR_st_Curve* pstCurve, const f32 afDefault[4]);
// A curve of two keys at times 0 and 1 with that value (flags 6 and 10);
// false when memory is out.
bool PAR_fn_bSetDefaultCurve(PAR_st_Curve* pstCurve, const f32 afValue[4], u8 ucDescriptorA, u8 ucDescriptorB);
void PAR_fn_vFreeCurve(PAR_st_Curve* pstCurve);
// The first component of a stored curve at time t.
f32 PAR_fn_fEvalCurveScalar(const PAR_st_Curve* pstCurve, f32 fTime);
// After a read: the packed views (none at capacity 0), the mode word and
// the force flag.
void PAR_fn_vFinishRead(PAR_st_Generator* pstGenerator);
// Frees the stored keys of the viewed curves once (children too; the rate
// curves of empty child slots), keeping the packed views.
void PAR_fn_vDropStoredCurves(PAR_st_Generator* pstGenerator);
// Frees the packed block and zeroes the views.
void PAR_fn_vFreePackedViews(PAR_st_Generator* pstGenerator);
// The 16 viewed curves in view order.
PAR_st_Curve* PAR_fn_pstViewCurve(PAR_st_Generator* pstGenerator, u32 ulView);

// ---- generators (par_generator.cpp)

// Registers the effect resource types this module reads: the generators
// and the terrain sectors.
void PAR_fn_vRegisterEffectTypes();
// Load callback of type 4724: the generator, or null for an empty entry or
// one whose fields run past its data (logged).
void* PAR_fn_pstLoadGenerator(s32 lIndex, void* pData, u32, u32);
void PAR_fn_vInitGenerator(PAR_st_Generator* pstGenerator);
// Drops the packed views and reads the generator again from the load buffer.
bool PAR_fn_bReloadGenerator(PAR_st_Generator* pstGenerator, s32 lIndex);
// The versioned reader; false when a field lies beyond the entry's data.
// References are requested only once the whole entry was read.
bool PAR_fn_bReadGenerator(PAR_st_Generator* pstGenerator, LOA_st_LoadBuffer* pBuffer, s32 lIndex);
void PAR_fn_vCountChildSlots(PAR_st_Generator* pstGenerator);
// 1 drawable, 2 not, 0 not yet known.
s8 PAR_fn_cGetDrawState(PAR_st_Generator* pstGenerator);
void PAR_fn_vReleaseGenerator(PAR_st_Generator* pstGenerator);
// One more holder (or as many as asked, all or none); false when its count
// has no room for them, the holder then going without it.
bool PAR_fn_bHoldGenerator(PAR_st_Generator* pstGenerator, u16 uwHolders = 1);
// Frees what the generator owns (child generators excepted).
void PAR_fn_vClearGenerator(PAR_st_Generator* pstGenerator);
// Fills the orientation table of the particle quads once (par_orientation.cpp).
void PAR_fn_vInitOrientationTable();
// Adds to the particle-options change counter (the renderer's creation adds 2).
void PAR_fn_vAddParticleSettingsChanges(u32 ulCount);
