// Reference changes the mixer puts off under the tool lock, against the sound
// lock's holder giving back the same entries, under ThreadSanitizer.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_handle.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_manager.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"
#include "ExternLibs/Vusk/support/snd_upper_half_scope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

namespace {

// Round after round, the sound lock's holder registers an object and lends
// its entry to the mixer, which makes a handle of it under the tool lock
// (put off: the lock is held) and then copies that handle while the holder
// gives back the registration's reference directly and registers another
// object, and applies what was put off, as the sound task's update does.
// However the two meet, the mixer's take came first: every handle keeps its
// own object, none comes to name the next one.
TEST(SND_PutOffReferences, ATakePutOffRacingTheLastOtherReleaseKeepsItsEntry)
{
    constexpr u32 kRounds = 200;
    snd_fake::UpperHalfScope upperHalf;
    std::vector<int> objects(kRounds), nextObjects(kRounds);
    std::vector<u32> entries(kRounds), nextEntries(kRounds);
    std::vector<std::optional<SNDObjectHandle>> handles(kRounds);
    std::atomic<u32> ulLent{0}, ulTaken{0};
    std::thread mixer([&] {
        for (u32 r = 0; r < kRounds; ++r) {
            while (ulLent.load(std::memory_order_acquire) != r + 1)
                std::this_thread::yield();
            SND_cl_ToolLockGuard tool;
            handles[r].emplace(entries[r]);
            ulTaken.store(r + 1, std::memory_order_release);
            for (int k = 0; k < 8; ++k)
                const SNDObjectHandle hCopy(*handles[r]);
        }
    });
    for (u32 r = 0; r < kRounds; ++r) {
        SND_cl_SoundLockGuard lock;
        entries[r] = SND_fn_ulRegisterMemoryObject(&objects[r], SND_C_ulTagNotOwned);
        ulLent.store(r + 1, std::memory_order_release);
        while (ulTaken.load(std::memory_order_acquire) != r + 1)
            std::this_thread::yield();
        SND_fn_ulDropEntryReference(entries[r]);
        nextEntries[r] = SND_fn_ulRegisterMemoryObject(&nextObjects[r], SND_C_ulTagNotOwned);
        // As the sound task's update ends.
        SND_fn_vApplyPutOffReferences();
    }
    mixer.join();
    {
        SND_cl_SoundLockGuard lock;
        SND_fn_vApplyPutOffReferences();
    }
    u32 ulWrong = 0;
    for (u32 r = 0; r < kRounds; ++r) {
        if (handles[r]->GetObject() != &objects[r] || upperHalf.ReferenceCount(entries[r]) != 1)
            ++ulWrong;
        handles[r].reset();
        EXPECT_FALSE(upperHalf.IsEntryLive(entries[r]));
        upperHalf.Release(nextEntries[r]);
    }
    EXPECT_EQ(ulWrong, 0u) << "handles that lost their object, of " << kRounds;
    EXPECT_EQ(SND_fn_ulGetSoundLockDepth(), 0u);
    EXPECT_EQ(SND_fn_ulGetToolLockDepth(), 0u);
}

}  // namespace
