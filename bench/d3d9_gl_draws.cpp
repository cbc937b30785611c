// 10,000 draws with state changes between them (blending on and off, the
// cull mode, a vertex constant) through the Direct3D stand-in's OpenGL back
// end, against the same GL calls made directly on a context of our own, in
// one run, taking turns at going first. What is compared is the processor's
// cost of submitting them: the triangle lies outside the view, so the GL
// driver clips it before any rasterising, and each side's wait for the GL
// driver to finish (an event query, glFinish) is left out of its time.
// "ratio" is direct time / stand-in time (1 means the stand-in costs
// nothing), "standin_own_ns_per_draw" what the stand-in adds to each draw,
// "draws_per_second" the stand-in's submission rate. Off screen on Mesa.
#include "bench/side_by_side.h"
#include "platform/d3d9/d3d9_machine.h"
#include "platform/d3dx9/d3dx9.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Sets up the same triangle, shaders and blend factors twice, once through the Direct3D interfaces
// and once in GL, then has the two sides submit equal batches and turns the summed times into
// counters. Start makes the objects and the state that stays fixed, Submit changes only what
// varies per draw, and Finish drains the batch before the next one. Stop also has to cope with a
// side whose Start failed or never ran. Each side works with its own context, so Direct makes its
// context current again whenever it is called.
constexpr int kDraws = 10000;
constexpr UINT kSize = 64;

// Four tightly packed floats, 16 bytes, which both the FLOAT4 declaration and the GL attribute
// format rely on; sizeof(Vertex) is the stride on both sides.
struct Vertex {
    float x, y, z, w;
};
// Right of the view (x beyond 1 even with the largest offset): clipped whole.
const Vertex kTriangle[3] = {{2.0f, 0.5f, 0.5f, 1.0f}, {3.0f, 0.5f, 0.5f, 1.0f}, {2.0f, -0.5f, 0.5f, 1.0f}};

// The offset is pinned to c0 because Submit writes it by register number, as constant 0.
constexpr const char* kVertexHlsl = R"(
float4 vOffset : register(c0);
float4 main(float4 p : POSITION) : POSITION { return p + vOffset; })";
constexpr const char* kPixelHlsl = R"(
float4 main() : COLOR { return float4(1.0, 0.5, 0.25, 0.5); })";

// Location 0 and binding 0 have to match the vertex array's attribute and the uniform range that
// Direct sets up. The block is one vec4, so 16 bytes per draw fill it.
constexpr const char* kVertexGlsl = R"(#version 450
layout(location = 0) in vec4 p;
layout(binding = 0, std140) uniform Registers { vec4 vOffset; };
void main() { gl_Position = p + vOffset; })";
constexpr const char* kPixelGlsl = R"(#version 450
layout(location = 0) out vec4 c;
void main() { c = vec4(1.0, 0.5, 0.25, 0.5); })";

// Returns the bytecode as DWORDs, or an empty vector when compilation fails. The size comes in
// bytes, hence the division, and the code is copied out before Release because the memory belongs
// to the buffer object.
std::vector<DWORD> Compile(const char* psz, const char* pszProfile)
{
    ID3DXBuffer* pCode = nullptr;
    std::vector<DWORD> aul;
    if (SUCCEEDED(D3DXCompileShader(psz, static_cast<UINT>(std::strlen(psz)), nullptr, nullptr, "main", pszProfile, 0,
                                    &pCode, nullptr, nullptr))) {
        const auto* p = static_cast<const DWORD*>(pCode->GetBufferPointer());
        aul.assign(p, p + pCode->GetBufferSize() / sizeof(DWORD));
        pCode->Release();
    }
    return aul;
}

// The stand-in: a device with the back end, its shaders and a vertex buffer.
struct StandIn {
    IDirect3D9* m_pD3D = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
    IDirect3DVertexBuffer9* m_pBuffer = nullptr;
    IDirect3DVertexDeclaration9* m_pDeclaration = nullptr;
    IDirect3DVertexShader9* m_pVertex = nullptr;
    IDirect3DPixelShader9* m_pPixel = nullptr;
    IDirect3DQuery9* m_pQuery = nullptr;

    bool Start()
    {
        m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS st = {};
        st.BackBufferWidth = st.BackBufferHeight = kSize;
        st.BackBufferFormat = D3DFMT_X8R8G8B8;
        st.SwapEffect = D3DSWAPEFFECT_DISCARD;
        // No window is made for this side; the handle is just a fixed non-null number.
        st.hDeviceWindow = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000));
        st.Windowed = TRUE;
        st.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        if (!m_pD3D || FAILED(m_pD3D->CreateDevice(0, D3DDEVTYPE_HAL, st.hDeviceWindow,
                                                   D3DCREATE_HARDWARE_VERTEXPROCESSING, &st, &m_pDevice)))
            return false;
        const D3DVERTEXELEMENT9 aElements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
        const std::vector<DWORD> aulVertex = Compile(kVertexHlsl, "vs_3_0");
        const std::vector<DWORD> aulPixel = Compile(kPixelHlsl, "ps_3_0");
        void* p = nullptr;
        // The order counts: || stops at the first failure, so Lock is reached only once the buffer
        // exists. Sizes of 0, 0 lock the whole buffer, and p is filled below only when every call
        // has succeeded.
        if (FAILED(m_pDevice->CreateVertexDeclaration(aElements, &m_pDeclaration)) ||
            FAILED(m_pDevice->CreateVertexShader(aulVertex.data(), &m_pVertex)) ||
            FAILED(m_pDevice->CreatePixelShader(aulPixel.data(), &m_pPixel)) ||
            FAILED(m_pDevice->CreateVertexBuffer(sizeof kTriangle, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &m_pBuffer,
                                                 nullptr)) ||
            FAILED(m_pBuffer->Lock(0, 0, &p, 0)) ||
            FAILED(m_pDevice->CreateQuery(D3DQUERYTYPE_EVENT, &m_pQuery)))
            return false;
        std::memcpy(p, kTriangle, sizeof kTriangle);
        m_pBuffer->Unlock();
        // Set once and kept for every batch, since Submit touches only blending, culling and the
        // constant.
        m_pDevice->SetVertexDeclaration(m_pDeclaration);
        m_pDevice->SetVertexShader(m_pVertex);
        m_pDevice->SetPixelShader(m_pPixel);
        m_pDevice->SetStreamSource(0, m_pBuffer, 0, sizeof(Vertex));
        m_pDevice->SetRenderState(D3DRS_SRCBLEND, 5 /* SRCALPHA */);
        m_pDevice->SetRenderState(D3DRS_DESTBLEND, 6 /* INVSRCALPHA */);
        return true;
    }
    // A Start that failed early leaves later pointers null, hence the test. Resources go before
    // the device and the device before the Direct3D object. The pointers are not cleared, so call
    // this once.
    void Stop()
    {
        for (IUnknown* p : std::initializer_list<IUnknown*>{m_pQuery, m_pBuffer, m_pDeclaration, m_pVertex, m_pPixel,
                                                            m_pDevice, m_pD3D})
            if (p)
                p->Release();
    }
    void Submit()
    {
        m_pDevice->BeginScene();
        for (int i = 0; i < kDraws; ++i) {
            // The offset cycles through 0 to 0.06 and the two states through their four
            // combinations. Draw 6, for example, has offset 0.06, blending off and clockwise
            // culling on. Direct::Submit has to follow the same pattern for the times to be
            // comparable.
            const float afOffset[4] = {static_cast<float>(i % 7) * 0.01f, 0.0f, 0.0f, 0.0f};
            m_pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, i & 1);
            m_pDevice->SetRenderState(D3DRS_CULLMODE, (i & 2) ? D3DCULL_CW : D3DCULL_NONE);
            m_pDevice->SetVertexShaderConstantF(0, afOffset, 1);
            m_pDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
        }
        m_pDevice->EndScene();
    }
    void Finish()
    {
        m_pQuery->Issue(D3DISSUE_END);
        // S_FALSE means the event is still pending. The flush flag sends queued commands on,
        // without which the wait might not end; any other result, an error included, leaves the
        // loop.
        while (m_pQuery->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE) {
        }
    }
};

// The same work in plain GL: a context, an FBO, a program, a buffer, and
// the constants through a persistently mapped ring as the back end keeps them.
struct Direct {
    SDL_Window* m_pWindow = nullptr;
    SDL_GLContext m_pContext = nullptr;
    GLuint m_ulProgram = 0, m_ulBuffer = 0, m_ulRing = 0, m_ulArray = 0, m_ulFramebuffer = 0, m_ulTexture = 0;
    u8* m_pucRing = nullptr;
    GLint m_lAlign = 256;

    bool Start()
    {
        m_pWindow = SDL_CreateWindow("bench", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        m_pContext = m_pWindow ? SDL_GL_CreateContext(m_pWindow) : nullptr;
        if (!m_pContext)
            return false;
        SDL_GL_MakeCurrent(m_pWindow, m_pContext);
        // Gives GL Direct3D's conventions: an upper-left origin and depth from 0 to 1.
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        auto Shader = [](GLenum e, const char* psz) {
            const GLuint ul = glCreateShader(e);
            glShaderSource(ul, 1, &psz, nullptr);
            glCompileShader(ul);
            return ul;
        };
        m_ulProgram = glCreateProgram();
        glAttachShader(m_ulProgram, Shader(GL_VERTEX_SHADER, kVertexGlsl));
        glAttachShader(m_ulProgram, Shader(GL_FRAGMENT_SHADER, kPixelGlsl));
        glLinkProgram(m_ulProgram);
        glUseProgram(m_ulProgram);
        glCreateBuffers(1, &m_ulBuffer);
        glNamedBufferData(m_ulBuffer, sizeof kTriangle, kTriangle, GL_STATIC_DRAW);
        glCreateVertexArrays(1, &m_ulArray);
        glBindVertexArray(m_ulArray);
        glVertexArrayAttribFormat(m_ulArray, 0, 4, GL_FLOAT, GL_FALSE, 0);
        glVertexArrayAttribBinding(m_ulArray, 0, 0);
        glEnableVertexArrayAttrib(m_ulArray, 0);
        glVertexArrayVertexBuffer(m_ulArray, 0, m_ulBuffer, 0, sizeof(Vertex));
        glCreateTextures(GL_TEXTURE_2D, 1, &m_ulTexture);
        glTextureStorage2D(m_ulTexture, 1, GL_RGBA8, kSize, kSize);
        glCreateFramebuffers(1, &m_ulFramebuffer);
        glNamedFramebufferTexture(m_ulFramebuffer, GL_COLOR_ATTACHMENT0, m_ulTexture, 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_ulFramebuffer);
        glViewport(0, 0, kSize, kSize);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Clockwise faces count as front and the front is what gets culled, so switching
        // GL_CULL_FACE on is the counterpart of D3DCULL_CW.
        glFrontFace(GL_CW);
        glCullFace(GL_FRONT);
        // Uniform ranges must start at multiples of this alignment, so every draw gets a slot of
        // m_lAlign bytes though it uses 16. At 256, draw 3 sits at byte 768 and the ring takes
        // 2,560,000 bytes.
        glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &m_lAlign);
        // Persistent lets the ring stay mapped while draws read from it, and coherent makes the
        // writes visible without explicit flushes. Storage and mapping both need these flags.
        const GLbitfield ulFlags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
        glCreateBuffers(1, &m_ulRing);
        glNamedBufferStorage(m_ulRing, GLsizeiptr(kDraws) * m_lAlign, nullptr, ulFlags);
        m_pucRing = static_cast<u8*>(glMapNamedBufferRange(m_ulRing, 0, GLsizeiptr(kDraws) * m_lAlign, ulFlags));
        return m_pucRing != nullptr;
    }
    void Stop()
    {
        // Without a context there are no GL objects to delete; this is also the path taken when
        // Start was never called.
        if (!m_pContext)
            return;
        SDL_GL_MakeCurrent(m_pWindow, m_pContext);
        glUnmapNamedBuffer(m_ulRing);
        const GLuint aul[] = {m_ulBuffer, m_ulRing};
        glDeleteBuffers(2, aul);
        glDeleteTextures(1, &m_ulTexture);
        glDeleteFramebuffers(1, &m_ulFramebuffer);
        glDeleteVertexArrays(1, &m_ulArray);
        glDeleteProgram(m_ulProgram);
        // The context is released from the thread before it is deleted, and the window goes last
        // because the context was made for it.
        SDL_GL_MakeCurrent(m_pWindow, nullptr);
        SDL_GL_DeleteContext(m_pContext);
        SDL_DestroyWindow(m_pWindow);
    }
    void Submit()
    {
        // The other side may have left its own context current, and the calls below act on
        // whichever is current.
        SDL_GL_MakeCurrent(m_pWindow, m_pContext);
        for (int i = 0; i < kDraws; ++i) {
            const float afOffset[4] = {static_cast<float>(i % 7) * 0.01f, 0.0f, 0.0f, 0.0f};
            if (i & 1)
                glEnable(GL_BLEND);
            else
                glDisable(GL_BLEND);
            if (i & 2)
                glEnable(GL_CULL_FACE);
            else
                glDisable(GL_CULL_FACE);
            // Each draw writes its own slot, so draws still queued keep their values. The next
            // batch starts again at slot 0, which is why Finish has to come between two batches.
            std::memcpy(m_pucRing + std::size_t(i) * m_lAlign, afOffset, sizeof afOffset);
            glBindBufferRange(GL_UNIFORM_BUFFER, 0, m_ulRing, GLintptr(i) * m_lAlign, sizeof afOffset);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
    }
    void Finish()
    {
        SDL_GL_MakeCurrent(m_pWindow, m_pContext);
        glFinish();
    }
};

void BM_DrawsThroughTheStandInAgainstDirectGl(benchmark::State& state)
{
    // Both variables have to be set before the start-up that follows: SDL picks its video driver
    // during initialisation. The last argument replaces a value already in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("KOVA_RENDERER", "gl", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no SDL video");
        return;
    }
    StandIn oStandIn;
    Direct oDirect;
    if (!oStandIn.Start() || !oDirect.Start()) {
        state.SkipWithError("no OpenGL 4.5 context");
        oStandIn.Stop();
        oDirect.Stop();
        return;
    }
    double fStandIn = 0.0, fDirect = 0.0;
    kova_bench::Alternating turns;
    for (auto _ : state) {
        const double fBefore = fStandIn;
        turns.Run([&] { oStandIn.Submit(); }, [&] { oStandIn.Finish(); }, [&] { oDirect.Submit(); },
                  [&] { oDirect.Finish(); }, fStandIn, fDirect);
        state.SetIterationTime(fStandIn - fBefore);
    }
    const double fDraws = static_cast<double>(state.iterations()) * kDraws;
    state.counters["ratio"] = fStandIn > 0.0 ? fDirect / fStandIn : 0.0;
    state.counters["draws_per_second"] = fStandIn > 0.0 ? fDraws / fStandIn : 0.0;
    state.counters["direct_draws_per_second"] = fDirect > 0.0 ? fDraws / fDirect : 0.0;
    state.counters["standin_own_ns_per_draw"] = fDraws > 0.0 ? (fStandIn - fDirect) / fDraws * 1e9 : 0.0;
    oStandIn.Stop();
    oDirect.Stop();
}
BENCHMARK(BM_DrawsThroughTheStandInAgainstDirectGl)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
