#pragma once
// Graph evaluation: once per frame and actor, on an animation worker, a
// bound graph becomes blended animation. The overlay list and the phase step
// run first; then link weights come from each parent's kind (copied, layered
// or crossfaded), weights and bone-weight masks propagate from the root,
// durations are computed bottom-up and normalised times advance top-down,
// and each animation node with enough weight plays its item's segments and
// applies them to the worker's evaluation context.
#include "engine/animation/ani_binding.h"
#include "engine/animation/ani_graph.h"
#include "engine/animation/ani_module.h"
#include "trov/core/trov_types.h"

struct ANI_st_Actor;
struct ANI_st_EvalContext;
struct GAO_st_GameObject;

// Per node position, rebuilt at every evaluation.
struct ANI_st_NodeSlot {
    f32 m_fDuration;         // seconds per cycle
    f32 m_fWeight;           // the sum of the path weights reaching the node
    ANI_st_MaskSet m_stWeights;
};

// The graph-evaluation record of one worker (large: allocate it).
struct alignas(16) ANI_st_GraphEval {
    GAO_st_GameObject* m_pstObject;
    ANI_st_Actor* m_pstActor;
    ANI_st_GraphBinding* m_pstBinding;
    const ANI_st_GraphTemplate* m_pstTemplate;
    f32 m_fDt;
    f32 m_fOverlayWeight;
    ANI_st_EvalContext* m_pstContext;
    u8 m_ucPhaseEnabled;     // 1 at creation
    ANI_st_NodeSlot m_astSlots[ANI_C_ulEvalNodes];
    f32 m_afLinkWeights[ANI_C_ulEvalLinks];
    ANI_st_MaskSet m_astMaskStack[ANI_C_ulEvalMaskDepth];
    ANI_st_MaskSet m_astCachedMasks[256];
    u32 m_aulCached[8];      // one bit per mask index cached this evaluation
    s32 m_alCounts[5];       // elements, bones, elements, attachments, elements
};

// The five counts of an evaluation's weight blocks for the context's actor:
// the geometry's elements, the bones (the LOD count held to the skeleton's,
// 0 without one), the elements, the object's attached effects, the elements.
void ANI_fn_vGetBlockCounts(const ANI_st_EvalContext* pstContext, s32* plCounts);
// Clears the record and sets phase enabled (called once per worker).
ANI_st_GraphEval* ANI_fn_pInitGraphEval(ANI_st_GraphEval* pstRecord);
// The whole evaluation into the record's context, which must be bound to
// the binding's actor.
void ANI_fn_vEvaluateGraph(ANI_st_GraphEval* pstRecord, ANI_st_GraphBinding* pstBinding, f32 fDt);
// The valid item with a global index in the actor's own list, else in its
// bank, and the first index of the list that holds it (-1 when none).
ANI_st_AnimSet* ANI_fn_pLookUpActorItem(const ANI_st_Actor* pstActor, u16 uwId, s32* plFirst);
// An animation node with an item, active, time in [0, 1); a blend or layer
// node active with time in [0, 1); false for every other kind.
bool ANI_fn_bNodePlaying(const ANI_st_ChannelState* pstState);

// The node-time step of blend, layer and animation nodes (exposed for the
// queries and tests): duration D, the parent's state or null, frame time.
void ANI_fn_vStepNodeTime(ANI_st_ChannelState* pstState, f32 fDuration, const ANI_st_ChannelState* pstParent, f32 fDt);
// Cursor binding and advance through an item's segments.
void ANI_fn_vBindCursor(ANI_st_EvalContext* pstContext, ANI_st_NodeCursor* pstCursor, ANI_st_AnimSet* pstItem,
                        u16 uwNextId);
void ANI_fn_vAdvanceCursor(ANI_st_EvalContext* pstContext, ANI_st_NodeCursor* pstCursor, u16 uwNextId, f32* pfFrames,
                           f32 fWeight, ANI_st_RootMotion* pstMotion, u32 ulFlags);
