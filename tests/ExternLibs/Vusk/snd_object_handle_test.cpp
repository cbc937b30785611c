#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_handle.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_stream_players.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"
#include "ExternLibs/Vusk/support/snd_upper_half_scope.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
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
             SND_fn_vTakeLocationReferences(stDesc);
             SND_fn_vReleaseLocationReferences(stDesc);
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
            std::promise<void> held, done;
            std::thread holder;
            if (bTaken) {
                holder = std::thread([&] {
                    SND_cl_SoundLockGuard lock;
                    held.set_value();
                    // Bounded, so that a change waiting for the lock shows
                    // as a failure, not as a hang.
                    done.get_future().wait_for(std::chrono::seconds(10));
                });
                held.get_future().wait();
            }
            {
                SND_cl_ToolLockGuard tool;
                c.m_fnChanges();
                done.set_value();
            }
            if (holder.joinable())
                holder.join();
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
    std::promise<void> held, done;
    std::thread holder([&] {
        SND_cl_SoundLockGuard lock;
        held.set_value();
        done.get_future().wait_for(std::chrono::seconds(10));
    });
    held.get_future().wait();
    SNDObjectHandle hKept;
    {
        SND_cl_ToolLockGuard tool;
        SNDObjectHandle hCopy(ulEntry);
        hKept = hCopy;
        EXPECT_EQ(upperHalf.ReferenceCount(ulEntry), 1u) << "not counted yet";
        done.set_value();
    }
    holder.join();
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
    std::promise<void> held, done;
    std::thread holder([&] {
        SND_cl_SoundLockGuard lock;
        held.set_value();
        done.get_future().wait_for(std::chrono::seconds(3));
    });
    held.get_future().wait();
    std::vector<SNDObjectHandle> kept;
    {
        SND_cl_ToolLockGuard tool;
        for (const u32 ulEntry : entries) {
            kept.emplace_back(ulEntry);
            // A take and a drop on the same entry: its net change is nil.
            const SNDObjectHandle hPassing(ulEntry);
        }
        done.set_value();
    }
    holder.join();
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

}  // namespace
