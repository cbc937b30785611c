// The sound recording on a disk that fills: a write past the file-size limit
// (the limit's signal ignored, as the game ignores it) fails, the recording
// says so once with the system's reason and stops, and the close still
// writes the header.
#include "platform/dsound/dsound_internal.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/common/plt_said.h"

namespace {

// The stand-ins' lines kept while a test runs.
std::vector<std::string>& Said()
{
    return kova_test::PltSaid::Lines();
}

class DS_WavRecording : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kova_wav_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_sFolder = pattern;
        m_sPath = m_sFolder + "/sound.wav";
    }
    void TearDown() override
    {
        for (const std::string& sName : Names())
            std::remove((m_sFolder + "/" + sName).c_str());
        ::rmdir(m_sFolder.c_str());
    }
    // What the folder holds, by name.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> asNames;
        if (DIR* pDir = ::opendir(m_sFolder.c_str())) {
            while (const dirent* pEntry = ::readdir(pDir))
                if (std::strcmp(pEntry->d_name, ".") && std::strcmp(pEntry->d_name, ".."))
                    asNames.push_back(pEntry->d_name);
            ::closedir(pDir);
        }
        std::sort(asNames.begin(), asNames.end());
        return asNames;
    }
    // The file's length and its header's two sizes (data, then RIFF).
    struct Held {
        long lLength = -1;
        u32 ulData = 0, ulRiff = 0;
    };
    Held Read() const
    {
        Held stHeld;
        std::FILE* f = std::fopen(m_sPath.c_str(), "rb");
        if (!f)
            return stHeld;
        unsigned char header[44] = {};
        if (std::fread(header, 1, 44, f) == 44) {
            const auto get32 = [&](int at) {
                return u32(header[at]) | u32(header[at + 1]) << 8 | u32(header[at + 2]) << 16 |
                       u32(header[at + 3]) << 24;
            };
            std::fseek(f, 0, SEEK_END);
            stHeld.lLength = std::ftell(f);
            stHeld.ulData = get32(40);
            stHeld.ulRiff = get32(4);
        }
        std::fclose(f);
        return stHeld;
    }
    std::string m_sFolder, m_sPath;
};

TEST_F(DS_WavRecording, AFullDiskIsSaidOnceWithItsReasonAndTheRecordingStops)
{
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        // Not a whole number of frames past the header: the last frame
        // written reaches the file cut in two.
        rlimit stLimit = {8190, 8190};
        setrlimit(RLIMIT_FSIZE, &stLimit);
        int lFailures = 0;
        kova_test::PltSaid oSaid;
        {
            DSound::WavWriter oWav;
            if (!oWav.bOpen(m_sPath.c_str(), 44100))
                _exit(10);
            const std::vector<s16> aswFrames(2 * 441, 1000);
            for (int i = 0; i < 40; ++i)  // 70,560 bytes, far past the limit
                oWav.vWrite(aswFrames.data(), 441);
            oWav.vClose();
            lFailures = oWav.bFailed() ? 1 : 0;
        }
        const std::string said = "the sound recording \"" + m_sPath + "\" is cut short: its write failed (File too large)\n";
        if (lFailures != 1)
            _exit(11);
        if (Said().size() != 1)
            _exit(12);
        _exit(Said()[0] == said ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the recording ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: not opened, 11: no failure seen, 12: said not once, 13: other words";
    // The whole frames that reached the file stay, under its name, and its
    // header names exactly them.
    EXPECT_EQ(Names(), std::vector<std::string>{"sound.wav"}) << "a temporary name is left";
    std::FILE* f = std::fopen(m_sPath.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char header[44] = {};
    ASSERT_EQ(std::fread(header, 1, 44, f), 44u);
    EXPECT_EQ(std::memcmp(header, "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(header + 36, "data", 4), 0);
    const auto get32 = [&](int at) {
        return u32(header[at]) | u32(header[at + 1]) << 8 | u32(header[at + 2]) << 16 | u32(header[at + 3]) << 24;
    };
    std::fseek(f, 0, SEEK_END);
    const long lLength = std::ftell(f);
    std::fclose(f);
    EXPECT_GT(lLength, 8190 - 4);
    EXPECT_LE(lLength, 8190);
    EXPECT_EQ(get32(40), u32(lLength - 44)) << "the header's data size";
    EXPECT_EQ(get32(4), u32(lLength - 8)) << "the header's file size";
    EXPECT_EQ(get32(40) % 4, 0u) << "a frame cut in two";
}

TEST_F(DS_WavRecording, ARecordingThatCannotBeMadeSaysWhy)
{
    kova_test::PltSaid oSaid;
    DSound::WavWriter oWav;
    EXPECT_FALSE(oWav.bOpen((m_sFolder + "/no/such/folder.wav").c_str(), 44100));
    ASSERT_EQ(Said().size(), 1u);
    EXPECT_NE(Said()[0].find("folder.wav\": No such file or directory"), std::string::npos) << Said()[0];
}

// A name as long as a folder entry may be is recorded: the recording's
// temporary name must not be what makes it too long.
TEST_F(DS_WavRecording, ARecordingWithTheLongestNameIsMade)
{
    kova_test::PltSaid oSaid;
    m_sPath = m_sFolder + "/" + std::string(251, 'n') + ".wav";
    DSound::WavWriter oWav;
    ASSERT_TRUE(oWav.bOpen(m_sPath.c_str(), 44100)) << (Said().empty() ? "" : Said()[0]);
    const std::vector<s16> aswFrames(2 * 100, 7);
    oWav.vWrite(aswFrames.data(), 100);
    oWav.vClose();
    EXPECT_FALSE(oWav.bFailed());
    EXPECT_EQ(Read().ulData, 400u);
}

// Two recordings of one name at once (two devices, two instances): each
// writes its own file, and the name ends holding one of them whole.
TEST_F(DS_WavRecording, TwoRecordingsOfOneNameKeepOneWhole)
{
    kova_test::PltSaid oSaid;
    DSound::WavWriter oFirst, oSecond;
    ASSERT_TRUE(oFirst.bOpen(m_sPath.c_str(), 44100));
    ASSERT_TRUE(oSecond.bOpen(m_sPath.c_str(), 22050));
    const std::vector<s16> aswFrames(2 * 1000, 7);
    oFirst.vWrite(aswFrames.data(), 1000);
    oSecond.vWrite(aswFrames.data(), 10);
    oFirst.vClose();
    oSecond.vClose();
    EXPECT_TRUE(Said().empty()) << Said()[0];
    EXPECT_FALSE(oFirst.bFailed());
    EXPECT_FALSE(oSecond.bFailed());
    EXPECT_EQ(Names(), std::vector<std::string>{"sound.wav"});
    const Held stHeld = Read();
    EXPECT_EQ(stHeld.lLength, 44 + 40) << "the second recording, renamed last, whole";
    EXPECT_EQ(stHeld.ulData, 40u);
}

// Past the 32-bit sizes of a WAV header (a sparse file stands for hours of
// sound): the close keeps what the header can name, says so, and never
// writes a wrapped size.
TEST_F(DS_WavRecording, ARecordingPastWhatTheHeaderCanNameIsCutThereAndSaid)
{
    kova_test::PltSaid oSaid;
    DSound::WavWriter oWav;
    ASSERT_TRUE(oWav.bOpen(m_sPath.c_str(), 44100));
    const std::vector<std::string> asOpen = Names();
    ASSERT_EQ(asOpen.size(), 1u);
    const long long llHeld = (5ll << 30) + 2;
    ASSERT_EQ(::truncate((m_sFolder + "/" + asOpen[0]).c_str(), 44 + llHeld), 0) << std::strerror(errno);
    oWav.vClose();
    EXPECT_FALSE(oWav.bFailed());
    const u32 ulNameable = 0xFFFFFFFCu - 36;
    const Held stHeld = Read();
    EXPECT_EQ(stHeld.lLength, 44 + long(ulNameable));
    EXPECT_EQ(stHeld.ulData, ulNameable);
    EXPECT_EQ(stHeld.ulRiff, ulNameable + 36);
    ASSERT_EQ(Said().size(), 1u);
    EXPECT_EQ(Said()[0], "the sound recording \"" + m_sPath + "\" is cut at " + std::to_string(ulNameable) +
                             " bytes of sound: a WAV file names no more (it held " + std::to_string(llHeld) + ")\n");
}

}  // namespace
