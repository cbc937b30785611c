// The game's drawing of its images, rectangle shapes and texts: quads
// written straight into the menu batches (gui_draw.h).
#include <cmath>

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/displaystack.h"
#include "ExternLibs/kelst/Include/Common/kelst/matrixstack.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "engine/graphicdxkit/guinterface/gui_draw.h"
#include "engine/graphicdxkit/guinterface/gui_host.h"
#include "engine/graphicdxkit/guinterface/gui_pooled_objects.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/render/ren_draw_setup.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "platform/d3d9/d3d9.h"
#include "trov/core/trov_float_cast.h"

namespace {

constexpr const char* kSource = "gui_widgets";
constexpr f32 kDegreesToRadians = 0.017453292f;
constexpr u8 kTexturedVertexShader = 5;
constexpr u32 kImageBlendModes = 27;

// The destination-colour factors, which the device header does not name.
constexpr u16 kBlendDestColor = 9;
constexpr u16 kBlendInvDestColor = 10;

// One row of the table below, which Image::Draw indexes by blend mode, so the order of the rows is
// part of the data. The row supplies the two blend factors and the pixel shader of the batch
// state.
struct ImageBlend {
    u16 m_uwSource;
    u16 m_uwDest;
    u8 m_ucPixelShader;
};

// By blend mode 0 to 21; 22 to 26 draw as "Normal".
constexpr ImageBlend kImageBlends[22] = {
    {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0},     {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 11},
    {D3DBLEND_ONE, D3DBLEND_ZERO, 0},                  {D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, 12},
    {D3DBLEND_ZERO, D3DBLEND_INVSRCALPHA, 0},          {D3DBLEND_INVSRCCOLOR, D3DBLEND_INVSRCCOLOR, 0},
    {D3DBLEND_INVSRCCOLOR, D3DBLEND_INVSRCCOLOR, 9},   {D3DBLEND_INVSRCCOLOR, D3DBLEND_INVSRCCOLOR, 10},
    {kBlendDestColor, D3DBLEND_ONE, 0},             {kBlendDestColor, D3DBLEND_ONE, 9},
    {kBlendDestColor, D3DBLEND_ONE, 10},            {D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, 0},
    {D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, 9},          {D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, 10},
    {D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR, 0},           {D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR, 9},
    {D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR, 10},          {D3DBLEND_ONE, D3DBLEND_ONE, 0},
    {D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR, 0},      {kBlendInvDestColor, D3DBLEND_INVSRCCOLOR, 0},
    {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, 0},             {kBlendDestColor, D3DBLEND_SRCCOLOR, 0},
};

// The library's 4-bit addressing as the device's.
s16 Addressing(u32 ulMode)
{
    // The device numbers its modes in a row from wrap = 1, so 0 becomes wrap (1), 1 mirror (2), 2
    // clamp (3) and 3 border (4). Values from 4 up fall back to wrap.
    return ulMode <= 3 ? static_cast<s16>(ulMode + D3DTADDRESS_WRAP) : static_cast<s16>(D3DTADDRESS_WRAP);
}

// Answers the identity both without a matrix stack and when the stack is not the game's own class,
// so the drawing code needs no check of its own.
const GUI_st_Transform2D& TopTransform()
{
    // Static because the function hands out a reference, which has to outlive the call.
    static const GUI_st_Transform2D kIdentity = {1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f};
    const GUI_cl_MatrixStack* poStack =
        kelst::MatrixStack::Exists() ? dynamic_cast<const GUI_cl_MatrixStack*>(kelst::MatrixStack::Get()) : nullptr;
    return poStack ? poStack->stTop() : kIdentity;
}

// Index i is the same corner in both arrays, and in the colour and texture arrays that WriteQuad
// takes beside them.
struct Corners {
    f32 m_afX[4];
    f32 m_afY[4];
};

// The quad order: (xMin, yMin), (xMin, yMax), (xMax, yMax), (xMax, yMin).
Corners QuadCorners(f32 fXMin, f32 fXMax, f32 fYMin, f32 fYMax)
{
    // Indices 0 and 2 are diagonally opposite, which Turn relies on to find the centre.
    return {{fXMin, fXMin, fXMax, fXMax}, {fYMin, fYMax, fYMax, fYMin}};
}

// Turns the corners by the 2x2 part m about their centre, then moves them.
void Turn(Corners& stCorners, f32 fM00, f32 fM01, f32 fM10, f32 fM11, f32 fTx, f32 fTy)
{
    // The midpoint of a diagonal is the centre. It is taken before the loop, which overwrites the
    // corners it comes from.
    const f32 fPx = (stCorners.m_afX[0] + stCorners.m_afX[2]) * 0.5f;
    const f32 fPy = (stCorners.m_afY[0] + stCorners.m_afY[2]) * 0.5f;
    for (u32 i = 0; i < 4; ++i) {
        const f32 fDx = stCorners.m_afX[i] - fPx;
        const f32 fDy = stCorners.m_afY[i] - fPy;
        // Offsets are row vectors times m. For a quarter turn m is (0, 1, -1, 0), and a corner 10
        // to the right of the centre, offset (10, 0), lands at (0, 10).
        stCorners.m_afX[i] = fTx + fDx * fM00 + fDy * fM10 + fPx;
        stCorners.m_afY[i] = fTy + fDx * fM01 + fDy * fM11 + fPy;
    }
}

// Fills four consecutive vertices, so the caller must have reserved that many from pstQuad on.
// Corner i takes colour i and texture place i.
void WriteQuad(GUI_st_ScreenVertex* pstQuad, const Corners& stCorners, const u32 (&aulColors)[4], const f32 (&afU)[4],
               const f32 (&afV)[4])
{
    const s16 wZ = GUI_fn_wScreenDepth();
    for (u32 i = 0; i < 4; ++i) {
        GUI_st_ScreenVertex& st = pstQuad[i];
        // A corner past the screen's 16 bits (a pen at the end of the range,
        // a scale or matrix without bound) stays past its edge.
        st.m_wX = Trov::FloatToInt<s16>(stCorners.m_afX[i]);
        st.m_wY = Trov::FloatToInt<s16>(stCorners.m_afY[i]);
        st.m_wZ = wZ;
        st.m_wW = 1;
        st.m_ulColor = GUI_fn_ulScreenColor(aulColors[i]);
        // Texture places repeat every 64 units.
        st.m_uwU = static_cast<u16>(Trov::FloatToInt<s32>(afU[i] * 1024.0f));
        // Texture places are fixed point with 1,024 steps to the unit: 1.5 is stored as 1536.
        // Going through s32 keeps the low 16 bits of a negative place, so -0.25 gives -256 and is
        // stored as 65280, which is 63.75, the same place 64 units on. A direct conversion of a
        // negative float to u16 would be undefined.
        st.m_uwV = static_cast<u16>(Trov::FloatToInt<s32>(afV[i] * 1024.0f));
    }
}

// Copies the values scripts left pending into the state itself, each only when its mask bit is
// set, so fields without a bit keep what the state already holds.
void ApplyOverrides(GUI_cl_Image& roImage, kelst::ImageState& roState)
{
    kelst::ImageStateProperties& stImage = roState.GetImageProperties();
    kelst::Rect& stRect = roState.GetRectProperties().m_rect;
    const u32 ulMask = roImage.m_ulPendingMask;
    if (ulMask & GUI_C_ulImageOverrideUScale)
        stImage.m_uScale = roImage.m_fUScale;
    if (ulMask & GUI_C_ulImageOverrideVScale)
        stImage.m_vScale = roImage.m_fVScale;
    if (ulMask & GUI_C_ulImageOverrideUOffset)
        stImage.m_uOffset = roImage.m_fUOffset;
    if (ulMask & GUI_C_ulImageOverrideVOffset)
        stImage.m_vOffset = roImage.m_fVOffset;
    // The move comes before the size because the far edges below are measured from xMin and yMin
    // as they stand at that point.
    if (ulMask & GUI_C_ulImageOverridePosition) {
        const kelst::Point stPosition = {roImage.m_wX, roImage.m_wY};
        roState.SetPosition(&stPosition);
    }
    if (ulMask & GUI_C_ulImageOverrideRotation)
        roState.GetRotationProperties().m_angle = roImage.m_fRotation;
    // Width and height have a bit each, so one can change alone. With xMin 100 and a width of 50,
    // xMax becomes 150 and yMax is untouched.
    if (ulMask & GUI_C_ulImageOverrideWidth)
        stRect.xMax = static_cast<kelst::Int16>(stRect.xMin + roImage.m_wWidth);
    if (ulMask & GUI_C_ulImageOverrideHeight)
        stRect.yMax = static_cast<kelst::Int16>(stRect.yMin + roImage.m_wHeight);
    // Each override is used once: later draws leave the state alone until new bits are set.
    roImage.m_ulPendingMask = 0;
}

}  // namespace

// Finds the texture first, then applies pending overrides, selects the batch and writes a single
// quad. The early returns come before any override is applied or any batch is touched.
void GUI_cl_Image::Draw()
{
    kelst::State* poState = GetCurrentState();
    const bool bImageState = poState && poState->IsKindOf(kelst::StateType(kelst::StateType::IMAGE_STATE));
    // The test after the assertion is still needed, as the static_cast below is valid only for an
    // image state.
    KELST_ASSERT_AS(kSource, bImageState, "m_state != 0");
    if (!bImageState || !kelst::DisplayStack::Exists())
        return;
    kelst::ImageState& roState = *static_cast<kelst::ImageState*>(poState);
    bool bVisible = false;
    // The top byte of a colour is its opacity. One corner that is not fully transparent is enough
    // to draw, since colours blend across the quad.
    for (kelst::Int32 i = 0; i < kelst::ImageStateProperties::NB_COLORS; ++i)
        bVisible = bVisible || (roState.GetColor(i) >> 24) != 0;
    if (!bVisible)
        return;
    kelst::DisplayStack* poDisplay = kelst::DisplayStack::Get();
    // A material set on the display stack takes precedence over the image's own, for the texture
    // here and for the texture span further down.
    kelst::Material* poMaterial = poDisplay->GetMaterial() ? poDisplay->GetMaterial() : GetMaterial();
    const GUI_cl_Texture* poTexture = poMaterial ? dynamic_cast<const GUI_cl_Texture*>(poMaterial->GetTexture()) : nullptr;
    const TEX_st_Texture* pstTexture = poTexture ? poTexture->pstGetTexture() : nullptr;
    // The menu texture must exist even when a render material will replace it below: without one
    // the image is not drawn at all.
    if (!pstTexture)
        return;
    // A render material shows what the renderer shows for its last layer.
    const GUI_cl_Material* poGameMaterial = dynamic_cast<const GUI_cl_Material*>(poMaterial);
    const MAT_st_Material* pstRender = poGameMaterial ? poGameMaterial->m_pstRenderMaterial : nullptr;
    // The layer count is tested before 1 is taken from it, so the index cannot go below 0. With
    // three layers, layer 2 is used. If that layer has no slots the menu texture stays, but if it
    // has slots and yields no texture, nothing is drawn.
    if (pstRender && pstRender->m_ucLayerCount && pstRender->m_pstLayers &&
        pstRender->m_pstLayers[pstRender->m_ucLayerCount - 1].m_ucSlotCount) {
        pstTexture = REN_fn_pGetLayerTexture(&pstRender->m_pstLayers[pstRender->m_ucLayerCount - 1]);
        if (!pstTexture)
            return;
    }
    // Applied only once the image is sure to have a texture, so overrides on an image that
    // returned earlier stay pending for a later draw. It must precede the reads of the texture
    // span, rectangle and rotation below.
    ApplyOverrides(*this, roState);
    poDisplay->ClearChanged();
    poDisplay->SetRenderCache(0, GetProperties().m_blendMode);

    // The mode is read as a signed byte, and values outside 0 to 26 become 0: 255 reads as -1 and
    // gives 0. Mode 24 stays 24 in the batch state but takes its factors and shader from row 0,
    // because the table ends at 21.
    const s8 cBlend = static_cast<s8>(GetProperties().m_blendMode);
    const u32 ulBlend = cBlend < 0 || static_cast<u32>(cBlend) >= kImageBlendModes ? 0 : static_cast<u32>(cBlend);
    const ImageBlend& stBlend = kImageBlends[ulBlend < 22 ? ulBlend : 0];
    const GUI_st_BatchState stState = {.m_ucVertexShader = kTexturedVertexShader,
                                       .m_ucPixelShader = stBlend.m_ucPixelShader,
                                       .m_ucMaskMode = static_cast<u8>(poDisplay->GetMaskMode()),
                                       .m_ucBlendMode = static_cast<u8>(ulBlend),
                                       .m_uwSourceBlend = stBlend.m_uwSource,
                                       .m_uwDestBlend = stBlend.m_uwDest,
                                       .m_wAddressU = Addressing(GetProperties().m_uAddressing),
                                       .m_wAddressV = Addressing(GetProperties().m_vAddressing),
                                       .m_pstTexture = pstTexture};
    poDisplay->SetRenderCache(1, GetProperties().m_uAddressing);
    poDisplay->SetRenderCache(2, GetProperties().m_vAddressing);
    // Shapes waiting in the untextured batch go out first, so that what was drawn before this
    // image stays beneath it.
    GUI_fn_vFlushUntextured();
    GUI_fn_vSelectBatch(stState, GUI_C_ulImageBatch);

    u32 aulColors[4];
    for (kelst::Int32 i = 0; i < 4; ++i)
        aulColors[i] = GUI_fn_ulModulate(roState.GetColor(i));

    // The material cannot be null here, since the texture was reached through it. The span
    // includes any scale and offset overrides just applied.
    const kelst::Image::TextureSpan stSpan = GetTextureSpan(roState.GetImageProperties(), *poMaterial);
    const f32 fU = stSpan.m_u, fV = stSpan.m_v, fDu = stSpan.m_du, fDv = stSpan.m_dv;
    // Matches the order of QuadCorners: corners 0 and 1 share the xMin edge and so the starting u,
    // while corners 0 and 3 share the yMin edge and so the starting v.
    const f32 afU[4] = {fU, fU, fU + fDu, fU + fDu};
    const f32 afV[4] = {fV, fV + fDv, fV + fDv, fV};

    const GUI_st_Transform2D& stTop = TopTransform();
    const kelst::Rect& stRect = roState.GetRect();
    // The scale goes into the edges before turning, so the turn is about the centre of the scaled
    // rectangle: edges 10 and 30 at scale 2 become 20 and 60, with the centre at 40.
    Corners stCorners = QuadCorners(stRect.xMin * stTop.fSx, stRect.xMax * stTop.fSx, stRect.yMin * stTop.fSy,
                                    stRect.yMax * stTop.fSy);
    const f32 fAngle = roState.GetRotationProperties().m_angle * kDegreesToRadians;
    const f32 fCos = std::cos(fAngle), fSin = std::sin(fAngle);
    // The 2x2 part is the stack's matrix times the image's own rotation, the stack's applied
    // first. With an identity stack it reduces to (cos, sin, -sin, cos). Both act about the
    // image's centre, and only fTx and fTy move it.
    Turn(stCorners, stTop.fR00 * fCos - stTop.fR01 * fSin, stTop.fR00 * fSin + stTop.fR01 * fCos,
         stTop.fR10 * fCos - stTop.fR11 * fSin, stTop.fR10 * fSin + stTop.fR11 * fCos, stTop.fTx, stTop.fTy);
    // Without room in the batch the image is left out of this draw, though its overrides have
    // already been used up.
    if (GUI_st_ScreenVertex* pstQuad = GUI_fn_pAllocQuads(GUI_C_ulImageBatch, 1))
        WriteQuad(pstQuad, stCorners, aulColors, afU, afV);
}

// Draws the fill and the border as single-colour quads, up to five, all in the untextured batch.
// It returns before touching the batches when neither part is both switched on and at least partly
// opaque.
void GUI_cl_RectShape::Draw()
{
    kelst::State* poState = GetCurrentState();
    if (!poState || !poState->IsKindOf(kelst::StateType(kelst::StateType::RECTSHAPE_STATE)) ||
        !kelst::DisplayStack::Exists())
        return;
    const kelst::RectShapeState& roState = *static_cast<const kelst::RectShapeState*>(poState);
    const u32 ulFill = roState.GetStateProperties().m_color;
    const kelst::RectShapeStateProperties& stShape = roState.GetRectShapeProperties();
    const bool bFill = (GetProperties().m_flags & kelst::RectShapeProperties::FLAG_FILL) && (ulFill >> 24) != 0;
    const bool bBorder =
        (GetProperties().m_flags & kelst::RectShapeProperties::FLAG_BORDER) && (stShape.m_borderColor >> 24) != 0;
    if (!bFill && !bBorder)
        return;
    kelst::DisplayStack* poDisplay = kelst::DisplayStack::Get();
    poDisplay->SetRenderCache(0, 0);
    poDisplay->ClearChanged();

    const GUI_st_Transform2D& stTop = TopTransform();
    const kelst::Rect& stRect = roState.GetRect();
    // Here the translation goes straight into the edges, so the later call of Turn passes a move
    // of 0.
    const f32 fXMin = stRect.xMin * stTop.fSx + stTop.fTx, fXMax = stRect.xMax * stTop.fSx + stTop.fTx;
    const f32 fYMin = stRect.yMin * stTop.fSy + stTop.fTy, fYMax = stRect.yMax * stTop.fSy + stTop.fTy;
    const f32 fAngle = roState.GetRotationProperties().m_angle;
    const f32 fCos = std::cos(fAngle * kDegreesToRadians), fSin = std::sin(fAngle * kDegreesToRadians);
    // Quads follow the flags alone, not the opacity tested above: a fully transparent fill beside
    // a visible border still takes a quad.
    const bool bFillQuad = (GetProperties().m_flags & kelst::RectShapeProperties::FLAG_FILL) != 0;
    const bool bBorderQuads = (GetProperties().m_flags & kelst::RectShapeProperties::FLAG_BORDER) != 0;

    // The counterpart of the flush in Image::Draw: textured quads already waiting go out before
    // this shape, which keeps the drawing order.
    GUI_fn_vFlushTextured();
    GUI_fn_vSelectUntextured(poDisplay->GetMaskMode(), 0);

    // Room for one fill and four border strips. Another part would need larger arrays.
    Corners astQuads[5];
    u32 aulColors[5];
    u32 ulQuads = 0;
    if (bFillQuad) {
        astQuads[ulQuads] = QuadCorners(fXMin, fXMax, fYMin, fYMax);
        aulColors[ulQuads++] = GUI_fn_ulModulate(ulFill);
    }
    // The strips along yMin and yMax lie outside the rectangle, those along xMin and xMax inside
    // it. For x 10 to 110, y 20 to 60 and a width of 4 they cover y 16 to 20, x 10 to 14, y 60 to
    // 64 and x 106 to 110, so no two overlap at the corners.
    if (bBorderQuads) {
        const f32 fW = stShape.m_borderWidth;
        const u32 ulColor = GUI_fn_ulModulate(stShape.m_borderColor);
        astQuads[ulQuads] = QuadCorners(fXMin, fXMax, fYMin - fW, fYMin);
        aulColors[ulQuads++] = ulColor;
        astQuads[ulQuads] = QuadCorners(fXMin, fXMin + fW, fYMin, fYMax);
        aulColors[ulQuads++] = ulColor;
        astQuads[ulQuads] = QuadCorners(fXMin, fXMax, fYMax, fYMax + fW);
        aulColors[ulQuads++] = ulColor;
        astQuads[ulQuads] = QuadCorners(fXMax - fW, fXMax, fYMin, fYMax);
        aulColors[ulQuads++] = ulColor;
    }
    // All quads are reserved in one call, so the shape is drawn whole or not at all. The count is
    // at least 1, as one of the flags must be set to get here.
    GUI_st_ScreenVertex* pstQuads = GUI_fn_pAllocQuads(GUI_C_ulUntexturedBatch, ulQuads);
    if (!pstQuads)
        return;
    static constexpr f32 kNoUv[4] = {};
    for (u32 i = 0; i < ulQuads; ++i) {
        if (fAngle != 0.0f)
            Turn(astQuads[i], fCos, fSin, -fSin, fCos, 0.0f, 0.0f);
        const u32 aulCorner[4] = {aulColors[i], aulColors[i], aulColors[i], aulColors[i]};
        // Quad i starts at vertex 4 * i, so the third begins at vertex 8. The fill, when there is
        // one, comes first and the border strips follow it.
        WriteQuad(pstQuads + 4 * i, astQuads[i], aulCorner, kNoUv, kNoUv);
    }
}

// Puts a pending move into the current state just before the library draws the text, so the move
// already counts for this draw.
void GUI_cl_Text::Draw()
{
    if (m_bMovePending) {
        if (kelst::State* poState = GetCurrentState()) {
            const kelst::Point stPosition = {m_wMoveX, m_wMoveY};
            poState->SetPosition(&stPosition);
        }
        // Cleared even when there is no current state, in which case the move is dropped and not
        // kept for later.
        m_bMovePending = false;
    }
    kelst::Text::Draw();
}

namespace {

constexpr u8 kFontPixelShader = 0;
constexpr u8 kCoveragePixelShader = 2;
constexpr u8 kUnderlineVertexShader = 3;
constexpr u8 kUnderlinePixelShader = 1;
// Font page n draws through batch n, so this bounds both the batches selected and the batch a
// glyph may name.
constexpr u32 kFontPages = 4;

// Answers null when any link from page to material to texture is missing, or when the texture is
// not the game's own class. DrawString hands that null on to the batch state.
const TEX_st_Texture* PageTexture(const kelst::PixmapFont& roFont, u32 ulPage)
{
    const kelst::PixmapFont::Page* pstPage = roFont.GetPage(ulPage);
    const kelst::Material* poMaterial = pstPage ? pstPage->m_material : nullptr;
    const GUI_cl_Texture* poTexture = poMaterial ? dynamic_cast<const GUI_cl_Texture*>(poMaterial->GetTexture()) : nullptr;
    return poTexture ? poTexture->pstGetTexture() : nullptr;
}

// A glyph's corners from its edges in the font's upward units: the top ones
// sheared right, then turned and moved by the top transform (its scale
// aside).
Corners GlyphCorners(const GUI_st_Transform2D& stTop, f32 fLeft, f32 fRight, f32 fTop, f32 fBottom, f32 fShear)
{
    Corners stCorners = QuadCorners(fLeft, fRight, fTop, fBottom);
    // Corners 0 and 3 carry fTop. They are shifted before the transform, so the slant follows the
    // text when it is turned.
    stCorners.m_afX[0] += fShear;
    stCorners.m_afX[3] += fShear;
    for (u32 i = 0; i < 4; ++i) {
        const f32 fX = stCorners.m_afX[i], fY = stCorners.m_afY[i];
        // Unlike Turn, this rotates about the origin and not the quad's own centre, so the glyphs
        // of a turned line stay in line with one another.
        stCorners.m_afX[i] = stTop.fTx + fX * stTop.fR00 + fY * stTop.fR10;
        stCorners.m_afY[i] = stTop.fTy + fX * stTop.fR01 + fY * stTop.fR11;
    }
    return stCorners;
}

}  // namespace

// Draws exactly ulCount characters and looks for no terminator, so pwText must hold that many.
// Glyphs are sorted into one batch per font page, the underline follows, and everything is flushed
// before returning.
void GUI_cl_PixmapFont::DrawString(const kelst::UInt16* pwText, kelst::Int32 lX, kelst::Int32 lY,
                                   const kelst::FontDrawStyle& stStyle, kelst::Float32 fSpaceExtra,
                                   kelst::UInt32 ulCount)
{
    if (!GDRV_g_poDriver || (stStyle.m_color >> 24) == 0 || !pwText || !kelst::DisplayStack::Exists())
        return;
    kelst::DisplayStack* poDisplay = kelst::DisplayStack::Get();
    poDisplay->SetRenderCache(0, 0);
    poDisplay->ClearChanged();
    const f32 fScale = stStyle.m_scale;
    const kelst::Glyph* pstSpace = FindGlyph(' ');
    // The slant is a quarter of the space's advance: an advance of 8 at scale 2 shifts the top
    // corners by 4. A font without a space glyph draws its italics upright.
    const f32 fShear =
        (stStyle.m_flags & kelst::FontDrawStyle::ITALIC) && pstSpace ? pstSpace->m_advance * fScale * 0.25f : 0.0f;
    // Font positions grow upward and screen positions downward, so every y below is subtracted
    // from this height.
    const f32 fHeight = poDisplay->GetDisplayHeight();
    // Batches 0 to 3 are about to be given the font's pages, so what waits in the textured and
    // untextured batches goes out first and stays beneath the text.
    GUI_fn_vFlushTextured();
    GUI_fn_vFlushUntextured();

    const TEX_st_Texture* pstFirstPage = PageTexture(*this, 0);
    // The format of page 0 chooses the pixel shader for all pages of the font.
    const u8 ucPixelShader =
        pstFirstPage && pstFirstPage->m_ucFormat == TEX_C_ucFormatA8 ? kCoveragePixelShader : kFontPixelShader;
    const u8 ucMask = static_cast<u8>(poDisplay->GetMaskMode());
    for (u32 ulPage = 0; ulPage < kFontPages && ulPage < GetPageCount(); ++ulPage)
        GUI_fn_vSelectBatch({.m_ucVertexShader = kTexturedVertexShader, .m_ucPixelShader = ucPixelShader,
                             .m_ucMaskMode = ucMask, .m_ucBlendMode = 0, .m_uwSourceBlend = D3DBLEND_SRCALPHA,
                             .m_uwDestBlend = D3DBLEND_INVSRCALPHA, .m_wAddressU = D3DTADDRESS_WRAP,
                             .m_wAddressV = D3DTADDRESS_WRAP, .m_pstTexture = PageTexture(*this, ulPage)},
                            ulPage);

    const GUI_st_Transform2D& stTop = TopTransform();
    const bool bBold = (stStyle.m_flags & kelst::FontDrawStyle::BOLD) != 0;
    const u32 aulColors[4] = {stStyle.m_color, stStyle.m_color, stStyle.m_color, stStyle.m_color};
    static constexpr f32 kNoUv[4] = {};
    // The pen stays a float, so fractions of an advance add up along the line and are not rounded
    // at each glyph.
    f32 fPen = static_cast<f32>(lX);
    const f32 fPenY = static_cast<f32>(lY);
    for (kelst::UInt32 i = 0; i < ulCount; ++i) {
        const kelst::UInt16 uwCharacter = pwText[i];
        // Line feed (10) and carriage return (13) draw nothing and do not move the pen, and
        // neither does a character for which no glyph is found.
        const kelst::Glyph* pstGlyph = uwCharacter == 10 || uwCharacter == 13 ? nullptr : FindGlyph(uwCharacter);
        if (!pstGlyph)
            continue;
        // Files before 147 keep a glyph's page in the integer part of uMin.
        const u32 ulBatch = static_cast<u32>(Trov::FloatToInt<s32>(pstGlyph->m_uMin)) % kFontPages;
        const f32 fXOffset = pstGlyph->m_xOffset, fYOffset = pstGlyph->m_yOffset;
        const f32 fWidth = pstGlyph->m_width, fGlyphHeight = pstGlyph->m_height;
        // Bold reserves both of its quads together, so a glyph never gets only one of them.
        // Without room the glyph is left out, but the pen below still advances and the rest keep
        // their places.
        if (GUI_st_ScreenVertex* pstQuads = GUI_fn_pAllocQuads(ulBatch, bBold ? 2 : 1)) {
            // A u of 2.25 on page 2 keeps its whole part, because wrap addressing reads only the
            // fraction.
            const f32 afU[4] = {pstGlyph->m_uMin, pstGlyph->m_uMin, pstGlyph->m_uMax, pstGlyph->m_uMax};
            // The glyph's v runs opposite to the texture's, hence 1 - v: 0.25 is read at 0.75.
            const f32 afV[4] = {1.0f - pstGlyph->m_vMin, 1.0f - pstGlyph->m_vMax, 1.0f - pstGlyph->m_vMax,
                                1.0f - pstGlyph->m_vMin};
            // With height 480, pen y 100, scale 1, a y offset of 12 and a glyph height of 16, the
            // top is 480 - 112 = 368 and the bottom 480 - 96 = 384.
            WriteQuad(pstQuads,
                      GlyphCorners(stTop, fXOffset * fScale + fPen, (fXOffset + fWidth) * fScale + fPen,
                                   fHeight - (fYOffset * fScale + fPenY),
                                   fHeight - ((fYOffset - fGlyphHeight) * fScale + fPenY), fShear),
                      aulColors, afU, afV);
            // The second copy is shifted right and one font unit wider and taller: a glyph from 0
            // to 10 is drawn again from 0.5 to 11.5, and by half a unit more above and below.
            if (bBold)
                WriteQuad(pstQuads + 4,
                          GlyphCorners(stTop, (fXOffset + 0.5f) * fScale + fPen,
                                       (fXOffset + fWidth + 1.5f) * fScale + fPen,
                                       fHeight - ((fYOffset + 0.5f) * fScale + fPenY),
                                       fHeight - ((fYOffset - fGlyphHeight - 0.5f) * fScale + fPenY), fShear),
                          aulColors, afU, afV);
        }
        // Only the advance is scaled; tracking and the extra for spaces are added as given. An
        // advance of 8 at scale 2 with tracking 1 moves the pen by 17, and a space with an extra
        // of 3 by 20.
        fPen += pstGlyph->m_advance * fScale + stStyle.m_tracking + (uwCharacter == 32 ? fSpaceExtra : 0.0f);
    }

    if (stStyle.m_flags & kelst::FontDrawStyle::UNDERLINE) {
        const kelst::Glyph* pstFirst = ulCount ? FindGlyph(pwText[0]) : nullptr;
        // The underline starts at the first glyph's left edge, or at lX if there is none, and ends
        // where the loop left the pen, so it includes the last character's advance and tracking.
        const f32 fLeft = (pstFirst ? pstFirst->m_xOffset * fScale : 0.0f) + static_cast<f32>(lX);
        const f32 fThickness = GetUnderlineThickness() * 0.5f;
        f32 fTop = fHeight - ((GetUnderlinePosition() - fThickness) * fScale + fPenY);
        f32 fBottom = fHeight - ((GetUnderlinePosition() + fThickness) * fScale + fPenY);
        // A thickness of 0.4 becomes 1, so the line does not vanish when WriteQuad turns its
        // corners into integers.
        if (std::fabs(fBottom - fTop) < 1.0f)
            fBottom = fTop + 1.0f;
        GUI_fn_vSelectBatch({.m_ucVertexShader = kUnderlineVertexShader, .m_ucPixelShader = kUnderlinePixelShader,
                             .m_ucMaskMode = ucMask, .m_ucBlendMode = 0, .m_uwSourceBlend = D3DBLEND_SRCALPHA,
                             .m_uwDestBlend = D3DBLEND_INVSRCALPHA, .m_wAddressU = D3DTADDRESS_WRAP,
                             .m_wAddressV = D3DTADDRESS_WRAP,
                             .m_pstTexture = GetPageCount() ? PageTexture(*this, GetPageCount() - 1) : nullptr},
                            0);
        if (GUI_st_ScreenVertex* pstQuad = GUI_fn_pAllocQuads(0, 1)) {
            Corners stCorners = QuadCorners(fLeft, fPen, fTop, fBottom);
            for (u32 i = 0; i < 4; ++i) {
                stCorners.m_afX[i] += stTop.fTx;
                stCorners.m_afY[i] += stTop.fTy;
            }
            WriteQuad(pstQuad, stCorners, aulColors, kNoUv, kNoUv);
        }
    }
    GUI_fn_vFlushTextured();
    // Leaves cache entry 0 at a value outside blend modes 0 to 26, and so different from the 0 it
    // was given when the text began.
    poDisplay->SetRenderCache(0, 0xFFFFFFFFu);
}
