// The particle blocks of a game object's record, passed over: the generator
// reference of a dust emitter and the effect-list reference.
#include "engine/effects/par_particles.h"

void PAR_fn_vSkipGeneratorRef(LOA_st_LoadBuffer* b)
{
    const u32 ulVersion = LOA_fn_ulReadInt(b);
    LOA_fn_ulReadReference(b);  // the generator
    // Version 2 adds the run-ahead, version 3 and later the tree value too.
    LOA_fn_vSkip(b, ulVersion >= 3 ? 8u : ulVersion == 2 ? 4u : 0u);
}

void PAR_fn_vSkipEffectListRef(LOA_st_LoadBuffer* b)
{
    LOA_fn_ulReadReference(b);
}
