// Arbitrary bytes as a shader cache microcode file (its file-set pair taken
// as the association's, so that the records are read), then device shaders
// made of every bytecode held: the device must refuse what is not whole
// microcode without reading past it.
#include "fuzz/shc_fuzz_cache.h"
#include "trov/core/trov_bytes.h"
#include "fuzz/fuzz_outcome.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    static ShcFuzzCache h(true);
    if (size >= 16) {
        h.m_po->m_aulFileSetPair[0] = Trov::ReadU32Le(data + 8);
        h.m_po->m_aulFileSetPair[1] = Trov::ReadU32Le(data + 12);
    }
    SHC_st_FileData st = ShcFuzzCache::Copy(data, size);
    FuzzOutcome("microcode", SHC_fn_pLoadMicrocode(h.m_po, &st) != nullptr);
    std::free(st.m_pucData);
    h.CheckAndEmpty(true);
    return 0;
}
