#pragma once
// The camera switch world: a big file of two worlds for running the game on
// a world switch under the sanitizers. In the first world an eye object's
// script attaches the main viewport's camera to the eye's matrix (engine
// function 110), asks for the second world and, once it is loaded, switches
// to it and frees the first, the eye with it. Asked to, the eye also
// re-makes its placement right after the attach (engine function 250 setting
// identity flag 0x4), so the camera must follow the new block. The second
// world has plain
// objects before the camera and nothing that moves it: the camera must
// start it on its own transform, at the origin.
//
// A second file keeps the first world loaded at the switch (below).
#include <cstdint>
#include <string>

#include "tools/lib/big_writer.h"

namespace KovaTools {

constexpr std::uint32_t kCameraSwitchFirstWorld = 0x00E10000;
constexpr std::uint32_t kCameraSwitchSecondWorld = 0x00E20000;
// The eye of the first world, which the camera follows until the switch.
constexpr std::uint32_t kCameraSwitchEye = kCameraSwitchFirstWorld + 0x20;

// The second world's director in the kept-world file.
constexpr std::uint32_t kCameraSwitchDirector = kCameraSwitchSecondWorld + 0x20;

// The whole file: the engine state naming the first world, both worlds, the
// eye and its model.
void AddCameraSwitchWorld(BigFileWriter* w, bool bChangePlacement = false);

// Writes "<folder>/camera_switch.big"; false with a message in *pError when
// it cannot be written.
bool WriteCameraSwitchWorld(const std::string& folder, std::string* pError, bool bChangePlacement = false);

// The same two worlds with the first kept loaded at the switch (1104 with
// freeCurrent 0). In the second world a director's script registers a view
// settings record with bloom (2066), switches it on (2067) and asks for the
// first world's free (1105); the frame after the free it switches its key
// off (2068) and on again (2067). The running world's override and key must
// outlive the kept world's free. Without bFreeKept the script asks for no
// free: the first world is still loaded when the game ends. Written as
// "<folder>/camera_switch_kept.big".
void AddCameraSwitchKeptWorld(BigFileWriter* w, bool bFreeKept = true);
bool WriteCameraSwitchKeptWorld(const std::string& folder, std::string* pError, bool bFreeKept = true);

}  // namespace KovaTools
