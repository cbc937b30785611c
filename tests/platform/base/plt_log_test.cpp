// A line longer than the log's buffer is cut, but never joined to the next:
// it ends with a mark and its newline.
#include "platform/base/plt_log.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/common/plt_said.h"

namespace {

TEST(PLT_Log, ALineLongerThanTheBufferIsCutMarkedAndEnded)
{
    struct Case {
        std::size_t m_ulLength;  // of the argument
        bool m_bCut;
    };
    const Case aCases[] = {{10, false}, {1022, false}, {1023, true}, {4000, true}};
    kova_test::PltSaid oSaid;
    for (const Case& c : aCases) {
        kova_test::PltSaid::Lines().clear();
        const std::string sArgument(c.m_ulLength, 'x');
        PLT_fn_vLogF(PLT_C_ulLogError, "%s\n", sArgument.c_str());
        ASSERT_EQ(kova_test::PltSaid::Lines().size(), 1u);
        const std::string& sLine = kova_test::PltSaid::Lines()[0];
        EXPECT_LT(sLine.size(), 1024u) << c.m_ulLength;
        EXPECT_EQ(sLine.back(), '\n') << c.m_ulLength;
        EXPECT_EQ(sLine.find('\n'), sLine.size() - 1) << c.m_ulLength;
        EXPECT_EQ(sLine == sArgument + "\n", !c.m_bCut) << c.m_ulLength;
        if (c.m_bCut) {
            EXPECT_EQ(sLine.substr(sLine.size() - 4), "\xE2\x80\xA6\n") << c.m_ulLength;
        }
    }
}

// The mark never splits a character of several bytes.
TEST(PLT_Log, TheMarkIsPutBetweenCharacters)
{
    kova_test::PltSaid oSaid;
    std::string sArgument;
    while (sArgument.size() < 2000)
        sArgument += "\xC3\xA9";  // é
    for (int lShift = 0; lShift < 2; ++lShift) {
        kova_test::PltSaid::Lines().clear();
        PLT_fn_vLogF(PLT_C_ulLogError, "%.*s%s\n", lShift, "a", sArgument.c_str());
        ASSERT_EQ(kova_test::PltSaid::Lines().size(), 1u);
        const std::string& sLine = kova_test::PltSaid::Lines()[0];
        const std::string sBody = sLine.substr(lShift, sLine.size() - lShift - 4);
        ASSERT_EQ(sBody.size() % 2, 0u) << lShift;
        EXPECT_EQ(sBody, sArgument.substr(0, sBody.size())) << lShift;
        EXPECT_EQ(sLine.substr(sLine.size() - 4), "\xE2\x80\xA6\n");
    }
}

}  // namespace
