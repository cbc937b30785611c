// The effects world as its writer makes it, run by kova for 900 frames (the
// sanitized kova in the sanitized build; a frame takes its wall time as game
// time, and on a fast machine 300 of them were under the three quarter
// seconds the emitters are read at): it loads, its lights placed by
// position stay where they stand through the day keys, the fields no light
// or environment can compute with are taken at read with their log lines,
// the object's own effect list plays (both emitters keep particles alive
// and the effect-list pass draws them), the terrain of 2 x 2 small tiles
// makes its patches, and the game shuts down with no sanitizer report.
#include "tools/lib/effects_world_writer.h"

#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kova_run_home.h"
#include "kova_test_paths.h"

namespace {

TEST(EffectsWorld, LoadsRunsItsEffectListAndShutsDownClean)
{
    KovaRunHome run;
    ASSERT_TRUE(run.Make("/tmp/kova_effects_world_test_XXXXXX"));
    std::string error;
    ASSERT_TRUE(KovaTools::WriteEffectsWorld(run.m_data, &error)) << error;
    run.PutKova();

    char keys[64];
    std::snprintf(keys, sizeof keys, "%08X,%08X,%08X", KovaTools::kEffectsWorldEmitters, KovaTools::kEffectsWorldSun,
                  KovaTools::kEffectsWorldLamp);
    std::string out;
    const bool bExited = run.Run(std::string("KOVA_SOUND=off KOVA_QUIT_AFTER_FRAMES=900 KOVA_TRACE_OBJECTS=") + keys,
                                 "effects.big", &out);
    run.Remove();
    ASSERT_TRUE(bExited) << out;
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
        EXPECT_EQ(out.find(report), std::string::npos) << report << "\n" << out;
    for (const char* line : {"kova: world 0x00E00000 loaded", "after world 0x00E00000 load, terrain: 4 patches",
                             "kova: main loop ended after 900 frames", "kova: Trov::Shutdown",
                             // The lamp's and the environment's fields, taken at read.
                             "LGT: the light's intensity is nan; 1 is used",
                             "LGT: the light's range end is inf; 1000000 is used",
                             "LGT: the light's day key 1 has no usable orientation",
                             "ENV: the environment's fog density is nan;"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;

    // The traced objects: the lights' places through the run, the effect
    // list's emitters' live particles at each quarter second.
    std::map<unsigned, std::set<std::string>> places;
    std::vector<std::vector<unsigned>> live;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        float t = 0;
        unsigned key = 0, elements = 0, first = 0, second = 0;
        char at[64] = {};
        if (std::sscanf(line.c_str(), "kova: t=%f object 0x%X at %63[^\n]", &t, &key, at) == 3)
            places[key].insert(at);
        else if (std::sscanf(line.c_str(), "kova: t=%f effect list of 0x%X: %u elements: emitter %u live, emitter %u live",
                             &t, &key, &elements, &first, &second) == 5) {
            EXPECT_EQ(elements, KovaTools::kEffectsWorldListElements);
            live.push_back({first, second});
        }
    }
    EXPECT_EQ(places[KovaTools::kEffectsWorldSun], std::set<std::string>{"(0.000, 10.000, 20.000)"});
    EXPECT_EQ(places[KovaTools::kEffectsWorldLamp], std::set<std::string>{"(2.000, 8.000, 1.000)"});
    ASSERT_GE(live.size(), 3u) << out;
    // Each emitter keeps particles alive, and their numbers move: they are
    // updated frame by frame.
    for (unsigned e = 0; e < KovaTools::kEffectsWorldListElements; ++e) {
        std::set<unsigned> counts;
        for (const std::vector<unsigned>& l : live)
            counts.insert(l[e]);
        EXPECT_GT(*counts.rbegin(), 0u) << "emitter " << e << "\n" << out;
        EXPECT_GE(counts.size(), 2u) << "emitter " << e;
    }
    unsigned listVertices = 0;
    const size_t effects = out.find("kova: effects: ");
    ASSERT_NE(effects, std::string::npos) << out;
    const size_t buffer = out.find(" by the buffer pass, ", effects);
    ASSERT_NE(buffer, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + buffer, " by the buffer pass, %u", &listVertices), 1);
    EXPECT_GT(listVertices, 0u) << "the effect-list pass drew nothing";
}

// The picture's colours: how many pixels have each (0xRRGGBB). Empty when the
// file cannot be read.
std::map<unsigned, unsigned> Colours(const std::string& path)
{
    std::map<unsigned, unsigned> counts;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return counts;
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr))
        return counts;
    for (size_t i = 0; i + 2 < bytes.size(); i += 3)
        ++counts[(unsigned(bytes[i]) << 16) | (unsigned(bytes[i + 1]) << 8) | bytes[i + 2]];
    return counts;
}

// The same world with its emitters drawing point sprites, through GL: the
// picture of the last frame shows the particles. Without them it holds two
// colours, the clear colour and the terrain's one band below the emitters.
TEST(EffectsWorld, PointSpriteParticlesShowThroughGl)
{
    KovaRunHome run;
    ASSERT_TRUE(run.Make("/tmp/kova_effects_sprites_test_XXXXXX"));
    std::string error;
    KovaTools::EffectsWorldOptions options;
    options.pointSprites = true;
    ASSERT_TRUE(KovaTools::WriteEffectsWorld(run.m_data, &error, options)) << error;
    run.PutKova();
    const std::string picture = run.m_home + "/last.png";
    std::string out;
    const bool bExited = run.Run("KOVA_SOUND=off KOVA_RENDERER=gl KOVA_QUIT_AFTER_FRAMES=240 KOVA_SCREENSHOT=" +
                                     picture + ":last",
                                 "effects.big", &out, "offscreen");
    const std::map<unsigned, unsigned> colours = Colours(picture);
    run.Remove();
    ASSERT_TRUE(bExited) << out;
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
        EXPECT_EQ(out.find(report), std::string::npos) << report << "\n" << out;
    EXPECT_EQ(out.find("cannot link"), std::string::npos) << out;
    ASSERT_FALSE(colours.empty()) << out;

    // The particles' cover: every pixel but those of the two commonest colours.
    std::vector<unsigned> counts;
    unsigned total = 0;
    for (const auto& [colour, count] : colours) {
        counts.push_back(count);
        total += count;
    }
    std::sort(counts.rbegin(), counts.rend());
    const unsigned background = counts[0] + (counts.size() > 1 ? counts[1] : 0);
    const double cover = 100.0 * double(total - background) / double(total);
    EXPECT_GE(colours.size(), 20u) << "colours in the picture";
    EXPECT_GE(cover, 0.5) << "per cent of the picture covered by particles";
}

}  // namespace
