// Arbitrary bytes as a shader cache list file: every line read must end in
// a stored key or a clean stop, and the table must stay whole.
#include <cstdio>

#include "fuzz/fuzz_outcome.h"
#include "fuzz/shc_fuzz_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    static ShcFuzzCache h(false);
    SHC_st_FileData st = ShcFuzzCache::Copy(data, size);
    const u32 ulBefore = h.m_po->m_ulListedKeys;
    SHC_fn_vLoadListKeys(h.m_po, &st);
    if (FuzzOutcomeListenerSlot()) {
        char what[32];
        std::snprintf(what, sizeof what, "list, %u keys", static_cast<unsigned>(h.m_po->m_ulListedKeys - ulBefore));
        FuzzOutcome(what, h.m_po->m_ulListedKeys != ulBefore, "no whole key line");
    }
    std::free(st.m_pucData);
    h.CheckAndEmpty();
    return 0;
}
