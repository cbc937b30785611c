// The bank list files: the magic, records with no objects, repeated keys and
// a file cut short.
#include "engine/sound/snd_bank_lists.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/engine/sound/snd_bank_fixture.h"

using namespace kova_test;
using KovaTools::BankListRecord;

namespace {

// Bank list files are written to the test drive, read into a list and checked by key lookup and by
// the order of the nodes. No sound context is needed, so the fixture builds on the big file one
// alone. Read does not clear the list first, so a second read in one test meets what the first
// left there.
class BankListTest : public BigFileTest {
protected:
    void TearDown() override
    {
        SND_fn_vFreeBankList(m_pList);
        BigFileTest::TearDown();
    }
    bool Read(const KovaTools::Bytes& bytes)
    {
        EXPECT_TRUE(Write("list.dat", bytes));
        return SND_fn_bReadBankList(Engine("list.dat").c_str(), m_pList);
    }
    std::vector<u32> Ids(u32 ulKey) const
    {
        u32 ulCount = 0;
        const u32* pulIds = SND_fn_pulGetBankObjects(m_pList, ulKey, &ulCount);
        return pulIds ? std::vector<u32>(pulIds, pulIds + ulCount) : std::vector<u32>{};
    }
    std::vector<u32> Keys() const
    {
        std::vector<u32> keys;
        // Walks the nodes directly, so the result shows their stored order, which a lookup by key
        // would hide.
        for (u32 i = 0; i < m_pList->m_ulCount; ++i)
            keys.push_back(m_pList->m_pstNodes[i].m_ulKey);
        return keys;
    }

    SND_st_BankList* m_pList = SND_fn_pstNewBankList();
};

TEST_F(BankListTest, RecordsMapKeysToTheirIdsInUnsignedOrderAndTheLastRecordOfAKeyWins)
{
    ASSERT_TRUE(Read(KovaTools::WriteBankList({{0x90000000u, {7}},
                                               {5, {1, 2, 3}},
                                               {6, {}},
                                               {5, {9, 8}},
                                               {0x10, {0x20000001u, 0x50000000u}}})));
    // As a signed number 0x90000000 would come before 5. Key 5 appears once, and its second record
    // replaces the first instead of adding to it.
    EXPECT_EQ(Keys(), (std::vector<u32>{5, 0x10, 0x90000000u}));
    EXPECT_EQ(Ids(5), (std::vector<u32>{9, 8}));
    EXPECT_EQ(Ids(0x10), (std::vector<u32>{0x20000001u, 0x50000000u}));
    // A record without objects creates nothing.
    u32 ulCount = 99;
    // The count starts at 99 to show that a failed lookup still writes zero.
    EXPECT_EQ(SND_fn_pulGetBankObjects(m_pList, 6, &ulCount), nullptr);
    EXPECT_EQ(ulCount, 0u);
}

TEST_F(BankListTest, AnotherMagicOrAMissingFileLeavesTheListAsItWas)
{
    ASSERT_TRUE(Read(KovaTools::WriteBankList({{1, {10}}})));
    EXPECT_FALSE(Read(KovaTools::WriteBankList({{2, {20}}}, 0x0013D4BE)));
    EXPECT_FALSE(SND_fn_bReadBankList(Engine("absent.dat").c_str(), m_pList));
    // Key 1 surviving shows that a refused file neither clears the list nor adds to it.
    EXPECT_EQ(Keys(), (std::vector<u32>{1}));
    EXPECT_EQ(Ids(1), (std::vector<u32>{10}));
}

TEST_F(BankListTest, AShortFileReadsZerosForWhatIsMissing)
{
    // The second record's last id is cut in the middle; the third record
    // and the bank count's further records are missing altogether.
    KovaTools::Bytes bytes = KovaTools::WriteBankList({{1, {10, 11}}, {2, {20, 21, 22}}, {3, {30}}}, 0x0013D4BF, 40);
    // The third record is a key, a count and one id, 12 bytes; two more bytes cut the id 22 in
    // half, and it reads as 0.
    bytes.erase(bytes.end() - 4 * 3 - 2, bytes.end());
    ASSERT_TRUE(Read(bytes));
    EXPECT_EQ(Keys(), (std::vector<u32>{1, 2}));
    EXPECT_EQ(Ids(1), (std::vector<u32>{10, 11}));
    EXPECT_EQ(Ids(2), (std::vector<u32>{20, 21, 0}));
}

TEST_F(BankListTest, AnObjectCountPastTheEndKeepsOnlyWhatTheFileHolds)
{
    KovaTools::ByteWriter w;
    // Eight bytes follow the huge count, so two ids are kept and the rest are not filled with
    // zeros.
    w.U32(KovaTools::kBankListMagic).U32(1).U32(4).U32(0xFFFFFFF0u).U32(41).U32(42);
    ASSERT_TRUE(Read(w.Take()));
    EXPECT_EQ(Ids(4), (std::vector<u32>{41, 42}));
}

}  // namespace
