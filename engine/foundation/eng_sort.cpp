#include "engine/foundation/eng_sort.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Scratch blocks up to this size stay on the stack.
constexpr size_t kStackScratch = 4096;
// The small sort keeps its (key, index) pairs on the stack; larger counts go
// to the radix sort, which orders them just as well.
constexpr u32 kSmallSortMax = 100;

// Scratch of ulBytes: the caller's stack block when it is big enough, else the
// heap. The block never leaves the sort, so it comes from the C library,
// which keeps freed memory for the next sort; the engine allocator returns
// large blocks to the system and every sort would fault its pages in again.
class Scratch {
public:
    Scratch(u8* pStack, size_t ulBytes)
        : m_pHeap(ulBytes <= kStackScratch ? nullptr : static_cast<u8*>(std::malloc(ulBytes))),
          m_pData(ulBytes > kStackScratch ? m_pHeap : pStack)
    {
    }
    ~Scratch() { std::free(m_pHeap); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    u8* Data() const { return m_pData; }

private:
    u8* m_pHeap;
    u8* m_pData;
};

// Record copy with the size known at compile time for the common strides.
template <u32 Size>
struct FixedCopy {
    static void Copy(u8* d, const u8* s, u32) { std::memcpy(d, s, Size); }
};
struct AnyCopy {
    static void Copy(u8* d, const u8* s, u32 ulSize) { std::memcpy(d, s, ulSize); }
};

// Stable counting passes on bytes 0 .. ulPasses - 1 of the key, alternating
// between the data and the scratch; the result ends in the data. A pass whose
// byte is the same for every record would keep the order and is skipped.
// With bCachedKeys the keys are taken once and travel beside their records in
// two key arrays, so the passes read them in order instead of calling the key
// function again; small sorts, whose scratch is on the stack, call it.
template <bool bCachedKeys, class Copier>
void RadixPasses(u8* pData, u8* pScratch, u32* pKeys, u32* pKeyScratch, u32 ulSize, u32 ulCount,
                 ENG_tdpfn_ulSortKey pfnKey, u32 ulPasses)
{
    u32 aulHistogram[4][256] = {};
    const u8* p = pData;
    for (u32 i = 0; i < ulCount; ++i, p += ulSize) {
        const u32 ulKey = pfnKey(p);
        if constexpr (bCachedKeys)
            pKeys[i] = ulKey;
        for (u32 k = 0; k < ulPasses; ++k)
            ++aulHistogram[k][(ulKey >> (8 * k)) & 0xFF];
    }

    u8* pSource = pData;
    u8* pTarget = pScratch;
    for (u32 k = 0; k < ulPasses; ++k) {
        u32* pulOffsets = aulHistogram[k];
        bool bTrivial = false;
        u32 ulSum = 0;
        for (u32 b = 0; b < 256; ++b) {
            const u32 ulHere = pulOffsets[b];
            bTrivial |= ulHere == ulCount;
            pulOffsets[b] = ulSum;
            ulSum += ulHere;
        }
        if (bTrivial)
            continue;
        const u32 ulShift = 8 * k;
        const u8* pRecord = pSource;
        for (u32 i = 0; i < ulCount; ++i, pRecord += ulSize) {
            const u32 ulKey = bCachedKeys ? pKeys[i] : pfnKey(pRecord);
            const u32 ulAt = pulOffsets[(ulKey >> ulShift) & 0xFF]++;
            Copier::Copy(pTarget + size_t(ulAt) * ulSize, pRecord, ulSize);
            if constexpr (bCachedKeys)
                pKeyScratch[ulAt] = ulKey;
        }
        std::swap(pSource, pTarget);
        std::swap(pKeys, pKeyScratch);
    }
    if (pSource != pData)
        std::memcpy(pData, pSource, size_t(ulCount) * ulSize);
}

template <bool bCachedKeys>
void RadixBySize(u8* p, u8* s, u32* k0, u32* k1, u32 ulSize, u32 ulCount, ENG_tdpfn_ulSortKey pfnKey, u32 ulPasses)
{
    switch (ulSize) {
    case 4: RadixPasses<bCachedKeys, FixedCopy<4>>(p, s, k0, k1, ulSize, ulCount, pfnKey, ulPasses); break;
    case 8: RadixPasses<bCachedKeys, FixedCopy<8>>(p, s, k0, k1, ulSize, ulCount, pfnKey, ulPasses); break;
    case 12: RadixPasses<bCachedKeys, FixedCopy<12>>(p, s, k0, k1, ulSize, ulCount, pfnKey, ulPasses); break;
    case 16: RadixPasses<bCachedKeys, FixedCopy<16>>(p, s, k0, k1, ulSize, ulCount, pfnKey, ulPasses); break;
    default: RadixPasses<bCachedKeys, AnyCopy>(p, s, k0, k1, ulSize, ulCount, pfnKey, ulPasses); break;
    }
}

void RadixSort(void* pData, u32 ulSize, u32 ulCount, ENG_tdpfn_ulSortKey pfnKey, u32 ulPasses)
{
    if (ulCount < 2 || ulSize == 0)
        return;
    u8* p = static_cast<u8*>(pData);
    const size_t ulRecords = size_t(ulSize) * ulCount;
    if (ulRecords <= kStackScratch) {
        alignas(16) u8 aucStack[kStackScratch];
        RadixBySize<false>(p, aucStack, nullptr, nullptr, ulSize, ulCount, pfnKey, ulPasses);
        return;
    }
    // On the heap: the records' scratch, then the two key arrays.
    const size_t ulKeysAt = (ulRecords + 3) & ~size_t(3);
    Scratch scratch(nullptr, ulKeysAt + 2 * sizeof(u32) * size_t(ulCount));
    if (!scratch.Data())
        return;  // no memory for the scratch: the records stay as they are
    u32* k0 = reinterpret_cast<u32*>(scratch.Data() + ulKeysAt);
    RadixBySize<true>(p, scratch.Data(), k0, k0 + ulCount, ulSize, ulCount, pfnKey, ulPasses);
}

}  // namespace

void ENG_fn_vRadixSort(void* pData, u32 ulElementSize, u32 ulCount, ENG_tdpfn_ulSortKey pfnKey)
{
    RadixSort(pData, ulElementSize, ulCount, pfnKey, 4);
}

void ENG_fn_vRadixSort8(void* pData, u32 ulElementSize, u32 ulCount, ENG_tdpfn_ulSortKey pfnKey)
{
    RadixSort(pData, ulElementSize, ulCount, pfnKey, 1);
}

void ENG_fn_vRadixSort16(void* pData, u32 ulElementSize, u32 ulCount, ENG_tdpfn_ulSortKey pfnKey)
{
    RadixSort(pData, ulElementSize, ulCount, pfnKey, 2);
}

void ENG_fn_vSortByKeySmall(void* pData, u32 ulElementSize, u32 ulCount, ENG_tdpfn_ulSortKey pfnKey)
{
    if (ulCount < 2 || ulElementSize == 0)
        return;
    if (ulCount > kSmallSortMax) {
        ENG_fn_vRadixSort(pData, ulElementSize, ulCount, pfnKey);
        return;
    }
    struct Pair {
        u32 ulKey;
        u32 ulIndex;
    } astPairs[kSmallSortMax];
    u8* p = static_cast<u8*>(pData);
    for (u32 i = 0; i < ulCount; ++i)
        astPairs[i] = {pfnKey(p + size_t(i) * ulElementSize), i};
    for (u32 i = 0; i + 1 < ulCount; ++i)
        for (u32 j = i + 1; j < ulCount; ++j)
            if (astPairs[j].ulKey < astPairs[i].ulKey)
                std::swap(astPairs[i], astPairs[j]);

    alignas(16) u8 aucStack[kStackScratch];
    const size_t ulBytes = size_t(ulElementSize) * ulCount;
    Scratch copy(aucStack, ulBytes);
    if (!copy.Data())
        return;
    std::memcpy(copy.Data(), p, ulBytes);
    for (u32 i = 0; i < ulCount; ++i)
        std::memcpy(p + size_t(i) * ulElementSize, copy.Data() + size_t(astPairs[i].ulIndex) * ulElementSize,
                    ulElementSize);
}
