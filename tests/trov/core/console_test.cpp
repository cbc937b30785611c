/*
 * Drives the telnet console's menu logic without a socket or a server. Each test registers
 * commands in a fresh registry, types raw characters into a client that collects its replies in a
 * string, and compares that text to the byte. Commands lead to one recording function, which notes
 * its level and arguments in a global list and returns an answer the test can choose. Input is
 * handled before Type returns, so replies and recorded calls can be checked at once. Start comes
 * before typing, and Take is called between steps so that one step's text does not show up in the
 * next comparison.
 */
#include "trov/core/trov_console.h"
#include "trov/core/trov_log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

class TestClient : public Trov::ConsoleClient {
public:
    // The client keeps working with this registry, so the registry has to outlive it; the tests
    // ensure this by making clients locals of the test body while the registry is a fixture
    // member.
    explicit TestClient(Trov::ConsoleRegistry* registry) : ConsoleClient(registry) {}
    void Send(const char* text, u32 length) override { output.append(text, length); }
    void Close() override { ++closes; }
    void Type(const std::string& text) { Input(text.data(), static_cast<u32>(text.size())); }
    // Hands over the text gathered since the last call and leaves output empty, because the swap
    // puts a new empty string in its place.
    std::string Take()
    {
        std::string s;
        s.swap(output);
        return s;
    }
    std::string output;
    int closes = 0;
};

struct Call {
    u32 level;
    std::vector<std::string> arguments;
};
std::vector<Call> g_calls;
// What RecordCommand returns to the console. With -1 the menu holding the command is shown again,
// and with an entry's index the console goes on to that entry.
s32 g_answer = -2;

s32 RecordCommand(u32 level, u32 count, char** arguments)
{
    Call c{level, {}};
    // Copied into strings, so the record stays valid after the console reuses or drops its line
    // buffer.
    for (u32 i = 0; i < count; ++i)
        c.arguments.emplace_back(arguments[i]);
    g_calls.push_back(c);
    return g_answer;
}

const Trov::Delegate kRecord = Trov::Delegate::FromFunction(&RecordCommand);

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These globals outlive a fixture; without the reset, calls and answers from one test
        // would leak into the next one run in the same process.
        g_calls.clear();
        g_answer = -2;
    }
    // GetEntry returns null for an unused slot and the result is dereferenced here, so pass only
    // the index of an entry that exists.
    std::string Name(s32 index) const { return registry.GetEntry(index)->m_sName.Text(); }
    // The listing the menu handler prints for one child.
    static std::string Line(u32 number, const char* name, const char* description)
    {
        // An empty description still leaves the padding and one space: number 1 with "core" gives
        // " 1) core", then 11 spaces of padding, one more space and the line feed.
        char text[128];
        std::snprintf(text, sizeof text, "%2u) %-15s %s\n", number, name, description);
        return text;
    }
    Trov::ConsoleRegistry registry;
};

// Follows the root menu and the "Cannot find command" error; submenus are printed without it.
const char* const kKeyHelp =
    "------------------------------------------------------------------\n"
    " [Enter]     Refresh Screen\n"
    " [BkSp]      Clear character or back in menu hierarchy\n"
    " 'help'      List of available commands\n"
    "------------------------------------------------------------------\n\n";

TEST_F(ConsoleTest, RegistryStartsWithRootAndHelpMenus)
{
    EXPECT_EQ(Name(0), "ROOT MENU");
    // The trailing space is part of the name, which is why the help listing's title has two spaces
    // before its closing brackets.
    EXPECT_EQ(Name(1), "HELP - COMMAND ");
    EXPECT_EQ(registry.GetEntry(2), nullptr);
}

TEST_F(ConsoleTest, SameNameUnderOnePathGetsACounter)
{
    const s32 a = registry.RegisterCommand("trov\\filesystem", kRecord, "files", "Show all files stats");
    const s32 b = registry.RegisterCommand("trov\\filesystem", kRecord, "files", "Show all files stats");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(Name(a), "files");
    EXPECT_EQ(Name(b), "files1");
    const s32 c = registry.RegisterCommand("trov\\filesystem", kRecord, "files", "");
    EXPECT_EQ(Name(c), "files2");
    // The path's menus were made once: root -> trov -> filesystem -> 3 commands.
    Trov::ConsoleEntry* root = registry.GetEntry(0);
    // Just "trov" is counted: the help menu in slot 1 is not a child of the root.
    ASSERT_EQ(root->m_aChildren.Count(), 1u);
    Trov::ConsoleEntry* trov = registry.GetEntry(root->m_aChildren[0]);
    EXPECT_EQ(std::string(trov->m_sName.Text()), "trov");
    ASSERT_EQ(trov->m_aChildren.Count(), 1u);
    Trov::ConsoleEntry* fs = registry.GetEntry(trov->m_aChildren[0]);
    EXPECT_EQ(fs->m_aChildren.Count(), 3u);
    // Another path may use the name as it is; menu names compare with case.
    EXPECT_EQ(Name(registry.RegisterCommand("trov\\core", kRecord, "files", "")), "files");
    registry.RegisterCommand("Trov", kRecord, "x", "");
    EXPECT_EQ(root->m_aChildren.Count(), 2u);
}

TEST_F(ConsoleTest, UnknownNumberIsReportedWithTheArgument)
{
    // This gives the root a single child, "only", so 2 is the first number past the end of the
    // menu.
    registry.RegisterCommand("only", kRecord, "cmd", "");
    TestClient client(&registry);
    client.Start();
    client.Take();
    client.Type("2\r");
    EXPECT_EQ(client.Take(), std::string("ERROR! Cannot find command '2'\n") + kKeyHelp);
    client.Type("nothing\r");
    EXPECT_EQ(client.Take(), std::string("ERROR! Cannot find command 'nothing'\n") + kKeyHelp);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(ConsoleTest, StartShowsRootMenuAndKeyHelp)
{
    registry.RegisterCommand("trov\\core", kRecord, "cmd", "");
    // The banner is printed by Start alone; going back to the root later shows the menu without
    // it.
    registry.m_sBanner = "Welcome\n";
    TestClient client(&registry);
    client.Start();
    EXPECT_EQ(client.Take(), "Welcome\n<<< ROOT MENU >>>\n\n" + Line(1, "trov", "") + "\n" + kKeyHelp);
    // Backspace at the root with an empty line only shows the root again.
    client.Type("\b");
    EXPECT_EQ(client.Take(), "<<< ROOT MENU >>>\n\n" + Line(1, "trov", "") + "\n" + kKeyHelp);
}

TEST_F(ConsoleTest, BrowseByNumberAndNameAndRunCommand)
{
    registry.RegisterCommand("trov\\core", kRecord, "cmd", "Does things");
    TestClient client(&registry);
    client.Start();
    client.Take();
    client.Type("1\r");
    EXPECT_EQ(client.Take(), "<<< TROV >>>\n\n" + Line(1, "core", "") + "\n");
    client.Type("CORE\r");  // names compare without case
    EXPECT_EQ(client.Take(), "<<< CORE >>>\n\n" + Line(1, "cmd", "Does things") + "\n");
    g_answer = -1;  // a command that goes back shows its menu again
    // The two spaces between a and b must not produce an empty argument.
    client.Type("cmd a  b\r");
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].level, Trov::LogConsole);
    EXPECT_EQ(g_calls[0].arguments, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(client.Take(), "<<< CORE >>>\n\n" + Line(1, "cmd", "Does things") + "\n");
    // Backspace removes a typed character first, then goes up a menu.
    client.Type("x\b\b");
    EXPECT_EQ(client.Take(), "<<< TROV >>>\n\n" + Line(1, "core", "") + "\n");
    // A whole path in one line.
    client.Type("\b1 1 1 z\r");
    // The line began in TROV: the backspace went up to the root, then 1 chose trov, 1 chose core,
    // 1 chose cmd, and the word left over became the argument.
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[1].arguments, (std::vector<std::string>{"z"}));
}

TEST_F(ConsoleTest, CommandWithoutPathIsFoundFromAnyMenu)
{
    // A null path puts the command under the help menu instead of the root, so "a" is still number
    // 1 in the root menu below.
    registry.RegisterCommand(nullptr, kRecord, "stats", "");
    registry.RegisterCommand("a\\b", kRecord, "deep", "");
    TestClient client(&registry);
    client.Start();
    client.Type("1\r");  // into "a"
    client.Take();
    client.Type("STATS now\r");
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].arguments, (std::vector<std::string>{"now"}));
}

TEST_F(ConsoleTest, LineIsCutAt32Words)
{
    registry.RegisterCommand(nullptr, kRecord, "many", "");
    TestClient client(&registry);
    client.Start();
    std::string line = "many";
    for (int i = 1; i <= 40; ++i)
        line += " w" + std::to_string(i);
    // 41 words are typed; "many" and w1 to w31 are kept, w32 to w40 are dropped. The line feed
    // after the carriage return must not run the line a second time.
    client.Type(line + "\r\n");
    ASSERT_EQ(g_calls.size(), 1u);
    ASSERT_EQ(g_calls[0].arguments.size(), 31u) << "32 words, the first naming the command";
    EXPECT_EQ(g_calls[0].arguments.back(), "w31");
}

TEST_F(ConsoleTest, FilterCommand)
{
    TestClient client(&registry);
    client.Start();
    client.Take();
    // The cases share one client and run in order, each starting from the mask the one before
    // left. The bits are info 1, msg 2, warning 4, error 8 and critical 16, so adding error and
    // warning gives 0xC, and taking warning away leaves 0x8. Numbers are read as hexadecimal: "10"
    // is 16. Without an operator the mask is replaced, as with "=". The reply names levels in bit
    // order, not in the order typed.
    struct Case {
        const char* line;
        u32 filter;
        const char* reply;
    } cases[] = {
        {"filter + error warning\r", 0xC, "Log Filter = warning error \n\n"},
        {"filter\r", 0xC, "Log Filter = warning error \n\n"},
        {"filter - warning\r", 0x8, "Log Filter = error \n\n"},
        {"filter = 10\r", 16, "Log Filter = critical \n\n"},
        {"FILTER info MSG\r", 3, "Log Filter = info msg \n\n"},
        {"filter = 0\r", 0, "Log Filter = None\n\n"},
        {"filter all\r", 0xFFFFFF, "Log Filter = info msg warning error critical all \n\n"},
    };
    for (const Case& c : cases) {
        client.Type(c.line);
        EXPECT_EQ(client.m_ulLogFilter, c.filter) << c.line;
        EXPECT_EQ(client.Take(), c.reply) << c.line;
    }
}

TEST_F(ConsoleTest, SinkShowsOtherThreadsThroughTheFilter)
{
    TestClient client(&registry);
    client.Start();
    client.Take();
    client.Type("filter error\r");
    client.Take();
    // The filter applies to messages from other threads. Console-level text from another thread is
    // a reply meant for someone else and is dropped, while the client's own thread gets through
    // even at a level the filter leaves out.
    std::thread other([] {
        Trov::Log(Trov::LogWarning, "not shown\n");
        Trov::Log(Trov::LogError, "shown\n");
        Trov::Log(Trov::LogConsole, "reply of another client\n");
    });
    // Joined before output is read, since the test client's string has no lock.
    other.join();
    EXPECT_EQ(client.Take(), "shown\n");
    Trov::Log(Trov::LogInfo, "own thread\n");
    EXPECT_EQ(client.Take(), "own thread\n");
}

TEST_F(ConsoleTest, HelpListsCommandsWithoutPathThenInterface)
{
    registry.RegisterCommand(nullptr, kRecord, "stats", "Statistics");
    // Having a path keeps this one out of the help listing; it is reachable through its menu.
    registry.RegisterCommand("trov", kRecord, "hidden", "Not in help");
    TestClient client(&registry);
    client.Start();
    client.Take();
    client.Type("help\r");
    EXPECT_EQ(client.Take(), "<<< HELP - COMMAND  >>>\n\n" + Line(1, "stats", "Statistics") + "\n" +
                                 "<<< HELP - INTERFACE >>>\n\n" +
                                 Line(1, "echo", "Turn on/off the echo in the current session") +
                                 Line(2, "rpt", "'rpt x cmd'  Will repeat [cmd] every [x] seconds") +
                                 Line(3, "filter", "'filter [+|-|=] [info|msg|warning|error|critical|all]'") +
                                 Line(4, "help", "Show a list of available commands") +
                                 Line(5, "bye", "Disconnect from telnet server"));
}

TEST_F(ConsoleTest, EchoRepeatAndBye)
{
    registry.RegisterCommand(nullptr, kRecord, "tick", "");
    TestClient client(&registry);
    client.Start();
    client.Take();
    client.Type("echo\r");
    EXPECT_EQ(client.Take(), "Echo has been turned ON\n\n");
    client.Type("ab");
    EXPECT_EQ(client.Take(), "ab");
    client.Type("\b\b");
    client.Take();
    client.Type("echo\r");
    // Echo is still on while this line is typed, so the line itself comes back, carriage return
    // included, ahead of the reply. The line that turned echo on was not echoed.
    EXPECT_EQ(client.Take(), "echo\rEcho has been turned OFF\n\n");

    client.Type("rpt 2 tick x\r");
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(client.m_ulRepeatInterval, 2u);
    // Ticks are counted by hand here, no clock is involved. With an interval of 2 the command runs
    // on the second and fourth tick, and not when "rpt" is entered.
    client.Tick();
    EXPECT_TRUE(g_calls.empty());
    client.Tick();
    client.Tick();
    client.Tick();
    ASSERT_EQ(g_calls.size(), 2u) << "every second tick";
    EXPECT_EQ(g_calls[0].arguments, (std::vector<std::string>{"x"}));
    client.Type("\n");  // any input stops the repeat
    client.Tick();
    client.Tick();
    EXPECT_EQ(g_calls.size(), 2u);
    client.Take();

    client.Type("bye\r");
    EXPECT_EQ(client.Take(), "\nConnection closed by remote user\n");
    EXPECT_EQ(client.closes, 1);
}

TEST_F(ConsoleTest, UnregisterRemovesFromMenus)
{
    const s32 a = registry.RegisterCommand("m", kRecord, "a", "");
    const s32 b = registry.RegisterCommand("m", kRecord, "b", "");
    Trov::ConsoleEntry* menu = registry.GetEntry(registry.GetEntry(0)->m_aChildren[0]);
    ASSERT_EQ(menu->m_aChildren.Count(), 2u);
    EXPECT_TRUE(registry.UnregisterCommand(a));
    EXPECT_EQ(registry.GetEntry(a), nullptr);
    ASSERT_EQ(menu->m_aChildren.Count(), 1u);
    // Children are stored as registry slots, so removing a neighbour moves b up in the menu but
    // leaves its index as it was.
    EXPECT_EQ(static_cast<s32>(menu->m_aChildren[0]), b);
    EXPECT_FALSE(registry.UnregisterCommand(a));
    // Valid slots run from 0 to 255, so -1 and 256 lie just outside either end.
    EXPECT_FALSE(registry.UnregisterCommand(-1));
    EXPECT_FALSE(registry.UnregisterCommand(256));
    // The freed slot is taken by the next entry.
    EXPECT_EQ(registry.RegisterCommand("m", kRecord, "c", ""), a);
}

TEST_F(ConsoleTest, FullRegistryAnswersMinusOne)
{
    s32 last = 0;
    // The registry has 256 slots and two are taken from the start, so 254 commands fill slots 2 to
    // 255. The first is named "c" and the counter starts with the second, which makes the last one
    // "c253".
    for (int i = 0; i < 254; ++i)
        last = registry.RegisterCommand(nullptr, kRecord, "c", "");
    EXPECT_EQ(last, 255);
    EXPECT_EQ(Name(255), "c253");
    EXPECT_EQ(registry.RegisterCommand(nullptr, kRecord, "c", ""), -1);
    EXPECT_EQ(registry.RegisterCommand("new\\menu", kRecord, "x", ""), -1);
    // The refused registration must not leave a child behind in the help menu.
    EXPECT_EQ(registry.GetEntry(1)->m_aChildren.Count(), 254u);
}

TEST_F(ConsoleTest, HandlerThatNeverStopsDoesNotHang)
{
    const s32 index = registry.RegisterCommand(nullptr, kRecord, "loop", "");
    g_answer = index;  // answers its own entry forever
    TestClient client(&registry);
    client.Start();
    client.Type("loop\r");
    // The console has to cut such a chain off by itself. The bounds show that the answer was
    // followed at least once and that the chain ended, without fixing the exact limit.
    EXPECT_GT(g_calls.size(), 1u);
    EXPECT_LE(g_calls.size(), 300u);
}

// Four separate functions, so that each probe is a distinct delegate that can be added and removed
// on its own.
void ProbeSink0(u32, const char*) {}
void ProbeSink1(u32, const char*) {}
void ProbeSink2(u32, const char*) {}
void ProbeSink3(u32, const char*) {}

// Log sink slots nobody holds: filled with probes, counted, emptied again.
u32 FreeLogSinkSlots()
{
    const Trov::Delegate probes[] = {
        Trov::Delegate::FromFunction(&ProbeSink0), Trov::Delegate::FromFunction(&ProbeSink1),
        Trov::Delegate::FromFunction(&ProbeSink2), Trov::Delegate::FromFunction(&ProbeSink3)};
    u32 n = 0;
    // Stops at the first refusal or after four, so the count is exact only while no more than four
    // slots are free. Only the n probes that were accepted are removed afterwards.
    while (n < 4 && Trov::AddLogSink(probes[n]))
        ++n;
    for (u32 i = 0; i < n; ++i)
        Trov::RemoveLogSink(probes[i]);
    return n;
}

TEST_F(ConsoleTest, ClientRemovesItsSinkWhenDestroyed)
{
    // Taken as a baseline because other sinks may already be held; the checks below compare
    // against it, not against a fixed number.
    const u32 free = FreeLogSinkSlots();
    ASSERT_GT(free, 0u);
    {
        TestClient client(&registry);
        client.Start();
        Trov::Log(Trov::LogInfo, "while there\n");
        EXPECT_NE(client.Take().find("while there"), std::string::npos);
        EXPECT_EQ(FreeLogSinkSlots(), free - 1);
    }
    // Its slot is free again, so a message after the client is gone cannot
    // reach it.
    EXPECT_EQ(FreeLogSinkSlots(), free);
    Trov::Log(Trov::LogInfo, "after\n");
}

}  // namespace
