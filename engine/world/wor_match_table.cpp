#include "engine/world/wor_match_table.h"

#include "engine/world/eng_state.h"

// Not built yet: the table is never made (no buffers are allocated and no
// instance is recorded), so there is nothing to release.

void WOR_fn_vInitMatchTable(ENG_st_EngineState*) {}

void WOR_fn_vDeinitMatchTable(ENG_st_EngineState* pState)
{
    if (pState)
        pState->m_ucMatchMade = 0;
}
