/*
 * Recycles MBufs through one free list per pool, guarded by the pool's mutex. Take pops an MBuf,
 * growing a dynamic pool when the list is empty; ReleaseChain drops the cluster references and
 * passes the chain to Give, which splices it back. The memory comes in blocks that are freed only
 * by the destructor, so an MBuf must not be used after its pool is gone.
 */
#include "trov/asynch/trov_mbuf.h"

#include "trov/core/trov_memory.h"

#include <new>

namespace Trov {
namespace {
constexpr u32 DynamicGrowth = 16;
}

void MBuf::ReleaseChain(MBuf* pChain)
{
    if (!pChain)
        return;
    for (MBuf* m = pChain; m; m = m->m_pNext)
        if (m->m_pCluster) {
            m->m_pCluster->m_lRefCount.fetch_sub(1, std::memory_order_acq_rel);
            m->m_pCluster = nullptr;
        }
    // The first MBuf's pool takes back the whole chain, so MBufs of different pools must not be
    // linked together.
    pChain->m_pPool->Give(pChain);
}

u64 MBuf::ChainLength(const MBuf* pChain)
{
    u64 n = 0;
    for (; pChain; pChain = pChain->m_pNext)
        n += pChain->m_ulLength;
    return n;
}

MBufPool::MBufPool(Allocator* pAllocator, u32 ulCount)
    : m_pAllocator(pAllocator ? pAllocator : GetDefaultAllocator()), m_bDynamic(ulCount == 0)
{
    if (ulCount) {
        std::lock_guard<std::mutex> lock(m_Lock);
        Grow(ulCount);
    }
}

MBufPool::~MBufPool()
{
    while (Block* b = m_pBlocks) {
        m_pBlocks = b->m_pNext;
        m_pAllocator->Free(b);
    }
}

bool MBufPool::Grow(u32 ulCount)
{
    // One allocation: the block header, then the MBufs.
    const u32 header = (sizeof(Block) + alignof(MBuf) - 1) & ~(static_cast<u32>(alignof(MBuf)) - 1);
    void* memory = m_pAllocator->AllocAligned(header + ulCount * static_cast<u32>(sizeof(MBuf)), alignof(MBuf));
    if (!memory)
        return false;
    Block* block = new (memory) Block{m_pBlocks};
    m_pBlocks = block;
    MBuf* mbufs = reinterpret_cast<MBuf*>(static_cast<u8*>(memory) + header);
    // Each new MBuf is pushed in front of the list, so the last one of the block is taken first.
    for (u32 i = 0; i < ulCount; ++i)
        m_pFree = new (mbufs + i) MBuf{0, nullptr, this, nullptr, m_pFree};
    m_ulTotal += ulCount;
    return true;
}

MBuf* MBufPool::Take()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_pFree && !(m_bDynamic && Grow(DynamicGrowth)))
        return nullptr;
    MBuf* m = m_pFree;
    m_pFree = m->m_pNext;
    m->m_ulLength = 0;
    m->m_pCluster = nullptr;
    m->m_pData = nullptr;
    m->m_pNext = nullptr;
    if (++m_ulInUse > m_ulPeak)
        m_ulPeak = m_ulInUse;
    return m;
}

void MBufPool::Give(MBuf* pChain)
{
    // The chain still belongs to the caller, so it is walked before the lock is taken; it must not
    // be null.
    MBuf* last = pChain;
    u32 n = 1;
    while (last->m_pNext) {
        last = last->m_pNext;
        ++n;
    }
    std::lock_guard<std::mutex> lock(m_Lock);
    last->m_pNext = m_pFree;
    m_pFree = pChain;
    m_ulInUse -= n;
}

u32 MBufPool::GetInUse() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_ulInUse;
}

u32 MBufPool::GetPeak() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_ulPeak;
}

}  // namespace Trov
