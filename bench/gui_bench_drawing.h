#pragma once
// The drawing a menu benchmark measures through: the stand-in machine's
// device, the renderer's state and the shaders menus draw with.
#include <cstdint>

#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "platform/d3d9/d3d9_machine.h"

namespace kova_bench {

inline bool bMenuDrawingReady()
{
    D3D9_fn_vResetMachine();
    if (!GDRV_fn_bCreateDriver(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x2000)), 640, 480, true))
        return false;
    REN_fn_pstCreateRendererState();
    SHC_fn_vCreateStandardShaders();
    SHC_fn_vCompileSimpleShaders();
    return true;
}

}  // namespace kova_bench
