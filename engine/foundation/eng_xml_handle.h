#pragma once
// Numbers that name an element of a loaded XML document, or one of its
// attribute slots, to code that keeps them as plain 32-bit values (AI
// cells). A number is an entry of one table plus the entry's generation:
// when the element goes, its entries are retired (the generation moves on)
// and queued for reuse behind every entry retired before them, so a kept
// number names nothing rather than whatever element comes later. An entry
// used through all its generations is never used again, so no number ever
// comes back. The table holds the live entries, the queue and those spent
// entries, however many documents came and went; it never grows past
// ENG_C_ulXmlHandleEntries, and once that many are live or spent with too
// few queued, a new number is 0: the script is answered none, as for an
// element that is not there, and the first such answer is logged as an
// error. Every number is odd (never a 16-byte aligned address such as a
// document's), never 0 and never all ones.
//
// Every call is made under ENG_fn_roXmlReadLock(): the table has no lock of
// its own.
#include "engine/foundation/eng_array.h"
#include "trov/core/trov_types.h"

class ENG_cl_XmlElement;

// The slot value of an entry naming the element itself.
constexpr u32 ENG_C_ulXmlElementItself = 0xFFFFFFFFu;
// Retired entries wait behind at least this many others before one is used
// again.
constexpr u32 ENG_C_ulXmlHandleQueueLength = 1024;
// Most entries the table holds at once.
constexpr u32 ENG_C_ulXmlHandleEntries = 1u << 20;

// One table of numbers. The engine's is the one the functions below use;
// a table of fewer entries behaves as that one does when it is full.
class ENG_cl_XmlHandleTable {
public:
    explicit ENG_cl_XmlHandleTable(u32 ulMostEntries = ENG_C_ulXmlHandleEntries);
    ~ENG_cl_XmlHandleTable();
    ENG_cl_XmlHandleTable(const ENG_cl_XmlHandleTable&) = delete;
    ENG_cl_XmlHandleTable& operator=(const ENG_cl_XmlHandleTable&) = delete;

    u32 ulNew(const ENG_cl_XmlElement* pElement, u32 ulSlot);
    const ENG_cl_XmlElement* pElement(u32 ulHandle, u32* pulSlot) const;
    void vRetire(u32 ulHandle);
    u32 ulSize() const { return m_stEntries.m_ulCount; }

private:
    struct Entry;
    Entry* pEntries() const;
    Entry* pEntryOf(u32 ulHandle) const;

    ENG_st_Array m_stEntries;
    u32 m_ulMostEntries;
    u32 m_ulQueueHead;
    u32 m_ulQueueTail;
    u32 m_ulQueued = 0;
    bool m_bSaidUsedUp = false;
};

// A new number for the element or its slot, or 0 (see above).
u32 ENG_fn_ulNewXmlHandle(const ENG_cl_XmlElement* pElement, u32 ulSlot);
// The element a number names, with its slot (or ENG_C_ulXmlElementItself)
// in *pulSlot; null for any number that names nothing now.
const ENG_cl_XmlElement* ENG_fn_pXmlHandleElement(u32 ulHandle, u32* pulSlot);
// The number names nothing from now on; 0 and numbers naming nothing are
// ignored.
void ENG_fn_vRetireXmlHandle(u32 ulHandle);
// Entries the table holds, live or queued.
u32 ENG_fn_ulXmlHandleTableSize();
