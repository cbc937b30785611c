#pragma once
// What a run shows of its graphics in the log: the big-file resources that
// are loaded, by kind, with their keys; the shaders compiled and those the
// shader cache read from the preloaded set; and what the device was asked to
// do each frame (draws and presents), with its totals and the calls it
// refused as invalid.
#include "trov/core/trov_types.h"

// "kova: <when>, <n> textures loaded: <keys>" and the same for render
// materials, meshes, geometries, skeletons and fonts, then
// "kova: <when>, shaders: <c> compiled, <p> preloaded".
void ENG_fn_vLogLoadedGraphics(const char* szWhen);
// The same after a world's after-load initialisation ("after world 0x...
// load"), with "kova: after world 0x... load, terrain: <n> patches" when the
// world has terrain patches.
void ENG_fn_vLogWorldGraphics(u32 ulWorldKey);
// Once per world with a terrain, after the first frame whose level-of-detail
// pass found visible tiles: "kova: terrain of world 0x... in frame <f>: <n>
// visible tiles (column,row) level: (j,i) L, ...".
void ENG_fn_vReportTerrain(u32 ulFrame);

// The frame report of the main loop: Begin before the first frame; Frame
// after each pass logs "kova: frame <n>: <d> draws, <p> presents" whenever
// the pass's counts differ from the pass before; End logs
// "kova: device totals: <d> draws, <p> presents, <i> invalid calls" (counts
// of 1 take the singular), then "kova: effects: up to <p> live particles in
// a frame; vertices drawn: <b> by the buffer pass, <e> by the effect-list
// pass" over the reported frames. The first frame that draws a world's shadowing
// sun's map logs "kova: sun 0x<key>: shadow map drawn in frame <n>".
void ENG_fn_vBeginFrameReport();
// Before each frame: tells the device which frame of the main loop it draws
// (the screenshot counts these).
void ENG_fn_vMarkFrame(u32 ulFrame);
void ENG_fn_vReportFrame(u32 ulFrame);
void ENG_fn_vEndFrameReport();
