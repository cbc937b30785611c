/*
 * Checks Id::Hash against known CRC-32 values and ties the value 0 to the invalid identifier,
 * which a default Id, the empty name and a null name give alike, the null one with an assert
 * report.
 */
#include "ExternLibs/kelst/Include/Common/kelst/id.h"

#include <gtest/gtest.h>

#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using kelst::Id;

struct HashCase {
    const char* m_name;
    kelst::UInt32 m_value;
};

TEST(KelstId, HashIsTheStandardCrc32OfTheName)
{
    const HashCase cases[] = {
        {"123456789", 0xCBF43926u},
        {"abc", 0x352441C2u},
        {"", 0u},
    };
    for (const HashCase& c : cases)
        EXPECT_EQ(Id::Hash(c.m_name).GetValue(), c.m_value) << '"' << c.m_name << '"';
}

TEST(KelstId, TheEmptyNameGivesTheInvalidIdentifier)
{
    EXPECT_FALSE(Id::Hash("").IsValid());
    EXPECT_FALSE(Id().IsValid());
    EXPECT_TRUE(Id::Hash("Page").IsValid());
}

TEST(KelstId, NamesAreNotCaseFolded)
{
    EXPECT_NE(Id::Hash("Page"), Id::Hash("page"));
    EXPECT_EQ(Id::Hash("Page"), Id::Hash("Page"));
}

TEST(KelstId, ANullNameReportsAndGivesTheInvalidIdentifier)
{
    kelst_test::RecordingAssertManager asserts;
    EXPECT_FALSE(Id::Hash(nullptr).IsValid());
    // This ends the test when no report came, so that the lines below do not index an empty list.
    ASSERT_EQ(asserts.GetReports().size(), 1u);
    EXPECT_EQ(asserts.GetReports()[0].m_expression, "str");
    EXPECT_EQ(asserts.GetReports()[0].m_file, "id");
}

}  // namespace
