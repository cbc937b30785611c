#pragma once
// Graphics managers that the graphics start-up makes and its shut-down frees:
// the text context (fonts), the scatter table (gdrv_scatter.h), the
// render-target pool and the screen capture.
#include "engine/foundation/eng_array.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "trov/core/trov_types.h"

struct GDRV_st_TextContext;
struct GDRV_st_ScatterTable;
struct MAT_st_Material;

// The text context with its escape character, scale and font key (-1 none);
// it becomes GDRV_g_pstTextContext (gdrv_font.h) until freed. Its font slots
// are the record the world writes (GDRV_fn_pstGetFontSlots).
GDRV_st_TextContext* GDRV_fn_pstCreateTextContext(u8 ucEscape, f32 fScale, u32 ulFontKey);
// Releases the font and the glyph cache and frees the context.
void GDRV_fn_vFreeTextContext(GDRV_st_TextContext* pstContext);

// The point scatter's table (its 2,052 jitter values are made on first use);
// it becomes GDRV_g_pstScatterTable until freed.
GDRV_st_ScatterTable* GDRV_fn_pstCreateScatterTable();
void GDRV_fn_vFreeScatterTable(GDRV_st_ScatterTable* pstTable);

// ---- render targets ----
// A texture object (16-byte aligned) that the render-target pool owns.
struct TEX_st_RenderTarget {
    TEX_st_Texture m_stTexture;  // flags 0x10; 0x4 once its data exists; 0x20 world-scoped
    u16 m_uwRequestedWidth;      // at least 1
    u16 m_uwRequestedHeight;
    u8 m_ucDepthFormat;          // as requested (0: no depth)
    u8 m_bDepthAsTexture;
    u8 m_ucColourFormat;         // as requested
    u8 m_bKeptWorldScoped;       // the world-scoped flag across a device reset
    // Draws with a shared depth; m_pstOwnDepth is what it had before, which
    // for a target made without depth is none.
    u8 m_bDepthShared;
    // Of its texture's references, those that only keep it for a later
    // release (GDRV_fn_vKeepTarget) and hold it for no drawing.
    u16 m_uwKeepers;
    GDRV_st_Surface* m_pstOwnDepth;  // the depth surface it had before a share
    GDRV_st_TargetEntry* m_pstEntry;
    TEX_st_Texture* m_pstDepthTexture;
    TEX_st_Texture* m_pstSecond;
    TEX_st_Texture* m_pstAux;  // A8R8G8B8, one level, same size
};
struct GDRV_st_DepthShare {
    TEX_st_RenderTarget* m_pstOther;  // null: the device's depth-stencil surface; else one reference
    TEX_st_RenderTarget* m_pstOwner;
    u8 m_ucIndex;
};
struct GDRV_st_RenderTargetPool {
    ENG_st_Array m_stTargets;    // TEX_st_RenderTarget* by pool index
    ENG_st_Array m_stFree;       // u8 indexes: object kept, data destroyed
    ENG_st_Array m_stAvailable;  // u8 indexes: data kept, not handed out
    ENG_st_Array m_stActive;     // TEX_st_RenderTarget* begun and not ended
    ENG_st_Array m_stShares;     // GDRV_st_DepthShare
    // Indexes handed out to scripts and not given back since: only these may
    // a script give back, and only while no other holder has them (a bit per
    // index).
    u8 m_aucLentToScripts[32];
    // Indexes given back while another holder still had them: each joins
    // the available ones once its last holder besides the pool lets go.
    u8 m_aucWaitingForHolders[32];
    // Of the waiting ones, those whose data goes once the last holder lets
    // go (world targets the world change found held, free slots found held):
    // they join the free ones, not the available ones.
    u8 m_aucFreeOnceLetGo[32];
    // Indexes back in the pool that a holder was refused: the refusal is said
    // once per index until the pool's targets are released, as a script that
    // acquires, gives back and holds again every frame would say it every
    // frame.
    u8 m_aucHoldRefusalSaid[32];
};
constexpr u32 GDRV_C_ulMaxPoolTargets = 254;

TEX_st_RenderTarget* TEX_fn_pstAllocRenderTarget();
// Creates the target's data for a size, depth and colour format (width and
// height at least 1); a failed Direct3D creation leaves it without texture.
void TEX_fn_vCreateRenderTarget(u32 ulWidth, u32 ulHeight, u8 ucDepthFormat, u8 bDepthAsTexture, u8 ucColourFormat,
                                TEX_st_RenderTarget* pstTarget);
void TEX_fn_vReleaseRenderTargetData(TEX_st_RenderTarget* pstTarget);
// Its data again from its stored size, formats and rectangle.
void TEX_fn_vRecreateRenderTarget(TEX_st_RenderTarget* pstTarget);
// A render target's holders take and let go of it through its texture's
// doors (TEX_fn_bHoldTexture, TEX_fn_vReleaseTexture), the pool that made it
// among them; the texture release frees it with its last holder through
// this, its data, its entry and the object together. Nothing else calls it.
void TEX_fn_vFreeRenderTarget(TEX_st_RenderTarget* pstTarget);

// The render-target pool (with its device listener); it becomes the pool
// that acquisitions use until released.
GDRV_st_RenderTargetPool* GDRV_fn_pstCreateRenderTargetPool();
GDRV_st_RenderTargetPool* GDRV_fn_pstGetRenderTargetPool();
// Releases every target of the pool.
void GDRV_fn_vReleaseRenderTargets(GDRV_st_RenderTargetPool* pstPool);
// Releases every target and frees the pool.
void GDRV_fn_vReleaseRenderTargetPool(GDRV_st_RenderTargetPool* pstPool);
// Releases the data of the world-scoped targets; their indexes become free.
void GDRV_fn_vPurgeWorldTargets(GDRV_st_RenderTargetPool* pstPool);
// The holder of an index gives it back for reuse: the depth shares it is
// either side of end (a sharer draws with its own depth again), and it is
// handed out again only once no holder besides the pool has it (a view, a
// menu image or a material layer still showing it keeps its picture). An
// index that is not handed out (given back already, or free) is ignored.
void GDRV_fn_vGiveBackRenderTarget(u8 ucIndex);
// A target handed out to a script: the index is marked lent to scripts until
// it is given back, purged or released.
void GDRV_fn_vLendToScript(u8 ucIndex);
// A script gives an index back: one lent to scripts that no holder besides
// the pool and the depth shares it is part of holds a reference of is given
// back (its shares end, either side). False for any other: one not lent
// stays where it is; one a view, a menu image or a material layer still
// holds stays with them and goes back once the last of them lets go
// (*pbWaits, optional, tells this one), or at once when asked again then.
bool GDRV_fn_bScriptGivesBack(u8 ucIndex, bool* pbWaits = nullptr);
// A reference of a render target's texture that keeps it only to let go of
// it later (a menu image's list entry, which outlives what the image shows)
// is counted as such when taken and before it goes: it holds the target for
// nobody. Other textures are passed over.
void GDRV_fn_vKeepTarget(TEX_st_Texture* pstTexture, bool bKeep);
TEX_st_RenderTarget* GDRV_fn_pstGetPoolTarget(u8 ucIndex);
// A view, a menu image or a material layer takes its hold of an index's
// target here: found and held in one step under the pool's lock, so no
// acquire on another task hands the slot on between. Null (nothing held)
// for an index that names no target, one back in the pool (given back or
// free: nobody drew into it for this holder; said once per index until it
// is handed out again), or a target whose holder count is full; *pbRefused
// (optional) tells the last two from the first. The caller lets go through
// TEX_fn_vReleaseTexture.
TEX_st_RenderTarget* GDRV_fn_pstHoldPoolTarget(u8 ucIndex, bool* pbRefused = nullptr);
// What a pass reads of a target for as long as it runs, taken in one step
// under the pool's lock: a hold of the target (its data stays while held)
// and of the depth-stencil surface it draws with now. A share ending on the
// AI task mid-pass changes the target's depth, not the pass's, and lets go
// of no surface the pass still uses. Both null for an index that names no
// target; the depth null when it has none (or its count is full). Let go
// with GDRV_fn_vLetGoOfPassTarget.
struct GDRV_st_PassTarget {
    TEX_st_RenderTarget* m_pstTarget;
    GDRV_st_Surface* m_pstDepth;
};
GDRV_st_PassTarget GDRV_fn_stHoldPassTarget(u8 ucIndex);
void GDRV_fn_vLetGoOfPassTarget(GDRV_st_PassTarget* pstHeld);
// Pushes a target on the driver's render-target stack and the pool's active stack.
TEX_st_RenderTarget* GDRV_fn_pstBeginRenderTarget(GDRV_st_RenderTargetPool* pstPool, TEX_st_RenderTarget* pstTarget);
void GDRV_fn_vEndRenderTarget();
// False for an index that names no target.
bool GDRV_fn_bBeginPooledTarget(u8 ucIndex);

// ---- screen capture ----
// How the capture makes the one-layer material of a captured texture (the
// material takes its own reference) and releases one; the start-up fills
// them (materials live above this layer: the shaders' connect call). Without
// them nothing is kept.
struct GDRV_st_CaptureMaterialCalls {
    MAT_st_Material* (*m_pfnMake)(TEX_st_Texture* pstTexture);
    void (*m_pfnRelease)(MAT_st_Material* pstMaterial);
};
const GDRV_st_CaptureMaterialCalls& GDRV_fn_stCaptureMaterialCalls();
void GDRV_fn_vSetCaptureMaterialCalls(const GDRV_st_CaptureMaterialCalls* pstCalls);
// Arming (script code): include-menus and a countdown of 2 when delayed, else 1.
void GDRV_fn_vRequestScreenCapture(u8 bIncludeMenus, u8 bDelayed);
void GDRV_fn_vRequestCaptureForTransition();
// The post-processing pass's step: captures a request without menus that is
// due, or a transition request.
void GDRV_fn_vPostProcessCapture();
// The end-of-frame step after the menus are drawn.
void GDRV_fn_vServiceScreenCapture();
// Empties both slots, captures the back buffer into slot B (transition) or
// A, and clears the request.
void GDRV_fn_vCaptureScreenToMaterial();
// A new texture holding the back buffer; null when it cannot be read back.
TEX_st_Texture* GDRV_fn_pstCaptureBackBuffer();
// Takes a slot's material (the slot becomes empty), with the reference it held.
MAT_st_Material* GDRV_fn_pstTakeCapture(u8 bSlotB);
// Whether a capture for a screen transition waits in its slot.
bool GDRV_fn_bIsTransitionCapturePending();
void GDRV_fn_vGetCaptureState(s32* plCountdown, u8* pbSlotBRequest, u8* pbIncludeMenus);
// Releases both slots and disarms (graphics shut-down).
void GDRV_fn_vClearScreenCapture();
// An acquire by script types: colour type 0 X8R8G8B8, 1 A8R8G8B8, 2 A4R4G4B4,
// 3 R5G6B5, 4 A16B16G16R16, 5 A16B16G16R16F, others 47; depth type 6 none,
// 8 R16F, 9 D16, 10 D24S8, others the device's depth format
// (GDRV_C_ucNoTarget when the device has no depth surface).
u8 GDRV_fn_ucCreateTargetByType(u32 ulColourType, u32 ulWidth, u32 ulHeight, u32 ulDepthType, u32 bWorldScoped);
