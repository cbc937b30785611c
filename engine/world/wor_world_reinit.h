#pragma once
// The world reinitialisation of the world's run-time half (its 36 run-time
// slots, default colours and fog values, kept under the world's lock). The
// after-load initialisation runs it with argument 0 and flag 1, a
// reinitialise request with the recorded argument and flag. Not built yet:
// the world record holds none of those values, so there is nothing to reset.
#include "trov/core/trov_types.h"

struct WOR_st_World;

void WOR_fn_vReinitializeWorldState(WOR_st_World* pWorld, u32 ulArgument, u8 ucFlag);
