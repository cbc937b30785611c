#include "engine/animation/ani_play_state.h"

void ANI_fn_vReleasePlayState(ANI_st_PlayState*)
{
    // Nothing makes a play state yet, so there is none to give back.
}
