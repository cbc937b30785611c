// Arbitrary bytes as the body of a shader-graph material (type 19716), read
// as the load callback reads it, walked and released. Every input must end
// in a material or a clean refusal: no read outside the bytes, no node left
// behind, no loop for the generator's walks to fall into.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/graphicdxkit/shaders/shd_graph.h"
#include "fuzz/fuzz_outcome.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    // The bytes sit at the end of their own block, so a read past them faults.
    std::unique_ptr<u8[]> copy(new u8[size ? size : 1]);
    if (size)
        std::memcpy(copy.get(), data, size);
    SHD_st_GraphMaterial* pst = SHD_fn_pstInitGraphMaterial();
    if (!pst)
        return 0;
    const bool bLoaded = SHD_fn_bLoadGraphMaterial(pst, copy.get(), static_cast<u32>(size), 0);
    FuzzOutcome("graph material", bLoaded);
    if (bLoaded) {
        for (f32 fDistance : {0.0f, 15.0f, 45.0f, 1000.0f}) {
            f32 fFactor = 0.0f;
            const s32 lLevel = SHD_fn_lSelectGraphLodAt(pst, fDistance, &fFactor);
            if (lLevel < 0 || lLevel > 3)
                std::abort();
        }
        SHD_fn_bGraphNeedsDepth(pst);
        for (SHD_st_SubGraph& stGraph : pst->m_astSubGraphs) {
            if (stGraph.m_ulNodeCount != 0 && !stGraph.m_poMainNode)
                std::abort();
            // The visited walks follow every source: a loop would never end.
            if (SHD_cl_Node* poMain = stGraph.m_poMainNode) {
                poMain->vSetVisited();
                poMain->vClearVisited();
                poMain->vSetVisited();
            }
            for (u32 n = 0; n < stGraph.m_ulNodeCount; ++n)
                for (u32 i = 0; i < stGraph.m_ppoNodes[n]->ulGetInputCount(); ++i)
                    if (stGraph.m_ppoNodes[n]->m_pstInputs[i].m_ulSourceOutput > 3)
                        std::abort();
        }
    } else {
        for (const SHD_st_SubGraph& stGraph : pst->m_astSubGraphs)
            if (stGraph.m_ppoNodes || stGraph.m_ulNodeCount)
                std::abort();
    }
    SHD_fn_vReleaseGraphMaterial(pst);
    return 0;
}
