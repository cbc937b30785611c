// The seeds of the package reader's fuzz target (fuzz/corpus/
// vusk_package_fuzz): package files the writer makes, whole and damaged. The
// test checks that the saved seeds are these (with KOVA_WRITE_FUZZ_SEEDS set
// it writes them again) and reads each as the target does, "pack.pk" beside
// a copy as "extra.pk": the whole ones are read, the damaged ones refused.
#include "tests/fuzz_seeds.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_packages.h"

#include "ExternLibs/Vusk/snd_project_fixture.h"
#include "engine/sound/snd_archive_files_fixture.h"

#include "tools/lib/vusk_package_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace KovaTools;
using namespace snd_project_test;

VuskPackage Whole()
{
    VuskPackage package;
    package.objects = {{0x30000001, WriteVuskObject(kVuskSoundDataKind, Bytes(24, 0x11))},
                       {0x30000002, WriteVuskObject(kVuskSoundDataKind, Bytes(40, 0x22))}};
    package.streams = {{0x50000001, "music.str", 100, 10}, {0x50000002, "voices.str", 200, 20}};
    return package;
}

struct Seed {
    VuskPackage package;
    bool bRead;
};

std::vector<Seed> Seeds()
{
    std::vector<Seed> seeds;
    seeds.push_back({Whole(), true});
    seeds.push_back({VuskPackage{}, true});
    VuskPackage extra = Whole();
    extra.extraFiles = {"extra.pk"};  // which names itself again
    seeds.push_back({extra, false});
    VuskPackage obsolete = Whole();
    obsolete.major = 27;
    seeds.push_back({obsolete, false});
    VuskPackage oddDirectory = Whole();
    oddDirectory.directorySize = 12;
    seeds.push_back({oddDirectory, false});
    VuskPackage largeObject = Whole();
    largeObject.objects[1].size = 0x7FFFFFFF;
    seeds.push_back({largeObject, false});
    VuskPackage nameOffset = Whole();
    nameOffset.streams[1].nameOffset = 400;
    seeds.push_back({nameOffset, false});
    VuskPackage manyStreams = Whole();
    manyStreams.streamCount = 0x10000000;
    seeds.push_back({manyStreams, false});
    VuskPackage cut = Whole();
    cut.cutAt = 64 + 16 + 24 + 36 + 40 + 36 + 8 + 5;
    seeds.push_back({cut, false});
    return seeds;
}

class VuskPackageFuzzSeeds : public ProjectFixture {
protected:
    // The reader finds its files in the engine's stream archive.
    void TearDown() override
    {
        SND_fn_bPackageModeDesInit();
        m_Archives.Unmount();
        ProjectFixture::TearDown();
    }

    snd_archive_files::MountedArchives m_Archives;
};

TEST_F(VuskPackageFuzzSeeds, SavedSeedsAreTheWritersAndReadOrAreRefused)
{
    const std::vector<Seed> seeds = Seeds();
    std::vector<Bytes> files;
    for (const Seed& seed : seeds)
        files.push_back(WriteVuskPackage(seed.package));
    kova_test::ExpectSavedSeeds(files, "vusk_package_fuzz", "pk");
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string text(files[i].begin(), files[i].end());
        ASSERT_TRUE(m_Archives.Mount({{"unused.bin", "x"}}, {{"pack.pk", text}, {"extra.pk", text}}));
        SND_st_PackageLists lists;
        EXPECT_EQ(SND_fn_lLoadPackage(SND_fn_pGetPackageManager(), "pack.pk", &lists), seeds[i].bRead ? 1 : 0);
        EXPECT_EQ(lists.m_Objects.size(), seeds[i].bRead ? seeds[i].package.objects.size() : 0u);
        SND_fn_vUnloadPackageLists(SND_fn_pGetPackageManager(), &lists);
    }
}

}  // namespace
