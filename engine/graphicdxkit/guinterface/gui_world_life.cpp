/*
 * Both functions do nothing and touch no state, so call order is free.
 */
#include "engine/graphicdxkit/guinterface/gui_world_life.h"

void GUI_fn_vDiscardMenuCommands() {}

void GUI_fn_vReleaseImageTextures() {}
