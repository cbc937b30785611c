#pragma once
// The world's viewport table: at most 15 entries, a stack of freed indices
// that are reused first, and the viewports-changed flag.
#include "trov/core/trov_types.h"

struct WOR_st_World;
struct REN_st_Viewport;

// While set, deleting a viewport leaves the viewports-changed flag alone.
extern u8 WOR_g_ucSuppressViewportChange;

// WOR_fn_ucAddViewport (registering an existing viewport) is declared in
// wor_world.h.

// Frees the viewport at an index and pushes the index on the free stack;
// false for an empty or out-of-range index.
bool WOR_fn_bDeleteViewport(u8 ucIndex, WOR_st_World* pWorld);
// Deletes every viewport that is not in use (flag bit 0 clear).
void WOR_fn_vDeleteAllViewports(WOR_st_World* pWorld);
// The first viewport in use (flag bit 0), null when none.
REN_st_Viewport* WOR_fn_pFirstActiveViewport(const WOR_st_World* pWorld);
// The viewport registered at an index, null when none.
REN_st_Viewport* WOR_fn_pstGetViewport(const WOR_st_World* pWorld, u8 ucIndex);
