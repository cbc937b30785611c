#pragma once
// World work and world state that the frame tasks use.
#include "trov/core/trov_types.h"

struct WOR_st_World;
struct ENV_st_SuperTexture;

// The current world; null while no world is loaded.
WOR_st_World* WOR_fn_pstGetCurrentWorld();
// The world's exclusive AI mode byte: while set, the world is frozen.
bool WOR_fn_bIsExclusiveAIMode(const WOR_st_World* pWorld);
// The world's cross-viewport byte, set by the drawing.
u8 WOR_fn_ucGetCrossViewportByte(const WOR_st_World* pWorld);
// The world's super-texture record, null when it has none.
ENV_st_SuperTexture* WOR_fn_pstGetSuperTexture(const WOR_st_World* pWorld);

// Frame task UpdateCrossViewportInfo's work.
void WOR_fn_vUpdateCrossViewportInfo(WOR_st_World* pWorld);
// Frame task UpdateQuadTreeLinks's work.
void WOR_fn_vUpdateQuadTreeLinks();
// Processes the graphics manager's texture update queue in order, then empties it.
void WOR_fn_vProcessTextureQueue();
// Releases the textures whose deferred release is due.
void WOR_fn_vReleaseDeferredTextures();
// The static-group step of the frame. Nothing loads or builds a static
// group record (merged visuals are only ever met as a record the world
// already holds), so there is no group to stamp: the step does nothing.
void WOR_fn_vRefreshStaticGroups(WOR_st_World* pWorld, u32 ulStamp);
