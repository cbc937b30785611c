#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_entry.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_manager.h"

// Kept apart from the other entry points until they take it in: the project
// start needs it now.
s32 SND_fn_lToolRendererValue(u32 ulValue)
{
    return SND_fn_pGetToolManager()->QueryRenderer(ulValue);
}
