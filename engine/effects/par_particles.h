#pragma once
// Particles as the rest of the engine meets them: effect lists and
// generator references of game objects, the effect resources, the shader
// table and trail buffers that live with the device, and the per-frame work.
//
// Not built yet but the shader table, the generators and the default
// materials: the other functions below are the least bodies
// (par_particles_stub.cpp); no effect is alive.
#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/mth_types.h"
#include "engine/world/wor_module_records.h"
#include "trov/core/trov_types.h"

struct ENV_st_DecalManager;
struct ENV_st_Environment;
struct ENV_st_SuperTexture;
struct ENV_st_SuperTextureManager;
struct ENV_st_VegetationLayer;
struct GAO_st_GameObject;
struct GEO_st_Box;
struct LGT_st_Light;
struct MAT_st_Material;
struct PAR_st_EffectList;
struct PAR_st_EffectQuality;
struct PAR_st_ShaderTable;
struct REN_st_EffectPool;
struct TEX_st_TextureIdEntry;
struct WOR_st_World;

// Settings the engine options set, read by particle systems when they are
// built: the quality, the count factor, and a counter of changes to either.
extern s32 PAR_g_lParticleQuality;
extern f32 PAR_g_fParticleCountFactor;
extern u32 PAR_g_ulParticleSettingsChanges;

// Load callback of the effect lists (type 19672); the generators' (4724) is
// in par_generator.h, the terrain sectors' (8429) in env_terrain_sector.h.
void* PAR_fn_pLoadType19672(s32 lIndex, void* pData, u32, u32);

// The particle shader table (par_shader_table.h), made at graphics start-up
// and released at close; null when memory is out.
PAR_st_ShaderTable* PAR_fn_pstCreateShaderTable();
// The effect module's quality values (the renderer writes them at its creation).
PAR_st_EffectQuality* PAR_fn_pstGetEffectQuality();
void PAR_fn_vReleaseShaderTable(PAR_st_ShaderTable* pstTable);
// The three trail vertex buffers; also the callbacks of their device listener.
void PAR_fn_vCreateTrailBuffers(void* pContext);
void PAR_fn_vReleaseTrailBuffers(void* pContext);
// The default particle materials (par_default_materials.h): the first start
// loads them, the matching number of closes releases them.
void PAR_fn_vLoadDefaultMaterials();
void PAR_fn_vUnloadDefaultMaterials();

PAR_st_EffectList* PAR_fn_pstCreateEffectList(PAR_st_EffectList* pTemplate);
void PAR_fn_vFreeEffectList(PAR_st_EffectList* pList);
PAR_st_EffectList* PAR_fn_pstCloneEffectList(PAR_st_EffectList* pTemplate);
void PAR_fn_vUpdateEffectListBounds(PAR_st_EffectList* pList);
// The list's bounds; false when it has none.
bool PAR_fn_bEffectListBounds(const PAR_st_EffectList* pList, GEO_st_Box* pBox);
void PAR_fn_vSetEffectListTransform(const MTH_st_Matrix* pMatrix, PAR_st_EffectList* pList);
void PAR_fn_vSetEffectListTransformPlain(const MTH_st_Vector3* pPosition, PAR_st_EffectList* pList);
void PAR_fn_vReleaseEffectListBuffers(PAR_st_EffectList* pList);
// Releases the vertex data of the list's particle elements.
void PAR_fn_vReleaseParticleVertexData(PAR_st_EffectList* pList);

// Starts (1) or stops (0) an attached effect; nothing when it is already so.
// Not built yet: nothing starts, and the answer is false.
bool PAR_fn_bSetEffectActive(u8 ucActive, PAR_st_AttachedEffect* pstEntry);
// Drops the segments of an attached trail (nothing yet).
void PAR_fn_vTrimTrailSegments(PAR_st_AttachedEffect* pstEntry);

// Move past the particle blocks of a game object's record: a dust emitter's
// generator reference (u32 version, the generator's key, then 4 bytes for
// version 2 or 8 for version 3 and later) and an effect list's reference
// (one key). A block longer than the entry leaves the buffer overrun.
void PAR_fn_vSkipGeneratorRef(LOA_st_LoadBuffer* pBuffer);
void PAR_fn_vSkipEffectListRef(LOA_st_LoadBuffer* pBuffer);
PAR_st_GeneratorRef* PAR_fn_pstCreateGeneratorRef(void* pGenerator);
void PAR_fn_vFreeGeneratorRef(PAR_st_GeneratorRef* pRef);
void PAR_fn_vCopyGeneratorRef(PAR_st_GeneratorRef* pDest, const PAR_st_GeneratorRef* pSource);
void PAR_fn_vRestartGeneratorRef(PAR_st_GeneratorRef* pRef);
void PAR_fn_vPlaceGeneratorRef(const MTH_st_Matrix* pMatrix, PAR_st_GeneratorRef* pRef);
s32 PAR_fn_lRestartGenerator(void* pGenerator);

void PAR_fn_vSpecialFXFrame();

// The effect-particle pool's update (Dust FX, under the pool lock) and its
// drawing into ulRoom vertices at pWrite, which fills the pool's batches and
// answers their count. Not built yet: nothing moves, nothing is written and
// the answer is 0 batches.
void PAR_fn_vAdvanceAllSystems(REN_st_EffectPool* pstPool, f32 fNow, u8 bPaused);
u32 PAR_fn_ulDrawAllSystems(u32 ulRoom, void* pWrite);

void PAR_fn_vRestoreEffectListBuffers(PAR_st_EffectList* pList);

// What the renderer's collection reads of an object's effect list (its
// display sub-record) and of a generator reference (its system tree). Not
// built yet: no object has a sub-record and a reference has no system.
struct REN_st_DisplaySubRecord;
struct REN_st_ParticleHolderView;
REN_st_DisplaySubRecord* PAR_fn_pstGetDisplaySubRecord(const GAO_st_GameObject* pObject);
void PAR_fn_vDescribeParticleHolder(const void* pHolder, REN_st_ParticleHolderView* pstView);

