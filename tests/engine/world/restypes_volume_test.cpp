// Collision or detection volumes (type 27118), lists of them (type 26674)
// and the zone-list reference of game objects.
#include "tests/engine/foundation/restypes_fixture.h"

#include "engine/world/col_zone.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_memory.h"

using KovaTools::BigFileWriter;
using KovaTools::ByteWriter;
using KovaTools::Bytes;
using KovaTools::MakeEntry;
using KovaTools::VolumeListEntry;
using KovaTools::VolumePayload;
using KovaTools::VolumeRecord;
using kova_test::Blobs;
using kova_test::ResTypesTest;
using kova_test::Text;

namespace {

constexpr LOA_TypeId kBlob = 9673;

class VolumeTest : public ResTypesTest {
protected:
    void SetUp() override
    {
        ResTypesTest::SetUp();
        COL_fn_vRegisterVolumeTypes();
    }
};

// The fields get different values, so one that is read at the wrong place or in the wrong order
// shows up as a mismatch.
TEST_F(VolumeTest, VolumeReadsEveryFieldInOrder)
{
    VolumeRecord v;
    v.flags = 0x201;
    v.kind = COL_C_ucZoneOrientedBox;
    for (int i = 0; i < 19; ++i)
        v.shape.push_back(static_cast<float>(i + 1));  // stored: matrix, then half extents
    v.headerByte = 9;
    v.bone = 4;
    v.secondBone = 5;
    v.halves[0] = 0x4000;  // 2.0
    v.materialKey = 0x1234;
    for (int i = 0; i < 8; ++i)
        v.codes[i] = static_cast<u16>(100 + i);
    v.filterWords = {1, 2, 3, 4};
    BigFileWriter w;
    w.Add(0x100, LOA_C_uwTypeVolume, MakeEntry(VolumePayload(v)));
    w.Add(0x101, LOA_C_uwTypeVolume, MakeEntry({}));
    ASSERT_TRUE(OpenMain(w));

    auto* z = static_cast<COL_st_Zone*>(Load(0x100, 1));
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->m_uwFlags, 0x201);
    EXPECT_EQ(z->m_ucShapeType, COL_C_ucZoneOrientedBox);
    EXPECT_EQ(COL_fn_ucZoneId(z), 9);
    // In memory the half extents come first, then the matrix.
    EXPECT_EQ(z->m_stShape.m_af[0], 17.0f);
    // The stored floats run from 1 to 19, with 1 to 16 the matrix and 17 to 19 the half extents.
    // With the extents moved to the front, 19 lands at index 2, 1 at index 3 and 16 at index 18.
    EXPECT_EQ(z->m_stShape.m_af[2], 19.0f);
    EXPECT_EQ(z->m_stShape.m_af[3], 1.0f);
    EXPECT_EQ(z->m_stShape.m_af[18], 16.0f);
    EXPECT_EQ(z->m_stRestShape.m_af[18], 16.0f);
    EXPECT_EQ(z->m_ucBone, 4);
    EXPECT_EQ(z->m_ucSecondBone, 5);
    EXPECT_EQ(z->m_auwHalves[0], 0x4000);
    // The test sets only the first half, so this one is the record's default: 0x3C00 is 1.0 in
    // half precision.
    EXPECT_EQ(z->m_auwHalves[1], 0x3C00);
    EXPECT_EQ(z->m_stTail.m_uwMaterialKey, 0x1234);
    EXPECT_EQ(z->m_stTail.m_auwCodes[0], 100);
    EXPECT_EQ(z->m_stTail.m_auwCodes[7], 107);
    EXPECT_EQ(z->m_aulFilterWords[0], 1u);
    EXPECT_EQ(z->m_aulFilterWords[3], 4u);
    EXPECT_TRUE(Errors().empty());
    // The load left a single reference, so this one release must also remove the object registered
    // under the key.
    COL_fn_vReleaseZone(z);
    EXPECT_EQ(ObjectOf(0x100), nullptr);
    // An entry with no data gives no object and is no error.
    EXPECT_EQ(Load(0x101), nullptr);
    EXPECT_TRUE(Errors().empty());
}

// Key 0x777 leads to no material, so the filter words have no source. The load must still succeed,
// with all four words at zero.
TEST_F(VolumeTest, VolumeWithoutItsOwnFilterWordsTakesNoneFromAMissingMaterial)
{
    VolumeRecord v;
    v.kind = COL_C_ucZoneSphere;
    v.shape = {1.0f, 2.0f, 3.0f, 0.5f};
    v.materialKey = 0x777;  // no such game material
    BigFileWriter w;
    w.Add(0x100, LOA_C_uwTypeVolume, MakeEntry(VolumePayload(v)));
    ASSERT_TRUE(OpenMain(w));
    auto* z = static_cast<COL_st_Zone*>(Load(0x100));
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->m_ucSecondBone, 255);
    EXPECT_EQ(z->m_stShape.m_af[3], 0.5f);
    for (u32 word : z->m_aulFilterWords)
        EXPECT_EQ(word, 0u);
    COL_fn_vReleaseZone(z);
}

// Wherever the data ends, the outcome must be the same: a null result, no object left under the
// key and exactly one error.
TEST_F(VolumeTest, VolumeCutShortIsRefusedAndReported)
{
    VolumeRecord v;
    v.flags = 0x200;
    v.kind = COL_C_ucZoneCapsule;
    v.shape = {0, 0, 0, 0, 1, 0, 0.5f};
    const Bytes whole = VolumePayload(v);
    // The 16 filter words' bytes, the last code, the whole trailing block,
    // the shape: each cut leaves the record short.
    const std::size_t cuts[] = {1, 16, 17, 18 + 16, whole.size() - 5};
    BigFileWriter w;
    BIG_Key key = 0x100;
    // Bytes are cut from the end. A cut of 34 takes the 16 bytes of filter words and the 18 before
    // them, while size minus 5 keeps just the first five bytes.
    for (std::size_t cut : cuts)
        w.Add(key++, LOA_C_uwTypeVolume, MakeEntry(Bytes(whole.begin(), whole.end() - static_cast<long>(cut))));
    ASSERT_TRUE(OpenMain(w));
    for (BIG_Key k = 0x100; k < key; ++k) {
        Errors().clear();
        EXPECT_EQ(Load(k, 1), nullptr) << std::hex << k;
        EXPECT_EQ(ObjectOf(k), nullptr);
        EXPECT_EQ(Errors().size(), 1u) << std::hex << k;
    }
}

// The lists are shown over volumes made by this stand-in, a zone whose shape
// kind is its payload's first byte.
void* LoadStandInZone(s32 index, void*, u32, u32)
{
    // An entry that does not open returns null before the allocation, so no zone is left without
    // an owner.
    if (!BIG_fn_ulOpenEntry(index))
        return nullptr;
    auto* zone = static_cast<COL_st_Zone*>(ENG_fn_pAlignedAlloc16(sizeof(COL_st_Zone)));
    // The block comes straight from the allocator, so it is reset first and the shape kind is
    // written over the reset values.
    COL_fn_vResetZone(zone);
    zone->m_ucShapeType = LOA_fn_ucReadByte(BIG_fn_pGetLoadBuffer());
    return zone;
}

class VolumeListTest : public ResTypesTest {
protected:
    void SetUp() override
    {
        ResTypesTest::SetUp();
        LOA_fn_lRegisterType(&LoadStandInZone, LOA_C_uwTypeVolume);
        LOA_fn_lRegisterType(&LOA_fn_pLoadType26674, LOA_C_uwTypeVolumeList);
        LOA_fn_lRegisterType(&Blobs::Load, kBlob);
    }
    // Each file holds the same three targets, sphere 0x10, capsule 0x11 and blob 0x12, so a test
    // adds only its own lists and can name those keys in them.
    void OpenWithLists(const std::vector<std::pair<BIG_Key, Bytes>>& lists)
    {
        BigFileWriter w;
        w.Add(0x10, LOA_C_uwTypeVolume, MakeEntry(ByteWriter().U8(COL_C_ucZoneSphere).Take()));
        w.Add(0x11, LOA_C_uwTypeVolume, MakeEntry(ByteWriter().U8(COL_C_ucZoneCapsule).Take()));
        w.Add(0x12, kBlob, Text("not a volume"));
        for (const auto& [key, entry] : lists)
            w.Add(key, LOA_C_uwTypeVolumeList, entry);
        ASSERT_TRUE(OpenMain(w));
    }
    static COL_st_Zone* Zone(const COL_st_ZoneList* list, u32 i) { return static_cast<COL_st_Zone*>(list->m_ppZones[i]); }
};

TEST_F(VolumeListTest, ListTakesAReferenceToEachVolume)
{
    OpenWithLists({{0x100, VolumeListEntry({0x10, 0x11, 0x10})}});
    auto* list = static_cast<COL_st_ZoneList*>(Load(0x100, 1));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->m_uwRefCount, 1);
    ASSERT_EQ(list->m_uwZoneCount, 3);
    ASSERT_NE(Zone(list, 0), nullptr);
    ASSERT_NE(Zone(list, 1), nullptr);
    EXPECT_EQ(Zone(list, 0), Zone(list, 2));  // one shared volume, two references
    EXPECT_EQ(Zone(list, 0)->m_ucShapeType, COL_C_ucZoneSphere);
    // Key 0x10 stands in the list twice and must count twice, because the list gives back one
    // reference per slot when it goes.
    EXPECT_EQ(Zone(list, 0)->m_uwRefCount, 2);
    EXPECT_EQ(Zone(list, 1)->m_ucShapeType, COL_C_ucZoneCapsule);
    EXPECT_EQ(Zone(list, 1)->m_uwRefCount, 1);

    // Its last release frees the list and every reference it holds (the
    // sanitizer sees any volume freed twice or left behind).
    COL_fn_vReleaseZoneList(list);
    EXPECT_EQ(ObjectOf(0x100), nullptr);
    EXPECT_EQ(ObjectOf(0x10), nullptr);
    EXPECT_EQ(ObjectOf(0x11), nullptr);
}

// A key that yields no volume keeps its place as a null slot, so the count stays 5 and later slots
// still match their keys. Code walking a list must expect nulls.
TEST_F(VolumeListTest, KeysThatNameNoVolumeLeaveTheirSlotEmpty)
{
    OpenWithLists({{0x100, VolumeListEntry({0x11, 0x999, 0, 0xFFFFFFFFu, 0x12})}});
    auto* list = static_cast<COL_st_ZoneList*>(Load(0x100));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->m_uwZoneCount, 5);
    EXPECT_NE(Zone(list, 0), nullptr);
    for (u32 i = 1; i < 5; ++i)
        EXPECT_EQ(Zone(list, i), nullptr) << i;
    // The entry of another type was never loaded as a volume.
    EXPECT_EQ(Blobs::Calls(), 0u);
    EXPECT_TRUE(Errors().empty());
    COL_fn_vDestroyZoneList(list);
}

TEST_F(VolumeListTest, ListsThatCannotBeReadWholeMakeNoRequest)
{
    KovaTools::EntryOptions noSkippedByte;
    // This entry names 0x10 as a reference though its payload breaks off, so a volume requested
    // before the refusal would show up under 0x10 below.
    noSkippedByte.references = {0x10};
    const struct {
        const char* name;
        Bytes entry;
        bool reported;
    } cases[] = {
        {"three volumes, two keys", VolumeListEntry({0x10, 0x11}, 3), true},
        {"count without the byte after it", MakeEntry(ByteWriter().U8(1).Take(), noSkippedByte), true},
        {"no data", MakeEntry({}, noSkippedByte), false},
    };
    std::vector<std::pair<BIG_Key, Bytes>> lists;
    BIG_Key key = 0x200;
    for (const auto& c : cases)
        lists.push_back({key++, c.entry});
    OpenWithLists(lists);
    // The keys restart at 0x200 and advance with the cases, in the order in which the entries were
    // added.
    key = 0x200;
    for (const auto& c : cases) {
        Errors().clear();
        EXPECT_EQ(Load(key), nullptr) << c.name;
        EXPECT_EQ(Errors().size(), c.reported ? 1u : 0u) << c.name;
        // No volume was requested for a list that was refused.
        EXPECT_EQ(ObjectOf(0x10), nullptr) << c.name;
        EXPECT_EQ(ObjectOf(0x11), nullptr) << c.name;
        ++key;
    }
}

// A refused reference must clear the zone-list bit, or the flags would promise a list that the
// block lacks. Bit 0x100 is set beforehand to show that the other flags survive.
TEST_F(VolumeListTest, ObjectLosesItsZoneListWhenTheReferenceIsRefused)
{
    OpenWithLists({{0x100, VolumeListEntry({0x10})}});
    const struct {
        const char* name;
        BIG_Key key;
        bool accepted;
    } cases[] = {
        {"volume list", 0x100, true},
        {"absent key", 0x999, false},
        {"key of a volume, not a list", 0x10, false},
    };
    for (const auto& c : cases) {
        GAO_st_ExtendedBlock block{};
        GAO_st_GameObject object{};
        object.m_pstExtended = &block;
        object.m_ulIdentityFlags = GAO_C_ulZoneList | 0x100;
        EXPECT_EQ(GAO_fn_bLoadExtendedRef(&object, c.key), c.accepted) << c.name;
        // The pointer and flags are read only after pending loads have finished, not straight
        // after the call returns.
        LOA_fn_vWaitForAllLoads();
        EXPECT_EQ((object.m_ulIdentityFlags & GAO_C_ulZoneList) != 0, c.accepted) << c.name;
        EXPECT_EQ(object.m_ulIdentityFlags & 0x100, 0x100u) << c.name;
        if (c.accepted) {
            ASSERT_NE(block.m_pstZoneList, nullptr);
            EXPECT_EQ(block.m_pstZoneList->m_uwRefCount, 1);
            // The block is a local that frees nothing itself, so the test destroys the list.
            COL_fn_vDestroyZoneList(block.m_pstZoneList);
        } else {
            EXPECT_EQ(block.m_pstZoneList, nullptr) << c.name;
        }
    }
    EXPECT_FALSE(GAO_fn_bLoadExtendedRef(nullptr, 0x100));
}

}  // namespace
