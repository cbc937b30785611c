#pragma once
// The lower half's sound objects (snd_sound_objects.h) served by this half's
// types and instances (snd_lower_half_adapter.cpp).

// Forgets every lower-half type and object; the types of this half are
// being freed. The caller holds the sound lock.
void SND_fn_vForgetLowerHalfTypes();
