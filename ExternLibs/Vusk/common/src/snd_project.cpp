#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project.h"

void SND_fn_vReloadLocalisedData()
{
    // No project can be started yet: there is no localised data to reload.
}
