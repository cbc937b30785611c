#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_maps.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"

#include <cstdio>

// The least answers of the map mode and the event-name tables until they are
// built.

bool SND_fn_bStartMapMode()
{
    return false;
}

u32 SND_fn_ulFindEventNameInTables(const char* szName)
{
    char acText[256];
    std::snprintf(acText, sizeof acText, "ERROR: Cannot find the following event %s in the *.et? table!",
                  szName ? szName : "");
    SND_fn_vDisplayErrorEx(8, acText, SND_C_ulErrorLevelError);
    return 0xFFFFFFFFu;
}
