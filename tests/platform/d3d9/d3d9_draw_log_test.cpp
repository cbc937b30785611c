// The device's draw log, its scripted occlusion answers and the machine's
// failure hooks for declarations and render-state reads.
#include "d3d9_fixture.h"

#include <bit>

namespace {

// A single four-float position, 16 bytes per vertex, which is the stride the tests below use.
const D3DVERTEXELEMENT9 kPosition[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};

// Provides one object of each kind that a log entry can report as bound. They are created but not
// bound, so a test decides what the log will show. The managed pool lets them live through the
// Reset in one of the tests.
class D3D9_DrawLog : public D3D9_Test {
protected:
    void SetUp() override
    {
        D3D9_Test::SetUp();
        CreateDefault();
        ASSERT_EQ(m_pDevice->CreateVertexDeclaration(kPosition, &m_pDecl), D3D_OK);
        ASSERT_EQ(m_pDevice->CreateVertexBuffer(256, 0, 0, D3DPOOL_MANAGED, &m_pBuffer, nullptr), D3D_OK);
        ASSERT_EQ(m_pDevice->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &m_pIndices, nullptr), D3D_OK);
        ASSERT_EQ(m_pDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_pTexture, nullptr), D3D_OK);
    }
    void TearDown() override
    {
        // The casts to the common base let one loop release four different types. The null check
        // covers a SetUp that stopped early, and the loop runs before the base class lets go of
        // the device.
        for (IUnknown* p : {static_cast<IUnknown*>(m_pDecl), static_cast<IUnknown*>(m_pBuffer),
                            static_cast<IUnknown*>(m_pIndices), static_cast<IUnknown*>(m_pTexture)})
            if (p)
                p->Release();
        D3D9_Test::TearDown();
    }
    IDirect3DVertexDeclaration9* m_pDecl = nullptr;
    IDirect3DVertexBuffer9* m_pBuffer = nullptr;
    IDirect3DIndexBuffer9* m_pIndices = nullptr;
    IDirect3DTexture9* m_pTexture = nullptr;
};

TEST_F(D3D9_DrawLog, EachLoggedCallCarriesItsArgumentsAndWhatWasBound)
{
    // Four different values, so a check of one component also shows that the constants were stored
    // in the right order.
    const float afConstant[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    const float afQuad[16] = {};
    m_pDevice->BeginScene();
    m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, afQuad, 16);  // before the log: not kept
    D3D9_fn_vLogDraws(m_pDevice, true);
    m_pDevice->SetVertexDeclaration(m_pDecl);
    // Skips the first 16 of the buffer's 256 bytes, which leaves (256 - 16) / 16 = 15 vertices for
    // the draws.
    m_pDevice->SetStreamSource(0, m_pBuffer, 16, 16);
    ASSERT_EQ(m_pDevice->SetStreamSourceFreq(0, 3), D3D_OK);
    m_pDevice->SetIndices(m_pIndices);
    m_pDevice->SetTexture(9, m_pTexture);
    m_pDevice->SetSamplerState(9, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    m_pDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    m_pDevice->SetVertexShaderConstantF(4, afConstant, 1);
    m_pDevice->SetPixelShaderConstantF(13, afConstant, 1);
    // Two listed triangles from index 6 read indices 6 to 11, inside the 32 that fit in 64 bytes.
    // With a base of 1 and four vertices from 0, vertices 1 to 4 are used, inside the 15
    // available. The draw has to be valid, since refused ones are not logged.
    ASSERT_EQ(m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 0, 4, 6, 2), D3D_OK);
    // A rebind of the shader already bound still counts as a bind.
    ASSERT_EQ(m_pDevice->SetPixelShader(nullptr), D3D_OK);
    ASSERT_EQ(m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030u, 0.5f, 7), D3D_OK);
    // A hundred triangles would need 300 vertices of a buffer that offers 15.
    EXPECT_EQ(m_pDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 100), D3DERR_INVALIDCALL);  // refused: not logged
    m_pDevice->EndScene();
    m_pDevice->Present(nullptr, nullptr, nullptr, nullptr);
    // Stops the recording but keeps what was recorded, so the log can still be read further down.
    D3D9_fn_vLogDraws(m_pDevice, false);
    m_pDevice->BeginScene();
    m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);  // after the log: not kept
    m_pDevice->EndScene();

    const std::vector<D3D9_st_LoggedCall> astLog = D3D9_fn_astGetDrawLog(m_pDevice);
    ASSERT_EQ(astLog.size(), 3u);
    const D3D9_st_LoggedCall& stDraw = astLog[0];
    EXPECT_EQ(stDraw.m_eCall, D3D9_eLoggedCall::DrawIndexedPrimitive);
    // The entry keeps the numbers in the order of the call's parameters: type, base vertex, lowest
    // index, vertex count, first index and primitive count.
    const DWORD aulDrawArguments[6] = {D3DPT_TRIANGLELIST, 1, 0, 4, 6, 2};
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(stDraw.m_aulArguments[i], aulDrawArguments[i]) << i;
    EXPECT_EQ(stDraw.m_pDeclaration, m_pDecl);
    EXPECT_EQ(stDraw.m_astStreams[0].m_pBuffer, m_pBuffer);
    EXPECT_EQ(stDraw.m_astStreams[0].m_ulOffset, 16u);
    EXPECT_EQ(stDraw.m_astStreams[0].m_ulStride, 16u);
    EXPECT_EQ(stDraw.m_astStreams[0].m_ulFrequency, 3u);
    // Stream 1 was never touched, so it shows the default frequency of 1.
    EXPECT_EQ(stDraw.m_astStreams[1].m_ulFrequency, 1u);
    EXPECT_EQ(stDraw.m_pIndices, m_pIndices);
    EXPECT_EQ(stDraw.m_apTextures[9], m_pTexture);
    EXPECT_EQ(stDraw.m_apTextures[0], nullptr);
    EXPECT_EQ(stDraw.m_aaulSamplerStates[9][D3DSAMP_ADDRESSU], static_cast<DWORD>(D3DTADDRESS_CLAMP));
    EXPECT_EQ(stDraw.m_aulRenderStates[D3DRS_ZFUNC], static_cast<DWORD>(D3DCMP_LESSEQUAL));
    // Constants lie in one flat array, four floats to a register. Register 4 starts at 16, so
    // index 18 is its third component, 3.0. For the pixel constants 13 * 4 + 3 = 55 is the fourth,
    // 4.0.
    EXPECT_EQ(stDraw.m_afVertexConstants[4 * 4 + 2], 3.0f);
    EXPECT_EQ(stDraw.m_afPixelConstants[13 * 4 + 3], 4.0f);
    EXPECT_NE(stDraw.m_pRenderTarget0, nullptr);
    EXPECT_NE(stDraw.m_pDepthSurface, nullptr);
    EXPECT_EQ(stDraw.m_stViewport.Width, 640u);

    const D3D9_st_LoggedCall& stClear = astLog[1];
    EXPECT_EQ(stClear.m_eCall, D3D9_eLoggedCall::Clear);
    // Flags, colour and stencil sit in the integer slots 1 to 3. The depth is a float and has a
    // field of its own.
    EXPECT_EQ(stClear.m_aulArguments[1], D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    EXPECT_EQ(stClear.m_aulArguments[2], 0xFF102030u);
    EXPECT_EQ(stClear.m_aulArguments[3], 7u);
    EXPECT_EQ(stClear.m_fDepth, 0.5f);
    // The bind count is a running total, so the difference between two entries tells how many
    // binds lie between them: one before the clear, none between the clear and the present.
    EXPECT_EQ(stClear.m_ulShaderBinds, stDraw.m_ulShaderBinds + 1);
    EXPECT_EQ(astLog[2].m_eCall, D3D9_eLoggedCall::Present);
    EXPECT_EQ(astLog[2].m_ulShaderBinds, stClear.m_ulShaderBinds);
}

TEST_F(D3D9_DrawLog, TargetChangesLogTheSurfaceTheyBind)
{
    IDirect3DSurface9* pTarget = nullptr;
    IDirect3DSurface9* pDepth = nullptr;
    ASSERT_EQ(m_pDevice->CreateRenderTarget(64, 32, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &pTarget, nullptr),
              D3D_OK);
    ASSERT_EQ(m_pDevice->CreateDepthStencilSurface(64, 32, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &pDepth,
                                                   nullptr),
              D3D_OK);
    // Switched on after the surfaces are made. Target changes are logged outside a scene as well,
    // so no BeginScene is needed.
    D3D9_fn_vLogDraws(m_pDevice, true);
    ASSERT_EQ(m_pDevice->SetRenderTarget(0, pTarget), D3D_OK);
    ASSERT_EQ(m_pDevice->SetDepthStencilSurface(pDepth), D3D_OK);
    ASSERT_EQ(m_pDevice->SetDepthStencilSurface(nullptr), D3D_OK);
    const std::vector<D3D9_st_LoggedCall> astLog = D3D9_fn_astGetDrawLog(m_pDevice);
    ASSERT_EQ(astLog.size(), 3u);
    EXPECT_EQ(astLog[0].m_eCall, D3D9_eLoggedCall::SetRenderTarget);
    EXPECT_EQ(astLog[0].m_aulArguments[0], 0u);
    EXPECT_EQ(astLog[0].m_pSurface, pTarget);
    // The entry describes the device after the call: the new target is already bound and the
    // viewport already has its width of 64.
    EXPECT_EQ(astLog[0].m_pRenderTarget0, pTarget);
    EXPECT_EQ(astLog[0].m_stViewport.Width, 64u);
    EXPECT_EQ(astLog[1].m_eCall, D3D9_eLoggedCall::SetDepthStencilSurface);
    EXPECT_EQ(astLog[1].m_pSurface, pDepth);
    EXPECT_EQ(astLog[1].m_pDepthSurface, pDepth);
    // Unbinding is logged like a binding, with a null surface.
    EXPECT_EQ(astLog[2].m_pSurface, nullptr);
    EXPECT_EQ(astLog[2].m_pDepthSurface, nullptr);
    // Switching the log on again starts it afresh.
    D3D9_fn_vLogDraws(m_pDevice, true);
    EXPECT_TRUE(D3D9_fn_astGetDrawLog(m_pDevice).empty());
    pTarget->Release();
    pDepth->Release();
}

TEST_F(D3D9_DrawLog, StreamFrequenciesStayInsideTheStreamsAndAResetPutsThemBack)
{
    // Streams are numbered 0 to 15, so 16 is the first one refused.
    EXPECT_EQ(m_pDevice->SetStreamSourceFreq(16, 2), D3DERR_INVALIDCALL);
    // Any accepted value other than the default of 1 would do, as the test asks whether the reset
    // undoes it.
    ASSERT_EQ(m_pDevice->SetStreamSourceFreq(1, 0x40000002u), D3D_OK);
    D3DPRESENT_PARAMETERS st = D3D9_fn_stWindowedParameters();
    ASSERT_EQ(m_pDevice->Reset(&st), D3D_OK);
    const float afQuad[16] = {};
    D3D9_fn_vLogDraws(m_pDevice, true);
    m_pDevice->SetVertexDeclaration(m_pDecl);
    m_pDevice->BeginScene();
    // This draw is there to produce a log entry, which is where the frequency of stream 1 is read.
    // It runs after the reset, so the entry shows the restored value.
    ASSERT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, afQuad, 16), D3D_OK);
    m_pDevice->EndScene();
    const std::vector<D3D9_st_LoggedCall> astLog = D3D9_fn_astGetDrawLog(m_pDevice);
    ASSERT_EQ(astLog.size(), 1u);
    EXPECT_EQ(astLog[0].m_eCall, D3D9_eLoggedCall::DrawPrimitiveUP);
    // The stride is the third number of a user-memory draw, after the primitive type and count.
    EXPECT_EQ(astLog[0].m_aulArguments[2], 16u);
    EXPECT_EQ(astLog[0].m_astStreams[1].m_ulFrequency, 1u);
}

TEST_F(D3D9_DrawLog, ScriptedOcclusionAnswersComeInTurnThenTheCountedOnesAgain)
{
    IDirect3DQuery9* pQuery = nullptr;
    ASSERT_EQ(m_pDevice->CreateQuery(D3DQUERYTYPE_OCCLUSION, &pQuery), D3D_OK);
    // Each pair gives the pixel count to answer and how many polls report busy first. So the first
    // query answers 500 at once, and the second answers 0 after two polls of S_FALSE.
    D3D9_fn_vScriptOcclusion(m_pDevice, {{500, 0}, {0, 2}});
    const float afQuad[16] = {};
    m_pDevice->SetVertexDeclaration(m_pDecl);
    m_pDevice->BeginScene();
    DWORD ulPixels = 0;
    struct Expected {
        DWORD m_ulPixels;
        u32 m_ulBusyPolls;
    };
    // The third query has no script left: it counts the two primitives drawn.
    for (const Expected& e : {Expected{500, 0}, Expected{0, 2}, Expected{2, 0}}) {
        // One query object is reused for the three rounds, and each round takes the next scripted
        // answer. The draw is the same each time, so the differing results can come from the
        // script alone.
        pQuery->Issue(D3DISSUE_BEGIN);
        m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, afQuad, 16);
        ASSERT_EQ(pQuery->Issue(D3DISSUE_END), D3D_OK);
        // The loop uses up exactly the scripted busy polls, so the read after it must succeed at
        // the first try. One busy poll too many or too few fails the test.
        for (u32 i = 0; i < e.m_ulBusyPolls; ++i)
            EXPECT_EQ(pQuery->GetData(&ulPixels, sizeof ulPixels, D3DGETDATA_FLUSH), S_FALSE);
        ASSERT_EQ(pQuery->GetData(&ulPixels, sizeof ulPixels, D3DGETDATA_FLUSH), S_OK);
        EXPECT_EQ(ulPixels, e.m_ulPixels);
    }
    m_pDevice->EndScene();
    pQuery->Release();
}

TEST_F(D3D9_DrawLog, TheMachineRefusesTheNextDeclarationsAndStateReadsItIsToldTo)
{
    D3D9_st_Machine& stMachine = D3D9_fn_rstGetMachine();
    // Set after SetUp has made its own declaration, so that one does not use up the pass. The
    // counters run down in order: one creation is let through, the next one fails, and then
    // creation works normally again.
    stMachine.m_ulPassDeclarations = 1;
    stMachine.m_ulFailDeclarations = 1;
    IDirect3DVertexDeclaration9* apDecl[3] = {};
    EXPECT_EQ(m_pDevice->CreateVertexDeclaration(kPosition, &apDecl[0]), D3D_OK);
    EXPECT_EQ(m_pDevice->CreateVertexDeclaration(kPosition, &apDecl[1]), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(apDecl[1], nullptr);
    EXPECT_EQ(m_pDevice->CreateVertexDeclaration(kPosition, &apDecl[2]), D3D_OK);
    for (IDirect3DVertexDeclaration9* p : apDecl)
        if (p)
            p->Release();

    // Fails a single read. The output must keep its old value, so a caller that ignores the result
    // goes on with whatever it had there, here 0x1234. The second read shows that the hook is used
    // up and that the default was there all along.
    stMachine.m_ulFailRenderStateReads = 1;
    DWORD ulValue = 0x1234;
    EXPECT_EQ(m_pDevice->GetRenderState(D3DRS_ZFUNC, &ulValue), D3DERR_INVALIDCALL);
    EXPECT_EQ(ulValue, 0x1234u);
    EXPECT_EQ(m_pDevice->GetRenderState(D3DRS_ZFUNC, &ulValue), D3D_OK);
    EXPECT_EQ(ulValue, static_cast<DWORD>(D3DCMP_LESSEQUAL));
}

}  // namespace
