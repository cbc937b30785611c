#pragma once
// Particles as the rest of the engine meets them: effect lists and
// generator references of game objects, the effect resources, the shader
// table and trail buffers that live with the device, and the per-frame work.
// Each function's body lives with its topic (the file named beside it); the
// effect quality record the renderer writes the options into is kept in
// par_effect_quality.cpp.
#include "engine/effects/par_effect_list.h"
#include "engine/effects/par_trail.h"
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

// The particle shader table (par_shader_table.h), made at graphics start-up
// and released at close; null when memory is out.
PAR_st_ShaderTable* PAR_fn_pstCreateShaderTable();
// The effect module's quality values (the renderer writes them at its creation).
PAR_st_EffectQuality* PAR_fn_pstGetEffectQuality();
void PAR_fn_vReleaseShaderTable(PAR_st_ShaderTable* pstTable);
// The three trail vertex buffers; also the callbacks of their device listener.
// Their first making registers them as a shared dynamic buffer set (owner
// &PAR_g_stTrailRing), which the graphics close removes.
void PAR_fn_vCreateTrailBuffers(void* pContext);
void PAR_fn_vReleaseTrailBuffers(void* pContext);
// The default particle materials (par_default_materials.h): the first start
// loads them, the matching number of closes releases them.
void PAR_fn_vLoadDefaultMaterials();
void PAR_fn_vUnloadDefaultMaterials();

// Move past the particle blocks of a game object's record: a dust emitter's
// generator reference (u32 version, the generator's key, then 4 bytes for
// version 2 or 8 for version 3 and later) and an effect list's reference
// (one key). A block longer than the entry leaves the buffer overrun.
void PAR_fn_vSkipGeneratorRef(LOA_st_LoadBuffer* pBuffer);
void PAR_fn_vSkipEffectListRef(LOA_st_LoadBuffer* pBuffer);

void PAR_fn_vSpecialFXFrame();

// The effect-particle pool's update (Dust FX, under the pool lock): the pool
// clock and the fixed 0.03 s steps of every live record; and its drawing
// into ulRoom vertices at pWrite, which fills the pool's batches (one per
// material) and answers their count (par_pooled_effects.cpp).
void PAR_fn_vAdvanceAllSystems(REN_st_EffectPool* pstPool, f32 fNow, u8 bPaused);
u32 PAR_fn_ulDrawAllSystems(u32 ulRoom, void* pWrite);

// What the renderer's collection reads of an object's effect list (its
// display sub-record, par_effect_list.cpp) and of a generator
// reference (its system tree, par_system_draw.cpp).
struct REN_st_DisplaySubRecord;
struct REN_st_ParticleHolderView;
void PAR_fn_vDescribeParticleHolder(const void* pHolder, REN_st_ParticleHolderView* pstView);

