#include "engine/world/seq_frame_work.h"

// Least body until the sequence manager exists: no sequence can play.
void SEQ_fn_vUpdateSequences() {}
