/*
 * Checks the table that maps object ids to counted entries, first through private managers fed by
 * a fake factory, then through the global manager behind the public handles. An entry is addressed
 * by its index and stays in use while its reference count or its load count is above zero, so the
 * cases pair DecRef with a reference taken and UnloadObject with a load granted. The factory's
 * switches and counters let a case make loads fail and see what was freed. The memory scope is
 * opened before a manager is made, and a global manager is destroyed before that scope ends.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_manager.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_utilities.h"
#include "ExternLibs/Vusk/support/snd_upper_half_fixture.h"
#include "ExternLibs/Vusk/support/snd_upper_half_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Objects are one word, the editor id, made and freed on the heap; the tag is
// the kind.
struct TestFactory {
    void* LoadObject(u32 ulId, u32* pulTag)
    {
        // Failing before the counter and the tag are touched keeps m_ulLoads to the loads that
        // gave an object.
        if (m_bFailLoads)
            return nullptr;
        ++m_ulLoads;
        *pulTag = ulId & SND_E_ADOT_MASK;
        return new u32(SND_fn_ulGetEditorIdFromAtomicId(ulId));
    }
    // Registered objects end here as well as loaded ones, so a case must register memory made with
    // new u32.
    void UnloadObject(u32, void* pObject, u32 ulTag)
    {
        ++m_ulUnloads;
        m_ulLastUnloadTag = ulTag;
        delete static_cast<u32*>(pObject);
    }
    // True means the old object took the new contents and keeps its address; false leaves the old
    // one untouched, and the fresh object takes its place.
    bool SoftReloadObject(u32, void* pOld, void* pFresh)
    {
        if (m_bSoftReload)
            *static_cast<u32*>(pOld) = *static_cast<u32*>(pFresh);
        return m_bSoftReload;
    }
    // Answers from the switch alone, so an object can be loaded while its dependencies count as
    // missing.
    bool CheckDependencies(u32, u32) { return m_bDependenciesLoaded; }
    u32 NextUniqueId() { return m_ulNextUniqueId++; }

    bool m_bFailLoads = false;
    bool m_bSoftReload = false;
    bool m_bDependenciesLoaded = true;
    u32 m_ulLoads = 0, m_ulUnloads = 0, m_ulLastUnloadTag = 0;
    // Starting at 0x80000001 keeps these ids apart from the 0x1... and 0x2... ids the tests choose
    // themselves.
    u32 m_ulNextUniqueId = 0x80000001;
};

using TestManager =
    SND_ObjectManagerBase<unsigned long, VuskLoadingManager<24, 8, 32, AuthoritativeLoadingPolicy>, TestFactory>;

// Kind 0x10000000 with editor id 5: loading it makes an object holding 5 under the tag 0x10000000.
constexpr u32 kEvent = 0x10000005;

TEST(SND_ObjectManager, EntriesAndTheirCounts)
{
    snd_fake::SoundMemoryScope memory;
    // A case must give back the references and loads it takes, because the loop below counts the
    // entries still in use after it.
    const struct {
        const char* szName;
        std::function<void(TestManager&)> run;
    } cases[] = {
        {"a fresh manager has only entry 0, all zero",
         [](TestManager& m) {
             // Entry 0 stands for "no entry", so a new table counts one entry while its map holds
             // none.
             EXPECT_EQ(m.GetEntryCount(), 1u);
             EXPECT_EQ(m.GetMapCount(), 0u);
             const SND_st_AtomicEntry* p = m.GetEntry(0);
             EXPECT_TRUE(p->m_ulId == 0 && !p->m_pObject && p->m_ulCounters == 0 && p->m_ulTag == 0);
         }},
        {"two references to one id share its entry; the last release frees it for the next id",
         [](TestManager& m) {
             const u32 a = m.GetOrCreateEntry(kEvent, nullptr), b = m.GetOrCreateEntry(kEvent, nullptr);
             EXPECT_EQ(a, b);
             EXPECT_EQ(m.GetRefCount(a), 2u);
             EXPECT_EQ(m.DecRef(a), 1u);
             EXPECT_EQ(m.DecRef(b), 0u);
             EXPECT_EQ(m.GetEntry(a)->m_ulId, 0u);
             // The freed entry is used again before the table grows: the new id gets index a, and
             // the count stays at 2, entry 0 and this one.
             const u32 c = m.GetOrCreateEntry(0x20000009, nullptr);
             EXPECT_EQ(c, a);
             EXPECT_EQ(m.GetEntryCount(), 2u);
             m.DecRef(c);
         }},
        {"an unload answers 0x80005005 without entry and 0x8000FFFF when only referenced",
         [](TestManager& m) {
             EXPECT_EQ(m.UnloadObject(kEvent), SND_C_hrNoEntry);
             const u32 a = m.GetOrCreateEntry(kEvent, nullptr);
             // An unload gives back a load, not a reference: with no load outstanding it answers
             // an error and leaves the reference count at 1.
             EXPECT_EQ(m.UnloadObject(kEvent), SND_C_hrUnexpected);
             EXPECT_EQ(m.GetRefCount(a), 1u);
             m.DecRef(a);
         }},
        {"a load whose handle is dropped stays loaded until its unload",
         [](TestManager& m) {
             const u32 a = m.GetOrCreateEntry(kEvent, nullptr);
             ASSERT_EQ(m.IncLoad(a), SND_C_hrOk);
             EXPECT_EQ(*static_cast<u32*>(m.GetObject(a)), 5u);
             m.DecRef(a);
             // The load count alone now holds the entry. The unload takes it to 0 with no
             // reference left, so object and entry go together.
             EXPECT_EQ(m.GetLoadCount(a), 1u);
             EXPECT_EQ(m.GetRefCount(a), 0u);
             EXPECT_NE(m.GetObject(a), nullptr);
             EXPECT_EQ(m.UnloadObject(kEvent), SND_C_hrOk);
             EXPECT_EQ(m.GetEntry(a)->m_ulId, 0u);
             EXPECT_EQ(m.GetFactory().m_ulUnloads, 1u);
             // 0x10000005 masked to its kind: the entry kept the tag LoadObject wrote and handed
             // it back at the unload.
             EXPECT_EQ(m.GetFactory().m_ulLastUnloadTag, 0x10000000u);
         }},
        {"two loads need two unloads",
         [](TestManager& m) {
             const u32 a = m.GetOrCreateEntry(kEvent, nullptr);
             m.IncLoad(a);
             m.IncLoad(a);
             // The second IncLoad finds the object present and just raises the count to 2, so the
             // first unload below leaves the object in place.
             EXPECT_EQ(m.GetFactory().m_ulLoads, 1u);
             EXPECT_EQ(m.UnloadObject(kEvent), SND_C_hrOk);
             EXPECT_NE(m.GetObject(a), nullptr);
             EXPECT_EQ(m.UnloadObject(kEvent), SND_C_hrOk);
             EXPECT_EQ(m.GetObject(a), nullptr);
             // Still referenced: the entry stays, unloaded.
             EXPECT_EQ(m.GetEntry(a)->m_ulId, kEvent);
             m.DecRef(a);
         }},
        {"a failed load leaves the load count at 0",
         [](TestManager& m) {
             m.GetFactory().m_bFailLoads = true;
             const u32 a = m.GetOrCreateEntry(kEvent, nullptr);
             // With no object made there is no load to give back, so the DecRef by itself frees
             // the entry.
             EXPECT_EQ(m.IncLoad(a), SND_C_hrFail);
             EXPECT_EQ(m.GetLoadCount(a), 0u);
             m.DecRef(a);
         }},
        {"the 256th outstanding load is refused instead of wrapping the count to 0",
         [](TestManager& m) {
             snd_fake::SoundErrors errors;
             const u32 a = m.GetOrCreateEntry(kEvent, nullptr);
             for (u32 i = 0; i < 255; ++i)
                 ASSERT_EQ(m.IncLoad(a), SND_C_hrOk);
             // The count holds at most 255. The refused call must change neither count, and it is
             // reported once, at level 3.
             EXPECT_EQ(m.IncLoad(a), SND_C_hrFail);
             EXPECT_EQ(m.GetLoadCount(a), 255u);
             EXPECT_EQ(m.GetRefCount(a), 1u);
             const auto reports = errors.Numbered(0);
             ASSERT_EQ(reports.size(), 1u);
             EXPECT_EQ(reports[0].m_ulLevel, 3u);
             // A release leaves the object to its load requests.
             m.DecRef(a);
             EXPECT_NE(m.GetObject(a), nullptr);
             // The reference is already gone, so the last of these 255 unloads is the one that
             // frees the entry and clears its id.
             for (u32 i = 0; i < 255; ++i)
                 m.UnloadObject(kEvent);
             EXPECT_EQ(m.GetEntry(a)->m_ulId, 0u);
         }},
        {"id 0 has no entry",
         [](TestManager& m) {
             // Index 0 doubles as the answer for a null id, and nothing is added to the map.
             EXPECT_EQ(m.GetOrCreateEntry(0, nullptr), 0u);
             EXPECT_TRUE(m.MakeHandle(0).IsEmpty());
             EXPECT_EQ(m.GetMapCount(), 0u);
         }},
        {"a registered object gets the next unique id and goes with its last reference",
         [](TestManager& m) {
             // The entry comes back holding one reference, so a DecRef is enough to free the
             // object; no UnloadObject is needed.
             const u32 a = m.RegisterObject(new u32(9), 0x30000000);
             EXPECT_EQ(m.GetEntry(a)->m_ulId, 0x80000001u);
             EXPECT_EQ(m.GetEntry(a)->m_ulTag, 0x30000000u);
             EXPECT_EQ(m.RegisterObject(new u32(9), 0), a + 1);
             m.DecRef(a + 1);
             m.DecRef(a);
             EXPECT_EQ(m.GetFactory().m_ulUnloads, 2u);
             u32 ulIndex = 0;
             // With no entry in use, the search from 0 runs off the end and leaves the index equal
             // to the entry count.
             m.NextUsedEntry(ulIndex);
             EXPECT_EQ(ulIndex, m.GetEntryCount());
         }},
        {"a reload replaces the object, or updates it in place",
         [](TestManager& m) {
             EXPECT_EQ(m.ReloadObject(kEvent), SND_C_hrFail);
             const u32 a = m.GetOrCreateEntry(kEvent, nullptr);
             m.IncLoad(a);
             const void* pFirst = m.GetObject(a);
             m.GetFactory().m_bSoftReload = true;
             EXPECT_EQ(m.ReloadObject(kEvent), SND_C_hrOk);
             EXPECT_EQ(m.GetObject(a), pFirst);
             m.GetFactory().m_bSoftReload = false;
             EXPECT_EQ(m.ReloadObject(kEvent), SND_C_hrOk);
             EXPECT_NE(m.GetObject(a), nullptr);
             EXPECT_EQ(m.GetRefCount(a), 1u);
             // One unload for each reload: the soft one frees the fresh copy once its contents are
             // in the old object, the other frees the old object it replaced.
             EXPECT_EQ(m.GetFactory().m_ulUnloads, 2u);
             // A reload that cannot load unloads.
             m.GetFactory().m_bFailLoads = true;
             EXPECT_EQ(m.ReloadObject(kEvent), SND_C_hrFail);
             EXPECT_EQ(m.GetObject(a), nullptr);
             m.UnloadObject(kEvent);
             m.DecRef(a);
         }},
        {"a check answers for loading and dependencies",
         [](TestManager& m) {
             // The flags 0 and 1 together are refused as an argument error, before the question of
             // loading matters.
             EXPECT_EQ(m.CheckObject(kEvent, 0, 1), SND_C_hrInvalidArgument);
             EXPECT_EQ(m.CheckObject(kEvent, 0, 0), SND_C_hrFail);
             EXPECT_EQ(m.GetMapCount(), 0u);  // the temporary reference went
             const u32 a = m.GetOrCreateEntry(kEvent, nullptr);
             m.IncLoad(a);
             EXPECT_EQ(m.CheckObject(kEvent, 1, 1), SND_C_hrOk);
             m.GetFactory().m_bDependenciesLoaded = false;
             EXPECT_EQ(m.CheckObject(kEvent, 1, 1), SND_C_hrFail);
             m.UnloadObject(kEvent);
             m.DecRef(a);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        TestManager manager;
        ASSERT_TRUE(manager.Init());
        c.run(manager);
        // Entry 0 is never free, so a difference of 1 means the case leaked nothing. The second
        // case, for example, ends with 2 entries and 1 free.
        EXPECT_EQ(manager.GetEntryCount() - manager.GetFreeCount(), 1u);
    }
}

TEST(SND_ObjectManager, ManyIdsComeAndGoInAnyOrder)
{
    snd_fake::SoundMemoryScope memory;
    TestManager m;
    ASSERT_TRUE(m.Init());
    u32 aulIndex[300];
    // 7919 shares no factor with 1000, so the 300 ids are distinct but out of order: i = 0, 1, 2
    // give the low parts 1, 920, 839.
    for (u32 i = 0; i < 300; ++i)
        aulIndex[i] = m.GetOrCreateEntry(0x20000000 + (i * 7919) % 1000 + 1, nullptr);
    for (u32 i = 0; i < 300; i += 2)
        m.DecRef(aulIndex[i]);
    // The lookups must still reach the remaining ids after half of their neighbours were removed
    // from the map.
    for (u32 i = 1; i < 300; i += 2)
        EXPECT_EQ(m.FindHandle(0x20000000 + (i * 7919) % 1000 + 1), aulIndex[i]) << i;
    // FindHandle added a reference to the one from GetOrCreateEntry, hence two releases for each
    // entry.
    for (u32 i = 1; i < 300; i += 2) {
        m.DecRef(aulIndex[i]);
        m.DecRef(aulIndex[i]);
    }
    EXPECT_EQ(m.GetMapCount(), 0u);
    EXPECT_EQ(m.GetFreeCount(), 300u);
}

TEST(SND_ObjectManager, PublicHandlesShareTheGlobalTable)
{
    snd_fake::SoundMemoryScope memory;
    {
        // The handles live in an inner block so that their destructors release the entries before
        // the map is counted and the manager destroyed.
        SNDObjectHandle hFirst = SND_fn_hGetAtomicObjectHandle(kEvent);
        SNDObjectHandle hSecond = SND_fn_hGetAtomicObjectHandle(kEvent);
        EXPECT_EQ(hFirst.GetId(), hSecond.GetId());
        SND_tdstObjectManager* pManager = SND_fn_pGetObjectManager();
        // A handle's GetId is the entry's index, not the object's id, which is why it can be
        // passed to the manager.
        EXPECT_EQ(pManager->GetRefCount(hFirst.GetId()), 2u);
        EXPECT_FALSE(hFirst.IsLoaded());
        EXPECT_EQ(SND_fn_ulGetObjectEditorId(hFirst), 0xFFFFFFFFu);
        // Without object files nothing loads.
        EXPECT_EQ(pManager->IncLoad(hFirst.GetId()), SND_C_hrFail);
        EXPECT_TRUE(SND_fn_hGetAtomicObjectHandle(0).IsEmpty());
        EXPECT_TRUE(SNDObjectHandle().IsLoaded());
        // This reference is already counted. SetId takes it over without adding another, and
        // hTaken's destructor gives it back; otherwise the map would not be empty below.
        const u32 ulReference = SND_fn_hGetAtomicReference(kEvent);
        EXPECT_EQ(ulReference, hFirst.GetId());
        SNDObjectHandle hTaken;
        hTaken.SetId(ulReference);
        EXPECT_EQ(hFirst.Reload(), 1);  // not loaded
        EXPECT_EQ(SNDObjectHandle().Reload(), 1);
        // A registered object is loaded; without object files its reload fails
        // and unloads it.
        u32 ulWord = 0x42;
        // ulWord is a local variable the manager must not free, hence the not-owned tag. It is
        // declared before the handle so that it outlives it.
        SNDObjectHandle hRegistered;
        hRegistered.SetId(SND_fn_ulRegisterMemoryObject(&ulWord, SND_C_ulTagNotOwned));
        EXPECT_EQ(SND_fn_ulGetObjectEditorId(hRegistered), 0x42u);
        EXPECT_EQ(hRegistered.Reload(), SND_C_hrFail);
        EXPECT_FALSE(hRegistered.IsLoaded());
    }
    EXPECT_EQ(SND_fn_pGetObjectManager()->GetMapCount(), 0u);
    EXPECT_EQ(SND_fn_bGetAtomicLoadingSwitch(), 1u);
    EXPECT_EQ(SwitchOnAtomicLoadingPolicyPredicate::Predicate(), 0u);
    SND_fn_vDestroyObjectManager();
}

TEST(SND_ObjectManager, DestroyingItWithALiveHandleReportsTheEntry)
{
    snd_fake::SoundMemoryScope memory;
    snd_fake::SoundErrors errors;
    SNDObjectHandle hLive = SND_fn_hGetAtomicObjectHandle(kEvent);
    SND_fn_vDestroyObjectManager();
    const auto reports = errors.Numbered(0);
    ASSERT_EQ(reports.size(), 2u);
    // Searching backwards from position 0 can match just at the start, so this is a prefix test;
    // the line naming the entry is compared whole.
    EXPECT_EQ(reports[0].m_Text.rfind("The Reference counter or load counter of some atomic objects is greater than "
                                      "zero!\nYou should release",
                                      0),
              0u);
    EXPECT_EQ(reports[1].m_Text,
              "Atomic Object 0x10000005 should have its internal counters to zero (RefCount = 1, LoadCount = 0)\n");
    hLive.SetId(0);  // its entry went with the table
}

TEST(SND_ObjectManager, AFailedMakingAnswersNullWithAnErrorUntilTheManagerIsDestroyed)
{
    snd_fake::SoundMemoryScope memory;
    snd_fake::SoundErrors errors;
    {
        snd_fake::NoSoundMemory noMemory;
        EXPECT_EQ(SND_fn_pGetObjectManager(), nullptr);
    }
    // The call that fails to make the manager is silent. The two calls after it report once each,
    // and they answer null although memory is available again.
    EXPECT_TRUE(errors.Numbered(0).empty());
    EXPECT_EQ(SND_fn_pGetObjectManager(), nullptr);
    EXPECT_TRUE(SND_fn_hGetAtomicObjectHandle(kEvent).IsEmpty());
    EXPECT_EQ(errors.Numbered(0).size(), 2u);
    // Destroying forgets the failure, so the next call makes a manager, which needs a destroy of
    // its own.
    SND_fn_vDestroyObjectManager();
    EXPECT_NE(SND_fn_pGetObjectManager(), nullptr);
    SND_fn_vDestroyObjectManager();
}

TEST(SND_ObjectManager, IdKinds)
{
    // The kind goes into the top four bits and the rest is kept: 0x0123ABCD becomes 0x3123ABCD.
    EXPECT_EQ(SND_fn_ulMakeSndDataId(0x0123ABCD), 0x3123ABCDu);
    EXPECT_EQ(SND_fn_ulGetEditorIdFromAtomicId(0x20000042), 0x42u);
    EXPECT_TRUE(SND_fn_bIsSndDataId(0x30000001));
    EXPECT_TRUE(SND_fn_bIsStreamedSndDataId(0x50000001));
    // Kinds 3 and 5 share a bit, so the kind has to be compared as a whole, not tested bit by bit.
    EXPECT_FALSE(SND_fn_bIsSndDataId(0x50000001));
    EXPECT_TRUE(SND_fn_bIsInvalidId(0));
}

}  // namespace
