// Replays every saved input of a fuzz target's corpus folder, so the ordinary
// build checks the inputs the fuzzer once found interesting. One program holds
// every target; the first argument names the one to replay.
//
// With --outcomes FILE each input is also held to what it was written for:
// the outcomes the target reported for it (fuzz/fuzz_outcome.h), each thing
// it read "loads" or "refused: <reason>" (the reader's own, else the first
// error it logged, else its first warning), must be the ones FILE gives for the
// input's name, and every input must have its row and every row its input.
// With KOVA_WRITE_FUZZ_OUTCOMES=1 (exactly), FILE is written from what the inputs
// come to instead (to be read over before it is kept: a row says what the
// input is for).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fuzz/fuzz_outcome.h"
#include "fuzz/replay_entries.h"
#include "trov/core/trov_log.h"

namespace {

// The outcomes of the input being replayed, and the log lines not yet given
// to one as its reason. Only the thread that replays the inputs is heard: a
// thread a target started for the process (the console's network server
// saying its port is held by another program) logs whenever the machine lets
// it run, and a row must hang on its input alone.
struct Listening {
    std::mutex mutex;
    std::vector<std::string> outcomes;
    std::string firstLine;   // the first line logged since the last outcome
    std::string firstError;  // the first of them logged as an error
    std::thread::id replayer = std::this_thread::get_id();
};
Listening g_Listening;

// A reason's first line, without the source line a check names beside its
// file ("(engine:242)" becomes "(engine)"): that number moves with every edit
// of the file, and a row must change only when what the reader did changes.
std::string FirstLine(const char* szText)
{
    std::string s = szText ? szText : "";
    s = s.substr(0, s.find('\n'));
    while (!s.empty() && (s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    static const std::regex sourceLine(R"(\(([A-Za-z_][A-Za-z0-9_.]*):[0-9]+\))");
    s = std::regex_replace(s, sourceLine, "($1)");
    // Nor the folder a target made for its files (mkdtemp's "kova-...-XXXXXX"
    // under TMPDIR), whose name changes with every run.
    static const std::regex tempFolder(R"([^ "]*/kova-[A-Za-z0-9-]+-[A-Za-z0-9]{6}/)");
    return std::regex_replace(s, tempFolder, "<temp>/");
}

void Sink(u32 level, const char* szText)
{
    if (!(level & (Trov::LogWarning | Trov::LogError | Trov::LogCritical)))
        return;
    std::lock_guard<std::mutex> lock(g_Listening.mutex);
    if (std::this_thread::get_id() != g_Listening.replayer)
        return;
    if (g_Listening.firstLine.empty())
        g_Listening.firstLine = FirstLine(szText);
    if (g_Listening.firstError.empty() && (level & (Trov::LogError | Trov::LogCritical)))
        g_Listening.firstError = FirstLine(szText);
}

void Listen(const char* szWhat, bool bLoaded, const char* szWhy)
{
    std::lock_guard<std::mutex> lock(g_Listening.mutex);
    std::string line = std::string(szWhat) + ": ";
    if (bLoaded) {
        // What was logged while it loaded (a part it pulls in refused, a
        // warning) is kept ahead of it, not dropped with the "loads".
        if (!g_Listening.firstLine.empty())
            g_Listening.outcomes.push_back("logs: " + g_Listening.firstLine);
        line += "loads";
    } else {
        // A reader may warn about what it kept or dropped on its way before
        // the error that refused the thing: the error is the reason.
        const std::string& logged = g_Listening.firstError.empty() ? g_Listening.firstLine : g_Listening.firstError;
        std::string why = szWhy ? FirstLine(szWhy) : logged;
        line += "refused: " + (why.empty() ? std::string("no reason given") : why);
    }
    g_Listening.outcomes.push_back(std::move(line));
    g_Listening.firstLine.clear();
    g_Listening.firstError.clear();
}

// Reads one file into bytes; false when it cannot be read.
bool ReadFile(const std::filesystem::path& path, std::vector<uint8_t>* pBytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    pBytes->assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Runs one input and answers what the target reported: its outcomes in
// order, then what was logged after the last of them; a target that reports
// nothing and logs nothing answers that.
std::vector<std::string> Replay(const FUZZ_st_ReplayEntry* target, const std::vector<uint8_t>& bytes)
{
    {
        std::lock_guard<std::mutex> lock(g_Listening.mutex);
        g_Listening.outcomes.clear();
        g_Listening.firstLine.clear();
        g_Listening.firstError.clear();
    }
    target->pfnTestOneInput(bytes.data(), bytes.size());
    std::lock_guard<std::mutex> lock(g_Listening.mutex);
    std::vector<std::string> got = std::move(g_Listening.outcomes);
    if (!g_Listening.firstLine.empty())
        got.push_back("logs: " + g_Listening.firstLine);
    if (got.empty())
        got.push_back("nothing reported");
    return got;
}

using Outcomes = std::map<std::string, std::vector<std::string>>;

// The outcome file: an input's name at the start of a line, its outcomes on
// the lines below it indented by two spaces; '#' starts a comment line.
bool ReadOutcomes(const char* szPath, Outcomes* pRows)
{
    std::ifstream in(szPath);
    if (!in)
        return false;
    std::string line;
    std::vector<std::string>* pCurrent = nullptr;
    unsigned number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (line.compare(0, 2, "  ") == 0) {
            if (!pCurrent) {
                std::fprintf(stderr, "%s:%u: an outcome before any input's name\n", szPath, number);
                return false;
            }
            pCurrent->push_back(line.substr(2));
            continue;
        }
        if (pRows->count(line)) {
            std::fprintf(stderr, "%s:%u: %s has a second row\n", szPath, number, line.c_str());
            return false;
        }
        pCurrent = &(*pRows)[line];
    }
    return !in.bad();
}

bool WriteOutcomes(const char* szPath, const char* szTarget, const Outcomes& rows)
{
    std::ofstream out(szPath, std::ios::trunc);
    out << "# What each saved input of " << szTarget << "'s corpus comes to: each thing the target\n"
        << "# reads from it loads or is refused with the reason given (when the reader\n"
        << "# gives none itself, the first error it logged, or its first warning when it\n"
        << "# logged no error), in the order read; \"logs:\" is the first warning or error\n"
        << "# logged after the outcome before it (before a \"loads\", while that thing\n"
        << "# loaded), on the thread replaying the inputs.\n";
    for (const auto& [name, outcomes] : rows) {
        out << name << '\n';
        for (const std::string& o : outcomes)
            out << "  " << o << '\n';
    }
    return static_cast<bool>(out);
}

void PrintOutcomes(const char* szHead, const std::vector<std::string>& outcomes)
{
    std::fprintf(stderr, "  %s\n", szHead);
    for (const std::string& o : outcomes)
        std::fprintf(stderr, "    %s\n", o.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    const char* szOutcomes = nullptr;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--outcomes") == 0) {
        szOutcomes = argv[2];
        first = 3;
    }
    if (argc < first + 2) {
        std::fprintf(stderr, "usage: %s [--outcomes FILE] <fuzz target> <corpus folder or input file>...\n",
                     argv[0]);
        return 2;
    }
    const FUZZ_st_ReplayEntry* target = FUZZ_g_aReplayEntries;
    while (target->szName && std::strcmp(target->szName, argv[first]) != 0)
        ++target;
    if (!target->szName) {
        std::fprintf(stderr, "%s: no fuzz target named %s\n", argv[0], argv[first]);
        return 2;
    }
    // Only an explicit 1 rewrites: a switch left set to 0 or to nothing must
    // not turn every check into a passing rewrite of what it checks.
    const char* szWrite = std::getenv("KOVA_WRITE_FUZZ_OUTCOMES");
    const bool bWrite = szOutcomes && szWrite && std::strcmp(szWrite, "1") == 0;
    Outcomes rows;
    if (szOutcomes && !bWrite && !ReadOutcomes(szOutcomes, &rows)) {
        std::fprintf(stderr, "%s: the outcomes %s cannot be read\n", argv[0], szOutcomes);
        return 1;
    }
    // An empty input runs first, unheard: what a target starts once for the
    // process (its engine, a debug server) logs outside any input's outcome,
    // since what it logs may hang on the machine (a port in use).
    target->pfnTestOneInput(nullptr, 0);
    // Heard only while the inputs run: what logs on the way out (the
    // targets' static objects) finds no listener gone with main.
    struct Hearing {
        explicit Hearing(bool bOn) : m_bOn(bOn)
        {
            if (!m_bOn)
                return;
            FuzzOutcomeListenerSlot() = &Listen;
            Trov::AddLogSink(Trov::Delegate::FromFunction(&Sink));
        }
        ~Hearing()
        {
            if (!m_bOn)
                return;
            Trov::RemoveLogSink(Trov::Delegate::FromFunction(&Sink));
            FuzzOutcomeListenerSlot() = nullptr;
        }
        bool m_bOn;
    } hearing(szOutcomes != nullptr);

    // A file is a corpus of one input; a folder holds the inputs, in any
    // depth, replayed in the order of their names (an input's outcome may
    // hang on what an earlier one left cached). A path that gives no input
    // is a failure: nothing was checked.
    std::size_t count = 0;
    int status = 0;
    Outcomes got;
    for (int i = first + 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        std::error_code ec;
        std::vector<std::pair<std::string, std::filesystem::path>> inputs;  // name in the outcomes, path
        if (std::filesystem::is_regular_file(path, ec)) {
            inputs.emplace_back(path.filename().string(), path);
        } else if (std::filesystem::is_directory(path, ec)) {
            for (std::filesystem::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
                if (it->is_regular_file())
                    inputs.emplace_back(it->path().lexically_relative(path).generic_string(), it->path());
            if (ec) {
                std::fprintf(stderr, "%s: %s cannot be listed: %s\n", argv[0], argv[i], ec.message().c_str());
                status = 1;
            }
            std::sort(inputs.begin(), inputs.end());
        } else {
            std::fprintf(stderr, "%s: %s is no input file and no corpus folder\n", argv[0], argv[i]);
            status = 1;
            continue;
        }
        std::size_t here = 0;
        for (const auto& [name, file] : inputs) {
            std::vector<uint8_t> bytes;
            if (!ReadFile(file, &bytes)) {
                std::fprintf(stderr, "%s: %s cannot be read\n", argv[0], file.c_str());
                status = 1;
                continue;
            }
            got[name] = Replay(target, bytes);
            ++here;
        }
        if (here == 0) {
            std::fprintf(stderr, "%s: %s holds no input\n", argv[0], argv[i]);
            status = 1;
        }
        count += here;
    }
    // And again after the others.
    target->pfnTestOneInput(nullptr, 0);
    std::printf("replayed %zu inputs\n", count);
    if (count == 0) {
        std::fprintf(stderr, "%s: replayed nothing\n", argv[0]);
        return 1;
    }

    if (bWrite) {
        if (!WriteOutcomes(szOutcomes, target->szName, got)) {
            std::fprintf(stderr, "%s: %s cannot be written\n", argv[0], szOutcomes);
            return 1;
        }
        std::printf("wrote the outcomes of %zu inputs to %s\n", got.size(), szOutcomes);
    } else if (szOutcomes) {
        std::size_t same = 0, differ = 0;
        for (const auto& [name, outcomes] : got) {
            const auto row = rows.find(name);
            if (row == rows.end()) {
                std::fprintf(stderr, "%s: no row in %s\n", name.c_str(), szOutcomes);
                PrintOutcomes("it comes to:", outcomes);
                ++differ;
            } else if (row->second != outcomes) {
                std::fprintf(stderr, "%s: not what its row says\n", name.c_str());
                PrintOutcomes("its row:", row->second);
                PrintOutcomes("it comes to:", outcomes);
                ++differ;
            } else {
                ++same;
            }
        }
        for (const auto& [name, outcomes] : rows)
            if (!got.count(name)) {
                std::fprintf(stderr, "%s: a row in %s without its input\n", name.c_str(), szOutcomes);
                ++differ;
            }
        std::printf("%zu inputs as their rows say, %zu not\n", same, differ);
        if (differ)
            status = 1;
    }
    return status;
}
