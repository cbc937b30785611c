#include "engine/world/seq_frame_work.h"

#include "engine/world/seq_named_objects.h"

// Advancing the sequences and working off the objects' sequence modules are
// the sequence manager's, which is not built yet: there is no sequence to
// advance. The names of objects being deleted still go each frame.
void SEQ_fn_vUpdateSequences()
{
    SEQ_fn_vPruneNamedObjects();
}
