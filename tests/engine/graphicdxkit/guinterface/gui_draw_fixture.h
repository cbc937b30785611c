/*
 * Brings up a headless Direct3D 9 device and the menu layer over it, then lets tests draw a frame
 * and examine its logged calls and vertices. Setup goes from driver to shaders to buffers to page,
 * and teardown closes the menus before what they draw with. Tests usually show a page, take a
 * frame, filter its draws, then read back vertices from the buffer that frame used.
 */
#pragma once
// The menus over the headless device: the driver, the renderer state, the
// built-in shaders and the menu layer's three buffers with their listener,
// the "shapes" page loaded, a scene begun.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/guinterface/gui_draw.h"
#include "engine/graphicdxkit/guinterface/gui_frame.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "gui_menu_fixture.h"
#include "platform/d3d9/d3d9_machine.h"

namespace gui_test {

class GuiDrawTest : public MenusFixture {
protected:
    void SetUp() override
    {
        MenusFixture::SetUp();
        // A fatal assertion in the base only returns from the base, so its failure has to be
        // checked here.
        if (HasFatalFailure())
            return;
        D3D9_fn_vResetMachine();
        // The window handle is a made-up number. Pixel checks rely on this size: menu x 10 of 1280
        // falls on pixel 5 of 640.
        ASSERT_TRUE(GDRV_fn_bCreateDriver(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x2000)), 640, 480, true));
        ASSERT_NE(REN_fn_pstCreateRendererState(), nullptr);
        SHC_fn_vCreateStandardShaders();
        SHC_fn_vCompileSimpleShaders();
        GUI_fn_vCreateVertexBuffers(m_apstBuffers);
        // Both callbacks get this same array, so a device loss replaces its entries in place and
        // copied buffer pointers go stale.
        GDRV_g_poDriver->vAddDeviceListener(m_apstBuffers, &GUI_fn_vReleaseVertexBuffers, &GUI_fn_vCreateVertexBuffers);
        m_poPackage = GUI_fn_poGetPackageOfId(GUI_fn_ulGetPackageRef(kShapes, false));
        ASSERT_NE(m_poPackage, nullptr);
        m_poPage = static_cast<kelst::Page*>(m_poPackage->GetArea(0));
        GDRV_g_poDriver->vBeginScene();
    }
    void TearDown() override
    {
        // Teardown also runs after a failed setup, when there may be no driver.
        if (GDRV_g_poDriver) {
            D3D9_fn_vLogDraws(Device(), false);
            GDRV_g_poDriver->vEndScene();
        }
        GUI_fn_vCloseMenus();
        for (GDRV_st_Buffer* pst : m_apstBuffers)
            EXPECT_EQ(pst, nullptr);
        SHC_fn_vReleaseSimpleShaders();
        SHC_fn_vReleaseStandardShaders();
        REN_fn_vCloseRendererState();
        GDRV_fn_vDestroyDriver();
        EXPECT_EQ(D3D9_fn_ulLiveObjects(), 0u);
        D3D9_fn_vResetMachine();
        MenusFixture::TearDown();
    }

    static IDirect3DDevice9* Device() { return GDRV_g_poDriver->m_pDevice; }
    // The frame's calls.
    std::vector<D3D9_st_LoggedCall> Frame()
    {
        D3D9_fn_vLogDraws(Device(), true);
        GUI_fn_vDrawMenus();
        D3D9_fn_vLogDraws(Device(), false);
        return D3D9_fn_astGetDrawLog(Device());
    }
    static std::vector<D3D9_st_LoggedCall> Draws(const std::vector<D3D9_st_LoggedCall>& aCalls)
    {
        std::vector<D3D9_st_LoggedCall> a;
        for (const D3D9_st_LoggedCall& c : aCalls)
            if (c.m_eCall == D3D9_eLoggedCall::DrawIndexedPrimitive)
                a.push_back(c);
        return a;
    }
    // The vertices the last frame wrote into a region of a buffer.
    std::vector<GUI_st_ScreenVertex> Vertices(u32 ulBuffer, u32 ulFirstVertex, u32 ulCount)
    {
        void* pData = nullptr;
        // The elements start zeroed, so a failed lock still returns ulCount vertices that callers
        // can index.
        std::vector<GUI_st_ScreenVertex> a(ulCount);
        if (GDRV_fn_bLockBuffer(m_apstBuffers[ulBuffer], &pData, 0, 0, GDRV_C_ulLockReadOnly) && pData) {
            // Offsets count vertices: at 16 bytes each, vertex 18432 starts at byte 294912.
            std::memcpy(a.data(), static_cast<u8*>(pData) + ulFirstVertex * sizeof(GUI_st_ScreenVertex),
                        ulCount * sizeof(GUI_st_ScreenVertex));
            static_cast<IDirect3DVertexBuffer9*>(m_apstBuffers[ulBuffer]->m_pBuffer)->Unlock();
        }
        return a;
    }
    void ShowShapes()
    {
        m_poEngine->poGetDisplayStack(0)->Push(m_poPage, true, 0);
        GUI_fn_vUpdateMenus(0.0f);
    }

    GDRV_st_Buffer* m_apstBuffers[GUI_C_ulVertexBufferCount] = {};
    kelst::Package* m_poPackage = nullptr;
    kelst::Page* m_poPage = nullptr;
};

}  // namespace gui_test
