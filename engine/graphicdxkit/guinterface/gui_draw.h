#pragma once
// The menu drawing: after the 3D scene the renderer asks for the menus, and
// the game's images, rectangle shapes and glyphs write screen-space quads
// straight into a ring of three dynamic vertex buffers, one per frame. A
// buffer holds five regions, one per batch (font pages 0 to 3 and images in
// the textured batches 0 to 3, untextured quads in batch 4); a batch draws
// its pending quads whenever its render state must change, and at the end
// of the frame.
#include <mutex>

#include "trov/core/trov_types.h"

struct TEX_st_Texture;
namespace kelst {
class Departure;
}

constexpr u32 GUI_C_ulRingBufferBytes = 0x58000;
constexpr u32 GUI_C_ulScreenVertexBytes = 16;
constexpr u32 GUI_C_ulQuadBytes = 4 * GUI_C_ulScreenVertexBytes;
constexpr u32 GUI_C_ulBatchCount = 5;
constexpr u32 GUI_C_ulUntexturedBatch = 4;
constexpr u32 GUI_C_ulImageBatch = 2;
// The menu space is this high whatever its width.
constexpr f32 GUI_C_fMenuHeight = 720.0f;

// One vertex as the screen shaders read it.
struct GUI_st_ScreenVertex {
    s16 m_wX, m_wY, m_wZ, m_wW;
    u32 m_ulColor;
    u16 m_uwU, m_uwV;
};
static_assert(sizeof(GUI_st_ScreenVertex) == GUI_C_ulScreenVertexBytes);

// The render state of a textured batch; two are equal when every field is.
struct GUI_st_BatchState {
    u8 m_ucVertexShader;
    u8 m_ucPixelShader;
    u8 m_ucMaskMode;
    u8 m_ucBlendMode;
    u16 m_uwSourceBlend;
    u16 m_uwDestBlend;
    s16 m_wAddressU;
    s16 m_wAddressV;
    const TEX_st_Texture* m_pstTexture;
    bool operator==(const GUI_st_BatchState&) const = default;
};

// Taken by the drawing and by the script services that change what it
// draws with.
std::mutex& GUI_fn_roMenuLock();

// Makes the state of `ulBatch` (0 to 3) the given one, drawing its pending
// quads first when it differs.
void GUI_fn_vSelectBatch(const GUI_st_BatchState& stState, u32 ulBatch);
// Room for ulCount quads in the batch's region of this frame, or null when
// the region is full (the vertices count as used all the same, so every
// later quad of the region is refused too). Quads are written there only
// once accepted.
GUI_st_ScreenVertex* GUI_fn_pAllocQuads(u32 ulBatch, u32 ulCount);
void GUI_fn_vFlushBatch(u32 ulBatch);
void GUI_fn_vFlushUntextured();
void GUI_fn_vFlushTextured();
// Batch 4's mask and blend mode, drawing its pending quads first when they
// change.
void GUI_fn_vSelectUntextured(s32 lMaskMode, s32 lBlendMode);

// The vertex fields of the data model.
s16 GUI_fn_wScreenDepth();
u32 GUI_fn_ulScreenColor(u32 ulLibraryColor);
// Each byte times the display stack's current colour, shifted right by 8.
u32 GUI_fn_ulModulate(u32 ulColor);

// With KOVA_TRACE_MENUS set (read when the menus start), a page drawn for
// the first time lists each visible element's widget type, identifier and
// rectangle in the log: a headless run shows its menus through them. The
// drawing calls it with the pages of a frame; the menus' close forgets
// which pages were listed.
void GUI_fn_vTraceFirstDrawnPages();
void GUI_fn_vResetMenuTrace();
// Departing pages leave the traced ones (see GUI_fn_vForgetDepartingImages).
void GUI_fn_vForgetDepartingTraced(const kelst::Departure& roDeparture);

// Removes the buffers' device listener and releases them (the menus'
// close).
void GUI_fn_vCloseVertexBuffers();

// The shake's random source: seeded once from the performance counter,
// or by the hook.
void GUI_fn_vSeedMenuShake(u32 ulSeed);
s32 GUI_fn_lMenuRandom(s32 lLow, s32 lHigh);
