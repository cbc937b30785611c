// The full-screen fade: a colour overlay with delay, fade and hold, and the
// loading-screen image drawn through an eight-tap radial blur whose strength
// grows as 2^t - 1 and whose contrast may ramp. Scripts start it and change
// it from the AI pass while Draw advances and draws it, so every script call
// writes a pending copy under a lock and Draw takes that copy before it
// builds its list and at the start of each update: the live object belongs
// to the Draw task alone.
#include "engine/graphicdxkit/render/ren_render.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "engine/foundation/eng_clock.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/tex_texture_manager.h"
#include "engine/world/wor_frame_work.h"
#include "engine/world/wor_world.h"
#include "platform/d3dx9/d3dx9.h"
#include "trov/core/trov_float_cast.h"

// Each script call stores its values in one group of the pending record and sets that group's bit.
// The Draw side copies the record, applies the flagged groups to the live fade and then works
// without the lock. An update draws first and advances the timers afterwards, so the first frame
// shows the values exactly as the script gave them. Drawing, creating and stopping go through an
// operations table, which a release swaps for one that makes and draws nothing until another start
// is taken. The pending record also holds the running state that scripts read back, and the update
// clears it when a fade ends.
REN_st_Fade REN_g_stFade = {};
// One-shot: while set, the end of a fade does not mark the current world's viewports as changed.
// Each fade end clears it again.
u8 REN_g_bSuppressFadeRebuild = 0;

// Passes the interpolated vertex colour through, so both tint and alpha come from the quad's four
// vertices.
const char REN_C_szFadeColourShader[] = "ps_1_1\t\t\t\nmov r0, v0\t\t\n";

// Eight taps on the line from the pixel to the centre c0.xy scaled by the
// strength c0.z, each set to contrast c1.x around 0.5 and clamped at 0; the
// pixel's own tap weighs 0.2 more.
const char REN_C_szFadeBlurShader[] =
    "ps_3_0\t\t\t\n"
    "\n"
    "def c2, 1, 0, -0.5, -1\t\t\t\n"
    "def c3, 0.142849997, 0.285710007, 0.428570002, 0.571420014\t\n"
    "def c4, 0.714280009, 0.857140005, 0.11428, 0.200000003\t\n"
    "dcl_texcoord v0.xy\t\t\t\n"
    "dcl_2d s0\t\t\t\n"
    "\n"
    "texld r0, v0, s0\t\t\t\n"
    "mad r0, r0.xyzx, c2.xxxy, c2.yyyx\t\t\n"
    "add r0, r0, c2.zzzw\t\t\t\n"
    "mov r1.zw, c2\t\t\t\n"
    "mad r0, c1.x, r0, -r1.zzzw\t\t\n"
    "max r2, r0, c2.y\t\t\t\n"
    "add r0.xy, c0, -v0\t\t\t\n"
    "mul r0.xy, r0, c0.z\t\t\t\n"
    "mad r0.zw, r0.xyxy, c3.x, v0.xyxy\t\t\n"
    "texld r3, r0.zwzw, s0\t\t\t\n"
    "mad r3, r3.xyzx, c2.xxxy, c2.yyyx\t\t\n"
    "add r3, r3, c2.zzzw\t\t\t\n"
    "mad r3, c1.x, r3, -r1.zzzw\t\t\n"
    "max r4, r3, c2.y\t\t\t\n"
    "add r3, r2, r4\t\t\t\n"
    "mad r0.zw, r0.xyxy, c3.y, v0.xyxy\t\t\n"
    "texld r4, r0.zwzw, s0\t\t\t\n"
    "mad r4, r4.xyzx, c2.xxxy, c2.yyyx\t\t\n"
    "add r4, r4, c2.zzzw\t\t\t\n"
    "mad r4, c1.x, r4, -r1.zzzw\t\t\n"
    "max r5, r4, c2.y\t\t\t\n"
    "add r3, r3, r5\t\t\t\n"
    "mad r0.zw, r0.xyxy, c3.z, v0.xyxy\t\t\n"
    "texld r4, r0.zwzw, s0\t\t\t\n"
    "mad r4, r4.xyzx, c2.xxxy, c2.yyyx\t\t\n"
    "add r4, r4, c2.zzzw\t\t\t\n"
    "mad r4, c1.x, r4, -r1.zzzw\t\t\n"
    "max r5, r4, c2.y\t\t\t\n"
    "add r3, r3, r5\t\t\t\n"
    "mad r0.zw, r0.xyxy, c3.w, v0.xyxy\t\t\n"
    "texld r4, r0.zwzw, s0\t\t\t\n"
    "mad r4, r4.xyzx, c2.xxxy, c2.yyyx\t\t\n"
    "add r4, r4, c2.zzzw\t\t\t\n"
    "mad r4, c1.x, r4, -r1.zzzw\t\t\n"
    "max r5, r4, c2.y\t\t\t\n"
    "add r3, r3, r5\t\t\t\n"
    "mad r0.zw, r0.xyxy, c4.x, v0.xyxy\t\t\n"
    "mad r0.xy, r0, c4.y, v0\t\t\t\n"
    "texld r4, r0.zwzw, s0\t\t\t\n"
    "mad r4, r4.xyzx, c2.xxxy, c2.yyyx\t\t\n"
    "add r4, r4, c2.zzzw\t\t\t\n"
    "mad r4, c1.x, r4, -r1.zzzw\t\t\n"
    "max r5, r4, c2.y\t\t\t\n"
    "add r3, r3, r5\t\t\t\n"
    "texld r0, r0, s0\t\t\t\n"
    "mad r0, r0.xyzx, c2.xxxy, c2.yyyx\t\t\n"
    "add r0, r0, c2.zzzw\t\t\t\n"
    "mad r0, c1.x, r0, -r1.zzzw\t\t\n"
    "max r4, r0, c2.y\t\t\t\n"
    "add r0, r3, r4\t\t\t\n"
    "lrp r1.xy, c0.z, c0, v0\t\t\t\n"
    "texld r3, r1, s0\t\t\t\n"
    "mad r3, r3.xyzx, c2.xxxy, c2.yyyx\t\t\n"
    "add r3, r3, c2.zzzw\t\t\t\n"
    "mad r1, c1.x, r3, -r1.zzzw\t\t\n"
    "max r3, r1, c2.y\t\t\t\n"
    "add r0, r0, r3\t\t\t\n"
    "mul r0, r0, c4.z\t\t\t\n"
    "mad oC0, r2, c4.w, r0\t\t\t\n";

namespace {

// Fills the create and draw slots of kBaseOps. Its address also serves as the mark by which
// REN_fn_vTakePendingFade recognises that table, so kFadeOps must not use it for create.
void NoOp(REN_st_Fade*) {}

void DestroyFade(REN_st_Fade* pstFade)
{
    REN_fn_vReleaseFadeObjects(pstFade);
}

// Before the first start nothing is made or drawn.
constexpr REN_st_FadeOps kBaseOps = {&NoOp, &NoOp, &DestroyFade, &REN_fn_vStopFade};
constexpr REN_st_FadeOps kFadeOps = {&REN_fn_vCreateFadeObjects, &REN_fn_vDrawFade, &DestroyFade,
                                     &REN_fn_vStopFade};

// What scripts asked since the last take, by group, and the fade's running
// state as scripts see it.
constexpr u8 kStart = 0x1;
// Gates the contrast value and its rate together. Each group has its own bit, so a script can
// change one while the others run on undisturbed.
constexpr u8 kContrast = 0x2;
constexpr u8 kColour = 0x4;
constexpr u8 kBlur = 0x8;

struct Pending {
    // OR of the group bits above. A group whose bit is clear still holds old values in the record,
    // and the take must not apply them.
    u8 m_ucChanged;
    // Set by a start and cleared when the update ends the fade. This is what REN_fn_bIsFadeActive
    // reports, so scripts never read the live object.
    u8 m_bActive;
    u8 m_bContrastRamp;
    u8 m_bColourFade;
    u8 m_bImage;
    MAT_st_Material* m_pstMaterial;  // the capture's reference, until taken
    f32 m_fContrast;
    // Added once per update and not scaled by frame time.
    f32 m_fContrastRate;
    u8 m_bFadeToColour;
    // Laid out as a D3DCOLOR with alpha in the top byte. The fade phase overwrites that byte and
    // leaves the lower 24 bits alone.
    u32 m_ulColour;
    f32 m_fDelay;
    f32 m_fFadeLength;
    f32 m_fHoldLength;
    // In texture coordinates of the image quad, so 0.5, 0.5 is the middle of the screen.
    f32 m_fBlurCentreX;
    f32 m_fBlurCentreY;
    // Shown for one frame at most when the image is on: the update then recomputes the strength
    // from the blur time and the scale.
    f32 m_fBlurStrength;
    f32 m_fBlurScale;
};

// Guards s_stPending only. Materials are released outside it, which keeps the locked stretches
// down to plain copies.
std::mutex s_oPendingLock;
Pending s_stPending = {};

// Runs the initialiser during static initialisation, so the operations table is set before a first
// update looks at it.
const bool s_bInitialised = (REN_fn_pstInitFade(), true);

// Returns null when the text does not assemble. On success the count is set to 1, the single
// reference that REN_fn_vReleaseFadeObjects hands back.
GDRV_st_Shader* Assemble(const char* szText)
{
    ID3DXBuffer* pCode = nullptr;
    if (FAILED(D3DXAssembleShader(szText, static_cast<UINT>(std::strlen(szText)), nullptr, nullptr, 0, &pCode,
                                  nullptr)))
        return nullptr;
    GDRV_st_Shader* pst = GDRV_fn_pstCreatePixelShaderFromBuffer(pCode);
    if (pst)
        pst->m_uwRefCount = 1;
    return pst;
}

// Takes the pointer by reference and clears it, so a second release of the same holder does
// nothing.
void ReleaseMaterial(MAT_st_Material*& pst)
{
    if (pst)
        MAT_fn_lReleaseMaterial(pst);
    pst = nullptr;
}

}  // namespace

// Overwrites the live fade without releasing what it points at, so it is meant for a fade that
// holds nothing. The pending record is left alone.
REN_st_Fade* REN_fn_pstInitFade()
{
    REN_g_stFade = {};
    REN_g_stFade.m_pstOps = &kFadeOps;
    return &REN_g_stFade;
}

// Runs on every taken start, but m_bCreated makes the later calls return at once. Without a device
// the flag stays 0, so the next start tries again.
void REN_fn_vCreateFadeObjects(REN_st_Fade* p)
{
    if (!p || p->m_bCreated)
        return;
    const GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (!poDriver || !poDriver->m_pDevice)
        return;
    p->m_pDevice = poDriver->m_pDevice;
    // A program that does not assemble leaves its shader unset: the fade then
    // draws without it (or not at all) while its timing still runs.
    p->m_pImageShader = Assemble(REN_C_szFadeBlurShader);
    p->m_pColourShader = Assemble(REN_C_szFadeColourShader);
    const D3DVERTEXELEMENT9 astImage[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
        {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END(),
    };
    const D3DVERTEXELEMENT9 astColour[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
        {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
        D3DDECL_END(),
    };
    if (FAILED(p->m_pDevice->CreateVertexDeclaration(astImage, &p->m_pImageDeclaration)))
        p->m_pImageDeclaration = nullptr;
    if (FAILED(p->m_pDevice->CreateVertexDeclaration(astColour, &p->m_pColourDeclaration)))
        p->m_pColourDeclaration = nullptr;
    // Without present parameters the size keeps its earlier value, which is 0 after
    // initialisation, and the quads then cover nothing.
    if (const D3DPRESENT_PARAMETERS* pst = poDriver->m_pstPresentParameters) {
        p->m_uwWidth = static_cast<u16>(pst->BackBufferWidth);
        p->m_uwHeight = static_cast<u16>(pst->BackBufferHeight);
    }
    const f32 w = p->m_uwWidth, h = p->m_uwHeight;
    // Each entry is x, y, u, v in triangle-strip order. At 1280 by 720 the corners are (0,0),
    // (1280,0), (0,720) and (1280,720), giving triangles 0-1-2 and 1-2-3.
    const f32 afCorners[4][4] = {{0, 0, 0, 0}, {w, 0, 1, 0}, {0, h, 0, 1}, {w, h, 1, 1}};
    for (u32 i = 0; i < 4; ++i) {
        p->m_astImageQuad[i] = {afCorners[i][0], afCorners[i][1], 0.0f, 1.0f, afCorners[i][2], afCorners[i][3]};
        p->m_astColourQuad[i] = {afCorners[i][0], afCorners[i][1], 0.0f, 1.0f, p->m_ulColour};
    }
    // Set even if a shader or declaration failed, so the failure is not retried on each start. The
    // draw checks every pointer it needs instead.
    p->m_bCreated = 1;
}

// Draws the image first, opaque, then blends the colour over it. It does nothing if the driver has
// moved to another device, because the shaders and declarations belong to the one stored at
// creation.
void REN_fn_vDrawFade(REN_st_Fade* p)
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (!p || !p->m_pDevice || !poDriver || poDriver->m_pDevice != p->m_pDevice)
        return;
    const bool bImage = p->m_bImage && p->m_pImageShader && p->m_pImageDeclaration && p->m_pstImageTexture;
    // The colour overlay needs only its own shader and declaration, so a
    // plain colour fade shows without a loading-screen image.
    const bool bColour = p->m_bColourFade && p->m_pColourShader && p->m_pColourDeclaration;
    if (!bImage && !bColour)
        return;
    IDirect3DDevice9* pDevice = p->m_pDevice;
    for (u32 ul : {D3DRS_ZENABLE, D3DRS_CULLMODE, D3DRS_ALPHABLENDENABLE, D3DRS_ALPHATESTENABLE})
        poDriver->vPushRenderState(ul);
    GDRV_fn_vSetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    const f32 afNoRamp[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    // One register is four floats, so this reads m_fContrast and the twelve bytes after it; the
    // blur shader uses c1.x alone. Contrast 1 leaves a colour as it is, while contrast 2 turns
    // 0.75 into 1.0 and 0.25 into 0.
    GDRV_fn_vSetPixelShaderConstants(1, p->m_bContrastRamp ? &p->m_fContrast : afNoRamp, 1);
    // Pre-transformed vertices: no vertex shader.
    GDRV_fn_vSetVertexShader(nullptr);
    if (bImage) {
        GDRV_fn_vSetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        GDRV_fn_vSetRenderState(D3DRS_ZENABLE, FALSE);
        GDRV_fn_vSetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        poDriver->vSetPixelShader(p->m_pImageShader);
        GDRV_fn_vBindVertexDeclaration(p->m_pImageDeclaration);
        GDRV_fn_vSetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        GDRV_fn_vSetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        GDRV_fn_vSetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        // A strength above 1 carries the taps past the centre. With u = 0, centre 0.5 and strength
        // 3 the last tap lands at 1.5, where clamping repeats the edge texel instead of wrapping
        // round.
        GDRV_fn_vSetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        GDRV_fn_vSetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        GDRV_fn_vBindTexture(0, p->m_pstImageTexture);
        // Becomes c0. The shader reads x, y and z; the scale in w does not affect the picture.
        const f32 afBlur[4] = {p->m_fBlurCentreX, p->m_fBlurCentreY, p->m_fBlurStrength, p->m_fBlurScale};
        GDRV_fn_vSetPixelShaderConstants(0, afBlur, 1);
        pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, p->m_astImageQuad, sizeof(REN_st_FadeImageVertex));
        GDRV_fn_vSetTexture(0, nullptr);
    }
    if (bColour) {
        // The alpha changes from update to update, so the vertices are recoloured before each
        // draw.
        for (REN_st_FadeColourVertex& st : p->m_astColourQuad)
            st.m_ulColour = p->m_ulColour;
        poDriver->vSetPixelShader(p->m_pColourShader);
        GDRV_fn_vBindVertexDeclaration(p->m_pColourDeclaration);
        GDRV_fn_vSetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        poDriver->vSetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
        pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, p->m_astColourQuad, sizeof(REN_st_FadeColourVertex));
    }
    // Popped in the reverse of the order in which they were pushed. A state added to one list must
    // be added to the other.
    for (u32 ul : {D3DRS_ALPHATESTENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_CULLMODE, D3DRS_ZENABLE})
        poDriver->vPopRenderState(ul);
}

// Ends a run but keeps the shaders, declarations and m_bCreated, so the next start reuses them.
// The texture pointer is borrowed from the material and has to be cleared along with it.
void REN_fn_vStopFade(REN_st_Fade* p)
{
    if (!p)
        return;
    ReleaseMaterial(p->m_pstMaterial);
    p->m_pstImageTexture = nullptr;
    p->m_bActive = 0;
}

// Full teardown. m_bActive and the timers stay as they are, so a running fade still counts down,
// only without drawing. The next taken start brings kFadeOps back and creates the objects again.
void REN_fn_vReleaseFadeObjects(REN_st_Fade* p)
{
    if (!p)
        return;
    GDRV_fn_vReleaseShader(p->m_pImageShader);
    GDRV_fn_vReleaseShader(p->m_pColourShader);
    p->m_pImageShader = p->m_pColourShader = nullptr;
    for (IDirect3DVertexDeclaration9** pp : {&p->m_pImageDeclaration, &p->m_pColourDeclaration}) {
        if (*pp)
            (*pp)->Release();
        *pp = nullptr;
    }
    ReleaseMaterial(p->m_pstMaterial);
    p->m_pstImageTexture = nullptr;
    p->m_pDevice = nullptr;
    p->m_bCreated = 0;
    p->m_pstOps = &kBaseOps;
}

// Takes a reference of its own and leaves the caller's untouched. The image comes from the first
// slot of the first layer, with an override preferred to the base texture. Null just drops the
// current image.
void REN_fn_vSetFadeMaterial(MAT_st_Material* pstMaterial, REN_st_Fade* p)
{
    if (!p)
        return;
    // The new holder first: the fade may hold this material already. One
    // whose count refuses it leaves the fade with its own.
    if (pstMaterial && !MAT_fn_bAddMaterialReference(pstMaterial))
        return;
    ReleaseMaterial(p->m_pstMaterial);
    p->m_pstImageTexture = nullptr;
    if (!pstMaterial)
        return;
    p->m_pstMaterial = pstMaterial;
    if (pstMaterial->m_ucLayerCount == 0 || !pstMaterial->m_pstLayers || pstMaterial->m_pstLayers[0].m_ucSlotCount == 0)
        return;
    TEX_st_TextureHolder* pstHolder = &pstMaterial->m_pstLayers[0].m_pstSlots[0].m_stHolder;
    const TEX_st_Texture* pstTexture = pstHolder->m_pstOverride ? pstHolder->m_pstOverride : pstHolder->m_pstBase;
    if (!pstTexture || !pstTexture->m_pTexture) {
        if (TEX_st_TextureManager* pstManager = TEX_fn_pstGetTextureManager())
            TEX_fn_vBindMaterialTexture(pstManager, pstHolder);
        pstTexture = pstHolder->m_pstBase;
    }
    // Without a texture the material stays held and the image is not drawn.
    p->m_pstImageTexture = pstTexture ? pstTexture->m_pTexture : nullptr;
}

void REN_fn_vTakePendingFade()
{
    REN_st_Fade* p = &REN_g_stFade;
    Pending st;
    {
        const std::lock_guard<std::mutex> oLock(s_oPendingLock);
        if (!s_stPending.m_ucChanged)
            return;
        st = s_stPending;
        s_stPending.m_ucChanged = 0;
        s_stPending.m_pstMaterial = nullptr;  // its reference moves here
    }
    if (st.m_ucChanged & kStart) {
        // The setter adds a reference and the next line gives back the one the pending record
        // carried, so the fade ends up with exactly one.
        REN_fn_vSetFadeMaterial(st.m_pstMaterial, p);
        ReleaseMaterial(st.m_pstMaterial);
        if (!p->m_pstOps)
            p->m_pstOps = &kFadeOps;
        // The base table is in place after a release. It has to be swapped before the create call
        // below, which would otherwise do nothing.
        if (p->m_pstOps->m_pfnCreate == &NoOp)
            p->m_pstOps = &kFadeOps;
        p->m_pstOps->m_pfnCreate(p);
        p->m_bContrastRamp = st.m_bContrastRamp;
        p->m_bColourFade = st.m_bColourFade;
        p->m_bImage = st.m_bImage;
        p->m_bActive = st.m_bActive;
    }
    if (st.m_ucChanged & kContrast) {
        p->m_fContrast = st.m_fContrast;
        p->m_fContrastRate = st.m_fContrastRate;
    }
    if (st.m_ucChanged & kColour) {
        p->m_bFadeToColour = st.m_bFadeToColour;
        p->m_ulColour = st.m_ulColour;
        p->m_fDelay = st.m_fDelay;
        // Counts down, while m_fFadeDuration keeps the full length as the divisor for the alpha.
        p->m_fFadeLeft = st.m_fFadeLength;
        p->m_fHoldLeft = st.m_fHoldLength;
        p->m_fFadeElapsed = 0.0f;
        p->m_fFadeDuration = st.m_fFadeLength;
    }
    if (st.m_ucChanged & kBlur) {
        p->m_fBlurCentreX = st.m_fBlurCentreX;
        p->m_fBlurCentreY = st.m_fBlurCentreY;
        p->m_fBlurStrength = st.m_fBlurStrength;
        p->m_fBlurScale = st.m_fBlurScale;
        p->m_fBlurTime = 0.0f;
    }
}

void REN_fn_vUpdateFade()
{
    REN_fn_vTakePendingFade();
    REN_st_Fade* p = &REN_g_stFade;
    if (!p->m_bActive)
        return;
    if (p->m_pstOps && p->m_pstOps->m_pfnDraw)
        p->m_pstOps->m_pfnDraw(p);
    const f32 dt = ENG_fn_pdGetClock()->m_fRealFrameTime;
    if (p->m_bContrastRamp)
        p->m_fContrast += p->m_fContrastRate;  // per frame, whatever its length
    if (p->m_bColourFade) {
        // One phase is served per update and an overshoot is not carried over. A delay of 0.05
        // with a frame of 0.1 ends at -0.05, and the fade starts from zero on the next update.
        // During the delay the colour keeps the alpha the script passed.
        if (p->m_fDelay > 0.0f) {
            p->m_fDelay -= dt;
        } else if (p->m_fFadeLeft > 0.0f) {
            f32 d = p->m_fFadeDuration > 0.0f ? p->m_fFadeElapsed / p->m_fFadeDuration : 1.0f;
            d = Trov::ClampFloat(d, 0.0f, 1.0f, 1.0f);
            // With duration 2 and 0.5 elapsed, d is 0.25: fading to the colour gives alpha 63,
            // fading from it gives 191. The cast truncates.
            const u32 ulAlpha = static_cast<u32>((p->m_bFadeToColour ? d : 1.0f - d) * 255.0f);
            p->m_ulColour = (p->m_ulColour & 0x00FFFFFFu) | (ulAlpha << 24);
            p->m_fFadeElapsed += dt;
            p->m_fFadeLeft -= dt;
        } else if (p->m_fHoldLeft > 0.0f) {
            // The ramp uses the time before this frame is added, so a fade to the colour stops
            // short of full. Length 1 in frames of 0.25 gives 0, 63, 127 and 191, and the hold
            // then shows 255.
            p->m_ulColour |= 0xFF000000u;
            p->m_fHoldLeft -= dt;
        }
    }
    if (p->m_bImage) {
        p->m_fBlurTime += dt;
        // With scale 0.5 the strength is 0 at time 0, 0.5 at time 1 and 1.5 at time 2.
        p->m_fBlurStrength = (std::exp2(p->m_fBlurTime) - 1.0f) * p->m_fBlurScale;
    }
    // Tested whatever parts are switched on, but the three timers run down only under
    // m_bColourFade. A start with all of them already at zero is therefore drawn once and stopped.
    if (p->m_fDelay <= 0.0f && p->m_fFadeLeft <= 0.0f && p->m_fHoldLeft <= 0.0f) {
        if (p->m_pstOps && p->m_pstOps->m_pfnStop)
            p->m_pstOps->m_pfnStop(p);
        {
            // Scripts see it stopped unless they started it again meanwhile.
            const std::lock_guard<std::mutex> oLock(s_oPendingLock);
            if (!(s_stPending.m_ucChanged & kStart))
                s_stPending.m_bActive = 0;
        }
        if (!REN_g_bSuppressFadeRebuild)
            if (WOR_st_World* pWorld = WOR_fn_pstGetCurrentWorld())
                pWorld->m_ucViewportsChanged = 1;
        REN_g_bSuppressFadeRebuild = 0;
    }
}

// Returns whether an image will be used, which needs both the request and a waiting capture. The
// capture is taken even when no image was asked for, and the fade then holds it until it stops.
bool REN_fn_bStartFade(u8 bContrastRamp, u8 bColourFade, u8 bImage)
{
    // The capture waiting for a screen transition becomes the image; the
    // driver takes its loading lock around the hand-over.
    MAT_st_Material* pstMaterial = GDRV_fn_pstTakeCapture(1);
    MAT_st_Material* pstPrevious = nullptr;
    bool bImageOn = false;
    {
        const std::lock_guard<std::mutex> oLock(s_oPendingLock);
        // A start that Draw has not taken yet still owns a material. It is swapped out here and
        // released once the lock is gone.
        pstPrevious = s_stPending.m_pstMaterial;
        s_stPending.m_pstMaterial = pstMaterial;
        s_stPending.m_bContrastRamp = bContrastRamp ? 1 : 0;
        s_stPending.m_bColourFade = bColourFade ? 1 : 0;
        s_stPending.m_bImage = bImage && pstMaterial ? 1 : 0;
        // The flags were reduced to 0 or 1 above, so the OR is too. If all are 0, taking this
        // start switches a running fade off.
        s_stPending.m_bActive = s_stPending.m_bContrastRamp | s_stPending.m_bColourFade | s_stPending.m_bImage;
        s_stPending.m_ucChanged |= kStart;
        bImageOn = s_stPending.m_bImage != 0;
    }
    // A start never taken gives its material back.
    ReleaseMaterial(pstPrevious);
    return bImageOn;
}

// Answers true as soon as a start is recorded, before Draw has taken it.
bool REN_fn_bIsFadeActive()
{
    const std::lock_guard<std::mutex> oLock(s_oPendingLock);
    return s_stPending.m_bActive != 0;
}

void REN_fn_vSetFadeContrast(f32 fContrast, f32 fRate)
{
    const std::lock_guard<std::mutex> oLock(s_oPendingLock);
    s_stPending.m_fContrast = fContrast;
    s_stPending.m_fContrastRate = fRate;
    s_stPending.m_ucChanged |= kContrast;
}

// Restarts the timing from the delay, even in the middle of a fade. It does not start one: on an
// idle fade the values wait for the next start.
void REN_fn_vSetColourFade(u8 bFadeToColour, u32 ulColour, f32 fDelay, f32 fFadeLength, f32 fHoldLength)
{
    const std::lock_guard<std::mutex> oLock(s_oPendingLock);
    s_stPending.m_bFadeToColour = bFadeToColour ? 1 : 0;
    s_stPending.m_ulColour = ulColour;
    s_stPending.m_fDelay = fDelay;
    s_stPending.m_fFadeLength = fFadeLength;
    s_stPending.m_fHoldLength = fHoldLength;
    s_stPending.m_ucChanged |= kColour;
}

// Also sets the blur time back to zero when taken, so the strength grows from the beginning again.
void REN_fn_vSetFadeBlur(f32 fCentreX, f32 fCentreY, f32 fStrength, f32 fScale)
{
    const std::lock_guard<std::mutex> oLock(s_oPendingLock);
    s_stPending.m_fBlurCentreX = fCentreX;
    s_stPending.m_fBlurCentreY = fCentreY;
    s_stPending.m_fBlurStrength = fStrength;
    s_stPending.m_fBlurScale = fScale;
    s_stPending.m_ucChanged |= kBlur;
}
