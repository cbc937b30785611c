// Arbitrary bytes as a skeleton resource, read as the loader reads it, its
// bones looked up and its weighted centre computed, then freed. Every input
// must end in a skeleton or a clean refusal: no read outside the bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/foundation/loa_load_buffer.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "fuzz/fuzz_outcome.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    // The bytes sit at the end of their own block, so a read past them faults.
    std::unique_ptr<u8[]> copy(new u8[size ? size : 1]);
    if (size)
        std::memcpy(copy.get(), data, size);
    LOA_st_LoadBuffer oBuffer;
    oBuffer.m_pData = copy.get();
    oBuffer.m_ulLength = static_cast<u32>(size);
    GDRV_st_Skeleton* pstSkeleton = GDRV_fn_pstReadSkeletonFrom(&oBuffer);
    FuzzOutcome("skeleton", pstSkeleton != nullptr);
    if (oBuffer.m_ulCursor > oBuffer.m_ulLength)
        std::abort();
    if (pstSkeleton) {
        const u8 ucFirst = size ? data[0] : 0;
        GDRV_fn_ucFindBone(pstSkeleton, ucFirst);
        for (u8 uc = GDRV_fn_ucFindChildBone(pstSkeleton, 0); uc != GDRV_C_ucNoBone;
             uc = GDRV_fn_ucFindNextChildBone(uc, pstSkeleton, 0)) {
        }
        const u8 aucBones[] = {0, ucFirst, 255};
        const f32 afWeights[] = {0.5f, 0.25f, 0.25f};
        GDRV_fn_vComputeWeightedCentre(pstSkeleton, aucBones, afWeights, 3);
    }
    GDRV_fn_vFreeSkeleton(pstSkeleton);
    oBuffer.m_pData = nullptr;
    return 0;
}
