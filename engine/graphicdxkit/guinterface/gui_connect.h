#pragma once
// The game's menu layer connects itself to the modules below it: the
// renderer's menu drawing, screen size and assertion report, the world's
// menu commands, menus and images, and the world's re-initialisation, which
// closes every menu.

// Fills the tables the menu layer serves; run once before the engine starts.
void GUI_fn_vConnect();
