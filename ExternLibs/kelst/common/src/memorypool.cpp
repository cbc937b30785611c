/*
 * Hands out fixed-size objects from blocks reserved ahead, falling back to the library allocator
 * when no block can serve. Reserve adds a chunk, and Allocate moves through the last one by
 * advancing m_next. Freed slots are not reused; a chunk's block goes back as a whole when its
 * count of live objects returns to 0. New and Delete also take objects that lie outside the
 * chunks.
 */
#include "ExternLibs/kelst/Include/Common/kelst/memorypool.h"

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"

namespace kelst {

namespace {
constexpr const char* kMemorypoolSource = "memorypool";
}

MemoryPoolImpl::~MemoryPoolImpl()
{
    KELST_ASSERT(kMemorypoolSource, m_chunks.empty());
}

bool MemoryPoolImpl::Reserve(UInt32 count, UInt32 tag)
{
    if (count == 0)
        return true;
    const unsigned long long bytes = (unsigned long long)count * m_objectSize;
    // The product is taken in 64 bits because 70000 objects of 65536 bytes make 4587520000, which
    // would wrap in 32. Room for the chunk's entry is secured before the block is allocated, so
    // that the push_back below need not grow the array and lose the block.
    if (bytes > 0xFFFFFFFFull || !m_chunks.reserve(m_chunks.size() + 1))
        return false;
    UInt8* block = static_cast<UInt8*>(kelst::Alloc(UInt32(bytes), tag));
    if (!block)
        return false;
    m_chunks.push_back(Chunk{block, block, 0, count});
    m_isEnabled = true;
    return true;
}

void* MemoryPoolImpl::Allocate()
{
    KELST_ASSERT(kMemorypoolSource, !m_chunks.empty());
    KELST_ASSERT(kMemorypoolSource, m_isEnabled);
    if (!m_chunks.empty()) {
        // Only the newest chunk serves; slots left over in earlier ones are passed by.
        Chunk& chunk = m_chunks.back();
        KELST_ASSERT(kMemorypoolSource, chunk.m_objectCount < chunk.m_maxObjectCount);
        // A freed slot is never reused, so the count alone does not tell
        // whether the block has room left.
        const bool hasRoom = chunk.m_next < chunk.m_base + (unsigned long long)chunk.m_maxObjectCount * m_objectSize;
        if (m_isEnabled && hasRoom) {
            void* object = chunk.m_next;
            chunk.m_next += m_objectSize;
            ++chunk.m_objectCount;
            return object;
        }
    }
    // No usable chunk: the library allocator serves, never memory past the
    // chunk's end; Delete finds no chunk holding it and gives it back there.
    return kelst::Alloc(m_objectSize);
}

Int32 MemoryPoolImpl::FindChunk(const void* address) const
{
    const UInt8* p = static_cast<const UInt8*>(address);
    // The range ends at m_next, not at the block's end, so only slots already handed out match.
    for (UInt32 i = 0; i < m_chunks.size(); ++i)
        if (m_chunks[i].m_base <= p && p < m_chunks[i].m_next)
            return Int32(i);
    return -1;
}

bool MemoryPoolImpl::Contains(const void* address) const
{
    return FindChunk(address) >= 0;
}

void MemoryPoolImpl::FreeFromChunk(UInt32 i)
{
    Chunk& chunk = m_chunks[i];
    // The count is of live objects, so each address must be freed just once. With 10 slots
    // reserved, 3 handed out and all 3 freed, the block goes even though 7 were never used.
    if (--chunk.m_objectCount == 0) {
        kelst::Free(chunk.m_base);
        m_chunks.erase(i);
        m_chunks.shrink_to_fit();
    }
}

void MemoryPoolImpl::Free(void* address)
{
    if (!address)
        return;
    KELST_ASSERT(kMemorypoolSource, !m_chunks.empty());
    const Int32 i = FindChunk(address);
    if (i < 0) {
        // An address from outside the chunks is reported and left alone here, whereas Delete
        // passes it to the library allocator.
        KELST_ASSERT(kMemorypoolSource, false);
        return;
    }
    FreeFromChunk(UInt32(i));
}

void MemoryPoolImpl::ReleaseUnusedChunks()
{
    // A chunk that never handed out a slot gets no free that would release it, so it is released
    // here. Going backwards keeps the indices still to be visited valid across an erase.
    for (UInt32 i = m_chunks.size(); i-- > 0;)
        if (m_chunks[i].m_next == m_chunks[i].m_base) {
            kelst::Free(m_chunks[i].m_base);
            m_chunks.erase(i);
        }
    m_chunks.shrink_to_fit();
}

void* MemoryPoolImpl::New(std::size_t size)
{
    // Another size, such as that of a larger derived class, would not fit the slots and goes to
    // the library allocator.
    if (m_isEnabled && size == m_objectSize)
        return Allocate();
    return size > 0xFFFFFFFFu ? nullptr : kelst::Alloc(UInt32(size));
}

void MemoryPoolImpl::Delete(void* address)
{
    const Int32 i = address ? FindChunk(address) : -1;
    if (i >= 0)
        FreeFromChunk(UInt32(i));
    else
        kelst::Free(address);
}

}  // namespace kelst
