/*
 * Fills, copies, multiplies and accumulates the float blocks of mask sets. A public function turns
 * a block's m_lTotal into a number of four-float groups with Groups, then calls through the table
 * of function pointers that Ops returns. That table is the scalar one or the SSE one, chosen by a
 * single shared atomic pointer which ANI_fn_bUseMaskVectors can switch at run time. Both tables
 * work on whole groups, so the floats between the count and the next multiple of four are written
 * as well.
 */
#include "engine/animation/ani_masks.h"

#include <atomic>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#define ANI_MASK_VECTORS 1
#else
#define ANI_MASK_VECTORS 0
#endif

namespace {

// Groups of four floats a block of lTotal floats is processed in; a damaged
// count never reaches past the block's room.
u32 Groups(s32 lTotal)
{
    if (lTotal <= 0)
        return 0;
    // The cast comes before the + 3, so a count near the s32 maximum cannot overflow. A count of 5
    // gives (5 + 3) / 4 = 2 groups, which is 8 floats.
    const u32 ulGroups = (u32(lTotal) + 3) / 4;
    return ulGroups < ANI_C_ulMaskRoom / 4 ? ulGroups : ANI_C_ulMaskRoom / 4;
}

// The tables below fill this by position, so the order of the members must match the order of the
// lambdas in both. The output may be the same block as an input, since a group is read before it
// is written, but partly overlapping blocks would give different results on the two paths.
struct MaskOps {
    void (*m_pfnSet)(f32* pfOut, u32 ulGroups, f32 fValue);
    void (*m_pfnCopy)(f32* pfOut, const f32* pfIn, u32 ulGroups);
    void (*m_pfnMultiply)(f32* pfOut, const f32* pfA, const f32* pfB, u32 ulGroups);
    void (*m_pfnAddScaled)(f32* pfOut, f32 fFactor, const f32* pfIn, u32 ulGroups);
};

const MaskOps s_stScalar = {
    [](f32* pfOut, u32 ulGroups, f32 fValue) {
        for (u32 i = 0; i < ulGroups * 4; ++i)
            pfOut[i] = fValue;
    },
    [](f32* pfOut, const f32* pfIn, u32 ulGroups) {
        for (u32 i = 0; i < ulGroups * 4; ++i)
            pfOut[i] = pfIn[i];
    },
    [](f32* pfOut, const f32* pfA, const f32* pfB, u32 ulGroups) {
        for (u32 i = 0; i < ulGroups * 4; ++i)
            pfOut[i] = pfA[i] * pfB[i];
    },
    [](f32* pfOut, f32 fFactor, const f32* pfIn, u32 ulGroups) {
        for (u32 i = 0; i < ulGroups * 4; ++i)
            pfOut[i] += fFactor * pfIn[i];
    },
};

#if ANI_MASK_VECTORS
// Unaligned loads: as fast as aligned ones on aligned data, and safe when a
// block sits in storage that only promises 8 bytes.
const MaskOps s_stVectors = {
    [](f32* pfOut, u32 ulGroups, f32 fValue) {
        const __m128 v = _mm_set1_ps(fValue);
        for (u32 g = 0; g < ulGroups; ++g)
            _mm_storeu_ps(pfOut + 4 * g, v);
    },
    [](f32* pfOut, const f32* pfIn, u32 ulGroups) {
        for (u32 g = 0; g < ulGroups; ++g)
            _mm_storeu_ps(pfOut + 4 * g, _mm_loadu_ps(pfIn + 4 * g));
    },
    [](f32* pfOut, const f32* pfA, const f32* pfB, u32 ulGroups) {
        for (u32 g = 0; g < ulGroups; ++g)
            _mm_storeu_ps(pfOut + 4 * g, _mm_mul_ps(_mm_loadu_ps(pfA + 4 * g), _mm_loadu_ps(pfB + 4 * g)));
    },
    [](f32* pfOut, f32 fFactor, const f32* pfIn, u32 ulGroups) {
        const __m128 k = _mm_set1_ps(fFactor);
        for (u32 g = 0; g < ulGroups; ++g) {
            const __m128 v = _mm_add_ps(_mm_loadu_ps(pfOut + 4 * g), _mm_mul_ps(k, _mm_loadu_ps(pfIn + 4 * g)));
            _mm_storeu_ps(pfOut + 4 * g, v);
        }
    },
};
std::atomic<const MaskOps*> s_pstOps{&s_stVectors};
#else
std::atomic<const MaskOps*> s_pstOps{&s_stScalar};
#endif

const MaskOps& Ops()
{
    // Relaxed order is enough because the pointer only ever refers to constant tables and no other
    // data is published with it. A running operation keeps the table it fetched, and a switch
    // shows from the next call on.
    return *s_pstOps.load(std::memory_order_relaxed);
}

}  // namespace

bool ANI_fn_bUseMaskVectors(bool bVectors)
{
#if ANI_MASK_VECTORS
    s_pstOps.store(bVectors ? &s_stVectors : &s_stScalar, std::memory_order_relaxed);
    return bVectors;
#else
    (void)bVectors;
    return false;
#endif
}

void ANI_fn_vSetMaskWeights(ANI_st_MaskSet* pstSet, f32 fValue)
{
    Ops().m_pfnSet(pstSet->m_afData, Groups(pstSet->m_lTotal), fValue);
}

void ANI_fn_vCopyMaskWeights(ANI_st_MaskSet* pstDest, const ANI_st_MaskSet* pstSource)
{
    // Only the count and the floats move. The group counts and group pointers of the destination
    // stay as they are, so its layout has to match the source's already.
    pstDest->m_lTotal = pstSource->m_lTotal;
    Ops().m_pfnCopy(pstDest->m_afData, pstSource->m_afData, Groups(pstDest->m_lTotal));
}

void ANI_fn_vMultiplyMaskWeights(ANI_st_MaskSet* pstDest, const ANI_st_MaskSet* pstA, const ANI_st_MaskSet* pstB)
{
    // The count of pstB is not consulted, so it needs valid weights for as many floats as pstA
    // has.
    pstDest->m_lTotal = pstA->m_lTotal;
    Ops().m_pfnMultiply(pstDest->m_afData, pstA->m_afData, pstB->m_afData, Groups(pstDest->m_lTotal));
}

void ANI_fn_vAddScaledMaskWeights(ANI_st_MaskSet* pstDest, f32 fFactor, const ANI_st_MaskSet* pstSource)
{
    Ops().m_pfnAddScaled(pstDest->m_afData, fFactor, pstSource->m_afData, Groups(pstDest->m_lTotal));
}

ANI_st_MaskSet* ANI_fn_pstGetMask(ANI_st_MaskSetBlock* pstBlock, u32 ulIndex)
{
    u32 ulLast = pstBlock->m_ucHighestIndex;
    // A highest index beyond the array is pulled back to the last set. With a highest index of 3,
    // index 2 selects set 2, while 3 and 255 both select set 3.
    if (ulLast >= ANI_C_ulMaskSets)
        ulLast = ANI_C_ulMaskSets - 1;
    return &pstBlock->m_astSets[ulIndex < ulLast ? ulIndex : ulLast];
}
