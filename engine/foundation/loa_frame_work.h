#pragma once
// The resource loader's per-frame update (frame task "Real time loading after
// AI"); the loader itself is in loa_loader.h.

class LOA_cl_Loader;

// The engine's loader; null when none exists.
LOA_cl_Loader* LOA_fn_pGetLoader();
// Runs stream steps while they make progress (within one 0.0005 s slice when
// the loader is time-sliced); bIssueReads lets them start new reads. When
// the stream has no request left, the idle callbacks run.
void LOA_fn_vUpdate(LOA_cl_Loader* poLoader, bool bIssueReads);
// True while a read is in flight or external work is pending.
bool LOA_fn_bIsBusy();
