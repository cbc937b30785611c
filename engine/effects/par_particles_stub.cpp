#include "engine/effects/par_particles.h"

#include <cstring>

#include "trov/core/trov_memory.h"

// What the options' defaults give.
s32 PAR_g_lParticleQuality = 1;
f32 PAR_g_fParticleCountFactor = 1.0f;
u32 PAR_g_ulParticleSettingsChanges = 0;

// Not built yet: no effect resource is read and no effect object made.

void* PAR_fn_pLoadType19672(s32, void*, u32, u32)
{
    return nullptr;
}

void PAR_fn_vCreateTrailBuffers(void*) {}

void PAR_fn_vReleaseTrailBuffers(void*) {}

namespace {

}  // namespace

PAR_st_EffectList* PAR_fn_pstCreateEffectList(PAR_st_EffectList* pTemplate)
{
    PAR_st_EffectList* pList = ENG_fn_pNewZeroed16<PAR_st_EffectList>();
    if (pList)
        pList->m_pstTemplate = pTemplate;
    return pList;
}

void PAR_fn_vFreeEffectList(PAR_st_EffectList* pList)
{
    ENG_fn_vAlignedFree16(pList);
}

PAR_st_EffectList* PAR_fn_pstCloneEffectList(PAR_st_EffectList* pTemplate)
{
    return PAR_fn_pstCreateEffectList(pTemplate);
}

void PAR_fn_vSetEffectListTransform(const MTH_st_Matrix* pMatrix, PAR_st_EffectList* pList)
{
    pList->m_pstMatrix = pMatrix;
    pList->m_pstPosition = nullptr;
}

void PAR_fn_vSetEffectListTransformPlain(const MTH_st_Vector3* pPosition, PAR_st_EffectList* pList)
{
    pList->m_pstMatrix = nullptr;
    pList->m_pstPosition = pPosition;
}

// Least bodies until particles land: a list has no elements, buffers or
// bounds of its own.

void PAR_fn_vUpdateEffectListBounds(PAR_st_EffectList*) {}

bool PAR_fn_bEffectListBounds(const PAR_st_EffectList*, GEO_st_Box*)
{
    return false;
}

void PAR_fn_vReleaseEffectListBuffers(PAR_st_EffectList*) {}

void PAR_fn_vReleaseParticleVertexData(PAR_st_EffectList*) {}

PAR_st_GeneratorRef* PAR_fn_pstCreateGeneratorRef(void* pGenerator)
{
    PAR_st_GeneratorRef* pRef = ENG_fn_pNewZeroed16<PAR_st_GeneratorRef>();
    if (pRef)
        pRef->m_pGenerator = pGenerator;
    return pRef;
}

void PAR_fn_vFreeGeneratorRef(PAR_st_GeneratorRef* pRef)
{
    ENG_fn_vAlignedFree16(pRef);
}

void PAR_fn_vCopyGeneratorRef(PAR_st_GeneratorRef* pDest, const PAR_st_GeneratorRef* pSource)
{
    pDest->m_pGenerator = pSource->m_pGenerator;
    pDest->m_ulFlags = pSource->m_ulFlags;
}

void PAR_fn_vRestartGeneratorRef(PAR_st_GeneratorRef*) {}

void PAR_fn_vPlaceGeneratorRef(const MTH_st_Matrix*, PAR_st_GeneratorRef*) {}

s32 PAR_fn_lRestartGenerator(void*)
{
    return 0;
}

// Least body until the particle systems exist: no effect is alive.
void PAR_fn_vSpecialFXFrame() {}

// Least body until effect lists own buffers.
void PAR_fn_vRestoreEffectListBuffers(PAR_st_EffectList*) {}

REN_st_DisplaySubRecord* PAR_fn_pstGetDisplaySubRecord(const GAO_st_GameObject*)
{
    return nullptr;
}

void PAR_fn_vDescribeParticleHolder(const void*, REN_st_ParticleHolderView*) {}

bool PAR_fn_bSetEffectActive(u8, PAR_st_AttachedEffect*)
{
    return false;
}

void PAR_fn_vTrimTrailSegments(PAR_st_AttachedEffect*) {}

// Least body until the effect module reads its quality: the record the
// renderer writes the option values into.
PAR_st_EffectQuality* PAR_fn_pstGetEffectQuality()
{
    static PAR_st_EffectQuality s_stQuality = {};
    return &s_stQuality;
}

void PAR_fn_vAdvanceAllSystems(REN_st_EffectPool*, f32, u8) {}

u32 PAR_fn_ulDrawAllSystems(u32, void*)
{
    return 0;
}

