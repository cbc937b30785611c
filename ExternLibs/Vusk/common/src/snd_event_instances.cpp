#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_event_instances.h"

void SND_fn_vStopInstancesDependingOn(u32, bool)
{
    // No event instance can be started yet, so none can depend on the id.
}
