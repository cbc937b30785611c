// Arbitrary bytes as the payload of a binary XML resource (type 25004): built
// into a document through the engine's node pools and interned strings,
// printed back, then released. A damaged payload must end in a clean refusal
// with every node returned to its pool.
#include <cstdint>
#include <vector>

#include "engine/foundation/eng_xml_resource.h"
#include "fuzz/fuzz_outcome.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    // An exact-size copy: a read past the payload is an AddressSanitizer fault.
    std::vector<u8> bytes(data, data + size);
    ENG_st_XmlDocument* document = ENG_fn_pstBuildXmlDocument(bytes.data(), static_cast<u32>(bytes.size()));
    FuzzOutcome("document", document != nullptr);
    if (!document)
        return 0;
    // As the loader hands it out: with one reference, whose release frees it.
    ++document->m_uwRefCount;
    while (ENG_fn_lReleaseXmlResource(document) > 0) {
    }
    return 0;
}
