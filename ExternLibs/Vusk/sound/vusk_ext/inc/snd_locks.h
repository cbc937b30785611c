#pragma once
// The sound engine's two process-wide locks: the tool lock around the
// software mixer and its tool graph, and the sound lock around every call into
// the sound engine. Both may be taken again by the thread that holds them;
// each take is counted and each release undoes one.
#include "trov/core/trov_types.h"

// szOwner names the taker, for the reports of a wait that had to be retried.
void EnterCriticalSectionTool_(const char* szOwner);
void QuitCriticalSectionTool();
// Takes held by the calling thread (0 when another thread or none holds it).
u32 SND_fn_ulGetToolLockDepth();

void SND_fn_vEnterCriticalSectionThreadSnd_(const char* szOwner);
void SND_fn_vQuitCriticalSectionThreadSnd();
// The same lock, for the short sections around handle reference counts.
void _Vusk_EnterCriticalSectionThreadSnd();
void _Vusk_QuitCriticalSectionThreadSnd();
u32 SND_fn_ulGetSoundLockDepth();
