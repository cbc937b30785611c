#pragma once
// A diagnostic of headless runs: with KOVA_TRACE_OBJECTS set to a comma-
// separated list of object keys (hexadecimal, 0x optional), the shell logs
// "kova: t=<game seconds> object 0x<key> at (x, y, z)" (the key in eight
// upper-case hexadecimal digits) for each named object of the current world
// each time game time passes a multiple of 0.25 s; a named object holding
// its own effect list logs it after that line: "kova: t=<game seconds>
// effect list of 0x<key>: <n> element(s): emitter <live> live, kind <k>, ..."
// (each element in order, an emitter with the particles it keeps alive).
// Positions are read through the world's accessors only.
// For the first eight frames that show one, each named object with an
// animation actor and a visual also logs its pose: "kova: pose of 0x<key> in
// frame <n>: root (x, y, z), <b> bone(s), palette checksum 0x<hash>", the
// actor's root translation and a hash of the bone palette the skinned draw
// uploads. With the first pose, such an object also logs where its world box
// lies in the viewport: "kova: screen box of 0x<key>: x <left>-<right>, y
// <top>-<bottom>" (pixels).
#include "trov/core/trov_types.h"

#include <string>
#include <vector>

struct REN_st_Viewport;

// The keys of a KOVA_TRACE_OBJECTS value; entries that are no key are
// skipped.
std::vector<u32> ENG_fn_aulParseTraceKeys(const char* szValue);
// Reads the environment; nothing is traced without it.
void ENG_fn_vInitObjectTrace();
// Sets the keys directly (tests); an empty list stops the trace.
void ENG_fn_vSetTraceKeys(const std::vector<u32>& aulKeys);
// After each frame: logs the named objects when game time has passed the
// next multiple of 0.25 s since the last lines.
void ENG_fn_vTraceObjects(f64 dGameTime);
// After each frame: logs the poses of the named animated objects over the
// first frames that have one; the screen box is the viewport's.
void ENG_fn_vTracePoses(const REN_st_Viewport* pstViewport);
