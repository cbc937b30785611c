#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_handle.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/support/snd_upper_half_scope.h"

#include <gtest/gtest.h>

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

}  // namespace
