// TEMPORARY until the callbacks and the object sound table land.
#include "engine/sound/snd_callbacks.h"
#include "engine/sound/snd_pending_shim.h"
#include "trov/core/trov_memory.h"
SND_st_ObjectSoundTable* g_pstObjectSoundTable = nullptr;
SND_st_ObjectSoundTable* SND_fn_pstCreateObjectSoundTable() { return ENG_fn_pNewZeroed16<SND_st_ObjectSoundTable>(); }
void SND_fn_vDestroyObjectSoundTable(SND_st_ObjectSoundTable* p) { ENG_fn_vAlignedFree16(p); }
void SND_fn_vResetObjectSoundTable(SND_st_ObjectSoundTable* p) { p->m_ulTrackedCount = 0; }
void SND_fn_vFillObjectTypeCallbacks(_SND_tdstObjectTypeCallbacks*, u8) {}
void SND_fn_vFillObjectTypeKeyCallbacks(_SND_tdstObjectTypeKeyCallbacks*) {}
void SND_fn_vFillVolumetricTypeCallbacks(SND_tdstVolumetricTypeDesc*) {}
void SND_fn_vInstallListenerCallbacks(SND_tdhMicro) {}
void SND_fn_vInstallObjectTypeSingleCallbacks(SND_tdhObjectType) {}
void SND_fn_vInstallUserBusCallback() {}
void SND_fn_vGetListenerPosition(_SND_tdstVectorFloat*) {}
void SND_fn_vGetListenerUp(_SND_tdstVectorFloat*) {}
bool SND_fn_bGetObjectRollOff(u32, _SND_tdstRollOffParam*) { return false; }
// TEMPORARY until the archives land: no archive mounts.
#include "engine/sound/snd_archive.h"
bool SND_cl_SoundArchive::Mount(const char*) { return false; }
void SND_cl_SoundArchive::Unmount() {}
