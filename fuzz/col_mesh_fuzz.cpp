// Arbitrary bytes as one resource entry, stored both as a collision mesh
// (3564) and as a collision mesh list (3572), beside a cooked mesh (3181) and
// a whole collision mesh that their links can name; each is loaded through
// the loader as the engine loads it and released by the collision module.
// Every entry must end in an object or a clean refusal: no read outside the
// entry, no object left behind.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/world/col_module.h"
#include "fuzz/fuzz_drive.h"
#include "tools/lib/collision_writer.h"

namespace {

constexpr BIG_Key kCooked = 0x10;
constexpr BIG_Key kMesh = 0x20;
constexpr BIG_Key kFuzzedMesh = 0x1000;
constexpr BIG_Key kFuzzedList = 0x1001;

// The physics layer's cooked mesh, as a stand-in: a counted record that
// lives until the end of the input.
struct Cooked {
    u16 m_uwRefCount;
};
std::vector<std::unique_ptr<Cooked>> g_Cooked;

void* LoadCooked(s32 index, void*, u32, u32)
{
    if (!BIG_fn_ulOpenEntry(index))
        return nullptr;
    g_Cooked.push_back(std::make_unique<Cooked>());
    return g_Cooked.back().get();
}

void ReleaseShape(void*) {}

struct Harness : FuzzDrive {
    Harness() : FuzzDrive("kova-col-mesh-fuzz")
    {
        static constexpr COL_st_HigherCalls kCalls{&LoadCooked, &ReleaseShape, nullptr};
        COL_fn_vSetHigherCalls(&kCalls);
        ENG_fn_vInitCollisionRecords();
    }
};

KovaTools::Bytes Archive(const uint8_t* data, size_t size)
{
    KovaTools::CollisionMesh mesh;
    mesh.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.triangles.resize(1);
    mesh.links = {kCooked};
    KovaTools::BigFileWriter w;
    w.Add(kCooked, KovaTools::kTypeCookedMesh, KovaTools::MakeEntry(KovaTools::Bytes(8, 0)));
    w.Add(kMesh, KovaTools::kTypeCollisionMesh, KovaTools::CollisionMeshEntry(mesh));
    const KovaTools::Bytes entry(data, data + size);
    w.Add(kFuzzedMesh, KovaTools::kTypeCollisionMesh, entry);
    w.Add(kFuzzedList, KovaTools::kTypeCollisionMeshList, entry);
    return w.Build();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    static Harness h;
    if (h.OpenArchive(Archive(data, size))) {
        COL_fn_vFreeCollisionMesh(static_cast<COL_st_CollisionMesh*>(FuzzLoad(kFuzzedMesh)));
        COL_fn_vReleaseCollisionMeshList(static_cast<COL_st_CollisionMeshList*>(FuzzLoad(kFuzzedList)));
    }
    FuzzDrive::CloseArchive();
    g_Cooked.clear();
    return 0;
}
