/*
 * Tests reading and writing of INI files through the private profile calls. Each test works on
 * files in its own home folder and compares whole file contents byte for byte, so line ends, order
 * and spelling count. Writing goes through a temporary file beside the target, named with ".tmp~",
 * and the tests check that it is gone afterwards and that a pipe in its place stops the write. The
 * writer also makes the seeds that are compared with the saved fuzz inputs.
 */
#include "platform/win32/win32_profile.h"

#include "platform/win32/win32_process.h"
#include "fuzz_seeds.h"
#include "win32_test_support.h"
#include "tests/common/plt_said.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <unistd.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using W32_Profile = W32_cl_Home;

std::string ReadAll(const std::string& path)
{
    // Binary mode keeps "\r\n" as it is. A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(W32_Profile, KeysAreReadWithoutRegardToCaseAndMissingOnesGiveTheDefault)
{
    const std::string path = m_oHome + "/opts.ini";
    // Mixes both kinds of line end, blanks round a key and its value, a comment, and a line
    // without "=", which must not upset the keys before it.
    std::ofstream(path) << "; a comment\r\n[Options]\r\n SUPERVISATER_ON_OFF = on \r\n[Other]\nKey=2\nbroken line\n";
    char buffer[32];
    EXPECT_EQ(GetPrivateProfileStringA("options", "supervisater_on_off", "None", buffer, sizeof buffer, path.c_str()),
              2u);
    EXPECT_STREQ(buffer, "on");
    // The key of another section, a missing key and a missing file.
    EXPECT_EQ(GetPrivateProfileStringA("Options", "Key", "None", buffer, sizeof buffer, path.c_str()), 4u);
    EXPECT_STREQ(buffer, "None");
    // The path is joined with a backslash, as Windows callers write it.
    GetPrivateProfileStringA("Other", "Key", "None", buffer, sizeof buffer, (m_oHome + "\\missing.ini").c_str());
    EXPECT_STREQ(buffer, "None");
    // Cut to the buffer.
    EXPECT_EQ(GetPrivateProfileStringA("Other", "Missing", "abcdef", buffer, 4, path.c_str()), 3u);
    EXPECT_STREQ(buffer, "abc");

    char names[32];
    // Names follow each other, each with its own zero, and one more zero ends the list. "Options"
    // takes 8 bytes and "Other" 6, so 14 is returned without the last zero.
    EXPECT_EQ(GetPrivateProfileSectionNamesA(names, sizeof names, path.c_str()), 14u);
    // The length is given because a string made from the literal alone would stop at the first
    // zero.
    EXPECT_EQ(std::string(names, 15), std::string("Options\0Other\0\0", 15));
    // Two bytes are kept for the closing zeros, so a buffer of 6 holds four characters.
    EXPECT_EQ(GetPrivateProfileSectionNamesA(names, 6, path.c_str()), 4u);
    EXPECT_EQ(std::string(names, 6), std::string("Opti\0\0", 6));
}

TEST_F(W32_Profile, WritingMakesTheFileAndSectionAndReplacesAKey)
{
    const std::string path = m_oHome + "/made.ini";
    ASSERT_TRUE(WritePrivateProfileStringA("Renderer DS3D Options", "DS3D_CACHE_SIZE", "2097152", path.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("renderer ds3d options", "DISABLE_OPTIMISATION", "FALSE", path.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("Sound Manager Options", "NB_AUDIBLE_VOICES", "64", path.c_str()));
    // The key is found without regard to case and replaced where it stands. It takes the new
    // spelling, while the section keeps the one it was first written with.
    ASSERT_TRUE(WritePrivateProfileStringA("Renderer DS3D Options", "ds3d_cache_size", "4096", path.c_str()));
    EXPECT_EQ(ReadAll(path),
              "[Renderer DS3D Options]\r\nds3d_cache_size=4096\r\nDISABLE_OPTIMISATION=FALSE\r\n"
              "[Sound Manager Options]\r\nNB_AUDIBLE_VOICES=64\r\n");
    struct stat info {};
    // The temporary file must not be left behind after a successful write.
    EXPECT_NE(stat((path + ".tmp~").c_str(), &info), 0);
}

TEST_F(W32_Profile, AReadOnlyFileOrFolderIsNotWritten)
{
    const std::string path = m_oHome + "/ro.ini";
    std::ofstream(path) << "[Options]\nA=1\n";
    // Renaming a new file over this one would need rights on the folder only, so the file's own
    // mode has to be respected by the writer itself.
    chmod(path.c_str(), 0444);
    EXPECT_FALSE(WritePrivateProfileStringA("Options", "A", "2", path.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadAll(path), "[Options]\nA=1\n");
    EXPECT_FALSE(WritePrivateProfileStringA("Options", "A", "2", (m_oHome + "/missing/x.ini").c_str()));
    // A missing key name is a wrong parameter, told apart from a file that may not be written.
    EXPECT_FALSE(WritePrivateProfileStringA("Options", nullptr, "2", path.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Runs a call on its own thread; a pipe with no writer would hold a blocking
// open for ever, so a call not done long after a non-blocking open would be
// is failed and released by opening the pipe's both ends.
template <class Call>
auto OnItsOwn(const std::string& pipe, Call call)
{
    auto result = std::async(std::launch::async, call);
    if (result.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
        ADD_FAILURE() << pipe << " held the call";
        // Opening both ends at once does not wait for a partner, and it releases a call stuck
        // opening either end.
        const int fd = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
        // A reader waits for the writer to go to see the end.
        result.wait_for(std::chrono::seconds(1));
        ::close(fd);
        // The call refers to variables of the test, so it has to end before this function returns,
        // even after a failure.
        result.wait();
    }
    return result.get();
}

TEST_F(W32_Profile, APipeInTheOptionsFilesPlaceIsRefusedAndSaid)
{
    kova_test::PltSaid oSaid;
    std::vector<std::string>& aSaid = kova_test::PltSaid::Lines();
    // The options file itself a pipe: read gives the default, write changes nothing.
    const std::string path = m_oHome + "/VUSK.INI";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    char buffer[16] = {};
    EXPECT_EQ(OnItsOwn(path, [&] {
                  return GetPrivateProfileStringA("Options", "A", "dflt", buffer, sizeof buffer, path.c_str());
              }),
              4u);
    EXPECT_STREQ(buffer, "dflt");
    // One line for one refused call: the pipe is reported, but not repeatedly.
    ASSERT_EQ(aSaid.size(), 1u);
    EXPECT_NE(aSaid[0].find(path + "\" is a named pipe, not a file: refused"), std::string::npos) << aSaid[0];
    aSaid.clear();
    EXPECT_FALSE(OnItsOwn(path, [&] { return WritePrivateProfileStringA("Options", "A", "1", path.c_str()); }));
    EXPECT_EQ(aSaid.size(), 1u);
    struct stat info {};
    // A writer that put a new file in place by renaming would have removed the pipe, so its type
    // is checked again.
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the pipe was replaced";

    // A pipe left at the temporary name: the write is refused and the file kept.
    const std::string kept = m_oHome + "/kept.ini";
    std::ofstream(kept) << "[Options]\nA=1\n";
    ASSERT_EQ(::mkfifo((kept + ".tmp~").c_str(), 0600), 0);
    aSaid.clear();
    EXPECT_FALSE(
        OnItsOwn(kept + ".tmp~", [&] { return WritePrivateProfileStringA("Options", "A", "2", kept.c_str()); }));
    ASSERT_EQ(aSaid.size(), 1u);
    EXPECT_NE(aSaid[0].find(kept + ".tmp~\" is a named pipe"), std::string::npos) << aSaid[0];
    // The refusal comes before the target is touched, so the old contents are still whole.
    EXPECT_EQ(ReadAll(kept), "[Options]\nA=1\n");
}

// The options file as the sound engine writes it, and damaged copies of it.
std::vector<KovaTools::Bytes> ProfileSeeds(const std::string& folder)
{
    const std::string path = folder + "/VUSK.INI";
    // The order of these calls fixes the order of sections and keys in the file, and with it the
    // bytes of every seed.
    WritePrivateProfileStringA("Renderer DS3D Options", "DISABLE_OPTIMISATION", "FALSE", path.c_str());
    WritePrivateProfileStringA("Renderer DS3D Options", "NO_OPTIMISATION_SOUND_CARDS", "SigmaTel Audio", path.c_str());
    WritePrivateProfileStringA("Renderer DS3D Options", "DS3D_CACHE_SIZE", "2097152", path.c_str());
    WritePrivateProfileStringA("Sound Manager Options", "NB_AUDIBLE_VOICES", "64", path.c_str());
    WritePrivateProfileStringA("Options", "SUPERVISATER_ON_OFF", "ON", path.c_str());
    const std::string written = ReadAll(path);
    std::string unclosed = written;
    // Takes out the first "]" only, so the first section header is left open and the later ones
    // stay intact.
    unclosed.erase(unclosed.find(']'), 1);
    // Each "=" becomes a blank, so the length stays the same but no line has a key and value any
    // more.
    std::string noKeys = written;
    for (char& c : noKeys)
        if (c == '=')
            c = ' ';
    // The last text contains zero bytes, which survive only because its length is given, and a
    // long run without a line end.
    const std::string texts[] = {
        written,
        written.substr(0, written.size() / 2),
        unclosed,
        noKeys,
        written + std::string("\0[Options]\0\r\n=\r\n", 14) + std::string(300, 'x'),
    };
    std::vector<KovaTools::Bytes> seeds;
    for (const std::string& text : texts)
        seeds.emplace_back(text.begin(), text.end());
    return seeds;
}

TEST_F(W32_Profile, SavedFuzzSeedsAreWhatTheWriterMakes)
{
    // A change to the writer's layout changes these seeds, so the saved ones then have to be made
    // again.
    kova_test::ExpectSavedSeeds(ProfileSeeds(m_oHome), "win32_profile_fuzz", "ini");
}

}  // namespace
