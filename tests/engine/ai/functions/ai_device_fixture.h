#pragma once
// The headless device with the texture-id table and the texture manager,
// for family tests whose functions make textures and materials (Make after
// the test's own set-up, Undo before its tear-down).
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/tex_texture_manager.h"
#include "platform/d3d9/d3d9_machine.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kova_test {

struct HeadlessTextures {
    void Make()
    {
        D3D9_fn_vResetMachine();
        ASSERT_TRUE(GDRV_fn_bCreateDriver(reinterpret_cast<HWND>(std::uintptr_t(0x2000)), 640, 480, true));
        TEX_fn_pstCreateTextureIdTable();
        TEX_fn_pstCreateTextureManager();
    }
    void Undo()
    {
        TEX_fn_vFreeTextureManager(TEX_fn_pstGetTextureManager());
        TEX_fn_vFreeTextureIdTable(TEX_fn_pstGetTextureIdTable());
        GDRV_fn_vDestroyDriver();
        D3D9_fn_vResetMachine();
    }
};

}  // namespace kova_test
