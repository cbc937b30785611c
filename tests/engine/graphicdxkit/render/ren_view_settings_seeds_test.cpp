// The seed inputs of the view-settings fuzz target (fuzz/corpus/
// ren_view_settings_fuzz): payloads of the versions whose layout changes,
// one newer than the reader knows and one cut short, made by the writer.
#include "tests/fuzz_seeds.h"
#include "tools/lib/view_settings_writer.h"

namespace {

TEST(REN_ViewSettingsSeeds, TheSavedSeedsAreWhatTheWriterMakes)
{
    std::vector<KovaTools::Bytes> seeds;
    for (std::uint32_t v : {0u, 4u, 8u, 13u, 19u, 23u, 26u, 27u}) {
        KovaTools::ViewSettingsRecord r;
        r.version = v;
        r.groupMask = 0x7FF;
        r.enabledGroups = 0x6C9;
        r.blurTapsX = 5;
        r.nearBlurStart = 30.0f;
        seeds.push_back(KovaTools::ViewSettingsPayload(r));
    }
    seeds.push_back(seeds[6]);
    seeds.back().resize(seeds.back().size() / 2);
    kova_test::ExpectSavedSeeds(seeds, "ren_view_settings_fuzz", "bin");
}

}  // namespace
