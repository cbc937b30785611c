#include "engine/graphicdxkit/guinterface/gui_world_requests.h"

// No menu layer yet: the queue is always empty.
void GUI_fn_vFlushMenuCommands() {}
