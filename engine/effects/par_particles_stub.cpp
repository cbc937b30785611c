#include "engine/effects/par_particles.h"

#include <cstring>

#include "trov/core/trov_memory.h"

// What the options' defaults give.
s32 PAR_g_lParticleQuality = 1;
f32 PAR_g_fParticleCountFactor = 1.0f;
u32 PAR_g_ulParticleSettingsChanges = 0;

// Not built yet: no effect resource is read and no effect object made.

void* PAR_fn_pLoadType8429(s32, void*, u32, u32)
{
    return nullptr;
}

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

void PAR_fn_vDescribeParticleHolder(const void*, REN_st_ParticleHolderView*) {}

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

