/*
 * Keeps one object manager for the whole program, made on first demand and torn down together with
 * its object table. Making handles, looking up entries and reloading take the sound lock first,
 * then reach the manager through SND_fn_pGetObjectManager. A failed making is remembered until
 * SND_fn_vDestroyObjectManager resets the state. Teardown runs in a fixed order: put-off
 * references, leak check, storage, then the manager itself.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_manager.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"

#include <cstdio>
#include <new>

namespace {

SND_tdstObjectManager* g_pObjectManager = nullptr;
// 1 once a making was tried: with no manager, that making failed.
u32 g_ulCreationCount = 0;
const u32 g_ulAtomicLoadingSwitch = 1;

}  // namespace

SND_tdstObjectManager* SND_fn_pGetObjectManager()
{
    if (g_pObjectManager)
        return g_pObjectManager;
    if (g_ulCreationCount) {
        SND_fn_vDisplayError(0, "");
        return nullptr;
    }
    // Set before the attempt, so a failure below is not retried: the failing call returns null
    // quietly, and later calls report an error.
    g_ulCreationCount = 1;
    void* p = Alloc(sizeof(SND_tdstObjectManager), alignof(SND_tdstObjectManager), 0, 0, 0, "_NO_TAG_", 0, __FILE__, __LINE__);
    if (!p)
        return nullptr;
    auto* pManager = new (p) SND_tdstObjectManager();
    if (!pManager->Init()) {
        // The object was built in place in Alloc's memory, so its destructor is called by hand
        // before the memory goes back.
        pManager->~SND_tdstObjectManager();
        SND_fn_vFree(p);
        return nullptr;
    }
    g_pObjectManager = pManager;
    return g_pObjectManager;
}

void SND_fn_vCheckAtomicCounters()
{
    SND_tdstObjectManager* pManager = g_pObjectManager;
    if (!pManager)
        return;
    // One entry in use is the expected rest: 10 entries with 9 free pass, 10 with 8 free are
    // reported.
    if (pManager->GetEntryCount() - pManager->GetFreeCount() != 1) {
        SND_fn_vDisplayErrorEx(0,
                               "The Reference counter or load counter of some atomic objects is greater than zero!\n"
                               "You should release and unload all handles to Vusk objects prior to calling "
                               "SND_fn_bDesInitDataLoadSnd.",
                               SND_C_ulErrorLevelError);
        pManager->ForEachId([pManager](u32 ulId, u32 ulIndex) {
            char acText[128];
            std::snprintf(acText, sizeof acText,
                          "Atomic Object 0x%x should have its internal counters to zero (RefCount = %d, LoadCount = "
                          "%d)\n",
                          ulId, static_cast<s32>(pManager->GetRefCount(ulIndex)),
                          static_cast<s32>(pManager->GetLoadCount(ulIndex)));
            SND_fn_vDisplayErrorEx(0, acText, SND_C_ulErrorLevelError);
        });
    }
    pManager->FreeStorage();
}

void SND_fn_vDestroyObjectManager()
{
    // Must come before the check: it applies the put-off releases, which would otherwise show up
    // as leaks. It also moves the table number on, so a handle that outlives the manager gets null
    // from GetObject.
    SND_fn_vEndObjectTable();
    SND_fn_vCheckAtomicCounters();
    if (g_pObjectManager) {
        g_pObjectManager->~SND_tdstObjectManager();
        SND_fn_vFree(g_pObjectManager);
    }
    g_pObjectManager = nullptr;
    // Lets the next SND_fn_pGetObjectManager make a new manager, even after a failed making.
    g_ulCreationCount = 0;
}

SNDObjectHandle SND_fn_hGetAtomicObjectHandle(u32 ulId)
{
    SND_cl_SoundLockGuard lock;
    SND_tdstObjectManager* pManager = SND_fn_pGetObjectManager();
    return pManager ? pManager->MakeHandle(ulId) : SNDObjectHandle();
}

u32 SND_fn_hGetAtomicReference(u32 ulId)
{
    SND_cl_SoundLockGuard lock;
    SND_tdstObjectManager* pManager = SND_fn_pGetObjectManager();
    // Gives the bare entry index, without a SNDObjectHandle to release it later; 0 means no
    // manager.
    return pManager ? pManager->GetOrCreateEntry(ulId, nullptr) : 0;
}

s32 SNDObjectHandle::Reload() const
{
    SND_cl_SoundLockGuard lock;
    SND_tdstObjectManager* pManager = SND_fn_pGetObjectManager();
    if (GetId() == 0 || !pManager || !pManager->GetObject(GetId()))
        return 1;
    // The handle holds an entry index, but ReloadObject goes by object id, so the id is read from
    // the entry.
    const u32 ulId = pManager->GetEntry(GetId())->m_ulId;
    if (SND_fn_bIsInvalidId(ulId))
        return SND_C_hrFail;
    return pManager->ReloadObject(ulId);
}

u32 SND_fn_ulGetObjectEditorId(const SNDObjectHandle& hHandle)
{
    SND_cl_SoundLockGuard lock;
    const void* pObject = hHandle.GetObject();
    if (!pObject)
        return 0xFFFFFFFFu;
    u32 ulFirst = 0;
    std::memcpy(&ulFirst, pObject, sizeof ulFirst);
    return ulFirst;
}

u32 SND_fn_bGetAtomicLoadingSwitch()
{
    SND_cl_SoundLockGuard lock;
    return g_ulAtomicLoadingSwitch;
}

u32 SwitchOnAtomicLoadingPolicyPredicate::Predicate()
{
    return !SND_fn_bGetAtomicLoadingSwitch();
}

void _vusk_snd_assert(const char* szExpression)
{
    _snd_assert(szExpression, "ObjectManagerBase", 315);
}

void _vusk_snd_assert_message(const char* szExpression, const char* szMessage)
{
    _snd_assert_message(szExpression, szMessage, "ObjectManagerBase", 322);
}
