#pragma once
// Effect lists (identity 0x10000000) and particle-generator references
// (identity 0x20000) of game objects, as the game-object code meets them.
// The effects subsystem owns their contents.
//
// Not built yet: a list or a reference is its record only; it has no
// particles, no bounds and no generator.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct GEO_st_Box;

constexpr u32 PAR_C_ulListSuspended = 0x10;  // its per-frame update is suspended
constexpr u32 PAR_C_ulListOnGrid = 0xA;      // placed on a grid

struct PAR_st_EffectList {
    u32 m_ulFlags;
    PAR_st_EffectList* m_pstTemplate;     // the list it was made from, null when none
    const MTH_st_Matrix* m_pstMatrix;     // the object's matrix, or
    const MTH_st_Vector3* m_pstPosition;  // its position
};

struct PAR_st_GeneratorRef {
    void* m_pGenerator;  // null when none
    u32 m_ulFlags;       // PAR_C_ulGeneratorUpdate
    u32 m_aulRest[3];
};
constexpr u32 PAR_C_ulGeneratorUpdate = 0x1;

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
