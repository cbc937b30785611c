#pragma once
// Viewport services for world tests that hand the world tokens standing for
// viewports: the world asks nothing of the renderer about them, and its
// release frees none.
#include "engine/world/wor_viewport.h"

namespace kova_test {

// These tests hand the world tokens that stand for viewports: the world asks
// nothing of the renderer about them, and its release frees none.
inline const WOR_st_ViewportSeam kTokenViewports{
    [](const REN_st_Viewport*, f32, f32, f32, f32, u32, u8) -> REN_st_Viewport* { return nullptr; },
    [](REN_st_Viewport*) {},
    [](const REN_st_Viewport*) { return 0u; },
    [](REN_st_Viewport*, const MTH_st_Matrix*) {},
    [](const REN_st_Viewport*) -> const MTH_st_Matrix* { return nullptr; },
    [](REN_st_Viewport*, const MTH_st_Matrix*, const MTH_st_Matrix*) {},
    [](REN_st_Viewport*, f32) {},
};

}  // namespace kova_test
