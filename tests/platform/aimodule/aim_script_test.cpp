// The scripted stand-in of the AI module: parsing, refusals and the order in
// which steps run.
#include "platform/aimodule/aim_script.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Calls made by the table's functions, in order and with their arguments in decimal. It is shared
// by the whole file because the table holds plain functions, which can't reach the fixture; SetUp
// empties it for each test.
std::vector<std::string> g_calls;
s32 g_state = 0;

s32 Load(const u32* args)
{
    g_calls.push_back("load " + std::to_string(args[0]) + " " + std::to_string(args[1]));
    return 0;
}
s32 State(const u32*)
{
    // Not logged, so a condition can be polled on any number of frames without disturbing the
    // exact lists the tests compare.
    return g_state;
}
s32 Switch(const u32* args)
{
    g_calls.push_back("switch " + std::to_string(args[0]));
    // A non-zero result that must not leak into ulStep's return value, which counts the steps run:
    // a lone Switch step still gives 1.
    return 22;
}

// Each entry is a name, an argument count and a function. The count must cover every args[] index
// the function reads, since the parser refuses a call with any other number.
const AIM_st_Function kFunctions[] = {
    {"Load", 2, &Load},
    {"State", 1, &State},
    {"Switch", 1, &Switch},
};

class Script : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_calls.clear();
        g_state = 0;
    }
    bool Parse(const std::string& text, std::string* error = nullptr)
    {
        std::string e;
        // The 3 is the number of entries in kFunctions and must change with it.
        return script.bParse(text, kFunctions, 3, error ? error : &e);
    }
    AIM_cl_Script script;
};

TEST_F(Script, StepsRunInOrderOnTheirFrames)
{
    // The comment line and the blank one make no steps, leaving three. "after 2" lets two frames
    // pass, so ulStep gives 0, 0, then 1.
    ASSERT_TRUE(Parse("# sample\n"
                      "after 2: Load 0x10 1   # third frame\n"
                      "\n"
                      "when State 0x10 = 3: Switch 16\n"
                      "after 0: Load 7 0\n"));
    EXPECT_EQ(script.ulStepCount(), 3u);
    EXPECT_EQ(script.ulStep(), 0u);
    EXPECT_EQ(script.ulStep(), 0u);
    EXPECT_EQ(script.ulStep(), 1u);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"load 16 1"}));
    // The condition waits as long as it takes.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(script.ulStep(), 0u);
    g_state = 3;
    // The switch and the step due at once after it run in the same frame.
    EXPECT_EQ(script.ulStep(), 2u);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"load 16 1", "switch 16", "load 7 0"}));
    EXPECT_TRUE(script.bFinished());
    EXPECT_EQ(script.ulStep(), 0u);
}

TEST_F(Script, MalformedScriptsAreRefusedWholeWithTheLine)
{
    // The first case has a good line before the bad one, yet no step of it may remain. 0x1FFFFFFFF
    // needs 33 bits, one more than an argument holds.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"after 1: Load 1 2\nafter 1: Jump 3\n", "line 2: unknown function \"Jump\""},
        {"after 1: Load 1\n", "line 1: \"Load\" takes 2 arguments, not 1"},
        {"after x: Load 1 2\n", "line 1: bad frame count \"x\""},
        {"after 1: Load 1 0x1FFFFFFFF\n", "line 1: bad number \"0x1FFFFFFFF\""},
        {"Load 1 2\n", "line 1: a step is \"<trigger>: <call>\""},
        {"at 3: Load 1 2\n", "line 1: a trigger is \"after <frames>\" or \"when <call> = <value>\""},
        {"when State 1 = 3:\n", "line 1: a call is missing"},
        {"when State 1 = three: Switch 1\n", "line 1: bad value \"three\""},
        {"when Nope = 1: Switch 1\n", "line 1: unknown function \"Nope\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_FALSE(Parse(c.text, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(script.ulStepCount(), 0u);
        EXPECT_EQ(script.ulStep(), 0u);
    }
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(Script, NegativeArgumentsWrapToTheirWord)
{
    // -1 becomes 2^32 - 1 = 4294967295 in the unsigned argument.
    ASSERT_TRUE(Parse("after 0: Load -1 0\n"));
    script.ulStep();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"load 4294967295 0"}));
}

TEST_F(Script, FilesAreReadOrRefusedWithTheReason)
{
    // The process id keeps test runs going on at the same time out of each other's folder.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kova_aim_script_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string good = (dir / "good.txt").string();
    // The unnamed stream closes at the end of this statement, so the text is on disk before it is
    // loaded.
    std::ofstream(good) << "after 0: Switch 5\n";
    std::string error;
    ASSERT_TRUE(script.bLoadFile(good.c_str(), kFunctions, 3, &error)) << error;
    EXPECT_EQ(script.ulStep(), 1u);

    const std::string missing = (dir / "missing.txt").string();
    EXPECT_FALSE(script.bLoadFile(missing.c_str(), kFunctions, 3, &error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
    // The step loaded from the good file is gone too: a failed load leaves the script empty.
    EXPECT_EQ(script.ulStepCount(), 0u);

    const std::string bad = (dir / "bad.txt").string();
    std::ofstream(bad) << "after 0: Switch\n";
    EXPECT_FALSE(script.bLoadFile(bad.c_str(), kFunctions, 3, &error));
    EXPECT_EQ(error, bad + ": line 1: \"Switch\" takes 1 arguments, not 0");
    std::filesystem::remove_all(dir);
}

}  // namespace
