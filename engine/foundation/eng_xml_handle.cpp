#include "engine/foundation/eng_xml_handle.h"

#include "engine/foundation/eng_array.h"

namespace {

constexpr u32 kIndexBits = 20;
constexpr u32 kIndexMask = (1u << kIndexBits) - 1;
static_assert(ENG_C_ulXmlHandleEntries == 1u << kIndexBits);
// Generations 1 to 2046: 0 would let a number be 0 or a bare index, 2047
// could make all ones.
constexpr u32 kLastGeneration = (1u << (31 - kIndexBits)) - 2;
constexpr u32 kNone = 0xFFFFFFFFu;

struct Entry {
    const ENG_cl_XmlElement* m_pElement;  // null while queued
    u32 m_ulSlot;
    u32 m_ulGeneration;
    u32 m_ulNextQueued;
};

ENG_st_Array g_stEntries;
u32 g_ulQueueHead = kNone;
u32 g_ulQueueTail = kNone;
u32 g_ulQueued = 0;

Entry* Entries()
{
    return static_cast<Entry*>(g_stEntries.m_pData);
}

u32 Number(u32 ulIndex, u32 ulGeneration)
{
    return (ulGeneration << (kIndexBits + 1)) | (ulIndex << 1) | 1u;
}

Entry* EntryOf(u32 ulHandle)
{
    const u32 ulIndex = (ulHandle >> 1) & kIndexMask;
    if (!(ulHandle & 1u) || ulIndex >= g_stEntries.m_ulCount)
        return nullptr;
    Entry* e = &Entries()[ulIndex];
    return e->m_pElement && e->m_ulGeneration == ulHandle >> (kIndexBits + 1) ? e : nullptr;
}

}  // namespace

u32 ENG_fn_ulNewXmlHandle(const ENG_cl_XmlElement* pElement, u32 ulSlot)
{
    if (!pElement)
        return 0;
    u32 ulIndex;
    if (g_ulQueued > ENG_C_ulXmlHandleQueueLength) {
        ulIndex = g_ulQueueHead;
        g_ulQueueHead = Entries()[ulIndex].m_ulNextQueued;
        if (--g_ulQueued == 0)
            g_ulQueueTail = kNone;
    } else {
        if (g_stEntries.m_ulCount >= ENG_C_ulXmlHandleEntries)
            return 0;
        auto* e = static_cast<Entry*>(ENG_fn_pArrayPushRaw(&g_stEntries, sizeof(Entry)));
        if (!e)
            return 0;
        *e = Entry{nullptr, 0, 1, kNone};
        ulIndex = g_stEntries.m_ulCount - 1;
    }
    Entry& e = Entries()[ulIndex];
    e.m_pElement = pElement;
    e.m_ulSlot = ulSlot;
    e.m_ulNextQueued = kNone;
    return Number(ulIndex, e.m_ulGeneration);
}

const ENG_cl_XmlElement* ENG_fn_pXmlHandleElement(u32 ulHandle, u32* pulSlot)
{
    const Entry* e = EntryOf(ulHandle);
    if (!e)
        return nullptr;
    if (pulSlot)
        *pulSlot = e->m_ulSlot;
    return e->m_pElement;
}

void ENG_fn_vRetireXmlHandle(u32 ulHandle)
{
    Entry* e = EntryOf(ulHandle);
    if (!e)
        return;
    const u32 ulIndex = u32(e - Entries());
    e->m_pElement = nullptr;
    e->m_ulNextQueued = kNone;
    // A generation that came round would let a number kept since its first
    // use name this entry's next element: the entry stays empty instead.
    if (e->m_ulGeneration == kLastGeneration)
        return;
    ++e->m_ulGeneration;
    if (g_ulQueueTail == kNone)
        g_ulQueueHead = ulIndex;
    else
        Entries()[g_ulQueueTail].m_ulNextQueued = ulIndex;
    g_ulQueueTail = ulIndex;
    ++g_ulQueued;
}

u32 ENG_fn_ulXmlHandleTableSize()
{
    return g_stEntries.m_ulCount;
}
