#pragma once
// The collision module's engine init and close, and its per-world reset (the
// step "COL_Reinit" of a world's after-free sequence); col_module.h.

// Creates the module records, then registers the load callbacks of types
// 3564, 3572 and 3181 in that order.
void ENG_fn_vInitCollisionRecords();
// Destroys the module records; each global is null afterwards.
void ENG_fn_vCloseCollisionRecords();
// Per-world reset of the module records; the broad phase is left alone.
void ENG_fn_vResetWorldRecords();
