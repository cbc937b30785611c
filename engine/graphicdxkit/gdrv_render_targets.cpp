// Render-target textures and the pool that hands them out: exact reuse of
// given-back targets, world-scoped targets freed at every world reset, depth
// surfaces shared between targets (or with the device), and re-creation of
// every target after a device reset.
#include "engine/graphicdxkit/gdrv_device.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

namespace {

GDRV_st_RenderTargetPool* g_pstPool = nullptr;

// Scripts acquire, share and give back on the AI task while the draw task
// binds views to targets it acquires and gives back: on a machine with six
// processors or more the two run at once. Recursive: a script's give-back
// is a give-back.
std::recursive_mutex g_mxPool;

TEX_st_RenderTarget** Targets(const GDRV_st_RenderTargetPool* pst)
{
    return ENG_fn_pArrayData<TEX_st_RenderTarget*>(&pst->m_stTargets);
}

u8* Bytes(const ENG_st_Array* pst)
{
    return ENG_fn_pArrayData<u8>(pst);
}

GDRV_st_DepthShare* Shares(const GDRV_st_RenderTargetPool* pst)
{
    return ENG_fn_pArrayData<GDRV_st_DepthShare>(&pst->m_stShares);
}

bool HasByte(const ENG_st_Array* pst, u8 uc)
{
    for (u32 i = 0; i < pst->m_ulCount; ++i)
        if (Bytes(pst)[i] == uc)
            return true;
    return false;
}

bool AppendByte(ENG_st_Array* pst, u8 uc)
{
    return ENG_fn_pArrayPush(pst, 1, &uc) != nullptr;
}

// The last byte moves into the removed one's place.
void RemoveByteAt(ENG_st_Array* pst, u32 i)
{
    Bytes(pst)[i] = Bytes(pst)[pst->m_ulCount - 1];
    --pst->m_ulCount;
}

bool HasBit(const u8 (&auc)[32], u8 ucIndex)
{
    return (auc[ucIndex >> 3] >> (ucIndex & 7)) & 1;
}

void ClearBit(u8 (&auc)[32], u8 ucIndex)
{
    auc[ucIndex >> 3] &= u8(~(1u << (ucIndex & 7)));
}

void SetBit(u8 (&auc)[32], u8 ucIndex)
{
    auc[ucIndex >> 3] |= u8(1u << (ucIndex & 7));
}

bool LentToScripts(const GDRV_st_RenderTargetPool* pst, u8 ucIndex)
{
    return HasBit(pst->m_aucLentToScripts, ucIndex);
}

void EndLending(GDRV_st_RenderTargetPool* pst, u8 ucIndex)
{
    ClearBit(pst->m_aucLentToScripts, ucIndex);
}

TEX_st_RenderTarget* TargetAt(const GDRV_st_RenderTargetPool* pst, u8 ucIndex)
{
    return pst && ucIndex < pst->m_stTargets.m_ulCount ? Targets(pst)[ucIndex] : nullptr;
}

// Every holder of a target besides the pool (a view drawing into it, a menu
// image or a material layer showing it, a target drawing with its depth)
// holds a reference of its texture; the pool's own is the one it made it
// with, and the keepers' hold it for nobody.
bool HeldBeyondThePool(TEX_st_RenderTarget* pst)
{
    const u32 ulKeepers = std::atomic_ref<u16>(pst->m_uwKeepers).load();
    return TEX_fn_uwTextureHolders(&pst->m_stTexture) > 1 + ulKeepers;
}

// Beyond the records of the depth shares it is the other side of: those end
// with its give-back, so they hold it for no user of the slot.
bool HeldBeyondItsShares(const GDRV_st_RenderTargetPool* pstPool, TEX_st_RenderTarget* pst)
{
    u32 ulShares = 0;
    for (u32 i = 0; i < pstPool->m_stShares.m_ulCount; ++i)
        ulShares += Shares(pstPool)[i].m_pstOther == pst ? 1u : 0u;
    const u32 ulKeepers = std::atomic_ref<u16>(pst->m_uwKeepers).load();
    return TEX_fn_uwTextureHolders(&pst->m_stTexture) > 1 + ulKeepers + ulShares;
}

void LetGoOfShared(const GDRV_st_DepthShare& st)
{
    if (st.m_pstOther)
        TEX_fn_vReleaseTexture(&st.m_pstOther->m_stTexture);
}

// The owner draws with the depth it had before the share again (none, for
// one made without depth), and the record lets go of the other side. A share
// that offered the owner its own surface back changed nothing; an owner whose
// data went has no depth to go back to either.
void EndShareAt(GDRV_st_RenderTargetPool* pstPool, u32 i)
{
    const GDRV_st_DepthShare st = Shares(pstPool)[i];
    if (TEX_st_RenderTarget* pstOwner = st.m_pstOwner; pstOwner->m_bDepthShared) {
        GDRV_st_TargetEntry& stEntry = *pstOwner->m_pstEntry;
        GDRV_fn_vReleaseSurface(stEntry.m_pstDepth);
        stEntry.m_pstDepth = pstOwner->m_pstOwnDepth;
        pstOwner->m_pstOwnDepth = nullptr;
        pstOwner->m_bDepthShared = 0;
    }
    LetGoOfShared(st);
    Shares(pstPool)[i] = Shares(pstPool)[pstPool->m_stShares.m_ulCount - 1];
    --pstPool->m_stShares.m_ulCount;
}

// A target going back to the pool takes no share with it, either side: its
// next user would draw into another target's depth, or another target into
// the depth of whatever its next user draws.
void EndSharesOf(GDRV_st_RenderTargetPool* pstPool, const TEX_st_RenderTarget* pst)
{
    for (u32 i = pstPool->m_stShares.m_ulCount; i-- > 0;) {
        const GDRV_st_DepthShare& st = Shares(pstPool)[i];
        if (st.m_pstOwner == pst || st.m_pstOther == pst)
            EndShareAt(pstPool, i);
    }
}

bool InThePool(const GDRV_st_RenderTargetPool* pstPool, u8 ucIndex)
{
    return HasByte(&pstPool->m_stAvailable, ucIndex) || HasByte(&pstPool->m_stFree, ucIndex) ||
           HasBit(pstPool->m_aucWaitingForHolders, ucIndex);
}

void WaitForHolders(GDRV_st_RenderTargetPool* pstPool, u8 ucIndex, bool bFreeOnceLetGo)
{
    SetBit(pstPool->m_aucWaitingForHolders, ucIndex);
    if (bFreeOnceLetGo)
        SetBit(pstPool->m_aucFreeOnceLetGo, ucIndex);
}

// A view, a menu image or a material layer may be given an index that is
// already back in the pool (scripts name targets by index): it shows that
// target as surely as one that held it before the give-back, so the slot
// waits for it instead of going to the next user.
void SetAsideTheHeld(GDRV_st_RenderTargetPool* pstPool)
{
    for (const bool bFree : {false, true}) {
        ENG_st_Array* pstList = bFree ? &pstPool->m_stFree : &pstPool->m_stAvailable;
        for (u32 i = pstList->m_ulCount; i-- > 0;) {
            const u8 ucIndex = Bytes(pstList)[i];
            TEX_st_RenderTarget* pst = TargetAt(pstPool, ucIndex);
            if (!pst || !HeldBeyondThePool(pst))
                continue;
            RemoveByteAt(pstList, i);
            WaitForHolders(pstPool, ucIndex, bFree);
        }
    }
}

// Targets given back under other holders whose last one let go since (or
// that found no room in the list then) become available, or free when their
// data was to go. A script's give-back that waited ends the shares of its
// target only now: the view or the image that held it drew with them.
void TakeInTheLetGo(GDRV_st_RenderTargetPool* pstPool)
{
    for (u32 i = 0; i < pstPool->m_stTargets.m_ulCount; ++i) {
        const u8 ucIndex = static_cast<u8>(i);
        if (!HasBit(pstPool->m_aucWaitingForHolders, ucIndex))
            continue;
        TEX_st_RenderTarget* pst = Targets(pstPool)[i];
        const bool bFree = HasBit(pstPool->m_aucFreeOnceLetGo, ucIndex) || (pst && !pst->m_stTexture.m_pTexture);
        ENG_st_Array* pstList = bFree ? &pstPool->m_stFree : &pstPool->m_stAvailable;
        if (pst && HeldBeyondItsShares(pstPool, pst))
            continue;
        if (pst)
            EndSharesOf(pstPool, pst);
        if (pst && !AppendByte(pstList, ucIndex))
            continue;
        EndLending(pstPool, ucIndex);
        if (pst && bFree)
            TEX_fn_vReleaseRenderTargetData(pst);
        ClearBit(pstPool->m_aucWaitingForHolders, ucIndex);
        ClearBit(pstPool->m_aucFreeOnceLetGo, ucIndex);
    }
}

bool IsWorldScoped(const TEX_st_RenderTarget* pst)
{
    return pst && (pst->m_stTexture.m_ucFlags & TEX_C_ucFlagWorldTarget);
}

void SetWorldScoped(TEX_st_RenderTarget* pst, bool bWorld)
{
    if (bWorld)
        pst->m_stTexture.m_ucFlags |= TEX_C_ucFlagWorldTarget;
    else
        pst->m_stTexture.m_ucFlags &= ~TEX_C_ucFlagWorldTarget;
}

void SetRendererViewport(const GDRV_st_TargetEntry& st)
{
    if (REN_st_RendererState* pstState = REN_g_pstRendererState) {
        pstState->m_uwRectX = st.m_uwX;
        pstState->m_uwRectY = st.m_uwY;
        pstState->m_uwRectWidth = st.m_uwWidth;
        pstState->m_uwRectHeight = st.m_uwHeight;
    }
}

// The depth surface a share's other side offers (a new reference), null when none.
GDRV_st_Surface* Candidate(const TEX_st_RenderTarget* pstOther)
{
    GDRV_st_Surface* pst = nullptr;
    if (pstOther) {
        // A surface whose count is full offers no share.
        pst = pstOther->m_pstEntry->m_pstDepth;
        if (pst && !GDRV_fn_bHoldSurface(pst))
            pst = nullptr;
    } else if (GDRV_g_poDriver && GDRV_g_poDriver->m_pDevice) {
        GDRV_g_poDriver->bGetDepthSurface(&pst);
    }
    return pst;
}

// Puts the candidate (taking over its reference) as the target's depth
// surface when it is at least as large; false when it is not.
bool ApplyShare(TEX_st_RenderTarget* pst, GDRV_st_Surface* pstCandidate)
{
    GDRV_st_TargetEntry& stEntry = *pst->m_pstEntry;
    if (stEntry.m_pstDepth && stEntry.m_pstDepth->m_pSurface == pstCandidate->m_pSurface) {
        GDRV_fn_vReleaseSurface(pstCandidate);
        return true;
    }
    D3DSURFACE_DESC stDesc;
    if (!pstCandidate->m_pSurface || FAILED(pstCandidate->m_pSurface->GetDesc(&stDesc)) ||
        stDesc.Height < pst->m_stTexture.m_uwHeight || stDesc.Width < pst->m_stTexture.m_uwWidth) {
        GDRV_fn_vReleaseSurface(pstCandidate);
        return false;
    }
    if (!pst->m_bDepthShared) {
        pst->m_pstOwnDepth = stEntry.m_pstDepth;
        pst->m_bDepthShared = 1;
    } else {
        GDRV_fn_vReleaseSurface(stEntry.m_pstDepth);
    }
    stEntry.m_pstDepth = pstCandidate;
    return true;
}

// The record takes over the caller's hold of the other target and lets go
// of the one it had.
void RecordShare(GDRV_st_RenderTargetPool* pstPool, TEX_st_RenderTarget* pstOwner, TEX_st_RenderTarget* pstOther)
{
    for (u32 i = 0; i < pstPool->m_stShares.m_ulCount; ++i)
        if (Shares(pstPool)[i].m_pstOwner == pstOwner) {
            LetGoOfShared(Shares(pstPool)[i]);
            Shares(pstPool)[i].m_pstOther = pstOther;
            return;
        }
    const GDRV_st_DepthShare st = {pstOther, pstOwner, 255};
    if (!ENG_fn_pArrayPush(&pstPool->m_stShares, sizeof st, &st))
        LetGoOfShared(st);
}

// The largest side the device makes (a target keeps its size in 16 bits).
u32 LargestSide(bool bWidth)
{
    u32 ul = 0xFFFF;
    if (const GDRV_cl_Driver* po = GDRV_g_poDriver; po && po->m_pstCaps) {
        const u32 ulCaps = bWidth ? po->m_pstCaps->MaxTextureWidth : po->m_pstCaps->MaxTextureHeight;
        ul = ulCaps && ulCaps < ul ? ulCaps : ul;
    }
    return ul;
}

// A script asking for the same thing each frame says why it was refused
// once, not once a frame (the pool's lock guards it).
bool NotSaidYet(u32 ulWidth, u32 ulHeight, u32 ulFormat, u32 ulDepthFormat, u32 ulWhy)
{
    static u32 s_aulLastSaid[5] = {};
    const u32 aulRefusal[5] = {ulWidth, ulHeight, ulFormat, ulDepthFormat, ulWhy};
    if (std::memcmp(s_aulLastSaid, aulRefusal, sizeof aulRefusal) == 0)
        return false;
    std::memcpy(s_aulLastSaid, aulRefusal, sizeof aulRefusal);
    return true;
}

// A request the device cannot make would be handed out as a target with no
// picture, and (kept in 16 bits or a byte) would match no request again, so
// each time it is asked it would take another index.
bool RefuseUnmakable(u32 ulWidth, u32 ulHeight, u32 ulFormat, u32 ulDepthFormat)
{
    const u32 ulMaxWidth = LargestSide(true);
    const u32 ulMaxHeight = LargestSide(false);
    if (ulWidth && ulHeight && ulWidth <= ulMaxWidth && ulHeight <= ulMaxHeight && ulFormat <= 0xFF &&
        ulDepthFormat <= 0xFF)
        return false;
    if (NotSaidYet(ulWidth, ulHeight, ulFormat, ulDepthFormat, 1))
        Trov::LogF(Trov::LogWarning,
                   "GDRV: a render target of %u x %u (format %u, depth %u) cannot be made: the device makes 1 to %u "
                   "x %u; refused\n",
                   ulWidth, ulHeight, ulFormat, ulDepthFormat, ulMaxWidth, ulMaxHeight);
    return true;
}

void PoolDeviceRelease(void* pContext)
{
    const std::lock_guard<std::recursive_mutex> oLock(g_mxPool);
    auto* pstPool = static_cast<GDRV_st_RenderTargetPool*>(pContext);
    for (u32 i = 0; i < pstPool->m_stTargets.m_ulCount; ++i)
        if (TEX_st_RenderTarget* pst = Targets(pstPool)[i]) {
            // The reset keeps what the target is, only its data goes.
            pst->m_bKeptWorldScoped = IsWorldScoped(pst) ? 1 : 0;
            TEX_fn_vReleaseRenderTargetData(pst);
        }
}

void PoolDeviceRestore(void* pContext)
{
    const std::lock_guard<std::recursive_mutex> oLock(g_mxPool);
    auto* pstPool = static_cast<GDRV_st_RenderTargetPool*>(pContext);
    for (u32 i = 0; i < pstPool->m_stTargets.m_ulCount; ++i) {
        TEX_st_RenderTarget* pst = Targets(pstPool)[i];
        if (!pst)
            continue;
        TEX_fn_vRecreateRenderTarget(pst);
        SetWorldScoped(pst, pst->m_bKeptWorldScoped);
        if (HasByte(&pstPool->m_stFree, static_cast<u8>(i)) && !HasByte(&pstPool->m_stAvailable, static_cast<u8>(i)))
            AppendByte(&pstPool->m_stAvailable, static_cast<u8>(i));
    }
    pstPool->m_stFree.m_ulCount = 0;
    // One the device could not make again matches no request: kept
    // available it would be passed over by every acquire for good. Free, its
    // index is made anew by the next request (and tried again by the next
    // reset).
    u32 ulLost = 0;
    for (u32 i = pstPool->m_stAvailable.m_ulCount; i-- > 0;) {
        const u8 ucIndex = Bytes(&pstPool->m_stAvailable)[i];
        TEX_st_RenderTarget* pst = TargetAt(pstPool, ucIndex);
        if (pst && pst->m_stTexture.m_pTexture)
            continue;
        RemoveByteAt(&pstPool->m_stAvailable, i);
        TEX_fn_vReleaseRenderTargetData(pst);
        if (!AppendByte(&pstPool->m_stFree, ucIndex))
            WaitForHolders(pstPool, ucIndex, true);
        ++ulLost;
    }
    if (ulLost)
        Trov::LogF(Trov::LogWarning,
                   "GDRV: %u render targets back in the pool could not be made again after the device reset; their "
                   "indexes go free\n",
                   ulLost);
    auto** ppstActive = ENG_fn_pArrayData<TEX_st_RenderTarget*>(&pstPool->m_stActive);
    for (u32 i = 0; i < pstPool->m_stActive.m_ulCount; ++i) {
        if (GDRV_g_poDriver)
            GDRV_g_poDriver->vPushRenderTarget(ppstActive[i]->m_pstEntry);
        SetRendererViewport(*ppstActive[i]->m_pstEntry);
    }
    // Shares with the device's depth surface are made again too: the reset
    // gave the target a depth surface of its own.
    for (u32 i = 0; i < pstPool->m_stShares.m_ulCount; ++i) {
        const GDRV_st_DepthShare& st = Shares(pstPool)[i];
        const GDRV_st_Surface* pstOtherDepth = st.m_pstOther ? st.m_pstOther->m_pstEntry->m_pstDepth : nullptr;
        if (st.m_pstOther && st.m_pstOwner->m_pstEntry->m_pstDepth == pstOtherDepth)
            continue;
        if (GDRV_st_Surface* pstCandidate = Candidate(st.m_pstOther))
            ApplyShare(st.m_pstOwner, pstCandidate);
    }
}

}  // namespace

// ---- target objects ----

TEX_st_RenderTarget* TEX_fn_pstAllocRenderTarget()
{
    auto* pst = static_cast<TEX_st_RenderTarget*>(ENG_fn_pAlignedAlloc16(sizeof(TEX_st_RenderTarget)));
    auto* pstEntry = static_cast<GDRV_st_TargetEntry*>(ENG_fn_pAlignedAlloc16(sizeof(GDRV_st_TargetEntry)));
    if (!pst || !pstEntry) {
        ENG_fn_vAlignedFree16(pst);
        ENG_fn_vAlignedFree16(pstEntry);
        return nullptr;
    }
    std::memset(static_cast<void*>(pst), 0, sizeof *pst);
    std::memset(static_cast<void*>(pstEntry), 0, sizeof *pstEntry);
    pst->m_stTexture.m_ucFlags = TEX_C_ucFlagRenderTarget;
    pst->m_pstEntry = pstEntry;
    return pst;
}

void TEX_fn_vCreateRenderTarget(u32 ulWidth, u32 ulHeight, u8 ucDepthFormat, u8 bDepthAsTexture, u8 ucColourFormat,
                                TEX_st_RenderTarget* pst)
{
    if (!pst)
        return;
    ulWidth = ulWidth ? ulWidth : 1;
    ulHeight = ulHeight ? ulHeight : 1;
    TEX_st_Texture& stTexture = pst->m_stTexture;
    const u8 ucFlags = stTexture.m_ucFlags;
    // The target keeps its size in 16 bits: a size past the device's largest
    // (or past that) would be kept as another size, and its rectangle, its
    // request and its texture would disagree. It gets no data at all.
    if (const u32 ulMaxWidth = LargestSide(true), ulMaxHeight = LargestSide(false);
        ulWidth > ulMaxWidth || ulHeight > ulMaxHeight) {
        Trov::LogF(Trov::LogError,
                   "GDRV: a render target of %u x %u cannot be made: the device makes at most %u x %u; it has no "
                   "picture\n",
                   ulWidth, ulHeight, ulMaxWidth, ulMaxHeight);
        TEX_fn_vReleaseRenderTargetData(pst);
        stTexture.m_ucFlags = ucFlags | TEX_C_ucFlagRenderTarget;
        stTexture.m_uwWidth = stTexture.m_uwHeight = 0;
        pst->m_uwRequestedWidth = pst->m_uwRequestedHeight = 0;
        pst->m_pstEntry->m_uwX = pst->m_pstEntry->m_uwY = 0;
        pst->m_pstEntry->m_uwWidth = pst->m_pstEntry->m_uwHeight = 0;
        pst->m_ucColourFormat = ucColourFormat;
        pst->m_ucDepthFormat = ucDepthFormat;
        pst->m_bDepthAsTexture = bDepthAsTexture;
        return;
    }
    TEX_fn_vCreateTexture(ucColourFormat, &stTexture, ulWidth, ulHeight, 1, TEX_C_ucCreateRenderTarget);
    stTexture.m_ucFlags = ucFlags | TEX_C_ucFlagRenderTarget;
    pst->m_uwRequestedWidth = static_cast<u16>(ulWidth);
    pst->m_uwRequestedHeight = static_cast<u16>(ulHeight);
    pst->m_ucColourFormat = ucColourFormat;

    for (TEX_st_Texture** pp : {&pst->m_pstDepthTexture, &pst->m_pstAux, &pst->m_pstSecond}) {
        TEX_fn_vReleaseTexture(*pp);
        *pp = nullptr;
    }
    GDRV_st_TargetEntry& stEntry = *pst->m_pstEntry;
    GDRV_fn_vReleaseTexturePair(&stEntry);
    IDirect3DSurface9* pColour = nullptr;
    if (stTexture.m_pTexture &&
        SUCCEEDED(static_cast<IDirect3DTexture9*>(stTexture.m_pTexture)->GetSurfaceLevel(0, &pColour)))
        stEntry.m_pstColour = GDRV_fn_pstWrapSurface(pColour);

    if ((pst->m_pstAux = TEX_fn_pstCreateEmptyTexture())) {
        TEX_fn_vCreateTexture(TEX_C_ucFormatA8R8G8B8, pst->m_pstAux, ulWidth, ulHeight, 1, TEX_C_ucCreateRenderTarget);
        pst->m_pstAux->m_uwRefCount = 1;
        pst->m_pstAux->m_ucFlags = TEX_C_ucFlagNotRegistered;
    }

    if (ucDepthFormat && bDepthAsTexture) {
        if ((pst->m_pstDepthTexture = TEX_fn_pstCreateEmptyTexture())) {
            TEX_fn_vCreateTexture(ucDepthFormat, pst->m_pstDepthTexture, ulWidth, ulHeight, 1,
                                  TEX_C_ucCreateDepthStencil);
            pst->m_pstDepthTexture->m_uwRefCount = 1;
            pst->m_pstDepthTexture->m_ucFlags = TEX_C_ucFlagNotRegistered;
            IDirect3DSurface9* pDepth = nullptr;
            if (auto* p = static_cast<IDirect3DTexture9*>(pst->m_pstDepthTexture->m_pTexture);
                p && SUCCEEDED(p->GetSurfaceLevel(0, &pDepth)))
                stEntry.m_pstDepth = GDRV_fn_pstWrapSurface(pDepth);
        }
    } else if (ucDepthFormat && GDRV_g_poDriver) {
        stEntry.m_pstDepth =
            GDRV_fn_pstWrapSurface(GDRV_g_poDriver->hCreateDepthSurface(ucColourFormat, nullptr, ulWidth, ulHeight));
    }
    pst->m_ucDepthFormat = ucDepthFormat;
    pst->m_bDepthAsTexture = bDepthAsTexture;
    stEntry.m_uwX = stEntry.m_uwY = 0;
    stEntry.m_uwWidth = static_cast<u16>(ulWidth);
    stEntry.m_uwHeight = static_cast<u16>(ulHeight);
    GDRV_fn_vReleaseSurface(pst->m_pstOwnDepth);
    pst->m_pstOwnDepth = nullptr;
    pst->m_bDepthShared = 0;
}

void TEX_fn_vReleaseRenderTargetData(TEX_st_RenderTarget* pst)
{
    if (!pst)
        return;
    TEX_st_Texture& stTexture = pst->m_stTexture;
    GDRV_fn_vForgetTrackedOwner(&stTexture.m_pTexture);
    if (stTexture.m_pTexture) {
        GDRV_fn_lUntrackResource(stTexture.m_pTexture);
        stTexture.m_pTexture->Release();
        stTexture.m_pTexture = nullptr;
    }
    GDRV_fn_vReleaseTexturePair(pst->m_pstEntry);
    GDRV_fn_vReleaseSurface(pst->m_pstOwnDepth);
    pst->m_pstOwnDepth = nullptr;
    pst->m_bDepthShared = 0;
    for (TEX_st_Texture** pp : {&pst->m_pstSecond, &pst->m_pstDepthTexture, &pst->m_pstAux}) {
        TEX_fn_vReleaseTexture(*pp);
        *pp = nullptr;
    }
    stTexture.m_ucFlags &= ~(TEX_C_ucFlagWorldTarget | TEX_C_ucFlagTargetData);
}

void TEX_fn_vRecreateRenderTarget(TEX_st_RenderTarget* pst)
{
    if (!pst)
        return;
    TEX_fn_vReleaseRenderTargetData(pst);
    // One refused for its size has none to be made again with.
    if (!pst->m_uwRequestedWidth || !pst->m_uwRequestedHeight)
        return;
    const GDRV_st_TargetEntry stRect = *pst->m_pstEntry;
    TEX_fn_vCreateRenderTarget(pst->m_uwRequestedWidth, pst->m_uwRequestedHeight, pst->m_ucDepthFormat,
                               pst->m_bDepthAsTexture, pst->m_ucColourFormat, pst);
    pst->m_stTexture.m_ucFlags |= TEX_C_ucFlagTargetData;
    pst->m_pstEntry->m_uwX = stRect.m_uwX;
    pst->m_pstEntry->m_uwY = stRect.m_uwY;
    pst->m_pstEntry->m_uwWidth = stRect.m_uwWidth;
    pst->m_pstEntry->m_uwHeight = stRect.m_uwHeight;
}

void TEX_fn_vFreeRenderTarget(TEX_st_RenderTarget* pst)
{
    if (!pst)
        return;
    {
        // Its depth surface may be one a share or a pass holds too: every
        // count of a pool's surfaces moves under the pool's lock.
        const std::lock_guard<std::recursive_mutex> oLock(g_mxPool);
        TEX_fn_vReleaseRenderTargetData(pst);
    }
    ENG_fn_vAlignedFree16(pst->m_pstEntry);
    ENG_fn_vAlignedFree16(pst);
}

// ---- the pool ----

GDRV_st_RenderTargetPool* GDRV_fn_pstCreateRenderTargetPool()
{
    if (g_pstPool)
        return g_pstPool;
    auto* pst = static_cast<GDRV_st_RenderTargetPool*>(ENG_fn_pAlignedAlloc16(sizeof(GDRV_st_RenderTargetPool)));
    if (!pst)
        return nullptr;
    new (pst) GDRV_st_RenderTargetPool{};
    if (GDRV_g_poDriver)
        GDRV_g_poDriver->vAddDeviceListener(pst, &PoolDeviceRelease, &PoolDeviceRestore);
    g_pstPool = pst;
    return pst;
}

GDRV_st_RenderTargetPool* GDRV_fn_pstGetRenderTargetPool()
{
    return g_pstPool;
}

void GDRV_fn_vReleaseRenderTargets(GDRV_st_RenderTargetPool* pstPool)
{
    const std::lock_guard<std::recursive_mutex> oLock(g_mxPool);
    if (!pstPool)
        return;
    while (pstPool->m_stActive.m_ulCount)
        GDRV_fn_vEndRenderTarget();
    for (u32 i = 0; i < pstPool->m_stShares.m_ulCount; ++i)
        LetGoOfShared(Shares(pstPool)[i]);
    // The pool lets go as one holder: a target another still holds stays,
    // whole, until that one lets go too.
    for (u32 i = 0; i < pstPool->m_stTargets.m_ulCount; ++i) {
        if (TEX_st_RenderTarget* pst = Targets(pstPool)[i])
            TEX_fn_vReleaseTexture(&pst->m_stTexture);
        Targets(pstPool)[i] = nullptr;
    }
    pstPool->m_stTargets.m_ulCount = 0;
    pstPool->m_stFree.m_ulCount = 0;
    pstPool->m_stAvailable.m_ulCount = 0;
    pstPool->m_stShares.m_ulCount = 0;
    std::memset(pstPool->m_aucLentToScripts, 0, sizeof pstPool->m_aucLentToScripts);
    std::memset(pstPool->m_aucWaitingForHolders, 0, sizeof pstPool->m_aucWaitingForHolders);
    std::memset(pstPool->m_aucFreeOnceLetGo, 0, sizeof pstPool->m_aucFreeOnceLetGo);
    std::memset(pstPool->m_aucHoldRefusalSaid, 0, sizeof pstPool->m_aucHoldRefusalSaid);
}

void GDRV_fn_vReleaseRenderTargetPool(GDRV_st_RenderTargetPool* pstPool)
{
    if (!pstPool)
        return;
    GDRV_fn_vReleaseRenderTargets(pstPool);
    for (ENG_st_Array* p : {&pstPool->m_stTargets, &pstPool->m_stFree, &pstPool->m_stAvailable, &pstPool->m_stActive,
                            &pstPool->m_stShares})
        ENG_fn_vArrayFree(p);
    if (GDRV_g_poDriver)
        GDRV_g_poDriver->vRemoveDeviceListener(pstPool, &PoolDeviceRelease, &PoolDeviceRestore);
    if (g_pstPool == pstPool)
        g_pstPool = nullptr;
    ENG_fn_vAlignedFree16(pstPool);
}

u8 GDRV_fn_ucAcquireRenderTarget(u32 ulWidth, u32 ulHeight, u32 ulFormat, u32 ulDepthFormat, u32 bWorldScoped)
{
    const std::lock_guard<std::recursive_mutex> oLock(g_mxPool);
    GDRV_st_RenderTargetPool* pstPool = g_pstPool;
    if (!pstPool)
        return GDRV_C_ucTargetFailed;
    if ((ulWidth == 0xFFFFFFFF || ulHeight == 0xFFFFFFFF) && GDRV_g_poDriver && GDRV_g_poDriver->m_pstPresentParameters) {
        ulWidth = GDRV_g_poDriver->m_pstPresentParameters->BackBufferWidth;
        ulHeight = GDRV_g_poDriver->m_pstPresentParameters->BackBufferHeight;
    }
    if (RefuseUnmakable(ulWidth, ulHeight, ulFormat, ulDepthFormat))
        return GDRV_C_ucTargetFailed;
    const bool bWorld = bWorldScoped == 1;
    SetAsideTheHeld(pstPool);
    TakeInTheLetGo(pstPool);
    // A target matches on the codes its request asked for: creation may turn
    // them into others (formats 31 to 33 become 5, the depth surface takes the
    // device's best format), which no request would name again.
    for (u32 i = 0; i < pstPool->m_stAvailable.m_ulCount; ++i) {
        const u8 ucIndex = Bytes(&pstPool->m_stAvailable)[i];
        TEX_st_RenderTarget* pst = TargetAt(pstPool, ucIndex);
        if (!pst || !pst->m_stTexture.m_pTexture || pst->m_ucColourFormat != ulFormat ||
            pst->m_uwRequestedWidth != ulWidth || pst->m_uwRequestedHeight != ulHeight ||
            pst->m_ucDepthFormat != ulDepthFormat)
            continue;
        RemoveByteAt(&pstPool->m_stAvailable, i);
        SetWorldScoped(pst, bWorld);
        return ucIndex;
    }
    u8 ucIndex;
    bool bNewSlot = false;
    if (pstPool->m_stFree.m_ulCount) {
        ucIndex = Bytes(&pstPool->m_stFree)[--pstPool->m_stFree.m_ulCount];
    } else {
        if (pstPool->m_stTargets.m_ulCount >= GDRV_C_ulMaxPoolTargets) {
            Trov::LogF(Trov::LogError, "GDRV: the render-target pool holds %u targets already\n",
                       GDRV_C_ulMaxPoolTargets);
            return GDRV_C_ucTargetFailed;
        }
        TEX_st_RenderTarget* pstNone = nullptr;
        if (!ENG_fn_pArrayPush(&pstPool->m_stTargets, sizeof pstNone, &pstNone))
            return GDRV_C_ucTargetFailed;
        ucIndex = static_cast<u8>(pstPool->m_stTargets.m_ulCount - 1);
        bNewSlot = true;
    }
    TEX_st_RenderTarget*& pst = Targets(pstPool)[ucIndex];
    if (!pst) {
        if (!(pst = TEX_fn_pstAllocRenderTarget())) {
            if (bNewSlot)
                --pstPool->m_stTargets.m_ulCount;
            return GDRV_C_ucTargetFailed;
        }
        // The pool's own holder (a new target has none to refuse it).
        TEX_fn_bHoldTexture(&pst->m_stTexture);
    }
    TEX_fn_vReleaseRenderTargetData(pst);
    TEX_fn_vCreateRenderTarget(ulWidth, ulHeight, static_cast<u8>(ulDepthFormat), 0, static_cast<u8>(ulFormat), pst);
    if (!pst->m_stTexture.m_pTexture) {
        // No picture is no target: the slot goes back free at once (a target
        // without texture matches no request, so kept available it would
        // hold its index for nothing).
        if (NotSaidYet(ulWidth, ulHeight, ulFormat, ulDepthFormat, 2))
            Trov::LogF(Trov::LogError, "GDRV: the device made no render target of %u x %u (format %u); refused\n",
                       ulWidth, ulHeight, ulFormat);
        TEX_fn_vReleaseRenderTargetData(pst);
        if (!AppendByte(&pstPool->m_stFree, ucIndex))
            WaitForHolders(pstPool, ucIndex, true);
        return GDRV_C_ucTargetFailed;
    }
    pst->m_stTexture.m_ucFlags |= TEX_C_ucFlagTargetData;
    SetWorldScoped(pst, bWorld);
    return ucIndex;
}

void GDRV_fn_vGiveBackRenderTarget(u8 ucIndex)
{
    const std::lock_guard<std::recursive_mutex> oLock(g_mxPool);
    GDRV_st_RenderTargetPool* pstPool = g_pstPool;
    TEX_st_RenderTarget* pst = TargetAt(pstPool, ucIndex);
    // An index given back twice would be handed out twice.
    if (!pst || InThePool(pstPool, ucIndex))
        return;
    EndLending(pstPool, ucIndex);
    EndSharesOf(pstPool, pst);
    // Handed to the next user while a view or an image still shows it, it
    // would show what that user draws: it waits for the last of them. One
    // without picture (the device could not make it again after a reset)
    // would match no request: its index goes free.
    const bool bFree = !pst->m_stTexture.m_pTexture;
    if (HeldBeyondThePool(pst) || !AppendByte(bFree ? &pstPool->m_stFree : &pstPool->m_stAvailable, ucIndex))
        WaitForHolders(pstPool, ucIndex, bFree);
    else if (bFree)
        TEX_fn_vReleaseRenderTargetData(pst);
}

void GDRV_fn_vLendToScript(u8 ucIndex)
{
    const std::lock_guard<std::recursive_mutex> oLock(g_mxPool);
    if (GDRV_st_RenderTargetPool* pstPool = g_pstPool; TargetAt(pstPool, ucIndex))
        pstPool->m_aucLentToScripts[ucIndex >> 3] |= u8(1u << (ucIndex & 7));
}

bool GDRV_fn_bScriptGivesBack(u8 ucIndex, bool* pbWaits)
{
    const std::lock_guard<std::recursive_mutex> oLock(g_mxPool);
    GDRV_st_RenderTargetPool* pstPool = g_pstPool;
    if (pbWaits)
        *pbWaits = false;
    TEX_st_RenderTarget* pst = TargetAt(pstPool, ucIndex);
    if (!pst || !LentToScripts(pstPool, ucIndex))
        return false;
    // The script's own shares hold it for nobody: they end with it, either
    // side, so two targets a script shared in either order both go back.
    if (!HeldBeyondItsShares(pstPool, pst)) {
        ClearBit(pstPool->m_aucWaitingForHolders, ucIndex);
        GDRV_fn_vGiveBackRenderTarget(ucIndex);
        return true;
    }
    // While a view, an image or a layer has it, the next acquire would hand
    // it to a second user: refused, and the give-back waits for their last
    // one to let go (it stays lent, so asked again once they did, it goes
    // back at once). Dropped, it would keep its index out of the pool for
    // the rest of the world.
    if (!HasBit(pstPool->m_aucWaitingForHolders, ucIndex))
        WaitForHolders(pstPool, ucIndex, false);
    if (pbWaits)
        *pbWaits = true;
    return false;
}

void GDRV_fn_vKeepTarget(TEX_st_Texture* pstTexture, bool bKeep)
{
    if (!pstTexture || !(pstTexture->m_ucFlags & TEX_C_ucFlagRenderTarget))
        return;
    std::atomic_ref<u16> uwKeepers(reinterpret_cast<TEX_st_RenderTarget*>(pstTexture)->m_uwKeepers);
    u16 uw = uwKeepers.load();
    // Never below none: a count out of step would hide a holder.
    while (!uwKeepers.compare_exchange_weak(uw, bKeep ? u16(uw + (uw != 0xFFFF)) : u16(uw - (uw != 0))))
        ;
}

bool GDRV_fn_bShareDepthBuffer(u8 ucTarget, u8 ucOther)
{
    const std::lock_guard<std::recursive_mutex> oLock(g_mxPool);
    GDRV_st_RenderTargetPool* pstPool = g_pstPool;
    if (ucTarget == GDRV_C_ucTargetFailed || ucOther == GDRV_C_ucNoDepthTarget)
        return false;
    TEX_st_RenderTarget* pst = TargetAt(pstPool, ucTarget);
    if (!pst)
        return false;
    if (ucTarget == ucOther)
        return true;
    if (!pst->m_stTexture.m_pTexture)
        return false;
    TEX_st_RenderTarget* pstOther = nullptr;
    if (ucOther != GDRV_C_ucDeviceDepth && !(pstOther = TargetAt(pstPool, ucOther)))
        return false;
    // Either side back in the pool: nothing would end the share before the
    // next user of it is handed the slot.
    if (InThePool(pstPool, ucTarget) || (pstOther && InThePool(pstPool, ucOther)))
        return false;
    // The sharer holds the other target: given back under it, the next
    // acquire would hand its depth surface to a second user.
    if (pstOther && !TEX_fn_bHoldTexture(&pstOther->m_stTexture))
        return false;
    GDRV_st_Surface* pstCandidate = Candidate(pstOther);
    if (!pstCandidate || !ApplyShare(pst, pstCandidate)) {
        TEX_fn_vReleaseTexture(pstOther ? &pstOther->m_stTexture : nullptr);
        return false;
    }
    RecordShare(pstPool, pst, pstOther);
    return true;
}

bool GDRV_fn_bTargetHasDepth(u8 ucTarget)
{
    const std::lock_guard<std::recursive_mutex> oLock(g_mxPool);
    const TEX_st_RenderTarget* pst = TargetAt(g_pstPool, ucTarget);
    return pst && pst->m_pstEntry->m_pstDepth;
}

bool GDRV_fn_bTargetHasPicture(u8 ucTarget)
{
    const std::lock_guard<std::recursive_mutex> oLock(g_mxPool);
    const TEX_st_RenderTarget* pst = TargetAt(g_pstPool, ucTarget);
    return pst && pst->m_stTexture.m_pTexture;
}

TEX_st_RenderTarget* GDRV_fn_pstGetPoolTarget(u8 ucIndex)
{
    const std::lock_guard<std::recursive_mutex> oLock(g_mxPool);
    return TargetAt(g_pstPool, ucIndex);
}

TEX_st_RenderTarget* GDRV_fn_pstHoldPoolTarget(u8 ucIndex, bool* pbRefused)
{
    const std::lock_guard<std::recursive_mutex> oLock(g_mxPool);
    GDRV_st_RenderTargetPool* pstPool = g_pstPool;
    TEX_st_RenderTarget* pst = TargetAt(pstPool, ucIndex);
    if (pbRefused)
        *pbRefused = pst != nullptr;
    if (!pst)
        return nullptr;
    if (InThePool(pstPool, ucIndex)) {
        if (!HasBit(pstPool->m_aucHoldRefusalSaid, ucIndex)) {
            SetBit(pstPool->m_aucHoldRefusalSaid, ucIndex);
            Trov::LogF(Trov::LogWarning,
                       "GDRV: render target %u was given back to the pool; a view, an image or a layer cannot hold "
                       "it until it is acquired again\n",
                       u32(ucIndex));
        }
        return nullptr;
    }
    if (!TEX_fn_bHoldTexture(&pst->m_stTexture))
        return nullptr;
    if (pbRefused)
        *pbRefused = false;
    return pst;
}

GDRV_st_PassTarget GDRV_fn_stHoldPassTarget(u8 ucIndex)
{
    const std::lock_guard<std::recursive_mutex> oLock(g_mxPool);
    // A view may still draw from a target given back under it: the pass
    // holds whatever the index names, in the pool or not.
    TEX_st_RenderTarget* pst = TargetAt(g_pstPool, ucIndex);
    if (!pst || !TEX_fn_bHoldTexture(&pst->m_stTexture))
        return {};
    GDRV_st_Surface* pstDepth = pst->m_pstEntry->m_pstDepth;
    if (pstDepth && !GDRV_fn_bHoldSurface(pstDepth))
        pstDepth = nullptr;
    return {pst, pstDepth};
}

void GDRV_fn_vLetGoOfPassTarget(GDRV_st_PassTarget* pstHeld)
{
    if (!pstHeld)
        return;
    // The surface first: the target's own may be its last holder's.
    {
        const std::lock_guard<std::recursive_mutex> oLock(g_mxPool);
        GDRV_fn_vReleaseSurface(pstHeld->m_pstDepth);
    }
    if (pstHeld->m_pstTarget)
        TEX_fn_vReleaseTexture(&pstHeld->m_pstTarget->m_stTexture);
    *pstHeld = {};
}

void GDRV_fn_vPurgeWorldTargets(GDRV_st_RenderTargetPool* pstPool)
{
    const std::lock_guard<std::recursive_mutex> oLock(g_mxPool);
    if (!pstPool)
        return;
    const u32 ulCount = pstPool->m_stTargets.m_ulCount;
    bool abWorld[GDRV_C_ulMaxPoolTargets] = {};
    for (u32 i = 0; i < ulCount; ++i)
        abWorld[i] = IsWorldScoped(Targets(pstPool)[i]);
    auto WasWorld = [&](const TEX_st_RenderTarget* pstTarget) {
        for (u32 i = 0; i < ulCount; ++i)
            if (Targets(pstPool)[i] == pstTarget)
                return abWorld[i];
        return false;
    };
    // A share one of whose sides goes ends with it: kept, its record would
    // hold the freed slot for good against the next world's script that is
    // handed it, and a device reset would apply it to whatever sits there.
    // Ended first, its hold on the other side counts no more below.
    for (u32 i = pstPool->m_stShares.m_ulCount; i-- > 0;) {
        const GDRV_st_DepthShare& st = Shares(pstPool)[i];
        if (WasWorld(st.m_pstOwner) || (st.m_pstOther && WasWorld(st.m_pstOther)))
            EndShareAt(pstPool, i);
    }
    // A view or an image that outlives the world still shows its target: the
    // picture stays whole, and the slot goes free once they let go.
    auto FreeOrWait = [&](u8 ucIndex) {
        TEX_st_RenderTarget* pst = Targets(pstPool)[ucIndex];
        EndLending(pstPool, ucIndex);
        if (HeldBeyondThePool(pst) || !AppendByte(&pstPool->m_stFree, ucIndex)) {
            WaitForHolders(pstPool, ucIndex, true);
            return;
        }
        TEX_fn_vReleaseRenderTargetData(pst);
        ClearBit(pstPool->m_aucWaitingForHolders, ucIndex);
        ClearBit(pstPool->m_aucFreeOnceLetGo, ucIndex);
    };
    for (u32 i = pstPool->m_stAvailable.m_ulCount; i-- > 0;) {
        const u8 ucIndex = Bytes(&pstPool->m_stAvailable)[i];
        if (!abWorld[ucIndex])
            continue;
        RemoveByteAt(&pstPool->m_stAvailable, i);
        FreeOrWait(ucIndex);
    }
    for (u32 i = 0; i < ulCount; ++i)
        if (Targets(pstPool)[i] && abWorld[i] && !HasByte(&pstPool->m_stFree, static_cast<u8>(i)) &&
            !HasBit(pstPool->m_aucFreeOnceLetGo, static_cast<u8>(i)))
            FreeOrWait(static_cast<u8>(i));
}

TEX_st_RenderTarget* GDRV_fn_pstBeginRenderTarget(GDRV_st_RenderTargetPool* pstPool, TEX_st_RenderTarget* pst)
{
    if (!pstPool || !pst)
        return nullptr;
    // The draw task begins and ends targets while a script's acquire on the
    // AI task may grow the pool's lists.
    const std::lock_guard<std::recursive_mutex> oLock(g_mxPool);
    if (!ENG_fn_pArrayPush(&pstPool->m_stActive, sizeof pst, &pst))
        return nullptr;
    if (GDRV_g_poDriver)
        GDRV_g_poDriver->vPushRenderTarget(pst->m_pstEntry);
    GDRV_st_TargetEntry stRect = {nullptr, nullptr, 0, 0, pst->m_pstEntry->m_uwWidth, pst->m_pstEntry->m_uwHeight};
    SetRendererViewport(stRect);
    return pst;
}

void GDRV_fn_vEndRenderTarget()
{
    const std::lock_guard<std::recursive_mutex> oLock(g_mxPool);
    GDRV_st_RenderTargetPool* pstPool = g_pstPool;
    if (!pstPool || pstPool->m_stActive.m_ulCount == 0)
        return;
    --pstPool->m_stActive.m_ulCount;
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (!poDriver)
        return;
    poDriver->vPopRenderTarget();
    if (poDriver->m_ulTargetCount)
        SetRendererViewport(poDriver->m_astTargets[poDriver->m_ulTargetCount - 1]);
}

bool GDRV_fn_bBeginPooledTarget(u8 ucIndex)
{
    const std::lock_guard<std::recursive_mutex> oLock(g_mxPool);
    TEX_st_RenderTarget* pst = TargetAt(g_pstPool, ucIndex);
    return pst && GDRV_fn_pstBeginRenderTarget(g_pstPool, pst);
}

u8 GDRV_fn_ucCreateTargetByType(u32 ulColourType, u32 ulWidth, u32 ulHeight, u32 ulDepthType, u32 bWorldScoped)
{
    static constexpr u8 kColours[6] = {4, 5, 6, 2, 32, 31};
    const u8 ucColour = ulColourType < 6 ? kColours[ulColourType] : 47;
    u8 ucDepth = 0;
    switch (ulDepthType) {
    case 6:
        break;
    case 8:
        ucDepth = 25;
        break;
    case 9:
        ucDepth = 16;
        break;
    case 10:
        ucDepth = 18;
        break;
    default: {
        // The format of the device's own depth-stencil surface.
        GDRV_st_Surface* pstDepth = nullptr;
        D3DSURFACE_DESC stDesc;
        if (!GDRV_g_poDriver || !GDRV_g_poDriver->m_pDevice || !GDRV_g_poDriver->bGetDepthSurface(&pstDepth))
            return GDRV_C_ucNoTarget;
        if (SUCCEEDED(pstDepth->m_pSurface->GetDesc(&stDesc)))
            ucDepth = TEX_fn_ucFormatFromD3D(stDesc.Format);
        GDRV_fn_vReleaseSurface(pstDepth);
        break;
    }
    }
    return GDRV_fn_ucAcquireRenderTarget(ulWidth, ulHeight, ucColour, ucDepth, bWorldScoped);
}
