#pragma once
// The constant table of the frame's 54 named tasks, with their bodies in
// eng_frame_bodies.h: which work runs each frame, on which thread, after
// what. The engine's start-up builds the frame graph from it.
#include "engine/foundation/eng_frame_tasks.h"

constexpr u32 ENG_C_ulFrameTaskCount = 54;

extern const ENG_st_FrameTaskDesc ENG_g_astFrameTasks[ENG_C_ulFrameTaskCount];

// The engine's table in dependency order (see the table form of this call).
ENG_st_FrameTaskPair* ENG_fn_pSortFrameTasks(u32* pulCount);
// The frame graph step of engine initialisation: the engine's table into the
// engine's task manager. False without a manager or when the table cannot be
// ordered.
bool ENG_fn_bBuildFrameGraph();
