#pragma once
// Effect lists (identity 0x10000000) and particle-generator references
// (identity 0x20000) of game objects, as the game-object code meets them.
// The effects subsystem owns their contents.
//
// Not built yet: a list or a reference is its record only; it has no
// particles, no bounds and no generator.
#include "engine/world/wor_module_records.h"
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct GEO_st_Box;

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

PAR_st_GeneratorRef* PAR_fn_pstCreateGeneratorRef(void* pGenerator);
void PAR_fn_vFreeGeneratorRef(PAR_st_GeneratorRef* pRef);
void PAR_fn_vCopyGeneratorRef(PAR_st_GeneratorRef* pDest, const PAR_st_GeneratorRef* pSource);
void PAR_fn_vRestartGeneratorRef(PAR_st_GeneratorRef* pRef);
void PAR_fn_vPlaceGeneratorRef(const MTH_st_Matrix* pMatrix, PAR_st_GeneratorRef* pRef);
s32 PAR_fn_lRestartGenerator(void* pGenerator);
