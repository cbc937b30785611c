#pragma once
// Inside the effect pool: the spawner of the preset kinds, called with the
// pool lock held (by REN_fn_vSpawnEffectParticles and the request processing).
#include "engine/graphicdxkit/render/ren_effect_pool.h"

void REN_fn_vSpawnEffectKind(REN_st_EffectPool* pstPool, u32 ulKind, u32 ulCount, MAT_st_Material* pstMaterial,
                             const MTH_st_Matrix* pstTransform, const MTH_st_Vector3* pstSize,
                             const MTH_st_Vector3* pstParameters);
// Particles the calling thread's last burst made. A burst stops when the
// allocator refuses a record or when it has taken the whole pool: past that
// each record would only replace one of its own, so a script's huge count
// costs no more than a full pool.
u32 REN_fn_ulLastBurstCount();
// The world is being re-initialised: the wind drops to zero.
void REN_fn_vResetEffectKinds();
// The draws of the kinds (MTH_fn_fRandomBetween); a test pins the sequence.
extern f32 (*REN_g_pfnEffectRandom)(f32 fLow, f32 fHigh);
// The record allocator of the spawner (REN_fn_lAllocEffectRecord); a
// benchmark measures it against another.
extern s32 (*REN_g_pfnEffectAlloc)(REN_st_EffectPool* pstPool);
