#pragma once
// The menu layer as the world's life cycle meets it. Not built yet: there
// are no menus, so no command is queued and no image texture is held.

// Drops the queued menu commands (end of the after-load initialisation).
void GUI_fn_vDiscardMenuCommands();
// Releases the menu image textures (free of a main world).
void GUI_fn_vReleaseImageTextures();
