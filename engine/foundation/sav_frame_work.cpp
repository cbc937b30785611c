/*
 * Passes on the service device's finished result; a null service or null device makes it do
 * nothing.
 */
#include "engine/foundation/sav_frame_work.h"

#include "engine/foundation/sav_slot.h"

void SAV_fn_vDispatchResults(SAV_cl_Slot* poService)
{
    if (SAV_cl_Device* poDevice = poService ? poService->poGetDevice() : nullptr)
        poDevice->vDispatch();
}
