#pragma once
// The game's menu layer as the rest of the engine meets it: its start and
// close with the graphics device, its vertex buffers, its per-frame update,
// its command queue and the menus of a world.
//
// The menu object and its packages live from the graphics start-up to its
// close (gui_menu_engine.cpp); the frame (gui_frame.cpp), the command queue
// (gui_commands.cpp) and the drawing (gui_draw.cpp, gui_widgets.cpp) with
// them; the image textures scripts set are gui_script_services.cpp's.
#include "trov/core/trov_types.h"

struct GDRV_st_Buffer;

constexpr u32 GUI_C_ulVertexBufferCount = 3;

// Menu object and the loaders of the menu types 13549, 13538 and 13524,
// registered in that order.
void GUI_fn_vInitMenus();
void GUI_fn_vCloseMenus();
// Closes every menu page, and with a mode other than 0 unloads every
// package; the number of pages closed.
s32 GUI_fn_lCloseAllMenus(s32 lMode);
// Closes the menu drawing state: nothing stays locked, and the render
// materials scripts kept are released.
void GUI_fn_vCloseDrawState();
// The three dynamic menu vertex buffers, made into (released from) an array
// of GUI_C_ulVertexBufferCount buffer pointers; also the callbacks of their
// device listener.
void GUI_fn_vCreateVertexBuffers(void* papstBuffers);
void GUI_fn_vReleaseVertexBuffers(void* papstBuffers);

// Frame task GUI's work, with the real frame time in seconds.
void GUI_fn_vUpdateMenus(f32 fFrameSeconds);

// Queues the cursor position, scaled from the client size to the menus'
// virtual screen (nothing when either size is 0).
void GUI_fn_vPostMouseMove(s32 lX, s32 lY, s32 lClientWidth, s32 lClientHeight);

void GUI_fn_vDiscardMenuCommands();
// Releases the menu image textures (free of a main world).
void GUI_fn_vReleaseImageTextures();

// Preloads a world's menu packages (GUI_fn_vPreloadPackages).
void GUI_fn_vLoadWorldMenus(u16 uwCount, const u32* pulKeys);

// Executes the queued menu commands (first step of a world switch).
void GUI_fn_vFlushMenuCommands();

// The menu object's screen size (width, height), set before the menus
// draw; null while there is no menu object.
u16* GUI_fn_puwGetMenuScreenSize();
// Draws the game's menus into the current target.
void GUI_fn_vDrawMenus();
// The renderer's report of a menu frame without a menu object.
void GUI_fn_vReportAssertion(const char* szExpression);
