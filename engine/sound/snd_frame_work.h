#pragma once
// The engine's sound binding: its per-frame work and the state the frame
// tasks test first.

struct SND_st_SoundContext;

// The sound context; null when none exists.
SND_st_SoundContext* SND_fn_pstGetSoundContext();
// True while the engine's sound binding is active.
bool SND_fn_bIsBindingActive();
// Sound Update GaoInfo's work.
void SND_fn_vUpdateSoundGaoInfoTask();
// The Sound task's work: each sound object's update, the sound frame
// counter, the binding's per-frame update.
void SND_fn_vSoundTask();
