#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_manager.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_options.h"

namespace {

// The handles' entries; their callers hold the sound lock.
void* GetObject(u32 ulEntry)
{
    SND_tdstObjectManager* pManager = SND_fn_pGetObjectManager();
    return pManager ? pManager->GetObject(ulEntry) : nullptr;
}

void AddRef(u32 ulEntry)
{
    if (SND_tdstObjectManager* pManager = SND_fn_pGetObjectManager())
        pManager->AddRef(ulEntry);
}

u32 DecRef(u32 ulEntry)
{
    SND_tdstObjectManager* pManager = SND_fn_pGetObjectManager();
    return pManager ? pManager->DecRef(ulEntry) : 0;
}

u32 RegisterMemoryObject(void* pObject, u32 ulKind)
{
    _Vusk_EnterCriticalSectionThreadSnd();
    SND_tdstObjectManager* pManager = SND_fn_pGetObjectManager();
    const u32 ulEntry = pManager && pObject ? pManager->RegisterObject(pObject, ulKind) : 0;
    _Vusk_QuitCriticalSectionThreadSnd();
    return ulEntry;
}

u32 GetObjectId(u32 ulEntry)
{
    SND_tdstObjectManager* pManager = SND_fn_pGetObjectManager();
    const SND_st_AtomicEntry* pEntry = pManager && ulEntry ? pManager->GetEntry(ulEntry) : nullptr;
    return pEntry ? pEntry->m_ulId : 0;
}

}  // namespace

SND_st_UpperHalfCalls SND_fn_stGetUpperHalfOwnCalls()
{
    SND_st_UpperHalfCalls stCalls;
    stCalls.m_pfnGetObject = &GetObject;
    stCalls.m_pfnAddRef = &AddRef;
    stCalls.m_pfnDecRef = &DecRef;
    stCalls.m_pfnRegisterMemoryObject = &RegisterMemoryObject;
    stCalls.m_pfnGetObjectId = &GetObjectId;
    stCalls.m_pfnGetOptions = &SND_fn_bReadOptionsFile;
    stCalls.m_pfnSetOptions = &SND_fn_vWriteOptionsFile;
    return stCalls;
}

void SND_fn_vConnectUpperHalf()
{
    const SND_st_UpperHalfCalls stCalls = SND_fn_stGetUpperHalfOwnCalls();
    SND_fn_vSetUpperHalfCalls(&stCalls);
}
