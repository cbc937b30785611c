// TEMPORARY until the archives land: no archive mounts.
#include "engine/sound/snd_archive.h"
bool SND_cl_SoundArchive::Mount(const char*) { return false; }
void SND_cl_SoundArchive::Unmount() {}
