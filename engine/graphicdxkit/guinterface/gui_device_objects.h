#pragma once
// The menu layer as the graphics start-up and shut-down meet it. Not built
// yet: there are no menus, so nothing is started, drawn or closed, and the
// menu vertex buffers are not made.
#include "trov/core/trov_types.h"

struct GDRV_st_Buffer;

constexpr u32 GUI_C_ulVertexBufferCount = 3;

// Menu object and menu resource loaders.
void GUI_fn_vInitMenus();
void GUI_fn_vCloseMenus();
// Closes every menu page; the number closed.
s32 GUI_fn_lCloseAllMenus(s32 lMode);
// Frees the menu-layer arrays and closes the menu drawing state.
void GUI_fn_vCloseDrawState();
// The three dynamic menu vertex buffers, made into (released from) an array
// of GUI_C_ulVertexBufferCount buffer pointers; also the callbacks of their
// device listener.
void GUI_fn_vCreateVertexBuffers(void* papstBuffers);
void GUI_fn_vReleaseVertexBuffers(void* papstBuffers);
