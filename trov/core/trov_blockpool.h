#pragma once
// Fixed-size blocks carved from pages taken from an allocator. Blocks are
// never returned one by one: they live until the whole pool is released.
//
// Page layout (all fields 4 bytes; links are 4-byte cells, so pages must lie
// below 4 GB, as the default allocator's do):
//   next page, previous page, first free block, free blocks in this page;
//   the header gap;
//   per slot: slot index, the block, the trailer.
// Page size = gap + (trailer + block size + 4) * blocks per page + 16.
#include <mutex>

#include "trov/core/trov_memory.h"
#include "trov/core/trov_types.h"

namespace Trov {

class BlockPool {
public:
    BlockPool(Allocator* pAllocator, u32 ulBlockSize, u32 ulBlocksPerPage, u32 ulPageLimit, u32 ulHeaderGap,
              u32 ulTrailer);
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;
    virtual ~BlockPool();

    // A block, or null at the page limit or when the allocator fails.
    void* Alloc();
    // Frees every page by address; the counters end at 0.
    void FreeAll(bool bReset);

    u32 PageSize() const { return m_ulPageSize; }
    u32 PageCount() const { return m_ulPageCount; }
    u32 FreeBlockCount() const { return m_ulFreeBlocks; }
    u32 BlocksPerPage() const { return m_ulBlocksPerPage; }
    u32 BlockSize() const { return m_ulBlockSize; }

    // Page walk and block facts, for inspection.
    void* HeadPage() const { return m_pHead; }
    void* TailPage() const { return m_pTail; }
    static void* NextPage(const void* pPage);
    static u32 PageFreeCount(const void* pPage);
    static u32 SlotIndex(const void* pBlock);

private:
    static constexpr u32 kHeaderSize = 16;

    Allocator* m_pAllocator;
    void* m_pHead = nullptr;
    void* m_pTail = nullptr;
    std::mutex m_oLock;
    u32 m_ulBlocksPerPage;
    u32 m_ulPageLimit;
    u32 m_ulBlockSize;
    u32 m_ulPageCount = 0;
    u32 m_ulFreeBlocks = 0;
    u32 m_ulHeaderGap;
    u32 m_ulTrailer;
    u32 m_ulPageSize;  // 0 when the layout does not fit an allocation
};

}  // namespace Trov
