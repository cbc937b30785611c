#pragma once
// The menus of a world, handed to the menu layer when the world is read.
#include "trov/core/trov_types.h"

// Hands a world's menu keys (each present in the big file) to the menu layer.
void GUI_fn_vLoadWorldMenus(u16 uwCount, const u32* pulKeys);
