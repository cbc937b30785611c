#pragma once
// Two steps of an actor's graph evaluation that run before its passes. The
// overlay step plays the animations that timeline keys started on the actor:
// a small stack of fading items, the newest on top, that needs no graph. The
// phase step merges the phase tracks of the weighted animation nodes below
// the actor's phase source node into the actor's phase track and advances
// the actor's phase by the frame time.
#include "trov/core/trov_types.h"

struct ANI_st_Actor;
struct ANI_st_AnimSet;
struct ANI_st_EvalContext;
struct ANI_st_GraphBinding;

// At most this many animation nodes feed the phase track.
constexpr u32 ANI_C_ulPhaseSources = 15;

// The new phase position, or -1.0 when the actor's phase track is empty or
// not cyclic. Sets the binding's phase-done byte.
f32 ANI_fn_fStepPhase(ANI_st_Actor* pstActor, ANI_st_GraphBinding* pstBinding, f32 fDt);

// Timeline requests: the list made on first use (weights 0, room for two
// entries). The timed one fades a new entry in over the fade time; the plain
// one chains the item after the newest entry, or adds one at full weight.
// Each answers 1, or 0 when nothing could be queued.
s32 ANI_fn_lQueueTimedRequest(ANI_st_GraphBinding* pstBinding, ANI_st_AnimSet* pstItem, f32 fFadeTime);
s32 ANI_fn_lQueueRequest(ANI_st_GraphBinding* pstBinding, ANI_st_AnimSet* pstItem);

// The overlay step of one evaluation, at 30 frames per second of frame
// time, into the context's result pose. *pfWeight gets the list's weight of
// the frame. Answers true when the list has faded out (weight and target 0)
// and is to be freed.
bool ANI_fn_bStepOverlay(ANI_st_EvalContext* pstContext, ANI_st_GraphBinding* pstBinding, f32 fDt, f32* pfWeight);
// Frees the binding's overlay list, its entries and their play states.
void ANI_fn_vFreeOverlay(ANI_st_GraphBinding* pstBinding);
