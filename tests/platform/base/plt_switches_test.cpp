// The switches' strict reading: a number is taken whole and in range, a word
// only as listed; every other value is said once, with what is used instead,
// and the switch reads as not given.
#include "platform/base/plt_switches.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/common/plt_said.h"

namespace {

// The stand-ins' lines kept while a test runs.
std::vector<std::string>& Said()
{
    return kova_test::PltSaid::Lines();
}

class PLT_Switches : public ::testing::Test {
protected:
    void SetUp() override
    {
        PLT_fn_vForgetSaidSwitchesForTest();
    }
    void TearDown() override { unsetenv("KOVA_TEST_SWITCH"); }
    kova_test::PltSaid m_oSaid;
};

TEST_F(PLT_Switches, ANumberIsTakenWholeAndInRange)
{
    struct Case {
        const char* m_szText;
        u64 m_ullMin, m_ullMax;
        bool m_bTaken;
        u64 m_ullValue;
    };
    const Case aCases[] = {
        {"300", 0, 0xFFFFFFFF, true, 300},
        {"0", 0, 0xFFFFFFFF, true, 0},
        {"4294967295", 0, 0xFFFFFFFF, true, 0xFFFFFFFF},
        {"4294967296", 0, 0xFFFFFFFF, false, 0},            // one past the range
        {"-1", 0, 0xFFFFFFFF, false, 0},                    // no sign
        {"+5", 0, 0xFFFFFFFF, false, 0},
        {"abc", 0, 0xFFFFFFFF, false, 0},
        {"12x", 0, 0xFFFFFFFF, false, 0},                   // the whole value
        {" 5", 0, 0xFFFFFFFF, false, 0},
        {"5 ", 0, 0xFFFFFFFF, false, 0},
        {"0x10", 0, 0xFFFFFFFF, false, 0},
        {"", 0, 0xFFFFFFFF, false, 0},
        {"18446744073709551615", 0, ~u64(0), true, ~u64(0)},  // 20 digits that fit
        {"18446744073709551616", 0, ~u64(0), false, 0},       // 20 digits that do not
        {"99999999999999999999", 0, 0xFFFFFFFF, false, 0},
        {"0", 1, 0xFFFFFFFF, false, 0},                      // a frame counts from 1
    };
    for (const Case& c : aCases) {
        u64 ullValue = 7;
        EXPECT_EQ(PLT_fn_bParseSwitchNumber(c.m_szText, c.m_ullMin, c.m_ullMax, &ullValue), c.m_bTaken) << c.m_szText;
        EXPECT_EQ(ullValue, c.m_bTaken ? c.m_ullValue : 7u) << c.m_szText;
    }
}

TEST_F(PLT_Switches, ABadValueIsSaidOnceWithWhatIsUsedInstead)
{
    setenv("KOVA_TEST_SWITCH", "-1", 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(PLT_fn_ulSwitchNumber("KOVA_TEST_SWITCH", 0, 100, 42, "the default is used"), 42u);
    ASSERT_EQ(Said().size(), 1u);
    EXPECT_EQ(Said()[0], "KOVA_TEST_SWITCH=-1 is not a whole number from 0 to 100: the default is used\n");

    // Another bad value is said in its turn; a good one is taken silently.
    setenv("KOVA_TEST_SWITCH", "101", 1);
    EXPECT_EQ(PLT_fn_ulSwitchNumber("KOVA_TEST_SWITCH", 0, 100, 42, "the default is used"), 42u);
    setenv("KOVA_TEST_SWITCH", "100", 1);
    EXPECT_EQ(PLT_fn_ulSwitchNumber("KOVA_TEST_SWITCH", 0, 100, 42, "the default is used"), 100u);
    setenv("KOVA_TEST_SWITCH", "", 1);
    EXPECT_EQ(PLT_fn_ulSwitchNumber("KOVA_TEST_SWITCH", 0, 100, 42, "the default is used"), 42u);
    EXPECT_EQ(Said().size(), 2u);
}

TEST_F(PLT_Switches, AWordIsTakenOnlyAsListed)
{
    static const char* const kWords[] = {"openal", "headless", "off", nullptr};
    struct Case {
        const char* m_szText;  // null: unset
        s32 m_lIndex;
        const char* m_szSaid;
    };
    const Case aCases[] = {
        {nullptr, -1, nullptr},
        {"", -1, nullptr},
        {"openal", 0, nullptr},
        {"off", 2, nullptr},
        {"garbage", -2, "KOVA_TEST_SWITCH=garbage is none of openal, headless or off: no sound device\n"},
        {"Off", -2, "KOVA_TEST_SWITCH=Off is none of openal, headless or off: no sound device\n"},
        {"off ", -2, "KOVA_TEST_SWITCH=off  is none of openal, headless or off: no sound device\n"},
    };
    for (const Case& c : aCases) {
        Said().clear();
        if (c.m_szText)
            setenv("KOVA_TEST_SWITCH", c.m_szText, 1);
        else
            unsetenv("KOVA_TEST_SWITCH");
        // Read as a device would be made three times: said once.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(PLT_fn_lSwitchWord("KOVA_TEST_SWITCH", kWords, "no sound device"), c.m_lIndex)
                << (c.m_szText ? c.m_szText : "(unset)");
        if (c.m_szSaid) {
            ASSERT_EQ(Said().size(), 1u) << c.m_szText;
            EXPECT_EQ(Said()[0], c.m_szSaid);
        } else {
            EXPECT_TRUE(Said().empty()) << Said()[0];
        }
    }
}

// A value as long as a log line is shown cut and marked: what is wrong with it
// and what is done instead still reach the log, on a line of their own.
TEST_F(PLT_Switches, ALongValueLeavesRoomForItsReason)
{
    const std::string sValue(4000, 'x');
    PLT_fn_vSayBadSwitch("KOVA_TEST_SWITCH", sValue.c_str(), "a relative path", ("it is taken as /here/" + sValue).c_str());
    ASSERT_EQ(Said().size(), 1u);
    const std::string& sLine = Said()[0];
    EXPECT_EQ(sLine.rfind("KOVA_TEST_SWITCH=xxx", 0), 0u) << sLine;
    EXPECT_NE(sLine.find("x\xE2\x80\xA6 is a relative path: it is taken as /here/xxx"), std::string::npos) << sLine;
    EXPECT_EQ(sLine.find('\n'), sLine.size() - 1) << sLine;
}

}  // namespace
