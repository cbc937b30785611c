#pragma once
// The update match table of the engine state (the instances of model objects
// recorded while a main world loads).
struct ENG_st_EngineState;

// Once per main-world load: the table's buffers when it is enabled.
void WOR_fn_vInitMatchTable(ENG_st_EngineState* pState);
// Drops the table's extra references and frees its buffers.
void WOR_fn_vDeinitMatchTable(ENG_st_EngineState* pState);
