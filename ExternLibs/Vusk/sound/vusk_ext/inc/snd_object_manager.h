#pragma once
// The table of atomic objects: one entry per atomic object id that anybody
// refers to, holding the loaded object, the references of the handles that
// name it and the outstanding load requests. Handles are entry indexes;
// entry 0 is the null handle and never freed. Every operation runs under the
// sound lock (callers hold it; the public functions on ids take it).
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_containers.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_event_instances.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_factory.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_handle.h"

#include <cstdio>
#include <cstring>

// ---- atomic object ids: the kind in the top four bits ----
enum _SND_AtomicVUSKObjectType : u32 {
    SND_E_ADOT_Event = 0x10000000,
    SND_E_ADOT_Resource = 0x20000000,
    SND_E_ADOT_SndData = 0x30000000,
    SND_E_ADOT_ProjectSettings = 0x40000000,
    SND_E_ADOT_StreamedSndData = 0x50000000,  // never loaded as an object
    SND_E_ADOT_RunTime = 0x80000000,          // registered under a generated id
    SND_E_ADOT_MASK = 0xF0000000,
};

inline u32 SND_fn_ulGetEditorIdFromAtomicId(u32 ulId)
{
    return ulId & ~u32(SND_E_ADOT_MASK);
}
inline bool SND_fn_bIsSndDataId(u32 ulId)
{
    return (ulId & SND_E_ADOT_MASK) == SND_E_ADOT_SndData;
}
inline bool SND_fn_bIsStreamedSndDataId(u32 ulId)
{
    return (ulId & SND_E_ADOT_MASK) == SND_E_ADOT_StreamedSndData;
}
inline bool SND_fn_bIsInvalidId(u32 ulId)
{
    return ulId == 0;
}

// The sound engine's results.
enum : s32 {
    SND_C_hrOk = 0,
    SND_C_hrFail = s32(0x80004005u),
    SND_C_hrOutOfMemory = s32(0x8007000Eu),
    SND_C_hrInvalidArgument = s32(0x80070057u),
    SND_C_hrNotImplemented = s32(0x80004001u),
    SND_C_hrUnexpected = s32(0x8000FFFFu),  // an unload without a load request
    SND_C_hrNoEntry = s32(0x80005005u),     // an atomic id without an entry
};

// Loading policy: an object is loaded by its first load request and unloaded
// by the withdrawal of its last.
struct AuthoritativeLoadingPolicy {};

// The counters word of an entry: the reference count in the low RefBits, the
// load count in the LoadBits above it; ids of IdBits.
template <u32 RefBits, u32 LoadBits, u32 IdBits, class Policy>
struct VuskLoadingManager {
    static_assert(RefBits + LoadBits == 32 && IdBits == 32);
    using LoadingPolicy = Policy;
    static constexpr u32 kRefMask = (1u << RefBits) - 1;
    static constexpr u32 kLoadMax = (1u << LoadBits) - 1;

    static u32 RefCount(u32 ulCounters) { return ulCounters & kRefMask; }
    static u32 LoadCount(u32 ulCounters) { return ulCounters >> RefBits; }
    static u32 WithRefCount(u32 ulCounters, u32 ulRefs) { return (ulCounters & ~kRefMask) | (ulRefs & kRefMask); }
    static u32 WithLoadCount(u32 ulCounters, u32 ulLoads)
    {
        return RefCount(ulCounters) | ((ulLoads & kLoadMax) << RefBits);
    }
};

// One entry of the table.
struct SND_st_AtomicEntry {
    u32 m_ulId;         // 0 on a free entry
    void* m_pObject;    // null while not loaded
    u32 m_ulCounters;   // see VuskLoadingManager
    u32 m_ulTag;        // the factory's kind word, for its unload
};

// The manager over an id type, its loading manager and its object factory.
// The factory offers:
//   void* LoadObject(u32 ulId, u32* pulTag)          null when it fails
//   void UnloadObject(u32 ulId, void* pObject, u32 ulTag)
//   bool SoftReloadObject(u32 ulId, void* pOld, void* pFresh)
//   bool CheckDependencies(u32 ulId, u32 ulMode)
//   u32 NextUniqueId()                               0x80000001 upward
template <class Id, class Loading, class Factory>
class SND_ObjectManagerBase {
    static_assert(sizeof(Id) >= sizeof(u32));

public:
    SND_ObjectManagerBase() = default;
    ~SND_ObjectManagerBase() { FreeStorage(); }
    SND_ObjectManagerBase(const SND_ObjectManagerBase&) = delete;
    SND_ObjectManagerBase& operator=(const SND_ObjectManagerBase&) = delete;

    // Entry 0; false when it cannot be allocated (the manager is unusable).
    bool Init() { return m_ulCount == 0 ? Append(SND_st_AtomicEntry{}) : true; }

    Factory& GetFactory() { return m_oFactory; }
    u32 GetEntryCount() const { return m_ulCount; }
    u32 GetFreeCount() const { return m_oFree.GetCount(); }
    u32 GetMapCount() const { return m_oMap.GetCount(); }
    // Null for an index outside the table.
    const SND_st_AtomicEntry* GetEntry(u32 ulIndex) const { return ulIndex < m_ulCount ? &m_pEntries[ulIndex] : nullptr; }
    u32 GetRefCount(u32 ulIndex) const { return ulIndex < m_ulCount ? Loading::RefCount(m_pEntries[ulIndex].m_ulCounters) : 0; }
    u32 GetLoadCount(u32 ulIndex) const
    {
        return ulIndex < m_ulCount ? Loading::LoadCount(m_pEntries[ulIndex].m_ulCounters) : 0;
    }
    void* GetObject(u32 ulIndex) const { return ulIndex < m_ulCount ? m_pEntries[ulIndex].m_pObject : nullptr; }

    // ---- counted indexes: each carries one reference for the receiver ----

    u32 GetOrCreateEntry(u32 ulId, void* pObject)
    {
        if (SND_fn_bIsInvalidId(ulId))
            return 0;
        return InsertOrUpdate(SND_st_AtomicEntry{ulId, pObject, 0, 0}, false);
    }

    // A handle holding exactly one reference.
    SNDObjectHandle MakeHandle(u32 ulId)
    {
        SNDObjectHandle hHandle;
        hHandle.SetId(GetOrCreateEntry(ulId, nullptr));
        return hHandle;
    }

    u32 FindHandle(u32 ulId)
    {
        const u32 ulIndex = Lookup(ulId);
        if (ulIndex)
            AddRef(ulIndex);
        return ulIndex;
    }

    u32 InsertOrUpdate(const SND_st_AtomicEntry& stRecord, bool bSetTag)
    {
        u32 ulIndex = Lookup(stRecord.m_ulId);
        if (!ulIndex && !SND_fn_bIsInvalidId(stRecord.m_ulId)) {
            if (m_oFree.GetCount()) {
                const u32 ulLast = m_oFree.GetCount() - 1;
                ulIndex = m_oFree[ulLast];
                m_oFree.Resize(ulLast);
                m_pEntries[ulIndex] = stRecord;
            } else {
                if (!Append(stRecord))
                    return 0;
                ulIndex = m_ulCount - 1;
            }
            if (m_oMap.Insert(stRecord.m_ulId, reinterpret_cast<void*>(uintptr_t(ulIndex)))->m_ucIsHead) {
                FreeIndex(ulIndex);  // no map node: the entry could never be found again
                return 0;
            }
        } else if (!ulIndex) {
            return 0;
        }
        SND_st_AtomicEntry& rEntry = m_pEntries[ulIndex];
        if (stRecord.m_pObject)
            rEntry.m_pObject = stRecord.m_pObject;
        if (bSetTag)
            rEntry.m_ulTag = stRecord.m_ulTag;
        AddRef(ulIndex);
        return ulIndex;
    }

    u32 LoadEntry(u32 ulId)
    {
        u32 ulTag = 0;
        void* pObject = m_oFactory.LoadObject(ulId, &ulTag);
        if (!pObject)
            return 0;
        return InsertOrUpdate(SND_st_AtomicEntry{ulId, pObject, 0, ulTag}, true);
    }

    u32 RegisterObject(void* pObject, u32 ulTag)
    {
        return InsertOrUpdate(SND_st_AtomicEntry{m_oFactory.NextUniqueId(), pObject, 0, ulTag}, true);
    }

    // ---- counts ----

    void AddRef(u32 ulIndex)
    {
        if (ulIndex && ulIndex < m_ulCount) {
            u32& rCounters = m_pEntries[ulIndex].m_ulCounters;
            rCounters = Loading::WithRefCount(rCounters, Loading::RefCount(rCounters) + 1);
        }
    }

    // The reference count left.
    u32 DecRef(u32 ulIndex)
    {
        if (!ulIndex || ulIndex >= m_ulCount || m_pEntries[ulIndex].m_ulId == 0)
            return 0;
        u32& rCounters = m_pEntries[ulIndex].m_ulCounters;
        rCounters = Loading::WithRefCount(rCounters, Loading::RefCount(rCounters) - 1);
        if (Loading::LoadCount(rCounters) == 0 && Loading::RefCount(rCounters) == 0) {
            // A reference put off by the mixer was taken before this release.
            rCounters = Loading::WithRefCount(rCounters, SND_fn_ulClaimPutOffTakes(ulIndex));
            if (Loading::RefCount(rCounters) == 0) {
                UnloadEntry(m_pEntries[ulIndex].m_ulId);
                FreeEntry(m_pEntries[ulIndex].m_ulId);
                return 0;
            }
        }
        return Loading::RefCount(rCounters);
    }

    s32 IncLoad(u32 ulIndex)
    {
        if (!ulIndex || ulIndex >= m_ulCount)
            return SND_C_hrFail;
        const u32 ulLoads = Loading::LoadCount(m_pEntries[ulIndex].m_ulCounters);
        // One more would wrap the count to 0 and let a later release free an
        // object still requested.
        if (ulLoads == Loading::kLoadMax) {
            char acText[96];
            std::snprintf(acText, sizeof acText, "Atomic Object 0x%x cannot take another load request (%u outstanding).",
                          m_pEntries[ulIndex].m_ulId, ulLoads);
            SND_fn_vDisplayErrorEx(0, acText, SND_C_ulErrorLevelError);
            return SND_C_hrFail;
        }
        u32 ulLoaded = 0;
        if (ulLoads == 0) {
            ulLoaded = LoadEntry(m_pEntries[ulIndex].m_ulId);
            if (!ulLoaded)
                return SND_C_hrFail;
        }
        // Counted before the load's temporary reference goes, so that its
        // release cannot take the entry for unrequested.
        u32& rCounters = m_pEntries[ulIndex].m_ulCounters;
        rCounters = Loading::WithLoadCount(rCounters, ulLoads + 1);
        DecRef(ulLoaded);
        return SND_C_hrOk;
    }

    void DecLoad(u32 ulIndex)
    {
        if (!ulIndex || ulIndex >= m_ulCount)
            return;
        SND_st_AtomicEntry& rEntry = m_pEntries[ulIndex];
        const u32 ulLoads = Loading::LoadCount(rEntry.m_ulCounters);
        if (ulLoads == 0)
            return;
        if (ulLoads == 1 && rEntry.m_pObject)
            UnloadEntry(rEntry.m_ulId);
        rEntry.m_ulCounters = Loading::WithLoadCount(rEntry.m_ulCounters, ulLoads - 1);
        if (Loading::LoadCount(rEntry.m_ulCounters) == 0 && Loading::RefCount(rEntry.m_ulCounters) == 0) {
            rEntry.m_ulCounters = Loading::WithRefCount(rEntry.m_ulCounters, SND_fn_ulClaimPutOffTakes(ulIndex));
            if (Loading::RefCount(rEntry.m_ulCounters) == 0)
                FreeEntry(rEntry.m_ulId);
        }
    }

    s32 UnloadObject(u32 ulId)
    {
        const u32 ulIndex = Lookup(ulId);
        if (!ulIndex)
            return SND_C_hrNoEntry;
        if (GetLoadCount(ulIndex) == 0)
            return SND_C_hrUnexpected;
        const u32 ulHandle = FindHandle(ulId);
        DecLoad(ulHandle);
        DecRef(ulHandle);
        return SND_C_hrOk;
    }

    void UnloadEntry(u32 ulId)
    {
        const u32 ulIndex = Lookup(ulId);
        if (!ulIndex || !m_pEntries[ulIndex].m_pObject)
            return;
        SND_fn_vStopInstancesDependingOn(ulId, true);
        SND_st_AtomicEntry& rEntry = m_pEntries[ulIndex];
        m_oFactory.UnloadObject(ulId, rEntry.m_pObject, rEntry.m_ulTag);
        rEntry.m_pObject = nullptr;
    }

    void FreeEntry(u32 ulId)
    {
        const u32 ulIndex = Lookup(ulId);
        if (!ulIndex)
            return;
        m_oMap.Erase(ulId);
        FreeIndex(ulIndex);
    }

    s32 ReloadObject(u32 ulId)
    {
        const u32 ulIndex = Lookup(ulId);
        if (!ulIndex)
            return SND_C_hrFail;
        u32 ulFreshTag = 0;
        void* pFresh = m_oFactory.LoadObject(ulId, &ulFreshTag);
        if (!pFresh) {
            UnloadEntry(ulId);
            return SND_C_hrFail;
        }
        void* pOld = m_pEntries[ulIndex].m_pObject;
        if (m_oFactory.SoftReloadObject(ulId, pOld, pFresh)) {
            m_oFactory.UnloadObject(ulId, pFresh, ulFreshTag);
            return SND_C_hrOk;
        }
        SND_fn_vStopInstancesDependingOn(ulId, false);
        if (pOld)
            m_oFactory.UnloadObject(ulId, pOld, m_pEntries[ulIndex].m_ulTag);
        m_pEntries[ulIndex].m_pObject = nullptr;
        const u32 ulAgain = InsertOrUpdate(SND_st_AtomicEntry{ulId, pFresh, 0, ulFreshTag}, true);
        if (!ulAgain)
            return SND_C_hrFail;
        DecRef(ulAgain);
        return SND_C_hrOk;
    }

    s32 CheckObject(u32 ulId, u32 ulCheckDependencies, u32 ulMode)
    {
        if (ulMode && !ulCheckDependencies)
            return SND_C_hrInvalidArgument;
        const u32 ulIndex = GetOrCreateEntry(ulId, nullptr);
        s32 lResult = SND_C_hrOk;
        if (!SND_fn_bIsInvalidId(ulId) && !GetObject(ulIndex))
            lResult = SND_C_hrFail;
        else if (ulCheckDependencies && !m_oFactory.CheckDependencies(ulId, ulMode))
            lResult = SND_C_hrFail;
        DecRef(ulIndex);
        return lResult;
    }

    // The next index in use after ulIndex (the entry count when none).
    void NextUsedEntry(u32& rulIndex) const
    {
        do
            ++rulIndex;
        while (rulIndex < m_ulCount && IsFree(rulIndex));
    }

    // The ids in the map, in ascending order, for the counter report.
    template <class F>
    void ForEachId(F fn)
    {
        for (sndCMapNode* p = m_oMap.GetFirst(); !p->m_ucIsHead; p = sndCMap::Successor(p))
            fn(p->m_ulKey, static_cast<u32>(reinterpret_cast<uintptr_t>(p->m_pValue)));
    }

    // Empties the map, the free list and the table and frees their storage.
    void FreeStorage()
    {
        m_oMap.Clear();
        m_oFree.Clear();
        if (m_pEntries)
            SND_fn_vFree(m_pEntries);
        m_pEntries = nullptr;
        m_ulCount = m_ulCapacity = 0;
    }

private:
    u32 Lookup(u32 ulId)
    {
        if (SND_fn_bIsInvalidId(ulId))
            return 0;
        sndCMapNode* pNode = m_oMap.Find(ulId);
        return pNode->m_ucIsHead ? 0 : static_cast<u32>(reinterpret_cast<uintptr_t>(pNode->m_pValue));
    }

    bool IsFree(u32 ulIndex) const
    {
        for (u32 i = 0; i < m_oFree.GetCount(); ++i)
            if (m_oFree[i] == ulIndex)
                return true;
        return false;
    }

    void FreeIndex(u32 ulIndex)
    {
        m_pEntries[ulIndex] = SND_st_AtomicEntry{};
        const u32 ulCount = m_oFree.GetCount();
        if (m_oFree.Resize(ulCount + 1))
            m_oFree[ulCount] = ulIndex;
    }

    bool Append(const SND_st_AtomicEntry& stRecord)
    {
        if (m_ulCount == m_ulCapacity) {
            u32 ulCapacity = m_ulCapacity + m_ulCapacity / 2;
            if (ulCapacity < m_ulCount + 1)
                ulCapacity = m_ulCount + 1;
            if (ulCapacity > 0x0FFFFFFFu / sizeof(SND_st_AtomicEntry))
                return false;
            auto* pNew = static_cast<SND_st_AtomicEntry*>(
                SND_fn_pAlloc(ulCapacity * u32(sizeof(SND_st_AtomicEntry)), alignof(SND_st_AtomicEntry)));
            if (!pNew)
                return false;
            if (m_pEntries) {
                std::memcpy(pNew, m_pEntries, m_ulCount * sizeof(SND_st_AtomicEntry));
                SND_fn_vFree(m_pEntries);
            }
            m_pEntries = pNew;
            m_ulCapacity = ulCapacity;
        }
        m_pEntries[m_ulCount++] = stRecord;
        return true;
    }

    SND_st_AtomicEntry* m_pEntries = nullptr;
    u32 m_ulCount = 0;
    u32 m_ulCapacity = 0;
    sndCUIntArray m_oFree;
    sndCMap m_oMap;
    Factory m_oFactory;
};

using SND_tdstObjectManager =
    SND_ObjectManagerBase<unsigned long, VuskLoadingManager<24, 8, 32, AuthoritativeLoadingPolicy>, VuskObjectFactory>;

// The one manager, made at the first call; null when its making failed, and
// then (error 0) at every call until SND_fn_vDestroyObjectManager.
SND_tdstObjectManager* SND_fn_pGetObjectManager();
// Checks the counters (SND_fn_vCheckAtomicCounters) and frees the manager.
void SND_fn_vDestroyObjectManager();
// Reports the entries still in use, then empties the table.
void SND_fn_vCheckAtomicCounters();

// Under the sound lock.
SNDObjectHandle SND_fn_hGetAtomicObjectHandle(u32 ulId);
// The same as a counted index.
u32 SND_fn_hGetAtomicReference(u32 ulId);
// -1 when the handle's object is not loaded, else the object's first word.
u32 SND_fn_ulGetObjectEditorId(const SNDObjectHandle& hHandle);
u32 SND_fn_bGetAtomicLoadingSwitch();
struct SwitchOnAtomicLoadingPolicyPredicate {
    static u32 Predicate();
};

// The object manager's assertion entry points; they show nothing.
void _vusk_snd_assert(const char* szExpression);
void _vusk_snd_assert_message(const char* szExpression, const char* szMessage);
