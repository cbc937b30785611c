#pragma once
// The save slot service's per-frame delivery of finished storage results
// (frame task Miscellaneous).

class SAV_cl_Slot;

// Lets the service's storage device deliver a finished result to its
// listeners (the service, then the save-data container).
void SAV_fn_vDispatchResults(SAV_cl_Slot* poService);
