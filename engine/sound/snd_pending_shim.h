#pragma once
// TEMPORARY until the module includes the object sound table's face itself.
#include "engine/sound/snd_object_table.h"
