#pragma once
// Steering animation from scripts, two ways.
//
// The request context: one standard graph every actor can be bound to, a
// crossfading root over five layers of five animation slots. A request
// plays, blends, queues or seeks on the actor selected for it; a blended
// request pushes every layer one down (the fifth drops out) and crossfades
// the root from the pushed layers to the new layer 0.
//
// The node operations: play, queue, pause, seek and stop single nodes of a
// binding, set and read link weights, time scales and graph parameters, and
// ask what plays. A node or link that is not in the binding's template
// changes nothing and answers the operation's none value.
//
// A node's state holds one reference to its item; every copy of a state (a
// layer push, a node-state copy) takes one and every overwrite releases one,
// so the counts stay balanced whatever the requests.
//
// Requests and node operations run outside the animation step (the AI task,
// world and actor code).
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct ANI_st_Actor;
struct ANI_st_AnimSet;
struct ANI_st_AnimSetEntry;
struct ANI_st_ChannelState;
struct ANI_st_GraphBinding;

constexpr u32 ANI_C_ulRequestLayers = 5;

// The request context through which scripts and actor code play
// animations on the selected actor. The two counters come first: the
// world's global reset clears them; nothing counts with them.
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

// Event bit 2: the node's time was set, not played to; the next step takes
// no motion from the jump.
constexpr u8 ANI_C_ucEventTimeSet = 0x04;
constexpr f32 ANI_C_fKeepTime = -1.0f;

// ---- request context (the module's, ANI_fn_pstGetRequestContext)

// Selects the actor the next request plays on, binding it to the request
// graph when it is bound to another (and the request graph exists).
void ANI_fn_vSelectActor(ANI_st_Actor* pstActor);
// Clears the selection after a request.
void ANI_fn_vClearRequestActor();
// Every layer and slot stopped, every layer and slot link at 0.
void ANI_fn_vResetRequestLayers(ANI_st_RequestContext* pstContext);
void ANI_fn_vRequestPlay(ANI_st_RequestContext* pstContext, u16 uwItem, f32 fStartTime);
void ANI_fn_vRequestPlayBlended(u16 uwItem, f32 fStartTime, f32 fBlendTime);
// a and b at once, b over a with the weight, at one time.
void ANI_fn_vRequestPlayBlend2(ANI_st_RequestContext* pstContext, u16 uwItemA, u16 uwItemB, f32 fWeightB,
                               f32 fStartTime);
void ANI_fn_vRequestPlayBlend2Blended(u16 uwItemA, u16 uwItemB, f32 fWeightB, f32 fStartTime, f32 fBlendTime);
// Next after what plays in slot [0][0]; played at once when nothing plays.
void ANI_fn_vRequestQueue(u16 uwItem, f32 fStartTime);
void ANI_fn_vRequestQueue2(u16 uwItemA, u16 uwItemB, f32 fWeightB, f32 fStartTime);
// The weight of the n-th playing slot: its slot link, or for the first slot
// of a pushed layer the root's link to that layer.
void ANI_fn_vSetPlayingSlotWeight(s32 lN, f32 fWeight);
// Layer 0 and below to a frame of slot [0][0]'s item (items of more than
// one frame).
void ANI_fn_vRequestSeek(f32 fFrame);
// The segment playing in the n-th playing slot, 255 when none.
u8 ANI_fn_ucGetSlotAnimInfo(s32 lN);
ANI_st_AnimSetEntry* ANI_fn_pGetPlayingAnimation();
ANI_st_AnimSet* ANI_fn_pGetPlayingItem();
// The segment of an item that plays at a normalised time; 255 when none.
u8 ANI_fn_ucSegmentAt(ANI_st_AnimSet* pstItem, f32 fTime);

// ---- node operations (node and link arguments are pool indices)

s32 ANI_fn_lPlayNodeItem(u16 uwNode, u16 uwItem, f32 fTime, ANI_st_Actor* pstActor, ANI_st_GraphBinding* pstBinding);
void ANI_fn_vQueueNodeItem(u16 uwNode, ANI_st_GraphBinding* pstBinding, ANI_st_Actor* pstActor, u16 uwItem);
void ANI_fn_vSetNodeItemPaused(u16 uwNode, u16 uwItem, f32 fTime, ANI_st_GraphBinding* pstBinding,
                               ANI_st_Actor* pstActor);
void ANI_fn_vSetNodeTime(u16 uwNode, ANI_st_GraphBinding* pstBinding, f32 fTime);
u32 ANI_fn_ulGetNodeAnimation(u16 uwNode, const ANI_st_GraphBinding* pstBinding);
u32 ANI_fn_ulGetNodeSecondAnimation(u16 uwNode, const ANI_st_GraphBinding* pstBinding);
f32 ANI_fn_fGetNodeTime(u16 uwNode, const ANI_st_GraphBinding* pstBinding);
f32 ANI_fn_fGetNodeFrame(u16 uwNode, const ANI_st_GraphBinding* pstBinding);
void ANI_fn_vStopNode(u16 uwNode, ANI_st_GraphBinding* pstBinding);
void ANI_fn_vSetBlendVariable(u16 uwNode, f32 fTime, ANI_st_GraphBinding* pstBinding);
void ANI_fn_vPauseNodeAt(u16 uwNode, ANI_st_GraphBinding* pstBinding, f32 fTime);
void ANI_fn_vSetNodeOrientation(const MTH_st_Quaternion* pstRotation, ANI_st_GraphBinding* pstBinding, u16 uwNode);
void ANI_fn_vSetNodeTimeEvent(ANI_st_GraphBinding* pstBinding, u16 uwNode, f32 fTime, u8 ucFlag);
void ANI_fn_vStartNodeAt(u16 uwNode, ANI_st_GraphBinding* pstBinding, f32 fTime);
s32 ANI_fn_lSelectRootChild(u16 uwRoot, ANI_st_GraphBinding* pstBinding, u16 uwLink, f32 fBlendTime);
s32 ANI_fn_lSetLinkWeight(u16 uwLink, ANI_st_GraphBinding* pstBinding, f32 fWeight);
f32 ANI_fn_fGetGraphVariable(const ANI_st_GraphBinding* pstBinding, u16 uwLink);
void ANI_fn_vCopyNodeState(u16 uwNodeA, ANI_st_GraphBinding* pstBinding, u16 uwNodeB);
void ANI_fn_vCopyLinkWeight(u16 uwLinkA, ANI_st_GraphBinding* pstBinding, u16 uwLinkB);
void ANI_fn_vSetNodeTimeScale(u16 uwNode, ANI_st_GraphBinding* pstBinding, f32 fScale);
f32 ANI_fn_fGetNodeTimeScale(u16 uwNode, const ANI_st_GraphBinding* pstBinding);
// 1 when a node of the node's subtree plays (the AI function answers the
// negation).
u8 ANI_fn_bNodeFinished(const ANI_st_GraphBinding* pstBinding, u16 uwNode);
u8 ANI_fn_bQueryGraph(const ANI_st_GraphBinding* pstBinding, u8 ucPosition);
u8 ANI_fn_bItemPlaying(const ANI_st_GraphBinding* pstBinding, const ANI_st_AnimSet* pstItem);
s32 ANI_fn_lSumActiveNodes(const ANI_st_GraphBinding* pstBinding);
// The n-th playing animation node in node-list order, 0xFFFF when none.
u32 ANI_fn_lFindActiveAnimNode(const ANI_st_GraphBinding* pstBinding, s32 lN);
void ANI_fn_vSetGraphParam(u32 ulNumber, f32 fValue, ANI_st_GraphBinding* pstBinding);

// Copies a node state into another: the item's reference goes with it.
void ANI_fn_vCopyChannelState(ANI_st_ChannelState* pstDest, const ANI_st_ChannelState* pstSource);
