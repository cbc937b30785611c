// Objects whose box is made from their zone list (kind 4), read from a big
// file written with the writers of tools/lib: the box is the union of their
// zones at the object's placement, and the broad phase finds them by it.
#include "engine/foundation/loa_loader.h"
#include "engine/world/col_broad_phase.h"
#include "engine/world/col_frame_work.h"
#include "engine/world/col_volume_types.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/gao_store.h"
#include "tests/engine/world/gao_loader_fixture.h"
#include "tests/engine/world/higher_records.h"
#include "tools/lib/foundation_writer.h"
#include "tools/lib/world_writer.h"

#include <gtest/gtest.h>

namespace kova_test {
namespace {

using namespace KovaTools;

// Builds an archive in memory with one object whose box comes from a zone list, loads it through
// the real loader and compares the result with boxes worked out by hand. Both tests share
// AddZones, which writes a sphere and a box as the object's zones. The first test places the
// object by position, by matrix and by scaled matrix; the second sets it between two plain objects
// and asks the broad phase which pair overlaps. Volume types are registered before loading, and
// loads are waited for before a box is updated.
constexpr u32 kProbe = 0x910;
constexpr u32 kFar = 0x911;

class ZoneListBox : public GameObjectLoadBase {
protected:
    HigherRecords m_stHigherRecords;
};

// A sphere at (0, 1, 0) of radius 0.5 and a box from (2, 0, 0) to (3, 1, 1).
void AddZones(BigFileWriter* w)
{
    // The fixture's keys kMeshList, kMesh and kBlob serve only as ids here: they name a volume
    // list and its two volumes, and the zoned object must carry kMeshList as its zoneListKey.
    VolumeRecord sphere;
    sphere.kind = COL_C_ucZoneSphere;
    sphere.shape = {0, 1, 0, 0.5f};
    VolumeRecord box;
    box.kind = COL_C_ucZoneBoxMinMax;
    box.shape = {2, 0, 0, 3, 1, 1};
    w->Add(kMeshList, LOA_C_uwTypeVolumeList, VolumeListEntry({kMesh, kBlob}));
    w->Add(kMesh, LOA_C_uwTypeVolume, MakeEntry(VolumePayload(sphere)));
    w->Add(kBlob, LOA_C_uwTypeVolume, MakeEntry(VolumePayload(box)));
}

GameObject Plain(f32 x)
{
    GameObject o;
    o.identityFlags = 0x201;
    o.stateFlags = 0x0010;
    o.position = {x, 0.5f, 0.5f};
    return o;
}

TEST_F(ZoneListBox, TheBoxIsTheUnionOfTheZonesAtThePlacement)
{
    struct Case {
        const char* pszName;
        u32 ulIdentity;
        std::array<float, 16> afMatrix;
        std::array<float, 3> afPosition;
        GEO_st_Box stBox;
    };
    // In object space the sphere spans (-0.5, 0.5, -0.5) to (0.5, 1.5, 0.5), so the union with the
    // box is (-0.5, 0, -0.5) to (3, 1.5, 1). Position 10 shifts x to 9.5 and 13. The first matrix
    // sends (x, y, z) to (z, y, 10 - x), so x from -0.5 to 3 becomes z from 7 to 10.5. The scaled
    // one doubles every extent, radius included, before adding 10 to z.
    const Case aCases[] = {
        {"position", 0xA01, {}, {10, 0, 0}, {{9.5f, 0, -0.5f}, {13, 1.5f, 1}}},
        {"matrix", 0xA03, {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 10, 1}, {}, {{-0.5f, 0, 7}, {1, 1.5f, 10.5f}}},
        {"scaled matrix", 0xA03, {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 10, 1}, {}, {{-1, 0, 9}, {6, 3, 12}}},
    };
    COL_fn_vRegisterVolumeTypes();
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        GameObject zoned;
        zoned.identityFlags = c.ulIdentity;
        zoned.stateFlags = 0x0010;
        zoned.kind = GAO_C_ucKindZoneBox;
        zoned.zoneListKey = kMeshList;
        zoned.matrix = c.afMatrix;
        zoned.position = c.afPosition;
        BigFileWriter w;
        w.Add(kObject, kTypeGameObject, MakeGameObject(zoned));
        AddZones(&w);
        ASSERT_TRUE(OpenMain(w));
        GAO_st_GameObject* o = LoadObject(kObject);
        ASSERT_NE(o, nullptr);
        // The union needs the list's volumes, so loading must be finished before the box is
        // updated.
        LOA_fn_vWaitForAllLoads();
        GAO_fn_vUpdateAABox(o);
        const GEO_st_Box& b = o->m_pstBounds->m_stWorldBox;
        const f32 afGot[] = {b.m_stMin.x, b.m_stMin.y, b.m_stMin.z, b.m_stMax.x, b.m_stMax.y, b.m_stMax.z};
        const f32 afWant[] = {c.stBox.m_stMin.x, c.stBox.m_stMin.y, c.stBox.m_stMin.z,
                              c.stBox.m_stMax.x, c.stBox.m_stMax.y, c.stBox.m_stMax.z};
        for (u32 i = 0; i < 6; ++i)
            EXPECT_NEAR(afGot[i], afWant[i], 1e-5f) << i;
        // Each case stores its object under the same keys, so the archive is closed before the
        // next one opens.
        ReleaseAndClose();
    }
}

// The broad phase sees the object where its zones are: a cube beside the
// box zone overlaps it, one further along does not.
TEST_F(ZoneListBox, TheBroadPhaseFindsTheObjectByItsZones)
{
    COL_fn_vRegisterVolumeTypes();
    GameObject zoned;
    zoned.identityFlags = 0xA01;
    zoned.stateFlags = 0x0010;
    zoned.kind = GAO_C_ucKindZoneBox;
    zoned.zoneListKey = kMeshList;
    zoned.position = {10, 0, 0};
    BigFileWriter w;
    w.Add(kObject, kTypeGameObject, MakeGameObject(zoned));
    // The zoned object's box zone covers x 12 to 13, and the probe's centre at 12.5 lies inside
    // it. The other object's centre is 2 past that end.
    w.Add(kProbe, kTypeGameObject, MakeGameObject(Plain(12.5f)));
    w.Add(kFar, kTypeGameObject, MakeGameObject(Plain(15.0f)));
    AddZones(&w);
    ASSERT_TRUE(OpenMain(w));
    GAO_st_GameObject* apObjects[] = {LoadObject(kObject), LoadObject(kProbe), LoadObject(kFar)};
    LOA_fn_vWaitForAllLoads();
    COL_st_BroadPhase* bp = COL_fn_pstNewBroadPhase();
    ASSERT_NE(bp, nullptr);
    for (GAO_st_GameObject* o : apObjects) {
        ASSERT_NE(o, nullptr);
        GAO_fn_vUpdateAABox(o);
        COL_fn_vAddToBroadPhase(bp, o);
        ASSERT_NE(o->m_pstBounds->m_lBroadPhaseIndex, -1);
    }
    COL_fn_vUpdateBroadPhase(bp);
    // The cast to u32 relies on the check above that no index is -1.
    const auto Index = [&](u32 k) { return u32(apObjects[k]->m_pstBounds->m_lBroadPhaseIndex); };
    EXPECT_EQ(COL_fn_ulGetPairBits(bp, Index(0), Index(1)), COL_C_ulPairOverlaps);
    EXPECT_NE(COL_fn_ulGetPairBits(bp, Index(0), Index(2)), COL_C_ulPairOverlaps);
    for (GAO_st_GameObject* o : apObjects)
        COL_fn_bRemoveFromBroadPhase(bp, o);
    COL_fn_vDestroyBroadPhase(bp);
}

}  // namespace
}  // namespace kova_test
