// Arbitrary bytes as the records of a placement list, read one after the
// other as the list loader reads them and each expanded into its matrix.
// The first byte gives the entry's number of reference keys. Every input
// must end in records or a clean refusal: no read outside the bytes.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/foundation/loa_load_buffer.h"
#include "engine/graphicdxkit/gdrv_compressed_transform.h"
#include "fuzz/fuzz_outcome.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 16))
        return 0;
    const u32 ulReferences = data[0];
    std::vector<u8> aTable(2 + 4 * ulReferences, 0);
    aTable[0] = static_cast<u8>(ulReferences);
    // The bytes sit at the end of their own block, so a read past them faults.
    const size_t nPayload = size - 1;
    std::unique_ptr<u8[]> copy(new u8[nPayload ? nPayload : 1]);
    if (nPayload)
        std::memcpy(copy.get(), data + 1, nPayload);
    LOA_st_EntryHeader stHeader;
    stHeader.m_pReferenceTable = aTable.data();
    stHeader.m_ulReferenceCount = ulReferences;
    LOA_st_LoadBuffer oBuffer;
    oBuffer.m_pstRecord = &stHeader;
    oBuffer.m_pData = copy.get();
    oBuffer.m_ulLength = static_cast<u32>(nPayload);
    const f32 afBase[3] = {1.0f, -2.0f, 3.0f};
    while (!LOA_fn_bIsOverrun(&oBuffer) && LOA_fn_ulRemaining(&oBuffer) > 0) {
        const u32 ulBefore = oBuffer.m_ulCursor;
        GDRV_st_CompressedTransform stRecord{};
        stRecord.m_uwRefCount = 1;
        const bool bRead = GDRV_fn_bReadCompressedTransformFrom(&oBuffer, &stRecord);
        FuzzOutcome("placement", bRead && !LOA_fn_bIsOverrun(&oBuffer));
        if (oBuffer.m_ulCursor > oBuffer.m_ulLength)
            std::abort();
        if (bRead && !LOA_fn_bIsOverrun(&oBuffer)) {
            stRecord.m_pfBasePoint = afBase;
            MTH_st_Matrix m;
            GDRV_fn_pstPlacementToMatrix(&stRecord, &m);
            for (const auto& afRow : m.m)
                for (f32 f : afRow)
                    if (std::isnan(f))
                        std::abort();
        }
        if (oBuffer.m_ulCursor == ulBefore)
            break;
    }
    oBuffer.m_pstRecord = nullptr;
    oBuffer.m_pData = nullptr;
    return 0;
}
