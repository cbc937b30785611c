#pragma once
// The AI message store as the AI frame meets it.
//
// Not built yet: no message can be sent, so none expires.
#include "trov/core/trov_types.h"

struct WOR_st_World;

// Ages the messages of the world and drops those whose time is up, given
// the low 16 bits of the AI frame counter.
void AI_fn_vExpireMessages(WOR_st_World* pWorld, u16 uwFrame);
