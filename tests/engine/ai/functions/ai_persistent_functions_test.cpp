// The persistent AI variables through the typed call: places given in
// order on the first store, values read back with any width, marks, texts
// limited by maxlen and by their places, blocks, and every request that
// would reach outside the store refused without a byte written.
#include "engine/ai/functions/ai_persistent_functions.h"

#include "engine/ai/ai_persistent.h"
#include "tests/engine/ai/functions/ai_engine_call.h"

#include <cstring>
#include <memory>
#include <string>

namespace kova_test {
namespace {

using E = EngineCall;
constexpr u8 W = AI_C_ucKindWord;

class PersistentFunctions : public EngineCallTest {
protected:
    void SetUp() override
    {
        EngineCallTest::SetUp();
        ASSERT_EQ(AI_fn_pstGetPersistentStore(), nullptr);
        ASSERT_TRUE(AI_fn_bCreatePersistentStore());
        m_pStore = AI_fn_pstGetPersistentStore();
    }
    void TearDown() override
    {
        AI_fn_vFreePersistentStore();
        EngineCallTest::TearDown();
    }
    bool Marked(u32 ulOffset) const { return (m_pStore->m_aucMarks[ulOffset >> 3] >> (ulOffset & 7)) & 1; }
    std::string Text(u32 ulCell)
    {
        const char* sz = static_cast<const char*>(Trov::CellToPointer(ulCell));
        return sz ? sz : "(null)";
    }
    // A copy of the whole store, to show that nothing changed.
    std::unique_ptr<AI_st_PersistentStore> Snapshot() const
    {
        auto p = std::make_unique<AI_st_PersistentStore>();
        std::memcpy(p.get(), m_pStore, sizeof *p);
        return p;
    }
    bool Unchanged(const AI_st_PersistentStore& before) const
    {
        return std::memcmp(&before, m_pStore, sizeof before) == 0;
    }

    AI_st_PersistentStore* m_pStore = nullptr;
};

TEST_F(PersistentFunctions, PlacesFollowOneAnotherAndAreReadWithAnyWidth)
{
    Call()(1549, W, {7, 0x141});
    Call()(2853, W, {9, E::Cell(Call().Vector(1, 2, 3))});
    EXPECT_EQ(m_pStore->m_awIdOffsets[7], 0);
    EXPECT_EQ(m_pStore->m_awIdOffsets[9], 4);
    EXPECT_EQ(m_pStore->m_wNextFree, 16);
    Call().ExpectAnswers({
        {1542, W, {7}, 0x41},
        {1547, W, {0x10007}, 0x41},  // the number's low 16 bits
        {1540, W, {7}, 0x41},
        {1541, W, {8}, 0},  // never stored
        {2858, W, {9}, E::Cell(m_pStore->m_aucData + 4)},
        {2858, W, {8}, 0},
    });
    const CallResult v = Call()(1544, AI_C_ucKindVector, {9});
    EXPECT_EQ(v.Vector().x, 1.0f);
    EXPECT_EQ(v.Vector().z, 3.0f);

    // Stored again in place: nothing new is given.
    Call()(2851, W, {7, E::Int(-2)});
    Call()(2852, W, {10, E::Float(0.5f)});
    Call()(2850, W, {11, 0x18000});
    EXPECT_EQ(m_pStore->m_wNextFree, 24);
    Call().ExpectAnswers({
        {1542, W, {7}, E::Int(-2)},
        {1540, W, {7}, E::Int(-2)},
        {1543, AI_C_ucKindFloat, {10}, E::Float(0.5f)},
        {1541, W, {11}, E::Int(-32768)},
    });
}

TEST_F(PersistentFunctions, MarksAreSetOnlyWhereAValueIs)
{
    Call()(2854, W, {3, 5});
    Call()(1549, W, {4, 1});
    EXPECT_TRUE(Marked(0));
    EXPECT_FALSE(Marked(4));
    EXPECT_EQ(Call()(1546, W, {4}).Int(), 1);
    EXPECT_TRUE(Marked(4));
    // A number never stored answers 0 and marks nothing.
    const auto before = Snapshot();
    EXPECT_EQ(Call()(1545, W, {6}).Int(), 0);
    EXPECT_TRUE(Unchanged(*before));

    Call()(1535, W, {100, 9});
    EXPECT_TRUE(Marked(100));
    EXPECT_EQ(Call()(1525, W, {100}).Int(), 9);
    EXPECT_EQ(Call()(1526, W, {200}).Int(), 0);
    EXPECT_TRUE(Marked(200));
}

TEST_F(PersistentFunctions, RawOffsetsInsideTheDataAreaOnly)
{
    Call()(1530, W, {100, 0x1FF});
    Call()(1531, W, {102, 0x18001});
    Call()(1532, W, {104, 0x12345678});
    Call()(1533, W, {108, E::Float(2.5f)});
    Call()(1534, W, {112, E::Cell(Call().Vector(4, 5, 6))});
    Call()(1537, W, {16380, 7});
    Call().ExpectAnswers({
        {1520, W, {100}, E::Int(-1)},
        {1521, W, {102}, E::Int(-32767)},
        {1522, W, {104}, 0x12345678},
        {1527, W, {16380}, 7},
        {1523, AI_C_ucKindFloat, {108}, E::Float(2.5f)},
        {1529, W, {16383}, E::Cell(m_pStore->m_aucData + 16383)},
        {1529, W, {16384}, 0},
        {1529, W, {E::Int(-1)}, 0},
        {1522, W, {16381}, 0},
        {1522, W, {E::Int(-4)}, 0},
    });
    EXPECT_EQ(Call()(1524, AI_C_ucKindVector, {112}).Vector().y, 5.0f);

    const auto before = Snapshot();
    Call()(1532, W, {16383, E::Int(-1)});
    Call()(1530, W, {16384, 1});
    Call()(1531, W, {E::Int(-1), 1});
    Call()(1536, W, {16382, 1});
    Call()(1534, W, {16376, E::Cell(Call().Vector(1, 1, 1))});
    EXPECT_TRUE(Unchanged(*before)) << "nothing is written outside the area";
}

TEST_F(PersistentFunctions, TextsAreLimitedByMaxlenAndByTheirPlaces)
{
    Call()(1538, W, {200, E::PoolString("hello"), 0});
    struct Case {
        u32 ulOffset, ulMaxLength;
        std::string expected;
        s32 lUnits;
    } cases[] = {
        {200, 0, "hello", 1}, {200, 1, "", 1}, {200, 3, "he", 1}, {200, 100, "hello", 1}, {16384, 0, "", -1},
    };
    for (const Case& c : cases) {
        const u32 ulCell = Call()(1528, W, {c.ulOffset, c.ulMaxLength}).Word();
        EXPECT_EQ(Text(ulCell), c.expected) << c.ulOffset << " " << c.ulMaxLength;
        EXPECT_EQ(AI_fn_lPoolStringUnits(Trov::CellToPointer(ulCell)), c.lUnits) << c.ulMaxLength;
        AI_fn_vFreeTempString(Trov::CellToPointer(ulCell));
    }
    // Cut at the end of the data area.
    Call()(1538, W, {16380, E::PoolString("abcdefgh"), 0});
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m_pStore->m_aucData + 16380)), "abc");

    // A 20-character text into a place of 10: 9 characters and a zero; the
    // next free offset moves by 12.
    const std::string twenty = "abcdefghijklmnopqrst";
    Call()(2857, W, {3, E::PoolString(twenty.c_str()), 10});
    EXPECT_EQ(m_pStore->m_wNextFree, 12);
    Call()(1549, W, {4, 0x55});
    u32 ulCell = Call()(1548, W, {3, 0}).Word();
    EXPECT_EQ(Text(ulCell), "abcdefghi");
    AI_fn_vFreeTempString(Trov::CellToPointer(ulCell));
    // Stored again with a larger limit: cut to the place, the next variable
    // keeps its value.
    Call()(2857, W, {3, E::PoolString(twenty.c_str()), 40});
    ulCell = Call()(1548, W, {3, 0}).Word();
    EXPECT_EQ(Text(ulCell), "abcdefghijk");
    AI_fn_vFreeTempString(Trov::CellToPointer(ulCell));
    EXPECT_EQ(Call()(1540, W, {4}).Int(), 0x55);

    // A limit below 1 is refused; a number never stored has no text at all.
    const auto before = Snapshot();
    Call()(2857, W, {5, E::PoolString("x"), 0});
    Call()(2857, W, {5, E::PoolString("x"), E::Int(-3)});
    EXPECT_TRUE(Unchanged(*before));
    EXPECT_EQ(Call()(1548, W, {6, 0}).Word(), 0u);
    for (const u32 ulWord : AI_g_pstStringPool->m_aulUsed)
        ASSERT_EQ(ulWord, 0u) << "every string argument was released";
}

TEST_F(PersistentFunctions, BlocksAndRefusedPlaces)
{
    auto* pOut = Call().Block<u8>(std::vector<u8>(8, 0xEE));
    Call()(2860, W, {5, E::Cell(pOut), 8});
    EXPECT_EQ(std::vector<u8>(pOut, pOut + 8), std::vector<u8>(8, 0)) << "no place: zeros";

    Call()(2861, W, {5, E::Cell(Call().Block<u8>({1, 2, 3, 4, 5, 6})), 6});
    EXPECT_EQ(m_pStore->m_wNextFree, 8);
    std::fill(pOut, pOut + 8, 0xEE);
    Call()(2860, W, {5, E::Cell(pOut), 6});
    EXPECT_EQ(std::vector<u8>(pOut, pOut + 7), (std::vector<u8>{1, 2, 3, 4, 5, 6, 0xEE}));
    // A larger block into the place of 8 is cut to it.
    Call()(1549, W, {6, 0x77});
    Call()(2861, W, {5, E::Cell(Call().Block<u8>(std::vector<u8>(12, 9))), 12});
    EXPECT_EQ(Call()(1540, W, {6}).Int(), 0x77);

    const auto before = Snapshot();
    Call()(2861, W, {7, E::Cell(Call().Block<u8>(std::vector<u8>(16384, 1))), 16384});  // would end past the area
    Call()(1549, W, {4096, 1});                                                          // no such number
    Call()(2851, W, {0xFFFF, 1});
    EXPECT_TRUE(Unchanged(*before));
    Call().ExpectAnswers({{1542, W, {4096}, 0}, {2858, W, {4096}, 0}});
}

}  // namespace
}  // namespace kova_test
