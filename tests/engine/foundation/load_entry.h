#pragma once
// A payload offered to a reader through a load buffer, as the loader offers
// an entry: with the entry's reference table of the keys given (none of them
// loaded, so each reference the reader resolves comes back absent).
#include "engine/foundation/loa_load_buffer.h"
#include "tools/lib/big_writer.h"

#include <numeric>
#include <vector>

namespace kova_test {

struct LoadEntry {
    KovaTools::Bytes m_Payload;
    KovaTools::Bytes m_References;
    LOA_st_EntryHeader m_stHeader{};
    LOA_st_LoadBuffer m_oBuffer;

    LoadEntry(KovaTools::Bytes payload, const std::vector<u32>& aulKeys) : m_Payload(std::move(payload))
    {
        KovaTools::ByteWriter w;
        w.U16(static_cast<u16>(aulKeys.size()));
        for (u32 ulKey : aulKeys)
            w.U32(ulKey);
        m_References = w.Take();
        m_stHeader.m_pReferenceTable = m_References.data();
        m_stHeader.m_ulReferenceCount = static_cast<u32>(aulKeys.size());
        m_oBuffer.m_pstRecord = &m_stHeader;
        m_oBuffer.m_pData = m_Payload.data();
        m_oBuffer.m_ulLength = static_cast<u32>(m_Payload.size());
    }
    // The buffer does not own what it points at.
    ~LoadEntry()
    {
        m_oBuffer.m_pstRecord = nullptr;
        m_oBuffer.m_pData = nullptr;
    }
    LoadEntry(const LoadEntry&) = delete;
    LoadEntry& operator=(const LoadEntry&) = delete;

    LOA_st_LoadBuffer* Get() { return &m_oBuffer; }
};

// ulCount keys counting up from ulFirst.
inline std::vector<u32> KeysFrom(u32 ulFirst, u32 ulCount)
{
    std::vector<u32> aul(ulCount);
    std::iota(aul.begin(), aul.end(), ulFirst);
    return aul;
}

}  // namespace kova_test
