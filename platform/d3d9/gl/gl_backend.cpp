// The OpenGL back end: the context, the objects behind the device's
// resources, and the draw that applies the device's states lazily.
//
// Direct3D 9's conventions are kept this way:
//   - glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE): clip-space z in [0, 1],
//     and row 0 of every render target is the top row, as in Direct3D. So
//     textures are uploaded as they lie in memory, render targets read back
//     the right way up, and viewport and scissor rectangles count from the
//     top. Only the window is the other way up: Present flips as it copies.
//   - The half-pixel offset and the alpha test live in the shaders
//     (gl_shaders.cpp).
//   - Every state is compared with what GL was last given before it is set,
//     so that redundant changes cost nothing.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include "platform/base/plt_room.h"
#include "platform/base/plt_switches.h"
#include "platform/d3d9/d3d9_device.h"
#include "platform/d3d9/gl/gl_internal.h"
#include "platform/win32/win32_window.h"

#include <SDL.h>
#include <epoxy/egl.h>
#if defined(__GLIBC__)
#include <dlfcn.h>
#include <link.h>
#include <malloc.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace D3D9::GL {

Choice ChooseRenderer()
{
    static const char* const kRenderers[] = {"gl", "null", nullptr};
    const s32 lChosen = PLT_fn_lSwitchWord("KOVA_RENDERER", kRenderers, "choosing by the display");
    if (lChosen == 1)
        return {false, false};
    if (lChosen == 0)
        return {true, true};
    const char* pszDriver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : std::getenv("SDL_VIDEODRIVER");
    return {!(pszDriver && std::strcmp(pszDriver, "dummy") == 0), false};
}

namespace {

void WatchThreadEnd();
void EndLeftContexts();
void OnLockTaken();

// Address space the software driver takes, with room, to make a context and
// to compile a shader or link a program. A context with its ring took 116 MB
// and 17 threads on an 8-processor machine under a limit (where threads'
// stacks are 2 MB): room for a machine with more processors.
constexpr std::size_t kContextRoom = std::size_t(192) << 20;
constexpr std::size_t kCompileRoom = std::size_t(64) << 20;
// Free memory a heap keeps at its top instead of giving it back (a frame of
// the busy world's commands takes about 80 MB of the driver's blocks).
constexpr int kKeptFreeHeap = 128 << 20;
// How long a call waits for the thread keeping the context to let go while
// that thread asks nothing of Direct3D. It lets go at its next call into the
// device, so only one busy elsewhere (or waiting for this very thread) keeps
// it longer; one that goes on calling is waited for however slowly it gets
// the device's lock (a loaded machine keeps threads off a processor far
// longer than this).
constexpr std::chrono::milliseconds kTurnWait{100};
// The bytes other threads may hand to a keeping thread before it runs them:
// that thread may idle or load for as long as it likes, and a writer that
// streams into a buffer meanwhile must not grow the process without end.
constexpr u64 kHandedBytesBound = u64(64) << 20;
// What an entry waiting for the keeper costs besides its bytes (the entry,
// its bytes' heap block and its place in the index), counted toward the
// bound so that many small writes or releases cannot grow the list without
// end either.
constexpr u64 kHandedEntryCost = 256;

// Direct3D values the stand-in's header does not name.
enum : DWORD {
    kBlendZero = 1, kBlendOne, kBlendSrcColour, kBlendInvSrcColour, kBlendSrcAlpha, kBlendInvSrcAlpha,
    kBlendDestAlpha, kBlendInvDestAlpha, kBlendDestColour, kBlendInvDestColour, kBlendSrcAlphaSat,
    kBlendBothSrcAlpha, kBlendBothInvSrcAlpha, kBlendFactor, kBlendInvFactor
};
enum : DWORD { kOpAdd = 1, kOpSubtract, kOpRevSubtract, kOpMin, kOpMax };
enum : DWORD { kFillPoint = 1, kFillWireframe, kFillSolid };
enum : DWORD { kShadeFlat = 1 };
enum : BYTE {
    kFloat1 = 0, kFloat2, kFloat3, kFloat4, kColour, kUbyte4, kShort2, kShort4, kUbyte4N, kShort2N, kShort4N,
    kUshort2N, kUshort4N, kUdec3, kDec3N, kHalf2, kHalf4
};

GLenum Compare(DWORD ul)
{
    return ul >= 1 && ul <= 8 ? GL_NEVER + (ul - 1) : GL_ALWAYS;
}

GLenum BlendFactor(DWORD ul, bool* pbKnown)
{
    switch (ul) {
    case kBlendZero: return GL_ZERO;
    case kBlendOne: return GL_ONE;
    case kBlendSrcColour: return GL_SRC_COLOR;
    case kBlendInvSrcColour: return GL_ONE_MINUS_SRC_COLOR;
    case kBlendSrcAlpha: return GL_SRC_ALPHA;
    case kBlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case kBlendDestAlpha: return GL_DST_ALPHA;
    case kBlendInvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case kBlendDestColour: return GL_DST_COLOR;
    case kBlendInvDestColour: return GL_ONE_MINUS_DST_COLOR;
    case kBlendSrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
    case kBlendFactor: return GL_CONSTANT_COLOR;
    case kBlendInvFactor: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: *pbKnown = false; return GL_ONE;
    }
}

GLenum BlendOp(DWORD ul, bool* pbKnown)
{
    switch (ul) {
    case kOpAdd: return GL_FUNC_ADD;
    case kOpSubtract: return GL_FUNC_SUBTRACT;
    case kOpRevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case kOpMin: return GL_MIN;
    case kOpMax: return GL_MAX;
    default: *pbKnown = false; return GL_FUNC_ADD;
    }
}

GLenum StencilOp(DWORD ul)
{
    static constexpr GLenum kOps[] = {GL_KEEP, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT,
                                      GL_INCR_WRAP, GL_DECR_WRAP};
    return ul < 9 ? kOps[ul] : GL_KEEP;
}

GLenum Address(DWORD ul)
{
    switch (ul) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
    }
}

struct AttribFormat {
    GLint m_lSize;
    GLenum m_eType;
    GLboolean m_bNormalised;
};

bool DeclFormat(BYTE ucType, AttribFormat* pst)
{
    switch (ucType) {
    case kFloat1: case kFloat2: case kFloat3: case kFloat4:
        *pst = {ucType + 1, GL_FLOAT, GL_FALSE}; return true;
    case kColour: *pst = {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE}; return true;
    case kUbyte4: *pst = {4, GL_UNSIGNED_BYTE, GL_FALSE}; return true;
    case kShort2: *pst = {2, GL_SHORT, GL_FALSE}; return true;
    case kShort4: *pst = {4, GL_SHORT, GL_FALSE}; return true;
    case kUbyte4N: *pst = {4, GL_UNSIGNED_BYTE, GL_TRUE}; return true;
    case kShort2N: *pst = {2, GL_SHORT, GL_TRUE}; return true;
    case kShort4N: *pst = {4, GL_SHORT, GL_TRUE}; return true;
    case kUshort2N: *pst = {2, GL_UNSIGNED_SHORT, GL_TRUE}; return true;
    case kUshort4N: *pst = {4, GL_UNSIGNED_SHORT, GL_TRUE}; return true;
    case kHalf2: *pst = {2, GL_HALF_FLOAT, GL_FALSE}; return true;
    case kHalf4: *pst = {4, GL_HALF_FLOAT, GL_FALSE}; return true;
    // Three signed 10-bit fields; GL's signed normalisation (field / 511, at
    // least -1) is DEC3N's. GL reads the top two bits as w where Direct3D
    // gives 1: the shaders read these as three-component normals and tangents.
    case kDec3N: *pst = {4, GL_INT_2_10_10_10_REV, GL_TRUE}; return true;
    default: return false;
    }
}

u32 VertexCount(D3DPRIMITIVETYPE eType, u32 ulPrimitives)
{
    switch (eType) {
    case D3DPT_POINTLIST: return ulPrimitives;
    case D3DPT_LINELIST: return ulPrimitives * 2;
    case D3DPT_LINESTRIP: return ulPrimitives + 1;
    case D3DPT_TRIANGLELIST: return ulPrimitives * 3;
    default: return ulPrimitives + 2;
    }
}

GLenum Mode(D3DPRIMITIVETYPE eType)
{
    switch (eType) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLELIST: return GL_TRIANGLES;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    default: return GL_TRIANGLE_FAN;
    }
}

float Channel(D3DCOLOR ul, u32 ulShift) { return static_cast<float>((ul >> ulShift) & 0xFF) / 255.0f; }

// SDL asks for the release behaviour only of GLX: its EGL contexts (the
// off-screen driver's among them) flush whenever they are released, and a
// multithreaded device releases its context after every call, so that each
// draw would send the software rasteriser's threads through everything queued.
// This makes the current EGL context again, on the same display, surface and
// configuration, with EGL_KHR_context_flush_control's "none", and makes it
// current through SDL (an SDL context on EGL is the EGLContext). Null, with
// SDL's context left current, when the current context is not EGL's, the
// display lacks the extension, or the new context cannot be made current.
SDL_GLContext EglContextReleasedWithoutFlush(SDL_Window* pWindow, SDL_GLContext pCurrent)
{
    if (!epoxy_has_egl())
        return nullptr;
    const EGLDisplay pDisplay = eglGetCurrentDisplay();
    const EGLContext pContext = eglGetCurrentContext();
    if (pDisplay == EGL_NO_DISPLAY || pContext == EGL_NO_CONTEXT || pContext != static_cast<EGLContext>(pCurrent) ||
        !epoxy_has_egl_extension(pDisplay, "EGL_KHR_context_flush_control") ||
        !epoxy_has_egl_extension(pDisplay, "EGL_KHR_create_context"))
        return nullptr;
    EGLint lConfigId = 0, lConfigs = 0;
    EGLConfig pConfig = nullptr;
    if (!eglQueryContext(pDisplay, pContext, EGL_CONFIG_ID, &lConfigId) || lConfigId == 0)
        return nullptr;
    const EGLint alChoose[] = {EGL_CONFIG_ID, lConfigId, EGL_NONE};
    if (!eglChooseConfig(pDisplay, alChoose, &pConfig, 1, &lConfigs) || lConfigs != 1)
        return nullptr;
    const EGLint alAttributes[] = {EGL_CONTEXT_MAJOR_VERSION_KHR, 4,
                                   EGL_CONTEXT_MINOR_VERSION_KHR, 5,
                                   EGL_CONTEXT_OPENGL_PROFILE_MASK_KHR, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT_KHR,
                                   EGL_CONTEXT_RELEASE_BEHAVIOR_KHR, EGL_CONTEXT_RELEASE_BEHAVIOR_NONE_KHR,
                                   EGL_NONE};
    if (!eglBindAPI(EGL_OPENGL_API))
        return nullptr;
    const EGLContext pOwn = eglCreateContext(pDisplay, pConfig, EGL_NO_CONTEXT, alAttributes);
    if (pOwn == EGL_NO_CONTEXT)
        return nullptr;
    if (SDL_GL_MakeCurrent(pWindow, static_cast<SDL_GLContext>(pOwn)) != 0) {
        SDL_GL_MakeCurrent(pWindow, pCurrent);
        eglDestroyContext(pDisplay, pOwn);
        return nullptr;
    }
    return static_cast<SDL_GLContext>(pOwn);
}

// A ring of coherent, persistently mapped memory for the register blocks and
// user-memory vertices: writing into it never waits on a draw that reads an
// earlier part. Its quarters are fenced: the ring waits only when it comes
// round to a quarter the GPU may still be reading.
class Ring {
public:
    static constexpr u32 kSize = 8u << 20;
    static constexpr u32 kQuarter = kSize / 4;

    explicit Ring(FlushCounts& stFlushes) : m_stFlushes(stFlushes) {}

    bool Make()
    {
        glCreateBuffers(1, &m_ulBuffer);
        const GLbitfield ulFlags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
        glNamedBufferStorage(m_ulBuffer, kSize, nullptr, ulFlags);
        m_pucMemory = static_cast<u8*>(glMapNamedBufferRange(m_ulBuffer, 0, kSize, ulFlags));
        GLint lAlign = 256;
        glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &lAlign);
        m_ulAlign = static_cast<u32>(std::max(lAlign, 16));
        return m_pucMemory != nullptr;
    }
    void Drop()
    {
        for (GLsync& p : m_apFences)
            if (p) {
                glDeleteSync(p);
                p = nullptr;
            }
        if (m_ulBuffer) {
            glUnmapNamedBuffer(m_ulBuffer);
            glDeleteBuffers(1, &m_ulBuffer);
        }
        m_ulBuffer = 0;
        m_pucMemory = nullptr;
    }
    // Room for ulBytes (at most a quarter); its offset in the buffer.
    u32 Take(u32 ulBytes)
    {
        u32 ulStart = (m_ulHead + m_ulAlign - 1) / m_ulAlign * m_ulAlign;
        // The quarter holding the last byte taken: a head exactly at a
        // quarter's end still belongs to it (at the ring's end, to the last
        // one), so that the next taking fences it and moves on.
        const u32 ulQuarter = m_ulHead == 0 ? 0 : (m_ulHead - 1) / kQuarter;
        if (ulStart + ulBytes > (ulQuarter + 1) * kQuarter) {
            // Into the next quarter: fence the one left, wait for the one entered.
            const u32 ulNext = (ulQuarter + 1) % 4;
            if (m_apFences[ulQuarter])
                glDeleteSync(m_apFences[ulQuarter]);
            m_apFences[ulQuarter] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            m_aulFencedAtFlush[ulQuarter] = m_stFlushes.m_ulAll;
            if (m_apFences[ulNext]) {
                // A fence set since the last flush is flushed by its wait.
                if (m_aulFencedAtFlush[ulNext] == m_stFlushes.m_ulAll)
                    ++m_stFlushes.m_ulAll;
                glClientWaitSync(m_apFences[ulNext], GL_SYNC_FLUSH_COMMANDS_BIT, ~GLuint64(0));
                glDeleteSync(m_apFences[ulNext]);
                m_apFences[ulNext] = nullptr;
            }
            ulStart = ulNext * kQuarter;
            if (ulNext == 0)
                ++m_ulLaps;
        }
        m_ulHead = ulStart + ulBytes;
        return ulStart;
    }
    u8* At(u32 ulOffset) { return m_pucMemory + ulOffset; }

    GLuint m_ulBuffer = 0;
    u32 m_ulLaps = 0;

private:
    FlushCounts& m_stFlushes;
    u8* m_pucMemory = nullptr;
    u32 m_ulHead = 0;
    u32 m_ulAlign = 256;
    GLsync m_apFences[4] = {};
    u32 m_aulFencedAtFlush[4] = {};
};

// What GL was last given, so that only changes reach it.
// The capabilities the back end switches, each with its place in the shadow.
constexpr u32 kIndexedData = D3DSTREAMSOURCE_INDEXEDDATA;
constexpr u32 kInstanceData = D3DSTREAMSOURCE_INSTANCEDATA;
constexpr u32 kFrequencyCount = ~(D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA);

constexpr GLenum kCapabilities[] = {GL_BLEND, GL_CULL_FACE, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_SCISSOR_TEST,
                                    GL_FRAMEBUFFER_SRGB, GL_POLYGON_OFFSET_FILL, GL_POLYGON_OFFSET_LINE,
                                    GL_POLYGON_OFFSET_POINT, GL_CLIP_DISTANCE0, GL_CLIP_DISTANCE1, GL_CLIP_DISTANCE2,
                                    GL_CLIP_DISTANCE3, GL_CLIP_DISTANCE4, GL_CLIP_DISTANCE5};
constexpr u32 kCapabilityCount = sizeof kCapabilities / sizeof kCapabilities[0];

constexpr u32 CapabilityIndex(GLenum e)
{
    for (u32 i = 0; i < kCapabilityCount; ++i)
        if (kCapabilities[i] == e)
            return i;
    return kCapabilityCount;
}

struct Shadow {
    s8 m_acEnabled[kCapabilityCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    const Child* m_apProgramShaders[2] = {};
    GLuint m_ulProgram = ~0u;
    GLint m_alViewport[4] = {-1, -1, -1, -1};
    float m_afDepthRange[2] = {-1.0f, -1.0f};
    GLint m_alScissor[4] = {-1, -1, -1, -1};
    GLenum m_eCullFace = 0;
    GLenum m_eDepthFunc = 0;
    GLboolean m_bDepthMask = 2;
    GLenum m_ePolygonMode = 0;
    GLenum m_aeBlend[4] = {};
    GLenum m_aeBlendOp[2] = {};
    float m_afBlendColour[4] = {-1.0f, 0, 0, 0};
    DWORD m_aulColourMask[4] = {~0u, ~0u, ~0u, ~0u};
    GLenum m_aeStencilFunc[2] = {};
    GLint m_alStencilRef[2] = {-1, -1};
    GLuint m_aulStencilMask[2] = {};
    GLuint m_aulStencilWrite[2] = {1, 1};
    GLenum m_aaeStencilOps[2][3] = {};
    float m_afPolygonOffset[2] = {-1.0f, -1.0f};
    float m_fPointSize = -1.0f;
    GLuint m_aulTextures[32] = {};
    DWORD m_aaulSampler[kSamplerSlots][kSamplerStateLimit] = {};
    bool m_abSamplerKnown[kSamplerSlots] = {};
    // The draw framebuffer's attachments.
    GLuint m_aulColour[kMaxRenderTargets] = {};
    GLint m_alColourLevel[kMaxRenderTargets] = {};
    GLint m_alColourLayer[kMaxRenderTargets] = {};
    GLuint m_ulDepth = 0;
    bool m_bDepthStencil = false;
    u32 m_ulDrawBuffers = ~0u;
    // Vertex input.
    const Child* m_pDeclaration = nullptr;
    const void* m_pInputs = nullptr;
    u32 m_ulEnabledAttributes = 0;
    GLuint m_aulStreamBuffer[kMaxStreams] = {};
    GLintptr m_alStreamOffset[kMaxStreams] = {};
    GLsizei m_alStreamStride[kMaxStreams] = {};
    GLuint m_aulStreamDivisor[kMaxStreams] = {};
    GLuint m_ulElementBuffer = ~0u;
    // The blocks last bound.
    const ShaderInfo* m_apBlockInfo[2] = {};
    std::vector<u8> m_aaucBlock[2];  // the bytes of each register block bound
    u32 m_aulBlockLap[4] = {};
    std::array<u8, 144> m_aucVertexFixup = {};
    std::array<u8, 32> m_aucPixelFixup = {};
    bool m_bFixupsKnown[2] = {};
};

class Renderer;
std::vector<Renderer*>& LiveRenderers();

class Renderer final : public Backend {
public:
    explicit Renderer(bool bMultithreaded) : m_bMultithreaded(bMultithreaded)
    {
        const Guard g(Lock());
        LiveRenderers().push_back(this);
        Lock().OnTaken(&OnLockTaken);
    }
    ~Renderer() override;
    bool Start(HWND hWindow, HRESULT* phr);

    HRESULT Clear(Device& oDevice, DWORD ulCount, const D3DRECT* pstRects, DWORD ulFlags, D3DCOLOR ulColour, float fZ,
                  DWORD ulStencil) override;
    HRESULT Draw(Device& oDevice, D3DPRIMITIVETYPE eType, u32 ulFirst, u32 ulPrimitives, bool bIndexed,
                 s32 lBase) override;
    HRESULT DrawUser(Device& oDevice, D3DPRIMITIVETYPE eType, u32 ulPrimitives, const void* pData,
                     u32 ulStride) override;
    void Present(Device& oDevice) override;
    bool TakeTurn(const char* pszCall) override { return m_bMultithreaded ? WaitForOwner() : MadeCurrent(pszCall); }
    bool TryTurn(const char* pszCall) override
    {
        if (!m_bMultithreaded)
            return MadeCurrent(pszCall);
        if (m_oOwner == std::thread::id() || Owns())
            return true;
        m_bAsked = true;
        return false;
    }
    HRESULT ReadSurface(Surface& oSurface, u8* pucTo, u32 ulPitch) override;
    void WriteSurface(Surface& oSurface) override;
    void WriteBuffer(Child& oBuffer, const u8* pucBytes, u32 ulSize, u32 ulOffset, u32 ulLength) override;
    HRESULT MakeShader(Child& oShader, const DWORD* pulCode, u32 ulWords, bool bPixel) override;
    HRESULT IssueQuery(Query& oQuery, bool bBegin) override;
    HRESULT PollQuery(Query& oQuery, bool bFlush, DWORD* pulResult) override;
    FlushCounts Flushes() const override { return m_stFlushes; }
    void Forget(Child& oChild) override;

    // The calling thread ends: a context it kept current is let go.
    void ThreadEnds();
    // Whichever back end's context the calling thread keeps, and another
    // thread waits for, is let go; on every first take of the device's lock.
    static void LetGoForWaiters();
    // Before another context is made current on the calling thread, the one
    // it keeps (of a back end other than pExcept) is let go.
    static void LetOthersGoHere(const Renderer* pExcept);

private:
    // A context is current on one thread at a time, and EGL and GLX refuse
    // to make it current on one while another holds it. A device made with
    // D3DCREATE_MULTITHREADED is called from more than one thread (the
    // engine's loading screen presents from its own, workers unlock buffers
    // while the frame is drawn), so one thread owns the context at a time:
    // the thread that presented last keeps it current from its next draw to
    // its next present (or its thread's end, or the device's end), without
    // making it current again at every call. Only the presenting thread: a
    // thread that draws and then waits for another that draws too (two
    // threads drawing in turn, neither presenting) would keep it from that
    // other thread for as long as it waits. What another thread asks
    // meanwhile that needs no answer (bytes written into a buffer or a
    // surface, an object gone) is handed to the owner, which runs it at the
    // start of its next call, before anything it draws; a call that needs an
    // answer or draws waits for the owner to let go (before it checks
    // anything, with the device's lock let go, until the owner asked nothing
    // of the device for kTurnWait; one Direct3D answers at once does not
    // wait but asks), and the
    // owner lets go as soon as it takes the device's lock, or ends a call,
    // while someone waits; and before another context is made current on its
    // thread. A lock of a buffer or a texture answers with the device's own
    // bytes and never waits; a render target's reads what was drawn. A thread that calls
    // while nobody owns the context makes it current for its call only and
    // releases it after: without a flush where the context allows (GLX
    // through SDL's release behaviour, EGL through a context of the back
    // end's own); a release that flushes is counted among the flushes.
    // Any other device keeps its context on the thread that calls it. A
    // device that ends while another thread keeps its context hands that
    // thread the context's end (LeftContext).
    //
    // The one door through which a call makes the context current. When it
    // cannot (EGL and GLX refuse a context current on another thread: a
    // device made without D3DCREATE_MULTITHREADED called from a second
    // thread while the first still has it), Made() is false, the call sends
    // GL nothing (it would reach whatever context this thread has, another
    // device's or none) and fails, and pszCall is named once; a call that
    // needs no answer names none and hands its work over instead.
    enum class Use : u8 { Other, Draws, Presents };
    class Current {
    public:
        Current(Renderer& o, const char* pszCall, Use eUse = Use::Other) : m_o(o), m_eUse(eUse)
        {
            if (m_o.m_ulDepth != 0) {
                ++m_o.m_ulDepth;
                return;
            }
            WatchThreadEnd();
            EndLeftContexts();
            LetOthersGoHere(&m_o);
            // Every call that can get here while another thread keeps the
            // context took its turn before its checks, and kept the device's
            // lock since: nothing is waited for here.
            if (m_o.m_bMultithreaded)
                while (!m_o.WaitForOwner()) {
                }
            ++m_o.m_ulDepth;
            if (m_o.Owns()) {
                m_o.RunHandedOver();
                return;
            }
            if (SDL_GL_GetCurrentContext() != m_o.m_pContext) {
                // Straight through EGL only while SDL knows of no current
                // context on this thread, so that what SDL says is current
                // stays true once the call releases it.
                m_o.m_bEglDirect = m_o.m_pEglDisplay != EGL_NO_DISPLAY && SDL_GL_GetCurrentContext() == nullptr;
                if (m_o.m_bEglDirect)
                    m_bMade = eglMakeCurrent(m_o.m_pEglDisplay, m_o.m_pEglDraw, m_o.m_pEglRead,
                                             static_cast<EGLContext>(m_o.m_pContext)) == EGL_TRUE;
                else if ((m_bMade = SDL_GL_MakeCurrent(m_o.m_pWindow, m_o.m_pContext) == 0))
                    m_o.m_oCurrentOn = std::this_thread::get_id();
                ++m_o.m_stFlushes.m_ulMakeCurrents;
                if (!m_bMade) {
                    m_o.m_bEglDirect = false;
                    if (pszCall)
                        m_o.Warn(std::string("fails ") + pszCall +
                                 ": its context cannot be made current on this thread (another thread has it "
                                 "current; a device made without D3DCREATE_MULTITHREADED serves the thread that "
                                 "called it last)");
                    return;
                }
            }
            if (!m_o.m_bMultithreaded && !m_o.m_astHandedOver.empty() && m_o.m_oCurrentOn == std::this_thread::get_id())
                m_o.RunHandedOver();
            if (m_eUse == Use::Draws && m_o.m_bMultithreaded && !m_o.Wanted() &&
                m_o.m_oPresenter == std::this_thread::get_id())
                m_o.TakeOwnership();
        }
        ~Current()
        {
            if (--m_o.m_ulDepth != 0 || !m_o.m_bMultithreaded || !m_bMade)
                return;
            if (m_eUse == Use::Presents)
                m_o.Presented();
            else if (m_o.Owns() && !m_o.Wanted())
                return;
            m_o.LetGo();
        }
        Current(const Current&) = delete;
        Current& operator=(const Current&) = delete;
        bool Made() const { return m_bMade; }

    private:
        Renderer& m_o;
        const Use m_eUse;
        bool m_bMade = true;
    };
    // A device made without D3DCREATE_MULTITHREADED has its context made
    // current for a call before the call checks anything, so that a call
    // that cannot have it fails as a whole, with the answer its turn gives.
    bool MadeCurrent(const char* pszCall)
    {
        const Current oCurrent(*this, pszCall);
        return oCurrent.Made();
    }

    // What another thread handed to the owner: the objects it touches (it is
    // dropped when either goes) and its bytes, copied when it was handed.
    struct HandedOver {
        enum class What : u8 { Buffer, Surface, Forget, Dropped };
        What m_eWhat;
        Child* m_pChild;
        const Child* m_pContainer;  // a surface's texture
        Handle m_stForgotten;
        std::vector<u8> m_aucBytes;
        u32 m_ulSize = 0;  // a buffer's whole size, and the part written
        u32 m_ulOffset = 0;
    };
    bool Owns() const { return m_oOwner == std::this_thread::get_id(); }
    // Another thread waits for the context, or asked for it without a wait.
    bool Wanted() const { return m_ulWaiters != 0 || m_bAsked; }
    // The thread keeping the context current between calls: the owner, or
    // for a device made without D3DCREATE_MULTITHREADED the thread that
    // called it last. None while no thread keeps it.
    std::thread::id Keeper() const { return m_bMultithreaded ? m_oOwner : m_oCurrentOn; }
    // Another thread keeps the context and this one is not inside a call.
    bool HandsOver() const
    {
        return m_ulDepth == 0 && Keeper() != std::thread::id() && Keeper() != std::this_thread::get_id();
    }
    bool WaitForOwner();
    void TakeOwnership();
    void Hand(HandedOver&& st)
    {
        m_stFlushes.m_ullHandedBytes += kHandedEntryCost + st.m_aucBytes.size();
        const size_t ulAt = m_astHandedOver.size();
        if (st.m_eWhat != HandedOver::What::Forget) {
            m_mHandedFor[st.m_pChild].emplace(st.m_ulOffset, ulAt);
            if (st.m_pContainer)
                m_mHandedFor[st.m_pContainer].emplace(st.m_ulOffset, ulAt);
        }
        m_astHandedOver.push_back(std::move(st));
    }
    // Drops what fnWhich picks among pChild's pending writes that start in
    // [ulFrom, ulTo]. A dropped entry stays in the list, emptied, so that
    // the others keep their places and their order.
    template <typename F> void DropHanded(const Child* pChild, u64 ulFrom, u64 ulTo, F&& fnWhich)
    {
        const auto it = m_mHandedFor.find(pChild);
        if (it == m_mHandedFor.end())
            return;
        auto& mAt = it->second;
        for (auto itAt = mAt.lower_bound(static_cast<u32>(std::min<u64>(ulFrom, UINT32_MAX)));
             itAt != mAt.end() && itAt->first <= ulTo;) {
            ++m_stFlushes.m_ullHandedCompared;
            HandedOver& st = m_astHandedOver[itAt->second];
            if (st.m_eWhat != HandedOver::What::Dropped) {
                if (!fnWhich(st)) {
                    ++itAt;
                    continue;
                }
                m_stFlushes.m_ullHandedBytes -= kHandedEntryCost + st.m_aucBytes.size();
                st.m_eWhat = HandedOver::What::Dropped;
                std::vector<u8>().swap(st.m_aucBytes);
            }
            itAt = mAt.erase(itAt);  // dropped here or under its other object
        }
        if (mAt.empty())
            m_mHandedFor.erase(it);
    }
    // Past kHandedBytesBound, an object whose GL copy can be made again from
    // the device's own bytes at its next use has that copy forgotten (only
    // its name is handed over) instead of its bytes copied once more.
    bool PastHandedBound(u64 ullMore) const
    {
        return m_stFlushes.m_ullHandedBytes + kHandedEntryCost + ullMore > kHandedBytesBound;
    }
    void Presented();
    void RunHandedOver();
    // Runs what was handed over and releases the context on this thread.
    void LetGo();
    void WriteBufferBytes(Child& oBuffer, const u8* pucPart, u32 ulSize, u32 ulOffset, u32 ulLength);
    void WriteSurfaceBytes(Surface& oSurface, const u8* pucBits);
    void ForgetHandle(const Child* pChild, Handle& st);

    void Warn(const std::string& sWhat);
    void Enable(GLenum eCap, bool bOn);
    // glFlush, counted with what asked for it.
    void Flush(u32* pulCause)
    {
        glFlush();
        ++m_stFlushes.m_ulAll;
        ++*pulCause;
    }
    // No flush since the query ended: the driver has not been handed it yet.
    bool Unflushed(const Handle& st) const { return st.m_ulEndedAtFlush == m_stFlushes.m_ulAll; }
    // What the driver says of an occlusion query (its answer, or with
    // GL_QUERY_RESULT_AVAILABLE whether it is in): asked about a query it
    // was not handed, the driver flushes first.
    GLuint Ask(const Handle& st, GLenum eWhat)
    {
        if (Unflushed(st)) {
            ++m_stFlushes.m_ulAll;
            ++m_stFlushes.m_ulPolls;
        }
        GLuint ul = 0;
        glGetQueryObjectuiv(st.m_ulName, eWhat, &ul);
        return ul;
    }
    // The GL texture behind a device texture or a standalone surface; 0 when
    // it cannot be made.
    GLuint TextureOf(Child& oOwner);
    GLuint MakeTexture(Child& oOwner);
    // The texture and level (and cube face) a surface lives in.
    GLuint SurfaceTexture(Surface& oSurface, GLint* plLevel, GLint* plLayer);
    GLuint BufferOf(Child& oBuffer, const BufferStore& stStore);
    bool ApplyTargets(Device& oDevice);
    bool ApplyProgram(Device& oDevice, const ShaderInfo** ppstVertex, const ShaderInfo** ppstPixel);
    bool ApplyInputs(Device& oDevice, const ShaderInfo* pstVertex, bool bUser);
    // bPoints: the draw is of points, which D3DRS_POINTSPRITEENABLE makes sprites.
    void ApplyBlocks(Device& oDevice, const ShaderInfo* pstVertex, const ShaderInfo& stPixel, bool bPoints);
    void ApplyTextures(Device& oDevice, const ShaderInfo* pstVertex, const ShaderInfo& stPixel);
    void ApplyStates(Device& oDevice, bool bVertexShader);
    void WriteRegisters(u32 ulBinding, const float* pfFloats, u32 ulFloatRegisters, const int* plInts,
                        const BOOL* plBools, const ShaderInfo& stInfo, bool bDirty);
    // False when the draw needs what GL cannot do: it was warned about, and
    // the draw leaves the target as it is.
    bool Prepare(Device& oDevice, bool bUser, D3DPRIMITIVETYPE eType);

    SDL_Window* m_pWindow = nullptr;
    bool m_bOwnWindow = false;
    SDL_GLContext m_pContext = nullptr;
    u32 m_ulDepth = 0;  // calls under way on the thread the context is current on
    const bool m_bMultithreaded;
    std::thread::id m_oOwner;      // none while no thread keeps the context
    std::thread::id m_oPresenter;  // the thread that presented last
    // The thread the context was last made current on: where a device made
    // without D3DCREATE_MULTITHREADED keeps it.
    std::thread::id m_oCurrentOn;
    u32 m_ulWaiters = 0;           // threads waiting for the owner to let go
    // The owner's takes of the device's lock (DeviceLock::Asks); read while
    // it owns the context, which it lets go of before its thread ends.
    const std::atomic<u32>* m_pulOwnerAsks = nullptr;
    bool m_bAsked = false;  // by a call that does not wait (TryTurn), until the next present
    std::condition_variable_any m_oLetGo;
    std::vector<HandedOver> m_astHandedOver;
    // Each object's pending entries (a surface's also under its texture) by
    // offset, as places in m_astHandedOver: a write looks only at the
    // entries it may cover, however long the list.
    std::unordered_map<const Child*, std::multimap<u32, size_t>> m_mHandedFor;
    // The context flushes when it is released (GL_CONTEXT_RELEASE_BEHAVIOR).
    bool m_bReleaseFlushes = true;
    // A multithreaded device's own EGL context is made current and released
    // through EGL itself: SDL's way binds the API again and has the GL
    // dispatch check for a fork at each step, which took 9 us a pair on the
    // software rasteriser against 3.7 us for EGL's own, at every call.
    EGLDisplay m_pEglDisplay = EGL_NO_DISPLAY;
    EGLSurface m_pEglDraw = EGL_NO_SURFACE;
    EGLSurface m_pEglRead = EGL_NO_SURFACE;
    bool m_bEglDirect = false;  // the context was made current that way
    GLuint m_ulVertexArray = 0;
    GLuint m_ulDrawFramebuffer = 0;
    GLuint m_ulReadFramebuffer = 0;
    GLuint m_aulSamplers[kSamplerSlots] = {};
    FlushCounts m_stFlushes;
    Ring m_oRing{m_stFlushes};
    Shadow m_stShadow;
    std::vector<u8> m_aucBlockScratch;  // the register block being built
    // sRGB storage with a per-sampler switch (EXT_texture_sRGB_decode): the
    // 8-bit and DXT formats are stored as sRGB so that Direct3D's switches
    // can turn the conversion on and off.
    bool m_bSrgbDecode = false;
    GLenum Internal(const Format& st) const
    {
        return m_bSrgbDecode && st.m_eSrgbInternal ? st.m_eSrgbInternal : st.m_eInternal;
    }
    bool m_bAnisotropy = false;
    std::map<std::pair<const Child*, const Child*>, GLuint> m_mPrograms;
    std::map<const Child*, GLuint> m_mPretransformed;  // by pixel shader
    std::map<std::string, bool> m_mWarned;
    Query* m_pActiveOcclusion = nullptr;
};

// Every GL back end alive, for a thread that ends while it keeps one's
// context. Under the device's lock. Never destroyed: a thread may end after
// the process's static objects went.
std::vector<Renderer*>& LiveRenderers()
{
    static auto* s_p = new std::vector<Renderer*>;
    return *s_p;
}

// The context of a device that ended while another thread kept it current.
// EGL and GLX make a context current on one thread at a time, and the ending
// thread cannot wait for an idle keeper, so the keeper ends it at its next
// call into Direct3D or at its thread's end. Nothing of the device is left
// for it to touch: the context's objects go with the context.
struct LeftContext {
    std::thread::id m_oKeeper;
    SDL_GLContext m_pContext;
    EGLDisplay m_pEglDisplay;  // the back end's own EGL context, or none (SDL's)
    bool m_bEglDirect;         // made current straight through EGL
    // The back end's own window (its id: SDL's video may have gone with every
    // window since), or 0: it goes once its surface is current nowhere.
    Uint32 m_ulOwnWindow;

    // On the keeper's thread.
    void End() const
    {
        // Through EGL where SDL did not make it current, or SDL's video went
        // (an EGL display SDL terminated still lets go of its context, and
        // the driver frees it then). Anything else made current on this
        // thread since is left alone.
        if (m_pEglDisplay != EGL_NO_DISPLAY && (m_bEglDirect || !SDL_WasInit(SDL_INIT_VIDEO))) {
            if (eglGetCurrentContext() == static_cast<EGLContext>(m_pContext))
                eglMakeCurrent(m_pEglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(m_pEglDisplay, static_cast<EGLContext>(m_pContext));
        } else {
            if (SDL_GL_GetCurrentContext() == m_pContext)
                SDL_GL_MakeCurrent(nullptr, nullptr);
            SDL_GL_DeleteContext(m_pContext);
        }
        if (SDL_Window* pWindow = m_ulOwnWindow && SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetWindowFromID(m_ulOwnWindow)
                                                                                : nullptr)
            SDL_DestroyWindow(pWindow);
    }
};

// Under the device's lock; never destroyed, as above.
std::vector<LeftContext>& LeftContexts()
{
    static auto* s_p = new std::vector<LeftContext>;
    return *s_p;
}

// The contexts the calling thread keeps of devices that ended elsewhere.
// Under the device's lock.
void EndLeftContexts()
{
    std::vector<LeftContext>& ast = LeftContexts();
    if (ast.empty())
        return;
    const std::thread::id oHere = std::this_thread::get_id();
    std::erase_if(ast, [&](const LeftContext& st) {
        if (st.m_oKeeper != oHere)
            return false;
        st.End();
        return true;
    });
}

// Run at every first take of the device's lock.
void OnLockTaken()
{
    Renderer::LetGoForWaiters();
    EndLeftContexts();
}

// Made on a thread when it first keeps a context: at the thread's end it
// lets go of whatever context the thread still keeps.
struct OwnerThreadEnd {
    ~OwnerThreadEnd()
    {
        {
            const Guard g(Lock());
            for (Renderer* p : LiveRenderers())
                p->ThreadEnds();
            EndLeftContexts();
        }
        // A thread SDL did not start keeps what SDL stored for it (the
        // presents' error texts among them) until told: it ends here.
        SDL_TLSCleanup();
    }
};

// Every thread that calls into the back end is watched for its end: what it
// kept and what SDL stored for it go then (a thread's id may be another's
// once it ends).
void WatchThreadEnd()
{
    static thread_local OwnerThreadEnd s_oThreadEnd;
    (void)s_oThreadEnd;
}

// ---- start and end ----

bool Renderer::Start(HWND hWindow, HRESULT* phr)
{
    WatchThreadEnd();
    *phr = D3DERR_NOTAVAILABLE;
    SDL_Window* pDeviceWindow = hWindow ? W32_fn_pGetSdlWindow(hWindow) : nullptr;
    if (pDeviceWindow && (SDL_GetWindowFlags(pDeviceWindow) & SDL_WINDOW_OPENGL)) {
        m_pWindow = pDeviceWindow;
    } else {
        // No window GL can draw into (a test's made-up handle, or a window
        // made without GL): the back end draws off screen through a hidden
        // window of its own.
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            PLT_fn_vLogF(PLT_C_ulLogError, "Direct3D: no SDL video for OpenGL: %s\n", SDL_GetError());
            return false;
        }
        m_pWindow = SDL_CreateWindow("kova", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!m_pWindow) {
            PLT_fn_vLogF(PLT_C_ulLogError, "Direct3D: no window for OpenGL: %s\n", SDL_GetError());
            return false;
        }
        m_bOwnWindow = true;
    }
    // The software driver's context creation writes through what it could
    // not allocate: under a memory limit it is tried only with room for it.
    if (!PLT_fn_bAddressRoom(kContextRoom)) {
        PLT_fn_vLogF(PLT_C_ulLogError, "Direct3D: too little memory left for an OpenGL context (%zu MB): no device\n",
                     kContextRoom >> 20);
        *phr = E_OUTOFMEMORY;
        return false;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_RELEASE_BEHAVIOR, SDL_GL_CONTEXT_RELEASE_BEHAVIOR_NONE);
    // A new context is made current on this thread.
    LetOthersGoHere(this);
    m_pContext = SDL_GL_CreateContext(m_pWindow);
    if (!m_pContext) {
        // A driver without flush control: releases flush, which costs time only.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_RELEASE_BEHAVIOR, SDL_GL_CONTEXT_RELEASE_BEHAVIOR_FLUSH);
        m_pContext = SDL_GL_CreateContext(m_pWindow);
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_RELEASE_BEHAVIOR, SDL_GL_CONTEXT_RELEASE_BEHAVIOR_FLUSH);
    if (!m_pContext) {
        PLT_fn_vLogF(PLT_C_ulLogError, "Direct3D: no OpenGL 4.5 core context: %s\n", SDL_GetError());
        return false;
    }
    m_oCurrentOn = std::this_thread::get_id();
    if (m_bMultithreaded && SDL_GL_GetCurrentContext() == m_pContext)
        if (SDL_GLContext pOwn = EglContextReleasedWithoutFlush(m_pWindow, m_pContext)) {
            SDL_GL_DeleteContext(m_pContext);
            m_pContext = pOwn;
            m_pEglDisplay = eglGetCurrentDisplay();
            m_pEglDraw = eglGetCurrentSurface(EGL_DRAW);
            m_pEglRead = eglGetCurrentSurface(EGL_READ);
        }
#if defined(__SANITIZE_ADDRESS__)
    // The GL libraries and the driver keep each thread's state in blocks only
    // their own data points to; unloaded at the process's end before the leak
    // check runs, those blocks would be reported as leaked. Sanitized builds
    // keep every one of them loaded.
    dl_iterate_phdr(
        [](dl_phdr_info* pstInfo, size_t, void*) {
            const std::string_view oName = pstInfo->dlpi_name ? pstInfo->dlpi_name : "";
            if (oName.find("/libEGL") != oName.npos || oName.find("/libGL") != oName.npos ||
                oName.find("_dri.so") != oName.npos || oName.find("/libgallium") != oName.npos)
                dlopen(pstInfo->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
#endif
#if defined(__GLIBC__)
    // The software rasteriser builds each frame's commands and states in
    // blocks from the heap and frees them when the frame is drawn: a heap
    // that gave those pages back to the system at once would fault every one
    // of them in again the next frame. Free memory at a heap's top up to
    // this much stays with the process.
    mallopt(M_TRIM_THRESHOLD, kKeptFreeHeap);
#endif
    const Current oCurrent(*this, "CreateDevice");
    if (!oCurrent.Made())
        return false;
    GLint lRelease = GL_CONTEXT_RELEASE_BEHAVIOR_FLUSH;
    glGetIntegerv(GL_CONTEXT_RELEASE_BEHAVIOR, &lRelease);
    m_bReleaseFlushes = lRelease != GL_NONE;
    if (epoxy_gl_version() < 45 || !epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc")) {
        PLT_fn_vLogF(PLT_C_ulLogError, "Direct3D: OpenGL %d.%d without what the back end needs (4.5, S3TC)\n",
                     epoxy_gl_version() / 10, epoxy_gl_version() % 10);
        return false;
    }
    m_bSrgbDecode = epoxy_has_gl_extension("GL_EXT_texture_sRGB_decode") &&
                    epoxy_has_gl_extension("GL_EXT_texture_sRGB");
    m_bAnisotropy = epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                    epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glCreateVertexArrays(1, &m_ulVertexArray);
    glBindVertexArray(m_ulVertexArray);
    glCreateFramebuffers(1, &m_ulDrawFramebuffer);
    glCreateFramebuffers(1, &m_ulReadFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_ulDrawFramebuffer);
    glCreateSamplers(kSamplerSlots, m_aulSamplers);
    for (u32 i = 0; i < kSamplerSlots; ++i)
        glBindSampler(i, m_aulSamplers[i]);
    if (!m_oRing.Make()) {
        PLT_fn_vLogF(PLT_C_ulLogError, "Direct3D: OpenGL cannot map a persistent buffer\n");
        return false;
    }
    // Inputs the declaration does not feed read (0, 0, 0, 1), as in Direct3D;
    // the pre-transformed stage's diffuse colour is white.
    for (GLuint i = 0; i < 16; ++i)
        glVertexAttrib4f(i, 0.0f, 0.0f, 0.0f, 1.0f);
    glVertexAttrib4f(1, 1.0f, 1.0f, 1.0f, 1.0f);
    glEnable(GL_PROGRAM_POINT_SIZE);  // once: every vertex stage may write its size
    // A sprite's coordinate starts at its top left, as Direct3D's does: with
    // the upper-left clip origin the window's y grows downwards on screen.
    glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    *phr = D3D_OK;
    return true;
}

Renderer::~Renderer()
{
    WatchThreadEnd();
    const Guard g(Lock());
    std::erase(LiveRenderers(), this);
    if (m_pContext && HandsOver()) {
        // Another thread keeps the context current, and may make no call for
        // a long time: it ends the context when it next calls or ends, and
        // this ends at once. The context's objects go with it, and the back
        // end's own window after it (the window's surface is current there).
        if (!m_bMultithreaded)
            PLT_fn_vLogF(PLT_C_ulLogError,
                         "Direct3D: an OpenGL device made without D3DCREATE_MULTITHREADED ends on a thread other "
                         "than the one that called it last: that thread ends its context\n");
        LeftContexts().push_back(
            {Keeper(), m_pContext, m_pEglDisplay, m_bEglDirect, m_bOwnWindow ? SDL_GetWindowID(m_pWindow) : 0});
        m_pContext = nullptr;
        m_bOwnWindow = false;
    }
    if (m_pContext) {
        LetOthersGoHere(this);
        if (SDL_GL_MakeCurrent(m_pWindow, m_pContext) != 0) {
            // Current on a thread the back end does not know of: the driver
            // deletes it with its objects once that thread lets go. A
            // failed attempt may leave this thread with no context, which
            // SDL is told.
            PLT_fn_vLogF(PLT_C_ulLogError, "Direct3D: the OpenGL device's context cannot be made current to end: %s\n",
                         SDL_GetError());
            SDL_GL_MakeCurrent(nullptr, nullptr);
            SDL_GL_DeleteContext(m_pContext);
            m_pContext = nullptr;
        }
    }
    if (m_pContext) {
        RunHandedOver();
        for (auto& [key, ulProgram] : m_mPrograms)
            glDeleteProgram(ulProgram);
        for (auto& [key, ulShader] : m_mPretransformed)
            glDeleteShader(ulShader);
        m_oRing.Drop();
        glDeleteSamplers(kSamplerSlots, m_aulSamplers);
        glDeleteFramebuffers(1, &m_ulDrawFramebuffer);
        glDeleteFramebuffers(1, &m_ulReadFramebuffer);
        glDeleteVertexArrays(1, &m_ulVertexArray);
        SDL_GL_MakeCurrent(m_pWindow, nullptr);
        SDL_GL_DeleteContext(m_pContext);
    }
    // Handed over and not run: the objects' GL names went with the
    // context; only the shaders' reflections are the back end's.
    for (HandedOver& st : m_astHandedOver)
        if (st.m_eWhat == HandedOver::What::Forget && st.m_stForgotten.m_eKind == Kind::Shader)
            delete static_cast<ShaderInfo*>(st.m_stForgotten.m_pData);
    if (m_bOwnWindow)
        SDL_DestroyWindow(m_pWindow);
    // SDL's video stays up: the next device would start it again, and
    // unloading the GL driver at every device costs more than keeping it.
}

void Renderer::ThreadEnds()
{
    if (Owns())
        LetGo();
    // A context kept current on a thread that ended could be made current
    // nowhere else again.
    if (!m_bMultithreaded && m_oCurrentOn == std::this_thread::get_id()) {
        if (SDL_GL_GetCurrentContext() == m_pContext) {
            RunHandedOver();
            SDL_GL_MakeCurrent(nullptr, nullptr);
        }
        m_oCurrentOn = std::thread::id();
    }
    if (m_oPresenter == std::this_thread::get_id())
        m_oPresenter = std::thread::id();
}

void Renderer::LetGoForWaiters()
{
    for (Renderer* p : LiveRenderers())
        if (p->Wanted() && p->m_ulDepth == 0 && p->Owns())
            p->LetGo();
}

void Renderer::LetOthersGoHere(const Renderer* pExcept)
{
    for (Renderer* p : LiveRenderers())
        if (p != pExcept && p->Owns())
            p->LetGo();
}

bool Renderer::WaitForOwner()
{
    if (m_oOwner == std::thread::id() || Owns())
        return true;
    // The owner lets go at the end of its next call, which it cannot make
    // while this thread holds the device's lock: the wait lets go of it.
    struct DeviceLockLetGo {
        DeviceLock& m_o;
        u32 m_ulDepth = 0;
        void unlock() { m_ulDepth = m_o.LetGoAll(); }
        void lock() { m_o.Retake(m_ulDepth); }
    } oLock{Lock()};
    ++m_ulWaiters;
    bool b = false;
    for (;;) {
        const std::thread::id oKeeper = m_oOwner;
        const u32 ulAsks = m_pulOwnerAsks->load(std::memory_order_relaxed);
        b = m_oLetGo.wait_for(oLock, kTurnWait, [this] { return m_oOwner == std::thread::id() || Owns(); });
        if (b)
            break;
        // Still kept: by another thread, or by one that asked for the lock
        // since or is waiting for it, is progress; the same thread having
        // asked for nothing is not.
        const u32 ulNow = m_pulOwnerAsks->load(std::memory_order_relaxed);
        if (m_oOwner == oKeeper && ulNow == ulAsks && ulNow % 2 == 0)
            break;
    }
    --m_ulWaiters;
    if (!b)
        Warn("fails a call from a thread other than the one drawing: that thread kept the context over 100 ms "
             "without calling into the device");
    return b;
}

void Renderer::Presented()
{
    m_oPresenter = std::this_thread::get_id();
    m_bAsked = false;  // a frame was time enough to ask again
}

void Renderer::TakeOwnership()
{
    m_oOwner = std::this_thread::get_id();
    m_pulOwnerAsks = &DeviceLock::Asks();
}

void Renderer::RunHandedOver()
{
    // Each in the order handed; swapped out, so that what runs may hand
    // over nothing into the list being walked.
    std::vector<HandedOver> ast;
    ast.swap(m_astHandedOver);
    m_mHandedFor.clear();
    m_stFlushes.m_ullHandedBytes = 0;
    for (HandedOver& st : ast) {
        switch (st.m_eWhat) {
        case HandedOver::What::Buffer:
            WriteBufferBytes(*st.m_pChild, st.m_aucBytes.data(), st.m_ulSize, st.m_ulOffset,
                             static_cast<u32>(st.m_aucBytes.size()));
            break;
        case HandedOver::What::Surface:
            WriteSurfaceBytes(static_cast<Surface&>(*st.m_pChild), st.m_aucBytes.data());
            break;
        case HandedOver::What::Forget:
            ForgetHandle(st.m_pChild, st.m_stForgotten);
            break;
        case HandedOver::What::Dropped:
            break;
        }
    }
    ast.clear();
    if (m_astHandedOver.empty())
        m_astHandedOver.swap(ast);  // keeps the room for the next
}

void Renderer::LetGo()
{
    RunHandedOver();
    if (m_bEglDirect)
        eglMakeCurrent(m_pEglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    else
        SDL_GL_MakeCurrent(m_pWindow, nullptr);
    m_bEglDirect = false;
    if (m_bReleaseFlushes) {
        ++m_stFlushes.m_ulAll;
        ++m_stFlushes.m_ulReleases;
    }
    if (Owns()) {
        m_oOwner = std::thread::id();
        m_oLetGo.notify_all();
    }
}

void Renderer::Warn(const std::string& sWhat)
{
    if (m_mWarned.emplace(sWhat, true).second)
        PLT_fn_vLogF(PLT_C_ulLogError, "Direct3D: the OpenGL back end %s\n", sWhat.c_str());
}

void Renderer::Enable(GLenum eCap, bool bOn)
{
    const u32 ulIndex = CapabilityIndex(eCap);
    if (ulIndex < kCapabilityCount) {
        if (m_stShadow.m_acEnabled[ulIndex] == static_cast<s8>(bOn))
            return;
        m_stShadow.m_acEnabled[ulIndex] = static_cast<s8>(bOn);
    }
    if (bOn)
        glEnable(eCap);
    else
        glDisable(eCap);
}

// ---- resources ----

GLuint Renderer::TextureOf(Child& oOwner)
{
    if (oOwner.m_stGl.m_eKind == Kind::Texture)
        return oOwner.m_stGl.m_ulName;
    return MakeTexture(oOwner);
}

GLuint Renderer::MakeTexture(Child& oOwner)
{
    // The surfaces the texture is made of, level by level (faces after one
    // another for a cube).
    std::vector<Surface*> apLevels;
    GLenum eTarget = GL_TEXTURE_2D;
    u32 ulLevels = 1, ulFaces = 1;
    DWORD ulUsage = 0;
    if (auto* pTexture = dynamic_cast<Texture*>(&oOwner)) {
        for (auto& p : pTexture->m_apLevels)
            apLevels.push_back(p.get());
        ulLevels = static_cast<u32>(apLevels.size());
    } else if (auto* pCube = dynamic_cast<CubeTexture*>(&oOwner)) {
        for (auto& p : pCube->m_apFaces)
            apLevels.push_back(p.get());
        eTarget = GL_TEXTURE_CUBE_MAP;
        ulLevels = pCube->m_ulLevels;
        ulFaces = 6;
    } else if (auto* pSurface = dynamic_cast<Surface*>(&oOwner)) {
        apLevels.push_back(pSurface);
    }
    if (apLevels.empty() || apLevels[0]->m_stDesc.Pool == D3DPOOL_SYSTEMMEM ||
        apLevels[0]->m_stDesc.Pool == D3DPOOL_SCRATCH)
        return 0;
    const D3DSURFACE_DESC& stDesc = apLevels[0]->m_stDesc;
    ulUsage = stDesc.Usage;
    Format stFormat;
    if (!FindFormat(stDesc.Format, &stFormat)) {
        Warn("cannot store format " + std::to_string(stDesc.Format));
        return 0;
    }
    const u32 ulStorageLevels = (ulUsage & D3DUSAGE_AUTOGENMIPMAP) ? FullChain(stDesc.Width, stDesc.Height) : ulLevels;
    GLuint ulName = 0;
    glCreateTextures(eTarget, 1, &ulName);
    glTextureStorage2D(ulName, static_cast<GLsizei>(ulStorageLevels), Internal(stFormat),
                       static_cast<GLsizei>(stDesc.Width), static_cast<GLsizei>(stDesc.Height));
    glTextureParameteri(ulName, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(ulStorageLevels - 1));
    if (!stFormat.m_bDepth)
        glTextureParameteriv(ulName, GL_TEXTURE_SWIZZLE_RGBA, stFormat.m_alSwizzle);
    oOwner.m_stGl.m_eKind = Kind::Texture;
    oOwner.m_stGl.m_ulName = ulName;
    // What was written before GL had the texture.
    for (u32 ulFace = 0; ulFace < ulFaces; ++ulFace)
        for (u32 ulLevel = 0; ulLevel < ulLevels; ++ulLevel) {
            Surface* p = apLevels[ulFace * ulLevels + ulLevel];
            p->m_ulLevel = ulLevel;
            p->m_ulFace = ulFace;
            if (p->m_pucBits)
                WriteSurface(*p);
        }
    return ulName;
}

GLuint Renderer::SurfaceTexture(Surface& oSurface, GLint* plLevel, GLint* plLayer)
{
    *plLevel = static_cast<GLint>(oSurface.m_ulLevel);
    *plLayer = static_cast<GLint>(oSurface.m_ulFace);
    return TextureOf(*oSurface.m_pOwner);
}

void Renderer::WriteSurface(Surface& oSurface)
{
    if (oSurface.m_pOwner->m_stGl.m_eKind != Kind::Texture || !oSurface.m_pucBits)
        return;  // made from the bytes when first drawn
    if (!HandsOver()) {
        const Current oCurrent(*this, nullptr);
        if (oCurrent.Made()) {
            WriteSurfaceBytes(oSurface, oSurface.m_pucBits.get());
            return;
        }
    }
    // Each hands over the whole level: only the latest reaches GL, since
    // the keeper runs all of them before anything it draws.
    DropHanded(&oSurface, 0, UINT32_MAX, [&](const HandedOver& st) {
        return st.m_eWhat == HandedOver::What::Surface && st.m_pChild == &oSurface;
    });
    // What was drawn into a render target or a depth surface is GL's alone:
    // its copy cannot be made again from bytes, and its writes are kept.
    if (PastHandedBound(oSurface.ByteSize()) &&
        !(oSurface.m_stDesc.Usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL))) {
        Forget(*oSurface.m_pOwner);
        return;
    }
    const u8* puc = oSurface.m_pucBits.get();
    Hand({HandedOver::What::Surface, &oSurface, oSurface.m_pOwner, {}, std::vector<u8>(puc, puc + oSurface.ByteSize())});
}

void Renderer::WriteSurfaceBytes(Surface& oSurface, const u8* pucBits)
{
    Child& oOwner = *oSurface.m_pOwner;
    if (oOwner.m_stGl.m_eKind != Kind::Texture)
        return;
    Format stFormat;
    if (!FindFormat(oSurface.m_stDesc.Format, &stFormat) || stFormat.m_bDepth)
        return;
    const D3DSURFACE_DESC& st = oSurface.m_stDesc;
    const GLuint ulName = oOwner.m_stGl.m_ulName;
    const GLint lLevel = static_cast<GLint>(oSurface.m_ulLevel);
    const bool bCube = dynamic_cast<CubeTexture*>(&oOwner) != nullptr;
    const GLsizei w = static_cast<GLsizei>(st.Width), h = static_cast<GLsizei>(st.Height);
    if (stFormat.m_bCompressed) {
        const GLsizei lBytes = static_cast<GLsizei>(oSurface.ByteSize());
        if (bCube)
            glCompressedTextureSubImage3D(ulName, lLevel, 0, 0, static_cast<GLint>(oSurface.m_ulFace), w, h, 1,
                                          Internal(stFormat), lBytes, pucBits);
        else
            glCompressedTextureSubImage2D(ulName, lLevel, 0, 0, w, h, Internal(stFormat), lBytes,
                                          pucBits);
    } else {
        if (bCube)
            glTextureSubImage3D(ulName, lLevel, 0, 0, static_cast<GLint>(oSurface.m_ulFace), w, h, 1,
                                stFormat.m_eFormat, stFormat.m_eType, pucBits);
        else
            glTextureSubImage2D(ulName, lLevel, 0, 0, w, h, stFormat.m_eFormat, stFormat.m_eType,
                                pucBits);
    }
    if ((st.Usage & D3DUSAGE_AUTOGENMIPMAP) && lLevel == 0)
        glGenerateTextureMipmap(ulName);
}

HRESULT Renderer::ReadSurface(Surface& oSurface, u8* pucTo, u32 ulPitch)
{
    const Current oCurrent(*this, "a read of a render target (LockRect, GetRenderTargetData)");
    if (!oCurrent.Made())
        return D3DERR_INVALIDCALL;
    Format stFormat;
    if (!FindFormat(oSurface.m_stDesc.Format, &stFormat) || stFormat.m_bCompressed)
        return D3DERR_INVALIDCALL;
    GLint lLevel = 0, lLayer = 0;
    const GLuint ulName = SurfaceTexture(oSurface, &lLevel, &lLayer);
    if (!ulName)
        return D3DERR_INVALIDCALL;
    const u32 ulBytesPerPixel = D3D9_fn_ulBitsPerPixel(oSurface.m_stDesc.Format) / 8;
    glPixelStorei(GL_PACK_ROW_LENGTH, ulBytesPerPixel ? static_cast<GLint>(ulPitch / ulBytesPerPixel) : 0);
    const GLsizei w = static_cast<GLsizei>(oSurface.m_stDesc.Width);
    const GLsizei h = static_cast<GLsizei>(oSurface.m_stDesc.Height);
    const GLenum eFormat = stFormat.m_bStencil ? GL_DEPTH_STENCIL : stFormat.m_eFormat;
    // Reading pixels hands the driver everything sent before and waits for it.
    ++m_stFlushes.m_ulAll;
    glGetTextureSubImage(ulName, lLevel, 0, 0, lLayer, w, h, 1, eFormat, stFormat.m_eType,
                         static_cast<GLsizei>(std::size_t(ulPitch) * h), pucTo);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    return D3D_OK;
}

GLuint Renderer::BufferOf(Child& oBuffer, const BufferStore& stStore)
{
    if (oBuffer.m_stGl.m_eKind == Kind::Buffer)
        return oBuffer.m_stGl.m_ulName;
    GLuint ulName = 0;
    glCreateBuffers(1, &ulName);
    glNamedBufferData(ulName, stStore.m_ulSize, stStore.m_pucBytes.get(),
                      (stStore.m_ulUsage & D3DUSAGE_DYNAMIC) ? GL_STREAM_DRAW : GL_STATIC_DRAW);
    oBuffer.m_stGl.m_eKind = Kind::Buffer;
    oBuffer.m_stGl.m_ulName = ulName;
    return ulName;
}

void Renderer::WriteBuffer(Child& oBuffer, const u8* pucBytes, u32 ulSize, u32 ulOffset, u32 ulLength)
{
    if (oBuffer.m_stGl.m_eKind != Kind::Buffer)
        return;  // made from the bytes at its first draw
    if (!HandsOver()) {
        const Current oCurrent(*this, nullptr);
        if (oCurrent.Made()) {
            WriteBufferBytes(oBuffer, pucBytes + ulOffset, ulSize, ulOffset, ulLength);
            return;
        }
    }
    // A write covering an earlier one still handed over leaves it nothing to
    // do: the keeper runs all of them before anything it draws. Writes of
    // other objects keep their order.
    DropHanded(&oBuffer, ulOffset, u64(ulOffset) + ulLength, [&](const HandedOver& st) {
        return st.m_eWhat == HandedOver::What::Buffer && st.m_pChild == &oBuffer && st.m_ulOffset >= ulOffset &&
               st.m_ulOffset + st.m_aucBytes.size() <= u64(ulOffset) + ulLength;
    });
    if (PastHandedBound(ulLength)) {
        Forget(oBuffer);  // made again from its bytes at its next draw
        return;
    }
    Hand({HandedOver::What::Buffer, &oBuffer, nullptr, {},
          std::vector<u8>(pucBytes + ulOffset, pucBytes + ulOffset + ulLength), ulSize, ulOffset});
}

void Renderer::WriteBufferBytes(Child& oBuffer, const u8* pucPart, u32 ulSize, u32 ulOffset, u32 ulLength)
{
    if (oBuffer.m_stGl.m_eKind != Kind::Buffer)
        return;
    const GLuint ulName = oBuffer.m_stGl.m_ulName;
    if (ulOffset == 0 && ulLength == ulSize) {
        // The whole buffer: new storage, so that no draw still reading the
        // old contents has to finish first.
        GLint lUsage = GL_STATIC_DRAW;
        glGetNamedBufferParameteriv(ulName, GL_BUFFER_USAGE, &lUsage);
        glNamedBufferData(ulName, ulSize, pucPart, static_cast<GLenum>(lUsage));
    } else {
        glNamedBufferSubData(ulName, ulOffset, ulLength, pucPart);
    }
}

HRESULT Renderer::MakeShader(Child& oShader, const DWORD* pulCode, u32 ulWords, bool bPixel)
{
    const Current oCurrent(*this, bPixel ? "CreatePixelShader" : "CreateVertexShader");
    if (!oCurrent.Made())
        return D3DERR_INVALIDCALL;
    auto pstInfo = std::make_unique<ShaderInfo>();
    std::string sReason;
    // The microcode ends with the end word, which is no SPIR-V.
    if (!Translate(pulCode, ulWords - 1, bPixel, pstInfo.get(), &sReason)) {
        PLT_fn_vLogF(PLT_C_ulLogError, "Direct3D: the OpenGL back end cannot take a %s shader: %s\n",
                     bPixel ? "pixel" : "vertex", sReason.c_str());
        return D3DERR_INVALIDCALL;
    }
    if (!PLT_fn_bAddressRoom(kCompileRoom)) {
        PLT_fn_vLogF(PLT_C_ulLogError, "Direct3D: too little memory left to compile a %s shader: refused\n",
                     bPixel ? "pixel" : "vertex");
        return E_OUTOFMEMORY;
    }
    const GLuint ulShader = glCreateShader(bPixel ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER);
    const char* psz = pstInfo->m_sGlsl.c_str();
    glShaderSource(ulShader, 1, &psz, nullptr);
    glCompileShader(ulShader);
    GLint lCompiled = GL_FALSE;
    glGetShaderiv(ulShader, GL_COMPILE_STATUS, &lCompiled);
    if (!lCompiled) {
        char acLog[2048] = {};
        glGetShaderInfoLog(ulShader, sizeof acLog, nullptr, acLog);
        PLT_fn_vLogF(PLT_C_ulLogError, "Direct3D: GL refuses the translated %s shader: %s\n%s\n",
                     bPixel ? "pixel" : "vertex", acLog, pstInfo->m_sGlsl.c_str());
        glDeleteShader(ulShader);
        return D3DERR_INVALIDCALL;
    }
    pstInfo->m_ulShader = ulShader;
    oShader.m_stGl.m_eKind = Kind::Shader;
    oShader.m_stGl.m_ulName = ulShader;
    oShader.m_stGl.m_pData = pstInfo.release();
    return D3D_OK;
}

void Renderer::Forget(Child& oChild)
{
    if (!HandsOver()) {
        const Current oCurrent(*this, nullptr);
        if (oCurrent.Made()) {
            ForgetHandle(&oChild, oChild.m_stGl);
            return;
        }
    }
    // What was handed over for it goes with it; an object that went before
    // at the same address is still forgotten.
    DropHanded(&oChild, 0, UINT32_MAX, [&](const HandedOver& st) {
        return st.m_eWhat != HandedOver::What::Forget && (st.m_pChild == &oChild || st.m_pContainer == &oChild);
    });
    Hand({HandedOver::What::Forget, &oChild, nullptr, oChild.m_stGl, {}});
    oChild.m_stGl = Handle{};
}

// pChild is only compared: it may be gone.
void Renderer::ForgetHandle(const Child* pChild, Handle& st)
{
    if (m_stShadow.m_pDeclaration == pChild)
        m_stShadow.m_pDeclaration = nullptr;
    switch (st.m_eKind) {
    case Kind::Texture:
        for (GLuint& ul : m_stShadow.m_aulTextures)
            if (ul == st.m_ulName)
                ul = 0;
        for (u32 i = 0; i < kMaxRenderTargets; ++i)
            if (m_stShadow.m_aulColour[i] == st.m_ulName) {
                glNamedFramebufferTexture(m_ulDrawFramebuffer, GL_COLOR_ATTACHMENT0 + i, 0, 0);
                m_stShadow.m_aulColour[i] = 0;
            }
        if (m_stShadow.m_ulDepth == st.m_ulName) {
            glNamedFramebufferTexture(m_ulDrawFramebuffer, GL_DEPTH_STENCIL_ATTACHMENT, 0, 0);
            m_stShadow.m_ulDepth = 0;
        }
        glDeleteTextures(1, &st.m_ulName);
        break;
    case Kind::Buffer:
        for (u32 i = 0; i < kMaxStreams; ++i)
            if (m_stShadow.m_aulStreamBuffer[i] == st.m_ulName)
                m_stShadow.m_aulStreamBuffer[i] = ~0u;
        if (m_stShadow.m_ulElementBuffer == st.m_ulName)
            m_stShadow.m_ulElementBuffer = ~0u;
        glDeleteBuffers(1, &st.m_ulName);
        break;
    case Kind::Query:
        if (m_pActiveOcclusion == pChild) {
            glEndQuery(GL_SAMPLES_PASSED);
            m_pActiveOcclusion = nullptr;
        }
        if (st.m_ulName)
            glDeleteQueries(1, &st.m_ulName);
        if (st.m_pData)
            glDeleteSync(static_cast<GLsync>(st.m_pData));
        break;
    case Kind::Shader: {
        for (auto it = m_mPrograms.begin(); it != m_mPrograms.end();) {
            if (it->first.first == pChild || it->first.second == pChild) {
                if (m_stShadow.m_ulProgram == it->second)
                    m_stShadow.m_ulProgram = ~0u;
                glDeleteProgram(it->second);
                it = m_mPrograms.erase(it);
            } else {
                ++it;
            }
        }
        if (auto it = m_mPretransformed.find(pChild); it != m_mPretransformed.end()) {
            glDeleteShader(it->second);
            m_mPretransformed.erase(it);
        }
        if (m_stShadow.m_pInputs == st.m_pData) {
            m_stShadow.m_pDeclaration = nullptr;
            m_stShadow.m_pInputs = nullptr;
        }
        for (const ShaderInfo*& p : m_stShadow.m_apBlockInfo)
            if (p == st.m_pData)
                p = nullptr;
        glDeleteShader(st.m_ulName);
        delete static_cast<ShaderInfo*>(st.m_pData);
        break;
    }
    default:
        break;
    }
    st = Handle{};
}

// ---- queries ----

HRESULT Renderer::IssueQuery(Query& oQuery, bool bBegin)
{
    const Current oCurrent(*this, "Issue");
    if (!oCurrent.Made())
        return D3DERR_INVALIDCALL;
    Handle& st = oQuery.m_stGl;
    st.m_eKind = Kind::Query;
    if (oQuery.m_eType == D3DQUERYTYPE_EVENT) {
        if (st.m_pData)
            glDeleteSync(static_cast<GLsync>(st.m_pData));
        st.m_pData = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        st.m_ulEndedAtFlush = m_stFlushes.m_ulAll;
        return D3D_OK;
    }
    if (bBegin) {
        // GL counts one occlusion query at a time: a new one ends the last.
        if (m_pActiveOcclusion) {
            glEndQuery(GL_SAMPLES_PASSED);
            m_pActiveOcclusion->m_stGl.m_ulEndedAtFlush = m_stFlushes.m_ulAll;
        }
        if (!st.m_ulName)
            glCreateQueries(GL_SAMPLES_PASSED, 1, &st.m_ulName);
        glBeginQuery(GL_SAMPLES_PASSED, st.m_ulName);
        m_pActiveOcclusion = &oQuery;
        st.m_bGlNewer = true;
    } else if (m_pActiveOcclusion == &oQuery) {
        glEndQuery(GL_SAMPLES_PASSED);
        st.m_ulEndedAtFlush = m_stFlushes.m_ulAll;
        m_pActiveOcclusion = nullptr;
    }
    return D3D_OK;
}

HRESULT Renderer::PollQuery(Query& oQuery, bool bFlush, DWORD* pulResult)
{
    Handle& st = oQuery.m_stGl;
    const bool bEvent = oQuery.m_eType == D3DQUERYTYPE_EVENT;
    if (bEvent ? !st.m_pData : !st.m_ulName || !st.m_bGlNewer) {
        *pulResult = bEvent ? TRUE : 0;  // ended without a begin: nothing counted
        return S_OK;
    }
    // Asking the driver about a query it was not handed flushes: without
    // D3DGETDATA_FLUSH that is "not yet" here; with it, one flush hands over
    // every query ended so far, so that the polls of a frame's queries make
    // one flush at most, or none when a present flushed after they ended.
    //
    // Without multithreading, a poll from a thread other than the one keeping
    // the context can never be answered until that thread calls again or
    // ends: it fails, rather than say "not yet" to a caller that would poll
    // for ever.
    if (!m_bMultithreaded && !MadeCurrent("GetData"))
        return D3DERR_INVALIDCALL;
    if (Unflushed(st) && !bFlush)
        return S_FALSE;
    // Only a poll that flushes may wait for its turn, as Direct3D's waits
    // for nothing else either.
    if (m_bMultithreaded && (bFlush ? !TakeTurn("GetData") : !TryTurn("GetData")))
        return S_FALSE;
    const Current oCurrent(*this, "GetData");
    if (!oCurrent.Made())
        return m_bMultithreaded ? S_FALSE : D3DERR_INVALIDCALL;
    if (Unflushed(st))
        Flush(&m_stFlushes.m_ulPolls);
    if (bEvent) {
        if (glClientWaitSync(static_cast<GLsync>(st.m_pData), 0, 0) == GL_TIMEOUT_EXPIRED)
            return S_FALSE;
        *pulResult = TRUE;
        return S_OK;
    }
    if (!Ask(st, GL_QUERY_RESULT_AVAILABLE))
        return S_FALSE;
    *pulResult = Ask(st, GL_QUERY_RESULT);
    return S_OK;
}

// ---- targets ----

bool Renderer::ApplyTargets(Device& oDevice)
{
    u32 ulDrawBuffers = 0;
    for (u32 i = 0; i < kMaxRenderTargets; ++i) {
        Surface* p = oDevice.m_apRenderTargets[i];
        GLuint ulName = 0;
        GLint lLevel = 0, lLayer = 0;
        if (p) {
            ulName = SurfaceTexture(*p, &lLevel, &lLayer);
            if (!ulName)
                return false;
            p->m_pOwner->m_stGl.m_bGlNewer = true;
            ulDrawBuffers |= 1u << i;
        }
        if (m_stShadow.m_aulColour[i] != ulName || m_stShadow.m_alColourLevel[i] != lLevel ||
            m_stShadow.m_alColourLayer[i] != lLayer) {
            const GLenum eAttachment = GL_COLOR_ATTACHMENT0 + i;
            if (ulName && p->m_pOwner != p && dynamic_cast<CubeTexture*>(p->m_pOwner))
                glNamedFramebufferTextureLayer(m_ulDrawFramebuffer, eAttachment, ulName, lLevel, lLayer);
            else
                glNamedFramebufferTexture(m_ulDrawFramebuffer, eAttachment, ulName, lLevel);
            m_stShadow.m_aulColour[i] = ulName;
            m_stShadow.m_alColourLevel[i] = lLevel;
            m_stShadow.m_alColourLayer[i] = lLayer;
        }
    }
    if (ulDrawBuffers != m_stShadow.m_ulDrawBuffers) {
        GLenum aeBuffers[kMaxRenderTargets];
        for (u32 i = 0; i < kMaxRenderTargets; ++i)
            aeBuffers[i] = (ulDrawBuffers & (1u << i)) ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
        glNamedFramebufferDrawBuffers(m_ulDrawFramebuffer, kMaxRenderTargets, aeBuffers);
        m_stShadow.m_ulDrawBuffers = ulDrawBuffers;
    }
    GLuint ulDepth = 0;
    bool bStencil = false;
    if (Surface* p = oDevice.m_pDepth) {
        GLint lLevel = 0, lLayer = 0;
        ulDepth = SurfaceTexture(*p, &lLevel, &lLayer);
        bStencil = HasStencil(p->m_stDesc.Format);
        p->m_pOwner->m_stGl.m_bGlNewer = true;
    }
    if (ulDepth != m_stShadow.m_ulDepth || bStencil != m_stShadow.m_bDepthStencil) {
        glNamedFramebufferTexture(m_ulDrawFramebuffer, GL_DEPTH_STENCIL_ATTACHMENT, 0, 0);
        glNamedFramebufferTexture(m_ulDrawFramebuffer, bStencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                  ulDepth, 0);
        m_stShadow.m_ulDepth = ulDepth;
        m_stShadow.m_bDepthStencil = bStencil;
    }
    return true;
}

// ---- clear ----

HRESULT Renderer::Clear(Device& oDevice, DWORD ulCount, const D3DRECT* pstRects, DWORD ulFlags, D3DCOLOR ulColour,
                        float fZ, DWORD ulStencil)
{
#if defined(__SANITIZE_ADDRESS__)
    // The software rasteriser compiles a clear of part of a surface into code
    // whose small blocks outlive its context; they are the driver's, and the
    // leak check leaves them out.
    __lsan::ScopedDisabler oDriverBlocks;
#endif
    const Current oCurrent(*this, "Clear", Use::Draws);
    if (!oCurrent.Made() || !ApplyTargets(oDevice))
        return D3DERR_INVALIDCALL;
    // A clear writes whole pixels, whatever the write masks.
    for (u32 i = 0; i < kMaxRenderTargets; ++i)
        if (m_stShadow.m_aulColourMask[i] != 0xF) {
            glColorMaski(i, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            m_stShadow.m_aulColourMask[i] = 0xF;
        }
    if (m_stShadow.m_bDepthMask != GL_TRUE) {
        glDepthMask(GL_TRUE);
        m_stShadow.m_bDepthMask = GL_TRUE;
    }
    for (int i = 0; i < 2; ++i)
        if (m_stShadow.m_aulStencilWrite[i] != 0xFFu) {
            glStencilMaskSeparate(i == 0 ? GL_FRONT : GL_BACK, 0xFFu);
            m_stShadow.m_aulStencilWrite[i] = 0xFFu;
        }
    Enable(GL_FRAMEBUFFER_SRGB, false);
    Enable(GL_SCISSOR_TEST, true);
    const D3DVIEWPORT9& v = oDevice.m_stViewport;
    const float afColour[4] = {Channel(ulColour, 16), Channel(ulColour, 8), Channel(ulColour, 0),
                               Channel(ulColour, 24)};
    const DWORD ulAreas = ulCount ? ulCount : 1;
    for (DWORD a = 0; a < ulAreas; ++a) {
        LONG x1 = static_cast<LONG>(v.X), y1 = static_cast<LONG>(v.Y);
        LONG x2 = static_cast<LONG>(v.X + v.Width), y2 = static_cast<LONG>(v.Y + v.Height);
        if (ulCount) {
            x1 = std::max(x1, pstRects[a].x1);
            y1 = std::max(y1, pstRects[a].y1);
            x2 = std::min(x2, pstRects[a].x2);
            y2 = std::min(y2, pstRects[a].y2);
        }
        // A clear keeps to the scissor rectangle while the test is on.
        if (oDevice.m_aulRenderStates[D3DRS_SCISSORTESTENABLE]) {
            const RECT& r = oDevice.m_stScissorRect;
            x1 = std::max(x1, r.left);
            y1 = std::max(y1, r.top);
            x2 = std::min(x2, r.right);
            y2 = std::min(y2, r.bottom);
        }
        if (x1 >= x2 || y1 >= y2)
            continue;
        const GLint alBox[4] = {x1, y1, x2 - x1, y2 - y1};
        if (std::memcmp(alBox, m_stShadow.m_alScissor, sizeof alBox) != 0) {
            glScissor(alBox[0], alBox[1], alBox[2], alBox[3]);
            std::memcpy(m_stShadow.m_alScissor, alBox, sizeof alBox);
        }
        if (ulFlags & D3DCLEAR_TARGET)
            for (u32 i = 0; i < kMaxRenderTargets; ++i)
                if (oDevice.m_apRenderTargets[i])
                    glClearNamedFramebufferfv(m_ulDrawFramebuffer, GL_COLOR, static_cast<GLint>(i), afColour);
        const bool bDepth = (ulFlags & D3DCLEAR_ZBUFFER) && m_stShadow.m_ulDepth;
        const bool bStencil = (ulFlags & D3DCLEAR_STENCIL) && m_stShadow.m_bDepthStencil;
        if (bDepth && bStencil) {
            glClearNamedFramebufferfi(m_ulDrawFramebuffer, GL_DEPTH_STENCIL, 0, fZ,
                                      static_cast<GLint>(ulStencil & 0xFF));
        } else if (bDepth) {
            glClearNamedFramebufferfv(m_ulDrawFramebuffer, GL_DEPTH, 0, &fZ);
        } else if (bStencil) {
            const GLint lStencil = static_cast<GLint>(ulStencil & 0xFF);
            glClearNamedFramebufferiv(m_ulDrawFramebuffer, GL_STENCIL, 0, &lStencil);
        }
    }
    return D3D_OK;
}

// ---- draws ----

bool Renderer::ApplyProgram(Device& oDevice, const ShaderInfo** ppstVertex, const ShaderInfo** ppstPixel)
{
    PixelShader* pPixel = oDevice.m_pPixelShader;
    VertexShader* pVertex = oDevice.m_pVertexShader;
    if (!pPixel) {
        Warn("has no fixed-function pixel stage: draws without a pixel shader are left out");
        return false;
    }
    const auto* pstPixel = static_cast<const ShaderInfo*>(pPixel->m_stGl.m_pData);
    const auto* pstVertex = pVertex ? static_cast<const ShaderInfo*>(pVertex->m_stGl.m_pData) : nullptr;
    if (!pstPixel || (pVertex && !pstVertex))
        return false;
    if (!pVertex) {
        // Without a vertex shader Direct3D takes pre-transformed vertices
        // only from a declaration with POSITIONT; anything else would need
        // the fixed-function vertex stage.
        bool bPretransformed = false;
        for (const D3DVERTEXELEMENT9& st : oDevice.m_pDeclaration->m_astElements)
            bPretransformed = bPretransformed || (st.Stream != 0xFF && st.Usage == kUsagePositionT);
        if (!bPretransformed) {
            Warn("has no fixed-function vertex stage: draws without a vertex shader and POSITIONT vertices are "
                 "left out");
            return false;
        }
    }
    const auto key = std::make_pair(static_cast<const Child*>(pVertex), static_cast<const Child*>(pPixel));
    if (m_stShadow.m_ulProgram != ~0u && m_stShadow.m_apProgramShaders[0] == key.first &&
        m_stShadow.m_apProgramShaders[1] == key.second) {
        *ppstVertex = pstVertex;
        *ppstPixel = pstPixel;
        return true;
    }
    auto it = m_mPrograms.find(key);
    if (it == m_mPrograms.end()) {
        if (!PLT_fn_bAddressRoom(kCompileRoom)) {
            Warn("too little memory left to link a vertex and a pixel shader, whose draws are left out");
            return false;
        }
        GLuint ulVertexShader = pstVertex ? pstVertex->m_ulShader : 0;
        if (!pVertex) {
            auto itPre = m_mPretransformed.find(pPixel);
            if (itPre == m_mPretransformed.end()) {
                const std::string sGlsl = PretransformedVertexShader(*pstPixel);
                const GLuint ul = glCreateShader(GL_VERTEX_SHADER);
                const char* psz = sGlsl.c_str();
                glShaderSource(ul, 1, &psz, nullptr);
                glCompileShader(ul);
                itPre = m_mPretransformed.emplace(pPixel, ul).first;
            }
            ulVertexShader = itPre->second;
        }
        // GL links no pair whose pixel stage reads a varying the vertex stage
        // does not write (a point sprite's texture coordinate, which the
        // sprite itself gives): such a pair gets a vertex stage that writes
        // it as 0.
        u32 ulRead = 0;
        for (const PixelInput& st : pstPixel->m_astPixelInputs)
            ulRead |= 1u << st.m_ulLocation;
        GLuint ulVariant = 0;
        if (pstVertex && (ulRead & ~pstVertex->m_ulOutputs)) {
            const std::string sGlsl = VertexWithVaryings(*pstVertex, *pstPixel, ulRead & ~pstVertex->m_ulOutputs);
            if (!sGlsl.empty()) {
                ulVariant = glCreateShader(GL_VERTEX_SHADER);
                const char* psz = sGlsl.c_str();
                glShaderSource(ulVariant, 1, &psz, nullptr);
                glCompileShader(ulVariant);
                ulVertexShader = ulVariant;
            }
        }
        const GLuint ulProgram = glCreateProgram();
        glAttachShader(ulProgram, ulVertexShader);
        glAttachShader(ulProgram, pstPixel->m_ulShader);
        glLinkProgram(ulProgram);
        // The program keeps what it linked; the variant lives as long as it.
        if (ulVariant)
            glDeleteShader(ulVariant);
        GLint lLinked = GL_FALSE;
        glGetProgramiv(ulProgram, GL_LINK_STATUS, &lLinked);
        if (!lLinked) {
            char acLog[2048] = {};
            glGetProgramInfoLog(ulProgram, sizeof acLog, nullptr, acLog);
            Warn(std::string("cannot link a vertex and a pixel shader, whose draws are left out: ") + acLog);
            glDeleteProgram(ulProgram);
            return false;
        }
        it = m_mPrograms.emplace(key, ulProgram).first;
    }
    if (m_stShadow.m_ulProgram != it->second) {
        glUseProgram(it->second);
        m_stShadow.m_ulProgram = it->second;
    }
    m_stShadow.m_apProgramShaders[0] = key.first;
    m_stShadow.m_apProgramShaders[1] = key.second;
    *ppstVertex = pstVertex;
    *ppstPixel = pstPixel;
    return true;
}

bool Renderer::ApplyInputs(Device& oDevice, const ShaderInfo* pstVertex, bool bUser)
{
    const Child* pDeclaration = oDevice.m_pDeclaration;
    const void* pInputs = pstVertex;
    if (m_stShadow.m_pDeclaration != pDeclaration || m_stShadow.m_pInputs != pInputs) {
        u32 ulEnabled = 0;
        for (const D3DVERTEXELEMENT9& st : oDevice.m_pDeclaration->m_astElements) {
            if (st.Stream == 0xFF)
                break;
            s32 lLocation = -1;
            if (pstVertex) {
                for (const VertexInput& stIn : pstVertex->m_astInputs)
                    if (stIn.m_ucUsage == st.Usage && stIn.m_ucIndex == st.UsageIndex)
                        lLocation = static_cast<s32>(stIn.m_ulLocation);
            } else {
                lLocation = PretransformedLocation(st.Usage, st.UsageIndex);
            }
            if (lLocation < 0 || lLocation >= 16)
                continue;  // an element the shader does not read
            AttribFormat stFormat;
            if (!DeclFormat(st.Type, &stFormat)) {
                Warn("cannot read vertex element type " + std::to_string(st.Type) + ": draws with it are left out");
                m_stShadow.m_pDeclaration = nullptr;
                return false;
            }
            const GLuint ulLocation = static_cast<GLuint>(lLocation);
            glVertexArrayAttribFormat(m_ulVertexArray, ulLocation, stFormat.m_lSize, stFormat.m_eType,
                                      stFormat.m_bNormalised, st.Offset);
            glVertexArrayAttribBinding(m_ulVertexArray, ulLocation, st.Stream);
            ulEnabled |= 1u << ulLocation;
        }
        for (GLuint i = 0; i < 16; ++i) {
            const bool bOn = (ulEnabled >> i) & 1u;
            if (bOn != (((m_stShadow.m_ulEnabledAttributes >> i) & 1u) != 0)) {
                if (bOn)
                    glEnableVertexArrayAttrib(m_ulVertexArray, i);
                else
                    glDisableVertexArrayAttrib(m_ulVertexArray, i);
            }
        }
        m_stShadow.m_ulEnabledAttributes = ulEnabled;
        m_stShadow.m_pDeclaration = pDeclaration;
        m_stShadow.m_pInputs = pInputs;
    }
    if (bUser)
        return true;  // stream 0 comes from the ring: bound by the caller
    for (u32 i = 0; i < kMaxStreams; ++i) {
        const StreamBinding& st = oDevice.m_astStreams[i];
        const GLuint ulBuffer = st.m_pBuffer ? BufferOf(*st.m_pBuffer, st.m_pBuffer->m_stStore) : 0;
        if (m_stShadow.m_aulStreamBuffer[i] != ulBuffer || m_stShadow.m_alStreamOffset[i] != st.m_ulOffset ||
            m_stShadow.m_alStreamStride[i] != static_cast<GLsizei>(st.m_ulStride)) {
            glVertexArrayVertexBuffer(m_ulVertexArray, i, ulBuffer, st.m_ulOffset,
                                      static_cast<GLsizei>(st.m_ulStride));
            m_stShadow.m_aulStreamBuffer[i] = ulBuffer;
            m_stShadow.m_alStreamOffset[i] = st.m_ulOffset;
            m_stShadow.m_alStreamStride[i] = static_cast<GLsizei>(st.m_ulStride);
        }
        // A stream of instance data steps once per instance (per that many).
        const GLuint ulDivisor = (st.m_ulFrequency & kInstanceData) ? (st.m_ulFrequency & kFrequencyCount) : 0;
        if (m_stShadow.m_aulStreamDivisor[i] != ulDivisor) {
            glVertexArrayBindingDivisor(m_ulVertexArray, i, ulDivisor);
            m_stShadow.m_aulStreamDivisor[i] = ulDivisor;
        }
    }
    return true;
}

void Renderer::WriteRegisters(u32 ulBinding, const float* pfFloats, u32 ulFloatRegisters, const int* plInts,
                              const BOOL* plBools, const ShaderInfo& stInfo, bool bDirty)
{
    const u32 ulSize = stInfo.m_ulBlockSize;
    if (ulSize == 0)
        return;
    if (!bDirty && m_stShadow.m_apBlockInfo[ulBinding] == &stInfo && m_stShadow.m_aulBlockLap[ulBinding] == m_oRing.m_ulLaps)
        return;
    // The block is built beside the last one bound: a block whose bytes did
    // not change is not handed to the driver again, which would make the
    // rasteriser take in the whole stage's state anew for the next draw.
    std::vector<u8>& aucLast = m_stShadow.m_aaucBlock[ulBinding];
    std::vector<u8>& auc = m_aucBlockScratch;
    auc.resize(ulSize);
    u8* puc = auc.data();
    const u32 ulFloatBytes = std::min(ulSize, ulFloatRegisters * 16);
    std::memcpy(puc, pfFloats, ulFloatBytes);
    if (ulSize > ulFloatBytes)
        std::memset(puc + ulFloatBytes, 0, ulSize - ulFloatBytes);
    for (const IntegerConstant& st : stInfo.m_astIntegers)
        for (u32 e = 0; e < st.m_ulElements; ++e) {
            const u32 ulRegister = st.m_ulRegister + e;
            u8* pucAt = puc + st.m_ulOffset + e * st.m_ulStride;
            for (u32 c = 0; c < st.m_ulComponents && pucAt + (c + 1) * 4 <= puc + ulSize; ++c) {
                const s32 l = st.m_bBool ? (plBools[ulRegister] ? 1 : 0) : plInts[ulRegister * 4 + c];
                std::memcpy(pucAt + c * 4, &l, 4);
            }
        }
    const bool bSameAliases = m_stShadow.m_apBlockInfo[ulBinding] &&
                              m_stShadow.m_apBlockInfo[ulBinding]->m_ulAliasBlocks == stInfo.m_ulAliasBlocks;
    if (bSameAliases && aucLast == auc && m_stShadow.m_aulBlockLap[ulBinding] == m_oRing.m_ulLaps) {
        m_stShadow.m_apBlockInfo[ulBinding] = &stInfo;
        return;
    }
    const u32 ulOffset = m_oRing.Take(ulSize);
    std::memcpy(m_oRing.At(ulOffset), puc, ulSize);
    aucLast.swap(auc);
    ++m_stFlushes.m_ulRegisterBlocks;
    glBindBufferRange(GL_UNIFORM_BUFFER, ulBinding, m_oRing.m_ulBuffer, ulOffset, ulSize);
    const GLuint ulAliases = ulBinding == kPixelRegisters ? kPixelAliases : kVertexAliases;
    for (u32 k = 0; k < stInfo.m_ulAliasBlocks; ++k)
        glBindBufferRange(GL_UNIFORM_BUFFER, ulAliases + k, m_oRing.m_ulBuffer, ulOffset, ulSize);
    m_stShadow.m_apBlockInfo[ulBinding] = &stInfo;
    m_stShadow.m_aulBlockLap[ulBinding] = m_oRing.m_ulLaps;
}

void Renderer::ApplyBlocks(Device& oDevice, const ShaderInfo* pstVertex, const ShaderInfo& stPixel, bool bPoints)
{
    if (pstVertex)
        WriteRegisters(kVertexRegisters, oDevice.m_afVertexConstants, kVertexConstants, oDevice.m_alVertexIntConstants,
                       oDevice.m_alVertexBoolConstants, *pstVertex, oDevice.m_abConstantsDirty[0]);
    WriteRegisters(kPixelRegisters, oDevice.m_afPixelConstants, kPixelConstants, oDevice.m_alPixelIntConstants,
                   oDevice.m_alPixelBoolConstants, stPixel, oDevice.m_abConstantsDirty[1]);
    oDevice.m_abConstantsDirty[0] = oDevice.m_abConstantsDirty[1] = false;

    // The back end's own values: the half-pixel offset and the viewport,
    // the clip planes, the alpha test.
    const D3DVIEWPORT9& v = oDevice.m_stViewport;
    float afVertex[36] = {};
    // Half a pixel less one step of the rasteriser's 1/256 grid: a pixel
    // centre exactly on a left or top edge lands just inside, one on a right
    // or bottom edge just outside, which is Direct3D's top-left rule.
    constexpr float kShift = 2.0f * (0.5f - 1.0f / 256.0f);
    afVertex[0] = v.Width ? kShift / static_cast<float>(v.Width) : 0.0f;
    afVertex[1] = v.Height ? -kShift / static_cast<float>(v.Height) : 0.0f;
    // A plane that is off measures 0 everywhere, which clips nothing: llvmpipe
    // clips by every distance the shader writes, enabled or not.
    const DWORD ulPlanes = pstVertex ? oDevice.m_aulRenderStates[D3DRS_CLIPPLANEENABLE] : 0;
    for (u32 i = 0; i < 6; ++i)
        if ((ulPlanes >> i) & 1u)
            std::memcpy(&afVertex[4 + i * 4], oDevice.m_aafClipPlanes[i], 16);
    afVertex[28] = static_cast<float>(v.X);
    afVertex[29] = static_cast<float>(v.Y);
    afVertex[30] = static_cast<float>(v.Width);
    afVertex[31] = static_cast<float>(v.Height);
    afVertex[32] = v.MinZ;
    afVertex[33] = v.MaxZ - v.MinZ;
    std::array<u8, 144> aucVertex;
    std::memcpy(aucVertex.data(), afVertex, sizeof aucVertex);
    if (!m_stShadow.m_bFixupsKnown[0] || aucVertex != m_stShadow.m_aucVertexFixup ||
        m_stShadow.m_aulBlockLap[kVertexFixup] != m_oRing.m_ulLaps) {
        const u32 ulOffset = m_oRing.Take(sizeof aucVertex);
        std::memcpy(m_oRing.At(ulOffset), aucVertex.data(), sizeof aucVertex);
        glBindBufferRange(GL_UNIFORM_BUFFER, kVertexFixup, m_oRing.m_ulBuffer, ulOffset, sizeof aucVertex);
        m_stShadow.m_aucVertexFixup = aucVertex;
        m_stShadow.m_bFixupsKnown[0] = true;
        m_stShadow.m_aulBlockLap[kVertexFixup] = m_oRing.m_ulLaps;
    }
    const DWORD* aul = oDevice.m_aulRenderStates;
    // A point sprite gives its own coordinate to the texture coordinates the
    // vertex stage does not write (every one without a vertex shader, as the
    // fixed-function stage does).
    u32 ulSprite = 0;
    if (bPoints && aul[D3DRS_POINTSPRITEENABLE])
        ulSprite = stPixel.m_ulTexcoords & (pstVertex ? ~pstVertex->m_ulOutputs : ~0u);
    const s32 alPixel[8] = {aul[D3DRS_ALPHATESTENABLE] ? 1 : 0, static_cast<s32>(aul[D3DRS_ALPHAFUNC]),
                            static_cast<s32>(aul[D3DRS_ALPHAREF] & 0xFF), 0, static_cast<s32>(ulSprite), 0, 0, 0};
    std::array<u8, 32> aucPixel;
    std::memcpy(aucPixel.data(), alPixel, sizeof aucPixel);
    if (!m_stShadow.m_bFixupsKnown[1] || aucPixel != m_stShadow.m_aucPixelFixup ||
        m_stShadow.m_aulBlockLap[kPixelFixup] != m_oRing.m_ulLaps) {
        const u32 ulOffset = m_oRing.Take(sizeof aucPixel);
        std::memcpy(m_oRing.At(ulOffset), aucPixel.data(), sizeof aucPixel);
        glBindBufferRange(GL_UNIFORM_BUFFER, kPixelFixup, m_oRing.m_ulBuffer, ulOffset, sizeof aucPixel);
        m_stShadow.m_aucPixelFixup = aucPixel;
        m_stShadow.m_bFixupsKnown[1] = true;
        m_stShadow.m_aulBlockLap[kPixelFixup] = m_oRing.m_ulLaps;
    }
}

void Renderer::ApplyTextures(Device& oDevice, const ShaderInfo* pstVertex, const ShaderInfo& stPixel)
{
    const u32 ulUnits = stPixel.m_ulSamplers | (pstVertex ? pstVertex->m_ulSamplers : 0);
    for (u32 ulUnit = 0; ulUnit < kSamplerSlots; ++ulUnit) {
        if (!((ulUnits >> ulUnit) & 1u))
            continue;
        Child* pTexture = oDevice.m_apTextures[ulUnit];
        const GLuint ulName = pTexture ? TextureOf(*pTexture) : 0;
        if (m_stShadow.m_aulTextures[ulUnit] != ulName) {
            glBindTextureUnit(ulUnit, ulName);
            m_stShadow.m_aulTextures[ulUnit] = ulName;
        }
        const DWORD* aul = oDevice.m_aaulSamplerStates[ulUnit];
        DWORD* aulShadow = m_stShadow.m_aaulSampler[ulUnit];
        const bool bKnown = m_stShadow.m_abSamplerKnown[ulUnit];
        const GLuint ulSampler = m_aulSamplers[ulUnit];
        auto Changed = [&](u32 ulState) { return !bKnown || aul[ulState] != aulShadow[ulState]; };
        if (Changed(D3DSAMP_ADDRESSU))
            glSamplerParameteri(ulSampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(Address(aul[D3DSAMP_ADDRESSU])));
        if (Changed(D3DSAMP_ADDRESSV))
            glSamplerParameteri(ulSampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(Address(aul[D3DSAMP_ADDRESSV])));
        if (Changed(D3DSAMP_ADDRESSW))
            glSamplerParameteri(ulSampler, GL_TEXTURE_WRAP_R, static_cast<GLint>(Address(aul[D3DSAMP_ADDRESSW])));
        if (Changed(D3DSAMP_BORDERCOLOR)) {
            const DWORD ul = aul[D3DSAMP_BORDERCOLOR];
            const float af[4] = {Channel(ul, 16), Channel(ul, 8), Channel(ul, 0), Channel(ul, 24)};
            glSamplerParameterfv(ulSampler, GL_TEXTURE_BORDER_COLOR, af);
        }
        if (Changed(D3DSAMP_MAGFILTER))
            glSamplerParameteri(ulSampler, GL_TEXTURE_MAG_FILTER,
                                aul[D3DSAMP_MAGFILTER] <= D3DTEXF_POINT ? GL_NEAREST : GL_LINEAR);
        if (Changed(D3DSAMP_MINFILTER) || Changed(D3DSAMP_MIPFILTER)) {
            const bool bLinear = aul[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
            GLint l = bLinear ? GL_LINEAR : GL_NEAREST;
            if (aul[D3DSAMP_MIPFILTER] == D3DTEXF_POINT)
                l = bLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
            else if (aul[D3DSAMP_MIPFILTER] >= D3DTEXF_LINEAR)
                l = bLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
            glSamplerParameteri(ulSampler, GL_TEXTURE_MIN_FILTER, l);
        }
        if (Changed(D3DSAMP_MIPMAPLODBIAS))
            glSamplerParameterf(ulSampler, GL_TEXTURE_LOD_BIAS, std::bit_cast<float>(aul[D3DSAMP_MIPMAPLODBIAS]));
        if (Changed(D3DSAMP_MAXMIPLEVEL))
            glSamplerParameterf(ulSampler, GL_TEXTURE_MIN_LOD, static_cast<float>(aul[D3DSAMP_MAXMIPLEVEL]));
        if ((Changed(D3DSAMP_MAXANISOTROPY) || Changed(D3DSAMP_MINFILTER)) && m_bAnisotropy) {
            const float f = aul[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC
                                ? static_cast<float>(std::max<DWORD>(1, aul[D3DSAMP_MAXANISOTROPY]))
                                : 1.0f;
            glSamplerParameterf(ulSampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, f);
        }
        if (Changed(D3DSAMP_SRGBTEXTURE)) {
            if (m_bSrgbDecode)
                glSamplerParameteri(ulSampler, GL_TEXTURE_SRGB_DECODE_EXT,
                                    aul[D3DSAMP_SRGBTEXTURE] ? GL_DECODE_EXT : GL_SKIP_DECODE_EXT);
            else if (aul[D3DSAMP_SRGBTEXTURE])
                Warn("reads no texture as sRGB (D3DSAMP_SRGBTEXTURE): textures are read as they are stored");
        }
        std::copy(aul, aul + kSamplerStateLimit, aulShadow);
        m_stShadow.m_abSamplerKnown[ulUnit] = true;
    }
}

void Renderer::ApplyStates(Device& oDevice, bool bVertexShader)
{
    const DWORD* aul = oDevice.m_aulRenderStates;
    Shadow& sh = m_stShadow;

    const D3DVIEWPORT9& v = oDevice.m_stViewport;
    const GLint alViewport[4] = {static_cast<GLint>(v.X), static_cast<GLint>(v.Y), static_cast<GLint>(v.Width),
                                 static_cast<GLint>(v.Height)};
    if (std::memcmp(alViewport, sh.m_alViewport, sizeof alViewport) != 0) {
        glViewport(alViewport[0], alViewport[1], alViewport[2], alViewport[3]);
        std::memcpy(sh.m_alViewport, alViewport, sizeof alViewport);
    }
    if (sh.m_afDepthRange[0] != v.MinZ || sh.m_afDepthRange[1] != v.MaxZ) {
        glDepthRangef(v.MinZ, v.MaxZ);
        sh.m_afDepthRange[0] = v.MinZ;
        sh.m_afDepthRange[1] = v.MaxZ;
    }
    // The scissor rectangle, in the target's pixels from its top left: the
    // rows are stored top first, as the upper-left clip origin draws them.
    const bool bScissor = aul[D3DRS_SCISSORTESTENABLE] != FALSE;
    Enable(GL_SCISSOR_TEST, bScissor);
    if (bScissor) {
        // Cut to the target first, in 64 bits: a rectangle the device takes may
        // span more than an int, and a negative size would make glScissor fail
        // and leave the box of an earlier rectangle in force.
        using I64 = std::int64_t;
        const RECT& r = oDevice.m_stScissorRect;
        const Surface* pTarget = oDevice.m_apRenderTargets[0];
        const I64 llWidth = pTarget ? I64(pTarget->m_stDesc.Width) : I64(INT32_MAX);
        const I64 llHeight = pTarget ? I64(pTarget->m_stDesc.Height) : I64(INT32_MAX);
        const I64 llLeft = std::clamp<I64>(r.left, 0, llWidth), llTop = std::clamp<I64>(r.top, 0, llHeight);
        const I64 llRight = std::clamp<I64>(r.right, llLeft, llWidth);
        const I64 llBottom = std::clamp<I64>(r.bottom, llTop, llHeight);
        const GLint alBox[4] = {static_cast<GLint>(llLeft), static_cast<GLint>(llTop),
                                static_cast<GLint>(llRight - llLeft), static_cast<GLint>(llBottom - llTop)};
        if (std::memcmp(alBox, sh.m_alScissor, sizeof alBox) != 0) {
            glScissor(alBox[0], alBox[1], alBox[2], alBox[3]);
            std::memcpy(sh.m_alScissor, alBox, sizeof alBox);
        }
    }

    // With the upper-left origin, GL's clockwise is clockwise on screen: front
    // faces are clockwise, as in Direct3D, and D3DCULL_CCW culls back faces.
    const DWORD ulCull = aul[D3DRS_CULLMODE];
    Enable(GL_CULL_FACE, ulCull == D3DCULL_CW || ulCull == D3DCULL_CCW);
    const GLenum eCull = ulCull == D3DCULL_CW ? GL_FRONT : GL_BACK;
    if (sh.m_eCullFace != eCull) {
        glFrontFace(GL_CW);
        glCullFace(eCull);
        sh.m_eCullFace = eCull;
    }
    const GLenum eFill = aul[D3DRS_FILLMODE] == kFillPoint ? GL_POINT
                         : aul[D3DRS_FILLMODE] == kFillWireframe ? GL_LINE
                                                                 : GL_FILL;
    if (sh.m_ePolygonMode != eFill) {
        glPolygonMode(GL_FRONT_AND_BACK, eFill);
        sh.m_ePolygonMode = eFill;
    }

    const DWORD ulZ = aul[D3DRS_ZENABLE];
    if (ulZ > D3DZB_TRUE)
        Warn("has no w-buffer (D3DZB_USEW): depth is tested as z");
    const bool bDepth = ulZ != D3DZB_FALSE && sh.m_ulDepth != 0;
    Enable(GL_DEPTH_TEST, bDepth);
    if (bDepth) {
        const GLenum eFunc = Compare(aul[D3DRS_ZFUNC]);
        if (sh.m_eDepthFunc != eFunc) {
            glDepthFunc(eFunc);
            sh.m_eDepthFunc = eFunc;
        }
        const GLboolean bMask = aul[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE;
        if (sh.m_bDepthMask != bMask) {
            glDepthMask(bMask);
            sh.m_bDepthMask = bMask;
        }
    }
    const float fBias = std::bit_cast<float>(aul[D3DRS_DEPTHBIAS]);
    const float fSlope = std::bit_cast<float>(aul[D3DRS_SLOPESCALEDEPTHBIAS]);
    const bool bOffset = fBias != 0.0f || fSlope != 0.0f;
    Enable(GL_POLYGON_OFFSET_FILL, bOffset);
    Enable(GL_POLYGON_OFFSET_LINE, bOffset);
    Enable(GL_POLYGON_OFFSET_POINT, bOffset);
    if (bOffset) {
        // Direct3D's bias is in depth units; GL's in steps of the depth format.
        const bool b16 = oDevice.m_pDepth && (oDevice.m_pDepth->m_stDesc.Format == D3DFMT_D16 ||
                                              oDevice.m_pDepth->m_stDesc.Format == D3DFMT_D16_LOCKABLE);
        const float fUnits = fBias * (b16 ? 65535.0f : 16777215.0f);
        if (sh.m_afPolygonOffset[0] != fSlope || sh.m_afPolygonOffset[1] != fUnits) {
            glPolygonOffset(fSlope, fUnits);
            sh.m_afPolygonOffset[0] = fSlope;
            sh.m_afPolygonOffset[1] = fUnits;
        }
    }

    const bool bStencil = aul[D3DRS_STENCILENABLE] && sh.m_bDepthStencil;
    Enable(GL_STENCIL_TEST, bStencil);
    if (bStencil) {
        const bool bTwoSided = aul[D3DRS_TWOSIDEDSTENCILMODE] != FALSE;
        // Front faces (clockwise) use the ordinary states, back faces the CCW
        // ones when two-sided stencil is on.
        for (int f = 0; f < 2; ++f) {
            const GLenum eFace = f == 0 ? GL_FRONT : GL_BACK;
            const bool bCcw = f == 1 && bTwoSided;
            const GLenum eFunc = Compare(aul[bCcw ? D3DRS_CCW_STENCILFUNC : D3DRS_STENCILFUNC]);
            const GLint lRef = static_cast<GLint>(aul[D3DRS_STENCILREF] & 0xFF);
            const GLuint ulMask = aul[D3DRS_STENCILMASK] & 0xFF;
            if (sh.m_aeStencilFunc[f] != eFunc || sh.m_alStencilRef[f] != lRef || sh.m_aulStencilMask[f] != ulMask) {
                glStencilFuncSeparate(eFace, eFunc, lRef, ulMask);
                sh.m_aeStencilFunc[f] = eFunc;
                sh.m_alStencilRef[f] = lRef;
                sh.m_aulStencilMask[f] = ulMask;
            }
            const GLenum aeOps[3] = {StencilOp(aul[bCcw ? D3DRS_CCW_STENCILFAIL : D3DRS_STENCILFAIL]),
                                     StencilOp(aul[bCcw ? D3DRS_CCW_STENCILZFAIL : D3DRS_STENCILZFAIL]),
                                     StencilOp(aul[bCcw ? D3DRS_CCW_STENCILPASS : D3DRS_STENCILPASS])};
            if (std::memcmp(aeOps, sh.m_aaeStencilOps[f], sizeof aeOps) != 0) {
                glStencilOpSeparate(eFace, aeOps[0], aeOps[1], aeOps[2]);
                std::memcpy(sh.m_aaeStencilOps[f], aeOps, sizeof aeOps);
            }
            const GLuint ulWrite = aul[D3DRS_STENCILWRITEMASK] & 0xFF;
            if (sh.m_aulStencilWrite[f] != ulWrite) {
                glStencilMaskSeparate(eFace, ulWrite);
                sh.m_aulStencilWrite[f] = ulWrite;
            }
        }
    }

    const bool bBlend = aul[D3DRS_ALPHABLENDENABLE] != FALSE;
    Enable(GL_BLEND, bBlend);
    if (bBlend) {
        bool bKnown = true;
        auto Factors = [&](DWORD ulSrc, DWORD ulDest, GLenum* peSrc, GLenum* peDest) {
            if (ulSrc == kBlendBothSrcAlpha || ulSrc == kBlendBothInvSrcAlpha) {
                const bool bInv = ulSrc == kBlendBothInvSrcAlpha;
                *peSrc = bInv ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
                *peDest = bInv ? GL_SRC_ALPHA : GL_ONE_MINUS_SRC_ALPHA;
                return;
            }
            *peSrc = BlendFactor(ulSrc, &bKnown);
            *peDest = BlendFactor(ulDest, &bKnown);
        };
        GLenum ae[4];
        Factors(aul[D3DRS_SRCBLEND], aul[D3DRS_DESTBLEND], &ae[0], &ae[1]);
        GLenum aeOp[2] = {BlendOp(aul[D3DRS_BLENDOP], &bKnown), 0};
        if (aul[D3DRS_SEPARATEALPHABLENDENABLE]) {
            Factors(aul[D3DRS_SRCBLENDALPHA], aul[D3DRS_DESTBLENDALPHA], &ae[2], &ae[3]);
            aeOp[1] = BlendOp(aul[D3DRS_BLENDOPALPHA], &bKnown);
        } else {
            ae[2] = ae[0];
            ae[3] = ae[1];
            aeOp[1] = aeOp[0];
        }
        if (!bKnown)
            Warn("does not know a blend factor or operation: it blends with ONE/ADD there");
        if (std::memcmp(ae, sh.m_aeBlend, sizeof ae) != 0) {
            glBlendFuncSeparate(ae[0], ae[1], ae[2], ae[3]);
            std::memcpy(sh.m_aeBlend, ae, sizeof ae);
        }
        if (std::memcmp(aeOp, sh.m_aeBlendOp, sizeof aeOp) != 0) {
            glBlendEquationSeparate(aeOp[0], aeOp[1]);
            std::memcpy(sh.m_aeBlendOp, aeOp, sizeof aeOp);
        }
        const DWORD ulFactor = aul[D3DRS_BLENDFACTOR];
        const float afFactor[4] = {Channel(ulFactor, 16), Channel(ulFactor, 8), Channel(ulFactor, 0),
                                   Channel(ulFactor, 24)};
        if (std::memcmp(afFactor, sh.m_afBlendColour, sizeof afFactor) != 0) {
            glBlendColor(afFactor[0], afFactor[1], afFactor[2], afFactor[3]);
            std::memcpy(sh.m_afBlendColour, afFactor, sizeof afFactor);
        }
    }

    static constexpr u32 kMasks[kMaxRenderTargets] = {D3DRS_COLORWRITEENABLE, D3DRS_COLORWRITEENABLE1,
                                                       D3DRS_COLORWRITEENABLE2, D3DRS_COLORWRITEENABLE3};
    for (u32 i = 0; i < kMaxRenderTargets; ++i) {
        const DWORD ulMask = aul[kMasks[i]] & 0xF;
        if (sh.m_aulColourMask[i] != ulMask) {
            glColorMaski(i, ulMask & 1 ? GL_TRUE : GL_FALSE, ulMask & 2 ? GL_TRUE : GL_FALSE,
                         ulMask & 4 ? GL_TRUE : GL_FALSE, ulMask & 8 ? GL_TRUE : GL_FALSE);
            sh.m_aulColourMask[i] = ulMask;
        }
    }
    // Only targets of the sRGB-capable formats convert; others write as
    // they come, as Direct3D's do.
    Enable(GL_FRAMEBUFFER_SRGB, m_bSrgbDecode && aul[D3DRS_SRGBWRITEENABLE]);
    if (!m_bSrgbDecode && aul[D3DRS_SRGBWRITEENABLE])
        Warn("writes no target as sRGB (D3DRS_SRGBWRITEENABLE): colours are written as they come");

    // Clip planes apply to what a vertex shader writes; pre-transformed
    // vertices are not clipped by them.
    const DWORD ulPlanes = bVertexShader ? aul[D3DRS_CLIPPLANEENABLE] : 0;
    for (u32 i = 0; i < 6; ++i)
        Enable(GL_CLIP_DISTANCE0 + i, (ulPlanes >> i) & 1u);

    const float fPoint = std::bit_cast<float>(aul[D3DRS_POINTSIZE]);
    if (sh.m_fPointSize != fPoint) {
        glPointSize(fPoint > 0.0f ? fPoint : 1.0f);
        sh.m_fPointSize = fPoint;
    }
    if (aul[D3DRS_FOGENABLE])
        Warn("has no fixed-function fog (D3DRS_FOGENABLE): shaders must fog themselves");
    if (aul[D3DRS_SHADEMODE] == kShadeFlat)
        Warn("shades smoothly: flat shading (D3DSHADE_FLAT) is not available");
}

bool Renderer::Prepare(Device& oDevice, bool bUser, D3DPRIMITIVETYPE eType)
{
    const ShaderInfo* pstVertex = nullptr;
    const ShaderInfo* pstPixel = nullptr;
    if (!ApplyTargets(oDevice) || !ApplyProgram(oDevice, &pstVertex, &pstPixel) ||
        !ApplyInputs(oDevice, pstVertex, bUser))
        return false;
    ApplyBlocks(oDevice, pstVertex, *pstPixel, eType == D3DPT_POINTLIST);
    ApplyTextures(oDevice, pstVertex, *pstPixel);
    ApplyStates(oDevice, pstVertex != nullptr);
    return true;
}

HRESULT Renderer::Draw(Device& oDevice, D3DPRIMITIVETYPE eType, u32 ulFirst, u32 ulPrimitives, bool bIndexed,
                       s32 lBase)
{
    const Current oCurrent(*this, bIndexed ? "DrawIndexedPrimitive" : "DrawPrimitive", Use::Draws);
    if (!oCurrent.Made())
        return D3DERR_INVALIDCALL;
    // Direct3D draws whatever states are set; what GL cannot do is a state
    // Direct3D would warn about, not a failed call.
    if (!Prepare(oDevice, false, eType))
        return D3D_OK;
    const GLsizei lCount = static_cast<GLsizei>(VertexCount(eType, ulPrimitives));
    if (!bIndexed) {
        glDrawArrays(Mode(eType), static_cast<GLint>(ulFirst), lCount);
        return D3D_OK;
    }
    IndexBuffer* pIndices = oDevice.m_pIndices;
    const GLuint ulIndices = BufferOf(*pIndices, pIndices->m_stStore);
    if (m_stShadow.m_ulElementBuffer != ulIndices) {
        glVertexArrayElementBuffer(m_ulVertexArray, ulIndices);
        m_stShadow.m_ulElementBuffer = ulIndices;
    }
    const bool b32 = pIndices->m_eFormat == D3DFMT_INDEX32;
    const std::uintptr_t ulAt = std::uintptr_t(ulFirst) * (b32 ? 4 : 2);
    // Stream 0 marked as indexed data names how many instances to draw.
    const u32 ulFrequency = oDevice.m_astStreams[0].m_ulFrequency;
    const GLsizei lInstances =
        (ulFrequency & kIndexedData) ? static_cast<GLsizei>(ulFrequency & kFrequencyCount) : 1;
    glDrawElementsInstancedBaseVertex(Mode(eType), lCount, b32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                      reinterpret_cast<const void*>(ulAt), lInstances, lBase);
    return D3D_OK;
}

HRESULT Renderer::DrawUser(Device& oDevice, D3DPRIMITIVETYPE eType, u32 ulPrimitives, const void* pData,
                           u32 ulStride)
{
    const u32 ulVertices = VertexCount(eType, ulPrimitives);
    const u64 ullBytes = u64(ulVertices) * ulStride;
    if (ullBytes > Ring::kQuarter) {
        Warn("draws at most 2 MB of user-memory vertices at once: a larger draw is left out");
        return D3D_OK;
    }
    const Current oCurrent(*this, "DrawPrimitiveUP", Use::Draws);
    if (!oCurrent.Made())
        return D3DERR_INVALIDCALL;
    if (!Prepare(oDevice, true, eType))
        return D3D_OK;
    const u32 ulOffset = m_oRing.Take(static_cast<u32>(ullBytes));
    std::memcpy(m_oRing.At(ulOffset), pData, static_cast<std::size_t>(ullBytes));
    glVertexArrayVertexBuffer(m_ulVertexArray, 0, m_oRing.m_ulBuffer, ulOffset, static_cast<GLsizei>(ulStride));
    // Stream 0 is the ring now: the next ordinary draw binds its own again.
    m_stShadow.m_aulStreamBuffer[0] = ~0u;
    glDrawArrays(Mode(eType), 0, static_cast<GLsizei>(ulVertices));
    return D3D_OK;
}

// ---- present ----

void Renderer::Present(Device& oDevice)
{
    const Current oCurrent(*this, "Present", Use::Presents);
    if (!oCurrent.Made())
        return;
    Surface* pBack = oDevice.m_pBackBuffer;
    if (m_bOwnWindow || !pBack) {
        Flush(&m_stFlushes.m_ulPresents);
        return;  // off screen: the back buffer stays readable
    }
    GLint lLevel = 0, lLayer = 0;
    const GLuint ulBack = SurfaceTexture(*pBack, &lLevel, &lLayer);
    if (!ulBack)
        return;
    glNamedFramebufferTexture(m_ulReadFramebuffer, GL_COLOR_ATTACHMENT0, ulBack, 0);
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(m_pWindow, &w, &h);
    const GLint lWidth = static_cast<GLint>(pBack->m_stDesc.Width);
    const GLint lHeight = static_cast<GLint>(pBack->m_stDesc.Height);
    // The window's first row is its bottom one.
    Enable(GL_SCISSOR_TEST, false);
    Enable(GL_FRAMEBUFFER_SRGB, false);
    glBlitNamedFramebuffer(m_ulReadFramebuffer, 0, 0, 0, lWidth, lHeight, 0, h, w, 0, GL_COLOR_BUFFER_BIT,
                           (w == lWidth && h == lHeight) ? GL_NEAREST : GL_LINEAR);
    SDL_GL_SetSwapInterval(oDevice.m_stParameters.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    SDL_GL_SwapWindow(m_pWindow);
    ++m_stFlushes.m_ulAll;  // a swap flushes
    ++m_stFlushes.m_ulPresents;
}

}  // namespace

std::unique_ptr<Backend> Backend::Create(HWND hWindow, bool bMultithreaded, HRESULT* phr)
{
    auto p = std::make_unique<Renderer>(bMultithreaded);
    if (!p->Start(hWindow, phr))
        return nullptr;
    return p;
}

}  // namespace D3D9::GL
