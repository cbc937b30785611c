#pragma once
// A load buffer attached to one entry made of a payload and its reference
// table, for readers and skips that take their records from a buffer.
#include "engine/foundation/loa_load_buffer.h"
#include "tools/lib/big_writer.h"

#include <vector>

namespace kova_test {

class EntryBuffer {
public:
    EntryBuffer(const KovaTools::Bytes& payload, std::vector<u32> references)
    {
        KovaTools::EntryOptions options;
        options.references = std::move(references);
        options.forceReferenceTable = true;
        m_entry = KovaTools::MakeEntry(payload, options);
        m_bParsed = LOA_fn_bParseEntryHeader(m_entry.data(), 0, u32(m_entry.size()), &m_header);
        if (m_bParsed)
            m_buffer.vAttach(&m_header);
    }
    LOA_st_LoadBuffer* Get() { return m_bParsed ? &m_buffer : nullptr; }

private:
    KovaTools::Bytes m_entry;
    LOA_st_EntryHeader m_header;
    LOA_st_LoadBuffer m_buffer;
    bool m_bParsed = false;
};

}  // namespace kova_test
