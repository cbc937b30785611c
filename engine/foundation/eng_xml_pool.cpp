/*
 * Serves fixed-size blocks for XML nodes from pools and ties XML elements to the handle table. A
 * pool threads its free list through the unused nodes, adds a page when the list is empty and
 * gives its pages back once all their nodes have returned, with its mutex held throughout. An
 * element's bListAttributes builds the slot array that ulHandle then numbers on demand. Those
 * numbers are retired when the array is rebuilt or the element goes, so a kept number stops
 * resolving before its target is gone.
 */
#include "engine/foundation/eng_xml_pool.h"

#include <cstring>

#include "engine/foundation/eng_array.h"
#include "trov/core/trov_memory.h"

namespace {

// Free nodes link through their first bytes. Node sizes need not be multiples
// of the pointer size, so the link is copied rather than stored in place.
void* NextOf(const void* pNode)
{
    void* pNext;
    std::memcpy(&pNext, pNode, sizeof pNext);
    return pNext;
}

void SetNext(void* pNode, void* pNext)
{
    std::memcpy(pNode, &pNext, sizeof pNext);
}

}  // namespace

// A node is at least pointer-sized because a free one holds the link. Zero nodes per page marks an
// unpooled object, whose nodes go straight to the allocator. The count divides by m_ulNodeSize, so
// that member has to be declared first.
ENG_cl_NodePool::ENG_cl_NodePool(u32 ulNodeSize, bool bPooled)
    : m_ulNodeSize(ulNodeSize < sizeof(void*) ? static_cast<u32>(sizeof(void*)) : ulNodeSize),
      m_ulNodesPerPage(bPooled ? ENG_C_ulNodePageBytes / m_ulNodeSize : 0)
{
}

ENG_cl_NodePool::~ENG_cl_NodePool()
{
    vFreeAll();
}

u32 ENG_cl_NodePool::ulGetPageCount()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_ulPageCount;
}

u32 ENG_cl_NodePool::ulGetFreeCount()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_ulFreeCount;
}

bool ENG_cl_NodePool::bGrow()
{
    Trov::Allocator* pAllocator = Trov::GetDefaultAllocator();
    const u32 ulPageBytes = m_ulNodesPerPage * m_ulNodeSize;
    // The list one entry longer and the page are both obtained before any member changes, so a
    // failure of either leaves the pool as it was.
    void** ppPages = static_cast<void**>(
        pAllocator->AllocAligned(static_cast<u32>((m_ulPageCount + 1) * sizeof(void*)), alignof(void*)));
    if (!ppPages)
        return false;
    u8* pPage = static_cast<u8*>(pAllocator->AllocAligned(ulPageBytes, 16));
    if (!pPage) {
        Trov::Free(ppPages);
        return false;
    }
    if (m_ppPages) {
        std::memcpy(ppPages, m_ppPages, m_ulPageCount * sizeof(void*));
        Trov::Free(m_ppPages);
    }
    m_ppPages = ppPages;
    m_ppPages[m_ulPageCount++] = pPage;

    // In page order, the last node linking the old head.
    for (u32 i = 0; i + 1 < m_ulNodesPerPage; ++i)
        SetNext(pPage + i * m_ulNodeSize, pPage + (i + 1) * m_ulNodeSize);
    SetNext(pPage + (m_ulNodesPerPage - 1) * m_ulNodeSize, m_pFreeHead);
    m_pFreeHead = pPage;
    m_ulFreeCount += m_ulNodesPerPage;
    return true;
}

void* ENG_cl_NodePool::pAlloc()
{
    if (!m_ulNodesPerPage)
        return Trov::GetDefaultAllocator()->AllocAligned(m_ulNodeSize, 16);
    std::lock_guard<std::mutex> guard(m_oLock);
    if (!m_pFreeHead && !bGrow())
        return nullptr;
    void* pNode = m_pFreeHead;
    // The link is read before the node is handed over, since the caller's data will overwrite it.
    m_pFreeHead = NextOf(pNode);
    --m_ulFreeCount;
    return pNode;
}

void ENG_cl_NodePool::vFree(void* pNode)
{
    if (!pNode)
        return;
    if (!m_ulNodesPerPage) {
        Trov::Free(pNode);
        return;
    }
    std::lock_guard<std::mutex> guard(m_oLock);
    SetNext(pNode, m_pFreeHead);
    m_pFreeHead = pNode;
    // With 2 pages of 10 nodes, the 20th free node triggers the release. The node just returned
    // lies in one of those pages, so nothing may touch it afterwards.
    if (++m_ulFreeCount == m_ulPageCount * m_ulNodesPerPage)
        vReleasePages();
}

void ENG_cl_NodePool::vFreeAll()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    vReleasePages();
}

// The caller holds m_oLock: the mutex is not recursive, so locking here would hang vFree. Nodes
// still handed out from the pages become invalid.
void ENG_cl_NodePool::vReleasePages()
{
    for (u32 i = 0; i < m_ulPageCount; ++i)
        Trov::Free(m_ppPages[i]);
    if (m_ppPages)
        Trov::Free(m_ppPages);
    m_ppPages = nullptr;
    m_pFreeHead = nullptr;
    m_ulPageCount = 0;
    m_ulFreeCount = 0;
}

ENG_cl_NodePool* ENG_fn_poGetXmlNodePool(u32 ulPool)
{
    // Made on first use, so that a node made during another object's static
    // initialisation finds its pool; gone at process exit.
    static ENG_cl_NodePool s_aoPools[ENG_eXmlPool_Count] = {
        ENG_cl_NodePool(sizeof(ENG_cl_XmlElement)),  ENG_cl_NodePool(sizeof(ENG_cl_XmlDeclaration)),
        ENG_cl_NodePool(sizeof(ENG_cl_XmlText)),     ENG_cl_NodePool(sizeof(ENG_cl_XmlComment)),
        ENG_cl_NodePool(sizeof(ENG_cl_XmlUnknown)),
    };
    return ulPool < ENG_eXmlPool_Count ? &s_aoPools[ulPool] : nullptr;
}

ENG_cl_XmlElement::~ENG_cl_XmlElement()
{
    // Retiring comes first because the slot numbers lie in the block freed next.
    vRetireHandles();
    ENG_fn_vAlignedFree16(m_ppAttributeSlots);
}

void ENG_cl_XmlElement::vRetireHandles()
{
    ENG_fn_vRetireXmlHandle(m_ulHandle);
    m_ulHandle = 0;
    for (u32 i = 0; i < m_ulSlotCount; ++i)
        ENG_fn_vRetireXmlHandle(m_pulSlotHandles[i]);
}

u32 ENG_cl_XmlElement::ulHandle(u32 ulSlot) const
{
    if (ulSlot == ENG_C_ulXmlElementItself) {
        // 0 means not numbered yet, so a request the table refused is tried again on the next
        // call.
        if (!m_ulHandle)
            m_ulHandle = ENG_fn_ulNewXmlHandle(this, ulSlot);
        return m_ulHandle;
    }
    if (ulSlot >= m_ulSlotCount)
        return 0;
    if (!m_pulSlotHandles[ulSlot])
        m_pulSlotHandles[ulSlot] = ENG_fn_ulNewXmlHandle(this, ulSlot);
    return m_pulSlotHandles[ulSlot];
}

void ENG_fn_vSetBlockAside(void* p)
{
    static std::mutex s_oLock;
    static ENG_st_Array s_stAside;
    if (!p)
        return;
    const std::lock_guard<std::mutex> oGuard(s_oLock);
    // A list that cannot grow leaves the block unlisted, still never freed.
    ENG_fn_bArrayPushPointer(&s_stAside, p);
}

bool ENG_cl_XmlElement::bListAttributes()
{
    vRetireHandles();
    ENG_fn_vAlignedFree16(m_ppAttributeSlots);
    m_ppAttributeSlots = nullptr;
    m_pulSlotHandles = nullptr;
    m_ulSlotCount = 0;
    u32 ulCount = 0;
    for (const TiXmlAttribute* p = FirstAttribute(); p; p = p->Next())
        ++ulCount;
    if (ulCount == 0)
        return true;
    // The slots, their closing null, then a number per slot.
    const u64 ulSlotBytes = (u64(ulCount) + 1) * sizeof(TiXmlAttribute*);
    // Three attributes with 8-byte pointers take 4 * 8 + 3 * 4 = 44 bytes, the numbers starting at
    // byte 32. The sum is 64-bit so that the limit check sees the true size.
    const u64 ullBytes = ulSlotBytes + u64(ulCount) * sizeof(u32);
    void* pBlock = ullBytes <= 0xFFFFFFFFu ? ENG_fn_pAlignedAlloc16(u32(ullBytes)) : nullptr;
    if (!pBlock)
        return false;
    auto** ppSlots = static_cast<TiXmlAttribute**>(pBlock);
    u32 i = 0;
    for (TiXmlAttribute* p = FirstAttribute(); p; p = p->Next())
        ppSlots[i++] = p;
    ppSlots[i] = nullptr;
    m_ppAttributeSlots = ppSlots;
    m_pulSlotHandles = reinterpret_cast<u32*>(static_cast<u8*>(pBlock) + ulSlotBytes);
    std::memset(m_pulSlotHandles, 0, size_t(ulCount) * sizeof(u32));
    m_ulSlotCount = ulCount;
    return true;
}
