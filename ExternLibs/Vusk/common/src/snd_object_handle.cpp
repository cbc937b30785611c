#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_handle.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include <mutex>
#include <new>
#include <vector>

namespace {

// Reference changes put off by threads that hold the tool lock and found the
// sound lock taken: the sound task takes the tool lock inside the sound
// lock, so waiting there would deadlock (the mixer refilling a looping voice
// reopens its data on every lap). Kept as one net change per entry and
// applied, before any other change, by the next change made under the sound
// lock or by SND_fn_vApplyPutOffReferences. An entry whose reference is put
// off is held meanwhile by the reference it was copied from: every handle is
// made from an entry its maker already holds. The list grows with the
// entries: a change left out would be a leak or a use after free, and one
// waited for a deadlock.
struct PutOff {
    u32 m_ulEntry;
    s32 m_lDelta;
};
std::mutex g_PutOffLock;
std::vector<PutOff> g_PutOff;

// False only when the list cannot grow.
bool PutOffChange(u32 ulEntry, s32 lDelta)
{
    const std::lock_guard<std::mutex> lock(g_PutOffLock);
    for (PutOff& rPutOff : g_PutOff)
        if (rPutOff.m_ulEntry == ulEntry) {
            rPutOff.m_lDelta += lDelta;
            return true;
        }
    try {
        g_PutOff.push_back({ulEntry, lDelta});
    } catch (const std::bad_alloc&) {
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
// is applied.
u32 ChangeReference(u32 ulEntry, s32 lDelta)
{
    if (!ulEntry)
        return 0;
    const bool bMayNotWait = SND_fn_ulGetSoundLockDepth() == 0 && SND_fn_ulGetToolLockDepth() > 0;
    if (!bMayNotWait) {
        _Vusk_EnterCriticalSectionThreadSnd();
    } else if (!SND_fn_bTryEnterCriticalSectionThreadSnd()) {
        if (PutOffChange(ulEntry, lDelta))
            return 1;
        // No memory to keep it: only waiting is left (counted as a
        // lock-order fault).
        _Vusk_EnterCriticalSectionThreadSnd();
    }
    SND_fn_vApplyPutOffReferences();
    const u32 ulLeft = Apply(ulEntry, lDelta);
    _Vusk_QuitCriticalSectionThreadSnd();
    return ulLeft;
}

}  // namespace

void SND_fn_vTakeEntryReference(u32 ulEntry)
{
    ChangeReference(ulEntry, 1);
}

u32 SND_fn_ulGiveBackEntryReference(u32 ulEntry)
{
    return ChangeReference(ulEntry, -1);
}

void SND_fn_vApplyPutOffReferences()
{
    std::vector<PutOff> putOff;
    {
        const std::lock_guard<std::mutex> lock(g_PutOffLock);
        putOff.swap(g_PutOff);
    }
    for (const PutOff& rPutOff : putOff)
        Apply(rPutOff.m_ulEntry, rPutOff.m_lDelta);
}

SNDObjectHandle::SNDObjectHandle(u32 ulEntry) : m_ulEntry(ulEntry)
{
    SND_fn_vTakeEntryReference(m_ulEntry);
}

SNDObjectHandle::SNDObjectHandle(const SNDObjectHandle& other) : m_ulEntry(other.m_ulEntry)
{
    SND_fn_vTakeEntryReference(m_ulEntry);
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
    const u32 ulNew = other.m_ulEntry;
    SND_fn_vTakeEntryReference(ulNew);
    Release();
    m_ulEntry = ulNew;
}

u32 SNDObjectHandle::Release()
{
    if (!m_ulEntry)
        return 0;
    const u32 ulLeft = SND_fn_ulGiveBackEntryReference(m_ulEntry);
    m_ulEntry = 0;
    return ulLeft;
}

void* SNDObjectHandle::GetObject() const
{
    return m_ulEntry ? SND_fn_pGetEntryObject(m_ulEntry) : nullptr;
}
