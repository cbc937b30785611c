#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_handle.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include <atomic>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

// Reference changes put off by threads that hold the tool lock and found the
// sound lock taken: the sound task takes the tool lock inside the sound
// lock, so waiting there would deadlock (the mixer refilling a looping voice
// reopens its data on every lap). Kept as one net change per entry of a
// table and applied by the next change made under the sound lock or by
// SND_fn_vApplyPutOffReferences. The list grows with the entries: a change
// left out would be a leak or a use after free, and one waited for a
// deadlock. A take put off counts before any release made meanwhile under
// the sound lock: a release that would free the entry claims it
// (SND_fn_ulClaimPutOffTakes), so a handle made from an entry that only
// another thread's reference held (a raw entry, a location) keeps it, and
// its index cannot pass to another object while the handle names it.
struct PutOff {
    u32 m_ulEntry;
    u32 m_ulTable;
    s32 m_lDelta;
};
std::mutex g_PutOffLock;
std::vector<PutOff> g_PutOff;
// Where each entry of a table stands in g_PutOff: a world's worth of voices
// refilling under the tool lock during a long load would otherwise search
// the whole list at every change.
u64 PutOffKey(u32 ulEntry, u32 ulTable)
{
    return (static_cast<u64>(ulTable) << 32) | ulEntry;
}
std::atomic<u64> g_ullPutOffComparisons{0};
struct PutOffKeyEqual {
    bool operator()(u64 a, u64 b) const
    {
        g_ullPutOffComparisons.fetch_add(1, std::memory_order_relaxed);
        return a == b;
    }
};
std::unordered_map<u64, size_t, std::hash<u64>, PutOffKeyEqual> g_PutOffAt;
// Changed under the sound lock only, read by the tool lock's holders too.
std::atomic<u32> g_ulTable{0};

bool IsCurrent(u32 ulTable)
{
    return ulTable == g_ulTable.load(std::memory_order_acquire);
}

// False only when the list cannot grow.
bool PutOffChange(u32 ulEntry, u32 ulTable, s32 lDelta)
{
    const std::lock_guard<std::mutex> lock(g_PutOffLock);
    const u64 ullKey = PutOffKey(ulEntry, ulTable);
    const auto it = g_PutOffAt.find(ullKey);
    if (it != g_PutOffAt.end()) {
        g_PutOff[it->second].m_lDelta += lDelta;
        return true;
    }
    try {
        g_PutOffAt.emplace(ullKey, g_PutOff.size());
        g_PutOff.push_back({ulEntry, ulTable, lDelta});
    } catch (const std::bad_alloc&) {
        g_PutOffAt.erase(ullKey);
        return false;
    }
    return true;
}

// Under the sound lock. The count left after the last change.
u32 Apply(u32 ulEntry, s32 lDelta)
{
    u32 ulLeft = 0;
    for (; lDelta > 0; --lDelta)
        SND_fn_vAddEntryReference(ulEntry);
    for (; lDelta < 0; ++lDelta)
        ulLeft = SND_fn_ulDropEntryReference(ulEntry);
    return ulLeft;
}

// The count left; 1 for a drop put off, whose entry lives at least until it
// is applied; 0 for a table that is gone.
u32 ChangeReference(u32 ulEntry, u32 ulTable, s32 lDelta)
{
    if (!ulEntry)
        return 0;
    const bool bMayNotWait = SND_fn_ulGetSoundLockDepth() == 0 && SND_fn_ulGetToolLockDepth() > 0;
    if (!bMayNotWait) {
        _Vusk_EnterCriticalSectionThreadSnd();
    } else if (!SND_fn_bTryEnterCriticalSectionThreadSnd()) {
        // A table's end comes under the sound lock: one seen gone stays gone.
        if (!IsCurrent(ulTable))
            return 0;
        if (PutOffChange(ulEntry, ulTable, lDelta))
            return 1;
        // No memory to keep it: only waiting is left (counted as a
        // lock-order fault).
        _Vusk_EnterCriticalSectionThreadSnd();
    }
    SND_fn_vApplyPutOffReferences();
    const u32 ulLeft = IsCurrent(ulTable) ? Apply(ulEntry, lDelta) : 0;
    _Vusk_QuitCriticalSectionThreadSnd();
    return ulLeft;
}

}  // namespace

u32 SND_fn_ulCurrentObjectTable()
{
    return g_ulTable.load(std::memory_order_acquire);
}

void SND_fn_vTakeEntryReference(u32 ulEntry, u32 ulTable)
{
    ChangeReference(ulEntry, ulTable, 1);
}

u32 SND_fn_ulGiveBackEntryReference(u32 ulEntry, u32 ulTable)
{
    return ChangeReference(ulEntry, ulTable, -1);
}

void SND_fn_vApplyPutOffReferences()
{
    std::vector<PutOff> putOff;
    {
        const std::lock_guard<std::mutex> lock(g_PutOffLock);
        putOff.swap(g_PutOff);
        g_PutOffAt.clear();
    }
    // Takes before releases: a release here may free an entry and unload its
    // object, whose own handles then release other entries; a take of theirs
    // taken out of the list already could no longer be claimed.
    for (const bool bTakes : {true, false})
        for (const PutOff& rPutOff : putOff)
            if ((rPutOff.m_lDelta > 0) == bTakes && IsCurrent(rPutOff.m_ulTable))
                Apply(rPutOff.m_ulEntry, rPutOff.m_lDelta);
}

u32 SND_fn_ulClaimPutOffTakes(u32 ulEntry)
{
    const u32 ulTable = SND_fn_ulCurrentObjectTable();
    const std::lock_guard<std::mutex> lock(g_PutOffLock);
    const auto it = g_PutOffAt.find(PutOffKey(ulEntry, ulTable));
    if (it == g_PutOffAt.end())
        return 0;
    const size_t ulAt = it->second;
    const s32 lDelta = g_PutOff[ulAt].m_lDelta;
    if (lDelta <= 0)
        return 0;
    g_PutOffAt.erase(it);
    if (ulAt + 1 != g_PutOff.size()) {
        g_PutOff[ulAt] = g_PutOff.back();
        g_PutOffAt[PutOffKey(g_PutOff[ulAt].m_ulEntry, g_PutOff[ulAt].m_ulTable)] = ulAt;
    }
    g_PutOff.pop_back();
    return static_cast<u32>(lDelta);
}

u64 SND_fn_ullPutOffComparisons()
{
    return g_ullPutOffComparisons.load(std::memory_order_relaxed);
}

void SND_fn_vEndObjectTable()
{
    SND_fn_vApplyPutOffReferences();
    g_ulTable.fetch_add(1, std::memory_order_acq_rel);
}

SNDObjectHandle::SNDObjectHandle(u32 ulEntry) : m_ulEntry(ulEntry), m_ulTable(SND_fn_ulCurrentObjectTable())
{
    SND_fn_vTakeEntryReference(m_ulEntry, m_ulTable);
}

SNDObjectHandle::SNDObjectHandle(const SNDObjectHandle& other) : m_ulEntry(other.m_ulEntry), m_ulTable(other.m_ulTable)
{
    SND_fn_vTakeEntryReference(m_ulEntry, m_ulTable);
}

SNDObjectHandle::~SNDObjectHandle()
{
    Release();
}

SNDObjectHandle& SNDObjectHandle::operator=(const SNDObjectHandle& other)
{
    Assign(other);
    return *this;
}

void SNDObjectHandle::Assign(const SNDObjectHandle& other)
{
    // The new reference first: assigning a handle its own entry keeps it.
    const u32 ulNew = other.m_ulEntry, ulNewTable = other.m_ulTable;
    SND_fn_vTakeEntryReference(ulNew, ulNewTable);
    Release();
    m_ulEntry = ulNew;
    m_ulTable = ulNewTable;
}

u32 SNDObjectHandle::Release()
{
    if (!m_ulEntry)
        return 0;
    const u32 ulLeft = SND_fn_ulGiveBackEntryReference(m_ulEntry, m_ulTable);
    m_ulEntry = 0;
    return ulLeft;
}

void* SNDObjectHandle::GetObject() const
{
    return m_ulEntry && IsCurrent(m_ulTable) ? SND_fn_pGetEntryObject(m_ulEntry) : nullptr;
}
