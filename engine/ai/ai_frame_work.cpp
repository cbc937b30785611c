#include "engine/ai/ai_frame_work.h"

#include "engine/ai/ai_script_module.h"

// Until the AI core runs compiled modules, the only scripts are those of the
// script stand-in.
void AI_fn_vFrameAI()
{
    AI_fn_vRunScriptModule();
}
