#include "engine/foundation/inp_frame_work.h"

#include "engine/foundation/inp_manager.h"

// The frame task Miscellaneous: input is updated with the real frame time
// when the manager exists.
void INP_fn_vUpdate(f32 fFrameSeconds)
{
    if (INP_cl_Manager* poManager = INP_fn_pGetManager())
        poManager->INP_fn_vUpdate(fFrameSeconds);
}
