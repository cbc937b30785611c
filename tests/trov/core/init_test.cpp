/*
 * Tests the counted start and stop of the library: the first user brings up the console registry
 * and the class factory, later users only raise the count, and the last one to leave takes both
 * down. The fixture gives each test a fresh home folder, a log sink and a network marked as not
 * ready, so the start-up warning is expected. Tests add users themselves, and TearDown removes
 * those still counted. The user count, the log and the environment belong to the whole process, so
 * two of these tests must not run at once in one process.
 */
#include "trov/core/trov_console.h"
#include "trov/core/trov_factory.h"
#include "trov/init/trov_init.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_thread.h"
#include "trov/filesystem/trov_filesystem.h"
#include "platform/net/winsock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Global because the sink is a plain function with no object to write to. SetUp empties it, so
// each test counts only its own lines.
std::vector<std::string> g_log;
// A null text is stored as an empty string, since a std::string cannot be built from a null
// pointer.
void Capture(u32, const char* text) { g_log.emplace_back(text ? text : ""); }

class InitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Whatever the library writes goes under a fresh folder.
        char pattern[] = "/tmp/kova_init_XXXXXX";
        // mkdtemp replaces the X's in place, so pattern must be a writable array and holds the
        // real folder name afterwards.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        home = pattern;
        ::setenv("KOVA_HOME", pattern, 1);
        // A user left over from an earlier test would turn this test's first start into a mere
        // count.
        ASSERT_EQ(Trov::GetLibraryUserCount(), 0u);
        g_log.clear();
        ASSERT_TRUE(Trov::AddLogSink(sink));
        // These tests are about the library without a network.
        Winsock::SetSubsystemReady(false);
    }
    void TearDown() override
    {
        // Also covers tests that leave early through a failed ASSERT. The library stops while its
        // sink is attached and its folder still exists; both go afterwards.
        while (Trov::GetLibraryUserCount())
            Trov::RemoveLibraryUser();
        Trov::RemoveLogSink(sink);
        Winsock::SetSubsystemReady(true);
        std::filesystem::remove_all(home);
    }
    // Matches the whole text with its newline, so a line that only contains the text is not
    // counted.
    static int Count(const std::string& text)
    {
        int n = 0;
        for (const std::string& s : g_log)
            n += s == text;
        return n;
    }
    // Kept as a member so that the same delegate both adds and removes the sink.
    Trov::Delegate sink = Trov::Delegate::FromFunction(&Capture);
    std::string home;
};

// Plays the person at the console: Type feeds keystrokes to Input, and the replies arrive through
// Send and pile up in output. Tests clear output between commands so that a search sees only the
// latest reply.
class Client : public Trov::ConsoleClient {
public:
    Client() : ConsoleClient(nullptr) {}
    void Send(const char* text, u32 length) override { output.append(text, length); }
    void Type(const std::string& text) { Input(text.data(), static_cast<u32>(text.size())); }
    std::string output;
};

// Creates no object; the tests need only a registration they can detect.
void* MakeNothing(void*) { return nullptr; }

TEST_F(InitTest, FirstUserStartsLastUserStops)
{
    Trov::CoreRecord* first = Trov::AddLibraryUser();
    ASSERT_EQ(first, Trov::GetCoreRecord());
    EXPECT_TRUE(first->m_bStarted);
    Trov::ConsoleRegistry* console = Trov::g_pConsoleRegistry;
    Trov::ClassFactory* factory = Trov::g_pClassFactory;
    ASSERT_NE(console, nullptr);
    ASSERT_NE(factory, nullptr);
    EXPECT_NE(Trov::GetFileSystem(), nullptr);
    // Something the second start would wipe if it built the library again.
    ASSERT_TRUE(factory->RegisterClass(&MakeNothing, "Marker"));

    EXPECT_EQ(Trov::AddLibraryUser(), first);
    EXPECT_EQ(Trov::GetLibraryUserCount(), 2u);
    EXPECT_EQ(Trov::g_pClassFactory, factory);
    // A refusal means the name is still taken, so the factory kept its contents.
    EXPECT_FALSE(factory->RegisterClass(&MakeNothing, "Marker")) << "the second start only counts";

    Trov::RemoveLibraryUser();
    EXPECT_EQ(Trov::GetLibraryUserCount(), 1u);
    EXPECT_EQ(Trov::g_pConsoleRegistry, console) << "the first stop only counts";
    EXPECT_TRUE(first->m_bStarted);

    Trov::RemoveLibraryUser();
    EXPECT_EQ(Trov::GetLibraryUserCount(), 0u);
    // Reads through the pointer from the first start, so the record has to outlive the last stop.
    EXPECT_FALSE(first->m_bStarted);
    EXPECT_EQ(Trov::g_pConsoleRegistry, nullptr);
    EXPECT_EQ(Trov::g_pClassFactory, nullptr);
    // With the registry gone the call answers -1 instead of reaching through the null global.
    EXPECT_EQ(Trov::Console::RegisterCommand(nullptr, Trov::Delegate(), "x", ""), -1);
    Trov::RemoveLibraryUser();  // one stop too many changes nothing
    EXPECT_EQ(Trov::GetLibraryUserCount(), 0u);
}

TEST_F(InitTest, NetworkWarningOnceAndStartAgain)
{
    Trov::AddLibraryUser();
    Trov::AddLibraryUser();
    // Two users, one warning: the network is looked at by the start that does the work, not by the
    // one that counts.
    EXPECT_EQ(Count("Warning: network not initialized!\n"), 1);
    EXPECT_FALSE(Trov::GetCoreRecord()->m_bNetworkStarted);
    Trov::RemoveLibraryUser();
    Trov::RemoveLibraryUser();
    // The record is reused by the next start.
    g_log.clear();
    ASSERT_NE(Trov::AddLibraryUser(), nullptr);
    EXPECT_NE(Trov::g_pConsoleRegistry, nullptr);
    EXPECT_EQ(Count("Warning: network not initialized!\n"), 1);
}

// Each asynchronous driver whose thread does not start is named, with what
// the other still reads.
TEST_F(InitTest, AFileDriverThatDoesNotStartIsNamedWithWhatStillReads)
{
    const struct {
        const char* m_szThread;
        const char* m_szSaid;
    } cases[] = {
        {"Trov::AsynchDevice", "Trov: the asynchronous file driver Trov::AsynchDevice did not start: the drives' files "
                               "are read through Trov::AsynchGeneric\n"},
        {"Trov::AsynchGeneric", "Trov: the asynchronous file driver Trov::AsynchGeneric did not start: the drives' "
                                "files are read, no path outside them is\n"},
        {nullptr, "Trov: neither asynchronous file driver (Trov::AsynchDevice, Trov::AsynchGeneric) started: no file "
                  "of the game can be read\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_szThread ? c.m_szThread : "both");
        g_log.clear();
        // Set before the start, because the drivers' threads are started inside AddLibraryUser,
        // and cleared right after it so that no later thread is hit. A null name stops both
        // drivers.
        Trov::SetThreadStartFailureForTest(EAGAIN, c.m_szThread);
        Trov::AddLibraryUser();
        Trov::SetThreadStartFailureForTest(0);
        EXPECT_EQ(Count(c.m_szSaid), 1);
        Trov::RemoveLibraryUser();
    }
}

TEST_F(InitTest, LibraryCommandsAreRegistered)
{
    Trov::AddLibraryUser();
    Client client;
    client.Start();
    client.Type("trov\r");
    // The asynchronous drivers mounted by Init add their own menu.
    EXPECT_NE(client.output.find(" 1) asynch"), std::string::npos) << client.output;
    EXPECT_NE(client.output.find(" 2) core"), std::string::npos);
    EXPECT_NE(client.output.find(" 3) filesystem"), std::string::npos);
    client.output.clear();
    // Typed from inside the trov menu, which the previous command entered, so the name needs no
    // prefix.
    client.Type("filesystem\r");
    EXPECT_NE(client.output.find(" 1) devices         Show all devices\n"), std::string::npos) << client.output;
    EXPECT_NE(client.output.find(" 2) files           Show all files stats\n"), std::string::npos);
    client.output.clear();
    // The console is now two menus deep, in trov and then filesystem. Each backspace on the empty
    // line goes up one menu, and the full path is then typed from the top; its capitals show that
    // case does not matter.
    client.Type("\b\bTROV CORE classfactory\r");
    EXPECT_NE(client.output.find("ClassFactory :   Dumping registered classes in the class factory\n"),
              std::string::npos)
        << client.output;
    // Console commands added by users go through the library's registry.
    EXPECT_GE(Trov::Console::RegisterCommand("game", Trov::Delegate(), "thing", ""), 2);
}

TEST_F(InitTest, FileSystemWorksWithoutNetwork)
{
    // Drive-letter paths land under the drive root in KOVA_HOME; the drives
    // are found when the disk device mounts.
    std::filesystem::create_directories(home + "/drives/C");
    Trov::AddLibraryUser();
    EXPECT_EQ(Count("Warning: network not initialized!\n"), 1);
    Trov::FileSystem* fs = Trov::GetFileSystem();
    ASSERT_NE(fs, nullptr);
    const std::string path = "C:\\hello.txt";
    Trov::File* out = fs->Open(path.c_str(), Trov::FileModeWrite | Trov::FileModeCreate);
    ASSERT_NE(out, nullptr);
    u32 written = 0;
    EXPECT_TRUE(Trov::FileSystem::Write(out, 5, "hello", &written));
    EXPECT_EQ(written, 5u);
    // Closed before the file is opened again, so the text is read back through a second handle.
    fs->Close(out);
    Trov::File* in = fs->Open(path.c_str(), Trov::FileModeRead);
    ASSERT_NE(in, nullptr);
    char text[8] = {};
    u32 read = 0;
    EXPECT_TRUE(Trov::FileSystem::Read(in, 5, text, &read));
    // Built from the returned count, so a short read fails as well and no terminator is needed.
    EXPECT_EQ(std::string(text, read), "hello");
    fs->Close(in);
}

}  // namespace
