// Threads that lock and write render targets, and make and drop buffers,
// while another clears and presents: what they write is handed to the thread
// that keeps the context, their locks wait for it to let go, and every
// target ends with its thread's last write.
#include "platform/base/plt_log.h"
#include "platform/d3d9/d3d9_machine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <cstdint>
#include <cstdlib>
#include <string>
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

// A game's helpers on one device while one thread draws and presents: a
// movie writing its texture, a streamer rewriting a buffer that is drawn, a
// reader of a render target polling an event under a lock of the game's own
// that the drawing thread takes every frame, a reader that never waits
// (asking again while it is told "still drawing" or "not yet"), and
// short-lived threads that present once, draw and end (each taking the
// context and ending with it).
TEST(GL_HandOver, HelpersWriteReadPollAndEndWhileOneThreadPresents)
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
    struct Vertex {
        float x, y, z, w;
        DWORD c;
    };
    IDirect3DTexture9* pMovie = nullptr;
    ASSERT_EQ(pDevice->CreateTexture(16, 16, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &pMovie, nullptr),
              D3D_OK);
    IDirect3DSurface9* pTarget = nullptr;
    ASSERT_EQ(pDevice->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &pTarget, nullptr),
              D3D_OK);
    IDirect3DVertexBuffer9* pShared = nullptr;
    ASSERT_EQ(pDevice->CreateVertexBuffer(4 * sizeof(Vertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0,
                                          D3DPOOL_DEFAULT, &pShared, nullptr),
              D3D_OK);
    const D3DVERTEXELEMENT9 astElements[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
        {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
        D3DDECL_END(),
    };
    IDirect3DVertexDeclaration9* pDeclaration = nullptr;
    ASSERT_EQ(pDevice->CreateVertexDeclaration(astElements, &pDeclaration), D3D_OK);
    IDirect3DSurface9* pBack = nullptr;
    ASSERT_EQ(pDevice->GetRenderTarget(0, &pBack), D3D_OK);
    pDevice->SetRenderTarget(0, pTarget);
    ASSERT_EQ(pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);  // its pixels are GL's
    pDevice->SetRenderTarget(0, pBack);
    pBack->Release();
    pDevice->SetVertexDeclaration(pDeclaration);
    pDevice->SetTexture(0, pMovie);
    pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    ASSERT_EQ(pDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    std::atomic<bool> bStop{false};
    std::mutex oGame;  // not a timed one: its timed lock is one the checker cannot see
    std::vector<std::thread> aoThreads;
    aoThreads.emplace_back([&] {
        for (u32 r = 0; !bStop; ++r) {
            D3DLOCKED_RECT stLocked = {};
            if (SUCCEEDED(pMovie->LockRect(0, &stLocked, nullptr, D3DLOCK_DISCARD))) {
                std::memset(stLocked.pBits, static_cast<int>(r & 0xFF), 16 * stLocked.Pitch);
                pMovie->UnlockRect(0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    aoThreads.emplace_back([&] {
        while (!bStop) {
            void* pv = nullptr;
            if (SUCCEEDED(pShared->Lock(0, 0, &pv, D3DLOCK_DISCARD))) {
                Vertex* p = static_cast<Vertex*>(pv);
                p[0] = {0, 0, 0.5f, 1, 0xFFFF0000};
                p[1] = {32, 0, 0.5f, 1, 0xFFFF0000};
                p[2] = {0, 32, 0.5f, 1, 0xFFFF0000};
                p[3] = {32, 32, 0.5f, 1, 0xFFFF0000};
                pShared->Unlock();
            }
            std::this_thread::yield();
        }
    });
    aoThreads.emplace_back([&] {
        IDirect3DQuery9* pQuery = nullptr;
        ASSERT_EQ(pDevice->CreateQuery(D3DQUERYTYPE_EVENT, &pQuery), D3D_OK);
        while (!bStop) {
            {
                const std::lock_guard<std::mutex> g(oGame);
                D3DLOCKED_RECT stLocked = {};
                if (SUCCEEDED(pTarget->LockRect(&stLocked, nullptr, D3DLOCK_READONLY)))
                    pTarget->UnlockRect();
                pQuery->Issue(D3DISSUE_END);
                DWORD ul = 0;
                pQuery->GetData(&ul, sizeof ul, D3DGETDATA_FLUSH);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        pQuery->Release();
    });
    aoThreads.emplace_back([&] {
        IDirect3DQuery9* pQuery = nullptr;
        ASSERT_EQ(pDevice->CreateQuery(D3DQUERYTYPE_EVENT, &pQuery), D3D_OK);
        while (!bStop) {
            D3DLOCKED_RECT stLocked = {};
            HRESULT hr = D3DERR_WASSTILLDRAWING;
            while (hr == D3DERR_WASSTILLDRAWING && !bStop)
                hr = pTarget->LockRect(&stLocked, nullptr, D3DLOCK_READONLY | D3DLOCK_DONOTWAIT);
            if (SUCCEEDED(hr))
                pTarget->UnlockRect();
            pQuery->Issue(D3DISSUE_END);
            DWORD ul = 0;
            while (pQuery->GetData(&ul, sizeof ul, 0) == S_FALSE && !bStop)
                std::this_thread::yield();
        }
        pQuery->Release();
    });
    aoThreads.emplace_back([&] {
        while (!bStop) {
            std::thread o([&] {
                pDevice->Present(nullptr, nullptr, nullptr, nullptr);
                pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00203040, 1.0f, 0);
            });
            o.join();
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    for (u32 ulFrame = 0; ulFrame < 60; ++ulFrame) {
        pDevice->BeginScene();
        pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00102030, 1.0f, 0);
        pDevice->SetStreamSource(0, pShared, 0, sizeof(Vertex));
        for (u32 i = 0; i < 8; ++i)
            pDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        // Taken while this thread keeps the context; the limit only ends a
        // run where the reader holds it for ever.
        bool bGame = oGame.try_lock();
        for (u32 ulTry = 0; !bGame && ulTry < 20000; ++ulTry) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            bGame = oGame.try_lock();
        }
        ASSERT_TRUE(bGame) << "frame " << ulFrame;
        oGame.unlock();
        pDevice->EndScene();
        pDevice->Present(nullptr, nullptr, nullptr, nullptr);
    }
    bStop = true;
    for (std::thread& o : aoThreads)
        o.join();
    pDevice->SetStreamSource(0, nullptr, 0, 0);
    pDevice->SetTexture(0, nullptr);
    pDevice->SetVertexDeclaration(nullptr);
    pDeclaration->Release();
    pShared->Release();
    pTarget->Release();
    pMovie->Release();
    pDevice->Release();
    pD3D->Release();
    EXPECT_EQ(D3D9_fn_ulLiveObjects(), 0u);
}

// Devices ended on one thread while the thread keeping their context makes
// no call that needs it: the keeper either goes on calling Direct3D (taking
// the device's lock while the end is handed to it) and then draws on another
// device, or ends. Each keeper ends the context it was left.
std::mutex g_oLogged;
std::string g_sLogged;
void KeepLog(u32, const char* psz)
{
    const std::lock_guard<std::mutex> g(g_oLogged);
    g_sLogged += psz;
}

TEST(GL_HandOver, ContextsLeftByEndedDevicesAreEndedByTheirKeepers)
{
    D3D9_fn_vResetMachine();
    IDirect3D9* pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(pD3D, nullptr);
    D3DPRESENT_PARAMETERS st = {};
    st.BackBufferWidth = st.BackBufferHeight = 16;
    st.BackBufferFormat = D3DFMT_X8R8G8B8;
    st.BackBufferCount = 1;
    st.SwapEffect = D3DSWAPEFFECT_DISCARD;
    st.hDeviceWindow = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000));
    st.Windowed = TRUE;
    st.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    const DWORD ulBehavior = D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED;
    IDirect3DDevice9* pOther = nullptr;
    ASSERT_EQ(pD3D->CreateDevice(0, D3DDEVTYPE_HAL, st.hDeviceWindow, ulBehavior, &st, &pOther), D3D_OK);
    PLT_fn_vSetLogHook(&KeepLog);
    for (u32 ulRound = 0; ulRound < 6; ++ulRound) {
        const bool bCallsAgain = ulRound % 2 == 0;
        IDirect3DDevice9* pDevice = nullptr;
        ASSERT_EQ(pD3D->CreateDevice(0, D3DDEVTYPE_HAL, st.hDeviceWindow, ulBehavior, &st, &pDevice), D3D_OK);
        std::atomic<bool> bKept{false}, bEnded{false};
        std::thread oKeeper([&] {
            EXPECT_EQ(pDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
            EXPECT_EQ(pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00102030, 1.0f, 0), D3D_OK);
            bKept = true;
            D3DADAPTER_IDENTIFIER9 stIdentifier = {};
            while (!bEnded)
                if (bCallsAgain)
                    pD3D->GetAdapterIdentifier(0, 0, &stIdentifier);
                else
                    std::this_thread::yield();
            if (bCallsAgain)
                EXPECT_EQ(pOther->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00203040, 1.0f, 0), D3D_OK);
        });
        while (!bKept)
            std::this_thread::yield();
        std::thread oEnder([&] {
            pDevice->Release();
            bEnded = true;
        });
        oEnder.join();
        oKeeper.join();
    }
    PLT_fn_vSetLogHook(nullptr);
    // No end waited for a keeper, gave up, or left a context behind.
    EXPECT_EQ(g_sLogged, "");
    EXPECT_EQ(pOther->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00304050, 1.0f, 0), D3D_OK);
    pOther->Release();
    pD3D->Release();
    EXPECT_EQ(D3D9_fn_ulLiveObjects(), 0u);
}

}  // namespace
