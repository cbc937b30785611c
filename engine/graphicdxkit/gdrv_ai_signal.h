#pragma once
// The graphics layer's pending signal for the AI: the frame presentation
// raises a flag word and may hand over a 16-bit counter; the AI frame reads
// the flag and takes the counter. Both sides run on different threads, so
// every read and change happens under the signal's lock.
#include "trov/core/trov_types.h"

// Presentation side: sets the flag word and the counter handed over (null
// for none); a counter not taken yet is replaced.
void GDRV_fn_vSignalAIPending(u32 ulFlag, u16* puwCounter);
// AI side: the flag word (0 when nothing is pending).
u32 GDRV_fn_ulReadAIPending();
// AI side: the counter handed over, null when none; the signal keeps none.
u16* GDRV_fn_puwTakeAIPendingCounter();
