/*
 * Exercises the host file functions on real files in a temporary folder that is made before each
 * test and deleted after it. The tests prepare the folder with the standard library and POSIX
 * calls, run a Trov function, and check the file contents and folder listing again through the
 * standard library. An atomic write reports its progress to a callback; one test logs those
 * reports in a global vector, another uses them to break the write at a chosen step.
 */
#include "trov/filesystem/trov_host_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/common/plt_said.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class HostFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array. If it
        // fails, the assertion ends SetUp and the test body does not run.
        char pattern[] = "/tmp/kova-host-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_oRoot = pattern;
    }
    void TearDown() override { fs::remove_all(m_oRoot); }

    std::string Path(const char* szName) const { return (m_oRoot / szName).string(); }
    static void Put(const std::string& oPath, const std::string& oText)
    {
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before the next call looks at it.
        std::ofstream(oPath, std::ios::binary) << oText;
    }
    static std::string Get(const std::string& oPath)
    {
        // A missing file gives an empty string, because a stream that did not open is at its end
        // from the start.
        std::ifstream in(oPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> a;
        // Directory order is unspecified, hence the sort. Comparing the complete list also exposes
        // a temporary file left behind.
        for (const auto& e : fs::directory_iterator(m_oRoot))
            a.push_back(e.path().filename().string());
        std::sort(a.begin(), a.end());
        return a;
    }

    fs::path m_oRoot;
};

std::vector<u32> g_aulSteps;

void RecordStep(void*, u32 ulStep, u32 ulPiece)
{
    // Step and piece share one number: piece 2 of step s is logged as s * 100 + 2, which stays
    // unambiguous below 100 pieces.
    g_aulSteps.push_back(ulStep * 100 + ulPiece);
}

TEST_F(HostFiles, AnAtomicWriteReplacesTheTargetWithEveryPieceInOrder)
{
    const std::string oTarget = Path("save.bin");
    Put(oTarget, "old contents");
    // The sizes, not terminators, bound the pieces: 4 + 0 + 8 bytes make "new contents". The empty
    // piece still has to be reported as piece 1.
    const Trov::HostFilePiece astPieces[] = {{"new ", 4}, {"", 0}, {"contents", 8}};
    g_aulSteps.clear();
    ASSERT_TRUE(Trov::WriteFileAtomically(oTarget.c_str(), astPieces, 3, &RecordStep, nullptr));
    EXPECT_EQ(Get(oTarget), "new contents");
    EXPECT_EQ(Names(), std::vector<std::string>{"save.bin"});
    const std::vector<u32> aExpected = {100 * Trov::AtomicWriteTempCreated,
                                        100 * Trov::AtomicWritePieceWritten + 0,
                                        100 * Trov::AtomicWritePieceWritten + 1,
                                        100 * Trov::AtomicWritePieceWritten + 2,
                                        100 * Trov::AtomicWriteFlushed,
                                        100 * Trov::AtomicWriteRenamed};
    EXPECT_EQ(g_aulSteps, aExpected);
}

// Whatever step fails, the old file keeps its contents and no temporary file
// is left beside it.
void LoseTheTemporaryFile(void* pContext, u32 ulStep, u32)
{
    // Flushed is the last step reported before the rename, so the pieces are written by now and
    // the rename is what fails. The context must point to a std::string holding the target path.
    if (ulStep == Trov::AtomicWriteFlushed)
        fs::remove(*static_cast<std::string*>(pContext) + Trov::AtomicWriteSuffix);
}

TEST_F(HostFiles, AFailedAtomicWriteKeepsTheOldFile)
{
    const std::string oTarget = Path("save.bin");
    const std::string oTemp = oTarget + Trov::AtomicWriteSuffix;
    const Trov::HostFilePiece stPiece = {"new contents", 12};

    // The temporary file cannot be made: a folder holds its name.
    Put(oTarget, "old contents");
    fs::create_directory(oTemp);
    EXPECT_FALSE(Trov::WriteFileAtomically(oTarget.c_str(), &stPiece, 1));
    EXPECT_EQ(Get(oTarget), "old contents");
    // The folder has to go, or the next case would stop at creating the temporary file and not
    // reach the rename.
    fs::remove(oTemp);

    // The rename fails: the temporary file went away after it was flushed.
    std::string oContext = oTarget;
    EXPECT_FALSE(Trov::WriteFileAtomically(oTarget.c_str(), &stPiece, 1, &LoseTheTemporaryFile, &oContext));
    EXPECT_EQ(Get(oTarget), "old contents");
    EXPECT_EQ(Names(), std::vector<std::string>{"save.bin"});

    // The target is a folder: it cannot be replaced by a file.
    const std::string oFolder = Path("folder");
    fs::create_directory(oFolder);
    EXPECT_FALSE(Trov::WriteFileAtomically(oFolder.c_str(), &stPiece, 1));
    EXPECT_TRUE(fs::is_directory(oFolder));
    // The inner parentheses keep the macro from splitting its arguments at the comma between the
    // names.
    EXPECT_EQ(Names(), (std::vector<std::string>{"folder", "save.bin"}));

    // The folder of the target does not exist.
    EXPECT_FALSE(Trov::WriteFileAtomically(Path("none/save.bin").c_str(), &stPiece, 1));
}

// A named pipe left where the save's temporary file or a copy goes: a
// blocking open would wait for a reader for ever. Refused at once, said, the
// old file kept and the pipe left where it was.
TEST_F(HostFiles, APipeWhereAFileIsMadeIsRefusedNotWaitedOn)
{
    const std::string oTarget = Path("save.bin");
    const std::string oTemp = oTarget + Trov::AtomicWriteSuffix;
    const std::string oCopy = Path("copy.bin");
    Put(oTarget, "old contents");
    ASSERT_EQ(::mkfifo(oTemp.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(oCopy.c_str(), 0600), 0);
    const Trov::HostFilePiece stPiece = {"new contents", 12};
    struct Case {
        std::string m_oPipe;
        std::function<bool()> m_fnCall;
    };
    const Case aCases[] = {
        {oTemp, [&] { return Trov::WriteFileAtomically(oTarget.c_str(), &stPiece, 1); }},
        {oCopy, [&] { return Trov::CopyHostFile(oTarget.c_str(), oCopy.c_str()); }},
    };
    kova_test::PltSaid oSaid;
    std::vector<std::string>& aSaid = kova_test::PltSaid::Lines();
    for (const Case& c : aCases) {
        aSaid.clear();
        // The async policy forces a separate thread. A deferred call would run only inside get(),
        // and wait_for could not tell a blocked open from one that had not started.
        auto result = std::async(std::launch::async, c.m_fnCall);
        if (result.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
            ADD_FAILURE() << c.m_oPipe << " held the call";
            // Opening the pipe for both directions gives a stuck open the other end it waits for.
            // Without this the wait below would hang the whole test program.
            const int fd = ::open(c.m_oPipe.c_str(), O_RDWR | O_NONBLOCK);
            // A reader waits for the writer to go to see the end.
            result.wait_for(std::chrono::seconds(1));
            ::close(fd);
            result.wait();
        }
        EXPECT_FALSE(result.get()) << c.m_oPipe;
        // Fatal, since the next line reads element 0.
        ASSERT_EQ(aSaid.size(), 1u) << c.m_oPipe;
        EXPECT_NE(aSaid[0].find(c.m_oPipe + "\" is a named pipe, not a file: refused"), std::string::npos) << aSaid[0];
        EXPECT_TRUE(fs::is_fifo(c.m_oPipe)) << c.m_oPipe;
    }
    EXPECT_EQ(Get(oTarget), "old contents");
}

TEST_F(HostFiles, EntriesFoldersAndRemoval)
{
    const std::string oFile = Path("a.txt");
    Put(oFile, "12345");
    const Trov::HostEntryInfo stFile = Trov::GetHostEntryInfo(oFile.c_str());
    EXPECT_EQ(stFile.m_ulKind, Trov::HostEntryFile);
    EXPECT_EQ(stFile.m_ullSize, 5u);
    EXPECT_GT(stFile.m_llModified, 0);
    EXPECT_EQ(Trov::GetHostEntryInfo(m_oRoot.c_str()).m_ulKind, Trov::HostEntryFolder);
    // Here the parent folder exists and only the last name is absent, which is what separates
    // missing from unknown.
    EXPECT_EQ(Trov::GetHostEntryInfo(Path("missing").c_str()).m_ulKind, Trov::HostEntryMissing);
    // A name under a file can be neither there nor missing.
    EXPECT_EQ(Trov::GetHostEntryInfo((oFile + "/x").c_str()).m_ulKind, Trov::HostEntryUnknown);
    EXPECT_FALSE(Trov::HostEntryExists(Trov::GetHostEntryInfo(Path("missing").c_str())));

    EXPECT_TRUE(Trov::MakeHostFolder(Path("sub").c_str(), 0700));
    EXPECT_TRUE(Trov::MakeHostFolder(Path("sub").c_str(), 0700)) << "a folder that is there is made";
    EXPECT_FALSE(Trov::MakeHostFolder(oFile.c_str(), 0700)) << "a file is no folder";

    EXPECT_TRUE(Trov::RemoveHostFile(oFile.c_str()));
    EXPECT_TRUE(Trov::RemoveHostFile(oFile.c_str())) << "a file that is gone is removed";
    EXPECT_FALSE(Trov::RemoveHostFile(Path("sub").c_str())) << "a folder is no file";

    u64 ullCluster = 0;
    u64 ullFree = 0;
    EXPECT_TRUE(Trov::GetHostDiskSpace(m_oRoot.c_str(), &ullCluster, &ullFree));
    EXPECT_GT(ullCluster, 0u);
    EXPECT_FALSE(Trov::GetHostDiskSpace(Path("missing").c_str(), &ullCluster, &ullFree));
}

TEST_F(HostFiles, ReadersReadWholeFieldsAndListNames)
{
    Put(Path("data.bin"), "abcdef");
    fs::create_directory(Path("folder"));

    Trov::HostFileReader oReader;
    // The same reader goes on to open a good file, so a failed Open must leave it usable.
    EXPECT_FALSE(oReader.Open(Path("folder").c_str())) << "only regular files are read";
    EXPECT_FALSE(oReader.Open(Path("missing").c_str()));
    ASSERT_TRUE(oReader.Open(Path("data.bin").c_str()));
    EXPECT_EQ(oReader.GetSize(), 6u);
    char ac[8] = {};
    ASSERT_TRUE(oReader.ReadAll(ac, 4));
    EXPECT_EQ(std::string(ac, 4), "abcd");
    EXPECT_FALSE(oReader.ReadAll(ac, 3)) << "two bytes are left, not three";
    oReader.Close();
    // Two bytes were still unread; the failure comes from the closed reader, not from the end of
    // the file.
    EXPECT_FALSE(oReader.ReadAll(ac, 1));

    Trov::HostFolderReader oFolder;
    EXPECT_FALSE(oFolder.Open(Path("missing").c_str()));
    ASSERT_TRUE(oFolder.Open(m_oRoot.c_str()));
    std::vector<std::string> aNames;
    // Null ends the listing. Each name is copied into a string before the next call, and the
    // expected list shows that "." and ".." are not returned.
    while (const char* szName = oFolder.Next())
        aNames.push_back(szName);
    std::sort(aNames.begin(), aNames.end());
    EXPECT_EQ(aNames, (std::vector<std::string>{"data.bin", "folder"}));
}

}  // namespace
