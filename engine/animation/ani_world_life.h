#pragma once
// The animation module as the world's life cycle meets it: the reset of an
// actor's animation graph after load, and the animation request context
// whose two counters a global reset clears.
#include "trov/core/trov_types.h"

struct ANI_st_Actor;

constexpr u32 ANI_C_ulRequestLayers = 5;

// The request context through which code outside the graph plays animations
// on the selected actor. The two counters come first: the world's global
// reset clears them.
struct ANI_st_RequestContext {
    u16 m_uwCount0;
    u16 m_uwCount1;
    u16 m_hGraph;            // the standard request graph, 0xFFFF when none
    u32 m_ulSelection;       // cleared with the selected actor
    ANI_st_Actor* m_pstCurrentActor;
    u16 m_hCurrentGraph;
    f32 m_fBlend;
    u32 m_aulQuery[3];
    // The standard graph: root, layer nodes (layer 0 plays now), the root's
    // links to them, slots [l][s] at l * 5 + s and the layers' links to
    // them. 0xFFFF when there was no graph manager.
    u16 m_uwRoot;
    u16 m_auwLayers[ANI_C_ulRequestLayers];
    u16 m_auwLayerLinks[ANI_C_ulRequestLayers];
    u16 m_auwSlots[ANI_C_ulRequestLayers * ANI_C_ulRequestLayers];
    u16 m_auwSlotLinks[ANI_C_ulRequestLayers * ANI_C_ulRequestLayers];
};

// Resets the variables of an actor's animation graph after load.
void ANI_fn_vResetGraphVariables(void* pGraph, u32 ulArg);
// The request context; null while none exists.
ANI_st_RequestContext* ANI_fn_pstGetRequestContext();
// The animation state of the frame tasks and the module, put back for a new
// world (called by the world change).
void ANI_fn_vResetForWorld();
