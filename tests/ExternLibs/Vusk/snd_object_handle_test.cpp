#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_handle.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_factory.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_manager.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_stream_players.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"
#include "ExternLibs/Vusk/support/snd_upper_half_scope.h"
#include "ExternLibs/Vusk/snd_lock_elsewhere.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(SND_ObjectHandle, CopiesAndAssignmentsCountTheirEntries)
{
    snd_fake::UpperHalfScope upperHalf;
    int aObjects[2] = {};
    // Each registration holds one reference of its own.
    const u32 ulA = upperHalf.AddObject(&aObjects[0]), ulB = upperHalf.AddObject(&aObjects[1]);
    {
        SNDObjectHandle hA(ulA);
        EXPECT_EQ(hA.GetObject(), &aObjects[0]);
        SNDObjectHandle hCopy(hA);
        EXPECT_EQ(upperHalf.ReferenceCount(ulA), 3u);
        SNDObjectHandle hB(ulB);
        hCopy = hB;
        EXPECT_EQ(upperHalf.ReferenceCount(ulA), 2u);
        EXPECT_EQ(upperHalf.ReferenceCount(ulB), 3u);
        // Assigning a handle its own entry keeps the entry alive.
        hB.Assign(hB);
        EXPECT_EQ(upperHalf.ReferenceCount(ulB), 3u);
        EXPECT_EQ(hCopy.Release(), 2u);
        EXPECT_TRUE(hCopy.IsEmpty());
        EXPECT_EQ(hCopy.Release(), 0u);
        // A raw id takes no reference.
        SNDObjectHandle hRaw;
        hRaw.SetId(ulA);
        EXPECT_EQ(upperHalf.ReferenceCount(ulA), 2u);
        hRaw.SetId(0);
    }
    EXPECT_EQ(upperHalf.ReferenceCount(ulA), 1u);
    // With the registrations' references the last ones go: the entries are free.
    upperHalf.Release(ulA);
    upperHalf.Release(ulB);
    EXPECT_FALSE(upperHalf.IsEntryLive(ulA));
    EXPECT_FALSE(upperHalf.IsEntryLive(ulB));
    EXPECT_EQ(SND_fn_ulGetSoundLockDepth(), 0u);
}

TEST(SND_ObjectHandle, WithoutTheUpperHalfAHandleHoldsNoObject)
{
    SNDObjectHandle h(5);
    EXPECT_EQ(h.GetObject(), nullptr);
    EXPECT_EQ(h.Release(), 0u);
    EXPECT_EQ(SNDObjectHandle().GetObject(), nullptr);
}

// The mixer holds the tool lock alone while it refills, and a looping voice
// reopens its data there on every lap; the sound task takes the tool lock
// inside the sound lock. No reference change made there waits for the sound
// lock, free or not.
TEST(SND_ObjectHandle, UnderTheToolLockAloneNoReferenceChangeWaitsForTheSoundLock)
{
    snd_fake::UpperHalfScope upperHalf;
    int iObject = 0;
    const u32 ulEntry = upperHalf.AddObject(&iObject);
    SND_tdstStreamDesc stDesc = {};
    stDesc.m_ulMemoryObject = ulEntry;
    const SNDObjectHandle hHeld(ulEntry);
    struct Case {
        const char* m_szName;
        std::function<void()> m_fnChanges;
    };
    const Case aCases[] = {
        {"a copy released", [&] { SNDObjectHandle hCopy(hHeld); }},
        {"an assignment", [&] { SNDObjectHandle hOther; hOther = hHeld; hOther.Assign(SNDObjectHandle()); }},
        {"a raw entry's handle", [&] { const SNDObjectHandle hRaw(ulEntry); }},
        {"a player's location references",
         [&] {
             const u32 ulTable = SND_fn_ulTakeLocationReferences(stDesc);
             SND_fn_vReleaseLocationReferences(stDesc, ulTable);
         }},
        // A decoder's message names its file (none for this entry).
        {"a file name asked", [&] { EXPECT_EQ(SND_fn_szGetEntryFileName(ulEntry), nullptr); }},
    };
    const u32 ulCount = upperHalf.ReferenceCount(ulEntry);
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.m_szName);
        const u32 ulFaults = SND_fn_ulGetLockOrderFaults();
        // Free, then held by another thread until the changes are made.
        for (const bool bTaken : {false, true}) {
            std::optional<snd_test::SoundLockElsewhere> elsewhere;
            if (bTaken)
                elsewhere.emplace(std::chrono::seconds(10));
            {
                SND_cl_ToolLockGuard tool;
                c.m_fnChanges();
                if (elsewhere)
                    elsewhere->Release();
            }
            if (elsewhere)
                elsewhere->Join();
            EXPECT_EQ(SND_fn_ulGetLockOrderFaults(), ulFaults) << (bTaken ? "taken" : "free");
            // What was put off comes back with the next change under the
            // sound lock.
            {
                SND_cl_SoundLockGuard lock;
                const SNDObjectHandle hUnderTheLock(ulEntry);
            }
            EXPECT_EQ(upperHalf.ReferenceCount(ulEntry), ulCount);
        }
    }
    EXPECT_EQ(SND_fn_ulGetToolLockDepth(), 0u);
    EXPECT_EQ(SND_fn_ulGetSoundLockDepth(), 0u);
}

// Changes put off while another thread held the sound lock are applied, in
// their net, by the next change made under it: a drop never comes before the
// take it follows, so the entry lives on while a handle holds it.
TEST(SND_ObjectHandle, ChangesPutOffAreAppliedByTheNextChangeUnderTheSoundLock)
{
    snd_fake::UpperHalfScope upperHalf;
    int iObject = 0;
    const u32 ulEntry = upperHalf.AddObject(&iObject);
    snd_test::SoundLockElsewhere elsewhere(std::chrono::seconds(10));
    SNDObjectHandle hKept;
    {
        SND_cl_ToolLockGuard tool;
        SNDObjectHandle hCopy(ulEntry);
        hKept = hCopy;
        EXPECT_EQ(upperHalf.ReferenceCount(ulEntry), 1u) << "not counted yet";
        elsewhere.Release();
    }
    elsewhere.Join();
    // The registration's release now comes after the put-off take: the entry
    // stays, held by hKept.
    upperHalf.Release(ulEntry);
    EXPECT_TRUE(upperHalf.IsEntryLive(ulEntry));
    EXPECT_EQ(upperHalf.ReferenceCount(ulEntry), 1u);
    EXPECT_EQ(hKept.GetObject(), &iObject);
    EXPECT_EQ(hKept.Release(), 0u);
    EXPECT_FALSE(upperHalf.IsEntryLive(ulEntry));
}

// More entries than any fixed count of slots changed under the tool lock
// alone while another thread holds the sound lock: none of the changes
// waits, and none is lost (a lost take would free an object still held, a
// lost drop would leak it); once the lock is free every count is right.
TEST(SND_ObjectHandle, ChangesOnMoreEntriesThanSlotsArePutOffWithoutAWaitOrALoss)
{
    snd_fake::UpperHalfScope upperHalf;
    constexpr u32 kEntries = 200;
    std::vector<int> objects(kEntries);
    std::vector<u32> entries;
    for (int& iObject : objects)
        entries.push_back(upperHalf.AddObject(&iObject));
    const u32 ulFaults = SND_fn_ulGetLockOrderFaults();
    snd_test::SoundLockElsewhere elsewhere;
    std::vector<SNDObjectHandle> kept;
    {
        SND_cl_ToolLockGuard tool;
        for (const u32 ulEntry : entries) {
            kept.emplace_back(ulEntry);
            // A take and a drop on the same entry: its net change is nil.
            const SNDObjectHandle hPassing(ulEntry);
        }
        elsewhere.Release();
    }
    elsewhere.Join();
    EXPECT_EQ(SND_fn_ulGetLockOrderFaults(), ulFaults) << "a change waited for the sound lock";
    {
        SND_cl_SoundLockGuard lock;
        SND_fn_vApplyPutOffReferences();
    }
    for (const u32 ulEntry : entries)
        ASSERT_EQ(upperHalf.ReferenceCount(ulEntry), 2u) << ulEntry;
    // The registrations go: the handles alone hold the objects, and free
    // them as they go.
    for (const u32 ulEntry : entries)
        upperHalf.Release(ulEntry);
    for (const u32 ulEntry : entries)
        ASSERT_TRUE(upperHalf.IsEntryLive(ulEntry)) << ulEntry;
    kept.clear();
    for (const u32 ulEntry : entries)
        EXPECT_FALSE(upperHalf.IsEntryLive(ulEntry)) << ulEntry;
}

// Another thread holding the sound lock, which runs the given work under it
// once told to go.
class SoundLockHolder {
public:
    explicit SoundLockHolder(std::function<void()> fnUnderLock)
    {
        m_Thread = std::thread([this, fnUnderLock] {
            SND_cl_SoundLockGuard lock;
            m_Held.set_value();
            // Bounded, so that a change waiting for the lock shows as a
            // failure, not as a hang.
            m_Go.get_future().wait_for(std::chrono::seconds(10));
            fnUnderLock();
        });
        m_Held.get_future().wait();
    }
    ~SoundLockHolder() { Join(); }
    void Go() { m_Go.set_value(); }
    void Join()
    {
        if (m_Thread.joinable())
            m_Thread.join();
    }

private:
    std::promise<void> m_Held, m_Go;
    std::thread m_Thread;
};

// The mixer makes a handle from a raw entry (a player's data, a location)
// under the tool lock while another thread holds the sound lock; that thread
// then gives back the entry's last other hold directly, as the table's own
// releases and unloads do, and registers a new object. The take, put off,
// came first: the entry stays for the handle, and its index does not pass to
// the new object.
TEST(SND_ObjectHandle, ATakePutOffKeepsItsEntryThroughTheLastOtherRelease)
{
    constexpr u32 ulDataId = 0x30000E01;
    struct Case {
        const char* m_szName;
        // The entry, held by the one reference or load the release gives back.
        std::function<u32(snd_fake::UpperHalfScope&, int*)> m_fnEntry;
        std::function<void(u32)> m_fnRelease;
        // A load holds the object, a reference only its entry.
        bool m_bObjectStays;
    };
    const Case aCases[] = {
        {"a registration's reference dropped",
         [](snd_fake::UpperHalfScope&, int* pObject) {
             return SND_fn_ulRegisterMemoryObject(pObject, SND_C_ulTagNotOwned);
         },
         [](u32 ulEntry) { SND_fn_ulDropEntryReference(ulEntry); }, true},
        {"the last load withdrawn",
         [](snd_fake::UpperHalfScope& upperHalf, int*) {
             const SNDObjectHandle hLoaded =
                 upperHalf.LoadObject(ulDataId, KovaTools::kVuskSoundDataKind, std::string(64, '\x11'));
             return hLoaded.GetId();
         },
         [](u32) { SND_fn_vUnloadAtomicObject(ulDataId); }, false},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.m_szName);
        snd_fake::UpperHalfScope upperHalf;
        int iFirst = 1, iSecond = 2;
        const u32 ulEntry = c.m_fnEntry(upperHalf, &iFirst);
        ASSERT_NE(ulEntry, 0u);
        u32 ulSecond = 0;
        SoundLockHolder holder([&] {
            c.m_fnRelease(ulEntry);
            ulSecond = upperHalf.AddObject(&iSecond);
        });
        std::optional<SNDObjectHandle> hMixer;
        {
            SND_cl_ToolLockGuard tool;
            hMixer.emplace(ulEntry);
            holder.Go();
            holder.Join();
        }
        EXPECT_NE(ulSecond, ulEntry);
        EXPECT_TRUE(upperHalf.IsEntryLive(ulEntry));
        EXPECT_EQ(upperHalf.ReferenceCount(ulEntry), 1u);
        EXPECT_EQ(hMixer->GetObject(), c.m_bObjectStays ? static_cast<void*>(&iFirst) : nullptr);
        // The handle's own release is the last.
        EXPECT_EQ(hMixer->Release(), 0u);
        EXPECT_FALSE(upperHalf.IsEntryLive(ulEntry));
        EXPECT_EQ(upperHalf.ReferenceCount(ulSecond), 1u);
    }
}

// A handle kept across its table's end (a project's unload while the mixer
// still holds a voice's data) gives its reference back after the next
// table's object took the same index: put off under the tool lock while the
// unloading thread holds the sound lock, or made directly. The change
// belongs to the table that is gone; the next table's object keeps its one
// reference, and the old handle names nothing there.
TEST(SND_ObjectHandle, AReferenceOfAnEndedTableLeavesTheNextTablesEntryAlone)
{
    for (const bool bPutOff : {true, false}) {
        SCOPED_TRACE(bPutOff ? "put off" : "made directly");
        snd_fake::UpperHalfScope upperHalf;
        int iOld = 1, iNew = 2;
        const u32 ulOld = SND_fn_ulRegisterMemoryObject(&iOld, SND_C_ulTagNotOwned);
        SNDObjectHandle hOld(ulOld);
        u32 ulNew = 0;
        void* pOldNames = &iOld;
        const auto fnEndTheTable = [] {
            SND_cl_SoundLockGuard lock;
            SND_fn_vDestroyObjectManager();
        };
        const auto fnNextTable = [&] {
            SND_cl_SoundLockGuard lock;
            ulNew = SND_fn_ulRegisterMemoryObject(&iNew, SND_C_ulTagNotOwned);
            pOldNames = hOld.GetObject();
            // A change under the sound lock applies what was put off.
            const SNDObjectHandle hOther(ulNew);
        };
        if (bPutOff) {
            // The unloading thread ends the table and makes the next one in
            // one hold of the sound lock; the mixer gives back between.
            std::promise<void> ended, released;
            SoundLockHolder holder([&] {
                fnEndTheTable();
                ended.set_value();
                released.get_future().wait_for(std::chrono::seconds(10));
                fnNextTable();
            });
            holder.Go();
            ended.get_future().wait();
            {
                SND_cl_ToolLockGuard tool;
                hOld.Release();
            }
            released.set_value();
            holder.Join();
        } else {
            fnEndTheTable();
            fnNextTable();
            EXPECT_EQ(pOldNames, nullptr) << "the old handle names the next table's object";
            EXPECT_EQ(hOld.Release(), 0u);
        }
        ASSERT_EQ(ulNew, ulOld) << "the next table's object took another index";
        EXPECT_TRUE(upperHalf.IsEntryLive(ulNew)) << "the old table's drop freed the next table's object";
        EXPECT_EQ(upperHalf.ReferenceCount(ulNew), 1u);
        upperHalf.Release(ulNew);
        EXPECT_FALSE(upperHalf.IsEntryLive(ulNew));
    }
}

}  // namespace

namespace {

// A world's worth of voices refilling under the tool lock alone while a long
// load holds the sound lock: every entry's change is put off, and finding an
// entry's net change costs about one comparison however long the list has
// grown (the mixer holds the tool lock meanwhile).
TEST(SND_ObjectHandle, PutOffChangesFindTheirEntryWithoutSearchingTheList)
{
    snd_fake::UpperHalfScope upperHalf;
    constexpr u32 kEntries = 10000;
    std::vector<int> objects(kEntries);
    std::vector<u32> entries;
    for (int& iObject : objects)
        entries.push_back(upperHalf.AddObject(&iObject));
    snd_test::SoundLockElsewhere elsewhere(std::chrono::seconds(30));
    std::vector<SNDObjectHandle> kept;
    kept.reserve(kEntries);
    const u64 ullBefore = SND_fn_ullPutOffComparisons();
    {
        SND_cl_ToolLockGuard tool;
        for (const u32 ulEntry : entries) {
            kept.emplace_back(ulEntry);
            const SNDObjectHandle hPassing(ulEntry);
        }
        elsewhere.Release();
    }
    elsewhere.Join();
    const u64 ullCompared = SND_fn_ullPutOffComparisons() - ullBefore;
    EXPECT_LE(ullCompared, 4ull * kEntries) << "keys compared for " << 3 * kEntries << " changes";
    {
        SND_cl_SoundLockGuard lock;
        SND_fn_vApplyPutOffReferences();
    }
    for (const u32 ulEntry : entries)
        ASSERT_EQ(upperHalf.ReferenceCount(ulEntry), 2u) << ulEntry;
    kept.clear();
    for (const u32 ulEntry : entries)
        ASSERT_EQ(upperHalf.ReferenceCount(ulEntry), 1u) << ulEntry;
}

}  // namespace
