// The trail vertex ring: three small dynamic buffers shared by every trail,
// filled block by block in the renderer's trail pass; a shared dynamic
// buffer set (gdrv_buffer.h) from its first making to the graphics close. A
// block goes into the current buffer after what is there, or whole into the
// next one (discarded) when it does not fit; so a block never spans two
// buffers.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/effects/par_particles.h"
#include "engine/effects/par_trail.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/render/ren_effect_passes.h"

PAR_st_TrailRing PAR_g_stTrailRing = {};

namespace {

constexpr u32 kBufferBytes = PAR_C_ulTrailBufferVertices * PAR_C_ulTrailVertexBytes;

void PutVertex(u8*& p, const MTH_st_Vector3& stPos, u32 ulColour, f32 fU, f32 fV)
{
    const f32 af[3] = {stPos.x, stPos.y, stPos.z};
    std::memcpy(p, af, 12);
    std::memcpy(p + 12, &ulColour, 4);
    std::memcpy(p + 16, &fU, 4);
    std::memcpy(p + 20, &fV, 4);
    p += PAR_C_ulTrailVertexBytes;
}

// The ring is one of the shared dynamic buffer sets: a main world's free
// gives it back with the renderer's, the next world's after-load makes it.
u32 ReleaseShared(void*)
{
    const u32 ulCount = static_cast<u32>(std::count_if(std::begin(PAR_g_stTrailRing.m_apstBuffers),
                                                       std::end(PAR_g_stTrailRing.m_apstBuffers),
                                                       [](const GDRV_st_Buffer* pst) { return pst != nullptr; }));
    PAR_fn_vReleaseTrailBuffers(nullptr);
    return ulCount;
}

void MakeShared(void*)
{
    if (std::none_of(std::begin(PAR_g_stTrailRing.m_apstBuffers), std::end(PAR_g_stTrailRing.m_apstBuffers),
                     [](const GDRV_st_Buffer* pst) { return pst != nullptr; }))
        PAR_fn_vCreateTrailBuffers(nullptr);
}

}  // namespace

void PAR_fn_vCreateTrailBuffers(void*)
{
    PAR_fn_vReleaseTrailBuffers(nullptr);
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (!poDriver || !poDriver->m_pDevice)
        return;
    // Answers false once registered: the device's restore comes here again.
    GDRV_fn_bAddSharedBufferOwner(GDRV_st_SharedBufferOwner{&PAR_g_stTrailRing, &ReleaseShared, &MakeShared});
    for (GDRV_st_Buffer*& pst : PAR_g_stTrailRing.m_apstBuffers) {
        IDirect3DVertexBuffer9* pBuffer =
            poDriver->hCreateVertexBuffer(GDRV_C_ulVertexDynamic | GDRV_C_ulVertexWriteOnly, kBufferBytes);
        pst = pBuffer ? GDRV_fn_pstNewVertexBufferObject(pBuffer, kBufferBytes, GDRV_C_ucBufferDynamic) : nullptr;
    }
    PAR_g_stTrailRing.m_ulCurrent = 0;
    PAR_g_stTrailRing.m_ulCount = 0;
}

void PAR_fn_vReleaseTrailBuffers(void*)
{
    for (GDRV_st_Buffer*& pst : PAR_g_stTrailRing.m_apstBuffers) {
        if (pst)
            GDRV_fn_vReleaseBuffer(pst);
        pst = nullptr;
    }
    PAR_g_stTrailRing.m_ulCurrent = 0;
    PAR_g_stTrailRing.m_ulCount = 0;
}

u32 PAR_fn_lFillTrailSegments(void* pTrail, u32 ulBlock, u32* pulVertexCount)
{
    *pulVertexCount = 0;
    auto* t = static_cast<PAR_st_Trail*>(pTrail);
    if (!t || ulBlock >= t->m_ucBlockCount)
        return 0;
    PAR_st_TrailBlock* b = t->m_apst_Blocks[ulBlock];
    b->m_uwVertexCount = 0;
    const u32 ulLinks = t->m_ucLinkCount;
    if (b->m_uwLiveCount == 0 || ulLinks == 0 || b->m_uwCapacity == 0)
        return 0;
    const u32 ulCapacity = b->m_uwCapacity, ulMask = ulCapacity - 1;
    const u32 ulHead = b->m_uwHead, ulTail = b->m_uwTail;
    u32 ulReserve;
    if (ulHead < ulTail) {
        const u32 L = b->m_uwLiveCount;
        ulReserve = 2 * (L + (L & 1) + 2 * ulLinks);
    } else {
        const u32 ulEnd = ulCapacity - ulHead;
        ulReserve = 2 * (ulEnd + (ulEnd & 1) + ulTail + (ulTail & 1) + 2 * ulLinks);
    }
    // One buffer holds 64 vertices: a block that needs more is filled with
    // its newest samples that fit, still one strip.
    u32 ulSamples = b->m_uwLiveCount / ulLinks;
    u32 ulStart = ulHead;
    if (ulReserve > PAR_C_ulTrailBufferVertices) {
        const u32 ulFit = PAR_C_ulTrailBufferVertices / (2 * ulLinks);
        ulSamples = std::min(ulSamples, ulFit > 2 ? ulFit - 2 : 0);
        ulStart = (ulTail - ulSamples * ulLinks) & ulMask;
        ulReserve = 2 * ulSamples * ulLinks + 4 * ulLinks;
    }
    if (ulSamples == 0)
        return 0;
    PAR_st_TrailRing& r = PAR_g_stTrailRing;
    u32 ulLockFlags = GDRV_C_ulLockNoOverwrite;
    if (r.m_ulCount + ulReserve >= PAR_C_ulTrailBufferVertices) {
        r.m_ulCurrent = (r.m_ulCurrent + 1) % PAR_C_ulTrailRingBuffers;
        r.m_ulCount = 0;
        ulLockFlags = GDRV_C_ulLockDiscard;
    }
    GDRV_st_Buffer* pstBuffer = r.m_apstBuffers[r.m_ulCurrent];
    void* pData = nullptr;
    if (!pstBuffer || !GDRV_fn_bLockBuffer(pstBuffer, &pData, r.m_ulCount * PAR_C_ulTrailVertexBytes,
                                           ulReserve * PAR_C_ulTrailVertexBytes, ulLockFlags))
        return 0;
    const u32 ulFirst = r.m_ulCount;
    u8* p = static_cast<u8*>(pData);
    const u32 L = ulSamples * ulLinks;
    const f32 h = 1.0f / f32(ulLinks);
    const f32 l = L < 2 ? 1.0f : 1.0f / f32(L - 1);
    for (u32 o = 0; o < ulLinks; ++o) {
        const f32 uA = f32(o) * h, uB = f32(o + 1) * h;
        f32 v = 1.0f;
        const PAR_st_TrailSegment* pstLast = nullptr;
        for (u32 k = 0; k < ulSamples; ++k) {
            const PAR_st_TrailSegment& s = b->m_pstEntries[(ulStart + o + k * ulLinks) & ulMask];
            v -= l;
            const f32 fV = (t->m_ucFlags & PAR_C_ucTrailOrderV) ? v : s.m_fLength;
            PutVertex(p, s.m_stA, s.m_ulColor, uA, fV);
            PutVertex(p, s.m_stB, s.m_ulColor, uB, fV);
            pstLast = &s;
        }
        // Degenerate joins to the next column's first entry.
        const PAR_st_TrailSegment& stNext = b->m_pstEntries[(ulStart + o + 1) & ulMask];
        PutVertex(p, pstLast->m_stB, 0, 0.0f, 0.0f);
        PutVertex(p, pstLast->m_stB, 0, 0.0f, 0.0f);
        PutVertex(p, stNext.m_stA, 0, 0.0f, 0.0f);
        PutVertex(p, stNext.m_stA, 0, 0.0f, 0.0f);
    }
    const u32 ulWritten = u32(p - static_cast<u8*>(pData)) / PAR_C_ulTrailVertexBytes;
    b->m_uwVertexCount = u16(ulWritten - 4);
    r.m_ulCount += ulWritten;
    static_cast<IDirect3DVertexBuffer9*>(pstBuffer->m_pBuffer)->Unlock();
    *pulVertexCount = b->m_uwVertexCount;
    return ulFirst;
}

void PAR_fn_vDescribeTrail(const void* pTrail, REN_st_EffectTrailInfo* pstInfo)
{
    const auto* t = static_cast<const PAR_st_Trail*>(pTrail);
    *pstInfo = {};
    if (!t)
        return;
    pstInfo->m_pstMaterial = t->m_pst_Material;
    pstInfo->m_fWidth = t->m_fWidth;
    pstInfo->m_ulChainCount = t->m_ucBlockCount;
    pstInfo->m_pstBuffer = PAR_g_stTrailRing.m_apstBuffers[PAR_g_stTrailRing.m_ulCurrent];
}
