/*
 * Checks how an intrusive reference count and its RefPtr decide when an object dies. A new object
 * starts at a count of zero, the pointer adds one on taking it, and the last release deletes it.
 * The objects write to a flag outside themselves, so a test can see the destruction without
 * touching freed memory.
 */
#include "ExternLibs/kelst/Include/Common/kelst/refcounted.h"

#include <gtest/gtest.h>

#include "ExternLibs/kelst/Include/Common/kelst/vector.h"

namespace {

class Shared : public kelst::RefCounted {
public:
    explicit Shared(bool* destroyed) : m_destroyed(destroyed) {}
    ~Shared() override { *m_destroyed = true; }

private:
    bool* m_destroyed;
};

TEST(KelstRefPtr, ReleasingDestroysAtACountOfOneOrZeroAndOtherwiseSubtracts)
{
    struct Case {
        int m_extraRefs;  // references besides the pointer's own
        bool m_destroyed;
        kelst::UInt32 m_countAfter;
    };
    // With two extra references the count is 3 while the pointer lives and 2 after it, so the
    // object survives and the test deletes it directly.
    const Case cases[] = {{0, true, 0}, {2, false, 2}};
    for (const Case& c : cases) {
        bool destroyed = false;
        Shared* object = new Shared(&destroyed);
        for (int i = 0; i < c.m_extraRefs; ++i)
            object->AddRef();
        {
            kelst::RefPtr<Shared> ptr(object);
            EXPECT_EQ(ptr.GetPtr(), object);
        }
        EXPECT_EQ(destroyed, c.m_destroyed) << c.m_extraRefs;
        if (!destroyed) {
            EXPECT_EQ(object->GetRefCount(), c.m_countAfter);
            delete object;
        }
    }
}

TEST(KelstRefPtr, AnObjectNobodyCountedIsDestroyedOnRelease)
{
    bool destroyed = false;
    Shared* object = new Shared(&destroyed);
    ASSERT_EQ(object->GetRefCount(), 0u);
    object->Release();
    EXPECT_TRUE(destroyed);
}

TEST(KelstRefPtr, AVectorOfPointersReleasesEveryElementWhenCleared)
{
    bool destroyed[3] = {};
    kelst::Vector<kelst::RefPtr<Shared>> shared;
    for (bool& flag : destroyed)
        shared.push_back(kelst::RefPtr<Shared>(new Shared(&flag)));
    // This copy is a second reference to element 1, so clearing the vector destroys only its
    // neighbours.
    kelst::RefPtr<Shared> kept = shared[1];
    shared.clear();
    EXPECT_TRUE(destroyed[0]);
    EXPECT_FALSE(destroyed[1]);
    EXPECT_TRUE(destroyed[2]);
    kept.Reset();
    EXPECT_TRUE(destroyed[1]);
}

}  // namespace
