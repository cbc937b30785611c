// Arbitrary bytes as a cooked mesh stream for the rigid-body layer: a damaged
// stream makes no mesh, reads never leave the buffer, and a mesh that is made
// cooks back to exactly the bytes it was read from.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/physx/physx.h"
#include "fuzz/fuzz_outcome.h"

namespace {

// One type serves both directions: reads walk data from cursor and never touch out, while stores
// append to out and leave cursor alone. The bytes behind data are borrowed, so they must outlive
// the stream.
struct BufferStream : NxStream {
    const uint8_t* data = nullptr;
    size_t size = 0;
    mutable size_t cursor = 0;
    mutable bool overrun = false;
    std::vector<uint8_t> out;
    void readBuffer(void* buffer, NxU32 n) const override
    {
        // With size 10, cursor 8 and n 4, take is 2: two bytes are copied, two are zeroed, overrun
        // is set and cursor stops at 10. Cursor therefore never passes size, and the subtraction
        // cannot wrap.
        size_t take = cursor < size ? std::min<size_t>(n, size - cursor) : 0;
        if (take)
            std::memcpy(buffer, data + cursor, take);
        std::memset(static_cast<uint8_t*>(buffer) + take, 0, n - take);
        // Sticky: later reads that fit do not clear it, so one check after loading covers the
        // whole stream.
        overrun |= take < n;
        cursor += take;
    }
    template <class T>
    T Get() const
    {
        T v;
        readBuffer(&v, sizeof v);
        return v;
    }
    NxU8 readByte() const override { return Get<NxU8>(); }
    NxU16 readWord() const override { return Get<NxU16>(); }
    NxU32 readDword() const override { return Get<NxU32>(); }
    NxF32 readFloat() const override { return Get<NxF32>(); }
    NxF64 readDouble() const override { return Get<NxF64>(); }
    NxStream& storeBuffer(const void* b, NxU32 n) override
    {
        out.insert(out.end(), static_cast<const uint8_t*>(b), static_cast<const uint8_t*>(b) + n);
        return *this;
    }
    NxStream& storeByte(NxU8 b) override { return storeBuffer(&b, 1); }
    NxStream& storeWord(NxU16 w) override { return storeBuffer(&w, 2); }
    NxStream& storeDword(NxU32 d) override { return storeBuffer(&d, 4); }
    NxStream& storeFloat(NxF32 f) override { return storeBuffer(&f, 4); }
    NxStream& storeDouble(NxF64 f) override { return storeBuffer(&f, 8); }
};

// Keeps why the runtime last refused a stream, for the outcome.
struct Refusals : NxUserOutputStream {
    std::string last;
    // Copies the text, since the message pointer is only known to be good during the call. A later
    // report replaces an earlier one.
    void reportError(NxU32, const char* message, const char*, int) override { last = message ? message : ""; }
    void print(const char*) override {}
};
Refusals g_Refusals;

// The outcome of a mesh, with the runtime's reason when it was refused.
void Outcome(const char* szWhat, bool bMade)
{
    if (!FuzzOutcomeListenerSlot())
        return;
    FuzzOutcome(szWhat, bMade, bMade || g_Refusals.last.empty() ? nullptr : g_Refusals.last.c_str());
}

NxPhysicsSDK* Sdk()
{
    // Made on the first call and kept for the whole process, so inputs share one SDK. Cooking is
    // initialised here because the round trip below cooks.
    static NxPhysicsSDK* sdk = [] {
        NxPhysicsSDK* s = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, nullptr, &g_Refusals);
        NxInitCooking();
        return s;
    }();
    return sdk;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NxPhysicsSDK* sdk = Sdk();
    if (!sdk)
        std::abort();
    BufferStream in;
    in.data = data;
    in.size = size;
    // Otherwise a reason left by an earlier input could be reported for this one.
    g_Refusals.last.clear();
    NxTriangleMesh* m = sdk->createTriangleMesh(in);
    Outcome("triangle mesh", m != nullptr);
    if (m) {
        if (in.overrun)
            std::abort();  // a stream cut short must not make a mesh
        NxTriangleMeshDesc d;
        d.numVertices = m->getCount(0, NX_ARRAY_VERTICES);
        d.numTriangles = m->getCount(0, NX_ARRAY_TRIANGLES);
        d.pointStrideBytes = 12;
        d.triangleStrideBytes = 12;
        d.points = m->getBase(0, NX_ARRAY_VERTICES);
        d.triangles = m->getBase(0, NX_ARRAY_TRIANGLES);
        // The description only points at this array, so it has to live until cooking is done.
        std::vector<NxMaterialIndex> mats(d.numTriangles);
        bool withMaterials = size >= 24 && (data[20] & 1);
        for (NxU32 t = 0; t < d.numTriangles; ++t)
            mats[t] = m->getTriangleMaterial(t);
        if (withMaterials) {
            d.materialIndices = mats.data();
            d.materialIndexStride = 2;
        }
        BufferStream again;
        // Compared with the bytes consumed, not with size: if 90 of 100 bytes were read, 90 must
        // come back. The length test comes first, so memcmp stays inside the cooked output.
        if (!NxCookTriangleMesh(d, again) || again.out.size() != in.cursor ||
            std::memcmp(again.out.data(), data, in.cursor) != 0)
            std::abort();
        sdk->releaseTriangleMesh(*m);
    }
    // A fresh stream, so the convex reader starts again at byte 0 with overrun clear.
    BufferStream convex;
    convex.data = data;
    convex.size = size;
    g_Refusals.last.clear();
    NxConvexMesh* c = sdk->createConvexMesh(convex);
    Outcome("convex mesh", c != nullptr);
    if (c) {
        if (convex.overrun)
            std::abort();
        sdk->releaseConvexMesh(*c);
    }
    return 0;
}
