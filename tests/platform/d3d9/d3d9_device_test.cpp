// The device: states, scenes and draws, presents, loss and reset.
#include "d3d9_fixture.h"

#include <bit>

namespace {

// One four-float element at offset 0, so a vertex takes 16 bytes. The end marker is required, as
// the array is passed without a length.
const D3DVERTEXELEMENT9 kPositionOnly[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0}, D3DDECL_END()};

// Must stay in step with the declaration above: its size, 4 * 4 = 16 bytes, is passed as the
// stride of the draws.
struct Vertex {
    float x, y, z, w;
};
// Four vertices are what a strip of two triangles needs. Zeros are enough because the tests look
// at answers and counters, not at pixels.
const Vertex kQuad[4] = {};

// Adds a ready device and a vertex declaration that is created but not yet bound, so a test can
// still see a draw refused for lack of one. The declaration counts as a managed resource of the
// device, which shows up in the reset test's count.
class D3D9_Device : public D3D9_Test {
protected:
    void SetUp() override
    {
        D3D9_Test::SetUp();
        CreateDefault();
        ASSERT_EQ(m_pDevice->CreateVertexDeclaration(kPositionOnly, &m_pDeclaration), D3D_OK);
    }
    void TearDown() override
    {
        // Googletest runs TearDown even when an assertion in SetUp has failed, so the pointer may
        // still be null. The declaration goes before the base class tears down the device it was
        // made from.
        if (m_pDeclaration)
            m_pDeclaration->Release();
        D3D9_Test::TearDown();
    }
    IDirect3DVertexDeclaration9* m_pDeclaration = nullptr;
};

TEST_F(D3D9_Device, NewDeviceHoldsTheDefaultStates)
{
    struct Expected {
        D3DRENDERSTATETYPE m_eState;
        DWORD m_ulValue;
    };
    // Float states travel as the raw bits of a DWORD, so the expected FOGEND is 1.0f
    // reinterpreted, 0x3F800000, and not the integer 1.
    for (const Expected& e : {Expected{D3DRS_ZENABLE, D3DZB_TRUE}, Expected{D3DRS_CULLMODE, D3DCULL_CCW},
                              Expected{D3DRS_ALPHAFUNC, D3DCMP_ALWAYS}, Expected{D3DRS_COLORWRITEENABLE, 0xF},
                              Expected{D3DRS_STENCILMASK, 0xFFFFFFFFu}, Expected{D3DRS_FOGEND, std::bit_cast<DWORD>(1.0f)},
                              Expected{D3DRS_SEPARATEALPHABLENDENABLE, FALSE}}) {
        // An odd starting value, so a getter that reports success without writing is caught, even
        // where the default is zero.
        DWORD ulValue = 0xDEAD;
        ASSERT_EQ(m_pDevice->GetRenderState(e.m_eState, &ulValue), D3D_OK) << e.m_eState;
        EXPECT_EQ(ulValue, e.m_ulValue) << e.m_eState;
    }
    DWORD ulValue = 0;
    ASSERT_EQ(m_pDevice->GetSamplerState(3, D3DSAMP_ADDRESSU, &ulValue), D3D_OK);
    EXPECT_EQ(ulValue, D3DTADDRESS_WRAP);
    // Stage 1 is asked because Direct3D 9 gives stage 0 a different default operation.
    ASSERT_EQ(m_pDevice->GetTextureStageState(1, D3DTSS_COLOROP, &ulValue), D3D_OK);
    EXPECT_EQ(ulValue, D3DTOP_DISABLE);
}

TEST_F(D3D9_Device, StatesKeepWhatIsSetAndRefuseWhatIsNoState)
{
    EXPECT_EQ(m_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    EXPECT_EQ(m_pDevice->SetSamplerState(15, D3DSAMP_MINFILTER, D3DTEXF_LINEAR), D3D_OK);
    // Vertex texture samplers are numbered in a range of their own, far above the sixteen pixel
    // samplers. A plain limit of 15 would wrongly refuse this one, while 16 below must still be
    // refused.
    EXPECT_EQ(m_pDevice->SetSamplerState(D3DVERTEXTEXTURESAMPLER0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR), D3D_OK);
    DWORD ulValue = 0;
    m_pDevice->GetRenderState(D3DRS_CULLMODE, &ulValue);
    EXPECT_EQ(ulValue, D3DCULL_NONE);
    m_pDevice->GetSamplerState(15, D3DSAMP_MINFILTER, &ulValue);
    EXPECT_EQ(ulValue, D3DTEXF_LINEAR);

    // None of these is a render state: 0 and 1 lie below the first one and the rest lie past the
    // last. Setting and getting are both tried, since either would index outside the states if it
    // skipped the check.
    for (u32 ulState : {0u, 1u, 210u, 215u, 229u, 100000u}) {
        EXPECT_EQ(m_pDevice->SetRenderState(static_cast<D3DRENDERSTATETYPE>(ulState), 1), D3DERR_INVALIDCALL) << ulState;
        EXPECT_EQ(m_pDevice->GetRenderState(static_cast<D3DRENDERSTATETYPE>(ulState), &ulValue), D3DERR_INVALIDCALL)
            << ulState;
    }
    // Each call is one past the end of its range: samplers end at 15, sampler states at 13 and
    // texture stages at 7.
    EXPECT_EQ(m_pDevice->SetSamplerState(16, D3DSAMP_MINFILTER, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_pDevice->SetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(14), 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_pDevice->SetTextureStageState(8, D3DTSS_COLOROP, 1), D3DERR_INVALIDCALL);
    // Six state numbers, each refused once by the setter and once by the getter, make 12, and the
    // three calls above bring it to 15. The count also shows that none of the valid calls was
    // taken for an error.
    EXPECT_EQ(Invalids(), 15u);
}

TEST_F(D3D9_Device, ScenesMustPairAndDrawsNeedOneAndADeclaration)
{
    EXPECT_EQ(m_pDevice->EndScene(), D3DERR_INVALIDCALL);
    // Here both the scene and the declaration are missing. The same call is repeated below as each
    // is supplied, until it succeeds.
    EXPECT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kQuad, sizeof(Vertex)), D3DERR_INVALIDCALL);
    ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
    // A refused second BeginScene must leave the open scene as it is, because the draws and the
    // single EndScene further down depend on it.
    EXPECT_EQ(m_pDevice->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kQuad, sizeof(Vertex)), D3DERR_INVALIDCALL);
    ASSERT_EQ(m_pDevice->SetVertexDeclaration(m_pDeclaration), D3D_OK);
    EXPECT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, kQuad, sizeof(Vertex)), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, nullptr, sizeof(Vertex)), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kQuad, sizeof(Vertex)), D3D_OK);
    // Presenting inside a scene is refused and must not count as a present, so the total at the
    // end is one and not two.
    EXPECT_EQ(m_pDevice->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);
    EXPECT_EQ(m_pDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const D3D9_st_DeviceCounters st = D3D9_fn_stGetCounters(m_pDevice);
    EXPECT_EQ(st.m_ulScenes, 1u);
    EXPECT_EQ(st.m_ulEndScenes, 1u);
    EXPECT_EQ(st.m_ulDraws, 1u);
    EXPECT_EQ(st.m_ullPrimitives, 2u);
    EXPECT_EQ(st.m_ulPresents, 1u);
    // One unpaired EndScene, one nested BeginScene, four refused draws and one early Present make
    // seven. Refused calls go into this counter and into none of the others.
    EXPECT_EQ(st.m_ulInvalidCalls, 7u);
}

TEST_F(D3D9_Device, BufferDrawsStayInsideTheBufferAndUserDrawsFreeStreamZero)
{
    IDirect3DVertexBuffer9* pBuffer = nullptr;
    // Room for exactly four vertices, so the limits below can be hit precisely.
    ASSERT_EQ(m_pDevice->CreateVertexBuffer(4 * sizeof(Vertex), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &pBuffer, nullptr),
              D3D_OK);
    m_pDevice->SetVertexDeclaration(m_pDeclaration);
    m_pDevice->SetStreamSource(0, pBuffer, 0, sizeof(Vertex));
    m_pDevice->BeginScene();
    // A strip of n triangles uses n + 2 vertices, so two triangles take vertices 0 to 3 and just
    // fit. Starting at 1 would need vertex 4, which is past the end, and a list of two triangles
    // needs 3 * 2 = 6.
    EXPECT_EQ(m_pDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    EXPECT_EQ(m_pDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_pDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kQuad, sizeof(Vertex)), D3D_OK);
    // Primed with non-null and non-zero values, so the checks below prove that the getter wrote
    // its answers. The user-memory draw has unbound stream 0, so there is no reference to release
    // from pBound.
    IDirect3DVertexBuffer9* pBound = pBuffer;
    UINT ulOffset = 1, ulStride = 1;
    ASSERT_EQ(m_pDevice->GetStreamSource(0, &pBound, &ulOffset, &ulStride), D3D_OK);
    EXPECT_EQ(pBound, nullptr);
    EXPECT_EQ(ulStride, 0u);
    m_pDevice->EndScene();
    pBuffer->Release();
}

TEST_F(D3D9_Device, ClearNeedsTheSurfacesItClears)
{
    EXPECT_EQ(m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0), D3D_OK);
    // The refusals in turn: nothing selected to clear, a rectangle count without rectangles, and a
    // depth above 1.
    EXPECT_EQ(m_pDevice->Clear(0, nullptr, 0, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_pDevice->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_pDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.5f, 0), D3DERR_INVALIDCALL);
    // Without a depth surface a depth clear has nothing to work on, while a colour clear is
    // unaffected.
    m_pDevice->SetDepthStencilSurface(nullptr);
    EXPECT_EQ(m_pDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    EXPECT_EQ(D3D9_fn_stGetCounters(m_pDevice).m_ulClears, 2u);
}

TEST_F(D3D9_Device, ViewportsStayInsideTheTargetThatANewTargetResets)
{
    const D3DVIEWPORT9 stInside = {10, 10, 100, 100, 0.0f, 1.0f};
    // Starts inside the target but ends at 600 + 100 = 700, past the 640 wide default back buffer.
    // The right edge has to be checked, not just the corner.
    const D3DVIEWPORT9 stOutside = {600, 0, 100, 100, 0.0f, 1.0f};
    EXPECT_EQ(m_pDevice->SetViewport(&stInside), D3D_OK);
    EXPECT_EQ(m_pDevice->SetViewport(&stOutside), D3DERR_INVALIDCALL);
    IDirect3DSurface9* pTarget = nullptr;
    ASSERT_EQ(m_pDevice->CreateRenderTarget(256, 128, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &pTarget, nullptr),
              D3D_OK);
    // Binding a new target 0 replaces the viewport with the whole surface, here 0, 0, 256 by 128.
    // The earlier offset of 10 must not survive.
    ASSERT_EQ(m_pDevice->SetRenderTarget(0, pTarget), D3D_OK);
    D3DVIEWPORT9 st;
    m_pDevice->GetViewport(&st);
    EXPECT_EQ(st.X, 0u);
    EXPECT_EQ(st.Width, 256u);
    EXPECT_EQ(st.Height, 128u);
    EXPECT_EQ(m_pDevice->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);
    IDirect3DSurface9* pDepth = nullptr;
    m_pDevice->GetDepthStencilSurface(&pDepth);
    // Slot 0 can never be empty, as the call above shows. Slot 1 is used here to show that a depth
    // surface is refused as a colour target in another slot too.
    EXPECT_EQ(m_pDevice->SetRenderTarget(1, pDepth), D3DERR_INVALIDCALL);
    pDepth->Release();
    pTarget->Release();
}

TEST_F(D3D9_Device, RasterStatusFollowsItsScript)
{
    D3DRASTER_STATUS st = {};
    ASSERT_EQ(m_pDevice->GetRasterStatus(0, &st), D3D_OK);
    EXPECT_TRUE(st.InVBlank);
    // Each entry is an in-blank flag and a scan line. The line number with all bits set makes the
    // read fail instead of reporting a line. When the script runs out its last entry stays in
    // force, which is why the second failing read fails like the first.
    D3D9_fn_vScriptRasterStatus(m_pDevice, {{FALSE, 10}, {FALSE, 0xFFFFFFFFu}});
    ASSERT_EQ(m_pDevice->GetRasterStatus(0, &st), D3D_OK);
    EXPECT_EQ(st.ScanLine, 10u);
    EXPECT_FALSE(SUCCEEDED(m_pDevice->GetRasterStatus(0, &st)));
    EXPECT_FALSE(SUCCEEDED(m_pDevice->GetRasterStatus(0, &st)));
    // One read before the script, one good and two failing ones: failed reads are counted too.
    EXPECT_EQ(D3D9_fn_stGetCounters(m_pDevice).m_ulRasterReads, 4u);
}

// ---- loss and reset ----

TEST_F(D3D9_Device, LostDeviceRefusesPresentsAndResetsUntilRegained)
{
    D3DPRESENT_PARAMETERS st = D3D9_fn_stWindowedParameters();
    // The device goes through three conditions: lost, then regained but not reset, then working.
    // TestCooperativeLevel tells the first two apart, while Present answers D3DERR_DEVICELOST in
    // both. Reset is refused in the first and is the only way out of the second.
    D3D9_fn_vLoseDevice(m_pDevice);
    EXPECT_EQ(m_pDevice->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(m_pDevice->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(m_pDevice->Reset(&st), D3DERR_DEVICELOST);
    D3D9_fn_vRegainDevice(m_pDevice);
    EXPECT_EQ(m_pDevice->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(m_pDevice->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    ASSERT_EQ(m_pDevice->Reset(&st), D3D_OK);
    EXPECT_EQ(m_pDevice->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(m_pDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(D3D9_fn_stGetCounters(m_pDevice).m_ulPresents, 1u);
}

TEST_F(D3D9_Device, ResetWaitsUntilDefaultPoolObjectsAndSwapChainReferencesAreGone)
{
    D3DPRESENT_PARAMETERS st = D3D9_fn_stWindowedParameters(320, 200);
    IDirect3DVertexBuffer9* pDynamic = nullptr;
    IDirect3DVertexBuffer9* pManaged = nullptr;
    IDirect3DSurface9* pBack = nullptr;
    ASSERT_EQ(m_pDevice->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &pDynamic, nullptr), D3D_OK);
    ASSERT_EQ(m_pDevice->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &pManaged, nullptr), D3D_OK);
    ASSERT_EQ(m_pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBack), D3D_OK);
    m_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);

    // Two things stand in the way, the default-pool buffer and the reference to the back buffer.
    // They are released one at a time to show that either is enough. The refused attempt also
    // leaves a device that was never lost waiting for a reset.
    EXPECT_EQ(m_pDevice->Reset(&st), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_pDevice->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    pDynamic->Release();
    EXPECT_EQ(m_pDevice->Reset(&st), D3DERR_INVALIDCALL);
    pBack->Release();
    // Nothing holds the reset up any more, so this failure comes from the hook alone. It applies
    // once: the same call succeeds right after.
    D3D9_fn_vFailNextReset(m_pDevice, D3DERR_DRIVERINTERNALERROR);
    EXPECT_EQ(m_pDevice->Reset(&st), D3DERR_DRIVERINTERNALERROR);
    EXPECT_EQ(m_pDevice->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    ASSERT_EQ(m_pDevice->Reset(&st), D3D_OK);

    // States are back at their defaults and the swap chain has the new size;
    // managed objects live on.
    DWORD ulCull = 0;
    m_pDevice->GetRenderState(D3DRS_CULLMODE, &ulCull);
    EXPECT_EQ(ulCull, D3DCULL_CCW);
    ASSERT_EQ(m_pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBack), D3D_OK);
    D3DSURFACE_DESC stDesc;
    pBack->GetDesc(&stDesc);
    EXPECT_EQ(stDesc.Width, 320u);
    pBack->Release();
    EXPECT_EQ(D3D9_fn_ulCountResources(m_pDevice, D3DPOOL_MANAGED), 2u);  // the buffer and the declaration
    // Four attempts were made, but just the successful one is counted.
    EXPECT_EQ(D3D9_fn_stGetCounters(m_pDevice).m_ulResets, 1u);
    pManaged->Release();
}

TEST_F(D3D9_Device, ObjectsOnlyBoundToTheDeviceDoNotHoldUpAReset)
{
    IDirect3DTexture9* pTexture = nullptr;
    ASSERT_EQ(m_pDevice->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &pTexture,
                                       nullptr),
              D3D_OK);
    m_pDevice->SetTexture(0, pTexture);
    // From here pTexture owns no reference. It is good for comparing addresses until the reset
    // drops the binding and the texture with it.
    pTexture->Release();  // the binding keeps it alive
    IDirect3DBaseTexture9* pBound = nullptr;
    ASSERT_EQ(m_pDevice->GetTexture(0, &pBound), D3D_OK);
    ASSERT_EQ(pBound, static_cast<IDirect3DBaseTexture9*>(pTexture));
    pBound->Release();
    D3DPRESENT_PARAMETERS st = D3D9_fn_stWindowedParameters();
    ASSERT_EQ(m_pDevice->Reset(&st), D3D_OK);
    // pBound still holds the old address, so reading null proves both that the slot is empty and
    // that the getter wrote to it.
    m_pDevice->GetTexture(0, &pBound);
    EXPECT_EQ(pBound, nullptr);
    EXPECT_EQ(D3D9_fn_ulCountResources(m_pDevice, D3DPOOL_DEFAULT), 0u);
}

TEST_F(D3D9_Test, ChildrenKeepTheirDeviceAliveAndBoundObjectsDieWithIt)
{
    // Uses the plain fixture, because the declaration made by D3D9_Device would be one more child
    // holding the device and would spoil the counts below.
    CreateDefault();
    IDirect3DVertexBuffer9* pBuffer = nullptr;
    IDirect3DIndexBuffer9* pIndices = nullptr;
    ASSERT_EQ(m_pDevice->CreateVertexBuffer(16, 0, 0, D3DPOOL_MANAGED, &pBuffer, nullptr), D3D_OK);
    ASSERT_EQ(m_pDevice->CreateIndexBuffer(16, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &pIndices, nullptr), D3D_OK);
    m_pDevice->SetIndices(pIndices);
    pIndices->Release();
    // The count of 1 stands for the vertex buffer. The index buffer, now held by its binding
    // alone, must not add to it, or device and buffer would keep each other alive for good.
    EXPECT_EQ(m_pDevice->Release(), 1u);  // the buffer still holds it
    m_pDevice = nullptr;
    IDirect3DDevice9* pDevice = nullptr;
    ASSERT_EQ(pBuffer->GetDevice(&pDevice), D3D_OK);
    EXPECT_EQ(pDevice->TestCooperativeLevel(), D3D_OK);
    // GetDevice added a reference, which has to go first so that the buffer's release below is the
    // one that ends the device.
    pDevice->Release();
    EXPECT_EQ(pBuffer->Release(), 0u);
    // Device, vertex buffer and the still-bound index buffer are all gone;
    // the Direct3D object is the last one.
    EXPECT_EQ(D3D9_fn_ulLiveObjects(), 1u);
}

}  // namespace
