#pragma once
// MBufs: small descriptors through which the asynchronous driver hands cached
// data to callers without copying. A chain of MBufs is the result of a read
// without a user buffer; each MBuf points at a piece of a cluster that the
// caller may read until it releases the chain.
#include "trov/core/trov_list.h"
#include "trov/core/trov_types.h"

#include <atomic>
#include <mutex>

namespace Trov {

class Allocator;
class MBufPool;
struct AsynchCluster;

struct MBuf {
    u32 m_ulLength;
    AsynchCluster* m_pCluster;  // null for the token of a user-buffer read
    MBufPool* m_pPool;
    u8* m_pData;
    MBuf* m_pNext;

    // Drops each MBuf's reference on its cluster (atomically, no driver
    // lock) and returns the whole chain to its pool. Null does nothing.
    static void ReleaseChain(MBuf* pChain);
    // Sum of the lengths of a chain.
    static u64 ChainLength(const MBuf* pChain);
};

class MBufPool {
public:
    // ulCount MBufs made at once; 0 makes a dynamic pool that grows by 16.
    MBufPool(Allocator* pAllocator, u32 ulCount);
    ~MBufPool();
    MBufPool(const MBufPool&) = delete;
    MBufPool& operator=(const MBufPool&) = delete;

    // An MBuf with its fields cleared but its pool set, or null.
    MBuf* Take();
    // Returns a chain (already detached from its clusters) to the free list.
    void Give(MBuf* pChain);

    bool IsDynamic() const { return m_bDynamic; }
    u32 GetTotal() const { return m_ulTotal; }
    u32 GetInUse() const;
    u32 GetPeak() const;

private:
    bool Grow(u32 ulCount);  // lock held

    struct Block {
        Block* m_pNext;
    };

    Allocator* m_pAllocator;
    mutable std::mutex m_Lock;
    u32 m_ulInUse = 0;
    u32 m_ulPeak = 0;
    Block* m_pBlocks = nullptr;
    u32 m_ulTotal = 0;
    MBuf* m_pFree = nullptr;
    bool m_bDynamic;
};

// One cluster descriptor of a driver's cache.
struct AsynchClusterList;
struct AsynchCluster {
    ListLinks<AsynchCluster> m_LruLinks;
    AsynchCluster* m_pOwnerNext;
    AsynchCluster* m_pOwnerPrev;
    u8* m_pData;
    std::atomic<s32> m_lRefCount;  // MBufs pointing into the cluster
    u64 m_ulPosition;              // all ones when empty
    u32 m_ulSize;                  // valid bytes
    u32 m_ulRetries;               // retries its read needed
    AsynchClusterList* m_pOwner;
};

// Clusters of one physical file in ascending position, or the empty ones.
struct AsynchClusterList {
    AsynchCluster* m_pFirst = nullptr;
    AsynchCluster* m_pLast = nullptr;
};

}  // namespace Trov
