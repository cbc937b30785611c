#pragma once
// A driver on the headless device of a machine that each test may shape
// first; the machine, the options and the HDR request are put back, and every
// device object must be gone, after each test.
#include "engine/graphicdxkit/eng_options.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "platform/d3d9/d3d9_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

class GDRV_Test : public ::testing::Test {
protected:
    static HWND Window() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x2000)); }

    void SetUp() override
    {
        D3D9_fn_vResetMachine();
        // Objects an earlier failed test leaked were reported there: each
        // test answers only for what it leaves, so one fault fails one test.
        m_ulLiveAtStart = D3D9_fn_ulLiveObjects();
        std::copy(std::begin(ENG_al_OptionValues), std::end(ENG_al_OptionValues), std::begin(m_alOptions));
        m_bHdrRequest = GDRV_g_bHdrRequest;
        GDRV_g_bHdrRequest = 1;
    }
    void TearDown() override
    {
        GDRV_fn_vDestroyDriver();
        EXPECT_LE(D3D9_fn_ulLiveObjects(), m_ulLiveAtStart) << "device objects the test left";
        D3D9_fn_vResetMachine();
        std::copy(std::begin(m_alOptions), std::end(m_alOptions), std::begin(ENG_al_OptionValues));
        GDRV_g_bHdrRequest = m_bHdrRequest;
        GDRV_g_stTrackingTable.m_stEntries.m_ulCount = 0;
    }
    // A windowed 640 x 480 driver unless said otherwise.
    bool Create(bool bWindowed = true, u32 ulWidth = 640, u32 ulHeight = 480)
    {
        return GDRV_fn_bCreateDriver(Window(), ulWidth, ulHeight, bWindowed);
    }
    GDRV_cl_Driver* Driver() { return GDRV_g_poDriver; }
    IDirect3DDevice9* Device() { return GDRV_g_poDriver->m_pDevice; }
    DWORD RenderState(D3DRENDERSTATETYPE eState)
    {
        DWORD ulValue = 0;
        Device()->GetRenderState(eState, &ulValue);
        return ulValue;
    }
    DWORD SamplerState(DWORD ulSampler, D3DSAMPLERSTATETYPE eType)
    {
        DWORD ulValue = 0;
        Device()->GetSamplerState(ulSampler, eType, &ulValue);
        return ulValue;
    }
    // The shaders bound on the device (null for none); the reference the
    // query takes is given back at once.
    IUnknown* BoundVertex()
    {
        IDirect3DVertexShader9* p = nullptr;
        Device()->GetVertexShader(&p);
        if (p)
            p->Release();
        return p;
    }
    IUnknown* BoundPixel()
    {
        IDirect3DPixelShader9* p = nullptr;
        Device()->GetPixelShader(&p);
        if (p)
            p->Release();
        return p;
    }

    s32 m_alOptions[ENG_C_ulOptionCount];
    u8 m_bHdrRequest = 1;
    u32 m_ulLiveAtStart = 0;
};
