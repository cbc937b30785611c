// Resources of the device: textures and their levels, buffers and their
// locks, occlusion queries.
#include "d3d9_fixture.h"
#include "tests/common/allocation_hook.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

namespace {

// Starts every test with the default device already made. The test of a device that runs out of
// memory uses D3D9_Test directly, because it has to make the device itself.
class D3D9_Resources : public D3D9_Test {
protected:
    void SetUp() override
    {
        D3D9_Test::SetUp();
        CreateDefault();
    }
};

TEST_F(D3D9_Resources, TexturesMakeTheirLevelsAndFollowTheCaps)
{
    IDirect3DTexture9* pTexture = nullptr;
    ASSERT_EQ(m_pDevice->CreateTexture(256, 64, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &pTexture, nullptr), D3D_OK);
    // Asking for 0 levels gives the full chain down to 1 x 1. The longer side sets its length:
    // 256, 128, 64, 32, 16, 8, 4, 2, 1 is nine levels, and the height stays at 1 once it gets
    // there.
    EXPECT_EQ(pTexture->GetLevelCount(), 9u);
    D3DSURFACE_DESC st;
    ASSERT_EQ(pTexture->GetLevelDesc(8, &st), D3D_OK);
    EXPECT_EQ(st.Width, 1u);
    EXPECT_EQ(st.Height, 1u);
    EXPECT_EQ(pTexture->GetLevelDesc(9, &st), D3DERR_INVALIDCALL);

    // A level shares its texture's references.
    IDirect3DSurface9* pLevel = nullptr;
    ASSERT_EQ(pTexture->GetSurfaceLevel(1, &pLevel), D3D_OK);
    // GetSurfaceLevel raised the shared count to 2, so this leaves 1 and the texture lives on
    // through pLevel alone. The last Release, through the level, brings it to 0.
    EXPECT_EQ(pTexture->Release(), 1u);
    D3DLOCKED_RECT stLocked;
    ASSERT_EQ(pLevel->LockRect(&stLocked, nullptr, 0), D3D_OK);
    EXPECT_EQ(stLocked.Pitch, 32 * 8);  // 128 wide: 32 blocks of 8 bytes
    // Level 1 is 128 x 32, which is 8 rows of 4 x 4 blocks, so 256 * 8 = 2048 bytes fill it
    // exactly. Pitch is the length of a row of blocks here, not of a row of pixels.
    std::memset(stLocked.pBits, 0xAB, static_cast<size_t>(stLocked.Pitch) * 8);
    // A level that is already locked refuses a second lock, and the first one stays in force, as
    // the UnlockRect after it shows.
    EXPECT_EQ(pLevel->LockRect(&stLocked, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(pLevel->UnlockRect(), D3D_OK);
    EXPECT_EQ(pLevel->Release(), 0u);

    // Non-power-of-two sizes only without mipmaps; default-pool textures only
    // lock when dynamic; unsupported formats are refused.
    EXPECT_EQ(m_pDevice->CreateTexture(100, 64, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture, nullptr),
              D3DERR_INVALIDCALL);
    // pTexture still held the address of the texture released above, so null here shows that a
    // refused call clears the caller's pointer.
    EXPECT_EQ(pTexture, nullptr);
    ASSERT_EQ(m_pDevice->CreateTexture(100, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &pTexture, nullptr), D3D_OK);
    EXPECT_EQ(pTexture->LockRect(0, &stLocked, nullptr, 0), D3DERR_INVALIDCALL);
    pTexture->Release();
    EXPECT_EQ(m_pDevice->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_DXT5, D3DPOOL_DEFAULT, &pTexture,
                                       nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(m_pDevice->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture,
                                       nullptr),
              D3DERR_INVALIDCALL);
    // A 64 x 64 texture has seven levels, from 64 down to 1, so asking for eight is refused rather
    // than cut down to seven.
    EXPECT_EQ(m_pDevice->CreateTexture(64, 64, 8, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture, nullptr),
              D3DERR_INVALIDCALL);

    IDirect3DCubeTexture9* pCube = nullptr;
    // Unlike the flat texture of 100 x 64 above, a cube with an edge that is no power of two is
    // refused even with a single level.
    EXPECT_EQ(m_pDevice->CreateCubeTexture(48, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pCube, nullptr),
              D3DERR_INVALIDCALL);
    ASSERT_EQ(m_pDevice->CreateCubeTexture(32, 0, 0, D3DFMT_A16B16G16R16F, D3DPOOL_MANAGED, &pCube, nullptr), D3D_OK);
    EXPECT_EQ(pCube->GetLevelCount(), 6u);
    IDirect3DSurface9* pFace = nullptr;
    // An edge of 32 gives six levels, so level 5 is the last one and measures 1 x 1.
    ASSERT_EQ(pCube->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Z, 5, &pFace), D3D_OK);
    pFace->GetDesc(&st);
    EXPECT_EQ(st.Width, 1u);
    pFace->Release();
    pCube->Release();
}

TEST_F(D3D9_Resources, NewLevelsReadAsZeros)
{
    // Small levels and large ones (whose memory comes from the system in
    // fresh pages) alike, also after a texture of the same size went away.
    for (const UINT ulSide : {4u, 1024u, 1024u}) {
        IDirect3DTexture9* pTexture = nullptr;
        ASSERT_EQ(m_pDevice->CreateTexture(ulSide, ulSide, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture, nullptr),
                  D3D_OK);
        D3DLOCKED_RECT stLocked;
        ASSERT_EQ(pTexture->LockRect(0, &stLocked, nullptr, 0), D3D_OK);
        const auto* puc = static_cast<const u8*>(stLocked.pBits);
        // Counts by Pitch, not by width, so any padding at the end of a row has to be zero too.
        const std::size_t ulBytes = static_cast<std::size_t>(stLocked.Pitch) * ulSide;
        EXPECT_EQ(std::count(puc, puc + ulBytes, 0), static_cast<std::ptrdiff_t>(ulBytes)) << ulSide;
        // Dirties the memory before it is given back. If the second 1024 texture gets the same
        // block again, leftover 0xC3 bytes would make its count of zeros fall short.
        std::memset(stLocked.pBits, 0xC3, ulBytes);
        pTexture->UnlockRect(0);
        pTexture->Release();
    }
}

TEST_F(D3D9_Resources, SurfacesStayWithinTheCapsSoTheirRowsCanBeLocked)
{
    // 2^29 pixels of 4 bytes: a row's byte count does not fit 32 bits.
    constexpr UINT kHuge = 0x20000000u;
    IDirect3DSurface9* p = nullptr;
    // 2^29 * 4 is 2^31, one more than the largest value the signed 32-bit Pitch can hold, so such
    // a surface could never report its row length.
    EXPECT_EQ(m_pDevice->CreateOffscreenPlainSurface(kHuge, 1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &p, nullptr),
              D3DERR_INVALIDCALL);
    // The height is held to a limit as well, though a row of this surface is only one pixel long.
    EXPECT_EQ(m_pDevice->CreateRenderTarget(1, kHuge, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &p, nullptr),
              D3DERR_INVALIDCALL);
    // One pixel wider than the 4096 that is accepted below.
    EXPECT_EQ(m_pDevice->CreateDepthStencilSurface(4097, 16, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &p, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(p, nullptr);

    // At the caps' width a locked row is as long as the surface is wide.
    ASSERT_EQ(m_pDevice->CreateOffscreenPlainSurface(4096, 2, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &p, nullptr), D3D_OK);
    D3DLOCKED_RECT stLocked;
    ASSERT_EQ(p->LockRect(&stLocked, nullptr, 0), D3D_OK);
    EXPECT_EQ(stLocked.Pitch, 4096 * 4);
    // Writes both rows to their full length, 2 * 16384 bytes, so the memory behind the lock has to
    // be as large as Pitch promises.
    std::memset(stLocked.pBits, 0x5A, static_cast<size_t>(stLocked.Pitch) * 2);
    p->UnlockRect();
    p->Release();
}

TEST_F(D3D9_Resources, CompressedRectanglesLockWholeBlocks)
{
    // 8 x 8 DXT1: two rows of two 8-byte blocks.
    IDirect3DTexture9* pTexture = nullptr;
    ASSERT_EQ(m_pDevice->CreateTexture(8, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &pTexture, nullptr), D3D_OK);
    D3DLOCKED_RECT stWhole;
    // This lock only learns where the level begins. The address is compared after the unlock, so
    // the level's storage must stay in place from one lock to the next.
    ASSERT_EQ(pTexture->LockRect(0, &stWhole, nullptr, 0), D3D_OK);
    pTexture->UnlockRect(0);
    const RECT stBlock = {4, 4, 8, 8};
    D3DLOCKED_RECT stLocked;
    ASSERT_EQ(pTexture->LockRect(0, &stLocked, &stBlock, 0), D3D_OK);
    // The block at (4, 4) lies one row of blocks down, which is one Pitch, and one 8-byte block to
    // the right.
    EXPECT_EQ(static_cast<u8*>(stLocked.pBits) - static_cast<u8*>(stWhole.pBits), stWhole.Pitch + 8);
    pTexture->UnlockRect(0);
    // A rectangle starting inside the last block would be addressed past the data.
    const RECT stInside = {5, 4, 6, 8};
    // Left is 5 and top is 4: the left edge alone is off the 4-pixel grid, and that is enough to
    // refuse the lock.
    EXPECT_EQ(pTexture->LockRect(0, &stLocked, &stInside, 0), D3DERR_INVALIDCALL);
    const RECT stBelow = {0, 6, 4, 8};
    // Here the left edge is on the grid and the top, 6, is not.
    EXPECT_EQ(pTexture->LockRect(0, &stLocked, &stBelow, 0), D3DERR_INVALIDCALL);
    pTexture->Release();
}

TEST_F(D3D9_Resources, BufferLocksStayInsideAndFollowTheUsage)
{
    IDirect3DVertexBuffer9* pStatic = nullptr;
    IDirect3DVertexBuffer9* pDynamic = nullptr;
    ASSERT_EQ(m_pDevice->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &pStatic, nullptr), D3D_OK);
    ASSERT_EQ(m_pDevice->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &pDynamic,
                                            nullptr),
              D3D_OK);
    void* p = nullptr;
    // 60 + 8 is 68, past the end of the 64 bytes.
    EXPECT_EQ(pStatic->Lock(60, 8, &p, 0), D3DERR_INVALIDCALL);
    // D3DLOCK_DISCARD is for dynamic buffers; the same call on pDynamic below succeeds.
    EXPECT_EQ(pStatic->Lock(0, 0, &p, D3DLOCK_DISCARD), D3DERR_INVALIDCALL);
    // A size of 0 means up to the end of the buffer: from offset 16 that is 48 bytes, so index 47
    // is byte 63 of the buffer.
    ASSERT_EQ(pStatic->Lock(16, 0, &p, D3DLOCK_NOSYSLOCK), D3D_OK);
    static_cast<u8*>(p)[47] = 7;  // the last byte of the locked range
    EXPECT_EQ(pStatic->Lock(0, 0, &p, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(pStatic->Unlock(), D3D_OK);
    EXPECT_EQ(pStatic->Unlock(), D3DERR_INVALIDCALL);
    ASSERT_EQ(pStatic->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
    // Locked from offset 0 this time, the byte written at 16 + 47 is found at 63. It also shows
    // that the refused lock and the extra Unlock in between did no harm.
    EXPECT_EQ(static_cast<u8*>(p)[63], 7);
    pStatic->Unlock();
    EXPECT_EQ(pDynamic->Lock(0, 0, &p, D3DLOCK_DISCARD), D3D_OK);
    pDynamic->Unlock();
    // 32 + 32 is exactly 64: a range may touch the end of the buffer but not cross it.
    EXPECT_EQ(pDynamic->Lock(32, 32, &p, D3DLOCK_NOOVERWRITE), D3D_OK);
    pDynamic->Unlock();

    IDirect3DVertexBuffer9* pBad = nullptr;
    EXPECT_EQ(m_pDevice->CreateVertexBuffer(0, 0, 0, D3DPOOL_MANAGED, &pBad, nullptr), D3DERR_INVALIDCALL);
    // A dynamic buffer cannot be in the managed pool, which is why pDynamic was made in the
    // default pool.
    EXPECT_EQ(m_pDevice->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC, 0, D3DPOOL_MANAGED, &pBad, nullptr),
              D3DERR_INVALIDCALL);
    IDirect3DIndexBuffer9* pIndices = nullptr;
    EXPECT_EQ(m_pDevice->CreateIndexBuffer(64, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pIndices, nullptr),
              D3DERR_INVALIDCALL);
    // One buffer in each pool, pDynamic here and pStatic in the next line. The refused calls above
    // must not have left anything in the counts.
    EXPECT_EQ(D3D9_fn_ulCountResources(m_pDevice, D3DPOOL_DEFAULT), 1u);
    EXPECT_EQ(D3D9_fn_ulCountResources(m_pDevice, D3DPOOL_MANAGED), 1u);
    pStatic->Release();
    pDynamic->Release();
}

TEST_F(D3D9_Resources, TheMachineCanMakeTheNextBufferLocksFail)
{
    IDirect3DVertexBuffer9* pBuffer = nullptr;
    ASSERT_EQ(m_pDevice->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &pBuffer, nullptr), D3D_OK);
    // The passes are used up before the failures: lock one works, locks two and three fail, and
    // lock four works again with no further setting.
    D3D9_fn_rstGetMachine().m_ulPassBufferLocks = 1;
    D3D9_fn_rstGetMachine().m_ulFailBufferLocks = 2;
    void* p = nullptr;
    ASSERT_EQ(pBuffer->Lock(0, 0, &p, 0), D3D_OK);
    EXPECT_EQ(pBuffer->Unlock(), D3D_OK);
    EXPECT_EQ(pBuffer->Lock(0, 0, &p, 0), D3DERR_INVALIDCALL);
    // p held the address from the first lock, so a failed Lock clears it instead of leaving an old
    // pointer behind.
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(pBuffer->Lock(0, 0, &p, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(pBuffer->Lock(0, 0, &p, 0), D3D_OK);
    EXPECT_EQ(pBuffer->Unlock(), D3D_OK);
    pBuffer->Release();
}

TEST_F(D3D9_Resources, OcclusionQueriesCountWhatIsDrawnBetweenTheirIssues)
{
    // With a null pointer the call only asks whether the query type is supported, and there is no
    // object to release.
    EXPECT_EQ(m_pDevice->CreateQuery(D3DQUERYTYPE_OCCLUSION, nullptr), D3D_OK);
    EXPECT_EQ(m_pDevice->CreateQuery(static_cast<D3DQUERYTYPE>(4), nullptr), D3DERR_NOTAVAILABLE);
    IDirect3DQuery9* pQuery = nullptr;
    ASSERT_EQ(m_pDevice->CreateQuery(D3DQUERYTYPE_OCCLUSION, &pQuery), D3D_OK);
    const D3DVERTEXELEMENT9 astDecl[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0}, D3DDECL_END()};
    IDirect3DVertexDeclaration9* pDecl = nullptr;
    ASSERT_EQ(m_pDevice->CreateVertexDeclaration(astDecl, &pDecl), D3D_OK);
    const float afQuad[16] = {};
    m_pDevice->SetVertexDeclaration(pDecl);
    m_pDevice->BeginScene();
    // Two triangles of a strip use 4 vertices of 4 floats each, which is all 16 floats of afQuad
    // at a stride of 16 bytes.
    m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, afQuad, 16);  // before: not counted
    ASSERT_EQ(pQuery->Issue(D3DISSUE_BEGIN), D3D_OK);
    m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, afQuad, 16);
    m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, afQuad, 16);
    DWORD ulPixels = 0;
    // Between begin and end there is no result yet, and S_FALSE says so even with the flush flag.
    EXPECT_EQ(pQuery->GetData(&ulPixels, sizeof ulPixels, D3DGETDATA_FLUSH), S_FALSE);
    ASSERT_EQ(pQuery->Issue(D3DISSUE_END), D3D_OK);
    m_pDevice->EndScene();
    // Two bytes are too few for the DWORD result, so the call is refused; the result can still be
    // fetched afterwards.
    EXPECT_EQ(pQuery->GetData(&ulPixels, 2, D3DGETDATA_FLUSH), D3DERR_INVALIDCALL);
    ASSERT_EQ(pQuery->GetData(&ulPixels, sizeof ulPixels, D3DGETDATA_FLUSH), S_OK);
    // The strip's 2 triangles plus the list's 1. All vertices are zero and cover no area, so the
    // number stands for triangles drawn, not for real pixels.
    EXPECT_EQ(ulPixels, 3u);

    // Results that take their time, and a device that goes away meanwhile.
    D3D9_fn_vSetQueryLatency(m_pDevice, 2);
    pQuery->Issue(D3DISSUE_BEGIN);
    pQuery->Issue(D3DISSUE_END);
    // A latency of 2 means two polls answer S_FALSE and the third brings the result. It is 0,
    // because nothing was drawn between the two issues.
    EXPECT_EQ(pQuery->GetData(&ulPixels, sizeof ulPixels, 0), S_FALSE);
    EXPECT_EQ(pQuery->GetData(&ulPixels, sizeof ulPixels, 0), S_FALSE);
    EXPECT_EQ(pQuery->GetData(&ulPixels, sizeof ulPixels, 0), S_OK);
    EXPECT_EQ(ulPixels, 0u);
    D3D9_fn_vLoseDevice(m_pDevice);
    // The result had already been fetched once, yet a lost device takes precedence over it.
    EXPECT_EQ(pQuery->GetData(&ulPixels, sizeof ulPixels, 0), D3DERR_DEVICELOST);
    pQuery->Release();
    pDecl->Release();
}

TEST_F(D3D9_Resources, DeclarationsEndAtTheirEndElement)
{
    D3DVERTEXELEMENT9 astDecl[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0},
                                   {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                   D3DDECL_END()};
    IDirect3DVertexDeclaration9* pDecl = nullptr;
    ASSERT_EQ(m_pDevice->CreateVertexDeclaration(astDecl, &pDecl), D3D_OK);
    UINT ulCount = 0;
    // A null array asks only for the number of elements, and that number includes the end element:
    // 2 + 1 = 3.
    ASSERT_EQ(pDecl->GetDeclaration(nullptr, &ulCount), D3D_OK);
    EXPECT_EQ(ulCount, 3u);
    pDecl->Release();
    // Streams are numbered from 0 to 15, so 16 is the first one out of range. Only this field
    // changes, so it alone causes the refusal.
    astDecl[1].Stream = 16;
    EXPECT_EQ(m_pDevice->CreateVertexDeclaration(astDecl, &pDecl), D3DERR_INVALIDCALL);
    EXPECT_EQ(pDecl, nullptr);
}

// Memory running out at any allocation of a call that makes something
// answers E_OUTOFMEMORY (D3DERR_OUTOFVIDEOMEMORY for what lives on the card)
// with nothing handed out and nothing left behind (the
// fixture counts every object at the end), and the device makes the next
// one as before.
TEST_F(D3D9_Resources, MakingWhileMemoryRunsOutAnswersOutOfMemory)
{
    const D3DVERTEXELEMENT9 astDecl[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                         {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                         D3DDECL_END()};
    // Every maker hands its object out as IUnknown, so one loop can run them all and needs nothing
    // but Release afterwards.
    struct Case {
        const char* m_szCall;
        std::function<HRESULT(IDirect3DDevice9*, IUnknown**)> m_fnMake;
    };
    const Case aCases[] = {
        {"CreateTexture",
         [](IDirect3DDevice9* d, IUnknown** pp) {
             return d->CreateTexture(256, 256, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                     reinterpret_cast<IDirect3DTexture9**>(pp), nullptr);
         }},
        {"CreateCubeTexture",
         [](IDirect3DDevice9* d, IUnknown** pp) {
             return d->CreateCubeTexture(64, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                         reinterpret_cast<IDirect3DCubeTexture9**>(pp), nullptr);
         }},
        {"CreateVertexBuffer",
         [](IDirect3DDevice9* d, IUnknown** pp) {
             return d->CreateVertexBuffer(4096, 0, 0, D3DPOOL_MANAGED, reinterpret_cast<IDirect3DVertexBuffer9**>(pp),
                                          nullptr);
         }},
        {"CreateRenderTarget",
         [](IDirect3DDevice9* d, IUnknown** pp) {
             return d->CreateRenderTarget(128, 128, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                          reinterpret_cast<IDirect3DSurface9**>(pp), nullptr);
         }},
        {"CreateVertexDeclaration",
         [&astDecl](IDirect3DDevice9* d, IUnknown** pp) {
             return d->CreateVertexDeclaration(astDecl, reinterpret_cast<IDirect3DVertexDeclaration9**>(pp));
         }},
        {"CreateQuery",
         [](IDirect3DDevice9* d, IUnknown** pp) {
             return d->CreateQuery(D3DQUERYTYPE_OCCLUSION, reinterpret_cast<IDirect3DQuery9**>(pp));
         }},
    };
    for (const Case& c : aCases) {
        // Allocation 0 is the first one the call makes. The steps grow wider because the calls
        // differ in how much they allocate; where n lies beyond a call's last allocation, nothing
        // fails and the call must simply succeed.
        for (long n : {0L, 1L, 2L, 3L, 5L, 9L}) {
            SCOPED_TRACE(std::string(c.m_szCall) + " allocation " + std::to_string(n));
            IUnknown* pMade = nullptr;
            // Armed after the trace text is built and disarmed before any check runs, so that the
            // failure strikes the call under test and not the strings made around it.
            kova_test::FailingAllocation oFail(n);
            const HRESULT hr = c.m_fnMake(m_pDevice, &pMade);
            // True when the failure really struck, which decides whether an error or a success is
            // expected.
            if (oFail.bDisarm()) {
                // A buffer's bytes are the card's memory.
                EXPECT_TRUE(hr == E_OUTOFMEMORY || hr == D3DERR_OUTOFVIDEOMEMORY) << std::hex << hr;
                EXPECT_EQ(pMade, nullptr);
            } else {
                EXPECT_EQ(hr, D3D_OK);
            }
            if (pMade)
                pMade->Release();
            // The same call at once, with memory available again: the failure must not have left
            // the device in a state that spoils the next one.
            ASSERT_EQ(c.m_fnMake(m_pDevice, &pMade), D3D_OK);
            pMade->Release();
        }
    }
}

// A device, and a reset, that run out of memory answer E_OUTOFMEMORY; a reset
// that did leaves the device waiting for one that works.
TEST_F(D3D9_Test, ADeviceOrResetThatRunsOutOfMemoryAnswersOutOfMemory)
{
    const u32 ulLiveBefore = D3D9_fn_ulLiveObjects();  // the Direct3D object
    for (long n : {0L, 1L, 2L, 4L, 8L}) {
        SCOPED_TRACE(n);
        kova_test::FailingAllocation oFail(n);
        const HRESULT hr = Create(D3D9_fn_stWindowedParameters());
        if (oFail.bDisarm()) {
            EXPECT_EQ(hr, E_OUTOFMEMORY);
            EXPECT_EQ(m_pDevice, nullptr);
        } else {
            EXPECT_EQ(hr, D3D_OK);
        }
        if (m_pDevice)
            m_pDevice->Release();
        // Nulled for two reasons: TearDown would otherwise release the device again, and the null
        // check in the next round would see the old pointer.
        m_pDevice = nullptr;
        // Compared in every round, so an object left behind by a half-made device shows at the
        // allocation that caused it.
        EXPECT_EQ(D3D9_fn_ulLiveObjects(), ulLiveBefore);
    }
    CreateDefault();
    D3DPRESENT_PARAMETERS st = D3D9_fn_stWindowedParameters(320, 240);
    HRESULT hr;
    {
        // The block ends the hook's life before the checks, and hr is declared outside so that it
        // survives. The assertion makes sure that a Reset does allocate, since otherwise the case
        // would prove nothing.
        kova_test::FailingAllocation oFail(0);
        hr = m_pDevice->Reset(&st);
        ASSERT_TRUE(oFail.bDisarm());
    }
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_EQ(m_pDevice->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    IDirect3DSurface9* pBack = nullptr;
    // The failed reset has already given up the old back buffer, so there is none to hand out
    // until a reset works.
    EXPECT_EQ(m_pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBack), D3DERR_INVALIDCALL);
    // The same parameters work once memory is back, which shows that the earlier answer was not
    // about the 320 x 240 size.
    ASSERT_EQ(m_pDevice->Reset(&st), D3D_OK);
    ASSERT_EQ(m_pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBack), D3D_OK);
    pBack->Release();
}

}  // namespace
