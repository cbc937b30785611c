// Arbitrary bytes as a shader cache association file, followed by an empty
// microcode file: the entries made must be shared and counted rightly, and
// all dropped again for lack of bytecode, leaving every key findable.
#include <cstdio>

#include "fuzz/fuzz_outcome.h"
#include "fuzz/shc_fuzz_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    static ShcFuzzCache h(false);
    SHC_st_FileData st = ShcFuzzCache::Copy(data, size);
    // The reader says why it refused a file only for a file with a name.
    std::snprintf(st.m_szName, sizeof st.m_szName, "fuzz.satp");
    const s32 lRead = SHC_fn_lLoadAssociations(h.m_po, &st);
    if (FuzzOutcomeListenerSlot()) {
        char what[48];
        std::snprintf(what, sizeof what, "associations, %d read", static_cast<int>(lRead));
        FuzzOutcome(what, lRead >= 0);
    }
    std::free(st.m_pucData);
    const SHC_st_FileData stNone = {nullptr, 0, {}};
    SHC_fn_pLoadMicrocode(h.m_po, &stNone);
    h.CheckAndEmpty(false, true);
    return 0;
}
