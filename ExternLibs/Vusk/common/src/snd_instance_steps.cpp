// The instances' own steps of the parameter computation, until the playback
// module that owns instances takes them over: nothing is computed here, so
// the block keeps what the shared steps gave it.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_params.h"

void SND_fn_vComputeExtraParams(const SND_st_InstanceParamInput&, _SoundParam*) {}

void SND_fn_vComputeSynthParams(const SND_st_InstanceParamInput&, _SoundParam*) {}

void SND_fn_vKeepObjectVolumeOfInstances(u32, SND_tdhObjectType) {}
