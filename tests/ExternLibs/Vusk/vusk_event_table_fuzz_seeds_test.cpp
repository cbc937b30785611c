// The seeds of the event table's fuzz target (fuzz/corpus/
// vusk_event_table_fuzz): event table files the writer makes, whole and
// damaged. The test checks that the saved seeds are these (with
// KOVA_WRITE_FUZZ_SEEDS set it writes them again) and adds the names of
// "Forest" from each: the whole ones give its names, the damaged ones none.
#include "tests/fuzz_seeds.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_event_names.h"

#include "ExternLibs/Vusk/snd_project_fixture.h"
#include "ExternLibs/Vusk/support/snd_map_files.h"

#include "tools/lib/vusk_event_table_writer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace KovaTools;
using namespace snd_project_test;

VuskEventTable Whole()
{
    VuskEventTable table;
    table.maps = {{"Common", {VuskEventName("Wind", 0x201)}},
                  {"Forest", {VuskEventName("Boom", 0x101), VuskEventName("Crack", 0x102)}},
                  {"Empty", {}}};
    return table;
}

struct Seed {
    VuskEventTable table;
    bool bNames;
};

std::vector<Seed> Seeds()
{
    std::vector<Seed> seeds;
    seeds.push_back({Whole(), true});
    VuskEventTable directory = Whole();
    directory.directorySize = 0x10000;
    seeds.push_back({directory, false});
    VuskEventTable name = Whole();
    name.maps[0].nameLength = 0x7FFF;
    seeds.push_back({name, false});
    VuskEventTable list = Whole();
    list.maps[1].listOffset = 0xFFFFFFF0u;
    seeds.push_back({list, false});
    VuskEventTable count = Whole();
    count.maps[1].eventCount = 0x20000000;
    seeds.push_back({count, false});
    VuskEventTable cut = Whole();
    cut.cutAt = 70;
    seeds.push_back({cut, false});
    return seeds;
}

class VuskEventTableFuzzSeeds : public ProjectFixture {
protected:
    void TearDown() override
    {
        SND_fn_vDestroyEventNames();
        SND_fn_vSetProjectValue(SND_C_ulProjEventNamesOffset, 0);
        ProjectFixture::TearDown();
    }
};

TEST_F(VuskEventTableFuzzSeeds, SavedSeedsAreTheWritersAndGiveTheirNamesOrNone)
{
    const std::vector<Seed> seeds = Seeds();
    std::vector<Bytes> files;
    for (const Seed& seed : seeds)
        files.push_back(WriteVuskEventTable(seed.table));
    kova_test::ExpectSavedSeeds(files, "vusk_event_table_fuzz", "ET0");
    SND_fn_vSetProjectValue(SND_C_ulProjEventNamesOffset, 1);
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        snd_fake::MapFiles mapFiles;
        mapFiles.m_Files[".ET0"] = files[i];
        EXPECT_EQ(SND_fn_bAddMapEventNames("Forest"), seeds[i].bNames);
        EXPECT_EQ(SND_fn_ulFindEventNameInTables("Crack"), seeds[i].bNames ? 0x102u : 0xFFFFFFFFu);
        SND_fn_bRemoveMapEventNames("Forest");
        EXPECT_EQ(SND_fn_pGetEventNameConverter(), nullptr);
    }
}

}  // namespace
