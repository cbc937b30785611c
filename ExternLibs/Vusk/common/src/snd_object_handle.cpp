#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_handle.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

namespace {

void AddReference(u32 ulEntry)
{
    if (!ulEntry)
        return;
    _Vusk_EnterCriticalSectionThreadSnd();
    SND_fn_vAddEntryReference(ulEntry);
    _Vusk_QuitCriticalSectionThreadSnd();
}

}  // namespace

SNDObjectHandle::SNDObjectHandle(u32 ulEntry) : m_ulEntry(ulEntry)
{
    AddReference(m_ulEntry);
}

SNDObjectHandle::SNDObjectHandle(const SNDObjectHandle& other) : m_ulEntry(other.m_ulEntry)
{
    AddReference(m_ulEntry);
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
    AddReference(ulNew);
    Release();
    m_ulEntry = ulNew;
}

u32 SNDObjectHandle::Release()
{
    if (!m_ulEntry)
        return 0;
    _Vusk_EnterCriticalSectionThreadSnd();
    const u32 ulLeft = SND_fn_ulDropEntryReference(m_ulEntry);
    _Vusk_QuitCriticalSectionThreadSnd();
    m_ulEntry = 0;
    return ulLeft;
}

void* SNDObjectHandle::GetObject() const
{
    return m_ulEntry ? SND_fn_pGetEntryObject(m_ulEntry) : nullptr;
}
