#pragma once
// The environment as the rest of the engine meets it: environment records,
// the super-texture manager and its bundles, vegetation and dust effects.
//
// Here: the bundle loader (env_bundle_type.h), the environment record with
// its day curves, fog and fog targets, and the time of day of lights; the
// option values and the environment kind are env_environment_settings.cpp.
// Terrain sectors and patches are env_terrain_sector.h, the impact decals
// env_decal_manager.h, the dust effects env_dustfx.h. The super-texture grid
// and its manager are env_super_texture.h, the vegetation env_vegetation.h.
#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/mth_types.h"
#include "engine/world/wor_module_records.h"
#include "trov/core/trov_types.h"

#include <mutex>
#include <vector>

struct ENV_st_DecalManager;
struct ENV_st_Environment;
struct ENV_st_SuperTexture;
struct ENV_st_SuperTextureManager;
struct ENV_st_Vegetation;
struct ENV_st_VegetationLayer;
struct GAO_st_EnvironmentHolder;
struct GAO_st_GameObject;
struct GEO_st_Box;
struct LGT_st_Light;
struct MAT_st_Material;
struct PAR_st_EffectList;
struct PAR_st_ShaderTable;
struct REN_st_Camera;
struct REN_st_Viewport;
struct TEX_st_TextureIdEntry;
struct WOR_st_World;

// Settings the engine options set, read by terrain, vegetation and the
// object and particle importance tests when they are built: the terrain
// tile level-of-detail factor, grass collision with its density and fade
// factors (any change marks the vegetation settings changed, for the
// vegetation to rebuild and clear the mark), and the importance threshold.
extern f32 ENV_g_fTerrainLodFactor;
extern u8 ENV_g_bGrassCollision;
extern f32 ENV_g_fGrassDensityScale;
extern f32 ENV_g_fGrassFadeDistanceScale;
extern u8 ENV_g_bVegetationSettingsChanged;
extern s32 ENV_g_lImportanceLevel;

// ---- the environment record (env_environment.cpp)
// Every field to its default: the base colour 0xFF404040 (colours 4 and 5 at
// half and 1.3 times its r, g, b), fog end 1, density 0.3, parameter 0.5,
// one key at slot 0 of each colour, fog and view curve.
void ENV_fn_vInitEnvironment(ENV_st_Environment* pEnvironment);
// Reads an environment record at the cursor and answers its curve version;
// a record cut short leaves the environment as it was (the buffer overrun).
// The second form reads the current load buffer.
u8 ENV_fn_ucReadEnvironmentFrom(LOA_st_LoadBuffer* pBuffer, ENV_st_Environment* pEnvironment);
void ENV_fn_vReadEnvironment(ENV_st_Environment* pEnvironment, u8* pucVersion);
// The vector and the six colours (r, g, b; alpha 0).
void ENV_fn_vReadEnvironmentColors(LOA_st_LoadBuffer* pBuffer, ENV_st_Environment* pEnvironment);
// The key search of every day curve at a day fraction x (clamped to 0..1):
// the set slot at or below slot int(15 x), and the first set slot above it;
// -1 when none. The weight of the next key between slots p and q.
s8 ENV_fn_cGetEnvironmentKey(u32 ulMask, f32 fDayFraction);
s8 ENV_fn_cGetNextEnvironmentKey(u32 ulMask, f32 fDayFraction);
f32 ENV_fn_fKeyWeight(s32 lPrevious, s32 lNext, f32 fDayFraction);
// A colour curve's value: both keys blended with their factors, one key
// times its factor, none leaves the colour.
void ENV_fn_vEvaluateColorCurve(u32 ulMask, f32* pfColour, f32 fDayFraction, const f32 (*pafKeys)[4],
                                const f32* pfFactors);
// pOut = a + (b - a) x t for the six colours, the fog values, the curve
// values and every key and factor of the day curves (fog colours per
// component, packed to the nearest); flags, masks, the vector and the
// parameter come from a below t = 0.5, from b from there on. The result may
// be a or b; a missing record or a t that is not finite changes nothing.
void ENV_fn_vBlendEnvironments(const ENV_st_Environment* pA, const ENV_st_Environment* pB, ENV_st_Environment* pOut,
                               f32 t);
// Adds four components, each sum clamped to 0..1.
void ENV_fn_vAddColorClamped(f32* pfColour, const f32* pfAdded);
// The five floats of an object's camera lens (the second to fourth its
// field of view, near and far distances) into the camera when it is given
// and the record was whole; the loader's form reads the object's camera
// from the current load buffer, false for a cut record.
void REN_fn_vReadCameraLens(LOA_st_LoadBuffer* pBuffer, REN_st_Camera* pCamera);
bool ENV_fn_bReadObjectCameraLens(GAO_st_GameObject* pObject);

// ---- the time of day (env_time_of_day.cpp)
// The clamped day fraction and the hour in [0, 24) of the last light set;
// lightning: its switch, the frames left to flash (5 gives four flashes)
// and this frame's flash strength (1 without a flash); the view parameters
// of the last environment evaluated.
extern f32 ENV_fDayFraction;
extern f32 ENV_fHour;
extern bool ENV_bLightningOn;
extern s32 ENV_lFlashFrames;
extern f32 ENV_fFlashValue;
extern f32 ENV_afViewParams[3];
// The sky flash settings scripts keep beside the lightning switch: the two
// values the switch was given, a second flag with its strength, and a third
// pair. What they change in the sky is not settled: scripts set them and
// nothing reads them (the flash itself runs on ENV_lFlashFrames).
struct ENV_st_SkyFlash {
    s32 m_lA;
    s32 m_lB;
    s32 m_lSecondFlag;
    f32 m_fStrength;
    s32 m_lThirdA;
    s32 m_lThirdB;
};
extern ENV_st_SkyFlash ENV_stSkyFlash;
// A light's day keys around ENV_fDayFraction, and its state from one key.
s32 LGT_fn_lPrevDayKey(const LGT_st_Light* pLight);
s32 LGT_fn_lNextDayKey(const LGT_st_Light* pLight);
void LGT_fn_vApplyDayKey(s32 lKey, LGT_st_Light* pLight);

// ---- fog (env_fog.cpp)
// The fixed-function fog states of a render context; true when fog is on
// with a known mode.
bool ENV_fn_bSetFogRenderStates(const ENV_st_Environment* pEnvironment);
void ENV_fn_vSetFogDensity(f32 fDensity);
// The fog's pixel-shader registers for a draw (the renderer state's pass
// flags, camera, viewport and fog override): 1 when both were written, 0
// with fog off (register A alone).
s32 ENV_fn_lApplyFog(ENV_st_Environment* pEnvironment);
// The fog applied for the renderer state's environment, answering its
// kind: 0 none, 1 linear, 2 another.
u32 ENV_fn_ulApplyCurrentFog();
// Moves past an environment record at the cursor (flags byte, the curve
// version when flag 0x4 says so, the fog values and colours, then the curve
// keys the version carries) and answers its curve version. A record longer
// than the entry leaves the buffer overrun.
u8 ENV_fn_ucSkipEnvironment(LOA_st_LoadBuffer* pBuffer);
// The newest curve version this build reads.
constexpr u8 ENV_C_ucNewestEnvironmentVersion = 5;
// A newer record cannot be walked: it is reported and the buffer left
// overrun so the entry holding it fails rather than reading shifted fields.
bool ENV_fn_bRefuseNewerEnvironment(LOA_st_LoadBuffer* pBuffer, u8 ucVersion);
// The camera lens of an object with the camera identity bit: five floats.
constexpr u32 ENV_C_ulCameraLensBytes = 5 * 4;
void ENV_fn_vSkipEnvironmentBlock(LOA_st_LoadBuffer* pBuffer);

void ENV_fn_vUpdateBoneDecals();
void ENV_fn_vDustFXPreUpdate();
void ENV_fn_vDustFXVertexUpdate();
void ENV_fn_vDustFXFrame();

// The super-texture manager; null when none exists.
ENV_st_SuperTextureManager* ENV_fn_pstGetSuperTextureManager();
void ENV_fn_vSetSuperTextureFrame(ENV_st_SuperTextureManager* pManager, u32 ulFrame);
u32 ENV_fn_ulGetSuperTextureStamp(const ENV_st_SuperTextureManager* pManager);
// 1: full update (set by a load request).
u32 ENV_fn_ulGetSuperTextureMode(const ENV_st_SuperTextureManager* pManager);
void ENV_fn_vSetSuperTextureFullUpdate(ENV_st_SuperTexture* pRecord, bool bFull);
// SuperTexture's work on a world's super-texture record.
void ENV_fn_vUpdateSuperTexture(ENV_st_SuperTexture* pRecord);

void ENV_fn_vSetStreamedTextures(ENV_st_SuperTextureManager* pManager, bool bStreamed);

constexpr u32 ENV_C_ulBundleIdle = 0;
constexpr u32 ENV_C_ulBundleRequested = 1;
constexpr u32 ENV_C_ulBundleLoaded = 2;

struct ENV_st_SuperTextureBundle {
    BIG_Key m_ulKey;                   // the bundle entry
    u32 m_ulTextureCount;              // textures the entry holds
    TEX_st_TextureIdEntry** m_ppstSlots;  // one per texture; null where none was found
    void* m_pLoaded;                   // the bundle's loaded-object slot
    u32 m_ulState;
};

// The environment's curves at a day fraction, and a light's state at a day
// fraction of the hours from fStartHour to fEndHour.
void ENV_fn_vEvaluateEnvironment(ENV_st_Environment* pEnvironment, f32 fDayFraction);
void ENV_fn_vSetTimeOfDay(f32 fDayFraction, LGT_st_Light* pLight, f32 fStartHour, f32 fEndHour);

// A world's dust-effect list (env_dustfx.h): its structures' update and its
// release.
void UpdateAllDustFXObjectStructures(void* pDustEffects);
void ENV_fn_vFreeDustFX(void* pDustEffects);

// The vegetation manager's set of an id (255 none); null when it has none.
ENV_st_VegetationSet* ENV_fn_pstFindVegetationSet(u8 ucSet);
void ENV_fn_vRebuildVegetationLayer(ENV_st_VegetationLayer* pLayer);
void ENV_fn_vRebuildVegetationSet(ENV_st_VegetationSet* pSet);

// A light object leaves the lights of a world's dust-effect list.
void ENV_fn_vRemoveDustFX(void* pDustEffects, GAO_st_GameObject* pObject);
// Hands a viewport's camera transform to the world's super-texture record.
void ENV_fn_vSetSuperTextureCamera(ENV_st_SuperTexture* pRecord, const MTH_st_Matrix* pCamera);
// An object's environment kind: 1 when its holder's on byte was 1 (the
// world then links that environment as its current one), else 0.
u32 ENV_fn_ulGetEnvironmentKind(const GAO_st_EnvironmentHolder* pHolder);

// Sets the manager's update mode; nothing for a null manager.
void ENV_fn_vSetSuperTextureUpdateMode(ENV_st_SuperTextureManager* pManager, u32 ulMode);


// The vegetation layer list: 8-byte items and a render material.
struct ENV_st_VegetationLayerItem {
    u32 m_aulWords[2];
};
struct ENV_st_VegetationLayers {
    ENV_st_VegetationLayerItem* m_pstItems;
    u32 m_ulCapacity;
    u32 m_ulCount;
    MAT_st_Material* m_pstMaterial;
};
// Releases every item and frees the item array.
void ENV_fn_vReleaseVegetationLayers(ENV_st_VegetationLayers* pstLayers);

// A rectangle of vegetation cells waiting for the grid's next update to take
// its value: every block it covers whose value differs is rebuilt then.
struct ENV_st_VegetationRequest {
    u32 m_ulX0;
    u32 m_ulX1;
    u32 m_ulY0;
    u32 m_ulY1;
    f32 m_fValue;
};
static_assert(sizeof(ENV_st_VegetationRequest) == 20);

// The request list of a terrain's vegetation block. Scripts queue
// rectangles from the AI task while the block's update may run elsewhere:
// the queue has its lock.
struct ENV_st_VegetationGrid {
    std::mutex m_oLock;
    std::vector<ENV_st_VegetationRequest> m_astQueue;
    const ENV_st_Vegetation* m_pstBlock = nullptr;  // the block whose list it is
};

// The vegetation height at (x, y) in terrain cells: 0 where nothing grows
// (or without a block).
f32 ENV_fn_fSampleVegetationHeight(const ENV_st_VegetationGrid* pstGrid, f32 fX, f32 fY);
// Appends the request to the grid's queue under its lock; nothing for no grid.
void ENV_fn_vQueueVegetationRect(ENV_st_VegetationGrid* pstGrid, u32 ulX0, u32 ulX1, u32 ulY0, u32 ulY1,
                                 f32 fValue);

// The fog scripts set and read: the targets the environment blends its
// current fog toward, and the current values (mode bits, the low two of the
// fog flags; start distance; density; colour A8R8G8B8), the record's (false
// only without a record).
struct ENV_st_Fog {
    u32 m_ulModeBits;
    f32 m_fStart;
    f32 m_fDensity;
    u32 m_ulColour;
};
// The time in which the current fog goes from where it was when a target
// was set to the target (game seconds): a one-off change reads as a fade,
// not a jump, and a script that blends by itself, setting a new target each
// frame, is followed within that second.
constexpr f64 ENV_C_fFogTargetSeconds = 1.0;
// Setting a target starts the blend from the record's current value at the
// game clock's time (the At forms take the time); a target that is not a
// finite number is refused. The targets live beside the record (env_fog_targets.cpp).
void ENV_fn_vSetFogTargetDensity(ENV_st_Environment* pEnvironment, f32 fDensity);
void ENV_fn_vSetFogTargetStart(ENV_st_Environment* pEnvironment, f32 fStart);
void ENV_fn_vSetFogTargetColour(ENV_st_Environment* pEnvironment, u32 ulColour);
void ENV_fn_vSetFogTargetDensityAt(ENV_st_Environment* pEnvironment, f32 fDensity, f64 dNow);
void ENV_fn_vSetFogTargetStartAt(ENV_st_Environment* pEnvironment, f32 fStart, f64 dNow);
void ENV_fn_vSetFogTargetColourAt(ENV_st_Environment* pEnvironment, u32 ulColour, f64 dNow);
// Writes the fog of every target set into the record, as far as the blend
// has come by then (the evaluation does it after the fog curve).
void ENV_fn_vApplyFogTargets(ENV_st_Environment* pEnvironment);
void ENV_fn_vApplyFogTargetsAt(ENV_st_Environment* pEnvironment, f64 dNow);
// Drops the record's targets (its initialisation does: a new record at a
// freed one's address starts without them).
void ENV_fn_vForgetFogTargets(const ENV_st_Environment* pEnvironment);
bool ENV_fn_bGetFog(const ENV_st_Environment* pEnvironment, ENV_st_Fog* pFog);


// The dust effect a script triggers on an object at its world matrix: the
// root particle system of its dust emitter (the caller then runs it with the
// same matrix); null when the object has none.
void* ENV_fn_pstTriggerDustEffect(GAO_st_GameObject* pObject, const MTH_st_Matrix* pMatrix);
