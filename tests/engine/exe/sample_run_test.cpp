// The sample data set run end to end: kova loads the first world at start-up,
// the sample AI script asks for the second and switches to it, the first is
// freed, and the program ends cleanly after its frame budget.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

class SampleRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kova_sample_run_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_home = pattern;
        m_data = m_home + "/drives/C/Kova";
        std::filesystem::create_directories(m_data);
        const std::string writer = std::string(KOVA_BINARY_DIR) + "/bin/kova_sample_data " + m_data + " > /dev/null";
        ASSERT_EQ(std::system(writer.c_str()), 0);
    }
    void TearDown() override { std::filesystem::remove_all(m_home); }

    // Runs kova on the sample big file with the given script; answers its
    // exit status and leaves its output in m_log.
    int Run(const std::string& script, int frames, const std::string& bigFile = "'C:\\Kova\\sample.big'",
            const std::string& environment = "")
    {
        const std::string log = m_home + "/kova.log";
        const std::string command = environment + " KOVA_HOME=" + m_home +
                                    " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy KOVA_QUIT_AFTER_FRAMES=" +
                                    std::to_string(frames) + " KOVA_AI_SCRIPT=" + script + " " + KOVA_BINARY_DIR +
                                    "/bin/kova /bgl " + bigFile + " > " + log + " 2>&1";
        const int status = std::system(command.c_str());
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        m_log = text.str();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Each line is found after the one before it.
    void ExpectInOrder(const std::vector<std::string>& lines)
    {
        size_t at = 0;
        for (const std::string& line : lines) {
            const size_t found = m_log.find(line, at);
            ASSERT_NE(found, std::string::npos) << "missing after position " << at << ": " << line << "\n" << m_log;
            at = found + line.size();
        }
    }

    std::string m_home;
    std::string m_data;
    std::string m_log;
};

TEST_F(SampleRun, LoadsSwitchesFreesAndEndsCleanly)
{
    ASSERT_EQ(Run(m_data + "/sample.ai", 40), 0) << m_log;
    ExpectInOrder({
        "kova: world 0x00B10000 loaded",
        "kova: world 0x00B10000 initialised after load",
        "kova: ai script: WorldLoad(0xB20000 0x1) = 1",
        "kova: world 0x00B20000 loaded",
        "kova: ai script: WorldSwitch(0xB20000 0x1 0x0) = 0",
        "kova: switch to world 0x00B20000",
        "kova: world 0x00B10000 freed",
        "kova: world 0x00B20000 initialised after load",
        "kova: main loop ended after 40 frames",
        "kova: world 0x00B20000 freed",
        "kova: Trov::Shutdown",
    });
}

// The first world's sphere and ground, traced as run.sh traces them: their
// positions from the first frame on, while their world is current; an entry
// that is no key is passed over.
TEST_F(SampleRun, TracedObjectsLogTheirPositionsEveryQuarterSecond)
{
    const std::string script = m_data + "/stay.ai";
    std::ofstream(script) << "# No world change.\n";
    ASSERT_EQ(Run(script, 20, "'C:\\Kova\\sample.big'", "KOVA_TRACE_OBJECTS=0x00B10021,ground,B10020"), 0)
        << m_log;
    ExpectInOrder({
        "kova: world 0x00B10000 initialised after load",
        "kova: t=0.00 object 0x00B10021 at (5.000, 5.000, 5.000)",
        "kova: t=0.00 object 0x00B10020 at (0.000, 0.000, 0.000)",
        "kova: main loop ended after 20 frames",
    });
    // Without the variable nothing is traced.
    ASSERT_EQ(Run(script, 3), 0) << m_log;
    EXPECT_EQ(m_log.find("kova: t="), std::string::npos) << m_log;
}

TEST_F(SampleRun, RefusedScriptLeavesTheFirstWorldRunning)
{
    const std::string script = m_data + "/bad.ai";
    std::ofstream(script) << "after 2: WorldLoad 0x00B20000\n";
    ASSERT_EQ(Run(script, 5), 0) << m_log;
    ExpectInOrder({
        "kova: world 0x00B10000 initialised after load",
        "kova: AI script refused: " + script + ": line 1: \"WorldLoad\" takes 2 arguments, not 1",
        "kova: main loop ended after 5 frames",
        "kova: world 0x00B10000 freed",
        "kova: Trov::Shutdown",
    });
    EXPECT_EQ(m_log.find("world 0x00B20000"), std::string::npos) << m_log;
}

// A Linux user names the big file by its absolute path, anywhere outside
// $KOVA_HOME; a missing one ends start-up as any missing big file does.
TEST_F(SampleRun, AnAbsoluteHostPathOnTheCommandLineIsServed)
{
    char pattern[] = "/tmp/kova_sample_elsewhere_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string elsewhere = pattern;
    std::filesystem::copy(m_data, elsewhere, std::filesystem::copy_options::recursive);
    std::filesystem::remove_all(m_data);

    const int status = Run(elsewhere + "/sample.ai", 5, elsewhere + "/sample.big");
    const std::string served = m_log;
    ASSERT_EQ(status, 0) << served;
    ExpectInOrder({
        "kova: world 0x00B10000 loaded",
        "kova: world 0x00B10000 initialised after load",
        "kova: main loop ended after 5 frames",
        "kova: Trov::Shutdown",
    });

    Run(elsewhere + "/sample.ai", 5, elsewhere + "/missing.big");
    ExpectInOrder({"kova: big file \"" + elsewhere + "/missing.big\" cannot be opened"});
    EXPECT_EQ(m_log.find("main loop ended"), std::string::npos) << m_log;
    std::filesystem::remove_all(elsewhere);
}

}  // namespace
