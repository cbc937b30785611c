// Arbitrary bytes as one resource entry, stored as a physics description
// (16659), a link record (16581) and a cooked mesh (3181) that a collision
// mesh links to; each is loaded through the loader as the engine loads it and
// released again. Every entry must end in an object or a clean refusal: no
// read outside the entry, no object left behind.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/physics/phy_description.h"
#include "engine/physics/phy_world.h"
#include "engine/world/col_module.h"
#include "engine/world/eng_state.h"
#include "fuzz/fuzz_drive.h"
#include "tools/lib/physics_writer.h"

namespace {

constexpr BIG_Key kDescription = 0x1000;
constexpr BIG_Key kLink = 0x1001;
constexpr BIG_Key kCooked = 0x1002;
constexpr BIG_Key kMesh = 0x20;

struct Harness : FuzzDrive {
    ENG_st_EngineState state{};
    Harness() : FuzzDrive("kova-phy-resources-fuzz")
    {
        std::memset(&state, 0, sizeof state);
        ENG_fn_vSetEngineState(&state);
        if (!ENG_fn_vInitPhysicsModule())
            std::abort();
        ENG_fn_vInitCollisionRecords();
    }
};

KovaTools::Bytes Archive(const uint8_t* data, size_t size)
{
    KovaTools::CollisionMesh mesh;
    mesh.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.triangles.resize(1);
    mesh.triangles[0].index[1] = 1;
    mesh.triangles[0].index[2] = 2;
    mesh.links = {kCooked};
    KovaTools::BigFileWriter w;
    const KovaTools::Bytes entry(data, data + size);
    w.Add(kDescription, KovaTools::kTypePhysicsDescription, entry);
    w.Add(kLink, KovaTools::kTypeLinkRecord, entry);
    w.Add(kCooked, KovaTools::kTypeCookedMesh, entry);
    w.Add(kMesh, KovaTools::kTypeCollisionMesh, KovaTools::CollisionMeshEntry(mesh));
    return w.Build();
}

// Releases an object of the archive by the type of its key.
void Release(void* p)
{
    if (!p)
        return;
    switch (BIG_fn_uwGetKeyType(BIG_fn_lGetKeyOfObject(p))) {
    case KovaTools::kTypePhysicsDescription: PHY_fn_vReleaseDescription(static_cast<PHY_st_Description*>(p)); break;
    case KovaTools::kTypeCollisionMesh: COL_fn_vFreeCollisionMesh(static_cast<COL_st_CollisionMesh*>(p)); break;
    default: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    static Harness h;
    if (h.OpenArchive(Archive(data, size))) {
        PHY_fn_vReleaseDescription(static_cast<PHY_st_Description*>(FuzzLoad(kDescription)));
        if (auto* r = static_cast<PHY_st_LinkRecord*>(FuzzLoad(kLink))) {
            // A link record that names itself holds one more reference.
            void* pReference = r->m_pReference;
            if (pReference == r)
                PHY_fn_vReleaseLinkRecord(r);
            else
                Release(pReference);
            PHY_fn_vReleaseLinkRecord(r);
        }
        COL_fn_vFreeCollisionMesh(static_cast<COL_st_CollisionMesh*>(FuzzLoad(kMesh)));
    }
    FuzzDrive::CloseArchive();
    return 0;
}
