// Packs under "DLC": discovery, linking into the main key table, pack order,
// and loose files that pack folders override.
#include "tests/engine/foundation/loa_big_fixture.h"
#include "engine/foundation/big_packs.h"
#include "tests/common/error_log.h"

#include <limits>

using KovaTools::BigFileOptions;
using KovaTools::BigFileWriter;
using KovaTools::ByteWriter;
using KovaTools::Bytes;
using KovaTools::MakeEntry;
using kova_test::BigFileTest;
using kova_test::Blobs;
using kova_test::Text;

namespace {

constexpr LOA_TypeId kBlob = 9673;

Bytes AsBytes(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

class PackTest : public BigFileTest {
protected:
    void SetUp() override
    {
        BigFileTest::SetUp();
        LOA_fn_lRegisterType(&Blobs::Load, kBlob);
        BigFileWriter main;
        main.Add(0x100, kBlob, Text("main shared"));
        main.Add(0x200, kBlob, Text("main only"));
        ASSERT_TRUE(Write("main.big", main.Build()));
    }
    // A pack folder DLC/<folder> holding <file> with the given order.
    void WritePack(const std::string& folder, const std::string& file, u32 order, u8 enabled,
                   const std::vector<std::pair<BIG_Key, std::string>>& entries)
    {
        BigFileOptions o;
        o.packOrder = order;
        o.enabled = enabled;
        BigFileWriter w(o);
        for (const auto& [key, text] : entries)
            w.Add(key, kBlob, Text(text));
        ASSERT_TRUE(Write("DLC/" + folder + "/" + file, w.Build()));
    }
    std::string Payload(BIG_Key key)
    {
        void* object = Load(key);
        return object ? AsBlob(object)->m_Payload : "<none>";
    }
};

TEST_F(PackTest, DiscoveryReadsHeaderTextTableAndInfo)
{
    WritePack("Extra", "b.big", 5, 1, {{0x300, "x"}});
    ASSERT_TRUE(Write("DLC/Extra/a.big", Bytes(10, 0)));  // first by name: too short to be a pack
    ASSERT_TRUE(Write("DLC/Extra/English.str", AsBytes("t")));
    ASSERT_TRUE(Write("DLC/Extra/sp.txt", AsBytes("12\n-3\nThe Extra Pack\n")));
    WritePack("Off", "off.big", 1, 0, {{0x100, "disabled"}});
    ASSERT_TRUE(Write("DLC/NoPack/readme.txt", AsBytes("nothing")));
    BIG_fn_vFindBigFiles();
    const BIG_st_PackTable* t = BIG_fn_pstGetPackTable();
    // "Extra" has no usable pack file: a.big is first by name and too short.
    ASSERT_EQ(t->m_ucCount, 1u);
    const BIG_st_Pack& off = t->m_astPacks[0];
    EXPECT_STREQ(off.m_szFolder, "DLC\\Off\\");
    EXPECT_STREQ(off.m_szName, "off.big");
    EXPECT_EQ(off.m_ulOrder, 1u);
    EXPECT_EQ(off.m_bEnabled, 0);
    EXPECT_EQ(off.m_bHasTextTable, 0);
    EXPECT_EQ(off.m_lFirstNumber, 0);
    EXPECT_STREQ(off.m_szTitle, "");

    std::filesystem::remove(Host("DLC/Extra/a.big"));
    BIG_fn_vFindBigFiles();
    ASSERT_EQ(t->m_ucCount, 2u);
    const BIG_st_Pack& extra = t->m_astPacks[1];
    EXPECT_STREQ(extra.m_szName, "b.big");
    EXPECT_EQ(extra.m_ulOrder, 5u);
    EXPECT_EQ(extra.m_bEnabled, 1);
    EXPECT_EQ(extra.m_bHasTextTable, 1);
    EXPECT_EQ(extra.m_lFirstNumber, 12);
    EXPECT_EQ(extra.m_lSecondNumber, -3);
    EXPECT_STREQ(extra.m_szTitle, "The Extra Pack");
}

// A pack's numbers written past 32 bits are held at the nearest a number
// holds, not cut to their low bits (12 and -3 here).
TEST_F(PackTest, PackNumbersPastTheirRangeAreHeld)
{
    WritePack("Big", "b.big", 1, 1, {{0x300, "x"}});
    ASSERT_TRUE(Write("DLC/Big/sp.txt", AsBytes("4294967308\n-4294967299\nThe Big Pack\n")));
    BIG_fn_vFindBigFiles();
    const BIG_st_PackTable* t = BIG_fn_pstGetPackTable();
    ASSERT_EQ(t->m_ucCount, 1u);
    EXPECT_EQ(t->m_astPacks[0].m_lFirstNumber, std::numeric_limits<s32>::max());
    EXPECT_EQ(t->m_astPacks[0].m_lSecondNumber, std::numeric_limits<s32>::min());
    EXPECT_STREQ(t->m_astPacks[0].m_szTitle, "The Big Pack");
}

TEST_F(PackTest, SharedKeysReadFromThePackAndNewKeysAreAdded)
{
    WritePack("One", "one.big", 1, 1, {{0x100, "pack shared"}, {0x50, "pack new"}});
    BIG_fn_vFindBigFiles();
    ASSERT_TRUE(OpenMainFile());
    BIG_fn_vOpenPacks(false);
    EXPECT_EQ(BIG_fn_poGetKeyManager()->ulGetCount(), 3u);
    EXPECT_EQ(BIG_fn_lKeyToIndex(0x50), 0);  // sorted in
    EXPECT_EQ(Payload(0x100), "pack shared");
    EXPECT_EQ(Payload(0x50), "pack new");
    EXPECT_EQ(Payload(0x200), "main only");
    const BIG_st_EntryPosition p = BIG_fn_llGetEntryPosition(BIG_fn_lKeyToIndex(0x100));
    EXPECT_EQ(p.m_lFile, 0);
}

TEST_F(PackTest, PacksSortByOrderAndTheLaterPackWins)
{
    // Listed in either order, "Alpha" (order 7) comes after "Zeta" (order 3).
    WritePack("Alpha", "alpha.big", 7, 1, {{0x100, "alpha"}, {0x400, "alpha new"}});
    WritePack("Zeta", "zeta.big", 3, 1, {{0x100, "zeta"}, {0x400, "zeta new"}, {0x500, "zeta only"}});
    WritePack("Disabled", "d.big", 9, 0, {{0x100, "disabled"}});
    BIG_fn_vFindBigFiles();
    const BIG_st_PackTable* t = BIG_fn_pstGetPackTable();
    ASSERT_EQ(t->m_ucCount, 3u);
    EXPECT_STREQ(t->m_astPacks[0].m_szName, "zeta.big");
    EXPECT_STREQ(t->m_astPacks[1].m_szName, "alpha.big");
    ASSERT_TRUE(OpenMainFile());
    BIG_fn_vOpenPacks(false);
    EXPECT_EQ(BIG_fn_poGetPackKeyManager(2), nullptr);  // disabled: never opened
    EXPECT_EQ(Payload(0x100), "alpha");
    EXPECT_EQ(Payload(0x400), "alpha new");
    EXPECT_EQ(Payload(0x500), "zeta only");
    EXPECT_EQ(BIG_fn_poGetKeyManager()->ulGetCount(), 4u);

    // Opening the packs again (the main table kept: its objects are loaded)
    // links the same entries again.
    BIG_fn_vOpenPacks(true);
    EXPECT_EQ(BIG_fn_poGetKeyManager()->ulGetCount(), 4u);
    EXPECT_EQ(Payload(0x100), "alpha");
}

// A script opens every pack again during play: objects already loaded keep
// their keys and are not loaded a second time, and the refused reread of the
// main table says why. With nothing loaded the main table is read again and
// the packs linked anew.
TEST_F(PackTest, OpeningThePacksAgainKeepsTheKeysOfLoadedObjects)
{
    WritePack("Zeta", "zeta.big", 3, 1, {{0x100, "zeta"}, {0x500, "zeta only"}});
    BIG_fn_vFindBigFiles();
    ASSERT_TRUE(OpenMainFile());
    BIG_fn_vOpenPacks(false);
    void* pShared = Load(0x100);
    void* pOwn = Load(0x200);
    void* pLinked = Load(0x500);
    ASSERT_EQ(AsBlob(pShared)->m_Payload, "zeta");
    ASSERT_EQ(AsBlob(pLinked)->m_Payload, "zeta only");
    const u32 ulLoads = Blobs::Calls();

    kova_test::ErrorLog log(Trov::LogWarning);
    BIG_fn_vOpenPacks(true);
    EXPECT_EQ(log.Count("is not read again while 3 loaded objects"), 1u);
    for (const auto& [pObject, ulKey] :
         {std::pair<void*, BIG_Key>{pShared, 0x100}, {pOwn, 0x200}, {pLinked, 0x500}}) {
        SCOPED_TRACE(ulKey);
        EXPECT_EQ(BIG_fn_lGetKeyOfObject(pObject), ulKey);
        EXPECT_EQ(BIG_fn_pGetObjectOfKey(ulKey, kBlob), pObject);
        EXPECT_EQ(BIG_fn_pGetObjectOfKey(ulKey, kBlob + 1), nullptr) << "another type";
        EXPECT_EQ(Load(ulKey), pObject);
    }
    EXPECT_EQ(Blobs::Calls(), ulLoads) << "nothing loaded twice";
    EXPECT_EQ(BIG_fn_poGetKeyManager()->ulGetCount(), 3u);

    for (void* pObject : {pShared, pOwn, pLinked})
        ASSERT_TRUE(BIG_fn_bForgetObject(pObject));
    log.Errors().clear();
    BIG_fn_vOpenPacks(true);
    EXPECT_EQ(log.Count("is not read again"), 0u);
    EXPECT_EQ(BIG_fn_poGetKeyManager()->ulGetCount(), 3u);
    EXPECT_EQ(Payload(0x100), "zeta");
    EXPECT_EQ(Blobs::Calls(), ulLoads + 1);
}

// A pack a script enables and opens during play names a key the main table
// has loaded, as data of another type: the object loaded under the key stays
// what it is, so the key must not answer for the other type with it (a
// texture handed out as a material), nor its object be reported as that type.
TEST_F(PackTest, APackLinkedInPlayDoesNotRetypeALoadedObject)
{
    constexpr LOA_TypeId kOther = kBlob + 1;
    LOA_fn_lRegisterType(&Blobs::Load, kOther);
    BigFileOptions o;
    o.packOrder = 1;
    o.enabled = 0;
    BigFileWriter w(o);
    w.Add(0x100, kOther, Text("other type"));
    ASSERT_TRUE(Write("DLC/Late/late.big", w.Build()));
    BIG_fn_vFindBigFiles();
    ASSERT_TRUE(OpenMainFile());
    BIG_fn_vOpenPacks(false);
    void* pLoaded = Load(0x100);
    ASSERT_NE(pLoaded, nullptr);
    ASSERT_EQ(BIG_fn_uwGetKeyType(0x100), kBlob);

    BIG_fn_pstGetPackTable()->m_astPacks[0].m_bEnabled = 1;
    BIG_fn_vOpenPacks(true);
    EXPECT_EQ(BIG_fn_pGetObjectOfKey(0x100, kOther), nullptr) << "a blob handed out as the other type";
    EXPECT_EQ(BIG_fn_pGetObjectOfKey(0x100, kBlob), pLoaded);
    EXPECT_EQ(BIG_fn_uwGetKeyType(0x100), kBlob) << "the loaded object's key retyped";
}

TEST_F(PackTest, APackThatCannotBeOpenedIsSkipped)
{
    WritePack("Good", "good.big", 2, 1, {{0x100, "good"}});
    WritePack("Bad", "bad.big", 1, 1, {{0x100, "bad"}});
    BIG_fn_vFindBigFiles();
    // Damaged after discovery: its key table no longer fits the file.
    Bytes header(616, 0);
    header[0] = 87;
    header[2] = 1;
    header[3] = 1;
    header[4] = 50;
    ASSERT_TRUE(Write("DLC/Bad/bad.big", header));
    ASSERT_TRUE(OpenMainFile());
    BIG_fn_vOpenPacks(false);
    EXPECT_EQ(BIG_fn_poGetPackKeyManager(0), nullptr);
    EXPECT_NE(BIG_fn_poGetPackKeyManager(1), nullptr);
    EXPECT_EQ(Payload(0x100), "good");
}

TEST_F(PackTest, LooseFilesInPackFoldersOverrideTheNamedFile)
{
    WritePack("One", "one.big", 1, 1, {});
    ASSERT_TRUE(Write("DLC/One/settings.ini", AsBytes("from pack")));
    ASSERT_TRUE(Write("data/settings.ini", AsBytes("loose")));
    ASSERT_TRUE(Write("data/other.ini", AsBytes("other")));
    BIG_fn_vFindBigFiles();
    u8* data = nullptr;
    u32 size = 0;
    ASSERT_TRUE(BIG_fn_bReadLooseFile(Engine("data/settings.ini").c_str(), &data, &size));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), "from pack");
    ENG_fn_vAlignedFree16(data);
    ASSERT_TRUE(BIG_fn_bReadLooseFile(Engine("data/other.ini").c_str(), &data, &size));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), "other");
    ENG_fn_vAlignedFree16(data);
    EXPECT_FALSE(BIG_fn_bReadLooseFile(Engine("data/missing.ini").c_str(), &data, &size));
    EXPECT_EQ(data, nullptr);
}

}  // namespace
