// A looping multitrack of placed tracks streamed from the engine's stream
// archive, heard on the loopback device under ThreadSanitizer: its one stream
// is opened again for each lap on the mixer's side while the file layer's
// thread reads the last lap's chunks.
// It sits with the engine's sound binding: the file comes through its
// archives (snd_archive_files_fixture.h).
#include "engine/sound/snd_streamed_multitrack_fixture.h"

#include <cstdlib>

namespace {

class SND_StreamedMultitrackUnderThreads : public snd_streamed_multitrack::StreamedMultitrackFixture {
protected:
    void SetUp() override
    {
        // The device's output library would probe the desktop's sound server
        // first, whose threads the sanitizer cannot see into.
        setenv("ALSOFT_DRIVERS", "null", 1);
        StreamedMultitrackFixture::SetUp();
    }
};

// Laps of 0.5 s of a file larger than the stream reads ahead start on all
// tracks at once, on one stream slot, while the file layer's thread reads.
TEST_F(SND_StreamedMultitrackUnderThreads, LapsOfAStreamedPlacedMultitrackStartTogetherOnOneStreamSlot)
{
    CheckLapsStartTogetherOnOneStreamSlot();
}

// The next lap's start never comes, the file cut or its reads held on the
// file layer's thread: the voice ends or waits, and its release gives the
// slot back, while that thread still holds a read for it.
TEST_F(SND_StreamedMultitrackUnderThreads, ALapsStartThatNeverComesEndsOrWaitsAndGivesTheSlotBack)
{
    CheckALapsStartThatNeverComes();
}

}  // namespace
