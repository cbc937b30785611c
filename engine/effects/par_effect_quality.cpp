// The particle options' values and the effect module's quality record, into
// which the renderer writes the option values at its creation.
#include "engine/effects/par_particles.h"

#include <cstring>

#include "trov/core/trov_memory.h"

// What the options' defaults give.
s32 PAR_g_lParticleQuality = 1;
f32 PAR_g_fParticleCountFactor = 1.0f;
u32 PAR_g_ulParticleSettingsChanges = 0;

PAR_st_EffectQuality* PAR_fn_pstGetEffectQuality()
{
    static PAR_st_EffectQuality s_stQuality = {};
    return &s_stQuality;
}

