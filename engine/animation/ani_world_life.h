#pragma once
// The animation module as the world's life cycle meets it: the reset of an
// actor's animation graph after load, and the animation request context
// whose two counters a global reset clears.
#include "trov/core/trov_types.h"

struct ANI_st_Actor;

constexpr u32 ANI_C_ulRequestLayers = 5;

struct ANI_st_GraphBinding;

// The request context through which scripts and actor code play
// animations on the selected actor (ani_requests.h). The two counters come
// first: the world's global reset clears them.
struct ANI_st_RequestContext {
    u16 m_uwCount0;
    u16 m_uwCount1;
    u16 m_hGraph;            // the standard request graph's template, 0xFFFF when none
    // The standard graph: root, layer nodes (layer 0 plays now, layer 1 the
    // most recent pushed down), the root's links to them, slots [l][s] at
    // l * 5 + s and the layers' links to them. 0xFFFF when there was no
    // graph manager.
    u16 m_uwRoot;
    u16 m_auwLayers[ANI_C_ulRequestLayers];
    u16 m_auwLayerLinks[ANI_C_ulRequestLayers];
    u16 m_auwSlots[ANI_C_ulRequestLayers * ANI_C_ulRequestLayers];
    u16 m_auwSlotLinks[ANI_C_ulRequestLayers * ANI_C_ulRequestLayers];
    // The selected actor and its binding, for the duration of one request.
    ANI_st_Actor* m_pstActor;
    ANI_st_GraphBinding* m_pstBinding;
};

// Resets the variables of an actor's animation graph after load.
void ANI_fn_vResetGraphVariables(void* pGraph, u32 ulArg);
// The request context; null while none exists.
ANI_st_RequestContext* ANI_fn_pstGetRequestContext();
// The animation state of the frame tasks and the module, put back for a new
// world (called by the world change).
void ANI_fn_vResetForWorld();
