#pragma once
// Environment work of the frame tasks: decals, dust effects, vegetation and
// the super-texture manager.
#include "trov/core/trov_types.h"

struct ENV_st_SuperTextureManager;
struct ENV_st_SuperTexture;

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
