/*
 * Puts each test on a freshly reset machine with its own Direct3D object, and checks at the end
 * that nothing outlives it. SetUp makes no device: a test or a derived fixture calls
 * CreateDefault, or Create with parameters of its own, and m_pDevice stays null until that works.
 * TearDown releases the device before the Direct3D object, then reads the live count before the
 * second reset.
 */
#pragma once
// A windowed 640 x 480 device with a D24S8 depth-stencil surface on the
// default machine; the machine is put back and every object must be gone
// after each test.
#include "platform/d3d9/d3d9_machine.h"

#include <gtest/gtest.h>

inline HWND D3D9_fn_hTestWindow()
{
    // Just a number cast to a handle, with no window behind it.
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000));
}

inline D3DPRESENT_PARAMETERS D3D9_fn_stWindowedParameters(UINT ulWidth = 640, UINT ulHeight = 480)
{
    D3DPRESENT_PARAMETERS st = {};
    st.BackBufferWidth = ulWidth;
    st.BackBufferHeight = ulHeight;
    st.BackBufferFormat = D3DFMT_X8R8G8B8;
    st.BackBufferCount = 1;
    st.SwapEffect = D3DSWAPEFFECT_DISCARD;
    st.hDeviceWindow = D3D9_fn_hTestWindow();
    st.Windowed = TRUE;
    st.EnableAutoDepthStencil = TRUE;
    st.AutoDepthStencilFormat = D3DFMT_D24S8;
    st.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return st;
}

class D3D9_Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        D3D9_fn_vResetMachine();
        m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(m_pD3D, nullptr);
    }
    void TearDown() override
    {
        // A test that releases the device itself must null m_pDevice, or it is released twice
        // here.
        if (m_pDevice)
            m_pDevice->Release();
        if (m_pD3D)
            m_pD3D->Release();
        EXPECT_EQ(D3D9_fn_ulLiveObjects(), 0u);
        D3D9_fn_vResetMachine();
    }
    HRESULT Create(D3DPRESENT_PARAMETERS st, DWORD ulBehavior = D3DCREATE_HARDWARE_VERTEXPROCESSING)
    {
        // CreateDevice takes a pointer it may write through, so st is a copy.
        return m_pD3D->CreateDevice(0, D3DDEVTYPE_HAL, D3D9_fn_hTestWindow(), ulBehavior, &st, &m_pDevice);
    }
    void CreateDefault() { ASSERT_EQ(Create(D3D9_fn_stWindowedParameters()), D3D_OK); }
    u32 Invalids() { return D3D9_fn_stGetCounters(m_pDevice).m_ulInvalidCalls; }

    IDirect3D9* m_pD3D = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
};
