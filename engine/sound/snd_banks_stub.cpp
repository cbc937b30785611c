// Least body until the effect plug-ins are built (see the header): nothing
// is registered.
#include "engine/sound/snd_banks.h"

bool SND_fn_bRegisterEngineEffects(SND_st_SoundContext*)
{
    return false;
}
