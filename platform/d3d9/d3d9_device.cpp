// The headless device: states, bindings, scenes, draws, presents, loss and
// reset.
#include "platform/d3d9/d3d9_device.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace D3D9 {
namespace {

// Float-valued render states travel as the raw bits of the float, so 1.0f is stored as 0x3F800000
// and a reader must cast the bits back, not convert the number.
constexpr DWORD FloatBits(float f) { return std::bit_cast<DWORD>(f); }

// One row serves two purposes: ValidStates reads its index to decide which states may be set or
// read, and ResetStates reads its value. A row added to the table therefore opens a state and
// gives it its default at once.
struct RenderStateDefault {
    u32 m_ulState;
    DWORD m_ulValue;
};

// Every render state with the value a new (or reset) device gives it. ZENABLE
// is set apart: it follows the automatic depth-stencil surface.
constexpr RenderStateDefault kRenderStates[] = {
    {D3DRS_FILLMODE, 3},
    {D3DRS_SHADEMODE, 2},
    {D3DRS_ZWRITEENABLE, TRUE},
    {D3DRS_ALPHATESTENABLE, FALSE},
    {D3DRS_LASTPIXEL, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_ONE},
    {D3DRS_DESTBLEND, D3DBLEND_ZERO},
    {D3DRS_CULLMODE, D3DCULL_CCW},
    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
    {D3DRS_ALPHAREF, 0},
    {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
    {D3DRS_DITHERENABLE, FALSE},
    {D3DRS_ALPHABLENDENABLE, FALSE},
    {D3DRS_FOGENABLE, FALSE},
    {D3DRS_SPECULARENABLE, FALSE},
    {D3DRS_FOGCOLOR, 0},
    {D3DRS_FOGTABLEMODE, 0},
    {D3DRS_FOGSTART, FloatBits(0.0f)},
    {D3DRS_FOGEND, FloatBits(1.0f)},
    {D3DRS_FOGDENSITY, FloatBits(1.0f)},
    {D3DRS_RANGEFOGENABLE, FALSE},
    {D3DRS_STENCILENABLE, FALSE},
    {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_STENCILREF, 0},
    {D3DRS_STENCILMASK, 0xFFFFFFFFu},
    {D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu},
    {D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu},
    {128, 0}, {129, 0}, {130, 0}, {131, 0}, {132, 0}, {133, 0}, {134, 0}, {135, 0},
    {D3DRS_CLIPPING, TRUE},
    {D3DRS_LIGHTING, TRUE},
    {D3DRS_AMBIENT, 0},
    {D3DRS_FOGVERTEXMODE, 0},
    {D3DRS_COLORVERTEX, TRUE},
    {D3DRS_LOCALVIEWER, TRUE},
    {D3DRS_NORMALIZENORMALS, FALSE},
    {D3DRS_DIFFUSEMATERIALSOURCE, 1},
    {D3DRS_SPECULARMATERIALSOURCE, 2},
    {D3DRS_AMBIENTMATERIALSOURCE, 0},
    {D3DRS_EMISSIVEMATERIALSOURCE, 0},
    {D3DRS_VERTEXBLEND, 0},
    {D3DRS_CLIPPLANEENABLE, 0},
    {D3DRS_POINTSIZE, FloatBits(1.0f)},
    {D3DRS_POINTSIZE_MIN, FloatBits(1.0f)},
    {D3DRS_POINTSPRITEENABLE, FALSE},
    {D3DRS_POINTSCALEENABLE, FALSE},
    {D3DRS_POINTSCALE_A, FloatBits(1.0f)},
    {D3DRS_POINTSCALE_B, FloatBits(0.0f)},
    {D3DRS_POINTSCALE_C, FloatBits(0.0f)},
    {D3DRS_MULTISAMPLEANTIALIAS, TRUE},
    {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFFu},
    {D3DRS_PATCHEDGESTYLE, 0},
    {D3DRS_DEBUGMONITORTOKEN, 0},
    {D3DRS_POINTSIZE_MAX, FloatBits(64.0f)},
    {D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE},
    {D3DRS_COLORWRITEENABLE, 0xF},
    {D3DRS_TWEENFACTOR, FloatBits(0.0f)},
    {D3DRS_BLENDOP, D3DBLENDOP_ADD},
    {D3DRS_POSITIONDEGREE, 3},
    {D3DRS_NORMALDEGREE, 1},
    {D3DRS_SCISSORTESTENABLE, FALSE},
    {D3DRS_SLOPESCALEDEPTHBIAS, 0},
    {D3DRS_ANTIALIASEDLINEENABLE, FALSE},
    {D3DRS_MINTESSELLATIONLEVEL, FloatBits(1.0f)},
    {D3DRS_MAXTESSELLATIONLEVEL, FloatBits(1.0f)},
    {D3DRS_ADAPTIVETESS_X, FloatBits(0.0f)},
    {D3DRS_ADAPTIVETESS_Y, FloatBits(0.0f)},
    {D3DRS_ADAPTIVETESS_Z, FloatBits(1.0f)},
    {D3DRS_ADAPTIVETESS_W, FloatBits(0.0f)},
    {D3DRS_ENABLEADAPTIVETESSELLATION, FALSE},
    {D3DRS_TWOSIDEDSTENCILMODE, FALSE},
    {D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_CCW_STENCILPASS, D3DSTENCILOP_KEEP},
    {D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_COLORWRITEENABLE1, 0xF},
    {D3DRS_COLORWRITEENABLE2, 0xF},
    {D3DRS_COLORWRITEENABLE3, 0xF},
    {D3DRS_BLENDFACTOR, 0xFFFFFFFFu},
    {D3DRS_SRGBWRITEENABLE, 0},
    {D3DRS_DEPTHBIAS, 0},
    {198, 0}, {199, 0}, {200, 0}, {201, 0}, {202, 0}, {203, 0}, {204, 0}, {205, 0},
    {D3DRS_SEPARATEALPHABLENDENABLE, FALSE},
    {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE},
    {D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO},
    {D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD},
};

// Lookup built at compile time from the table above, so SetRenderState and GetRenderState test a
// state with one array read. A row whose index lies beyond the limit breaks the constant
// expression and stops the build.
struct ValidStates {
    bool m_abValid[D3D9_C_ulRenderStateLimit] = {};
    constexpr ValidStates()
    {
        // ZENABLE has no row in the table, so without this line setting it or reading it back
        // would be refused.
        m_abValid[D3DRS_ZENABLE] = true;
        for (const RenderStateDefault& st : kRenderStates)
            m_abValid[st.m_ulState] = true;
    }
};
constexpr ValidStates kValidStates;

// Turns a primitive count into the number of vertices or indices the draw consumes: 4 triangles
// take 12 as a list but 6 as a strip or fan. The arithmetic is 32-bit, so CheckDraw holds the
// count to MaxPrimitiveCount before the draws use the result.
u32 VertexCount(D3DPRIMITIVETYPE eType, u32 ulPrimitives)
{
    switch (eType) {
    case D3DPT_POINTLIST:
        return ulPrimitives;
    case D3DPT_LINELIST:
        return ulPrimitives * 2;
    case D3DPT_LINESTRIP:
        return ulPrimitives + 1;
    case D3DPT_TRIANGLELIST:
        return ulPrimitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        return ulPrimitives + 2;
    // Zero marks an unknown primitive type. CheckDraw asks for the vertices of one primitive and
    // refuses the draw on this answer.
    default:
        return 0;
    }
}

// The display format under a back-buffer format.
D3DFORMAT DisplayFormatOf(D3DFORMAT eFormat)
{
    // Display modes carry no alpha, so a back buffer with alpha is looked up under the matching
    // format without it. A format not named here is passed on unchanged.
    if (eFormat == D3DFMT_A8R8G8B8)
        return D3DFMT_X8R8G8B8;
    if (eFormat == D3DFMT_A1R5G5B5)
        return D3DFMT_X1R5G5B5;
    return eFormat;
}

// A power of two has a single bit set, so 64 & 63 is 0 while 96 & 95 is 64. Zero would pass that
// test and is ruled out first.
bool IsPow2(u32 ul) { return ul && (ul & (ul - 1)) == 0; }

// Finds the object that carries the bind count for something put in a slot. A surface passes the
// count on to its owner; the overload below lets the other bindable objects count for themselves.
Child* Holder(Surface* p) { return p->m_pOwner; }
Child* Holder(Child* p) { return p; }

}  // namespace

// The order in the body matters: the slots must be null before MakeSwapChain, because Rebind
// unbinds whatever it finds in them, and ResetStates reads the stored present parameters to choose
// the depth test default.
Device::Device(const D3DCAPS9& stCaps, DWORD ulBehavior, const D3DPRESENT_PARAMETERS& stParameters,
               std::unique_ptr<GL::Backend> pGl)
    : m_stCaps(stCaps), m_ulBehavior(ulBehavior), m_stParameters(stParameters), m_pGl(std::move(pGl))
{
    ++g_ulLive;
    std::fill(std::begin(m_apTextures), std::end(m_apTextures), nullptr);
    std::fill(std::begin(m_apRenderTargets), std::end(m_apRenderTargets), nullptr);
    ResetStates();
    MakeSwapChain();
}

// Bindings go before the swap chain, since DropSwapChain deletes the back buffer and depth surface
// outright and expects no slot to point at them still.
Device::~Device()
{
    WriteLastScreenshot();
    UnbindAll();
    DropSwapChain();
    --g_ulLive;
}

HRESULT Device::QueryInterface(REFIID, void** ppObject)
{
    return NoInterface(ppObject);
}

ULONG Device::AddRef()
{
    Guard g(Lock());
    return ++m_ulRefs;
}

ULONG Device::Release()
{
    Guard g(Lock());
    // The count is unsigned, so a surplus Release would wrap it to a huge value; it is answered
    // with 0 instead.
    if (m_ulRefs == 0)
        return 0;
    // The result is kept in a local because the member is gone once the device has deleted itself.
    const ULONG ulLeft = --m_ulRefs;
    if (ulLeft == 0)
        delete this;
    return ulLeft;
}

// Shared exit for refused calls: it counts the refusal and gives the caller the code to return.
// Paths that return D3DERR_INVALIDCALL directly, such as a refused turn in the draws, stay out of
// this counter.
HRESULT Device::Invalid()
{
    ++m_stCounters.m_ulInvalidCalls;
    return D3DERR_INVALIDCALL;
}

// Pushes the child on the front of the doubly linked list that Reset walks to find objects still
// in use. The child's own m_pPrev is not written, so it must be null on entry; Unlink leaves it
// that way.
void Device::Link(Child* pChild)
{
    pChild->m_pNext = m_pFirstChild;
    if (m_pFirstChild)
        m_pFirstChild->m_pPrev = pChild;
    m_pFirstChild = pChild;
}

// Removes a child in constant time by joining its neighbours. A null m_pPrev is read as "head of
// the list", so this may be called just for a child that is linked: one that is not would replace
// the head with its own null m_pNext.
void Device::Unlink(Child* pChild)
{
    if (pChild->m_pPrev)
        pChild->m_pPrev->m_pNext = pChild->m_pNext;
    else
        m_pFirstChild = pChild->m_pNext;
    if (pChild->m_pNext)
        pChild->m_pNext->m_pPrev = pChild->m_pPrev;
    // Cleared so that the child no longer points into the list and could be linked again.
    pChild->m_pPrev = pChild->m_pNext = nullptr;
}

// From here on CountDraw adds the primitives of each accepted draw to the query. Duplicates are
// not filtered: a query entered twice would count each draw twice.
void Device::StartCounting(Query* pQuery)
{
    m_apCounting.push_back(pQuery);
}

// Takes out each entry of the query, and does nothing when it is not in the list.
void Device::StopCounting(Query* pQuery)
{
    m_apCounting.erase(std::remove(m_apCounting.begin(), m_apCounting.end(), pQuery), m_apCounting.end());
}

// Checks the parameters and fills in the defaults in place, so the caller gets back what the
// device will really use. On failure some fields may already be changed, which is why Reset passes
// a copy.
HRESULT Device::CheckPresentParameters(const D3D9_st_Machine& stMachine, const D3DCAPS9& stCaps,
                                       D3DPRESENT_PARAMETERS* p)
{
    if (p->BackBufferCount > 3)
        return D3DERR_INVALIDCALL;
    // Zero is accepted and means one back buffer; the count is written back, so later checks such
    // as the one for COPY see 1.
    if (p->BackBufferCount == 0)
        p->BackBufferCount = 1;
    if (p->SwapEffect != D3DSWAPEFFECT_DISCARD && p->SwapEffect != D3DSWAPEFFECT_FLIP &&
        p->SwapEffect != D3DSWAPEFFECT_COPY)
        return D3DERR_INVALIDCALL;
    if (p->SwapEffect == D3DSWAPEFFECT_COPY && p->BackBufferCount != 1)
        return D3DERR_INVALIDCALL;
    // The machine offers no multisampling.
    if (p->MultiSampleType != D3DMULTISAMPLE_NONE)
        return D3DERR_INVALIDCALL;
    // Intervals are bits in the caps. DEFAULT is 0 and would fail a mask test, so it is let
    // through separately.
    const UINT ulInterval = p->PresentationInterval;
    if (ulInterval != D3DPRESENT_INTERVAL_DEFAULT && !(stCaps.PresentationIntervals & ulInterval))
        return D3DERR_INVALIDCALL;

    // The format the adapter shows: the desktop's in a window, the chosen mode's in full screen.
    // The render target check and the depth check further down both depend on it.
    D3DFORMAT eAdapterFormat;
    if (p->Windowed) {
        // A window shares the desktop's refresh rate, so asking for one is an error and not
        // ignored.
        if (p->FullScreen_RefreshRateInHz != 0)
            return D3DERR_INVALIDCALL;
        // There is no window to measure: a zero size takes the desktop's.
        if (p->BackBufferWidth == 0)
            p->BackBufferWidth = stMachine.m_stDesktop.Width;
        if (p->BackBufferHeight == 0)
            p->BackBufferHeight = stMachine.m_stDesktop.Height;
        if (p->BackBufferFormat == D3DFMT_UNKNOWN)
            p->BackBufferFormat = stMachine.m_stDesktop.Format;
        // The format is defaulted before this check, so a caller who left it unknown is tested
        // with the desktop's format.
        eAdapterFormat = stMachine.m_stDesktop.Format;
        if (FAILED(CheckFormat(stMachine, eAdapterFormat, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE,
                               p->BackBufferFormat)))
            return D3DERR_INVALIDCALL;
    } else {
        // Full screen needs an exact mode: an A8R8G8B8 back buffer of 1024 by 768 matches a 1024
        // by 768 mode listed as X8R8G8B8. Width, height and format get no defaults here; a refresh
        // rate of zero matches whatever rate the mode has.
        eAdapterFormat = DisplayFormatOf(p->BackBufferFormat);
        const auto it = std::find_if(stMachine.m_astModes.begin(), stMachine.m_astModes.end(),
                                     [&](const D3DDISPLAYMODE& m) {
                                         return m.Width == p->BackBufferWidth && m.Height == p->BackBufferHeight &&
                                                m.Format == eAdapterFormat &&
                                                (p->FullScreen_RefreshRateInHz == 0 ||
                                                 m.RefreshRate == p->FullScreen_RefreshRateInHz);
                                     });
        if (it == stMachine.m_astModes.end())
            return D3DERR_INVALIDCALL;
        // With no rate asked for, the first matching mode in the machine's list decides, so the
        // order of that list matters.
        if (p->FullScreen_RefreshRateInHz == 0)
            p->FullScreen_RefreshRateInHz = it->RefreshRate;
        if (FAILED(CheckFormat(stMachine, eAdapterFormat, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE,
                               p->BackBufferFormat)))
            return D3DERR_INVALIDCALL;
    }
    if (p->EnableAutoDepthStencil) {
        const D3DFORMAT eDepth = p->AutoDepthStencilFormat;
        // The depth format must be a depth format at all and be supported under the adapter
        // format; the loop below then refuses it if the machine lists it as not working with this
        // back-buffer format.
        if (!IsDepthFormat(eDepth) ||
            FAILED(CheckFormat(stMachine, eAdapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, eDepth)))
            return D3DERR_INVALIDCALL;
        for (const auto& [rt, depth] : stMachine.m_astDepthMismatches)
            if (rt == p->BackBufferFormat && depth == eDepth)
                return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

// Creates the back buffer and, when asked for, the depth surface, then binds them as first target
// and depth buffer. One surface is made whatever BackBufferCount says. Returns false when memory
// runs out. It overwrites both pointers without deleting, so a former chain must be dropped first.
bool Device::MakeSwapChain()
{
    const D3DSURFACE_DESC stBack = {m_stParameters.BackBufferFormat, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET,
                                    D3DPOOL_DEFAULT, D3DMULTISAMPLE_NONE, 0, m_stParameters.BackBufferWidth,
                                    m_stParameters.BackBufferHeight};
    // The last argument is 0 here and 1 for surfaces made by the Create methods: nobody outside
    // holds the swap chain's surfaces yet, and Reset refuses to run while either has an m_ulRefs
    // above zero.
    m_pBackBuffer = new (std::nothrow) Surface(this, stBack, nullptr, false, 0);
    if (!m_pBackBuffer)
        return false;
    m_pBackBuffer->m_bSwapChain = true;
    if (m_stParameters.EnableAutoDepthStencil) {
        // The depth surface shares the size and pool of the back buffer; just format and usage
        // differ.
        D3DSURFACE_DESC stDepth = stBack;
        stDepth.Format = m_stParameters.AutoDepthStencilFormat;
        stDepth.Usage = D3DUSAGE_DEPTHSTENCIL;
        // Lockable for D3DFMT_D16_LOCKABLE alone, the same rule CreateDepthStencilSurface applies.
        m_pAutoDepth = new (std::nothrow) Surface(this, stDepth, nullptr, stDepth.Format == D3DFMT_D16_LOCKABLE, 0);
        if (!m_pAutoDepth) {
            // Deletes the back buffer made above, so a failure leaves no half-built chain behind;
            // nothing has been bound to it yet.
            DropSwapChain();
            return false;
        }
        m_pAutoDepth->m_bSwapChain = true;
    }
    Rebind(m_apRenderTargets[0], m_pBackBuffer);
    // Without an automatic depth surface this puts null in the slot, and a later Clear of depth or
    // stencil is refused until one is set.
    Rebind(m_pDepth, m_pAutoDepth);
    // Viewport and scissor rectangle start out covering the whole back buffer: 800 by 600 gives
    // {0, 0, 800, 600} with depth 0 to 1.
    m_stViewport = {0, 0, m_stParameters.BackBufferWidth, m_stParameters.BackBufferHeight, 0.0f, 1.0f};
    m_stScissorRect = {0, 0, static_cast<LONG>(m_stParameters.BackBufferWidth),
                       static_cast<LONG>(m_stParameters.BackBufferHeight)};
    return true;
}

void Device::DropSwapChain()
{
    // Called with nothing bound and no reference handed out.
    delete m_pBackBuffer;
    delete m_pAutoDepth;
    // Deleting null does nothing, so a Reset that follows one without memory for the new chain can
    // come through here again.
    m_pBackBuffer = m_pAutoDepth = nullptr;
}

// Puts states, constants, clip planes and gamma back to their defaults; bindings are left to
// UnbindAll. It reads m_stParameters, so Reset must store the new parameters before calling it.
void Device::ResetStates()
{
    // Zero first, so indices without a row in the table hold a defined value; LogCall copies the
    // whole array, including those.
    std::fill(std::begin(m_aulRenderStates), std::end(m_aulRenderStates), 0u);
    for (const RenderStateDefault& st : kRenderStates)
        m_aulRenderStates[st.m_ulState] = st.m_ulValue;
    // The depth test is on by default exactly when the device has an automatic depth surface to
    // test against.
    m_aulRenderStates[D3DRS_ZENABLE] = m_stParameters.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;

    for (auto& aulSampler : m_aaulSamplerStates) {
        // Clearing first leaves the lines below to name just the sampler defaults that are not
        // zero.
        std::fill(std::begin(aulSampler), std::end(aulSampler), 0u);
        aulSampler[D3DSAMP_ADDRESSU] = aulSampler[D3DSAMP_ADDRESSV] = aulSampler[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        aulSampler[D3DSAMP_MAGFILTER] = aulSampler[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        aulSampler[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        aulSampler[D3DSAMP_MAXANISOTROPY] = 1;
    }
    for (u32 ulStage = 0; ulStage < kTextureStages; ++ulStage) {
        DWORD* aul = m_aaulStageStates[ulStage];
        std::fill(aul, aul + D3D9_C_ulTextureStageStateLimit, 0u);
        // Stage 0 multiplies the texture with the current colour and takes alpha from the texture;
        // later stages are off until the program turns them on.
        aul[D3DTSS_COLOROP] = ulStage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        aul[D3DTSS_ALPHAOP] = ulStage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        aul[D3DTSS_COLORARG1] = aul[D3DTSS_ALPHAARG1] = 2;  // the texture
        aul[D3DTSS_COLORARG2] = aul[D3DTSS_ALPHAARG2] = 1;  // the current colour
        // Each stage starts with the texture coordinate set of its own number, so stage 2 reads
        // set 2.
        aul[D3DTSS_TEXCOORDINDEX] = ulStage;
    }
    std::fill(std::begin(m_afVertexConstants), std::end(m_afVertexConstants), 0.0f);
    std::fill(std::begin(m_afPixelConstants), std::end(m_afPixelConstants), 0.0f);
    std::fill(std::begin(m_alVertexIntConstants), std::end(m_alVertexIntConstants), 0);
    std::fill(std::begin(m_alPixelIntConstants), std::end(m_alPixelIntConstants), 0);
    std::fill(std::begin(m_alVertexBoolConstants), std::end(m_alVertexBoolConstants), FALSE);
    std::fill(std::begin(m_alPixelBoolConstants), std::end(m_alPixelBoolConstants), FALSE);
    for (float(&afPlane)[4] : m_aafClipPlanes)
        std::fill(std::begin(afPlane), std::end(afPlane), 0.0f);
    // A straight ramp: multiplying by 257 spreads 8 bits over 16, so 0 stays 0, 128 becomes 32896
    // and 255 becomes exactly 65535.
    for (u32 i = 0; i < 256; ++i)
        m_stGamma.red[i] = m_stGamma.green[i] = m_stGamma.blue[i] = static_cast<WORD>(i * 257);
    // Index 0 stands for the vertex constants and 1 for the pixel constants, as in the setters.
    // Both banks were just rewritten, so both are marked as changed.
    m_abConstantsDirty[0] = m_abConstantsDirty[1] = true;
}

// Puts a new object in a binding slot and moves the bind counts with it. Null is allowed on either
// side. Setting the object that is already there returns at once and leaves the counts alone.
template <class T>
void Device::Rebind(T*& pSlot, T* pNew)
{
    if (pSlot == pNew)
        return;
    // The new object is bound before the old one is let go. Two surfaces may share an owner:
    // replacing one by the other takes the owner's count from 1 to 2 and back to 1, where the
    // opposite order would pass through 0.
    if (pNew)
        Holder(pNew)->Bind();
    T* pOld = pSlot;
    // The slot is changed before Unbind runs, so the slot no longer names the old object by the
    // time its count drops.
    pSlot = pNew;
    if (pOld)
        Holder(pOld)->Unbind();
}

// Empties each binding slot and gives back the bind counts. The casts on nullptr are needed
// because Rebind deduces its type from both arguments and a bare nullptr has no pointer type to
// match.
void Device::UnbindAll()
{
    for (Child*& p : m_apTextures)
        Rebind(p, static_cast<Child*>(nullptr));
    for (StreamBinding& st : m_astStreams) {
        Rebind(st.m_pBuffer, static_cast<VertexBuffer*>(nullptr));
        // Offset, stride and frequency belong to the stream and not to the buffer, so unbinding
        // the buffer alone would leave the old values behind. Frequency starts at 1, not 0.
        st.m_ulOffset = st.m_ulStride = 0;
        st.m_ulFrequency = 1;
    }
    Rebind(m_pIndices, static_cast<IndexBuffer*>(nullptr));
    Rebind(m_pDeclaration, static_cast<VertexDeclaration*>(nullptr));
    for (Surface*& p : m_apRenderTargets)
        Rebind(p, static_cast<Surface*>(nullptr));
    Rebind(m_pDepth, static_cast<Surface*>(nullptr));
    Rebind(m_pVertexShader, static_cast<VertexShader*>(nullptr));
    Rebind(m_pPixelShader, static_cast<PixelShader*>(nullptr));
}

// Maps a sampler number to its place in the texture and sampler state arrays. Pixel samplers keep
// their number; the five numbers from D3DDMAPSAMPLER on follow directly after them, so
// D3DDMAPSAMPLER + 1 lands in slot kPixelSamplers + 1. Other numbers give -1, which callers must
// test before indexing.
s32 Device::SamplerSlot(DWORD ulSampler)
{
    if (ulSampler < kPixelSamplers)
        return static_cast<s32>(ulSampler);
    if (ulSampler >= D3DDMAPSAMPLER && ulSampler < D3DDMAPSAMPLER + 5)
        return static_cast<s32>(kPixelSamplers + (ulSampler - D3DDMAPSAMPLER));
    return -1;
}

// ---- cooperation, reset, present ----

HRESULT Device::TestCooperativeLevel()
{
    Guard g(Lock());
    // The two failures tell a program what to do next: while the device is lost Reset is refused
    // too, whereas in the other state Reset is the way back to an operational device.
    switch (m_eCooperation) {
    case Cooperation::Lost:
        return D3DERR_DEVICELOST;
    case Cooperation::NotReset:
        return D3DERR_DEVICENOTRESET;
    default:
        return D3D_OK;
    }
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* pCaps)
{
    Guard g(Lock());
    if (!pCaps)
        return Invalid();
    *pCaps = m_stCaps;
    return D3D_OK;
}

// Does its refusing before it tears anything down: until UnbindAll runs, a failed call leaves
// bindings, states and swap chain as they were, though the device already waits for another reset.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS* pPresentationParameters)
{
    Guard g(Lock());
    if (!pPresentationParameters)
        return Invalid();
    if (m_eCooperation == Cooperation::Lost)
        return D3DERR_DEVICELOST;
    // The checks write defaults into the parameters, so they work on a copy; the caller's
    // structure changes just after the reset has been accepted.
    D3DPRESENT_PARAMETERS stParameters = *pPresentationParameters;
    // A failed reset leaves the device waiting for a good one.
    m_eCooperation = Cooperation::NotReset;
    if (FAILED(CheckPresentParameters(D3D9_fn_rstGetMachine(), m_stCaps, &stParameters)))
        return Invalid();
    // A default-pool object that the program still references blocks the reset. Bindings are
    // counted apart from m_ulRefs, so an object held by a slot alone does not block it, and
    // UnbindAll lets it go below.
    for (const Child* p = m_pFirstChild; p; p = p->m_pNext)
        if (p->m_ePool == D3DPOOL_DEFAULT && p->m_ulRefs > 0)
            return Invalid();
    if ((m_pBackBuffer && m_pBackBuffer->m_ulRefs > 0) || (m_pAutoDepth && m_pAutoDepth->m_ulRefs > 0))
        return Invalid();
    // A result planted in advance is used once: it is cleared before returning, so the next reset
    // runs normally. It applies only to a reset that has passed the checks above.
    if (m_hNextResetResult != D3D_OK) {
        const HRESULT hr = m_hNextResetResult;
        m_hNextResetResult = D3D_OK;
        return hr;
    }
    // Leaving the window out means keeping the one the device already had.
    if (!stParameters.hDeviceWindow)
        stParameters.hDeviceWindow = m_stParameters.hDeviceWindow;
    m_bInScene = false;
    // This order is needed: slots are emptied before the surfaces behind them are deleted, and the
    // new parameters are stored before ResetStates and MakeSwapChain read them.
    UnbindAll();
    DropSwapChain();
    m_stParameters = stParameters;
    *pPresentationParameters = stParameters;
    ResetStates();
    // With no memory for the new swap chain the device stays waiting for a
    // reset that works.
    if (!MakeSwapChain())
        return E_OUTOFMEMORY;
    // Set as the last step, so the device counts as operational just when it has a working swap
    // chain.
    m_eCooperation = Cooperation::Operational;
    ++m_stCounters.m_ulResets;
    return D3D_OK;
}

HRESULT Device::Present(const RECT* pSourceRect, const RECT* pDestRect, HWND, const void*)
{
    Guard g(Lock());
    // What is wrong whatever the turn is refused before it: a wrong call
    // gets its answer at once, and no keeping thread is asked to let go.
    if (m_bInScene || ((pSourceRect || pDestRect) && m_stParameters.SwapEffect != D3DSWAPEFFECT_COPY))
        return Invalid();
    // Waiting for the turn can let other threads change the device, so what was checked above is
    // checked again afterwards. The draws, Clear and GetRenderTargetData keep to the same pattern.
    if (m_pGl && !m_pGl->TakeTurn("Present"))
        return TurnRefused(D3DERR_WASSTILLDRAWING);
    // Another thread may have begun a scene, or reset the swap effect, while
    // this one waited.
    if (m_bInScene || ((pSourceRect || pDestRect) && m_stParameters.SwapEffect != D3DSWAPEFFECT_COPY))
        return Invalid();
    // A device that is lost and one that still needs a reset give the same answer here;
    // TestCooperativeLevel tells them apart.
    if (m_eCooperation != Cooperation::Operational)
        return D3DERR_DEVICELOST;
    // Refused presents have left by now, so the counter and the log hold accepted ones, and both
    // are up to date before the backend gets the frame.
    ++m_stCounters.m_ulPresents;
    LogCall(D3D9_eLoggedCall::Present, {});
    Screenshot();
    if (m_pGl)
        m_pGl->Present(*this);
    return D3D_OK;
}

HRESULT Device::GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                              IDirect3DSurface9** ppBackBuffer)
{
    Guard g(Lock());
    if (!ppBackBuffer)
        return Invalid();
    *ppBackBuffer = nullptr;
    // Indices up to the back-buffer count are accepted, but they share one surface: with a count
    // of 3, indices 0, 1 and 2 return the same pointer.
    if (iSwapChain != 0 || iBackBuffer >= m_stParameters.BackBufferCount || Type != D3DBACKBUFFER_TYPE_MONO ||
        !m_pBackBuffer)
        return Invalid();
    // The caller owns this reference and must release it, or the next Reset will be refused.
    m_pBackBuffer->AddRef();
    *ppBackBuffer = m_pBackBuffer;
    return D3D_OK;
}

HRESULT Device::GetRasterStatus(UINT iSwapChain, D3DRASTER_STATUS* pRasterStatus)
{
    Guard g(Lock());
    if (!pRasterStatus || iSwapChain != 0 || !(m_stCaps.Caps & D3DCAPS_READ_SCANLINE))
        return Invalid();
    // Counted before the script is consulted, so reads that end in "not available" are included.
    ++m_stCounters.m_ulRasterReads;
    D3DRASTER_STATUS st = {TRUE, 0};
    if (!m_astRasterScript.empty()) {
        // The script plays one entry per call and then stays on the last: with three entries,
        // successive calls read 0, 1, 2, 2, 2.
        st = m_astRasterScript[m_ulRasterCursor];
        if (m_ulRasterCursor + 1 < m_astRasterScript.size())
            ++m_ulRasterCursor;
    }
    // This scan line value in a script stands for a failed read; the caller's structure is left
    // untouched.
    if (st.ScanLine == 0xFFFFFFFFu)
        return D3DERR_NOTAVAILABLE;
    *pRasterStatus = st;
    return D3D_OK;
}

void Device::SetGammaRamp(UINT iSwapChain, DWORD, const D3DGAMMARAMP* pRamp)
{
    Guard g(Lock());
    // The interface returns nothing here, so a bad call can be seen only in the counter that
    // Invalid raises.
    if (iSwapChain != 0 || !pRamp) {
        Invalid();
        return;
    }
    m_stGamma = *pRamp;
}

void Device::GetGammaRamp(UINT iSwapChain, D3DGAMMARAMP* pRamp)
{
    Guard g(Lock());
    if (iSwapChain != 0 || !pRamp) {
        Invalid();
        return;
    }
    *pRamp = m_stGamma;
}

// ---- creation ----

namespace {

// Stores a new object in the caller's pointer through the interface type named at the call, which
// makes the compiler convert the class pointer to that interface. No reference is added: the one
// the object was made with passes to the caller.
template <class T>
HRESULT HandOut(T* pObject, T** ppOut)
{
    *ppOut = pObject;
    return D3D_OK;
}

}  // namespace

HRESULT Device::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                              IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle)
{
    Guard g(Lock());
    if (!ppTexture)
        return Invalid();
    *ppTexture = nullptr;
    // Usage bits outside this set are refused, and a texture cannot be render target and depth
    // buffer at once.
    constexpr DWORD kAllowed = D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC | D3DUSAGE_AUTOGENMIPMAP;
    if (pSharedHandle || Width == 0 || Height == 0 || Width > m_stCaps.MaxTextureWidth ||
        Height > m_stCaps.MaxTextureHeight || (Usage & ~kAllowed) ||
        ((Usage & D3DUSAGE_RENDERTARGET) && (Usage & D3DUSAGE_DEPTHSTENCIL)))
        return Invalid();
    // Render targets and depth textures live in the default pool, so they have to be released
    // before a Reset.
    if ((Usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && Pool != D3DPOOL_DEFAULT)
        return Invalid();
    if ((Usage & D3DUSAGE_DYNAMIC) && Pool == D3DPOOL_MANAGED)
        return Invalid();
    // The longest chain the size allows. A request for more levels is refused: a 256 by 64 texture
    // has 9 at most, so 10 fails. Zero levels asks for the full chain.
    const u32 ulFull = FullChain(Width, Height);
    if (Levels > ulFull)
        return Invalid();
    u32 ulLevels = Levels ? Levels : ulFull;
    // This follows the range check on purpose: the requested number must still be valid even
    // though it is then replaced by 1.
    if (Usage & D3DUSAGE_AUTOGENMIPMAP)
        ulLevels = 1;  // the lower levels are the device's own
    // Where the caps ask for powers of two, other sizes pass only if the conditional cap is
    // present and there is a single level. Under that cap 640 by 480 with 1 level is accepted,
    // while 0 levels means a full chain and is refused.
    if ((!IsPow2(Width) || !IsPow2(Height)) && (m_stCaps.TextureCaps & D3DPTEXTURECAPS_POW2) &&
        (!(m_stCaps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) || ulLevels != 1))
        return Invalid();
    const D3DFORMAT eAdapter = DisplayFormatOf(m_stParameters.BackBufferFormat);
    // Scratch textures are never bound for rendering by design of the pool, so their format need
    // not be one the device supports.
    if (Pool != D3DPOOL_SCRATCH &&
        FAILED(CheckFormat(D3D9_fn_rstGetMachine(), eAdapter, Usage, D3DRTYPE_TEXTURE, Format)))
        return Invalid();
    auto* p = new (std::nothrow) Texture(this, Width, Height, ulLevels, Usage, Format, Pool);
    // A constructor cannot return an error, so a level list of the wrong length is the sign that
    // memory ran out while the levels were made. Release then disposes of the partial texture.
    if (p && p->m_apLevels.size() != ulLevels) {
        p->Release();
        return E_OUTOFMEMORY;
    }
    return p ? HandOut<IDirect3DTexture9>(p, ppTexture) : E_OUTOFMEMORY;
}

HRESULT Device::CreateCubeTexture(UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                  IDirect3DCubeTexture9** ppCubeTexture, HANDLE* pSharedHandle)
{
    Guard g(Lock());
    if (!ppCubeTexture)
        return Invalid();
    *ppCubeTexture = nullptr;
    // Unlike plain textures, cubes cannot be depth buffers here. The edge is held to the texture
    // width limit.
    constexpr DWORD kAllowed = D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC | D3DUSAGE_AUTOGENMIPMAP;
    if (pSharedHandle || EdgeLength == 0 || EdgeLength > m_stCaps.MaxTextureWidth || (Usage & ~kAllowed))
        return Invalid();
    if ((Usage & D3DUSAGE_RENDERTARGET) && Pool != D3DPOOL_DEFAULT)
        return Invalid();
    if ((Usage & D3DUSAGE_DYNAMIC) && Pool == D3DPOOL_MANAGED)
        return Invalid();
    // Cubes have a power-of-two cap of their own, without the single-level exception plain
    // textures get.
    if (!IsPow2(EdgeLength) && (m_stCaps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP_POW2))
        return Invalid();
    const u32 ulFull = FullChain(EdgeLength, EdgeLength);
    if (Levels > ulFull)
        return Invalid();
    const u32 ulLevels = (Usage & D3DUSAGE_AUTOGENMIPMAP) ? 1 : (Levels ? Levels : ulFull);
    const D3DFORMAT eAdapter = DisplayFormatOf(m_stParameters.BackBufferFormat);
    if (Pool != D3DPOOL_SCRATCH &&
        FAILED(CheckFormat(D3D9_fn_rstGetMachine(), eAdapter, Usage, D3DRTYPE_CUBETEXTURE, Format)))
        return Invalid();
    auto* p = new (std::nothrow) CubeTexture(this, EdgeLength, ulLevels, Usage, Format, Pool);
    // Each of the six faces has a full set of levels: an edge of 64 with its 7 levels needs 42
    // entries. Fewer means memory ran out part way.
    if (p && p->m_apFaces.size() != 6 * ulLevels) {
        p->Release();
        return E_OUTOFMEMORY;
    }
    return p ? HandOut<IDirect3DCubeTexture9>(p, ppCubeTexture) : E_OUTOFMEMORY;
}

namespace {

// The usage bits a buffer may carry; BufferArgumentsValid refuses a request with a bit outside
// this mask.
constexpr DWORD kBufferUsages = D3DUSAGE_WRITEONLY | D3DUSAGE_SOFTWAREPROCESSING | D3DUSAGE_POINTS |
                                D3DUSAGE_NPATCHES | D3DUSAGE_DYNAMIC | 0x20 /* DONOTCLIP */ | 0x80 /* RTPATCHES */;

// Rules shared by vertex and index buffers: at least one byte, known usage bits, no scratch pool,
// and no dynamic buffer in the managed pool.
bool BufferArgumentsValid(UINT ulLength, DWORD ulUsage, D3DPOOL ePool)
{
    return ulLength > 0 && !(ulUsage & ~kBufferUsages) && ePool != D3DPOOL_SCRATCH &&
           !((ulUsage & D3DUSAGE_DYNAMIC) && ePool == D3DPOOL_MANAGED);
}

}  // namespace

HRESULT Device::CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                   IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE* pSharedHandle)
{
    Guard g(Lock());
    if (!ppVertexBuffer)
        return Invalid();
    *ppVertexBuffer = nullptr;
    if (pSharedHandle || !BufferArgumentsValid(Length, Usage, Pool))
        return Invalid();
    auto* p = new (std::nothrow) VertexBuffer(this, Length, Usage, FVF, Pool);
    if (!p)
        return E_OUTOFMEMORY;
    // Memory can fail in two places with two answers: no object gives E_OUTOFMEMORY, while an
    // object whose storage is missing is released and reported as out of video memory.
    if (!p->m_stStore.m_pucBytes) {
        p->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    return HandOut<IDirect3DVertexBuffer9>(p, ppVertexBuffer);
}

HRESULT Device::CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                  IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle)
{
    Guard g(Lock());
    if (!ppIndexBuffer)
        return Invalid();
    *ppIndexBuffer = nullptr;
    // Limiting the format to these two matters later: DrawIndexedPrimitive counts anything other
    // than INDEX32 as 2 bytes per index.
    if (pSharedHandle || !BufferArgumentsValid(Length, Usage, Pool) ||
        (Format != D3DFMT_INDEX16 && Format != D3DFMT_INDEX32))
        return Invalid();
    auto* p = new (std::nothrow) IndexBuffer(this, Length, Usage, Format, Pool);
    if (!p)
        return E_OUTOFMEMORY;
    // The object exists but its storage does not, so it is released here and never reaches the
    // caller.
    if (!p->m_stStore.m_pucBytes) {
        p->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    return HandOut<IDirect3DIndexBuffer9>(p, ppIndexBuffer);
}

bool Device::SurfaceSizeValid(UINT ulWidth, UINT ulHeight) const
{
    // The caps bound surfaces as they bound textures; a larger one would also
    // overflow the byte sizes of its rows when it is locked.
    return ulWidth > 0 && ulHeight > 0 && ulWidth <= m_stCaps.MaxTextureWidth && ulHeight <= m_stCaps.MaxTextureHeight;
}

HRESULT Device::CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample, DWORD,
                                   BOOL Lockable, IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle)
{
    Guard g(Lock());
    if (!ppSurface)
        return Invalid();
    *ppSurface = nullptr;
    // The format is judged under the display format of the current back buffer, so the same
    // request can get another answer after a Reset to a different format.
    if (pSharedHandle || !SurfaceSizeValid(Width, Height) || MultiSample != D3DMULTISAMPLE_NONE ||
        FAILED(CheckFormat(D3D9_fn_rstGetMachine(), DisplayFormatOf(m_stParameters.BackBufferFormat),
                           D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, Format)))
        return Invalid();
    const D3DSURFACE_DESC st = {Format, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                                D3DMULTISAMPLE_NONE, 0, Width, Height};
    // BOOL is an integer, so it is compared with FALSE and a value such as 2 still counts as
    // lockable.
    auto* p = new (std::nothrow) Surface(this, st, nullptr, Lockable != FALSE, 1);
    return p ? HandOut<IDirect3DSurface9>(p, ppSurface) : E_OUTOFMEMORY;
}

HRESULT Device::CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                                          DWORD, BOOL, IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle)
{
    Guard g(Lock());
    if (!ppSurface)
        return Invalid();
    *ppSurface = nullptr;
    if (pSharedHandle || !SurfaceSizeValid(Width, Height) || MultiSample != D3DMULTISAMPLE_NONE ||
        !IsDepthFormat(Format) ||
        FAILED(CheckFormat(D3D9_fn_rstGetMachine(), DisplayFormatOf(m_stParameters.BackBufferFormat),
                           D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, Format)))
        return Invalid();
    const D3DSURFACE_DESC st = {Format, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT,
                                D3DMULTISAMPLE_NONE, 0, Width, Height};
    // The format decides whether the surface can be locked; the caller has no argument for it.
    auto* p = new (std::nothrow) Surface(this, st, nullptr, Format == D3DFMT_D16_LOCKABLE, 1);
    return p ? HandOut<IDirect3DSurface9>(p, ppSurface) : E_OUTOFMEMORY;
}

HRESULT Device::CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                            IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle)
{
    Guard g(Lock());
    if (!ppSurface)
        return Invalid();
    *ppSurface = nullptr;
    // The managed pool is refused for plain surfaces; default, system memory and scratch go on.
    if (pSharedHandle || !SurfaceSizeValid(Width, Height) || Pool == D3DPOOL_MANAGED)
        return Invalid();
    if (Pool != D3DPOOL_SCRATCH && FAILED(CheckFormat(D3D9_fn_rstGetMachine(),
                                                      DisplayFormatOf(m_stParameters.BackBufferFormat), 0,
                                                      D3DRTYPE_SURFACE, Format)))
        return Invalid();
    const D3DSURFACE_DESC st = {Format, D3DRTYPE_SURFACE, 0, Pool, D3DMULTISAMPLE_NONE, 0, Width, Height};
    // Plain surfaces are lockable whatever their pool, which is passed as a fixed true.
    auto* p = new (std::nothrow) Surface(this, st, nullptr, true, 1);
    return p ? HandOut<IDirect3DSurface9>(p, ppSurface) : E_OUTOFMEMORY;
}

HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* pVertexElements,
                                        IDirect3DVertexDeclaration9** ppDecl)
try {
    Guard g(Lock());
    if (!ppDecl)
        return Invalid();
    *ppDecl = nullptr;
    if (!pVertexElements)
        return Invalid();
    // Lets the machine's script make this call fail for want of memory. It comes after the pointer
    // checks, so a wrong call gets its own answer and does not reach the script.
    if (D3D9_st_Machine& stMachine = D3D9_fn_rstGetMachine();
        TakeScriptedFailure(stMachine.m_ulPassDeclarations, stMachine.m_ulFailDeclarations))
        return D3DERR_OUTOFVIDEOMEMORY;
    std::vector<D3DVERTEXELEMENT9> astElements;
    // Copies elements up to and including the end marker, since the caller gives no length.
    for (u32 i = 0;; ++i) {
        // With MAXD3DDECLLENGTH at 64, indices 0 to 63 can be elements and index 64 the end
        // marker. A list still running after that is refused, which bounds the read when the
        // marker is absent.
        if (i > MAXD3DDECLLENGTH)
            return Invalid();
        const D3DVERTEXELEMENT9& st = pVertexElements[i];
        astElements.push_back(st);
        // The marker is stored before this test, so the kept list ends with it and its length can
        // be found again. It must also leave before the type check below, because the standard
        // marker uses the UNUSED type.
        if (st.Stream == 0xFF)
            break;
        if (st.Stream >= kMaxStreams || st.Type >= D3DDECLTYPE_UNUSED)
            return Invalid();
    }
    auto* p = new (std::nothrow) VertexDeclaration(this, std::move(astElements));
    return p ? HandOut<IDirect3DVertexDeclaration9>(p, ppDecl) : E_OUTOFMEMORY;
} catch (const std::bad_alloc&) {
    // The elements are copied into a standard container before anything is made.
    return E_OUTOFMEMORY;
}

HRESULT Device::CreateQuery(D3DQUERYTYPE Type, IDirect3DQuery9** ppQuery)
{
    Guard g(Lock());
    // The type is tested before the pointer, because a null pointer is a legal way to ask whether
    // a query type is supported: it gets D3D_OK and nothing is created.
    if (Type != D3DQUERYTYPE_OCCLUSION && Type != D3DQUERYTYPE_EVENT)
        return D3DERR_NOTAVAILABLE;
    if (!ppQuery)
        return D3D_OK;
    *ppQuery = nullptr;
    // The machine can be told to refuse queries; this applies to real creation and not to the
    // support question above.
    if (const HRESULT hr = D3D9_fn_rstGetMachine().m_hCreateQueryResult; hr != D3D_OK)
        return hr;
    auto* p = new (std::nothrow) Query(this, Type);
    *ppQuery = p;
    return p ? D3D_OK : E_OUTOFMEMORY;
}

// ---- targets, scene, clear, viewport ----

HRESULT Device::SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget)
{
    Guard g(Lock());
    // Two limits apply: what the caps promise and what the array can hold.
    if (RenderTargetIndex >= m_stCaps.NumSimultaneousRTs || RenderTargetIndex >= kMaxRenderTargets)
        return Invalid();
    // The cast gives null for a null argument and for an object of another class, so the test
    // below looks at both pointers. Null empties a slot, except the first, which must keep a
    // target.
    Surface* p = dynamic_cast<Surface*>(pRenderTarget);
    if ((pRenderTarget && (!p || p->m_pDevice != this || !(p->m_stDesc.Usage & D3DUSAGE_RENDERTARGET))) ||
        (RenderTargetIndex == 0 && !p))
        return Invalid();
    Rebind(m_apRenderTargets[RenderTargetIndex], p);
    // A new first target brings a viewport and a scissor rectangle over all of it.
    if (RenderTargetIndex == 0) {
        m_stViewport = {0, 0, p->m_stDesc.Width, p->m_stDesc.Height, 0.0f, 1.0f};
        m_stScissorRect = {0, 0, static_cast<LONG>(p->m_stDesc.Width), static_cast<LONG>(p->m_stDesc.Height)};
    }
    LogCall(D3D9_eLoggedCall::SetRenderTarget, {RenderTargetIndex}, 0.0f, p);
    return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget)
{
    Guard g(Lock());
    // Reading checks the array size alone, not the caps. An empty slot gives null and
    // D3DERR_NOTFOUND.
    if (!ppRenderTarget || RenderTargetIndex >= kMaxRenderTargets)
        return Invalid();
    *ppRenderTarget = m_apRenderTargets[RenderTargetIndex];
    if (!*ppRenderTarget)
        return D3DERR_NOTFOUND;
    (*ppRenderTarget)->AddRef();
    return D3D_OK;
}

HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil)
{
    Guard g(Lock());
    // Null takes the depth buffer away; a surface must come from this device and have
    // depth-stencil usage.
    Surface* p = dynamic_cast<Surface*>(pNewZStencil);
    if (pNewZStencil && (!p || p->m_pDevice != this || !(p->m_stDesc.Usage & D3DUSAGE_DEPTHSTENCIL)))
        return Invalid();
    Rebind(m_pDepth, p);
    LogCall(D3D9_eLoggedCall::SetDepthStencilSurface, {}, 0.0f, p);
    return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface)
{
    Guard g(Lock());
    if (!ppZStencilSurface)
        return Invalid();
    *ppZStencilSurface = m_pDepth;
    if (!m_pDepth)
        return D3DERR_NOTFOUND;
    // The reference belongs to the caller, as with the other getters that hand out bound objects.
    m_pDepth->AddRef();
    return D3D_OK;
}

HRESULT Device::BeginScene()
{
    Guard g(Lock());
    // Scenes do not nest. The flag set here is what CheckDraw requires and Present refuses.
    if (m_bInScene)
        return Invalid();
    m_bInScene = true;
    ++m_stCounters.m_ulScenes;
    return D3D_OK;
}

HRESULT Device::EndScene()
{
    Guard g(Lock());
    if (!m_bInScene)
        return Invalid();
    m_bInScene = false;
    ++m_stCounters.m_ulEndScenes;
    return D3D_OK;
}

HRESULT Device::Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil)
{
    Guard g(Lock());
    constexpr DWORD kAll = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
    // The depth is tested in the form !(Z >= 0 && Z <= 1) so that NaN, which fails each
    // comparison, is refused too. It is looked at only when depth is being cleared.
    if ((Count > 0 && !pRects) || Flags == 0 || (Flags & ~kAll) ||
        ((Flags & D3DCLEAR_ZBUFFER) && !(Z >= 0.0f && Z <= 1.0f)))
        return Invalid();
    if (m_pGl && !m_pGl->TakeTurn("Clear"))
        return D3DERR_INVALIDCALL;
    // Tested after the turn, because another thread may have changed the depth surface during the
    // wait. The stencil test below relies on it having found a surface.
    if ((Flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !m_pDepth)
        return Invalid();
    if ((Flags & D3DCLEAR_STENCIL) && !HasStencil(m_pDepth->m_stDesc.Format))
        return Invalid();
    if (m_pGl) {
        if (const HRESULT hr = m_pGl->Clear(*this, Count, pRects, Flags, Color, Z, Stencil); FAILED(hr))
            return hr;
    } else if (Flags & D3DCLEAR_TARGET) {
        // Without a backend the target's colour bytes are the part that is really cleared; depth
        // and stencil flags are checked and logged but touch no memory.
        ClearTargetBytes(Count, pRects, Color);
    }
    ++m_stCounters.m_ulClears;
    LogCall(D3D9_eLoggedCall::Clear, {Count, Flags, Color, Stencil}, Z);
    return D3D_OK;
}

void Device::ClearTargetBytes(DWORD ulCount, const D3DRECT* pstRects, D3DCOLOR ulColour)
{
    // The viewport bounds the clear; the rectangles, when given, cut it further.
    const D3DRECT stViewport = {static_cast<LONG>(m_stViewport.X), static_cast<LONG>(m_stViewport.Y),
                                static_cast<LONG>(m_stViewport.X + m_stViewport.Width),
                                static_cast<LONG>(m_stViewport.Y + m_stViewport.Height)};
    // No rectangles means one pass over the viewport itself.
    const DWORD ulAreas = ulCount ? ulCount : 1;
    for (Surface* pTarget : m_apRenderTargets) {
        // The fill below writes 4 bytes per pixel in ARGB order, so targets in other formats are
        // passed over, as are empty slots.
        if (!pTarget || (pTarget->m_stDesc.Format != D3DFMT_A8R8G8B8 && pTarget->m_stDesc.Format != D3DFMT_X8R8G8B8))
            continue;
        u8* pucBytes = pTarget->Bytes();
        if (!pucBytes)
            continue;
        const u32 ulPitch = D3D9_fn_ulPitch(pTarget->m_stDesc.Format, pTarget->m_stDesc.Width);
        for (DWORD i = 0; i < ulAreas; ++i) {
            const D3DRECT& stArea = ulCount ? pstRects[i] : stViewport;
            // Each edge is the tightest of rectangle, viewport and target: a rectangle from 50 to
            // 200 in a viewport from 100 to 300 on a 640 wide target clears 100 to 200. The target
            // counts separately because targets other than the first may be smaller than the
            // viewport.
            const LONG lLeft = std::max({stArea.x1, stViewport.x1, LONG(0)});
            const LONG lTop = std::max({stArea.y1, stViewport.y1, LONG(0)});
            const LONG lRight = std::min({stArea.x2, stViewport.x2, static_cast<LONG>(pTarget->m_stDesc.Width)});
            const LONG lBottom = std::min({stArea.y2, stViewport.y2, static_cast<LONG>(pTarget->m_stDesc.Height)});
            // A rectangle outside the viewport or with swapped edges ends up empty here; this also
            // keeps the width below from going negative in the size conversion.
            if (lLeft >= lRight || lTop >= lBottom)
                continue;
            // The first row is filled pixel by pixel, the others copied from it.
            u8* pucFirst = pucBytes + std::size_t(lTop) * ulPitch + std::size_t(lLeft) * 4;
            // D3DCOLOR has the same layout as these formats, so its four bytes are copied as they
            // are.
            for (LONG x = lLeft; x < lRight; ++x)
                std::memcpy(pucFirst + std::size_t(x - lLeft) * 4, &ulColour, 4);
            // The pitch steps between rows but only the cleared width is copied, so pixels on
            // either side keep their values.
            for (LONG y = lTop + 1; y < lBottom; ++y)
                std::memcpy(pucFirst + std::size_t(y - lTop) * ulPitch, pucFirst, std::size_t(lRight - lLeft) * 4);
        }
    }
}

HRESULT Device::GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface)
{
    Guard g(Lock());
    Surface* pSource = pRenderTarget ? dynamic_cast<Surface*>(pRenderTarget) : nullptr;
    Surface* pDest = pDestSurface ? dynamic_cast<Surface*>(pDestSurface) : nullptr;
    if (!pSource || !pDest || pSource->m_pDevice != this || pDest->m_pDevice != this)
        return Invalid();
    const D3DSURFACE_DESC& stFrom = pSource->m_stDesc;
    const D3DSURFACE_DESC& stTo = pDest->m_stDesc;
    // The copy does not convert or scale, so both surfaces must agree in size and format, and the
    // destination must be in system memory.
    if (!(stFrom.Usage & D3DUSAGE_RENDERTARGET) || stTo.Pool != D3DPOOL_SYSTEMMEM || stFrom.Width != stTo.Width ||
        stFrom.Height != stTo.Height || stFrom.Format != stTo.Format || pSource->m_bLocked || pDest->m_bLocked)
        return Invalid();
    if (m_pGl && !m_pGl->TakeTurn("GetRenderTargetData"))
        return D3DERR_INVALIDCALL;
    // Another thread may have locked either while this one waited.
    if (pSource->m_bLocked || pDest->m_bLocked)
        return Invalid();
    u8* pucTo = pDest->Bytes();
    // With a backend the picture is held there, so it is read from the backend and the source's
    // own bytes are not consulted.
    if (m_pGl)
        return pucTo ? m_pGl->ReadSurface(*pSource, pucTo, D3D9_fn_ulPitch(stTo.Format, stTo.Width))
                     : D3DERR_OUTOFVIDEOMEMORY;
    u8* pucFrom = pSource->Bytes();
    if (!pucTo || !pucFrom)
        return D3DERR_OUTOFVIDEOMEMORY;
    // Equal size and format mean equal byte size, so one block copy covers the picture.
    std::memcpy(pucTo, pucFrom, pDest->ByteSize());
    return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* pViewport)
{
    Guard g(Lock());
    if (!pViewport)
        return Invalid();
    const D3DSURFACE_DESC& stTarget = m_apRenderTargets[0]->m_stDesc;
    const D3DVIEWPORT9& v = *pViewport;
    // The sums are done in 64 bits: X at 0xFFFFFFFF with Width 2 would wrap to 1 in 32 bits and
    // pass. The negated depth comparisons also refuse NaN.
    if (u64(v.X) + v.Width > stTarget.Width || u64(v.Y) + v.Height > stTarget.Height || !(v.MinZ >= 0.0f) ||
        !(v.MaxZ <= 1.0f) || v.MinZ > v.MaxZ)
        return Invalid();
    m_stViewport = v;
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* pViewport)
{
    Guard g(Lock());
    if (!pViewport)
        return Invalid();
    *pViewport = m_stViewport;
    return D3D_OK;
}

HRESULT Device::SetScissorRect(const RECT* pRect)
{
    Guard g(Lock());
    // An empty rectangle with equal edges is allowed, and the rectangle is not held to the size of
    // the target.
    if (!pRect || pRect->left > pRect->right || pRect->top > pRect->bottom)
        return Invalid();
    m_stScissorRect = *pRect;
    return D3D_OK;
}

HRESULT Device::GetScissorRect(RECT* pRect)
{
    Guard g(Lock());
    if (!pRect)
        return Invalid();
    *pRect = m_stScissorRect;
    return D3D_OK;
}

// ---- states ----

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value)
{
    Guard g(Lock());
    // The limit is tested before the lookup, which it keeps inside the array. The value itself is
    // stored unchecked.
    if (State >= D3D9_C_ulRenderStateLimit || !kValidStates.m_abValid[State])
        return Invalid();
    m_aulRenderStates[State] = Value;
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue)
{
    Guard g(Lock());
    if (!pValue || State >= D3D9_C_ulRenderStateLimit || !kValidStates.m_abValid[State])
        return Invalid();
    // A scripted failure returns the error directly, so it does not raise the counter of invalid
    // calls as a wrong argument does.
    if (D3D9_st_Machine& stMachine = D3D9_fn_rstGetMachine();
        TakeScriptedFailure(stMachine.m_ulPassRenderStateReads, stMachine.m_ulFailRenderStateReads))
        return D3DERR_INVALIDCALL;
    *pValue = m_aulRenderStates[State];
    return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value)
{
    Guard g(Lock());
    const s32 lSlot = SamplerSlot(Sampler);
    // State numbers start at 1, so type 0 is refused along with those past the limit.
    if (lSlot < 0 || Type == 0 || Type >= kSamplerStateLimit)
        return Invalid();
    m_aaulSamplerStates[lSlot][Type] = Value;
    return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue)
{
    Guard g(Lock());
    const s32 lSlot = SamplerSlot(Sampler);
    if (!pValue || lSlot < 0 || Type == 0 || Type >= kSamplerStateLimit)
        return Invalid();
    *pValue = m_aaulSamplerStates[lSlot][Type];
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value)
{
    Guard g(Lock());
    // Stages are plain indices here, without the mapping that samplers go through.
    if (Stage >= kTextureStages || Type == 0 || Type >= D3D9_C_ulTextureStageStateLimit)
        return Invalid();
    m_aaulStageStates[Stage][Type] = Value;
    return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue)
{
    Guard g(Lock());
    if (!pValue || Stage >= kTextureStages || Type == 0 || Type >= D3D9_C_ulTextureStageStateLimit)
        return Invalid();
    *pValue = m_aaulStageStates[Stage][Type];
    return D3D_OK;
}

HRESULT Device::SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture)
{
    Guard g(Lock());
    const s32 lSlot = SamplerSlot(Stage);
    // A cast across the class: the interface does not derive from Child, so the object is asked at
    // run time. Slots hold Child pointers because plain and cube textures share them.
    Child* p = pTexture ? dynamic_cast<Child*>(pTexture) : nullptr;
    if (lSlot < 0 || (pTexture && (!p || p->m_pDevice != this)))
        return Invalid();
    Rebind(m_apTextures[lSlot], p);
    return D3D_OK;
}

HRESULT Device::GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture)
{
    Guard g(Lock());
    const s32 lSlot = SamplerSlot(Stage);
    // An empty slot is not an error here: the caller gets null and D3D_OK, unlike GetRenderTarget.
    if (!ppTexture || lSlot < 0)
        return Invalid();
    *ppTexture = m_apTextures[lSlot] ? dynamic_cast<IDirect3DBaseTexture9*>(m_apTextures[lSlot]) : nullptr;
    if (*ppTexture)
        (*ppTexture)->AddRef();
    return D3D_OK;
}

HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl)
{
    Guard g(Lock());
    VertexDeclaration* p = pDecl ? dynamic_cast<VertexDeclaration*>(pDecl) : nullptr;
    if (pDecl && (!p || p->m_pDevice != this))
        return Invalid();
    // Null is accepted and unbinds, after which CheckDraw refuses draws until a declaration is set
    // again.
    Rebind(m_pDeclaration, p);
    return D3D_OK;
}

HRESULT Device::GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl)
{
    Guard g(Lock());
    if (!ppDecl)
        return Invalid();
    *ppDecl = m_pDeclaration;
    if (m_pDeclaration)
        m_pDeclaration->AddRef();
    return D3D_OK;
}

HRESULT Device::SetVertexShader(IDirect3DVertexShader9* pShader)
{
    Guard g(Lock());
    // The engine keeps its shaders as untyped pointers: the object itself
    // tells whether it is a vertex shader, and whose.
    VertexShader* p = pShader ? dynamic_cast<VertexShader*>(pShader) : nullptr;
    if (pShader && (!p || p->m_pDevice != this))
        return Invalid();
    Rebind(m_pVertexShader, p);
    // Counts each accepted call, even one that sets the shader already bound, which Rebind skips.
    // Pixel shaders raise the same counter, and the log records its value.
    ++m_ulShaderBinds;
    return D3D_OK;
}

HRESULT Device::GetVertexShader(IDirect3DVertexShader9** ppShader)
{
    Guard g(Lock());
    if (!ppShader)
        return Invalid();
    *ppShader = m_pVertexShader;
    if (m_pVertexShader)
        m_pVertexShader->AddRef();
    return D3D_OK;
}

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* pShader)
{
    Guard g(Lock());
    PixelShader* p = pShader ? dynamic_cast<PixelShader*>(pShader) : nullptr;
    if (pShader && (!p || p->m_pDevice != this))
        return Invalid();
    Rebind(m_pPixelShader, p);
    ++m_ulShaderBinds;
    return D3D_OK;
}

HRESULT Device::GetPixelShader(IDirect3DPixelShader9** ppShader)
{
    Guard g(Lock());
    if (!ppShader)
        return Invalid();
    *ppShader = m_pPixelShader;
    if (m_pPixelShader)
        m_pPixelShader->AddRef();
    return D3D_OK;
}

namespace {

// Checks a register range for the constant setters and getters. With a limit of 256, start 250
// takes 6 registers but not 7; the sum is 64-bit so a huge start cannot wrap past the test. Null
// data is fine when the count is zero.
bool ConstantRange(UINT ulStart, UINT ulCount, u32 ulLimit, const void* pData)
{
    return (pData || ulCount == 0) && u64(ulStart) + ulCount <= ulLimit;
}

}  // namespace

HRESULT Device::SetVertexShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount)
{
    Guard g(Lock());
    // Set before the range check, so even a refused or empty call marks the vertex constants as
    // changed.
    m_abConstantsDirty[0] = true;
    if (!ConstantRange(StartRegister, Vector4fCount, kVertexConstants, pConstantData))
        return Invalid();
    // A zero count may come with a null pointer, which memcpy must not be given. A register is
    // four floats, so register 10 starts at float 40.
    if (Vector4fCount)
        std::memcpy(&m_afVertexConstants[StartRegister * 4], pConstantData, Vector4fCount * 4 * sizeof(float));
    return D3D_OK;
}

HRESULT Device::GetVertexShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount)
{
    Guard g(Lock());
    if (!ConstantRange(StartRegister, Vector4fCount, kVertexConstants, pConstantData))
        return Invalid();
    if (Vector4fCount)
        std::memcpy(pConstantData, &m_afVertexConstants[StartRegister * 4], Vector4fCount * 4 * sizeof(float));
    return D3D_OK;
}

HRESULT Device::SetPixelShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount)
{
    Guard g(Lock());
    // Index 1 is the pixel side; marking the wrong one would leave a change to these constants
    // unnoticed.
    m_abConstantsDirty[1] = true;
    if (!ConstantRange(StartRegister, Vector4fCount, kPixelConstants, pConstantData))
        return Invalid();
    if (Vector4fCount)
        std::memcpy(&m_afPixelConstants[StartRegister * 4], pConstantData, Vector4fCount * 4 * sizeof(float));
    return D3D_OK;
}

HRESULT Device::GetPixelShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount)
{
    Guard g(Lock());
    if (!ConstantRange(StartRegister, Vector4fCount, kPixelConstants, pConstantData))
        return Invalid();
    // Reading copies out and leaves the changed mark as it is.
    if (Vector4fCount)
        std::memcpy(pConstantData, &m_afPixelConstants[StartRegister * 4], Vector4fCount * 4 * sizeof(float));
    return D3D_OK;
}

namespace {

// Reads or writes count registers of n values each from start, after the
// same range check as the float registers.
template <class T>
HRESULT CopyRegisters(Device* pDevice, T* pRegisters, u32 ulLimit, u32 ulPerRegister, UINT ulStart, UINT ulCount,
                      const T* pIn, T* pOut)
{
    // Callers pass exactly one of the two pointers and null for the other, so this picks the one
    // in use for the null check.
    if (!ConstantRange(ulStart, ulCount, ulLimit, pIn ? static_cast<const void*>(pIn) : pOut))
        return pDevice->Invalid();
    if (ulCount == 0)
        return D3D_OK;
    // Start and count are in registers and are scaled here: integer registers hold 4 values, so
    // register 2 begins at value 8, while boolean registers hold 1.
    T* pFirst = pRegisters + std::size_t(ulStart) * ulPerRegister;
    // Each direction names its own pointer: the range check took either.
    if (pIn)
        std::copy(pIn, pIn + std::size_t(ulCount) * ulPerRegister, pFirst);
    else if (pOut)
        std::copy(pFirst, pFirst + std::size_t(ulCount) * ulPerRegister, pOut);
    return D3D_OK;
}

}  // namespace

HRESULT Device::SetVertexShaderConstantI(UINT StartRegister, const int* pConstantData, UINT Vector4iCount)
{
    Guard g(Lock());
    // Integer and boolean constants share the changed mark of the float constants of the same
    // shader stage.
    m_abConstantsDirty[0] = true;
    return CopyRegisters<int>(this, m_alVertexIntConstants, kIntConstants, 4, StartRegister, Vector4iCount,
                              pConstantData, nullptr);
}

HRESULT Device::GetVertexShaderConstantI(UINT StartRegister, int* pConstantData, UINT Vector4iCount)
{
    Guard g(Lock());
    return CopyRegisters<int>(this, m_alVertexIntConstants, kIntConstants, 4, StartRegister, Vector4iCount, nullptr,
                              pConstantData);
}

HRESULT Device::SetVertexShaderConstantB(UINT StartRegister, const BOOL* pConstantData, UINT BoolCount)
{
    Guard g(Lock());
    m_abConstantsDirty[0] = true;
    return CopyRegisters<BOOL>(this, m_alVertexBoolConstants, kBoolConstants, 1, StartRegister, BoolCount,
                               pConstantData, nullptr);
}

HRESULT Device::GetVertexShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount)
{
    Guard g(Lock());
    return CopyRegisters<BOOL>(this, m_alVertexBoolConstants, kBoolConstants, 1, StartRegister, BoolCount, nullptr,
                               pConstantData);
}

HRESULT Device::SetPixelShaderConstantI(UINT StartRegister, const int* pConstantData, UINT Vector4iCount)
{
    Guard g(Lock());
    m_abConstantsDirty[1] = true;
    return CopyRegisters<int>(this, m_alPixelIntConstants, kIntConstants, 4, StartRegister, Vector4iCount,
                              pConstantData, nullptr);
}

HRESULT Device::GetPixelShaderConstantI(UINT StartRegister, int* pConstantData, UINT Vector4iCount)
{
    Guard g(Lock());
    return CopyRegisters<int>(this, m_alPixelIntConstants, kIntConstants, 4, StartRegister, Vector4iCount, nullptr,
                              pConstantData);
}

HRESULT Device::SetPixelShaderConstantB(UINT StartRegister, const BOOL* pConstantData, UINT BoolCount)
{
    Guard g(Lock());
    m_abConstantsDirty[1] = true;
    return CopyRegisters<BOOL>(this, m_alPixelBoolConstants, kBoolConstants, 1, StartRegister, BoolCount,
                               pConstantData, nullptr);
}

HRESULT Device::GetPixelShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount)
{
    Guard g(Lock());
    return CopyRegisters<BOOL>(this, m_alPixelBoolConstants, kBoolConstants, 1, StartRegister, BoolCount, nullptr,
                               pConstantData);
}

HRESULT Device::SetClipPlane(DWORD Index, const float* pPlane)
{
    Guard g(Lock());
    // The plane must be within the caps and within the array; a plane is four floats.
    if (!pPlane || Index >= m_stCaps.MaxUserClipPlanes || Index >= kClipPlanes)
        return Invalid();
    std::copy(pPlane, pPlane + 4, m_aafClipPlanes[Index]);
    return D3D_OK;
}

HRESULT Device::GetClipPlane(DWORD Index, float* pPlane)
{
    Guard g(Lock());
    if (!pPlane || Index >= m_stCaps.MaxUserClipPlanes || Index >= kClipPlanes)
        return Invalid();
    std::copy(m_aafClipPlanes[Index], m_aafClipPlanes[Index] + 4, pPlane);
    return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                                UINT Stride)
{
    Guard g(Lock());
    VertexBuffer* p = pStreamData ? dynamic_cast<VertexBuffer*>(pStreamData) : nullptr;
    // An offset equal to the buffer size is accepted; whether vertices fit after it is settled by
    // the draw. With a null buffer the offset is not checked.
    if (StreamNumber >= m_stCaps.MaxStreams || StreamNumber >= kMaxStreams ||
        (pStreamData && (!p || p->m_pDevice != this || OffsetInBytes > p->m_stStore.m_ulSize)))
        return Invalid();
    StreamBinding& st = m_astStreams[StreamNumber];
    Rebind(st.m_pBuffer, p);
    // Stored even when the buffer is null. The frequency is left alone, since SetStreamSourceFreq
    // sets it separately.
    st.m_ulOffset = OffsetInBytes;
    st.m_ulStride = Stride;
    return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData, UINT* pOffsetInBytes,
                                UINT* pStride)
{
    Guard g(Lock());
    // The three outputs are required together and tested before the first is written, so a refused
    // call changes none of them.
    if (!ppStreamData || !pOffsetInBytes || !pStride || StreamNumber >= kMaxStreams)
        return Invalid();
    const StreamBinding& st = m_astStreams[StreamNumber];
    *ppStreamData = st.m_pBuffer;
    if (st.m_pBuffer)
        st.m_pBuffer->AddRef();
    *pOffsetInBytes = st.m_ulOffset;
    *pStride = st.m_ulStride;
    return D3D_OK;
}

HRESULT Device::SetStreamSourceFreq(UINT StreamNumber, UINT Setting)
{
    Guard g(Lock());
    if (StreamNumber >= m_stCaps.MaxStreams || StreamNumber >= kMaxStreams)
        return Invalid();
    // Stored as given, without interpreting it; 1 is the value UnbindAll restores.
    m_astStreams[StreamNumber].m_ulFrequency = Setting;
    return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* pIndexData)
{
    Guard g(Lock());
    IndexBuffer* p = pIndexData ? dynamic_cast<IndexBuffer*>(pIndexData) : nullptr;
    if (pIndexData && (!p || p->m_pDevice != this))
        return Invalid();
    Rebind(m_pIndices, p);
    return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer9** ppIndexData)
{
    Guard g(Lock());
    if (!ppIndexData)
        return Invalid();
    *ppIndexData = m_pIndices;
    if (m_pIndices)
        m_pIndices->AddRef();
    return D3D_OK;
}

// ---- draws ----

HRESULT Device::CheckDraw(D3DPRIMITIVETYPE eType, UINT ulPrimitives)
{
    // Conditions common to the draws: an open scene, a known primitive type, a count between 1 and
    // the caps' limit, and a declaration. Asking for the vertices of one primitive tests the type,
    // since an unknown one gives 0.
    if (!m_bInScene || VertexCount(eType, 1) == 0 || ulPrimitives == 0 || ulPrimitives > m_stCaps.MaxPrimitiveCount ||
        !m_pDeclaration)
        return Invalid();
    return D3D_OK;
}

// Records a call together with a snapshot of the bindings, states and constants in force, so
// callers log after their own change is made or their draw is accepted.
void Device::LogCall(D3D9_eLoggedCall eCall, std::initializer_list<DWORD> aulArguments, float fDepth,
                     const IDirect3DSurface9* pSurface)
{
    if (!m_bLogging)
        return;
    D3D9_st_LoggedCall& st = m_astLog.emplace_back();
    st.m_eCall = eCall;
    // Calls have different numbers of arguments, so the rest must read as zero. The copy below
    // does not check the room: DrawIndexedPrimitive passes six, the longest list, and a longer one
    // would need a larger array.
    std::fill(std::begin(st.m_aulArguments), std::end(st.m_aulArguments), 0u);
    std::copy(aulArguments.begin(), aulArguments.end(), st.m_aulArguments);
    st.m_fDepth = fDepth;
    st.m_pSurface = pSurface;
    st.m_pDeclaration = m_pDeclaration;
    for (u32 i = 0; i < kMaxStreams; ++i)
        st.m_astStreams[i] = {m_astStreams[i].m_pBuffer, m_astStreams[i].m_ulOffset, m_astStreams[i].m_ulStride,
                              m_astStreams[i].m_ulFrequency};
    st.m_pIndices = m_pIndices;
    st.m_pVertexShader = m_pVertexShader;
    st.m_pPixelShader = m_pPixelShader;
    st.m_ulShaderBinds = m_ulShaderBinds;
    // The snapshot covers the pixel samplers; the five further slots that SamplerSlot adds are not
    // recorded.
    for (u32 i = 0; i < kPixelSamplers; ++i) {
        st.m_apTextures[i] = dynamic_cast<const IDirect3DBaseTexture9*>(m_apTextures[i]);
        std::copy(std::begin(m_aaulSamplerStates[i]), std::end(m_aaulSamplerStates[i]), st.m_aaulSamplerStates[i]);
    }
    st.m_pRenderTarget0 = m_apRenderTargets[0];
    st.m_pDepthSurface = m_pDepth;
    st.m_stViewport = m_stViewport;
    st.m_stScissorRect = m_stScissorRect;
    std::copy(std::begin(m_aulRenderStates), std::end(m_aulRenderStates), st.m_aulRenderStates);
    std::copy(std::begin(m_afVertexConstants), std::end(m_afVertexConstants), st.m_afVertexConstants);
    std::copy(std::begin(m_afPixelConstants), std::end(m_afPixelConstants), st.m_afPixelConstants);
}

// Called once a draw has succeeded, so refused draws add nothing to the totals or to the running
// queries.
void Device::CountDraw(UINT ulPrimitives)
{
    ++m_stCounters.m_ulDraws;
    m_stCounters.m_ullPrimitives += ulPrimitives;
    for (Query* p : m_apCounting)
        p->m_ullCounted += ulPrimitives;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount)
{
    Guard g(Lock());
    if (const HRESULT hr = CheckDraw(PrimitiveType, PrimitiveCount); FAILED(hr))
        return hr;
    if (m_pGl && !m_pGl->TakeTurn("DrawPrimitive"))
        return D3DERR_INVALIDCALL;
    // What another thread set while this one waited is checked again.
    if (const HRESULT hr = CheckDraw(PrimitiveType, PrimitiveCount); FAILED(hr))
        return hr;
    const StreamBinding& st = m_astStreams[0];
    // Stream 0 must be bound, unlocked and long enough. With offset 0, stride 32, start vertex 4
    // and two listed triangles, the draw needs (4 + 6) * 32 = 320 bytes; the 64-bit start keeps
    // the product from wrapping.
    if (!st.m_pBuffer || st.m_ulStride == 0 || st.m_pBuffer->m_stStore.m_bLocked ||
        st.m_ulOffset + (u64(StartVertex) + VertexCount(PrimitiveType, PrimitiveCount)) * st.m_ulStride >
            st.m_pBuffer->m_stStore.m_ulSize)
        return Invalid();
    // A backend refusal that reads as an invalid call goes through Invalid so that it is counted
    // like the others; further errors pass unchanged and nothing is logged.
    if (m_pGl)
        if (const HRESULT hr = m_pGl->Draw(*this, PrimitiveType, StartVertex, PrimitiveCount, false, 0); FAILED(hr))
            return hr == D3DERR_INVALIDCALL ? Invalid() : hr;
    CountDraw(PrimitiveCount);
    LogCall(D3D9_eLoggedCall::DrawPrimitive, {static_cast<DWORD>(PrimitiveType), StartVertex, PrimitiveCount});
    return D3D_OK;
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT MinVertexIndex, UINT NumVertices,
                                     UINT startIndex, UINT primCount)
{
    Guard g(Lock());
    if (const HRESULT hr = CheckDraw(PrimitiveType, primCount); FAILED(hr))
        return hr;
    if (m_pGl && !m_pGl->TakeTurn("DrawIndexedPrimitive"))
        return D3DERR_INVALIDCALL;
    // The scene, the declaration or the caps' conditions were true before the wait, which another
    // thread could have used to end the scene or change the binding.
    if (const HRESULT hr = CheckDraw(PrimitiveType, primCount); FAILED(hr))
        return hr;
    const StreamBinding& st = m_astStreams[0];
    if (!st.m_pBuffer || st.m_ulStride == 0 || !m_pIndices || NumVertices == 0 || m_pIndices->m_stStore.m_bLocked ||
        st.m_pBuffer->m_stStore.m_bLocked)
        return Invalid();
    const u32 ulIndexBytes = m_pIndices->m_eFormat == D3DFMT_INDEX32 ? 4 : 2;
    // The range is measured in the index buffer: start 6 with two listed triangles reads up to
    // index 12, or 24 bytes at 2 bytes each.
    if ((u64(startIndex) + VertexCount(PrimitiveType, primCount)) * ulIndexBytes > m_pIndices->m_stStore.m_ulSize)
        return Invalid();
    if (m_pGl)
        if (const HRESULT hr = m_pGl->Draw(*this, PrimitiveType, startIndex, primCount, true, BaseVertexIndex);
            FAILED(hr))
            return hr == D3DERR_INVALIDCALL ? Invalid() : hr;
    CountDraw(primCount);
    LogCall(D3D9_eLoggedCall::DrawIndexedPrimitive,
            {static_cast<DWORD>(PrimitiveType), static_cast<DWORD>(BaseVertexIndex), MinVertexIndex, NumVertices,
             startIndex, primCount});
    return D3D_OK;
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount, const void* pVertexStreamZeroData,
                                UINT VertexStreamZeroStride)
{
    Guard g(Lock());
    if (const HRESULT hr = CheckDraw(PrimitiveType, PrimitiveCount); FAILED(hr))
        return hr;
    // These are the call's own arguments and cannot change during the wait, so one check before
    // the turn is enough, while CheckDraw is repeated after it.
    if (!pVertexStreamZeroData || VertexStreamZeroStride == 0)
        return Invalid();
    if (m_pGl && !m_pGl->TakeTurn("DrawPrimitiveUP"))
        return D3DERR_INVALIDCALL;
    if (const HRESULT hr = CheckDraw(PrimitiveType, PrimitiveCount); FAILED(hr))
        return hr;
    if (m_pGl)
        if (const HRESULT hr =
                m_pGl->DrawUser(*this, PrimitiveType, PrimitiveCount, pVertexStreamZeroData, VertexStreamZeroStride);
            FAILED(hr))
            return hr == D3DERR_INVALIDCALL ? Invalid() : hr;
    CountDraw(PrimitiveCount);
    LogCall(D3D9_eLoggedCall::DrawPrimitiveUP,
            {static_cast<DWORD>(PrimitiveType), PrimitiveCount, VertexStreamZeroStride});
    // LogCall has just appended the entry for this draw, so back() is that entry. The vertices are
    // copied because the caller may reuse its memory after the call: two listed triangles with
    // stride 20 keep 120 bytes.
    if (m_bLogging) {
        const auto* pBytes = static_cast<const unsigned char*>(pVertexStreamZeroData);
        m_astLog.back().m_UserVertices.assign(
            pBytes, pBytes + std::size_t(VertexCount(PrimitiveType, PrimitiveCount)) * VertexStreamZeroStride);
    }
    // The user-memory stream replaces stream 0, which stays unbound afterwards.
    StreamBinding& st = m_astStreams[0];
    // Done after logging, so the entry still shows what stream 0 held before the draw. A program
    // must set the stream again before its next DrawPrimitive, which refuses an unbound stream 0.
    Rebind(st.m_pBuffer, static_cast<VertexBuffer*>(nullptr));
    st.m_ulOffset = st.m_ulStride = 0;
    return D3D_OK;
}

}  // namespace D3D9
