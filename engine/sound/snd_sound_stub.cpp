#include "engine/sound/snd_sound.h"

// Least bodies of what AI code asks of plays, actions and the component
// until they are built: no request, event, action, parameter block,
// setting, keyed value or tracked object exists, so nothing plays, stops or
// changes, plays answer -1 and queries their "none".

f32 SND_fn_fGetEntryEventValue(GAO_st_GameObject*, u8, u32)
{
    return 0.0f;
}



