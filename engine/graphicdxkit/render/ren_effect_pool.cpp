/*
 * Keeps a fixed set of particle records and a queue of burst requests, both under one mutex. A
 * burst reaches the records either at once through REN_fn_vSpawnEffectParticles, or by waiting in
 * the queue until REN_fn_vProcessEffectRequests resolves its element's transform and empties the
 * queue. Both ways end in REN_fn_vSpawnEffectKind. Moving and drawing the particles is left to a
 * table of callbacks, called with the lock held. Materials are counted by reference: requests,
 * particles and copied draw batches each hold their own.
 */
#include "engine/graphicdxkit/render/ren_effect_pool.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>

#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/render/ren_effect_kinds.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "trov/core/trov_memory.h"

namespace {

// Atomic so the particle module may look the pool up while it holds the lock.
std::atomic<REN_st_EffectPool*> s_pstPool{nullptr};
// Not recursive, so a function here that locks must not be called by one that already holds the
// lock. The record functions do not lock, which lets the spawner and the callbacks use them.
std::mutex s_oPoolLock;

// Entries below s_ulRequestCount are in use, and a cancelled one keeps its slot and its material
// reference until the queue is drained.
REN_st_EffectRequest s_astRequests[REN_C_ulEffectRequests];
u32 s_ulRequestCount = 0;
u8 s_ucPendingElement = 0;
u32 s_ulPendingMode = 0;
LGT_st_Light* s_pstLightSource = nullptr;
const void* s_pLightPlacement = nullptr;

REN_st_EffectPoolCalls s_stCalls{};

// Leaves the records and the material array alone. The caller must deal with the materials, by
// zeroing them in fresh memory or releasing them in a used pool.
void EmptyPool(REN_st_EffectPool* pstPool)
{
    pstPool->m_ulLiveCount = 0;
    pstPool->m_ulFrameCounter = 0;
    pstPool->m_fCurrentTime = 0.0f;
    pstPool->m_fStepTime = 0.0f;
    std::memset(pstPool->m_aulLive, 0, sizeof pstPool->m_aulLive);
}

// Each particle and each queued request holds a reference of its material
// from the request to the particle's end: a script may let its own go at once.
void ReleaseParticleMaterials(REN_st_EffectPool* pstPool)
{
    for (MAT_st_Material*& pst : pstPool->m_apstMaterials) {
        MAT_fn_lReleaseMaterial(pst);
        pst = nullptr;
    }
}

void ReleaseRequests()
{
    // Cancelled requests are walked too, since cancelling clears only the placement and the
    // material reference is still owed.
    for (u32 i = 0; i < s_ulRequestCount; ++i) {
        MAT_fn_lReleaseMaterial(s_astRequests[i].m_pstMaterial);
        s_astRequests[i].m_pstMaterial = nullptr;
    }
    s_ulRequestCount = 0;
}

void CopyVector(f32* pfOut, const MTH_st_Vector3* pstIn)
{
    // An absent vector spawns as (1, 1, 1), which every kind reads as "no
    // scaling" and which the kinds that need the parameters accept.
    pfOut[0] = pstIn ? pstIn->x : 1.0f;
    pfOut[1] = pstIn ? pstIn->y : 1.0f;
    pfOut[2] = pstIn ? pstIn->z : 1.0f;
}

}  // namespace

void REN_fn_vLockEffectPool()
{
    s_oPoolLock.lock();
}

void REN_fn_vUnlockEffectPool()
{
    s_oPoolLock.unlock();
}

REN_st_EffectPool* REN_fn_pstGetEffectPool()
{
    // The acquire pairs with the release store below, so a thread that sees the pointer also sees
    // the emptied pool. This path takes no lock; a caller that holds the lock may come here only
    // once the pool exists, or the lock below would deadlock.
    if (REN_st_EffectPool* pstPool = s_pstPool.load(std::memory_order_acquire))
        return pstPool;
    const REN_st_EffectPoolLock oLock;
    // Looked up again because another thread may have made the pool while this one waited for the
    // lock.
    REN_st_EffectPool* pstPool = s_pstPool.load(std::memory_order_relaxed);
    if (!pstPool) {
        pstPool = static_cast<REN_st_EffectPool*>(ENG_fn_pAlignedAlloc16(sizeof(REN_st_EffectPool)));
        if (pstPool) {
            EmptyPool(pstPool);
            std::memset(pstPool->m_apstMaterials, 0, sizeof pstPool->m_apstMaterials);
        }
        // After a failed allocation this stores null, so the next call tries again.
        s_pstPool.store(pstPool, std::memory_order_release);
    }
    return pstPool;
}

void REN_fn_vFreeEffectPool()
{
    const REN_st_EffectPoolLock oLock;
    // Pointers handed out earlier are dead after this, while the next REN_fn_pstGetEffectPool
    // makes a new pool.
    REN_st_EffectPool* pstPool = s_pstPool.exchange(nullptr);
    if (pstPool)
        ReleaseParticleMaterials(pstPool);
    ENG_fn_vAlignedFree16(pstPool);
    ReleaseRequests();
}

// The pool's memory and the callback table stay, so pool pointers held elsewhere remain valid.
void REN_fn_vResetEffectPool()
{
    const REN_st_EffectPoolLock oLock;
    if (REN_st_EffectPool* pstPool = s_pstPool.load()) {
        EmptyPool(pstPool);
        ReleaseParticleMaterials(pstPool);
    }
    // The pending requests name objects of the world that is going away.
    ReleaseRequests();
    s_ucPendingElement = 0;
    s_ulPendingMode = 0;
    s_pstLightSource = nullptr;
    s_pLightPlacement = nullptr;
    // Called with the lock held, so it must not take the lock itself.
    REN_fn_vResetEffectKinds();
}

// Only the flags of the returned record are cleared. The caller must still initialise it and set
// its material, as a reused record keeps the old one until then.
s32 REN_fn_lAllocEffectRecord(REN_st_EffectPool* pstPool)
{
    if (pstPool->m_ulLiveCount < REN_C_ulEffectParticles) {
        for (u32 w = 0; w < REN_C_ulEffectBitmapWords; ++w) {
            const u32 ulWord = pstPool->m_aulLive[w];
            // Skipping full words also keeps the shift below legal: 32 trailing ones would give a
            // shift by 32.
            if (ulWord == 0xFFFFFFFFu)
                continue;
            // The count of trailing ones is the index of the lowest clear bit. For example,
            // 0x0000000B in word 1 gives bit 2, so the word becomes 0x0000000F and the record is
            // 32 + 2 = 34.
            const u32 ulBit = static_cast<u32>(std::countr_one(ulWord));
            pstPool->m_aulLive[w] = ulWord | (1u << ulBit);
            const u32 ulIndex = w * 32 + ulBit;
            pstPool->m_astParticles[ulIndex].m_ulFlags = 0;
            ++pstPool->m_ulLiveCount;
            return static_cast<s32>(ulIndex);
        }
        // Reached only if the count and the bitmap disagree; callers must be ready for -1.
        return -1;
    }
    // A full pool hands its oldest particle to the new burst. Birth times are
    // compared as their bit patterns, which orders the non-negative times.
    u32 ulOldest = 0;
    u32 ulOldestBits = std::bit_cast<u32>(pstPool->m_astParticles[0].m_fBirthTime);
    for (u32 i = 1; i < REN_C_ulEffectParticles; ++i) {
        const u32 ulBits = std::bit_cast<u32>(pstPool->m_astParticles[i].m_fBirthTime);
        // For example, 1.0 is 0x3F800000 and 2.0 is 0x40000000, so the earlier time wins; on a tie
        // the lowest index stays. A record taken from a full pool needs its new birth time before
        // the next allocation, or the same one is handed out again.
        if (ulBits < ulOldestBits) {
            ulOldestBits = ulBits;
            ulOldest = i;
        }
    }
    // Its live bit and the live count stay as they are, because the slot passes straight from one
    // particle to the next.
    pstPool->m_astParticles[ulOldest].m_ulFlags = 0;
    return static_cast<s32>(ulOldest);
}

void REN_fn_vFreeEffectRecord(REN_st_EffectPool* pstPool, u32 ulIndex)
{
    if (ulIndex >= REN_C_ulEffectParticles)
        return;
    // Index 70, for example, is bit 6 of word 2.
    const u32 ulMask = 1u << (ulIndex % 32);
    u32& ulWord = pstPool->m_aulLive[ulIndex / 32];
    pstPool->m_astParticles[ulIndex].m_ulFlags = 0;
    REN_fn_vSetEffectRecordMaterial(pstPool, ulIndex, nullptr);
    // Freeing a free record must not take the count below the live records.
    if (ulWord & ulMask) {
        ulWord &= ~ulMask;
        --pstPool->m_ulLiveCount;
    }
}

void REN_fn_vSetEffectRecordMaterial(REN_st_EffectPool* pstPool, u32 ulIndex, MAT_st_Material* pstMaterial)
{
    if (ulIndex >= REN_C_ulEffectParticles)
        return;
    MAT_st_Material*& pstHeld = pstPool->m_apstMaterials[ulIndex];
    // The reference already held goes on serving, so the count does not change.
    if (pstHeld == pstMaterial)
        return;
    // pstHeld refers to the array slot itself, so the old pointer must be saved before the slot is
    // overwritten.
    MAT_st_Material* pstOld = pstHeld;
    // A material that cannot be held (count full) leaves the particle
    // without one: it is not drawn. Keeping the old one is no better here, as
    // a record handed on by a full pool still names its last particle's.
    pstHeld = pstMaterial && MAT_fn_bAddMaterialReference(pstMaterial) ? pstMaterial : nullptr;
    MAT_fn_lReleaseMaterial(pstOld);
}

// The material is kept in a separate array of the pool, so zeroing the record neither releases nor
// forgets it.
void REN_fn_vInitEffectRecord(REN_st_EffectPool* pstPool, REN_st_EffectParticle* pstRecord)
{
    std::memset(pstRecord, 0, sizeof *pstRecord);
    pstRecord->m_fBirthTime = pstPool->m_fCurrentTime;
    pstRecord->m_ulBirthFrame = pstPool->m_ulFrameCounter;
    pstRecord->m_fLife = 1.0f;
    pstRecord->m_fRed = pstRecord->m_fGreen = pstRecord->m_fBlue = pstRecord->m_fAlpha = 1.0f;
    pstRecord->m_fSizeX = pstRecord->m_fSizeY = 0.5f;
    pstRecord->m_fFlipbookPeriod = 1.0f;
    pstRecord->m_ucFrameCount = pstRecord->m_ucColumns = pstRecord->m_ucRows = 1;
}

void REN_fn_vSpawnEffectParticles(REN_st_EffectPool* pstPool, u32 ulKind, u32 ulCount, MAT_st_Material* pstMaterial,
                                  const MTH_st_Matrix* pstTransform, const MTH_st_Vector3* pstSize,
                                  const MTH_st_Vector3* pstParameters)
{
    // Covers a caller that passes on the null of a failed pool allocation.
    if (!pstPool)
        return;
    const REN_st_EffectPoolLock oLock;
    REN_fn_vSpawnEffectKind(pstPool, ulKind, ulCount, pstMaterial, pstTransform, pstSize, pstParameters);
}

// ---- the request queue ----

void REN_fn_vSetEffectRequestElement(u8 ucElement, u32 ulMode)
{
    // These values are copied into every request queued from now on, until they are set again or
    // the pool is reset.
    const REN_st_EffectPoolLock oLock;
    s_ucPendingElement = ucElement;
    s_ulPendingMode = ulMode;
}

void REN_fn_vSetEffectLightSource(LGT_st_Light* pstLight, const void* pPlacement)
{
    const REN_st_EffectPoolLock oLock;
    s_pstLightSource = pstLight;
    s_pLightPlacement = pPlacement;
}

LGT_st_Light* REN_fn_pstGetEffectLightSource(const void** ppPlacement)
{
    // Both values are read under one lock, so the light and the placement belong to the same
    // setting.
    const REN_st_EffectPoolLock oLock;
    if (ppPlacement)
        *ppPlacement = s_pLightPlacement;
    return s_pstLightSource;
}

// The vectors are copied, but placement and visual are kept as bare pointers and read only when
// the queue is drained. They must stay valid until then, or be cancelled or moved by the two
// functions below.
bool REN_fn_bQueueEffectRequest(const void* pPlacement, const GAO_st_Visual* pstVisual, u32 ulKind, u32 ulCount,
                                MAT_st_Material* pstMaterial, const MTH_st_Vector3* pstSize,
                                const MTH_st_Vector3* pstParameters)
{
    const REN_st_EffectPoolLock oLock;
    // The queue refuses the 129th request itself, whoever queues it.
    if (s_ulRequestCount >= REN_C_ulEffectRequests)
        return false;
    // Taken before a slot is claimed, so a refusal leaves the queue unchanged. A null material is
    // accepted.
    if (pstMaterial && !MAT_fn_bAddMaterialReference(pstMaterial))
        return false;
    REN_st_EffectRequest& stRequest = s_astRequests[s_ulRequestCount++];
    stRequest.m_pPlacement = pPlacement;
    stRequest.m_pstVisual = pstVisual;
    stRequest.m_ulElement = s_ucPendingElement;
    stRequest.m_ulMode = s_ulPendingMode;
    stRequest.m_ulKind = ulKind;
    stRequest.m_ulCount = ulCount;
    stRequest.m_pstMaterial = pstMaterial;
    CopyVector(stRequest.m_afSize, pstSize);
    CopyVector(stRequest.m_afParameters, pstParameters);
    return true;
}

u32 REN_fn_ulPendingEffectRequests()
{
    const REN_st_EffectPoolLock oLock;
    // Cancelled requests are included until the queue is drained.
    return s_ulRequestCount;
}

void REN_fn_vForgetEffectRequests(const void* pPlacement, const GAO_st_Visual* pstVisual)
{
    const REN_st_EffectPoolLock oLock;
    for (u32 i = 0; i < s_ulRequestCount; ++i) {
        REN_st_EffectRequest& stRequest = s_astRequests[i];
        // A null argument matches nothing. The entry is only marked, not removed, so the order and
        // the count of the queue hold.
        if ((pPlacement && stRequest.m_pPlacement == pPlacement) || (pstVisual && stRequest.m_pstVisual == pstVisual))
            stRequest.m_pPlacement = nullptr;
    }
}

void REN_fn_vMoveEffectPlacement(const void* pOld, const void* pNew)
{
    // Cancelled requests have a null placement, so a null pOld would match them and bring them
    // back to life with pNew.
    if (!pOld)
        return;
    const REN_st_EffectPoolLock oLock;
    for (u32 i = 0; i < s_ulRequestCount; ++i)
        if (s_astRequests[i].m_pPlacement == pOld)
            s_astRequests[i].m_pPlacement = pNew;
    if (s_pLightPlacement == pOld) {
        s_pLightPlacement = pNew;
        if (!pNew)
            s_pstLightSource = nullptr;
    }
}

void REN_fn_vProcessEffectRequests()
{
    const REN_st_EffectPoolLock oLock;
    REN_st_EffectPool* pstPool = s_pstPool.load();
    // Without a pool nothing is spawned, yet the requests are still dropped below.
    for (u32 i = 0; i < s_ulRequestCount && pstPool; ++i) {
        const REN_st_EffectRequest& stRequest = s_astRequests[i];
        if (!stRequest.m_pPlacement)
            continue;
        MTH_st_Vector3 stX, stY, stZ, stOrigin;
        // The placement is read as a matrix now, not when the burst was queued, so the burst
        // appears where the object has moved to. A mode of 0x00020005, for example, splits into
        // axis code 5 and mode byte 2.
        GAO_fn_vGetElementTransform(static_cast<u8>(stRequest.m_ulElement), stRequest.m_pstVisual,
                                    static_cast<const MTH_st_Matrix*>(stRequest.m_pPlacement),
                                    static_cast<u16>(stRequest.m_ulMode), (stRequest.m_ulMode >> 16) & 0xFF, &stX,
                                    &stY, &stZ, &stOrigin);
        MTH_st_Matrix stTransform;
        MTH_fn_vSetIdentity(&stTransform);
        MTH_fn_vSetRow(&stTransform, 0, &stX);
        MTH_fn_vSetRow(&stTransform, 1, &stY);
        MTH_fn_vSetRow(&stTransform, 2, &stZ);
        MTH_fn_vSetRow(&stTransform, 3, &stOrigin);
        const MTH_st_Vector3 stSize{stRequest.m_afSize[0], stRequest.m_afSize[1], stRequest.m_afSize[2]};
        const MTH_st_Vector3 stParameters{stRequest.m_afParameters[0], stRequest.m_afParameters[1],
                                          stRequest.m_afParameters[2]};
        // Called directly because REN_fn_vSpawnEffectParticles would take the lock a second time.
        // The request's own reference keeps the material alive until the release after the loop.
        REN_fn_vSpawnEffectKind(pstPool, stRequest.m_ulKind, stRequest.m_ulCount, stRequest.m_pstMaterial,
                                &stTransform, &stSize, &stParameters);
    }
    ReleaseRequests();
}

// ---- what the particle module does with the pool ----

void REN_fn_vSetEffectPoolCalls(const REN_st_EffectPoolCalls* pstCalls)
{
    const REN_st_EffectPoolLock oLock;
    s_stCalls = pstCalls ? *pstCalls : REN_st_EffectPoolCalls{};
}

const REN_st_EffectPoolCalls& REN_fn_stEffectPoolCalls()
{
    return s_stCalls;
}

void REN_fn_vUpdateEffectPool(f32 fNow, u8 bPaused)
{
    const REN_st_EffectPoolLock oLock;
    // The callback runs under the lock and must not take it. A pool that does not exist yet is not
    // made here.
    if (REN_st_EffectPool* pstPool = s_pstPool.load(); pstPool && s_stCalls.m_pfnAdvanceAllSystems)
        s_stCalls.m_pfnAdvanceAllSystems(pstPool, fNow, bPaused);
}

// With pstBatches null only the count comes back and no references are taken, so there is nothing
// to release afterwards.
u32 REN_fn_ulWriteEffectPoolBatches(u32 ulRoom, void* pWrite, REN_st_EffectBatch* pstBatches)
{
    const REN_st_EffectPoolLock oLock;
    REN_st_EffectPool* pstPool = s_pstPool.load();
    if (!pstPool || !s_stCalls.m_pfnDrawAllSystems)
        return 0;
    u32 ulCount = s_stCalls.m_pfnDrawAllSystems(ulRoom, pWrite);
    // Bounds the copy to the pool's batch array; the caller's array needs room for as many.
    if (ulCount > REN_C_ulEffectBatches)
        ulCount = REN_C_ulEffectBatches;
    if (pstBatches) {
        std::memcpy(pstBatches, pstPool->m_astBatches, ulCount * sizeof *pstBatches);
        // Taken while the lock still keeps the particles' own references: once
        // it opens, a spawn into a full pool or a reset may let the last of
        // them go while the pass still draws the copy.
        for (u32 b = 0; b < ulCount; ++b)
            if (pstBatches[b].m_pstMaterial && !MAT_fn_bAddMaterialReference(pstBatches[b].m_pstMaterial))
                pstBatches[b].m_pstMaterial = nullptr;
    }
    return ulCount;
}

// Works only on the caller's copy, so it needs no pool lock. Clearing each pointer keeps a second
// call from giving the same reference back twice.
void REN_fn_vReleaseEffectBatches(REN_st_EffectBatch* pstBatches, u32 ulCount)
{
    for (u32 b = 0; b < ulCount; ++b) {
        MAT_fn_lReleaseMaterial(pstBatches[b].m_pstMaterial);
        pstBatches[b].m_pstMaterial = nullptr;
    }
}
