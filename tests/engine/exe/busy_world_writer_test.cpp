// The busy world as its writer makes it: run by kova (its models
// interpreted, no AI module beside it), its characters walk their paths
// across the floor; the same size and seed write the same file, and a crowd
// too big for the object store keeps its characters and gives up statics.
#include "tools/lib/busy_world_writer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>

#include "kova_run_home.h"
#include "kova_test_paths.h"

namespace {

namespace fs = std::filesystem;

class BusyWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_run.Make("/tmp/kova_busy_world_test_XXXXXX"));
    }
    void TearDown() override { m_run.Remove(); }

    KovaTools::BusyWorldCounts Write(unsigned characters, std::uint32_t seed = 1)
    {
        KovaTools::BusyWorldOptions options;
        options.characters = characters;
        options.seed = seed;
        return Write(options);
    }
    KovaTools::BusyWorldCounts Write(const KovaTools::BusyWorldOptions& options)
    {
        KovaTools::BusyWorldCounts counts;
        std::string error;
        EXPECT_TRUE(KovaTools::WriteBusyWorld(m_run.m_data, m_run.m_game, options, &counts, &error)) << error;
        return counts;
    }
    std::string ReadBig() const
    {
        std::ifstream in(m_run.m_data + "/busy.big", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    KovaRunHome m_run;
};

TEST_F(BusyWorld, ItsCharactersWalkAcrossTheFloor)
{
    const KovaTools::BusyWorldCounts counts = Write(12);
    ASSERT_EQ(counts.characters, 12u);
    m_run.PutKova();
    // The first three characters traced; sound off (no device here). A
    // character walks only once its path is found, which a loaded machine
    // delays by frames, and walks in game time, of which a quiet machine
    // gives 480 frames under a second: 1,500 frames are long enough for each
    // to leave its start either way.
    std::string log;
    ASSERT_TRUE(m_run.Run("KOVA_SOUND=off KOVA_RENDERER=null KOVA_QUIT_AFTER_FRAMES=1500 "
                          "KOVA_TRACE_OBJECTS=00D10000,00D10001,00D10002",
                          "busy.big", &log))
        << log;

    // Each traced character's first and last place, and the farthest it got
    // from the first; every place on the floor.
    struct Track {
        float first[3] = {}, last[3] = {};
        float farthest = 0.0f;
        int places = 0;
    };
    std::map<unsigned, Track> tracks;
    const float half = counts.floorSide / 2.0f;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        unsigned key = 0;
        float t = 0, p[3] = {};
        if (std::sscanf(line.c_str(), "kova: t=%f object 0x%X at (%f, %f, %f)", &t, &key, &p[0], &p[1], &p[2]) != 5)
            continue;
        Track& track = tracks[key];
        if (track.places++ == 0)
            std::copy(p, p + 3, track.first);
        std::copy(p, p + 3, track.last);
        track.farthest = std::max(track.farthest, std::hypot(p[0] - track.first[0], p[1] - track.first[1]));
        EXPECT_LE(std::fabs(p[0]), half) << line;
        EXPECT_LE(std::fabs(p[1] - 110.0f), half) << line;
    }
    ASSERT_EQ(tracks.size(), 3u) << log;
    for (const auto& [key, track] : tracks)
        EXPECT_GT(track.farthest, 1.0f) << "character 0x" << std::hex << key << " stood still";
}

// A volume-lines resource from other hands: a line volume of no number and
// a group value of 1e10 (and the other way round) once ended the sanitized
// game at the start of sound. Sound starts on the headless device, the
// characters' bank loads, the sound engine reports nothing wrong and the game
// ends clean.
TEST_F(BusyWorld, VolumeLinesOfNoNumberAndHugeValuesStartSoundAndEndClean)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        float effectsVolume, masterValue;
    } cases[] = {{"NaN line, 1e10 group", kNaN, 1e10f}, {"1e10 line, NaN group", 1e10f, kNaN}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KovaTools::BusyWorldOptions options;
        options.characters = 4;
        options.effectsVolume = c.effectsVolume;
        options.masterValue = c.masterValue;
        Write(options);
        m_run.PutKova();
        std::string log;
        const bool bExited =
            m_run.Run("KOVA_SOUND=headless KOVA_RENDERER=null KOVA_QUIT_AFTER_FRAMES=240", "busy.big", &log);
        ASSERT_TRUE(bExited) << log;
        for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
            EXPECT_EQ(log.find(report), std::string::npos) << report << "\n" << log;
        for (const char* line : {"kova: sound started: ", " volume line(s)",
                                 "kova: sound: bank 0x5A3E0001 loaded by the load thread",
                                 "kova: main loop ended after 240 frames", "kova: Trov::Shutdown"})
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        for (const char* line : {"kova: sound did not start", "Sound error"})
            EXPECT_EQ(log.find(line), std::string::npos) << line << "\n" << log;
        std::filesystem::remove(m_run.m_game + "/kova");
    }
}

TEST_F(BusyWorld, TheSameSizeAndSeedWriteTheSameFile)
{
    Write(40, 7);
    const std::string first = ReadBig();
    Write(40, 7);
    EXPECT_EQ(ReadBig(), first);
    Write(40, 8);
    EXPECT_NE(ReadBig(), first) << "another seed places the crowd elsewhere";
}

TEST_F(BusyWorld, TheObjectStoreBoundsTheStatics)
{
    struct Case {
        unsigned characters;
        unsigned statics;  // 0: given up to the store's room
    };
    for (const Case c : {Case{10, 40}, Case{500, 2000}, Case{2000, 0}, Case{3600, 0}}) {
        SCOPED_TRACE(c.characters);
        const KovaTools::BusyWorldCounts counts = Write(c.characters);
        EXPECT_EQ(counts.characters, c.characters);
        EXPECT_EQ(counts.fountains, c.characters / 10);
        EXPECT_LE(counts.objects, KovaTools::kBusyWorldObjectStore);
        if (c.statics)
            EXPECT_EQ(counts.statics, c.statics);
        else
            EXPECT_LT(counts.statics, 4 * c.characters);
    }
}

}  // namespace
