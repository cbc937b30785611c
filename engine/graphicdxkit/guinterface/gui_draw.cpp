/*
 * Draws the menu page stacks as quads gathered in five batches, which share one dynamic vertex
 * buffer per frame, taken in turn from a ring. Callers select a state for a batch, take room with
 * GUI_fn_pAllocQuads and write vertices straight into the locked buffer. A state change or the end
 * of GUI_fn_vDrawMenus flushes a batch: unlock, set the device states that differ from the cache,
 * draw, lock again. All of it works on the single g_stDraw, and GUI_fn_vDrawMenus holds the menu
 * lock while it runs.
 */
#include "engine/graphicdxkit/guinterface/gui_draw.h"

#include <algorithm>
#include <cstring>

#include "ExternLibs/kelst/Include/Common/kelst/displaystack.h"
#include "ExternLibs/kelst/Include/Common/kelst/pagestack.h"
#include "engine/foundation/eng_clock.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/guinterface/gui_menu_engine.h"
#include "engine/graphicdxkit/guinterface/gui_menus.h"
#include "engine/graphicdxkit/guinterface/gui_script_services.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "trov/core/trov_float_cast.h"

namespace {

// Byte offset and room in vertices of each batch's region.
constexpr u32 kRegionOffset[GUI_C_ulBatchCount] = {0x00000, 0x10000, 0x20000, 0x38000, 0x48000};
// Must agree with the offsets above at 16 bytes a vertex: batch 2 has 6144 * 16 = 0x18000 bytes,
// which ends at 0x38000, where batch 3 begins.
constexpr u32 kRegionVertices[GUI_C_ulBatchCount] = {4096, 4096, 6144, 4096, 4096};

// Values that stand for "nothing set yet".
constexpr u8 kNoVertexShader = 12;
constexpr u8 kNoPixelShader = 18;
constexpr s32 kNoMaskMode = 3;
constexpr s32 kNoBlendMode = 27;
constexpr s32 kNoAddressing = 0x7FFFFFFF;
constexpr u8 kUntexturedVertexShader = 3;
constexpr u8 kUntexturedPixelShader = 1;
constexpr s32 kMaskWrite = 1;
constexpr s32 kMaskInside = 2;
// The driver's register of the per-object value.
constexpr u32 kObjectRegister = 12;
// Pushed before the menus draw and popped afterwards in reverse order.
constexpr u32 kSavedStates[] = {D3DRS_CULLMODE,        D3DRS_ZENABLE,       D3DRS_ZWRITEENABLE, D3DRS_ZFUNC,
                                D3DRS_ALPHATESTENABLE, D3DRS_STENCILENABLE, D3DRS_BLENDOP,      D3DRS_COLORWRITEENABLE};

// One region of the current buffer. The quads from m_ulFirstVertex up to m_ulWrite are written but
// not yet drawn, and m_ulPending counts them.
struct Batch {
    GUI_st_BatchState m_stState;
    s32 m_lMaskMode;   // batch 4
    s32 m_lBlendMode;  // batch 4
    u32 m_ulPending;
    u32 m_ulWrite;     // byte offset in the buffer
    u32 m_ulFirstVertex;
    // Vertices asked for since BeginFrame, refused requests included; flushing does not lower it.
    u32 m_ulUsed;
};

// What the flushes last set on the device, so that unchanged states are not sent again. It holds
// only while nothing else changes these states between two flushes of a frame.
struct DeviceCache {
    s32 m_lMaskMode;
    s32 m_lBlendMode;
    u8 m_ucVertexShader;
    u8 m_ucPixelShader;
    s32 m_lAddressU;
    s32 m_lAddressV;
    const TEX_st_Texture* m_pstTexture;
};

struct DrawState {
    GDRV_st_Buffer** m_papstBuffers = nullptr;
    // The last index, so that the first BeginFrame steps on to buffer 0.
    u32 m_ulRing = GUI_C_ulVertexBufferCount - 1;
    GDRV_st_Buffer* m_pstCurrent = nullptr;
    // The screen-vertex layout; made and released with the buffers.
    IDirect3DVertexDeclaration9* m_pDeclaration = nullptr;
    // Start of the locked buffer, or null while it is unlocked. GUI_fn_pAllocQuads adds a batch's
    // write offset to it.
    u8* m_pLocked = nullptr;
    Batch m_astBatches[GUI_C_ulBatchCount] = {};
    DeviceCache m_stCache = {};
    // Set when a mask is about to write depth and at the end of each drawn frame;
    // ClearDepthWhenDirty takes it back.
    bool m_bDepthDirty = true;
    u32 m_ulRandom = 0;
    bool m_bSeeded = false;
};

DrawState g_stDraw;

IDirect3DDevice9* Device()
{
    return GDRV_g_poDriver ? GDRV_g_poDriver->m_pDevice : nullptr;
}

void SetState(u32 ulState, u32 ulValue)
{
    GDRV_fn_vSetRenderState(ulState, ulValue);
}

// May be called when nothing is locked: m_pLocked tells whether a lock is open, and clearing it
// makes a second call do nothing.
void Unlock()
{
    if (g_stDraw.m_pLocked && g_stDraw.m_pstCurrent && g_stDraw.m_pstCurrent->m_pBuffer)
        static_cast<IDirect3DVertexBuffer9*>(g_stDraw.m_pstCurrent->m_pBuffer)->Unlock();
    g_stDraw.m_pLocked = nullptr;
}

void Lock(u32 ulFlags)
{
    // Starts null, so a lock that hands back no memory leaves m_pLocked null and
    // GUI_fn_pAllocQuads refuses quads.
    void* pData = nullptr;
    GDRV_fn_bLockBuffer(g_stDraw.m_pstCurrent, &pData, 0, 0, ulFlags);
    g_stDraw.m_pLocked = static_cast<u8*>(pData);
}

void SetMaskStates(s32 lMaskMode, bool bTextured)
{
    // A mask is laid down in the depth buffer alone: colour writes are off, and the alpha test
    // drops texels of alpha 0 so that they leave no depth behind.
    if (lMaskMode == kMaskWrite) {
        g_stDraw.m_bDepthDirty = true;
        SetState(D3DRS_COLORWRITEENABLE, 0);
        SetState(D3DRS_ALPHATESTENABLE, TRUE);
        SetState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        SetState(D3DRS_ALPHAREF, 0);
        SetState(D3DRS_ZWRITEENABLE, TRUE);
        SetState(D3DRS_ZENABLE, TRUE);
        if (bTextured)
            SetState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    } else if (lMaskMode == kMaskInside && bTextured) {
        // Draws colour where the depth test passes against the mask, without changing the mask's
        // depth.
        SetState(D3DRS_COLORWRITEENABLE, 15);
        SetState(D3DRS_ALPHATESTENABLE, FALSE);
        SetState(D3DRS_ZWRITEENABLE, FALSE);
        SetState(D3DRS_ZENABLE, TRUE);
        SetState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    } else {
        SetState(D3DRS_ALPHATESTENABLE, FALSE);
        SetState(D3DRS_ZWRITEENABLE, FALSE);
        if (bTextured)
            SetState(D3DRS_ZENABLE, FALSE);
        SetState(D3DRS_COLORWRITEENABLE, 15);
    }
}

void SetShaders(u8 ucVertex, u8 ucPixel)
{
    DeviceCache& stCache = g_stDraw.m_stCache;
    if (stCache.m_ucVertexShader != ucVertex) {
        GDRV_fn_vSetVertexShader(SHC_fn_pstGetSimpleVertexShader(ucVertex));
        stCache.m_ucVertexShader = ucVertex;
    }
    if (stCache.m_ucPixelShader != ucPixel) {
        if (GDRV_g_poDriver)
            GDRV_g_poDriver->vSetPixelShader(SHC_fn_pstGetSimplePixelShader(ucPixel));
        stCache.m_ucPixelShader = ucPixel;
    }
}

// Draws the batch's pending quads from its first vertex, then relocks for
// the quads after them. The shared quad indices cover fewer quads than a
// region holds: a longer run is drawn in pieces the indices cover, which
// the device would otherwise refuse whole.
void DrawPending(Batch& stBatch)
{
    const GDRV_st_Buffer* pstIndices = REN_g_pstQuadIndexBuffer;
    // Six indices make a quad. With room for 6000 indices a piece is 1000 quads, so 1023 pending
    // quads go out as 1000 and then 23. Without indices the piece is 0, and the loop is skipped
    // rather than run forever.
    const u32 ulPiece = pstIndices ? pstIndices->m_ulCapacity / 6 : 0;
    IDirect3DDevice9* poDevice = Device();
    for (u32 ulDone = 0; poDevice && ulPiece && ulDone < stBatch.m_ulPending;) {
        const u32 ulQuads = std::min(ulPiece, stBatch.m_ulPending - ulDone);
        // The base vertex moves instead of the indices, so the same indices from 0 up serve every
        // region and every piece.
        poDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, static_cast<INT>(stBatch.m_ulFirstVertex + 4 * ulDone), 0,
                                       4 * ulQuads, 0, 2 * ulQuads);
        ulDone += ulQuads;
    }
    // No-overwrite is valid because later quads go only behind those already handed to the device;
    // the write offset never moves back within a frame.
    Lock(GDRV_C_ulLockNoOverwrite);
    // Moves on even when nothing could be drawn, to stay in step with m_ulWrite.
    stBatch.m_ulFirstVertex += 4 * stBatch.m_ulPending;
    stBatch.m_ulPending = 0;
}

void ClearDepthWhenDirty()
{
    if (!g_stDraw.m_bDepthDirty)
        return;
    if (IDirect3DDevice9* poDevice = Device())
        poDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
    g_stDraw.m_bDepthDirty = false;
}

void BeginFrame()
{
    for (u32 i = 0; i < GUI_C_ulBatchCount; ++i) {
        Batch& stBatch = g_stDraw.m_astBatches[i];
        stBatch = Batch{};
        // The sentinel values match no real selection, and the cache below starts from the same
        // ones, so the first flush with a real state sends it to the device.
        stBatch.m_stState = {.m_ucVertexShader = kNoVertexShader, .m_ucPixelShader = kNoPixelShader,
                             .m_ucMaskMode = kNoMaskMode, .m_ucBlendMode = kNoBlendMode, .m_uwSourceBlend = 0,
                             .m_uwDestBlend = 0, .m_wAddressU = 0, .m_wAddressV = 0, .m_pstTexture = nullptr};
        stBatch.m_lMaskMode = kNoMaskMode;
        stBatch.m_lBlendMode = kNoBlendMode;
        stBatch.m_ulWrite = kRegionOffset[i];
        // Batch 1 starts at byte 0x10000, which is vertex 0x10000 / 16 = 4096.
        stBatch.m_ulFirstVertex = kRegionOffset[i] / GUI_C_ulScreenVertexBytes;
    }
    g_stDraw.m_stCache = {.m_lMaskMode = kNoMaskMode, .m_lBlendMode = kNoBlendMode,
                          .m_ucVertexShader = kNoVertexShader, .m_ucPixelShader = kNoPixelShader,
                          .m_lAddressU = kNoAddressing, .m_lAddressV = kNoAddressing, .m_pstTexture = nullptr};
    if (Device())
        GDRV_fn_vBindVertexDeclaration(g_stDraw.m_pDeclaration);
    const f32 afZero[4] = {};
    GDRV_fn_vSetVertexShaderConstants(kObjectRegister, afZero, 1);
    SetState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    SetState(D3DRS_ALPHAREF, 0);
    SetState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    SetState(D3DRS_CULLMODE, D3DCULL_NONE);
    SetState(D3DRS_ZENABLE, FALSE);
    SetState(D3DRS_ALPHATESTENABLE, FALSE);
    SetState(D3DRS_STENCILENABLE, FALSE);
    SetState(D3DRS_ALPHABLENDENABLE, TRUE);
    SetState(D3DRS_COLORWRITEENABLE, 15);
    SetState(D3DRS_FOGENABLE, FALSE);
    if (GDRV_g_poDriver)
        for (u32 ulSampler = 0; ulSampler < 4; ++ulSampler)
            GDRV_g_poDriver->vSetSamplerFilter(3, ulSampler, 0);

    // Another buffer each frame, so the one just filled is left alone while the device may still
    // read it. Discard then gives fresh memory, and only this first lock of the frame may use it.
    g_stDraw.m_ulRing = (g_stDraw.m_ulRing + 1) % GUI_C_ulVertexBufferCount;
    g_stDraw.m_pstCurrent = g_stDraw.m_papstBuffers ? g_stDraw.m_papstBuffers[g_stDraw.m_ulRing] : nullptr;
    Lock(GDRV_C_ulLockDiscard);
    if (GDRV_g_poDriver) {
        GDRV_g_poDriver->vSetStreamSource(0, g_stDraw.m_pstCurrent, 0, GUI_C_ulScreenVertexBytes);
        GDRV_g_poDriver->vSetIndices(REN_g_pstQuadIndexBuffer);
    }
}

}  // namespace

std::mutex& GUI_fn_roMenuLock()
{
    // Built on first use, which the language makes thread-safe. The mutex is not recursive: code
    // that runs under GUI_fn_vDrawMenus must not lock it again.
    static std::mutex s_oLock;
    return s_oLock;
}

void GUI_fn_vSelectBatch(const GUI_st_BatchState& stState, u32 ulBatch)
{
    if (ulBatch >= GUI_C_ulUntexturedBatch)
        return;
    Batch& stBatch = g_stDraw.m_astBatches[ulBatch];
    // Pending quads belong to the old state, so they are drawn before it is replaced. An equal
    // state keeps gathering into the same draw.
    if (!(stBatch.m_stState == stState) && stBatch.m_ulPending)
        GUI_fn_vFlushBatch(ulBatch);
    stBatch.m_stState = stState;
}

// Room for ulCount quads of four vertices each, or null, which callers must check. The vertices
// must be written before any batch is flushed, since a flush unlocks the buffer and the pointer
// ends with the lock.
GUI_st_ScreenVertex* GUI_fn_pAllocQuads(u32 ulBatch, u32 ulCount)
{
    if (ulBatch >= GUI_C_ulBatchCount)
        return nullptr;
    Batch& stBatch = g_stDraw.m_astBatches[ulBatch];
    // Counted before the test, so once a request is refused for room the batch stays closed until
    // the next frame. The test is strict: 1023 quads use 4092 of 4096 vertices and pass, 1024 are
    // refused.
    stBatch.m_ulUsed += 4 * ulCount;
    if (stBatch.m_ulUsed >= kRegionVertices[ulBatch] || !g_stDraw.m_pLocked)
        return nullptr;
    GUI_st_ScreenVertex* pstQuads = reinterpret_cast<GUI_st_ScreenVertex*>(g_stDraw.m_pLocked + stBatch.m_ulWrite);
    stBatch.m_ulPending += ulCount;
    stBatch.m_ulWrite += GUI_C_ulQuadBytes * ulCount;
    return pstQuads;
}

void GUI_fn_vFlushBatch(u32 ulBatch)
{
    if (ulBatch >= GUI_C_ulUntexturedBatch)
        return;
    Batch& stBatch = g_stDraw.m_astBatches[ulBatch];
    if (!stBatch.m_ulPending)
        return;
    // The buffer must be unlocked before the device draws from it; DrawPending locks it again for
    // all batches.
    Unlock();
    const GUI_st_BatchState& st = stBatch.m_stState;
    DeviceCache& stCache = g_stDraw.m_stCache;
    SetShaders(st.m_ucVertexShader, st.m_ucPixelShader);
    // Only the mode number is compared, not the two factors, so a number must always come with the
    // same pair of factors.
    if (stCache.m_lBlendMode != st.m_ucBlendMode) {
        SetState(D3DRS_SRCBLEND, st.m_uwSourceBlend);
        SetState(D3DRS_DESTBLEND, st.m_uwDestBlend);
        SetState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
        stCache.m_lBlendMode = st.m_ucBlendMode;
    }
    if (stCache.m_lMaskMode != st.m_ucMaskMode) {
        SetMaskStates(st.m_ucMaskMode, true);
        stCache.m_lMaskMode = st.m_ucMaskMode;
    }
    if (stCache.m_lAddressU != st.m_wAddressU)
        GDRV_fn_vSetSamplerState(0, D3DSAMP_ADDRESSU, static_cast<DWORD>(st.m_wAddressU));
    if (stCache.m_lAddressV != st.m_wAddressV)
        GDRV_fn_vSetSamplerState(0, D3DSAMP_ADDRESSV, static_cast<DWORD>(st.m_wAddressV));
    stCache.m_lAddressU = st.m_wAddressU;
    stCache.m_lAddressV = st.m_wAddressV;
    if (stCache.m_pstTexture != st.m_pstTexture) {
        GDRV_fn_vSetTexture(0, st.m_pstTexture);
        stCache.m_pstTexture = st.m_pstTexture;
    }
    DrawPending(stBatch);
}

void GUI_fn_vFlushUntextured()
{
    Batch& stBatch = g_stDraw.m_astBatches[GUI_C_ulUntexturedBatch];
    if (!stBatch.m_ulPending)
        return;
    Unlock();
    DeviceCache& stCache = g_stDraw.m_stCache;
    // Untextured quads have fixed shaders and plain alpha blending; only the mask and blend modes
    // vary, and they share the cache with the textured batches.
    SetShaders(kUntexturedVertexShader, kUntexturedPixelShader);
    if (stCache.m_lBlendMode != stBatch.m_lBlendMode) {
        SetState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        SetState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        SetState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
        stCache.m_lBlendMode = stBatch.m_lBlendMode;
    }
    if (stCache.m_lMaskMode != stBatch.m_lMaskMode) {
        SetMaskStates(stBatch.m_lMaskMode, false);
        stCache.m_lMaskMode = stBatch.m_lMaskMode;
    }
    DrawPending(stBatch);
}

// Goes by batch number, not by the order in which quads were added. Where quads of two batches
// overlap and depth does not decide, the batch flushed later lies on top.
void GUI_fn_vFlushTextured()
{
    for (u32 i = 0; i < GUI_C_ulUntexturedBatch; ++i)
        GUI_fn_vFlushBatch(i);
}

void GUI_fn_vSelectUntextured(s32 lMaskMode, s32 lBlendMode)
{
    Batch& stBatch = g_stDraw.m_astBatches[GUI_C_ulUntexturedBatch];
    // BeginFrame leaves both modes at values meaning none, so the first selection of a frame gets
    // past this test.
    if (stBatch.m_lMaskMode == lMaskMode && stBatch.m_lBlendMode == lBlendMode)
        return;
    GUI_fn_vFlushUntextured();
    stBatch.m_lMaskMode = lMaskMode;
    stBatch.m_lBlendMode = lBlendMode;
}

s16 GUI_fn_wScreenDepth()
{
    const f32 fDepth = kelst::DisplayStack::Exists() ? kelst::DisplayStack::Get()->GetDepth() : 1.0f;
    // Depth 1.0 gives 0 and 0.96875 gives 0.03125 * 524288 = 16384. The result fits 16 bits only
    // for depths above 0.9375, where it would reach 32768.
    return static_cast<s16>(Trov::FloatToInt<s32>((1.0f - fDepth) * 16.0f * 32768.0f));
}

u32 GUI_fn_ulScreenColor(u32 ulColor)
{
    // Swaps the first and third bytes and keeps the other two: 0x11223344 becomes 0x11443322.
    // Applying it twice gives the colour back.
    return (ulColor & 0xFF00FF00u) | ((ulColor & 0xFFu) << 16) | ((ulColor >> 16) & 0xFFu);
}

u32 GUI_fn_ulModulate(u32 ulColor)
{
    const u32 ulTop = kelst::DisplayStack::Exists() ? kelst::DisplayStack::Get()->GetColor() : 0xFFFFFFFFu;
    u32 ulResult = 0;
    // Multiplies byte by byte and divides by 256, not 255, so even full white darkens slightly:
    // 255 * 255 >> 8 is 254, and 0x80 under white becomes 0x7F.
    for (u32 ulShift = 0; ulShift < 32; ulShift += 8)
        ulResult |= ((((ulColor >> ulShift) & 0xFFu) * ((ulTop >> ulShift) & 0xFFu)) >> 8) << ulShift;
    return ulResult;
}

// The same seed repeats the same shake, and seeding here keeps GUI_fn_lMenuRandom from taking its
// seed from the clock.
void GUI_fn_vSeedMenuShake(u32 ulSeed)
{
    g_stDraw.m_ulRandom = ulSeed;
    g_stDraw.m_bSeeded = true;
}

s32 GUI_fn_lMenuRandom(s32 lLow, s32 lHigh)
{
    if (!g_stDraw.m_bSeeded)
        GUI_fn_vSeedMenuShake(static_cast<u32>(ENG_fn_llQueryCounter()));
    // Both ends of the range can come up. Seed 1 gives 3877 + 29573 = 33450; for -5 to 5 the span
    // is 10, 33450 % 11 is 10, and the result is 5.
    g_stDraw.m_ulRandom = g_stDraw.m_ulRandom * 3877u + 29573u;
    // Taken in 64 bits, since the difference of two 32-bit values can overflow; a reversed or too
    // wide range returns lLow.
    const s64 llSpan = static_cast<s64>(lHigh) - lLow;
    if (llSpan < 0 || llSpan >= 0x7FFFFFFF)
        return lLow;
    return lLow + static_cast<s32>((g_stDraw.m_ulRandom & 0x1FFFFu) % static_cast<u32>(llSpan + 1));
}

void GUI_fn_vCreateVertexBuffers(void* papstBuffers)
{
    GDRV_st_Buffer** papst = static_cast<GDRV_st_Buffer**>(papstBuffers);
    // Kept even when no device exists yet, so that GUI_fn_vCloseVertexBuffers can find the array.
    g_stDraw.m_papstBuffers = papst;
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (!papst || !poDriver || !poDriver->m_pDevice)
        return;
    // A new ring starts its turn at its first buffer.
    if (!papst[0] && !papst[1] && !papst[2])
        g_stDraw.m_ulRing = GUI_C_ulVertexBufferCount - 1;
    if (!g_stDraw.m_pDeclaration) {
        // The 16-byte screen vertex: four shorts of position at 0, the colour at 8, two shorts of
        // texture coordinates at 12. GUI_st_ScreenVertex must match it.
        const D3DVERTEXELEMENT9 astElements[] = {
            {0, 0, D3DDECLTYPE_SHORT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
            {0, 8, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
            {0, 12, D3DDECLTYPE_SHORT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
            D3DDECL_END()};
        if (FAILED(poDriver->m_pDevice->CreateVertexDeclaration(astElements, &g_stDraw.m_pDeclaration)))
            g_stDraw.m_pDeclaration = nullptr;
    }
    for (u32 i = 0; i < GUI_C_ulVertexBufferCount; ++i) {
        // Buffers still present are kept, so a repeated call fills only the gaps.
        if (papst[i])
            continue;
        IDirect3DVertexBuffer9* pBuffer =
            poDriver->hCreateVertexBuffer(GDRV_C_ulVertexDynamic | GDRV_C_ulVertexWriteOnly, GUI_C_ulRingBufferBytes);
        papst[i] = GDRV_fn_pstNewVertexBufferObject(pBuffer, GUI_C_ulRingBufferBytes, GDRV_C_ucBufferDynamic);
    }
}

void GUI_fn_vReleaseVertexBuffers(void* papstBuffers)
{
    GDRV_st_Buffer** papst = static_cast<GDRV_st_Buffer**>(papstBuffers);
    if (!papst)
        return;
    // Must come before m_pstCurrent is cleared, because Unlock reaches the buffer through it.
    Unlock();
    g_stDraw.m_pstCurrent = nullptr;
    for (u32 i = 0; i < GUI_C_ulVertexBufferCount; ++i)
        if (papst[i]) {
            GDRV_fn_vReleaseBuffer(papst[i]);
            papst[i] = nullptr;
        }
    if (g_stDraw.m_pDeclaration) {
        g_stDraw.m_pDeclaration->Release();
        g_stDraw.m_pDeclaration = nullptr;
    }
}

void GUI_fn_vCloseDrawState()
{
    GUI_fn_vReleaseSavedRenderMaterials();
    Unlock();
    g_stDraw.m_pstCurrent = nullptr;
    g_stDraw.m_bDepthDirty = true;
}

// Releases the buffers and their listener with the menus' close.
void GUI_fn_vCloseVertexBuffers()
{
    GDRV_st_Buffer** papst = g_stDraw.m_papstBuffers;
    if (!papst)
        return;
    // The listener goes first, with the same array and callbacks it is known by, so no device
    // event can make the buffers again after the release.
    if (GDRV_g_poDriver)
        GDRV_g_poDriver->vRemoveDeviceListener(papst, &GUI_fn_vReleaseVertexBuffers, &GUI_fn_vCreateVertexBuffers);
    GUI_fn_vReleaseVertexBuffers(papst);
    // Makes a second close return at once.
    g_stDraw.m_papstBuffers = nullptr;
}

void GUI_fn_vDrawMenus()
{
    // Held to the end of the function, over every page drawn.
    std::lock_guard<std::mutex> oGuard(GUI_fn_roMenuLock());
    GUI_cl_MenuEngine* poEngine = GUI_fn_poGetMenuEngine();
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (!poEngine || poEngine->m_bDoNotDraw || !poDriver || !poDriver->m_pDevice)
        return;
    const f32 fScale = 2.0f / static_cast<f32>(poEngine->m_lReferenceWidth);
    // Maps menu units to clip space. For a reference width of 1280 and no offset, x 0, 640 and
    // 1280 become -1, 0 and 1; y 0 becomes 1 at the top and 720 becomes -1 at the bottom.
    const f32 afProjection[16] = {fScale, 0.0f, 0.0f, static_cast<f32>(poEngine->m_lScreenOffsetX) * fScale - 1.0f,
                                  0.0f, -1.0f / 360.0f, 0.0f, 1.0f,
                                  0.0f, 0.0f, 1.0f, 0.0f,
                                  0.0f, 0.0f, 0.0f, 1.0f};
    GDRV_fn_vSetVertexShaderConstants(0, afProjection, 4);
    for (u32 ulState : kSavedStates)
        poDriver->vPushRenderState(ulState);
    // Picked once per frame before any page draws, so the whole frame shares one offset.
    if (poEngine->m_bShakeOn) {
        const s32 lAmplitude = poEngine->m_uwShakeAmplitude;
        poEngine->m_lShakeX = GUI_fn_lMenuRandom(-lAmplitude, lAmplitude);
        poEngine->m_lShakeY = GUI_fn_lMenuRandom(-lAmplitude, lAmplitude);
    }
    BeginFrame();
    ClearDepthWhenDirty();
    poEngine->poGetDisplayStack(0)->Draw();
    for (u32 i = 1; i < GUI_cl_MenuEngine::C_ulDisplayStackCount; ++i) {
        kelst::PageStack* poStack = poEngine->poGetDisplayStack(i);
        if (poStack->GetPageCount() == 0)
            continue;
        // Clears only if a mask was flushed since the last clear, so that its depth does not cut
        // into this stack.
        ClearDepthWhenDirty();
        poStack->Draw();
    }
    // Draws what is still pending, the untextured quads beneath the textured ones.
    GUI_fn_vFlushUntextured();
    GUI_fn_vFlushTextured();
    GUI_fn_vTraceFirstDrawnPages();
    // Closes the lock that BeginFrame or the last flush left open.
    Unlock();
    // Other drawing may use the depth buffer before the next frame, so that frame must clear it
    // first.
    g_stDraw.m_bDepthDirty = true;
    for (u32 i = sizeof kSavedStates / sizeof kSavedStates[0]; i-- > 0;)
        poDriver->vPopRenderState(kSavedStates[i]);
}
