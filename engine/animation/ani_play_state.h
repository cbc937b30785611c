#pragma once
// The play state of a cursor's segment. Play states are not made yet: no
// cursor holds one, and releasing one has nothing to give back.
struct ANI_st_PlayState;

void ANI_fn_vReleasePlayState(ANI_st_PlayState* pstState);
