// The sample data set run end to end, driven by its AI models: kova loads the
// first world at start-up, where one sphere falls onto the ground and one
// onto a ledge whose only collision is its stored zone set's mesh, a model
// opens a game menu page and the walker's model gives the viewport the first world's view settings and
// walks the walker round the wall along the path the navigation finds; at
// its goal it asks for the second world and switches to it, the first is
// freed; there the screen's model gives the viewport the second world's view
// settings, plays a movie into a material's texture and ends the game. The
// models run compiled in the AI module built from them (beside kova) and
// interpreted (kova alone) alike. Kova runs from a game folder of its own
// that holds the sample's shader-cache set, as scripts/run.sh runs it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include "kova_run_home.h"
#include "kova_test_paths.h"
#include "tools/lib/kelst_package_writer.h"
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <vector>

namespace {

class SampleRun : public ::testing::Test {
protected:
    // The sample is written once for the suite (its shaders take a while to
    // compile) and copied into each test's fresh home.
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/kova_sample_source_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        s_source = pattern;
        std::filesystem::create_directories(s_source + "/data");
        std::filesystem::create_directories(s_source + "/game");
        const std::string writer = std::string(KOVA_BINARY_DIR) + "/bin/kova_sample_data " + s_source + "/data " +
                                   s_source + "/game > /dev/null";
        ASSERT_EQ(std::system(writer.c_str()), 0);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_source); }

    void SetUp() override
    {
        ASSERT_TRUE(m_run.Make("/tmp/kova_sample_run_XXXXXX"));
        m_home = m_run.m_home;
        m_data = m_run.m_data;
        m_game = m_run.m_game;
        std::filesystem::copy(s_source + "/data", m_data);
        std::filesystem::copy(s_source + "/game", m_game, std::filesystem::copy_options::recursive);
        m_run.PutKova();
    }
    void TearDown() override { m_run.Remove(); }

    // The AI module built from the sample's models, beside kova.
    void PutModule()
    {
        std::filesystem::copy_file(std::string(KOVA_BINARY_DIR) + "/bin/AI_PC_F.DLL", m_game + "/AI_PC_F.DLL",
                                   std::filesystem::copy_options::overwrite_existing);
    }

    // Runs kova on the sample big file for at most the given frames; answers
    // its exit status and leaves its output in m_log. Without a sound device
    // unless the environment names one (KOVA_SOUND=headless mixes in real
    // time without a sound server), so sound does not start.
    // With a file-size limit (in bytes, a multiple of 512) kova runs under
    // it, and its output reaches the log through a pipe, out of the limit's
    // reach.
    int Run(int frames, const std::string& bigFile = "'C:\\Kova\\sample.big'", const std::string& environment = "",
            u32 ulFileLimit = 0)
    {
        const std::string log = m_home + "/kova.log";
        const std::string kova = "KOVA_SOUND=off " + environment + " KOVA_HOME=" + m_home +
                                 " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy KOVA_QUIT_AFTER_FRAMES=" +
                                 std::to_string(frames) + " " + m_game + "/kova /bgl " + bigFile;
        const std::string statusFile = m_home + "/kova.status";
        std::filesystem::remove(statusFile);
        const std::string command =
            ulFileLimit ? "(ulimit -f " + std::to_string(ulFileLimit / 512) + " && " + kova + "; echo $? > " + statusFile +
                              ") 2>&1 | cat > " + log
                        : kova + " > " + log + " 2>&1";
        int status = std::system(command.c_str());
        if (ulFileLimit) {
            // kova's own status, not the pipe's last command's.
            std::ifstream in(statusFile);
            int kovaStatus = -1;
            in >> kovaStatus;
            status = kovaStatus >= 0 && kovaStatus < 128 ? (kovaStatus << 8) : -1;
        }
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

    // A line of the menu layer's log with the identifiers of the names.
    static std::string MenuLine(const char* szFormat, std::vector<const char*> names)
    {
        char sz[256];
        if (names.size() == 1)
            std::snprintf(sz, sizeof sz, szFormat, KovaTools::KpbId(names[0]));
        else
            std::snprintf(sz, sizeof sz, szFormat, KovaTools::KpbId(names[0]), KovaTools::KpbId(names[1]));
        return sz;
    }

    static inline std::string s_source;
    KovaRunHome m_run;
    std::string m_home;
    std::string m_data;
    std::string m_game;
    std::string m_log;
};

// The figures of the traced spheres and walker, in the first world's frame
// (the world lies at (2, 14, -3), before the viewport's camera): each
// sphere's last height (the one on the ground, the one on the ledge whose
// only collision is its stored zone set's mesh), the walker's positions
// beside the wall (|x| < 0.5) or steps
// over that strip between two samples, those of them between its ends
// (|y| < 3), the walker's last distance from its goal (4, 0, 0), and the
// last world box of the zone-box object beside the ledge, which only its
// zones make.
struct Figures {
    float sphereZ = -1;
    float ledgeSphereZ = -1;
    std::array<float, 6> zoneBox = {};
    bool zoneBoxSeen = false;
    int beside = 0;
    int through = 0;
    float fromGoal = -1;
};
Figures TracedFigures(const std::string& log)
{
    Figures f;
    bool bWalkerSeen = false;
    float fLastX = 0, fLastY = 0;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        unsigned key = 0;
        float t = 0, x = 0, y = 0, z = 0;
        std::array<float, 6> b{};
        if (std::sscanf(line.c_str(), "kova: t=%f box of 0x%X: (%f, %f, %f) to (%f, %f, %f)", &t, &key, &b[0], &b[1],
                        &b[2], &b[3], &b[4], &b[5]) == 8 &&
            key == 0x00B1002Eu) {
            f.zoneBox = {b[0] - 2.0f, b[1] - 14.0f, b[2] + 3.0f, b[3] - 2.0f, b[4] - 14.0f, b[5] + 3.0f};
            f.zoneBoxSeen = true;
            continue;
        }
        if (std::sscanf(line.c_str(), "kova: t=%f object 0x%X at (%f, %f, %f)", &t, &key, &x, &y, &z) != 5)
            continue;
        x -= 2.0f;
        y -= 14.0f;
        z += 3.0f;
        if (key == 0x00B10021u) {
            f.sphereZ = z;
        } else if (key == 0x00B1002Cu) {
            f.ledgeSphereZ = z;
        } else if (key == 0x00B10022u) {
            if (std::fabs(x) < 0.5f) {
                ++f.beside;
                f.through += std::fabs(y) < 3.0f;
            } else if (bWalkerSeen && (fLastX < 0.0f) != (x < 0.0f)) {
                // A long frame (a loaded machine) can carry the walker over
                // the strip between two samples: where it crossed the wall's
                // line is where the step between them met it.
                const float fAt = fLastY + (y - fLastY) * (0.0f - fLastX) / (x - fLastX);
                ++f.beside;
                f.through += std::fabs(fAt) < 3.0f;
            }
            bWalkerSeen = true;
            fLastX = x;
            fLastY = y;
            f.fromGoal = std::hypot(x - 4.0f, y);
        }
    }
    return f;
}

// Compiled and interpreted, the models drive the whole sample (the online
// core started, with nothing of it leaving the machine): the view of
// each world, the walker round the wall to its goal, the world switch, the
// movie, and the end of the game, well inside the frame budget.
TEST_F(SampleRun, TheSampleModelsDriveTheRunCompiledAndInterpreted)
{
    for (const bool bCompiled : {true, false}) {
        SCOPED_TRACE(bCompiled ? "compiled" : "interpreted");
        if (bCompiled)
            PutModule();
        else
            std::filesystem::remove(m_game + "/AI_PC_F.DLL");
        ASSERT_EQ(Run(8000, "'C:\\Kova\\sample.big'", "KOVA_TRACE_MENUS=1 KOVA_TRACE_OBJECTS=0x00B10021,0x00B10022,0x00B1002C,0x00B1002E"), 0)
            << m_log;
        EXPECT_EQ(m_log.find("kova: AI module") != std::string::npos, bCompiled) << m_log;
        // The first world's menu host opens its page; the first frame that
        // draws it lists its widgets.
        ExpectInOrder({
            "kova: world 0x00B10000 loaded",
            MenuLine("kova: menu page %08x pushed on display stack 0", {"main"}),
            MenuLine("kova: menu page %08x pushed on input stack 0", {"main"}),
            MenuLine("kova: menu page %08x draws widget 6, element %08x, (40, 40) to (200, 140)", {"main", "picture"}),
            MenuLine("kova: menu page %08x draws widget 7, element %08x, (220, 40) to (600, 140)", {"main", "panel"}),
            MenuLine("kova: menu page %08x draws widget 8, element %08x, ", {"main", "caption"}),
            // The button where the page places it, at its area's size.
            MenuLine("kova: menu page %08x draws widget 3, element %08x, (40, 160) to (200, 200)", {"main", "start"}),
            "kova: world 0x00B10000 freed",
        });
        ExpectInOrder({
            "kova: the online core started",
            "kova: the tracking system was made",
            "kova: world 0x00B10000 loaded",
            "kova: world 0x00B10000 navigation built: 1 graph(s), 1 region(s), ",
            "kova: world 0x00B10000 initialised after load",
            "kova: view settings 0x00B10004 on the active viewport: override 1",
            "kova: t=0.25 object 0x00B10022",
            "kova: load of world 0x00B20000 requested",
            "kova: world 0x00B20000 loaded",
            "kova: switch (freeing the current world) to world 0x00B20000 requested",
            "kova: switch to world 0x00B20000",
            "kova: world 0x00B10000 freed",
            "kova: world 0x00B20000 initialised after load",
            "kova: view settings 0x00B20004 on the active viewport: override ",
            "kova: AI movie open \"00000001.kmv\": stream 0",
            "kova: AI movie stream 0 attached to material 0x00C00104, slot 0 of layer 0",
            "kova: AI movie stream 0 plays looped",
            "kova: AI movie stream 0 at frame ",
            "kova: AI movie stream 0 at frame ",
            "kova: AI code asks the application to quit",
            "kova: main loop ended after ",
            "kova: world 0x00B20000 freed",
            "kova: Trov::Shutdown",
        });
        const Figures f = TracedFigures(m_log);
        EXPECT_NEAR(f.sphereZ, 0.5f, 0.02f) << m_log;
        // The ledge's top is at z = 1: the sphere rests on it.
        EXPECT_NEAR(f.ledgeSphereZ, 1.5f, 0.02f) << m_log;
        // The zone-box object at (12, 6, 3), its one zone the box from
        // (-1, -0.5, 0) to (1, 0.5, 2): that is its world box.
        ASSERT_TRUE(f.zoneBoxSeen) << m_log;
        const std::array<float, 6> afBox = {11.0f, 5.5f, 3.0f, 13.0f, 6.5f, 5.0f};
        for (std::size_t i = 0; i < afBox.size(); ++i)
            EXPECT_NEAR(f.zoneBox[i], afBox[i], 1e-3f) << "corner value " << i;
        EXPECT_GT(f.beside, 0) << m_log;
        EXPECT_EQ(f.through, 0) << "round the wall, not through it\n" << m_log;
        EXPECT_GE(f.fromGoal, 0.0f) << m_log;
        EXPECT_LT(f.fromGoal, 0.3f) << m_log;
        EXPECT_EQ(m_log.find("KOVA_QUIT_AFTER_FRAMES"), std::string::npos) << "the AI ended the game" << m_log;
    }
}

// What run.sh's summary shows of the graphics: the sample's resources loaded
// after start-up (none: the engine state, read before the device exists,
// preloads the sound's volume lines) and after each world load (the first
// world's objects bring the geometries, their meshes and the character's
// skeleton, the fonts of the world's settings bring their materials and
// textures; the second world keeps only its own font once the first is
// freed), the shaders compiled and preloaded from the
// sample's shader-cache set, the device's draws and presents per frame (a
// line where they change) and its totals without an invalid call.
TEST_F(SampleRun, LogsTheGraphicsLoadedAndTheDeviceWork)
{
    PutModule();
    ASSERT_EQ(Run(8000, "'C:\\Kova\\sample.big'", "KOVA_SOUND=headless"), 0) << m_log;
    // The first world's timeline plays its sound on the object at its side;
    // the sound engine reports nothing wrong on the way.
    for (const char* szLine : {"kova: sound started: project ", "kova: sound: bank 0x5A3E0001 loaded by the load thread",
                               "kova: sound: event 0x00000001 plays on object 0x00B1002A, line 0, channel 0: request 1"})
        EXPECT_NE(m_log.find(szLine), std::string::npos) << szLine << "\n" << m_log;
    EXPECT_EQ(m_log.find("Sound error"), std::string::npos) << m_log;
    const std::string kFirst = "kova: after world 0x00B10000 load, ";
    const std::string kSecond = "kova: after world 0x00B20000 load, ";
    ExpectInOrder({
        "kova: after start-up, 0 textures loaded\n",
        "kova: after start-up, 0 render materials loaded\n",
        "kova: after start-up, 0 meshes loaded\n",
        "kova: after start-up, 0 geometries loaded\n",
        "kova: after start-up, 0 skeletons loaded\n",
        "kova: after start-up, 0 fonts loaded\n",
        " compiled, 47 preloaded\n",
        "kova: world 0x00B10000 initialised after load",
        kFirst + "5 textures loaded: 0x00C00001 0x00C00002 0x00C00003 0x00C00004 0x00C00005\n",
        kFirst + "4 render materials loaded: 0x00C00101 0x00C00102 0x00C00103 0x00C00104\n",
        kFirst + "8 meshes loaded: 0x00C00201 0x00C00202 0x00C00203 0x00C00204 0x00C00205 0x00C00206 0x00C00207 "
                 "0x00C00208\n",
        kFirst + "6 geometries loaded: 0x00C00401 0x00C00402 0x00C00403 0x00C00404 0x00C00405 0x00C00406\n",
        kFirst + "1 skeleton loaded: 0x00C00301\n",
        kFirst + "4 fonts loaded: 0x00C00501 0x00C00502 0x00C00503 0x00C00504\n",
        kFirst + "shaders: ",
        kFirst + "0 instances share their template\n",  // the initial world builds no match table
        "kova: frame 1: ",
        "kova: world 0x00B20000 initialised after load",
        // The terrain's tiles draw with the plain material.
        kSecond + "2 textures loaded: 0x00C00001 0x00C00005\n",
        kSecond + "2 render materials loaded: 0x00C00101 0x00C00104\n",
        // The screen the movie plays on.
        kSecond + "1 mesh loaded: 0x00C00209\n",
        kSecond + "1 geometry loaded: 0x00C00407\n",
        kSecond + "0 skeletons loaded\n",
        kSecond + "1 font loaded: 0x00C00501\n",
        kSecond + "terrain: 15 patches\n",
        "kova: terrain of world 0x00B20000 in frame ",
        "kova: main loop ended after ",
        "kova: device totals: ",
        ", 0 invalid calls\n",
    });
    // Each frame presents once after the first; a frame like the one before
    // it adds no line. How often the walker walks in and out of view in 8000
    // frames depends on how long each frame took, so the lines are held to
    // what changed, not to a count.
    EXPECT_NE(m_log.find(" 1 present\n"), std::string::npos) << m_log;
    std::istringstream lines(m_log);
    std::string line, before;
    size_t frameLines = 0;
    while (std::getline(lines, line)) {
        const size_t counts = line.find(": ", std::strlen("kova: frame "));
        if (line.rfind("kova: frame ", 0) != 0 || counts == std::string::npos || line.find(" present") == std::string::npos)
            continue;
        ++frameLines;
        const std::string drawn = line.substr(counts);
        EXPECT_NE(drawn, before) << "a frame drawn like the one before it was logged again: " << line;
        before = drawn;
    }
    EXPECT_GT(frameLines, 0u) << m_log;
    EXPECT_LT(frameLines, 8000u / 20) << m_log;
}

// The first world's sphere and ground, traced as run.sh traces them: their
// positions from the first frame on, while their world is current; an entry
// that is no key is passed over.
// kova itself under a file-size limit its sound recording passes: the write
// past it fails instead of the limit's signal ending the game, the recording
// says so once with the system's reason, and the game plays on to its end.
TEST_F(SampleRun, TheSoundRecordingPastTheFileSizeLimitIsSaidAndTheGamePlaysOn)
{
    PutModule();
    const std::string wav = m_home + "/sound.wav";
    ASSERT_EQ(Run(60, "'C:\\Kova\\sample.big'", "KOVA_SOUND=headless KOVA_SOUND_WAV=" + wav, 64 * 1024), 0) << m_log;
    const std::string said = "the sound recording \"" + wav + "\" is cut short: its write failed (File too large)";
    const size_t at = m_log.find(said);
    ASSERT_NE(at, std::string::npos) << m_log;
    EXPECT_EQ(m_log.find(said, at + 1), std::string::npos) << "said twice\n" << m_log;
    EXPECT_NE(m_log.find("kova: main loop ended after 60 frames"), std::string::npos) << m_log;
    const auto length = std::filesystem::file_size(wav);
    EXPECT_LE(length, 64u * 1024);
    // Its header names exactly the whole frames on disk.
    std::ifstream in(wav, std::ios::binary);
    unsigned char header[44] = {};
    ASSERT_TRUE(in.read(reinterpret_cast<char*>(header), sizeof header));
    const u32 ulData = u32(header[40]) | u32(header[41]) << 8 | u32(header[42]) << 16 | u32(header[43]) << 24;
    EXPECT_EQ(ulData, length - 44);
    EXPECT_EQ(ulData % 4, 0u);
    // No temporary file of the recording is left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(m_home))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
}

// A log reader that goes away (a launcher, `| head`) fails the writes to it:
// the game drops those lines and plays to its end instead of dying of the
// pipe's signal. Its lines are gone, so what it did is read from what it
// leaves: the AI ends the sample itself once the second world's movie plays
// (a run whose scripts stopped plays on to its frame budget, and takes the
// picture of a frame near it), and the device's last picture is written as
// it ends.
TEST_F(SampleRun, ALogReaderThatGoesAwayEndsNothing)
{
    PutModule();
    const std::string statusFile = m_home + "/kova.status";
    const std::string first = m_home + "/first.log";
    const std::string late = m_home + "/late.png", last = m_home + "/last.png";
    const std::string command = "(KOVA_SOUND=off KOVA_HOME=" + m_home +
                                " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy KOVA_QUIT_AFTER_FRAMES=8000 KOVA_SCREENSHOT=" +
                                late + ":7999," + last + ":last " + m_game + "/kova /bgl 'C:\\Kova\\sample.big' 2>&1; echo $? > " +
                                statusFile + ") | head -n 1 > " + first;
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream status(statusFile);
    int kovaStatus = -1;
    status >> kovaStatus;
    EXPECT_EQ(kovaStatus, 0) << "141 is the pipe's signal";
    std::ifstream in(first);
    std::string line;
    EXPECT_TRUE(std::getline(in, line));
    EXPECT_FALSE(std::getline(in, line)) << line;
    EXPECT_TRUE(std::filesystem::exists(last)) << "the device did not end";
    EXPECT_FALSE(std::filesystem::exists(late)) << "the game ran to its frame budget: its scripts never ended it";
}

// Standard streams closed by whoever starts the game: its log goes nowhere,
// never into a file of its own (the instance lock is the first it opens),
// and the game plays to its end.
TEST_F(SampleRun, ClosedStandardStreamsTakeNoFileOfTheGame)
{
    PutModule();
    const std::string statusFile = m_home + "/kova.status";
    for (const char* szClosed : {"2>&-", ">&- 2>&-", "<&- >&- 2>&-", ">&-"}) {
        SCOPED_TRACE(szClosed);
        std::filesystem::remove_all(m_home + "/run");
        const std::string command = "(KOVA_SOUND=off KOVA_HOME=" + m_home +
                                    " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy KOVA_QUIT_AFTER_FRAMES=60 " + m_game +
                                    "/kova /bgl 'C:\\Kova\\sample.big' " + szClosed + "; echo $? > " + statusFile +
                                    ") 2> /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::ifstream status(statusFile);
        int kovaStatus = -1;
        status >> kovaStatus;
        EXPECT_EQ(kovaStatus, 0);
        // Every file the game made (the installed game and its data aside).
        size_t ulLocks = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_home)) {
            const std::string path = entry.path().string();
            if (!entry.is_regular_file() || path.rfind(m_data + "/", 0) == 0 || path.rfind(m_game + "/", 0) == 0 ||
                path == statusFile)
                continue;
            ulLocks += path.rfind(m_home + "/run/", 0) == 0;
            std::ifstream file(entry.path(), std::ios::binary);
            std::stringstream text;
            text << file.rdbuf();
            EXPECT_EQ(text.str().find("kova: "), std::string::npos) << entry.path() << " holds the log";
        }
        EXPECT_GT(ulLocks, 0u) << "no instance lock was made under " << m_home << "/run";
    }
}

TEST_F(SampleRun, TracedObjectsLogTheirPositionsEveryQuarterSecond)
{
    ASSERT_EQ(Run(20, "'C:\\Kova\\sample.big'", "KOVA_TRACE_OBJECTS=0x00B10021,ground,B10020"), 0) << m_log;
    ExpectInOrder({
        "kova: world 0x00B10000 initialised after load",
        "kova: t=0.00 object 0x00B10021 at (7.000, 19.000, 2.000)",
        "kova: t=0.00 object 0x00B10020 at (-4.000, 8.000, -3.000)",
        "kova: main loop ended after 20 frames",
    });
    // Without the variable nothing is traced.
    ASSERT_EQ(Run(3), 0) << m_log;
    EXPECT_EQ(m_log.find("kova: t="), std::string::npos) << m_log;
}

// The dancer, traced: over the first eight frames that show it, its root
// translation and the checksum of its two-bone palette, beside the lines of
// its skinned draws found in the device's draw log.
TEST_F(SampleRun, TracedAnimatedObjectLogsItsPoseOverTheFirstFrames)
{
    ASSERT_EQ(Run(12, "'C:\\Kova\\sample.big'", "KOVA_TRACE_OBJECTS=0x00B10023"), 0) << m_log;
    std::vector<std::string> lines = {"kova: world 0x00B10000 initialised after load"};
    for (int frame = 1; frame <= 8; ++frame)
        lines.push_back("kova: pose of 0x00B10023 in frame " + std::to_string(frame) + ": root (");
    lines.push_back("kova: main loop ended after 12 frames");
    ExpectInOrder(lines);
    EXPECT_EQ(m_log.find("kova: pose of 0x00B10023 in frame 9:"), std::string::npos) << m_log;
    EXPECT_NE(m_log.find(", 2 bone(s), palette checksum 0x"), std::string::npos) << m_log;

    // The pose moves every frame, and each skinned draw uploads a palette
    // that is one of those poses and not the one the draw before uploaded.
    const auto checksums = [&](const std::string& prefix) {
        std::vector<std::string> found;
        for (size_t at = m_log.find(prefix); at != std::string::npos; at = m_log.find(prefix, at + 1)) {
            const size_t sum = m_log.find("palette checksum ", at);
            const size_t end = m_log.find('\n', at);
            if (sum != std::string::npos && sum < end)
                found.push_back(m_log.substr(sum + 17, end - sum - 17));
        }
        return found;
    };
    const std::vector<std::string> poses = checksums("kova: pose of 0x00B10023 in frame ");
    const std::vector<std::string> draws = checksums("kova: skinned draw of 0x00B10023 in frame ");
    ASSERT_EQ(poses.size(), 8u) << m_log;
    EXPECT_EQ(std::set<std::string>(poses.begin(), poses.end()).size(), poses.size()) << m_log;
    ASSERT_FALSE(draws.empty()) << m_log;
    for (size_t i = 0; i < draws.size(); ++i) {
        EXPECT_NE(std::find(poses.begin(), poses.end(), draws[i]), poses.end()) << draws[i] << "\n" << m_log;
        if (i > 0) {
            EXPECT_NE(draws[i], draws[i - 1]) << m_log;
        }
    }
}

// The AI module built from the sample's models, beside kova, is found,
// booted and bound to the walker's model; without it the same model runs
// interpreted.
TEST_F(SampleRun, TheSampleModuleIsBootedAndBoundToTheFirstWorldsModels)
{
    PutModule();
    ASSERT_EQ(Run(5), 0) << m_log;
    ExpectInOrder({
        "kova: world 0x00B10000 initialised after load",
        // The walker's and the menu host's.
        "kova: AI module AI_PC_F.DLL booted (letter f): 2 model(s) bound",
        "kova: main loop ended after 5 frames",
        "kova: Trov::Shutdown",
    });
    std::filesystem::remove(m_game + "/AI_PC_F.DLL");
    ASSERT_EQ(Run(5), 0) << m_log;
    EXPECT_EQ(m_log.find("kova: AI module"), std::string::npos) << m_log;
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

    const int status = Run(5, elsewhere + "/sample.big");
    const std::string served = m_log;
    ASSERT_EQ(status, 0) << served;
    ExpectInOrder({
        "kova: world 0x00B10000 loaded",
        "kova: world 0x00B10000 initialised after load",
        "kova: main loop ended after 5 frames",
        "kova: Trov::Shutdown",
    });

    Run(5, elsewhere + "/missing.big");
    ExpectInOrder({"kova: big file \"" + elsewhere + "/missing.big\" cannot be opened"});
    EXPECT_EQ(m_log.find("main loop ended"), std::string::npos) << m_log;
    std::filesystem::remove_all(elsewhere);
}

// A named pipe in place of the big file or the sound project is refused
// without a reason the system never gave (the open refuses the kind itself).
TEST_F(SampleRun, APipeInPlaceOfAFileGetsNoMadeUpReason)
{
    ASSERT_EQ(::mkfifo((m_data + "/pipe.big").c_str(), 0644), 0);
    Run(5, "'C:\\Kova\\pipe.big'");
    ExpectInOrder({"is a named pipe, not a file: refused\n", "kova: big file \"C:\\Kova\\pipe.big\" cannot be opened"});
    EXPECT_EQ(m_log.find("No such device or address"), std::string::npos) << m_log;
}

// A relative KOVA_HOME is the folder it names from where kova was started,
// for its drives as for every folder made under it, though kova changes its
// current folder before its drives are looked for: the sample plays to the
// second world.
TEST_F(SampleRun, ARelativeHomeIsOneFolderWhereverTheGameLooks)
{
    PutModule();
    const std::filesystem::path home(m_home);
    const std::string log = m_home + "/kova.log";
    const std::string command = "cd " + home.parent_path().string() + " && KOVA_SOUND=off KOVA_HOME=" +
                                home.filename().string() +
                                " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy KOVA_QUIT_AFTER_FRAMES=8000 " + m_game +
                                "/kova /bgl 'C:\\Kova\\sample.big' > " + log + " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    m_log = text.str();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << m_log;
    ExpectInOrder({"KOVA_HOME=" + home.filename().string() + " is a relative path: it is taken as " + m_home + "\n",
                   "kova: switch to world 0x00B20000"});
    EXPECT_EQ(m_log.find("big file"), std::string::npos) << m_log;
}

// A sound project that cannot be read is said with the system's reason, and
// the game runs silent.
TEST_F(SampleRun, AnUnreadableSoundProjectIsSaidWithItsReason)
{
    ASSERT_EQ(Run(2, "'C:\\Kova\\sample.big'", "KOVA_SOUND=headless"), 0) << m_log;
    const std::string started = "kova: sound started: project ";
    const size_t at = m_log.find(started);
    ASSERT_NE(at, std::string::npos) << m_log;
    const std::string project = m_log.substr(at + started.size(), m_log.find(',', at) - at - started.size());
    ASSERT_TRUE(std::filesystem::is_regular_file(project)) << project;
    std::filesystem::remove(project);
    const struct {
        const char* m_szPlaced;
        const char* m_szWhy;
    } cases[] = {
        {"a loop of links", "Too many levels of symbolic links"},
        {"a folder", "Is a directory"},
        {"a named pipe", nullptr},  // refused for its kind: no reason of the system's
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_szPlaced);
        std::filesystem::remove_all(project);
        std::filesystem::remove(project + ".other");
        if (!c.m_szWhy) {
            ASSERT_EQ(::mkfifo(project.c_str(), 0644), 0);
            ASSERT_EQ(Run(2, "'C:\\Kova\\sample.big'", "KOVA_SOUND=headless"), 0) << m_log;
            ExpectInOrder({"is a named pipe, not a file: refused\n", "kova: sound did not start"});
            EXPECT_EQ(m_log.find("No such device or address"), std::string::npos) << m_log;
            continue;
        }
        if (std::string(c.m_szPlaced) == "a folder") {
            std::filesystem::create_directories(project);
        } else {
            std::filesystem::create_symlink(project + ".other", project);
            std::filesystem::create_symlink(project, project + ".other");
        }
        ASSERT_EQ(Run(2, "'C:\\Kova\\sample.big'", "KOVA_SOUND=headless"), 0) << m_log;
        ExpectInOrder({"kova: sound did not start: the sound project \"" + project + "\" was not loaded: " + c.m_szWhy +
                       "; the game runs silent\n"});
    }
}

// A big file that cannot be opened is said with the system's reason (cases
// that fail for root too: a loop of links, a folder, nothing there).
TEST_F(SampleRun, AnUnreadableBigFileIsSaidWithItsReason)
{
    std::filesystem::create_symlink("loop-b.big", m_data + "/loop-a.big");
    std::filesystem::create_symlink("loop-a.big", m_data + "/loop-b.big");
    std::filesystem::create_directories(m_data + "/folder.big");
    const struct {
        const char* m_szName;
        const char* m_szWhy;
    } cases[] = {
        {"loop-a.big", "Too many levels of symbolic links"},
        {"folder.big", "Is a directory"},
        {"missing.big", "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_szName);
        Run(5, std::string("'C:\\Kova\\") + c.m_szName + "'");
        ExpectInOrder({std::string("kova: big file \"C:\\Kova\\") + c.m_szName + "\" cannot be opened: " + c.m_szWhy + "\n"});
        EXPECT_EQ(m_log.find("main loop ended"), std::string::npos) << m_log;
    }
}

}  // namespace
