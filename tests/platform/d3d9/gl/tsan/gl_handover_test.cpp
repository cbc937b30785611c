// Threads that lock and write render targets, and make and drop buffers,
// while another clears and presents: what they write is handed to the thread
// that keeps the context, their locks wait for it to let go, and every
// target ends with its thread's last write.
#include "platform/d3d9/d3d9_machine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

// The software rasteriser is not built for ThreadSanitizer: its threads meet
// through its own fences, which the checker cannot see, so what it reports
// inside the driver is left out. The back end's own state is still checked.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:swrast_dri.so\nrace:libgallium\nrace:libLLVM\nrace:libEGL_mesa\nrace:libglapi\n";
}

namespace {

const bool kEnvironment = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("KOVA_RENDERER", "gl", 1);
    return true;
}();

constexpr UINT kEdge = 16;

TEST(GL_HandOver, WritesFromOtherThreadsLandWhileOneThreadPresents)
{
    D3D9_fn_vResetMachine();
    IDirect3D9* pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(pD3D, nullptr);
    D3DPRESENT_PARAMETERS st = {};
    st.BackBufferWidth = st.BackBufferHeight = 64;
    st.BackBufferFormat = D3DFMT_X8R8G8B8;
    st.BackBufferCount = 1;
    st.SwapEffect = D3DSWAPEFFECT_DISCARD;
    st.hDeviceWindow = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000));
    st.Windowed = TRUE;
    st.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    IDirect3DDevice9* pDevice = nullptr;
    ASSERT_EQ(pD3D->CreateDevice(0, D3DDEVTYPE_HAL, st.hDeviceWindow,
                                 D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &st, &pDevice),
              D3D_OK);

    constexpr u32 kThreads = 4, kRounds = 24;
    IDirect3DSurface9* pBack = nullptr;
    ASSERT_EQ(pDevice->GetRenderTarget(0, &pBack), D3D_OK);
    std::vector<IDirect3DSurface9*> apTargets(kThreads);
    for (IDirect3DSurface9*& p : apTargets) {
        ASSERT_EQ(pDevice->CreateRenderTarget(kEdge, kEdge, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &p, nullptr),
                  D3D_OK);
        // Cleared once, so that GL holds its pixels.
        pDevice->SetRenderTarget(0, p);
        ASSERT_EQ(pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    }
    pDevice->SetRenderTarget(0, pBack);
    // The presenting thread keeps the context from here.
    ASSERT_EQ(pDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    std::atomic<u32> ulDone{0};
    std::vector<std::thread> aoThreads;
    for (u32 t = 0; t < kThreads; ++t)
        aoThreads.emplace_back([&, t] {
            for (u32 r = 0; r < kRounds; ++r) {
                D3DLOCKED_RECT stLocked = {};
                ASSERT_EQ(apTargets[t]->LockRect(&stLocked, nullptr, 0), D3D_OK);
                for (UINT y = 0; y < kEdge; ++y)
                    for (UINT x = 0; x < kEdge; ++x)
                        reinterpret_cast<u32*>(static_cast<u8*>(stLocked.pBits) + y * stLocked.Pitch)[x] =
                            0xFF000000u | (t << 8) | r;
                ASSERT_EQ(apTargets[t]->UnlockRect(), D3D_OK);
                IDirect3DVertexBuffer9* pBuffer = nullptr;
                ASSERT_EQ(pDevice->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &pBuffer, nullptr), D3D_OK);
                pBuffer->Release();
            }
            ++ulDone;
        });
    // Most of the time between calls the context is kept: a frame of calls,
    // each leaving the others room to come in.
    while (ulDone.load() < kThreads) {
        for (u32 i = 0; i < 16; ++i) {
            ASSERT_EQ(pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00102030 + i, 1.0f, 0), D3D_OK);
            std::this_thread::yield();
        }
        ASSERT_EQ(pDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
    for (std::thread& o : aoThreads)
        o.join();
    // Alone again, the presenting thread makes its context current once for
    // all its calls up to its next present.
    ASSERT_EQ(pDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const u32 ulMadeCurrent = D3D9_fn_stGetCounters(pDevice).m_ulMakeCurrents;
    for (u32 i = 0; i < 8; ++i)
        ASSERT_EQ(pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00102030 + i, 1.0f, 0), D3D_OK);
    EXPECT_EQ(D3D9_fn_stGetCounters(pDevice).m_ulMakeCurrents, ulMadeCurrent + 1);

    for (u32 t = 0; t < kThreads; ++t) {
        D3DLOCKED_RECT stLocked = {};
        ASSERT_EQ(apTargets[t]->LockRect(&stLocked, nullptr, D3DLOCK_READONLY), D3D_OK);
        EXPECT_EQ(static_cast<const u32*>(stLocked.pBits)[0], 0xFF000000u | (t << 8) | (kRounds - 1)) << t;
        EXPECT_EQ(reinterpret_cast<const u32*>(static_cast<const u8*>(stLocked.pBits) + (kEdge - 1) * stLocked.Pitch)
                      [kEdge - 1],
                  0xFF000000u | (t << 8) | (kRounds - 1))
            << t;
        apTargets[t]->UnlockRect();
        apTargets[t]->Release();
    }
    pBack->Release();
    pDevice->Release();
    pD3D->Release();
    EXPECT_EQ(D3D9_fn_ulLiveObjects(), 0u);
}

}  // namespace
