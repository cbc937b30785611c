#pragma once
// The lower half's view of sound object types and plays, served by this
// half's types and instances (snd_lower_half_adapter.cpp).
struct SND_st_UpperHalfCalls;

// Fills the object-type, wave-marker and play-on-object entries of the table.
void SND_fn_vFillLowerHalfObjectCalls(SND_st_UpperHalfCalls* pCalls);
// Forgets every lower-half type and object; the types of this half are
// being freed. The caller holds the sound lock.
void SND_fn_vForgetLowerHalfTypes();
