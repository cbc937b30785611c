// The seed inputs of the sound archive fuzz target (fuzz/corpus/
// snd_archive_fuzz/seed-*.big): keyed archives of stored and cluster files,
// one with a name table and a file under an id key with an empty name, and
// one whose keys are two bytes wide. Made here by the tools' writer: the test
// checks that the saved seeds are what the writer makes, and with
// KOVA_WRITE_FUZZ_SEEDS set writes them again.
#include "tests/fuzz_seeds.h"
#include "tools/lib/trov_big_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KovaTools;

namespace {

Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

std::vector<Bytes> MakeSeeds()
{
    std::vector<Bytes> seeds;
    {
        TrovBigWriter writer(SoundArchiveOptions());
        writer.AddStored("music\\a.bin", Text("bank data"));
        writer.AddStored("a\\b.dat", Text("ab"));
        writer.AddStored("english\\voice.wav", Bytes(300, 0x5A));
        seeds.push_back(writer.Build());
    }
    {
        TrovBigOptions options = SoundArchiveOptions();
        options.names = true;
        TrovBigWriter writer(options);
        writer.AddClusters("theme.ogg", Bytes(5000, 0x33), 10);
        writer.AddStoredWithKey(0x1234, "", Text("by id"));
        seeds.push_back(writer.Build());
    }
    {
        TrovBigWriter writer(SoundArchiveOptions(2));
        writer.AddStored("music\\a.bin", Text("narrow"));
        seeds.push_back(writer.Build());
    }
    return seeds;
}

TEST(SoundArchiveFuzzSeeds, SavedSeedsAreWhatTheWriterMakes)
{
    kova_test::ExpectSavedSeeds(MakeSeeds(), "snd_archive_fuzz", "big");
}

}  // namespace
