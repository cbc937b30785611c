/*
 * Provides the base that the physics tests build on: an SDK, a Z-up scene, helpers for simple
 * actors, and an in-memory stream for cooked data. SDK and cooking both receive the fixture's
 * allocator, which counts live blocks. Teardown closes cooking and releases the SDK, then expects
 * that count to be 0, so a leak in a test shows up as a failure. A derived fixture calls this
 * SetUp first and this TearDown last.
 */
#pragma once
// A runtime and one Z-up scene for the stand-in's tests, with an allocator
// that counts what it hands out.
#include "platform/physx/physx.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

class CountingAllocator : public NxUserAllocator {
public:
    void* mallocDEBUG(size_t size, const char*, int) override { return malloc(size); }
    void* malloc(size_t size) override
    {
        if (exhausted)
            return nullptr;
        ++live;
        ++total;
        // The std prefix is required: inside the class plain malloc means this method, which would
        // call itself without end.
        return std::malloc(size);
    }
    void* realloc(void* p, size_t size) override { return std::realloc(p, size); }
    void free(void* p) override
    {
        // Freeing null is allowed and must not lower the count, as no block was handed out for it.
        if (p)
            --live;
        std::free(p);
    }
    int live = 0;
    int total = 0;
    // Every allocation fails while set, as when the address space is used up.
    bool exhausted = false;
};

// A memory stream for cooked data; reads past the end give zeros and count.
class MemoryStream : public NxStream {
public:
    std::vector<NxU8> data;
    // The read methods are const in the interface, yet they advance the position and count missing
    // bytes.
    mutable size_t cursor = 0;
    mutable size_t overrun = 0;
    template <class T>
    T Read() const
    {
        T v{};
        readBuffer(&v, sizeof(T));
        return v;
    }
    NxU8 readByte() const override { return Read<NxU8>(); }
    NxU16 readWord() const override { return Read<NxU16>(); }
    NxU32 readDword() const override { return Read<NxU32>(); }
    NxF32 readFloat() const override { return Read<NxF32>(); }
    NxF64 readDouble() const override { return Read<NxF64>(); }
    void readBuffer(void* buffer, NxU32 size) const override
    {
        // With 10 bytes stored, the cursor at 8 and 4 asked for, n is 2: two bytes are copied, two
        // are zeroed, overrun grows by 2 and the cursor stops at 10. The comparison comes first
        // because the unsigned difference would wrap for a cursor past the end.
        size_t n = cursor < data.size() ? std::min<size_t>(size, data.size() - cursor) : 0;
        if (n)
            std::memcpy(buffer, data.data() + cursor, n);
        std::memset(static_cast<NxU8*>(buffer) + n, 0, size - n);
        overrun += size - n;
        cursor += n;
    }
    NxStream& storeByte(NxU8 b) override { return storeBuffer(&b, 1); }
    NxStream& storeWord(NxU16 w) override { return storeBuffer(&w, 2); }
    NxStream& storeDword(NxU32 d) override { return storeBuffer(&d, 4); }
    NxStream& storeFloat(NxF32 f) override { return storeBuffer(&f, 4); }
    NxStream& storeDouble(NxF64 f) override { return storeBuffer(&f, 8); }
    NxStream& storeBuffer(const void* b, NxU32 size) override
    {
        // Writing appends and leaves the cursor alone, so data just stored can be read back from
        // the start.
        data.insert(data.end(), static_cast<const NxU8*>(b), static_cast<const NxU8*>(b) + size);
        return *this;
    }
};

class PhysxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, &allocator);
        ASSERT_NE(sdk, nullptr);
        NxInitCooking(&allocator);
        NxSceneDesc d;
        d.gravity = NxVec3(0, 0, -9.81f);
        scene = sdk->createScene(d);
        ASSERT_NE(scene, nullptr);
    }
    void TearDown() override
    {
        NxCloseCooking();
        // TearDown runs even when an ASSERT in SetUp failed, so sdk may still be null.
        if (sdk)
            sdk->release();
        EXPECT_EQ(allocator.live, 0) << "every object handed out goes back to the allocator";
    }

    // The engine's filter: words 0-1 say what a shape is, 2-3 what it hits.
    void EngineFilter()
    {
        scene->setFilterOps(NX_FILTEROP_OR, NX_FILTEROP_OR, NX_FILTEROP_SWAP_AND);
        scene->setFilterBool(true);
        // Both constants are zero, and OR with zero leaves a shape's mask as it is, so only the
        // last operation combines the two masks.
        scene->setFilterConstant0(NxGroupsMask());
        scene->setFilterConstant1(NxGroupsMask());
    }

    static NxGroupsMask Mask(NxU32 w0, NxU32 w1, NxU32 w2, NxU32 w3)
    {
        NxGroupsMask m;
        m.bits0 = w0, m.bits1 = w1, m.bits2 = w2, m.bits3 = w3;
        return m;
    }

    NxActor* Box(const NxVec3& pos, const NxVec3& half, bool dynamic, NxGroupsMask mask = NxGroupsMask())
    {
        NxBoxShapeDesc s;
        s.dimensions = half;
        s.groupsMask = mask;
        return OneShapeActor(s, pos, dynamic);
    }

    NxActor* Sphere(const NxVec3& pos, NxReal r, bool dynamic, NxGroupsMask mask = NxGroupsMask())
    {
        NxSphereShapeDesc s;
        s.radius = r;
        s.groupsMask = mask;
        return OneShapeActor(s, pos, dynamic);
    }

    // An actor of the one shape at pos: dynamic ones of density 1, static
    // ones without a body.
    NxActor* OneShapeActor(const NxShapeDesc& s, const NxVec3& pos, bool dynamic)
    {
        NxActorDesc a;
        a.pushShape(&s);
        // Declared outside the if because the actor description keeps a pointer to it, which has
        // to stay valid until createActor is called.
        NxBodyDesc b;
        if (dynamic) {
            a.body = &b;
            a.density = 1.0f;
        }
        a.globalPose.t = pos;
        return scene->createActor(a);
    }

    void Step(NxReal dt, int times = 1)
    {
        // Each step waits for its results before the next begins, so a test can read positions as
        // soon as this returns.
        for (int i = 0; i < times; ++i) {
            scene->simulate(dt);
            scene->flushStream();
            scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
        }
    }

    CountingAllocator allocator;
    NxPhysicsSDK* sdk = nullptr;
    NxScene* scene = nullptr;
};
