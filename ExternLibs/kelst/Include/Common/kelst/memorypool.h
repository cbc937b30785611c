#pragma once
// Fixed-size object pools, one per document class. A package load reserves
// one chunk per class sized by the package's counts and creates its objects
// from them; afterwards the pools are disabled and later objects come from
// the library allocator. Slots are never reused: a chunk's block goes back
// when its last object is freed.
#include <cstddef>

#include "ExternLibs/kelst/Include/Common/kelst/basictypes.h"
#include "ExternLibs/kelst/Include/Common/kelst/vector.h"

namespace kelst {

class MemoryPoolImpl {
public:
    struct Chunk {
        UInt8* m_base;
        UInt8* m_next;
        UInt32 m_objectCount;
        UInt32 m_maxObjectCount;
    };

    // Allocates nothing and needs no library start: pools are built during
    // static initialisation, disabled and without chunks.
    constexpr explicit MemoryPoolImpl(UInt32 objectSize) : m_objectSize(objectSize) {}
    MemoryPoolImpl(const MemoryPoolImpl&) = delete;
    MemoryPoolImpl& operator=(const MemoryPoolImpl&) = delete;
    // Reports "m_chunks.empty()" when chunks remain; their blocks stay.
    ~MemoryPoolImpl();

    // Appends a chunk of `count` objects and enables the pool; 0 does
    // nothing. False when the block cannot be had (nothing changes then).
    bool Reserve(UInt32 count, UInt32 tag = 0);
    // The next slot of the last chunk. Without a usable chunk (none, the pool
    // disabled, the last one full) it reports why and answers a block of the
    // library allocator instead, which Delete gives back there.
    void* Allocate();
    // Gives a slot back to its chunk, releasing the chunk with its last
    // object. An address no chunk holds reports "false" and changes nothing.
    void Free(void* address);
    bool Contains(const void* address) const;
    // Gives back the chunks no object was ever taken from: what a
    // reservation held beyond the objects made.
    void ReleaseUnusedChunks();
    void SetEnabled(bool enabled) { m_isEnabled = enabled; }
    bool IsEnabled() const { return m_isEnabled; }

    UInt32 GetObjectSize() const { return m_objectSize; }
    UInt32 GetChunkCount() const { return m_chunks.size(); }
    const Chunk& GetChunk(UInt32 i) const { return m_chunks[i]; }

    // The class-specific new and delete: from the pool while it is enabled
    // (for objects of exactly its size; a larger subclass goes to the
    // allocator), else from the library allocator; back to whichever holds
    // the address.
    void* New(std::size_t size);
    void Delete(void* address);

private:
    // The chunk holding the address, -1 for none.
    Int32 FindChunk(const void* address) const;
    // One object less in chunk i; the chunk goes with its last.
    void FreeFromChunk(UInt32 i);

    Vector<Chunk> m_chunks;
    bool m_isEnabled = false;
    UInt32 m_objectSize;
};

}  // namespace kelst

// A pooled class's new, delete and pool; KELST_DEFINE_POOL in the sources.
#define KELST_POOLED                                                                        \
public:                                                                                     \
    static void* operator new(std::size_t size) noexcept { return ms_pool.New(size); }     \
    static void operator delete(void* address) noexcept { ms_pool.Delete(address); }       \
    static ::kelst::MemoryPoolImpl& GetPool() { return ms_pool; }                           \
                                                                                            \
private:                                                                                    \
    static ::kelst::MemoryPoolImpl ms_pool;

#define KELST_DEFINE_POOL(Class) constinit ::kelst::MemoryPoolImpl Class::ms_pool(sizeof(Class));
