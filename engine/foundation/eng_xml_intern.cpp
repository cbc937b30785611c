#include "engine/foundation/eng_xml_intern.h"

#include <cstring>
#include <mutex>

#include "trov/core/trov_hash.h"
#include "trov/core/trov_hashes.h"
#include "trov/core/trov_memory.h"

namespace {

constexpr u32 kBuckets = 1024;

// A chunk: the link to the chunk filled before it, then the texts.
constexpr u32 kLinkBytes = sizeof(void*);

u8* PreviousChunk(const u8* pChunk)
{
    u8* pPrevious;
    std::memcpy(&pPrevious, pChunk, sizeof pPrevious);
    return pPrevious;
}

class InternTable {
public:
    ~InternTable()
    {
        while (m_pChunk) {
            u8* pPrevious = PreviousChunk(m_pChunk);
            Trov::Free(m_pChunk);
            m_pChunk = pPrevious;
        }
    }

    bool bIntern(const char* szText, u32* pulKey)
    {
        const size_t length = std::strlen(szText);
        const u32 ulLength = length > 0xFFFFFFF0u ? 0xFFFFFFF0u : static_cast<u32>(length);
        u32 ulKey = Trov::Hash(szText, ulLength);
        std::lock_guard<std::mutex> guard(m_oLock);
        // Two texts with one hash must not share a key: the later one takes
        // the next key that is free.
        const char* const* ppHeld;
        while ((ppHeld = m_oMap.Find(ulKey)) != nullptr) {
            if (std::strcmp(*ppHeld, szText) == 0) {
                *pulKey = ulKey;
                return true;
            }
            ++ulKey;
        }
        *pulKey = ulKey;
        const char* szCopy = szStore(szText, ulLength + 1);
        if (szCopy && !m_oMap.Insert(ulKey, szCopy))
            m_ulUsed -= ulLength + 1;  // the copy is the chunk's last text
        return false;
    }

    const char* szFind(u32 ulKey)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        const char* const* ppHeld = m_oMap.Find(ulKey);
        return ppHeld ? *ppHeld : nullptr;
    }

    void vReset()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_oMap.Clear();
    }

private:
    // Copies ulBytes (the NUL included) into the chunk being filled, or into
    // a new one when they would pass its end. A text longer than a chunk gets
    // a chunk of its own size.
    const char* szStore(const char* szText, u32 ulBytes)
    {
        if (!m_pChunk || m_ulUsed + ulBytes > m_ulSize) {
            const u32 ulSize = ulBytes > ENG_C_ulInternChunkBytes ? ulBytes : ENG_C_ulInternChunkBytes;
            if (ulSize > 0xFFFFFFF0u - kLinkBytes)
                return nullptr;
            auto* pChunk = static_cast<u8*>(Trov::GetDefaultAllocator()->AllocAligned(kLinkBytes + ulSize, 16));
            if (!pChunk)
                return nullptr;
            std::memcpy(pChunk, &m_pChunk, sizeof m_pChunk);
            m_pChunk = pChunk;
            m_ulUsed = 0;
            m_ulSize = ulSize;
        }
        char* szCopy = reinterpret_cast<char*>(m_pChunk + kLinkBytes + m_ulUsed);
        std::memcpy(szCopy, szText, ulBytes - 1);
        szCopy[ulBytes - 1] = '\0';
        m_ulUsed += ulBytes;
        return szCopy;
    }

    Trov::HashTable<const char*> m_oMap{kBuckets};
    u8* m_pChunk = nullptr;
    u32 m_ulUsed = 0;
    u32 m_ulSize = 0;
    std::mutex m_oLock;
};

InternTable& Table()
{
    static InternTable s_oTable;
    return s_oTable;
}

}  // namespace

bool ENG_fn_bInternString(const char* szText, u32* pulKey)
{
    return Table().bIntern(szText ? szText : "", pulKey);
}

const char* ENG_fn_szFindInternedString(u32 ulKey)
{
    return Table().szFind(ulKey);
}

void ENG_fn_vResetInternedStrings()
{
    Table().vReset();
}
