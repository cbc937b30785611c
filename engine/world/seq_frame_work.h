#pragma once
// The sequences' per-frame work (frame task Sequence).

// Advances every playing sequence, prunes named objects and works off the
// sequence modules.
void SEQ_fn_vUpdateSequences();
