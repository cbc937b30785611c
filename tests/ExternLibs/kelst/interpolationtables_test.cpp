/*
 * Fills one curve table by hand and checks how Interpolate turns a position into a table entry and
 * that entry into a blend of two values. The fixture creates the shared tables anew for each test
 * and fills the square curve, so a test may overwrite it. The tests then go from ordinary
 * positions to positions out of range, and last to table values out of range.
 */
#include "ExternLibs/kelst/Include/Common/kelst/interpolationtables.h"

#include <gtest/gtest.h>

#include <iterator>
#include <limits>

#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace kelst;

class KelstInterpolationTablesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InterpolationTables::Create();
        m_tables = InterpolationTables::Get();
        // The square curve, as a host fills it.
        Float32* square = m_tables->GetTable(InterpolationTables::E_SQUARE);
        // Entry i holds (i / 300) squared, so entry 150 is 22500 / 90000 = 0.25 and the last, 299,
        // is about 0.9933, just short of 1.
        for (UInt32 i = 0; i < m_tables->GetTableSize(); ++i)
            square[i] = Float32(i * i) / Float32(InterpolationTables::TABLE_SIZE * InterpolationTables::TABLE_SIZE);
    }
    void TearDown() override { InterpolationTables::Destroy(); }

    // As a member it exists before SetUp runs, so the checks for no reports cover the creation of
    // the tables too.
    kelst_test::RecordingAssertManager m_asserts;
    InterpolationTables* m_tables = nullptr;
};

TEST_F(KelstInterpolationTablesTest, TheLinearCurveIsComputedAndTheOthersReadTheirTables)
{
    EXPECT_EQ(m_tables->GetTableSize(), 300u);
    EXPECT_FLOAT_EQ(m_tables->Interpolate(10.0f, 20.0f, {0.25f, InterpolationTables::E_LINEAR}), 12.5f);
    // Position 0.5 of 300 entries is entry 150, which holds 0.25, so the blend is 10 + 0.25 * 10.
    EXPECT_FLOAT_EQ(m_tables->Interpolate(10.0f, 20.0f, {0.5f, InterpolationTables::E_SQUARE}), 12.5f);
    EXPECT_EQ(m_tables->GetTable(InterpolationTables::E_NONE), nullptr);
    EXPECT_EQ(m_tables->GetTable(InterpolationTables::E_LINEAR), nullptr);
    EXPECT_NE(m_tables->GetTable(InterpolationTables::E_CIRCLE_DECEL), nullptr);
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

TEST_F(KelstInterpolationTablesTest, APositionOfOneOrMoreTakesTheLastEntryAndCurveZeroIsReported)
{
    const Float32 last = m_tables->GetTable(InterpolationTables::E_SQUARE)[299];
    // The end value itself is not reached: the last entry gives about 9.933, not 10.
    EXPECT_FLOAT_EQ(m_tables->Interpolate(0.0f, 10.0f, {1.0f, InterpolationTables::E_SQUARE}), 10 * last);
    EXPECT_FLOAT_EQ(m_tables->Interpolate(0.0f, 10.0f, {7.5f, InterpolationTables::E_SQUARE}), 10 * last);
    EXPECT_TRUE(m_asserts.GetReports().empty());
    // Without a curve the blend stays at its start value, 3.
    EXPECT_EQ(m_tables->Interpolate(3.0f, 10.0f, {0.5f, InterpolationTables::E_NONE}), 3);
    EXPECT_TRUE(m_asserts.Has("tableIndex != E_NONE"));
}

// A key-frame position a damaged file holds: it is bounded before it becomes
// an index (NaN and negatives the first entry, past the range the last).
TEST_F(KelstInterpolationTablesTest, APositionOfAnyValueReadsAnEntryOfTheTable)
{
    const Float32* square = m_tables->GetTable(InterpolationTables::E_SQUARE);
    const Float32 first = square[0], last = square[299];
    const Float32 fNaN = std::numeric_limits<Float32>::quiet_NaN(), fInf = std::numeric_limits<Float32>::infinity();
    struct Case {
        Float32 position, weight;
    };
    // The finite cases matter as much as NaN and infinity: 14316558 * 300 is 4294967400, more than
    // 32 unsigned bits hold, and must still give the last entry.
    for (const Case c : {Case{fNaN, first}, Case{fInf, last}, Case{-fInf, first}, Case{1.0e38f, last},
                         Case{-1.0e38f, first}, Case{14316558.0f, last}, Case{-0.5f, first}}) {
        EXPECT_FLOAT_EQ(m_tables->Interpolate(0.0f, 10.0f, {c.position, InterpolationTables::E_SQUARE}), 10 * c.weight)
            << c.position;
    }
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

// A curve the host filled with values past its ends, or not numbers at all:
// the blend stops at the type's ends instead of wrapping.
TEST_F(KelstInterpolationTablesTest, ACurvePastItsEndsBlendsWithinTheTypesRange)
{
    Float32* square = m_tables->GetTable(InterpolationTables::E_SQUARE);
    const Float32 odd[] = {4.0f, -4.0f, std::numeric_limits<Float32>::infinity(),
                           std::numeric_limits<Float32>::quiet_NaN()};
    struct Expected {
        Int16 m_wide;
        UInt8 m_byte;
        Int8 m_signed;
    };
    // One row for each value in odd, in the same order. A weight of 4 over the Int16 range would
    // give -32768 + 4 * 65535 = 229372, so it stops at 32767; NaN ends at the low end, as -4 does.
    const Expected expected[] = {{0x7FFF, 0xFF, 0x7F}, {-0x8000, 0, -0x80}, {0x7FFF, 0xFF, 0x7F}, {-0x8000, 0, -0x80}};
    for (size_t i = 0; i < std::size(odd); ++i) {
        SCOPED_TRACE(i);
        // The whole table gets the value, so the result does not depend on which entry the
        // position picks.
        for (UInt32 e = 0; e < m_tables->GetTableSize(); ++e)
            square[e] = odd[i];
        const InterpolationRecord record{0.5f, InterpolationTables::E_SQUARE};
        EXPECT_EQ(m_tables->Interpolate(Int16(-0x8000), Int16(0x7FFF), record), expected[i].m_wide);
        EXPECT_EQ(m_tables->Interpolate(UInt8(0), UInt8(0xFF), record), expected[i].m_byte);
        EXPECT_EQ(m_tables->Interpolate(Int8(-0x80), Int8(0x7F), record), expected[i].m_signed);
    }
}

}  // namespace
