#pragma once
// The sequence manager and the timeline reference table, as start-up meets
// them. Not built yet: there is no sequence manager and no timeline.

struct SEQ_st_SequenceManager;

// The sequence manager; null while none exists.
SEQ_st_SequenceManager* SEQ_fn_pstGetSequenceManager();
void SEQ_fn_vReinit();
// Empties the timeline reference table (its count to 0).
void SEQ_fn_vEmptyTimelineReferenceTable();
