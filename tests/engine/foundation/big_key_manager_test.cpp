// The key manager over archives written by the big-file writer: header and
// key table in both forms, damaged files, the object table, aliases and the
// position table.
#include "tests/engine/foundation/loa_big_fixture.h"

#include <cstring>

using KovaTools::BigFileOptions;
using KovaTools::BigFileWriter;
using KovaTools::ByteWriter;
using KovaTools::Bytes;
using KovaTools::EntryOptions;
using KovaTools::MakeEntry;
using kova_test::BigFileTest;
using kova_test::Blobs;
using kova_test::Text;

namespace {

constexpr LOA_TypeId kBlob = 9673;
constexpr LOA_TypeId kOther = 20114;

class KeyManagerTest : public BigFileTest {
protected:
    void SetUp() override
    {
        BigFileTest::SetUp();
        LOA_fn_lRegisterType(&Blobs::Load, kBlob);
    }
    BIG_cl_KeyManager* Keys() { return BIG_fn_poGetKeyManager(); }
};

TEST_F(KeyManagerTest, KeysMapToTheirSortedIndex)
{
    BigFileWriter w;
    w.Add(0x9010E267, kBlob, Text("text"));
    w.Add(0x02000000, kBlob, Text("state"));
    w.Add(0x1000, kBlob, Text("low"));
    ASSERT_TRUE(OpenMain(w));
    EXPECT_EQ(Keys()->ulGetCount(), 3u);
    EXPECT_EQ(BIG_fn_lKeyToIndex(0x1000), 0);
    EXPECT_EQ(BIG_fn_lKeyToIndex(0x02000000), 1);
    EXPECT_EQ(BIG_fn_lKeyToIndex(0x9010E267), 2);
    EXPECT_EQ(BIG_fn_lKeyToIndex(0x02000001), -1);
    EXPECT_EQ(BIG_fn_lKeyToIndex(0xFFFFFFFF), -1);
    EXPECT_EQ(BIG_fn_uwGetKeyType(0x02000000), kBlob);
    EXPECT_EQ(BIG_fn_uwGetKeyType(0x12345), 0);
    EXPECT_EQ(Keys()->uwGetIndexType(-1), 0);
    BIG_st_KeyEntry stNone;
    EXPECT_FALSE(Keys()->bGetEntry(3, &stNone));
    EXPECT_EQ(AsBlob(Load(0x9010E267))->m_Payload, "text");
    EXPECT_EQ(Keys()->m_ulDataStart, 616u + 3 * 12);
}

TEST_F(KeyManagerTest, VersionBelow87FailsTheOpen)
{
    BigFileOptions o;
    o.version = 86;
    BigFileWriter w(o);
    w.Add(0x02000000, kBlob, Text("state"));
    EXPECT_FALSE(OpenMain(w));
    EXPECT_EQ(Keys()->ulGetCount(), 0u);
    EXPECT_EQ(BIG_fn_lKeyToIndex(0x02000000), -1);
}

TEST_F(KeyManagerTest, ShortOrTruncatedFilesFailTheOpen)
{
    BigFileWriter w;
    for (u32 k = 1; k <= 4; ++k)
        w.Add(k * 0x100, kBlob, Text("entry"));
    const Bytes whole = w.Build();
    struct Case {
        const char* name;
        std::size_t keep;
    };
    const Case cases[] = {
        {"empty file", 0},
        {"half a header", 300},
        {"header only", 616},
        {"key table cut", 616 + 2 * 12 + 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Write("main.big", Bytes(whole.begin(), whole.begin() + c.keep)));
        EXPECT_FALSE(OpenMainFile());
        EXPECT_EQ(Keys()->ulGetCount(), 0u);
        Keys()->vClose(true);
    }
    // The same file whole opens.
    ASSERT_TRUE(Write("main.big", whole));
    EXPECT_TRUE(OpenMainFile());
    EXPECT_EQ(Keys()->ulGetCount(), 4u);
}

TEST_F(KeyManagerTest, UnpackedFormKeepsUntypedAndLoadableEntriesOnly)
{
    LOA_fn_vAddTypeId(kOther);  // listed without a callback
    BigFileOptions o;
    o.packed = false;
    o.unpackedGapBlocks = 2;
    BigFileWriter w(o);
    w.Add(0, kBlob, Text("key zero"));
    w.Add(0x30, 0, MakeEntry({}, [] {
              EntryOptions e;
              e.references = {0x10, 0, 0, 0};
              return e;
          }()));
    w.Add(0x10, kBlob, Text("typed"));
    w.Add(0x20, kOther, Text("no callback"));
    w.Add(0x40, 31000, Text("unknown type"));
    ASSERT_TRUE(OpenMain(w));
    ASSERT_EQ(Keys()->ulGetCount(), 2u);
    EXPECT_EQ(BIG_fn_lKeyToIndex(0), -1);
    EXPECT_EQ(BIG_fn_lKeyToIndex(0x20), -1);
    EXPECT_EQ(BIG_fn_lKeyToIndex(0x40), -1);
    const s32 untyped = BIG_fn_lKeyToIndex(0x30);
    ASSERT_GE(untyped, 0);
    BIG_st_KeyEntry stUntyped;
    ASSERT_TRUE(Keys()->bGetEntry(untyped, &stUntyped));
    EXPECT_EQ(BIG_fn_ucEntryType(stUntyped), BIG_C_ucNoType);
    EXPECT_TRUE(BIG_fn_bIsAlias(untyped));
    EXPECT_FALSE(BIG_fn_bIsAlias(BIG_fn_lKeyToIndex(0x10)));
    EXPECT_EQ(Keys()->m_ulDataStart, 616u + 5 * 96 + 2 * 64);
    // The alias forwards to its first key; the typed entry reads from the
    // data start of the unpacked form.
    EXPECT_EQ(AsBlob(Load(0x30))->m_Payload, "typed");
}

TEST_F(KeyManagerTest, PositionTableCopyIsTheSmallestBeyondTheReference)
{
    BigFileWriter w;
    w.Add(0x02000000, kBlob, Text("state"));
    w.AddWithCopies(0x500, kBlob, Text("copied"), 3);
    ASSERT_TRUE(OpenMain(w));
    BIG_fn_vLoadPositionTableAtStart();
    const BIG_st_PositionTable* t = BIG_fn_pstGetPositionTable();
    ASSERT_EQ(t->m_ulCount, 3u);
    const u32 p0 = t->m_pulPositions[0], p1 = t->m_pulPositions[1], p2 = t->m_pulPositions[2];
    ASSERT_TRUE(p0 < p1 && p1 < p2);
    BIG_st_KeyEntry stCopied;
    ASSERT_TRUE(Keys()->bGetEntryOfKey(0x500, &stCopied));
    const u32 code = stCopied.m_ulPosition;
    ASSERT_EQ(code >> 24, 0xFEu);
    const u32 start = Keys()->m_ulDataStart;
    EXPECT_EQ(BIG_fn_vResolvePosition(code, p0), start + p1);
    EXPECT_EQ(BIG_fn_vResolvePosition(code, p1 + 1), start + p2);
    EXPECT_EQ(BIG_fn_vResolvePosition(code, p0 - 1), start + p0);
    EXPECT_EQ(BIG_fn_vResolvePosition(code, p2), start + p0);  // none beyond: the first
    // A code that names positions beyond the table locates nothing.
    EXPECT_EQ(BIG_fn_vResolvePosition(0xFE000000u | (2u << 18) | 7u, 0), BIG_C_ulNoPosition);
    EXPECT_EQ(AsBlob(Load(0x500))->m_Payload, "copied");
    // A request that adds a reference to the table counts in the object's own
    // count, not in the table's.
    void* object = nullptr;
    EXPECT_TRUE(LOA_fn_bAcquireKey(0x1000, &object, nullptr));
    EXPECT_EQ(t->m_ulCount, 3u);
    EXPECT_EQ(static_cast<BIG_st_LoadedPositionTable*>(object)->m_uwRefCount, 1);
}

TEST_F(KeyManagerTest, ObjectTableRecordsAndForgets)
{
    BigFileWriter w;
    for (u32 k = 1; k <= 100; ++k)
        w.Add(k * 16, kBlob, Text("x"));
    ASSERT_TRUE(OpenMain(w));
    int a = 0, b = 0;
    EXPECT_FALSE(BIG_fn_bSetLoadedObject(100, &a));  // no such index
    EXPECT_TRUE(BIG_fn_bSetLoadedObject(5, &a));
    EXPECT_TRUE(BIG_fn_bSetLoadedObject(5, &a));
    EXPECT_EQ(Keys()->lObjectToIndex(&a), 5);
    EXPECT_EQ(BIG_fn_lGetKeyOfObject(&a), 6u * 16);
    EXPECT_TRUE(BIG_fn_bSetLoadedObject(5, &b));  // replaces: a is no longer found
    EXPECT_EQ(Keys()->lObjectToIndex(&a), -1);
    EXPECT_EQ(Keys()->lObjectToIndex(nullptr), -1);
    EXPECT_TRUE(BIG_fn_bForgetObject(&b));
    EXPECT_FALSE(BIG_fn_bForgetObject(&b));
    EXPECT_EQ(Keys()->pGetObject(5), nullptr);
    EXPECT_FALSE(BIG_fn_bSetLoadedObject(5, nullptr));
}

// Entries appended (a pack linked in) move both tables: objects recorded
// before are found by index and by address afterwards, before any sort.
TEST_F(KeyManagerTest, ObjectsRecordedBeforeTheTablesGrowAreStillFound)
{
    BigFileWriter w;
    for (u32 k = 1; k <= 8; ++k)
        w.Add(k * 16, kBlob, Text("x"));
    ASSERT_TRUE(OpenMain(w));
    int a = 0;
    ASSERT_TRUE(BIG_fn_bSetLoadedObject(3, &a));
    const BIG_st_KeyEntry astMore[] = {{0, 0x5000, 0}, {0, 0x5010, 0}};
    ASSERT_TRUE(Keys()->bAppendEntries(astMore, 2));
    EXPECT_EQ(Keys()->ulGetCount(), 10u);
    EXPECT_EQ(Keys()->pGetObject(3), &a);
    EXPECT_EQ(Keys()->pGetObject(9), nullptr);
    EXPECT_EQ(Keys()->lObjectToIndex(&a), 3);
    EXPECT_EQ(BIG_fn_lGetKeyOfObject(&a), 4u * 16);
    EXPECT_TRUE(BIG_fn_bForgetObject(&a));
}

// A growth whose table sizes wrap 32 bits would make small blocks and copy
// the whole table past them: it is refused, and the tables stay as they were.
// Each total makes the object table's size (8 bytes an entry) wrap; the first
// wraps the key table's (12) too.
TEST_F(KeyManagerTest, AGrowthWhoseTableSizesWrapIsRefused)
{
    BigFileWriter w;
    for (u32 k = 1; k <= 3; ++k)
        w.Add(k * 16, kBlob, Text("x"));
    ASSERT_TRUE(OpenMain(w));
    int a = 0;
    ASSERT_TRUE(BIG_fn_bSetLoadedObject(1, &a));
    // Never read: the count is refused before anything is copied.
    const BIG_st_KeyEntry astMore[1] = {{0, 0x5000, 0}};
    for (const u32 ulTotal : {0x40000001u, 0x20000003u, 0x20000010u}) {
        SCOPED_TRACE(ulTotal);
        EXPECT_FALSE(Keys()->bAppendEntries(astMore, ulTotal - 3));
        EXPECT_FALSE(Keys()->bAppendEntriesSorted(astMore, ulTotal - 3));
        EXPECT_EQ(Keys()->ulGetCount(), 3u);
        EXPECT_EQ(BIG_fn_lKeyToIndex(0x30), 2);
        EXPECT_EQ(Keys()->pGetObject(1), &a);
        EXPECT_EQ(BIG_fn_lGetKeyOfObject(&a), 0x20u);
    }
    EXPECT_TRUE(BIG_fn_bForgetObject(&a));
}

TEST_F(KeyManagerTest, OpenEntryPreparesOnlyTheIndexWhoseBytesWereHandedOver)
{
    BigFileWriter w;
    EntryOptions o;
    o.references = {0x77, 0x88, 0x99, 0xAA};
    w.Add(0x10, 0, MakeEntry({}, o));
    w.Add(0x20, kBlob, Text("payload"));
    ASSERT_TRUE(OpenMain(w));
    Bytes alias = MakeEntry({}, o);
    Bytes text = Text("payload");
    EXPECT_EQ(Keys()->ulOpenEntry(0), 0u);  // nothing handed over
    EXPECT_EQ(BIG_fn_lGetAliasTarget(0), 0xFFFFFFFFu);
    BIG_fn_vSetRawData(alias.data(), 0);
    EXPECT_EQ(BIG_fn_lGetAliasTarget(0), 0x77u);
    BIG_fn_vSetRawData(text.data(), 1);
    EXPECT_EQ(Keys()->ulOpenEntry(1), 7u);
    EXPECT_EQ(BIG_fn_lGetAliasTarget(1), 0xFFFFFFFFu);  // a payload: not an alias
    EXPECT_EQ(Keys()->ulOpenEntry(0), 0u);
    BIG_fn_vSetRawData(nullptr, -1);
}

}  // namespace
