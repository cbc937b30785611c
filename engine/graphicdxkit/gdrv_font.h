#pragma once
// Bitmap fonts (resource type 6612) and the text context that lays strings
// out into textured glyph quads for text shown in the 3-D world: the current
// font, the eight font slots a world's settings name, the glyph-scale
// settings and a cache of vertex and index buffers by character count.
#include "engine/foundation/eng_array.h"
#include "engine/graphicdxkit/gdrv_font_slots.h"
#include "trov/core/trov_types.h"

struct GDRV_st_Buffer;
struct GDRV_st_Mesh;
struct MAT_st_Material;

constexpr u16 GDRV_C_uwTypeFont = 6612;
constexpr u32 GDRV_C_ulGlyphCount = 256;
// Glyph vertices: x at 0, y (0) at 4, z at 8, u at 12, v at 16, colour at 36.
constexpr u32 GDRV_C_ulGlyphVertexSize = 64;
// The longest string one 16-bit index buffer can draw (four vertices a character).
constexpr u32 GDRV_C_ulMaxTextLength = 16384;

// Texture coordinates of a glyph's rectangle.
struct GDRV_st_Glyph {
    f32 m_fTop;
    f32 m_fBottom;
    f32 m_fLeft;
    f32 m_fRight;
};

// 16-byte aligned; the count comes first, as every loaded resource's.
struct GDRV_st_Font {
    u16 m_uwRefCount;
    GDRV_st_Glyph m_astGlyphs[GDRV_C_ulGlyphCount];
    u32 m_aulValues[4];
    MAT_st_Material* m_pstMaterial;
};

constexpr u16 GDRV_C_uwGlyphEntryTaken = 0x1;
struct GDRV_st_GlyphCacheEntry {
    GDRV_st_Buffer* m_pstVertices;
    GDRV_st_Buffer* m_pstIndices;
    u16 m_uwCapacity;  // characters
    u16 m_uwFlags;
};

// What a script asks of a text object's looks, set before its geometry is
// built: a state byte and float (colour and size), and, with the colour mode,
// a pair of colour words.
struct GDRV_st_TextState {
    u8 m_ucState;
    f32 m_fState;  // kept with the request; the text builder has no step that takes it
    u8 m_ucColourMode;
    u32 m_aulColours[2];
};

struct GDRV_st_TextContext {
    u8 m_ucEscape;  // escape + 'n' breaks a line
    GDRV_st_Font* m_pstFont;
    s32 m_lAdvanceMode;  // 0 and 2: s k w; 1: (h k + w) s; others 0
    f32 m_fAspect;       // k
    f32 m_fScale;        // s
    f32 m_fScaleStep;
    f32 m_fLargestScale;  // set by every layout; no measure reads it
    u8 m_ucRampMode;  // 1 to 3: the scale runs from start to end along the string
    f32 m_fRampStart;
    f32 m_fRampEnd;
    // The default font key and the eight slots the world writes
    // (GDRV_fn_pstGetFontSlots: one record).
    GDRV_st_FontSlots* m_pstSlots;
    ENG_st_Array m_stGlyphCache;  // GDRV_st_GlyphCacheEntry
    GDRV_st_TextState m_stState;
};

// The text context while it exists (GDRV_fn_pstCreateTextContext).
extern GDRV_st_TextContext* GDRV_g_pstTextContext;

// ---- fonts ----
// Load callback of type 6612: null for an entry without data or key list,
// one too short for its glyphs, or whose material cannot be requested.
void* GDRV_fn_pstLoadFont(s32 lIndex, void* pData, u32, u32);
// One reference more under the fonts' count lock (the loader's holders of
// fonts come through here, its per-type hook); false, nothing taken, when the
// count is full. A count of 0 means no holder: a font just loaded has none.
bool GDRV_fn_bAddFontReference(const void* pFont);
// One reference fewer, under the same lock (safe from any task); with the
// last one (or none) the font leaves the loader's table, its material is
// released and it is freed.
void GDRV_fn_vReleaseFont(GDRV_st_Font* pstFont);
// Drops the reference a world holds on the font of a key: the loaded object
// of the key (of its target, for an alias key) loses one count and, at zero,
// is forgotten by the key manager; a font is then freed with its material.
void GDRV_fn_vReleaseFontKey(u32 ulKey);
// The font's texture size (0 x 0 without a material texture).
void GDRV_fn_vGetFontTextureSize(const GDRV_st_Font* pstFont, u32* pulWidth, u32* pulHeight);

// ---- the text context ----
// Key -1 releases the current font; otherwise the key's loaded font (when
// there is one) becomes current with one reference.
void GDRV_fn_vSetCurrentFont(GDRV_st_TextContext* pstContext, u32 ulFontKey);
// The font of the first slot whose key is ulKey and that names a font, else
// the default font key (when set), becomes current on the global context.
void GDRV_fn_vSelectFont(u32 ulKey);

// The global context takes the state byte and float; the colour pair only
// with a colour mode and a pair given (otherwise the pair it had stays).
void GDRV_fn_vSetTextState(u8 ucState, f32 fState, u8 ucColourMode, const u32* pulColours);

// Metrics in the 640 x 480 virtual screen at the context's scale.
f32 GDRV_fn_fGlyphWidth(const GDRV_st_TextContext* pstContext, u8 ucChar);
f32 GDRV_fn_fGlyphHeight(const GDRV_st_TextContext* pstContext, u8 ucChar);
f32 GDRV_fn_fGlyphAdvance(const GDRV_st_TextContext* pstContext, u8 ucChar);
// The widest line of the string (lines split at escape + 'n').
f32 GDRV_fn_fTextBlockWidth(const char* szText, const GDRV_st_TextContext* pstContext);
// The line height times (1 + the escape + 'n' pairs).
f32 GDRV_fn_fTextBlockHeight(const char* szText, const GDRV_st_TextContext* pstContext);

// ---- the glyph cache ----
// The first free entry of that capacity, else the first free larger one,
// else a new one; the entry is marked taken. Null when no buffers can be made.
GDRV_st_GlyphCacheEntry* GDRV_fn_pstFindGlyph(GDRV_st_TextContext* pstContext, u32 ulCount);
GDRV_st_GlyphCacheEntry* GDRV_fn_pstCreateGlyphBuffers(GDRV_st_TextContext* pstContext, u32 ulCount);
// The entry whose vertex buffer that is becomes free again (a text laid out
// anew, or a text object going).
void GDRV_fn_vGiveBackGlyphEntry(GDRV_st_TextContext* pstContext, const GDRV_st_Buffer* pstVertices);
// Releases every entry's buffers and empties the cache.
void GDRV_fn_vReleaseGlyphCache(GDRV_st_TextContext* pstContext);

// What a layout made: the cache entry (its buffers filled), the characters
// emitted and the box after zero sizes were replaced.
struct GDRV_st_TextLayout {
    GDRV_st_GlyphCacheEntry* m_pstEntry;
    u32 m_ulCharacters;
    f32 m_fWidth;
    f32 m_fHeight;
};
// Lays a string out in a box (0: the text's own width or height) into a
// glyph-cache entry. False, with nothing laid out, without a current font
// (logged) or when no entry can be had.
bool GDRV_fn_bLayOutString(GDRV_st_TextContext* pstContext, const char* szText, f32 fBoxWidth, f32 fBoxHeight,
                           GDRV_st_TextLayout* pstLayout);
