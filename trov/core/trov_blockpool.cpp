/*
 * Carves pages into equal slots and hands them out one at a time under a lock. Free blocks of a
 * page form a list threaded through their own first 4 bytes, and pages form a doubly linked list
 * of cells in their headers. Alloc takes from the head page and adds a page only when no block is
 * free anywhere; filled pages move to the tail. FreeAll walks the same list and ends the life of
 * every block at once.
 */
#include "trov/core/trov_blockpool.h"

#include <cstring>

#include "trov/core/trov_cell.h"

namespace Trov {
namespace {

// Page header fields, by byte offset.
constexpr u32 kNext = 0;
constexpr u32 kPrev = 4;
constexpr u32 kFreeHead = 8;
constexpr u32 kFreeCount = 12;

// Fields are copied with memcpy, so they need no particular alignment.
u32 Read(const void* base, u32 offset)
{
    u32 v;
    std::memcpy(&v, static_cast<const char*>(base) + offset, 4);
    return v;
}

void Write(void* base, u32 offset, u32 v)
{
    std::memcpy(static_cast<char*>(base) + offset, &v, 4);
}

void* Ptr(u32 cell)
{
    return CellToPointer(cell);
}

}  // namespace

BlockPool::BlockPool(Allocator* pAllocator, u32 ulBlockSize, u32 ulBlocksPerPage, u32 ulPageLimit, u32 ulHeaderGap,
                     u32 ulTrailer)
    : m_pAllocator(pAllocator ? pAllocator : GetDefaultAllocator()),
      m_ulBlocksPerPage(ulBlocksPerPage),
      m_ulPageLimit(ulPageLimit),
      m_ulBlockSize(ulBlockSize < 4 ? 4 : ulBlockSize),  // a free block holds its link
      m_ulHeaderGap(ulHeaderGap),
      m_ulTrailer(ulTrailer)
{
    const u64 size = u64(m_ulHeaderGap) + (u64(m_ulTrailer) + m_ulBlockSize + 4) * m_ulBlocksPerPage + kHeaderSize;
    // A size of 0 marks a layout without blocks or too large for a 32-bit request, and Alloc then
    // answers null. Blocks of 4 bytes, 10 per page, with no gap or trailer give (0 + 4 + 4) * 10 +
    // 16 = 96.
    m_ulPageSize = (m_ulBlocksPerPage && size <= 0xFFFFFFFFu) ? static_cast<u32>(size) : 0;
}

BlockPool::~BlockPool()
{
    FreeAll(false);
}

void* BlockPool::Alloc()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    if (m_ulFreeBlocks == 0) {
        if (m_ulPageCount >= m_ulPageLimit || !m_ulPageSize)
            return nullptr;
        void* page = m_pAllocator->Alloc(m_ulPageSize);
        if (!page)
            return nullptr;
        const u32 pageCell = PointerToCell(page);  // reports a page above 4 GB
        // The links are cells, so a page without one could not be listed and goes straight back.
        if (!pageCell) {
            Trov::Free(page);
            return nullptr;
        }
        // Thread the blocks in slot order, so that the last slot ends up first.
        const u32 stride = 4 + m_ulBlockSize + m_ulTrailer;
        char* slot = static_cast<char*>(page) + kHeaderSize + m_ulHeaderGap;
        u32 freeHead = 0;
        for (u32 i = 0; i < m_ulBlocksPerPage; ++i, slot += stride) {
            // The index lies in front of the block and the link inside it. With 3 blocks per page
            // the links run 2, 1, 0, so the first Alloc answers slot 2.
            Write(slot, 0, i);
            Write(slot, 4, freeHead);
            freeHead = pageCell + static_cast<u32>(slot + 4 - static_cast<char*>(page));
        }
        Write(page, kFreeHead, freeHead);
        Write(page, kFreeCount, m_ulBlocksPerPage);
        Write(page, kPrev, 0);
        Write(page, kNext, PointerToCell(m_pHead));
        if (m_pHead)
            Write(m_pHead, kPrev, pageCell);
        else
            m_pTail = page;
        m_pHead = page;
        m_ulFreeBlocks += m_ulBlocksPerPage;
        ++m_ulPageCount;
    }

    void* page = m_pHead;
    void* block = Ptr(Read(page, kFreeHead));
    // The link is read before the caller gets the block and may overwrite it. The block is not
    // cleared, so it still holds that link.
    Write(page, kFreeHead, Read(block, 0));
    const u32 pageFree = Read(page, kFreeCount) - 1;
    Write(page, kFreeCount, pageFree);
    // A lone page is both head and tail and stays in place when full; the next Alloc then puts a
    // new page in front of it.
    if (pageFree == 0 && page != m_pTail) {
        // Full pages go behind the tail: the head always has a free block.
        m_pHead = Ptr(Read(page, kNext));
        Write(m_pHead, kPrev, 0);
        Write(page, kPrev, PointerToCell(m_pTail));
        Write(page, kNext, 0);
        Write(m_pTail, kNext, PointerToCell(page));
        m_pTail = page;
    }
    --m_ulFreeBlocks;
    return block;
}

void BlockPool::FreeAll(bool bReset)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    void* page = m_pHead;
    while (page) {
        // The link lives in the page, so it is read before the page is freed.
        void* next = Ptr(Read(page, kNext));
        if (bReset)
            Write(page, kFreeCount, m_ulBlocksPerPage);
        // The count falls to 0 with the last page, so the pool can allocate up to its page limit
        // again.
        --m_ulPageCount;
        Trov::Free(page);
        page = next;
    }
    m_pHead = m_pTail = nullptr;
    // Blocks still handed out are gone with their pages: nothing is free.
    m_ulFreeBlocks = 0;
}

void* BlockPool::NextPage(const void* pPage)
{
    return Ptr(Read(pPage, kNext));
}

u32 BlockPool::PageFreeCount(const void* pPage)
{
    return Read(pPage, kFreeCount);
}

// Takes the index from the 4 bytes in front of the block, so the pointer must be exactly one that
// Alloc answered.
u32 BlockPool::SlotIndex(const void* pBlock)
{
    return Read(static_cast<const char*>(pBlock) - 4, 0);
}

}  // namespace Trov
