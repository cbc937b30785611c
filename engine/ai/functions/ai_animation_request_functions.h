#pragma once
// AI code plays animations on the current object's actor through the
// request graph: each function selects the actor into the request context
// (binding it to the request graph), issues one request or reads what plays,
// and releases the context again, so the context never keeps an actor
// between calls. Without an actor they do nothing and answer 0 or false.
#include "trov/core/trov_types.h"

bool AI_fn_bAnimIsItemPlaying(u32 ulItem);
bool AI_fn_bAnimIsIdle();
bool AI_fn_bAnimIsPlaying();
void AI_fn_vAnimPlay(u32 ulItem, f32 fPhase);
// A play when the time is not above 0.
void AI_fn_vAnimCrossFade(u32 ulItem, f32 fPhase, f32 fTime);
void AI_fn_vAnimPlayTwo(u32 ulItemA, u32 ulItemB, f32 fWeight, f32 fPhase);
void AI_fn_vAnimCrossFadeTwo(u32 ulItemA, u32 ulItemB, f32 fWeight, f32 fPhase, f32 fTime);
void AI_fn_vAnimQueue(u32 ulItem, f32 fPhase);
void AI_fn_vAnimUseRequestGraph();
// Phase before weight, as AI code passes them.
void AI_fn_vAnimQueueTwo(u32 ulItemA, u32 ulItemB, f32 fPhase, f32 fWeight);
void AI_fn_vAnimSetActiveWeight(f32 fWeight, u32 ulN);
void AI_fn_vAnimSetFrame(f32 fFrame);
void AI_fn_vAnimSetLayerValue(f32 fValue);
s32 AI_fn_lAnimGetPlayingNextItem();
f32 AI_fn_fAnimGetSecondWeight();
f32 AI_fn_fAnimGetPlayingPhase();
f32 AI_fn_fAnimGetPlayingFrame();
// 1 - w, w the weight of the second slot of layer 0: what the first slot of
// a two-item play weighs.
f32 AI_fn_fAnimGetFirstWeight();
u8 AI_fn_ucAnimGetPlayingPart(u32 ulN);
s32 AI_fn_lAnimCountPlaying();
u16 AI_fn_lAnimGetPlayingItem(u32 ulN);
