#include "engine/world/seq_manager.h"

// Not built yet: nothing to reinitialise or empty.

SEQ_st_SequenceManager* SEQ_fn_pstGetSequenceManager()
{
    return nullptr;
}

void SEQ_fn_vReinit() {}

void SEQ_fn_vEmptyTimelineReferenceTable() {}
