#include "engine/foundation/eng_xml_handle.h"

#include <algorithm>

#include "trov/core/trov_log.h"

namespace {

constexpr u32 kIndexBits = 20;
constexpr u32 kIndexMask = (1u << kIndexBits) - 1;
static_assert(ENG_C_ulXmlHandleEntries == 1u << kIndexBits);
// Generations 1 to 2046: 0 would let a number be 0 or a bare index, 2047
// could make all ones.
constexpr u32 kLastGeneration = (1u << (31 - kIndexBits)) - 2;
constexpr u32 kNone = 0xFFFFFFFFu;

u32 Number(u32 ulIndex, u32 ulGeneration)
{
    return (ulGeneration << (kIndexBits + 1)) | (ulIndex << 1) | 1u;
}

}  // namespace

struct ENG_cl_XmlHandleTable::Entry {
    const ENG_cl_XmlElement* m_pElement;  // null while queued
    u32 m_ulSlot;
    u32 m_ulGeneration;
    u32 m_ulNextQueued;
};

ENG_cl_XmlHandleTable::ENG_cl_XmlHandleTable(u32 ulMostEntries)
    : m_ulMostEntries(std::min(ulMostEntries, ENG_C_ulXmlHandleEntries)), m_ulQueueHead(kNone), m_ulQueueTail(kNone)
{
}

ENG_cl_XmlHandleTable::~ENG_cl_XmlHandleTable()
{
    ENG_fn_vArrayFree(&m_stEntries);
}

ENG_cl_XmlHandleTable::Entry* ENG_cl_XmlHandleTable::pEntries() const
{
    return static_cast<Entry*>(m_stEntries.m_pData);
}

ENG_cl_XmlHandleTable::Entry* ENG_cl_XmlHandleTable::pEntryOf(u32 ulHandle) const
{
    const u32 ulIndex = (ulHandle >> 1) & kIndexMask;
    if (!(ulHandle & 1u) || ulIndex >= m_stEntries.m_ulCount)
        return nullptr;
    Entry* e = &pEntries()[ulIndex];
    return e->m_pElement && e->m_ulGeneration == ulHandle >> (kIndexBits + 1) ? e : nullptr;
}

u32 ENG_cl_XmlHandleTable::ulNew(const ENG_cl_XmlElement* pElement, u32 ulSlot)
{
    if (!pElement)
        return 0;
    u32 ulIndex;
    if (m_ulQueued > ENG_C_ulXmlHandleQueueLength) {
        ulIndex = m_ulQueueHead;
        m_ulQueueHead = pEntries()[ulIndex].m_ulNextQueued;
        if (--m_ulQueued == 0)
            m_ulQueueTail = kNone;
    } else {
        if (m_stEntries.m_ulCount >= m_ulMostEntries) {
            // Every XML query of a script answers none from here on for the
            // elements not yet numbered: a game that sees that would
            // otherwise have nothing to go by.
            if (!m_bSaidUsedUp) {
                m_bSaidUsedUp = true;
                Trov::LogF(Trov::LogError,
                           "ENG: the XML element numbers are used up (%u entries live or spent, %u queued); "
                           "elements not yet numbered are answered as none\n",
                           m_stEntries.m_ulCount, m_ulQueued);
            }
            return 0;
        }
        auto* e = static_cast<Entry*>(ENG_fn_pArrayPushRaw(&m_stEntries, sizeof(Entry)));
        if (!e)
            return 0;
        *e = Entry{nullptr, 0, 1, kNone};
        ulIndex = m_stEntries.m_ulCount - 1;
    }
    Entry& e = pEntries()[ulIndex];
    e.m_pElement = pElement;
    e.m_ulSlot = ulSlot;
    e.m_ulNextQueued = kNone;
    return Number(ulIndex, e.m_ulGeneration);
}

const ENG_cl_XmlElement* ENG_cl_XmlHandleTable::pElement(u32 ulHandle, u32* pulSlot) const
{
    const Entry* e = pEntryOf(ulHandle);
    if (!e)
        return nullptr;
    if (pulSlot)
        *pulSlot = e->m_ulSlot;
    return e->m_pElement;
}

void ENG_cl_XmlHandleTable::vRetire(u32 ulHandle)
{
    Entry* e = pEntryOf(ulHandle);
    if (!e)
        return;
    const u32 ulIndex = u32(e - pEntries());
    e->m_pElement = nullptr;
    e->m_ulNextQueued = kNone;
    // A generation that came round would let a number kept since its first
    // use name this entry's next element: the entry stays empty instead.
    if (e->m_ulGeneration == kLastGeneration)
        return;
    ++e->m_ulGeneration;
    if (m_ulQueueTail == kNone)
        m_ulQueueHead = ulIndex;
    else
        pEntries()[m_ulQueueTail].m_ulNextQueued = ulIndex;
    m_ulQueueTail = ulIndex;
    ++m_ulQueued;
}

namespace {

// Never destroyed: elements of documents still loaded at exit retire their
// numbers from destructors that may run after this file's.
ENG_cl_XmlHandleTable& Table()
{
    static ENG_cl_XmlHandleTable* const s_poTable = new ENG_cl_XmlHandleTable();
    return *s_poTable;
}

}  // namespace

u32 ENG_fn_ulNewXmlHandle(const ENG_cl_XmlElement* pElement, u32 ulSlot)
{
    return Table().ulNew(pElement, ulSlot);
}

const ENG_cl_XmlElement* ENG_fn_pXmlHandleElement(u32 ulHandle, u32* pulSlot)
{
    return Table().pElement(ulHandle, pulSlot);
}

void ENG_fn_vRetireXmlHandle(u32 ulHandle)
{
    Table().vRetire(ulHandle);
}

u32 ENG_fn_ulXmlHandleTableSize()
{
    return Table().ulSize();
}
