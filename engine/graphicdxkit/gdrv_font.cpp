// Bitmap fonts, the text context's font choice and metrics, the glyph cache
// and the layout of strings into glyph quads.
#include "engine/graphicdxkit/gdrv_font.h"

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/loa_types.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_geometry_materials.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

GDRV_st_TextContext* GDRV_g_pstTextContext = nullptr;

namespace {

constexpr u16 kTypeMaterial = 13364;
constexpr u32 kFontDataSize = 4 * 4 + GDRV_C_ulGlyphCount * 16;
constexpr f32 kVirtualWidth = 640.0f;
constexpr f32 kVirtualHeight = 480.0f;
constexpr f32 kTolerance = 0.000001f;
constexpr u8 kLineHeightGlyph = 'A';
constexpr u32 kWhite = 0xFFFFFFFF;

const GDRV_st_Glyph& GlyphOf(const GDRV_st_Font* pstFont, u8 ucChar)
{
    return pstFont->m_astGlyphs[ucChar];
}

// Width and height of a glyph at scale 1 (the texture's size over the
// virtual screen's).
f32 BaseWidth(const GDRV_st_TextContext* pstContext, u8 ucChar)
{
    u32 ulWidth = 0, ulHeight = 0;
    GDRV_fn_vGetFontTextureSize(pstContext->m_pstFont, &ulWidth, &ulHeight);
    const GDRV_st_Glyph& st = GlyphOf(pstContext->m_pstFont, ucChar);
    return (st.m_fRight - st.m_fLeft) * static_cast<f32>(ulWidth) / kVirtualWidth;
}

f32 BaseHeight(const GDRV_st_TextContext* pstContext, u8 ucChar)
{
    u32 ulWidth = 0, ulHeight = 0;
    GDRV_fn_vGetFontTextureSize(pstContext->m_pstFont, &ulWidth, &ulHeight);
    const GDRV_st_Glyph& st = GlyphOf(pstContext->m_pstFont, ucChar);
    return (st.m_fBottom - st.m_fTop) * static_cast<f32>(ulHeight) / kVirtualHeight;
}

f32 AdvanceAt(const GDRV_st_TextContext* pstContext, u8 ucChar, f32 fScale)
{
    const f32 fWidth = BaseWidth(pstContext, ucChar);
    switch (pstContext->m_lAdvanceMode) {
    case 0:
    case 2:
        return fScale * pstContext->m_fAspect * fWidth;
    case 1:
        return (BaseHeight(pstContext, ucChar) * pstContext->m_fAspect + fWidth) * fScale;
    default:
        return 0.0f;
    }
}

bool IsBreak(const char* sz, u32 i, u32 ulLength, u8 ucEscape)
{
    return i + 1 < ulLength && static_cast<u8>(sz[i]) == ucEscape && sz[i + 1] == 'n';
}

GDRV_st_Font* LoadedFont(u32 ulKey)
{
    return static_cast<GDRV_st_Font*>(BIG_fn_pGetObjectOfKey(ulKey, GDRV_C_uwTypeFont));
}

// Scripts choose fonts for their text objects on the AI task while a world's
// unload lets its fonts go on the main thread: each change of a font's count,
// a lookup that takes a reference, and the last release with its leaving the
// loader's table are one step under this lock.
std::mutex& FontCountLock()
{
    static std::mutex s_oLock;
    return s_oLock;
}

bool HoldFontLocked(GDRV_st_Font* pstFont)
{
    if (pstFont->m_uwRefCount == 0xFFFF) {
        static std::atomic<bool> s_bSaid{false};
        if (!s_bSaid.exchange(true))
            Trov::LogF(Trov::LogWarning, "GDRV: font %p has 65535 holders; a further holder does not keep it\n",
                       static_cast<void*>(pstFont));
        return false;
    }
    ++pstFont->m_uwRefCount;
    return true;
}

// One emitted character: where its quad goes.
struct Placed {
    u8 m_ucChar;
    u32 m_ulLine;
    f32 m_fPen;
};

}  // namespace

// ---- fonts ----

void* GDRV_fn_pstLoadFont(s32 lIndex, void*, u32, u32)
{
    const u32 ulSize = BIG_fn_ulOpenEntry(lIndex);
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    const auto Refuse = [lIndex](const char* szWhy) -> void* {
        LOA_fn_vReportRefusedEntry(lIndex, GDRV_C_uwTypeFont, szWhy);
        return nullptr;
    };
    if (ulSize == 0 || !pBuffer || !pBuffer->m_pstRecord)
        return Refuse("a font entry with no bytes");
    if (LOA_fn_ulReferenceCount(pBuffer) == 0)
        return Refuse("a font names no material");
    if (LOA_fn_ulRemaining(pBuffer) < kFontDataSize)
        return Refuse("a font entry shorter than a font's values and glyphs");
    // Only a render material may fill the material slot.
    const BIG_Key ulMaterialKey = LOA_fn_ulReadReference(pBuffer);
    if (BIG_fn_uwGetKeyType(ulMaterialKey) != kTypeMaterial)
        return Refuse("a font's material key is of another type than a render material");
    auto* pstFont = static_cast<GDRV_st_Font*>(ENG_fn_pAlignedAlloc16(sizeof(GDRV_st_Font)));
    if (!pstFont)
        return Refuse("no memory for the font");
    std::memset(pstFont, 0, sizeof *pstFont);
    for (u32& ul : pstFont->m_aulValues)
        ul = LOA_fn_ulReadInt(pBuffer);
    for (GDRV_st_Glyph& st : pstFont->m_astGlyphs) {
        st.m_fTop = LOA_fn_fReadFloat(pBuffer);
        st.m_fBottom = LOA_fn_fReadFloat(pBuffer);
        st.m_fLeft = LOA_fn_fReadFloat(pBuffer);
        st.m_fRight = LOA_fn_fReadFloat(pBuffer);
    }
    if (!LOA_fn_bResolveReference(ulMaterialKey, reinterpret_cast<void**>(&pstFont->m_pstMaterial), 1)) {
        ENG_fn_vAlignedFree16(pstFont);
        return Refuse("a font's material cannot be asked for");
    }
    return pstFont;
}

bool GDRV_fn_bAddFontReference(const void* pFont)
{
    if (!pFont)
        return false;
    const std::lock_guard<std::mutex> oGuard(FontCountLock());
    return HoldFontLocked(static_cast<GDRV_st_Font*>(const_cast<void*>(pFont)));
}

void GDRV_fn_vReleaseFont(GDRV_st_Font* pstFont)
{
    if (!pstFont)
        return;
    {
        const std::lock_guard<std::mutex> oGuard(FontCountLock());
        if (pstFont->m_uwRefCount > 1) {
            --pstFont->m_uwRefCount;
            return;
        }
        pstFont->m_uwRefCount = 0;
        // Out of the table before the lock opens: no lookup finds it from here.
        BIG_fn_bForgetObject(pstFont);
    }
    GDRV_fn_vReleaseMaterial(pstFont->m_pstMaterial);
    ENG_fn_vAlignedFree16(pstFont);
}

void GDRV_fn_vGetFontTextureSize(const GDRV_st_Font* pstFont, u32* pulWidth, u32* pulHeight)
{
    *pulWidth = *pulHeight = 0;
    if (pstFont)
        GDRV_fn_bMaterialTextureSize(pstFont->m_pstMaterial, pulWidth, pulHeight);
}

// ---- the text context ----

void GDRV_fn_vSetCurrentFont(GDRV_st_TextContext* pstContext, u32 ulFontKey)
{
    if (!pstContext)
        return;
    if (ulFontKey == BIG_C_ulNoKey) {
        GDRV_fn_vReleaseFont(pstContext->m_pstFont);
        pstContext->m_pstFont = nullptr;
        return;
    }
    GDRV_st_Font* pstFont = nullptr;
    {
        // Found and held in one step: a release on another task cannot free
        // it in between. A full count keeps the context's current font.
        const std::lock_guard<std::mutex> oGuard(FontCountLock());
        pstFont = LoadedFont(ulFontKey);
        if (!pstFont || !HoldFontLocked(pstFont))
            return;
    }
    GDRV_fn_vReleaseFont(pstContext->m_pstFont);
    pstContext->m_pstFont = pstFont;
}

void GDRV_fn_vSelectFont(u32 ulKey)
{
    GDRV_st_TextContext* pstContext = GDRV_g_pstTextContext;
    if (!pstContext || !pstContext->m_pstSlots)
        return;
    const GDRV_st_FontSlots& st = *pstContext->m_pstSlots;
    const GDRV_st_FontPair* apstSlots[8] = {&st.m_astStyles[0], &st.m_astStyles[1], &st.m_astStyles[2],
                                            &st.m_astStyles[3], &st.m_astStyles[4], &st.m_astStyles[5],
                                            &st.m_stSeventh,    &st.m_stEighth};
    for (const GDRV_st_FontPair* pstSlot : apstSlots)
        if (pstSlot->m_ulValue == ulKey && pstSlot->m_ulKey != BIG_C_ulNoKey) {
            GDRV_fn_vSetCurrentFont(pstContext, pstSlot->m_ulKey);
            return;
        }
    if (st.m_ulFontKey != BIG_C_ulNoKey)
        GDRV_fn_vSetCurrentFont(pstContext, st.m_ulFontKey);
}

void GDRV_fn_vSetTextState(u8 ucState, f32 fState, u8 ucColourMode, const u32* pulColours)
{
    GDRV_st_TextContext* pstContext = GDRV_g_pstTextContext;
    if (!pstContext)
        return;
    GDRV_st_TextState& st = pstContext->m_stState;
    st.m_ucState = ucState;
    st.m_fState = fState;
    st.m_ucColourMode = ucColourMode;
    if (ucColourMode && pulColours) {
        st.m_aulColours[0] = pulColours[0];
        st.m_aulColours[1] = pulColours[1];
    }
}

f32 GDRV_fn_fGlyphWidth(const GDRV_st_TextContext* pstContext, u8 ucChar)
{
    return pstContext && pstContext->m_pstFont ? BaseWidth(pstContext, ucChar) : 0.0f;
}

f32 GDRV_fn_fGlyphHeight(const GDRV_st_TextContext* pstContext, u8 ucChar)
{
    return pstContext && pstContext->m_pstFont ? BaseHeight(pstContext, ucChar) : 0.0f;
}

f32 GDRV_fn_fGlyphAdvance(const GDRV_st_TextContext* pstContext, u8 ucChar)
{
    return pstContext && pstContext->m_pstFont ? AdvanceAt(pstContext, ucChar, pstContext->m_fScale) : 0.0f;
}

f32 GDRV_fn_fTextBlockWidth(const char* szText, const GDRV_st_TextContext* pstContext)
{
    if (!szText || !pstContext || !pstContext->m_pstFont)
        return 0.0f;
    const u32 ulLength = static_cast<u32>(std::strlen(szText));
    f32 fWidest = 0.0f, fLine = 0.0f;
    for (u32 i = 0; i < ulLength; ++i) {
        if (IsBreak(szText, i, ulLength, pstContext->m_ucEscape)) {
            fWidest = std::max(fWidest, fLine);
            fLine = 0.0f;
            ++i;
            continue;
        }
        fLine += AdvanceAt(pstContext, static_cast<u8>(szText[i]), pstContext->m_fScale);
    }
    return std::max(fWidest, fLine);
}

f32 GDRV_fn_fTextBlockHeight(const char* szText, const GDRV_st_TextContext* pstContext)
{
    if (!szText || !pstContext || !pstContext->m_pstFont)
        return 0.0f;
    const u32 ulLength = static_cast<u32>(std::strlen(szText));
    u32 ulBreaks = 0;
    for (u32 i = 0; i < ulLength; ++i)
        if (IsBreak(szText, i, ulLength, pstContext->m_ucEscape)) {
            ++ulBreaks;
            ++i;
        }
    return pstContext->m_fScale * BaseHeight(pstContext, kLineHeightGlyph) * static_cast<f32>(1 + ulBreaks);
}

// ---- the glyph cache ----

GDRV_st_GlyphCacheEntry* GDRV_fn_pstFindGlyph(GDRV_st_TextContext* pstContext, u32 ulCount)
{
    if (!pstContext)
        return nullptr;
    auto* pstEntries = ENG_fn_pArrayData<GDRV_st_GlyphCacheEntry>(&pstContext->m_stGlyphCache);
    const u32 ulEntries = pstContext->m_stGlyphCache.m_ulCount;
    GDRV_st_GlyphCacheEntry* pstFound = nullptr;
    for (u32 i = 0; i < ulEntries && !pstFound; ++i)
        if (!(pstEntries[i].m_uwFlags & GDRV_C_uwGlyphEntryTaken) && pstEntries[i].m_uwCapacity == ulCount)
            pstFound = &pstEntries[i];
    for (u32 i = 0; i < ulEntries && !pstFound; ++i)
        if (!(pstEntries[i].m_uwFlags & GDRV_C_uwGlyphEntryTaken) && pstEntries[i].m_uwCapacity > ulCount)
            pstFound = &pstEntries[i];
    if (!pstFound)
        return GDRV_fn_pstCreateGlyphBuffers(pstContext, ulCount);
    pstFound->m_uwFlags |= GDRV_C_uwGlyphEntryTaken;
    return pstFound;
}

GDRV_st_GlyphCacheEntry* GDRV_fn_pstCreateGlyphBuffers(GDRV_st_TextContext* pstContext, u32 ulCount)
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (!pstContext || !poDriver || !poDriver->m_pDevice || ulCount == 0 || ulCount > GDRV_C_ulMaxTextLength)
        return nullptr;
    ENG_st_Array& stCache = pstContext->m_stGlyphCache;
    if (stCache.m_ulCount == stCache.m_ulCapacity &&
        !ENG_fn_bArrayResize(&stCache, sizeof(GDRV_st_GlyphCacheEntry), stCache.m_ulCount + 16))
        return nullptr;
    const u32 ulVertexBytes = ulCount * 4 * GDRV_C_ulGlyphVertexSize;
    GDRV_st_Buffer* pstVertices =
        GDRV_fn_pstNewVertexBufferObject(poDriver->hCreateVertexBuffer(0, ulVertexBytes), ulVertexBytes, 0);
    GDRV_st_Buffer* pstIndices = pstVertices ? GDRV_fn_pstCreateManagedIndexBuffer16(poDriver, ulCount * 6) : nullptr;
    if (!pstIndices) {
        GDRV_fn_vReleaseBuffer(pstVertices);
        return nullptr;
    }
    const GDRV_st_GlyphCacheEntry stEntry{pstVertices, pstIndices, static_cast<u16>(ulCount), GDRV_C_uwGlyphEntryTaken};
    return static_cast<GDRV_st_GlyphCacheEntry*>(
        ENG_fn_pArrayPush(&stCache, sizeof(GDRV_st_GlyphCacheEntry), &stEntry));
}

void GDRV_fn_vGiveBackGlyphEntry(GDRV_st_TextContext* pstContext, const GDRV_st_Buffer* pstVertices)
{
    if (!pstContext || !pstVertices)
        return;
    auto* pstEntries = ENG_fn_pArrayData<GDRV_st_GlyphCacheEntry>(&pstContext->m_stGlyphCache);
    for (u32 i = 0; i < pstContext->m_stGlyphCache.m_ulCount; ++i)
        if (pstEntries[i].m_pstVertices == pstVertices) {
            pstEntries[i].m_uwFlags &= static_cast<u16>(~GDRV_C_uwGlyphEntryTaken);
            return;
        }
}

void GDRV_fn_vReleaseGlyphCache(GDRV_st_TextContext* pstContext)
{
    if (!pstContext)
        return;
    auto* pstEntries = ENG_fn_pArrayData<GDRV_st_GlyphCacheEntry>(&pstContext->m_stGlyphCache);
    for (u32 i = 0; i < pstContext->m_stGlyphCache.m_ulCount; ++i) {
        GDRV_fn_vReleaseBuffer(pstEntries[i].m_pstVertices);
        GDRV_fn_vReleaseBuffer(pstEntries[i].m_pstIndices);
    }
    ENG_fn_vArrayFree(&pstContext->m_stGlyphCache);
}

// ---- layout ----

namespace {

// The scale of the first character and its step along the string: a ramp
// grows (or shrinks) the characters from its start to its end scale.
void StartScaleRamp(GDRV_st_TextContext& ctx, u32 ulLength)
{
    if (ctx.m_ucRampMode >= 1 && ctx.m_ucRampMode <= 3) {
        ctx.m_fScale = ctx.m_fRampStart;
        ctx.m_fScaleStep = ulLength < 2 ? 0.0f : (ctx.m_fRampEnd - ctx.m_fRampStart) / static_cast<f32>(ulLength - 1);
    } else {
        ctx.m_fScale = 1.0f;
        ctx.m_fScaleStep = 0.0f;
    }
    ctx.m_fLargestScale = std::max(ctx.m_fRampStart, ctx.m_fRampEnd);
}

// Lines filled word by word: a word is the spaces before it and the
// characters up to the next space or line break. Answers how many characters
// were placed; those past the box's last line are left out.
u32 PlaceWords(GDRV_st_TextContext* pstContext, const char* szText, u32 ulLength, f32 fBoxWidth, f32 fBoxHeight,
               f32 fLineHeight0, Placed* pstPlaced)
{
    GDRV_st_TextContext& ctx = *pstContext;
    const u8 ucEscape = ctx.m_ucEscape;
    u32 ulPlaced = 0;
    f32 fScale = ctx.m_fScale;
    u32 ulLine = 0;
    f32 fPenY = 0.0f;
    f32 fLineWidth = 0.0f;
    bool bBreak = false;
    bool bStopped = false;
    u32 i = 0;
    // Starts the next line; false when it would not fit in the box.
    auto NewLine = [&]() {
        const f32 fLine = fLineHeight0 * fScale;
        if (fPenY + fLine + fLine > fBoxHeight + kTolerance)
            return false;
        ++ulLine;
        fPenY += fLine;
        fLineWidth = 0.0f;
        return true;
    };
    while (i < ulLength && !bStopped) {
        u32 ulWordStart = i;
        u32 j = i;
        while (j < ulLength && szText[j] == ' ')
            ++j;
        const u32 ulSpacesEnd = j;
        while (j < ulLength && szText[j] != ' ' && !IsBreak(szText, j, ulLength, ucEscape))
            ++j;
        const u32 ulWordEnd = j;
        // Spaces before a line break emit nothing.
        if (ulSpacesEnd == ulWordEnd && IsBreak(szText, j, ulLength, ucEscape))
            ulWordStart = ulWordEnd;
        f32 fWord = 0.0f, fStep = fScale;
        for (u32 c = ulWordStart; c < ulWordEnd; ++c, fStep += ctx.m_fScaleStep)
            fWord += AdvanceAt(pstContext, static_cast<u8>(szText[c]), fStep);
        if (bBreak || (fLineWidth > 0.0f && fLineWidth + fWord > fBoxWidth + kTolerance)) {
            bBreak = false;
            if (!NewLine())
                break;
            ulWordStart = ulSpacesEnd;
        }
        for (u32 c = ulWordStart; c < ulWordEnd; ++c) {
            const u8 uc = static_cast<u8>(szText[c]);
            const f32 fAdvance = AdvanceAt(pstContext, uc, fScale);
            // A word wider than the box is cut where its advances reach the box's width.
            if (fLineWidth > 0.0f && fLineWidth + fAdvance > fBoxWidth + kTolerance) {
                if (!NewLine()) {
                    bStopped = true;
                    break;
                }
            }
            pstPlaced[ulPlaced++] = Placed{uc, ulLine, fLineWidth};
            fLineWidth += fAdvance;
            fScale += ctx.m_fScaleStep;
        }
        i = ulWordEnd;
        if (i < ulLength && IsBreak(szText, i, ulLength, ucEscape)) {
            i += 2;
            bBreak = true;
        }
    }
    return ulPlaced;
}

// The quads of the placed characters, in string order, with the scale
// growing along them; the context's scale is left after the last.
void WriteQuads(GDRV_st_TextContext* pstContext, const Placed* pstPlaced, u32 ulPlaced, f32 fBoxWidth,
                f32 fBoxHeight, f32 fLineHeight0, u8* pVertices)
{
    GDRV_st_TextContext& ctx = *pstContext;
    f32 fScale = ctx.m_fScale;
    for (u32 k = 0; k < ulPlaced; ++k, fScale += ctx.m_fScaleStep) {
        const Placed& st = pstPlaced[k];
        const GDRV_st_Glyph& stGlyph = GlyphOf(ctx.m_pstFont, st.m_ucChar);
        const f32 fWidth = BaseWidth(pstContext, st.m_ucChar) * fScale;
        const f32 fAdvance = AdvanceAt(pstContext, st.m_ucChar, fScale);
        const f32 fCentre = ctx.m_lAdvanceMode == 2 ? (fAdvance - fWidth) * 0.5f : 0.0f;
        const f32 fLine = fLineHeight0 * fScale;
        f32 fDrop = static_cast<f32>(st.m_ulLine) * fLine;
        if (ctx.m_ucRampMode == 1)
            fDrop -= fLineHeight0 * (fScale - ctx.m_fRampStart);
        else if (ctx.m_ucRampMode == 2)
            fDrop -= fLineHeight0 * (fScale - ctx.m_fRampStart) * 0.5f;
        const f32 fLeft = st.m_fPen + fCentre - fBoxWidth * 0.5f;
        const f32 fRight = fLeft + fWidth;
        const f32 fTop = fBoxHeight * 0.5f - fDrop;
        const f32 fBottom = fTop - fLine;
        const f32 afCorners[4][4] = {{fLeft, fTop, stGlyph.m_fLeft, stGlyph.m_fTop},
                                     {fLeft, fBottom, stGlyph.m_fLeft, stGlyph.m_fBottom},
                                     {fRight, fTop, stGlyph.m_fRight, stGlyph.m_fTop},
                                     {fRight, fBottom, stGlyph.m_fRight, stGlyph.m_fBottom}};
        for (u32 v = 0; v < 4; ++v) {
            u8* p = pVertices + (k * 4 + v) * GDRV_C_ulGlyphVertexSize;
            const f32 afPosition[5] = {afCorners[v][0], 0.0f, afCorners[v][1], afCorners[v][2], afCorners[v][3]};
            std::memcpy(p, afPosition, sizeof afPosition);
            std::memcpy(p + 36, &kWhite, 4);
        }
    }
    ctx.m_fScale = fScale;
}

// Two triangles per quad.
void WriteQuadIndices(GDRV_st_GlyphCacheEntry* pstEntry, u32 ulPlaced)
{
    u16* puwIndices = nullptr;
    if (!GDRV_fn_bLockBuffer(pstEntry->m_pstIndices, reinterpret_cast<void**>(&puwIndices), 0, ulPlaced * 12, 0))
        return;
    for (u32 k = 0; k < ulPlaced; ++k) {
        const u16 uw = static_cast<u16>(4 * k);
        const u16 auw[6] = {uw, static_cast<u16>(uw + 1), static_cast<u16>(uw + 2),
                            static_cast<u16>(uw + 1), static_cast<u16>(uw + 3), static_cast<u16>(uw + 2)};
        std::memcpy(puwIndices + 6 * k, auw, sizeof auw);
    }
    GDRV_fn_vUnlockBuffer(pstEntry->m_pstIndices);
}

}  // namespace

bool GDRV_fn_bLayOutString(GDRV_st_TextContext* pstContext, const char* szText, f32 fBoxWidth, f32 fBoxHeight,
                           GDRV_st_TextLayout* pstLayout)
{
    if (!pstContext || !pstLayout)
        return false;
    *pstLayout = GDRV_st_TextLayout{};
    if (!pstContext->m_pstFont) {
        Trov::Log(Trov::LogWarning, "GDRV: a text is laid out with no current font; nothing is drawn\n");
        return false;
    }
    // Nothing, or a string that starts with a space, draws one space.
    if (!szText || !*szText || *szText == ' ')
        szText = " ";
    const u32 ulLength = static_cast<u32>(std::strlen(szText));
    if (ulLength > GDRV_C_ulMaxTextLength) {
        Trov::LogF(Trov::LogWarning, "GDRV: a text of %u characters is longer than a text can be; nothing is drawn\n",
                   ulLength);
        return false;
    }
    StartScaleRamp(*pstContext, ulLength);
    if (fBoxWidth == 0.0f)
        fBoxWidth = GDRV_fn_fTextBlockWidth(szText, pstContext);
    if (fBoxHeight == 0.0f)
        fBoxHeight = GDRV_fn_fTextBlockHeight(szText, pstContext);

    GDRV_st_GlyphCacheEntry* pstEntry = GDRV_fn_pstFindGlyph(pstContext, ulLength);
    if (!pstEntry)
        return false;
    const f32 fLineHeight0 = BaseHeight(pstContext, kLineHeightGlyph);
    Placed* pstPlaced = static_cast<Placed*>(Trov::GetDefaultAllocator()->Alloc(ulLength * sizeof(Placed)));
    if (!pstPlaced) {
        pstEntry->m_uwFlags &= static_cast<u16>(~GDRV_C_uwGlyphEntryTaken);
        return false;
    }
    const u32 ulPlaced = fBoxHeight >= fLineHeight0 ? PlaceWords(pstContext, szText, ulLength, fBoxWidth, fBoxHeight,
                                                                 fLineHeight0, pstPlaced)
                                                    : 0;
    u8* pVertices = nullptr;
    if (ulPlaced > 0 &&
        GDRV_fn_bLockBuffer(pstEntry->m_pstVertices, reinterpret_cast<void**>(&pVertices), 0,
                            ulPlaced * 4 * GDRV_C_ulGlyphVertexSize, 0)) {
        WriteQuads(pstContext, pstPlaced, ulPlaced, fBoxWidth, fBoxHeight, fLineHeight0, pVertices);
        GDRV_fn_vUnlockBuffer(pstEntry->m_pstVertices);
        WriteQuadIndices(pstEntry, ulPlaced);
    }
    Trov::GetDefaultAllocator()->Free(pstPlaced);
    pstLayout->m_pstEntry = pstEntry;
    pstLayout->m_ulCharacters = ulPlaced;
    pstLayout->m_fWidth = fBoxWidth;
    pstLayout->m_fHeight = fBoxHeight;
    return true;
}

void GDRV_fn_vReleaseFontKey(u32 ulKey)
{
    const BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
    if (!poKeys)
        return;
    // An alias key holds no object: its slot keeps the index of the target,
    // which took the reference its load added. Chains end where the loader's
    // do; a target not (or no longer) known keeps what it has. Each step
    // reads an entry's object and type together, as a pack linked in between
    // moves entries.
    LOA_TypeId uwType = 0;
    void* pObject = poKeys->pGetObjectAndTypeOfKey(ulKey, &uwType);
    for (u8 ucHops = 0; uwType == BIG_C_uwNoTypeIndex; ++ucHops) {
        if (!pObject || ucHops >= LOA_C_ucMaxAliasHops)
            return;
        const s32 lTarget = static_cast<s32>(reinterpret_cast<intptr_t>(pObject));
        pObject = poKeys->pGetObjectAndTypeOfIndex(lTarget, &uwType, nullptr);
    }
    auto* puwCount = static_cast<u16*>(pObject);
    if (!puwCount)
        return;
    // A font gives back its material and its memory with its last reference.
    if (uwType == GDRV_C_uwTypeFont) {
        GDRV_fn_vReleaseFont(reinterpret_cast<GDRV_st_Font*>(puwCount));
        return;
    }
    // A world's data names keys, not kinds: a material or a texture named as
    // its font lets go through its owner's door (its lock, its last holder
    // freeing it and taking it out of the loader's table), never by a count
    // changed or read here.
    if (uwType == kTypeMaterial) {
        GDRV_fn_vReleaseMaterial(reinterpret_cast<MAT_st_Material*>(puwCount));
        return;
    }
    if (uwType == TEX_C_uwTypeTexture || uwType == TEX_C_uwTypeCubeTexture) {
        TEX_fn_vReleaseTexture(reinterpret_cast<TEX_st_Texture*>(puwCount));
        return;
    }
    // Any other kind has an owner this cannot reach: its count is that
    // owner's to change, so the world's reference stays with the object.
    static std::atomic<bool> s_bSaid{false};
    if (!s_bSaid.exchange(true))
        Trov::LogF(Trov::LogWarning,
                   "GDRV: a world's font key 0x%08X names a resource of type %u, which only its owner lets go of; "
                   "its reference stays\n",
                   ulKey, u32(uwType));
}
