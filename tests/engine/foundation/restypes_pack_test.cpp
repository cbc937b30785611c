// DLC pack content (type 4483): its records kept as stored, refusal of short
// entries, and the pack root's life from the packs' opening to their closing.
#include "tests/engine/foundation/restypes_fixture.h"
#include "engine/foundation/big_packs.h"

#include <cstring>

using KovaTools::BigFileOptions;
using KovaTools::BigFileWriter;
using KovaTools::ByteWriter;
using KovaTools::Bytes;
using KovaTools::MakeEntry;
using KovaTools::PackContentPayload;
using KovaTools::PackRecord;
using kova_test::ResTypesTest;

namespace {

// The byte at i is the seed plus 7 times i, cut to eight bits, so two different seeds give records
// that differ at every position, and a record copied to the wrong place shows in the comparison.
// Seed 200 wraps: at i = 8 the sum is 256 and the byte is 0.
PackRecord Record(u8 seed)
{
    PackRecord r;
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = u8(seed + i * 7);
    return r;
}

// The cast to bytes makes the step one stored record, whatever type m_pData points to. Nothing
// here checks i, so callers first assert m_ulCount.
const u8* RecordAt(const LOA_st_PackContent* content, u32 i)
{
    return static_cast<const u8*>(content->m_stRecords.m_pData) + i * LOA_C_ulPackRecordSize;
}

class PackContentTest : public ResTypesTest {
protected:
    void SetUp() override
    {
        ResTypesTest::SetUp();
        // Runs after the base set-up and before the test body, so the type is registered by the
        // time an entry of it is loaded.
        LOA_fn_vRegisterPackType();
    }
};

TEST_F(PackContentTest, RecordsAreKeptAsStored)
{
    const std::vector<PackRecord> records = {Record(1), Record(50), Record(200)};
    BigFileWriter w;
    w.Add(0x4483, LOA_C_uwTypePackContent, MakeEntry(PackContentPayload(records)));
    w.Add(0x4484, LOA_C_uwTypePackContent, MakeEntry(PackContentPayload({})));
    ASSERT_TRUE(OpenMain(w));

    // A request that adds a reference counts in the object's first bytes:
    // the operations and the records must survive it.
    auto* content = static_cast<LOA_st_PackContent*>(Load(0x4483, 1));
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->m_uwRefCount, 1);
    ASSERT_EQ(content->m_stRecords.m_ulCount, 3u);
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(std::memcmp(RecordAt(content, i), records[i].data(), LOA_C_ulPackRecordSize), 0) << i;
    EXPECT_EQ(content->m_pstOps->m_pfnZeroShort(content), 0);
    // The queries answer 0, and the pair query leaves the caller's cell.
    const LOA_st_PackContentOps& ops = *content->m_pstOps;
    for (auto* pfn : {ops.m_pfnQuery3, ops.m_pfnQuery4, ops.m_pfnQuery5, ops.m_pfnQuery6, ops.m_pfnQuery8,
                      ops.m_pfnQuery9, ops.m_pfnQuery10})
        EXPECT_EQ(pfn(content, 7), 0);
    // 41 is neither 0 nor the 7 passed in, so a write of either into the cell would show.
    s32 lCell = 41;
    EXPECT_EQ(ops.m_pfnQueryPair(content, &lCell, 7), 0);
    EXPECT_EQ(lCell, 41);

    // A stored count of zero is a whole entry: it gives an object without records and no error,
    // unlike an entry that lacks the count.
    auto* empty = static_cast<LOA_st_PackContent*>(Load(0x4484));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->m_stRecords.m_ulCount, 0u);
    EXPECT_TRUE(Errors().empty());

    // Its destructor forgets it in the key manager before freeing it.
    content->m_pstOps->m_pfnDelete(content);
    // content now dangles, so the check goes by key and not through the pointer.
    EXPECT_EQ(ObjectOf(0x4483), nullptr);
    LOA_fn_vDestroyPackContent(empty);
}

TEST_F(PackContentTest, ShortEntriesAreRefused)
{
    // A payload is a 16-bit count and then the records, so a count of n needs 2 + n times the
    // record size in bytes; the rows below fall short of that in different ways.
    const PackRecord r = Record(9);
    const struct {
        const char* name;
        Bytes payload;
    } cases[] = {
        {"no count", ByteWriter().U8(2).Take()},
        {"two announced, one stored", ByteWriter().U16(2).Raw(r.data(), r.size()).Take()},
        {"record cut by a byte", ByteWriter().U16(1).Raw(r.data(), r.size() - 1).Take()},
        {"count of 65535 over one record", ByteWriter().U16(0xFFFF).Raw(r.data(), r.size()).Take()},
    };
    BigFileWriter w;
    BIG_Key key = 0x100;
    for (const auto& c : cases)
        w.Add(key++, LOA_C_uwTypePackContent, MakeEntry(c.payload));
    // Takes key 0x104, the one after the four rows, and is loaded after the loop, where only the
    // null result is checked.
    w.Add(key, LOA_C_uwTypePackContent, MakeEntry({}));  // no data at all
    ASSERT_TRUE(OpenMain(w));

    key = 0x100;
    for (const auto& c : cases) {
        // Emptied on each pass, so the size of 1 below counts this entry's error alone.
        Errors().clear();
        EXPECT_EQ(Load(key), nullptr) << c.name;
        EXPECT_EQ(ObjectOf(key), nullptr) << c.name;
        EXPECT_EQ(Errors().size(), 1u) << c.name;
        ++key;
    }
    EXPECT_EQ(Load(key), nullptr);
}

TEST_F(PackContentTest, PackRootLivesUntilThePacksClose)
{
    BigFileWriter main;
    main.Add(0x100, LOA_C_uwTypePackContent, MakeEntry(PackContentPayload({Record(3)})));
    ASSERT_TRUE(Write("main.big", main.Build()));
    BigFileOptions o;
    o.packOrder = 1;
    BigFileWriter pack(o);
    pack.Add(0x9000, LOA_C_uwTypePackContent, MakeEntry(PackContentPayload({Record(4), Record(5)})));
    ASSERT_TRUE(Write("DLC/Extra/extra.big", pack.Build()));

    BIG_fn_vFindBigFiles();
    ASSERT_TRUE(OpenMainFile());
    BIG_fn_vOpenPacks(false);
    const BIG_st_Pack& stPack = BIG_fn_pstGetPackTable()->m_astPacks[0];
    auto* root = static_cast<LOA_st_PackContent*>(stPack.m_pRootObject);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root, ObjectOf(0x9000));
    ASSERT_EQ(root->m_stRecords.m_ulCount, 2u);
    EXPECT_EQ(std::memcmp(RecordAt(root, 1), Record(5).data(), LOA_C_ulPackRecordSize), 0);

    // Closing the packs destroys the root and leaves no recorded pointer to it.
    BIG_fn_vClosePacks();
    EXPECT_EQ(BIG_fn_pstGetPackTable()->m_astPacks[0].m_pRootObject, nullptr);
    // root is used here as an address to look up; the object behind it is gone and must not be
    // read.
    EXPECT_EQ(BIG_fn_poGetKeyManager()->lObjectToIndex(root), -1);
}

}  // namespace
