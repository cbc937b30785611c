// The busy world (tools/lib/busy_world_writer.h) run through the real main
// loop: N living characters, N/10 particle fountains and the statics, for a
// fixed number of frames after a warm-up, headless. Each run is this program
// started again as a game (linked into a game folder beside the busy world's
// AI module and sound folder), so that every size starts from a fresh
// process and its peak memory is its own.
//
// BM_BusyWorld/N/variant: variant 0 is the null renderer with the AI module,
// 1 the null renderer with the models interpreted (no module beside the
// game), 2 the OpenGL back end off screen with the module. The benchmark's
// time is the median frame (a whole pass of the main loop); counters give the
// 99th percentile, the frame graph's share, the sum of every task's work and
// the critical path (the chain of tasks, each waiting for the one before
// through a link or its thread, that ended last), the peak memory, and the
// flushes the GL back end asked of the driver a frame (all, and those of
// query polls). The
// per-task table of each run goes to the standard error, with, at the end,
// the largest N whose median frame stays within 16.7 ms and the growth from
// 1,000 to 2,000 characters. Each run also says on how many characters the
// upper-body and pelvis-and-legs controllers were acting at its end.
//
// The game side reads the engine's frame profile after each frame through
// the shell's step hook: no code of the engine serves the benchmark.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/animation/skl_controllers.h"
#include "engine/animation/skl_limb_pair.h"
#include "engine/animation/skl_upper_body.h"
#include "engine/effects/par_default_materials.h"
#include "engine/exe/eng_application.h"
#include "engine/exe/eng_shell_step.h"
#include "engine/foundation/eng_frame_profile.h"
#include "engine/foundation/eng_task.h"
#include "engine/graphicdxkit/gdrv_device.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "platform/d3d9/d3d9_machine.h"
#include "platform/win32/win32_folders.h"
#include "tools/lib/busy_world_writer.h"

namespace {

constexpr unsigned kWarmUpFrames = 150;
constexpr unsigned kMeasuredFrames = 300;
// The frame the GL run's picture is taken of: one of the measured frames.
constexpr unsigned kPictureFrame = 250;

// ---- the game side ----
// Per measured frame: the whole pass and the frame graph alone; per task:
// its work summed over the measured frames and the part of it on the
// critical path.
struct GameRecord {
    using Clock = std::chrono::steady_clock;
    Clock::time_point passStart{};
    Clock::time_point graphStart{};
    bool started = false;
    unsigned frames = 0;
    std::vector<double> passMicros;
    std::vector<double> graphMicros;
    // Driver flushes of each measured pass (the GL back end's), all and
    // those query polls made; the counts at the pass's start.
    std::vector<unsigned> flushes, pollFlushes;
    // The context made current on a thread, and register blocks handed to
    // the driver, each measured pass.
    std::vector<unsigned> makeCurrents, registerBlocks;
    D3D9_st_DeviceCounters flushesAtStart{};
    double taskWork[ENG_C_ulMaxFrameTasks] = {};
    double taskCritical[ENG_C_ulMaxFrameTasks] = {};
    unsigned threads = 0;
    const char* reportPath = nullptr;
};
GameRecord g_game;

struct Ran {
    bool ran = false;
    u32 thread = 0, start = 0, end = 0;
};

// The chain that ended the frame: from the task that ended last, back
// through whichever of its predecessors, or of the tasks its thread ran
// before it, ended last. Bounded by the task count.
void AddCriticalPath(const ENG_cl_TaskManager& m, const Ran* ran)
{
    const s32 count = std::min<s32>(m.m_lTaskCount, static_cast<s32>(ENG_C_ulMaxFrameTasks));
    s32 current = -1;
    for (s32 i = 0; i < count; ++i)
        if (ran[i].ran && (current < 0 || ran[i].end > ran[current].end))
            current = i;
    for (s32 steps = 0; current >= 0 && steps < count; ++steps) {
        const Ran& r = ran[current];
        g_game.taskCritical[current] += r.end - r.start;
        s32 next = -1;
        const auto Consider = [&](s32 j) {
            if (j >= 0 && j != current && ran[j].ran && ran[j].end <= r.start + 1 &&
                (next < 0 || ran[j].end > ran[next].end))
                next = j;
        };
        const ENG_st_FrameTask& t = m.m_astTasks[current];
        for (u32 p = 0; p < t.m_ucPredecessorCount; ++p)
            Consider(static_cast<s32>(t.m_apstPredecessors[p] - m.m_astTasks));
        for (s32 j = 0; j < count; ++j)
            if (ran[j].thread == r.thread)
                Consider(j);
        current = next;
    }
}

void RecordFrame()
{
    const ENG_cl_TaskManager* m = ENG_g_pTaskManager;
    const ENG_st_FrameProfile* p = ENG_g_pFrameProfile;
    if (!m || !p)
        return;
    Ran ran[ENG_C_ulMaxFrameTasks] = {};
    g_game.threads = std::max(g_game.threads, p->m_ulThreadCount);
    for (u32 t = 0; t < p->m_ulThreadCount && t < ENG_C_ulProfileThreads; ++t) {
        const ENG_st_ProfileThread& th = p->m_astThreads[t];
        for (u32 e = 0; e < th.m_ulEntryCount && e < ENG_C_ulProfileEntries; ++e) {
            const ENG_st_ProfileEntry& entry = th.m_astEntries[e];
            if (entry.m_lTask < 0 || entry.m_lTask >= m->m_lTaskCount ||
                entry.m_lTask >= static_cast<s32>(ENG_C_ulMaxFrameTasks) || entry.m_ulEnd < entry.m_ulWorkStart)
                continue;
            ran[entry.m_lTask] = {true, t, entry.m_ulWorkStart, entry.m_ulEnd};
            g_game.taskWork[entry.m_lTask] += entry.m_ulEnd - entry.m_ulWorkStart;
        }
    }
    AddCriticalPath(*m, ran);
}

// The characters whose upper-body controller (with its bones found) and
// pelvis-and-legs controller are enabled at the end: the joint-control
// figures are those of the whole crowd only when it is every character.
unsigned CharactersWithControllers()
{
    const SKL_st_ControllerSetTable* t = SKL_g_pstControllerSets;
    unsigned acting = 0;
    for (u32 i = 0; t && i < t->m_ulCount; ++i) {
        if (t->m_pulEntries[i] & 1u)
            continue;
        const auto* s = reinterpret_cast<const SKL_st_ControllerSet*>(t->m_pulEntries[i]);
        bool body = false, legs = false;
        for (u32 c = 0; c < s->m_ucSlotCount; ++c) {
            const SKL_cl_JointController* p = s->m_ppControllers[c];
            if (!p || !(p->m_ucFlags & SKL_cl_JointController::C_ucEnabled))
                continue;
            if (const auto* b = dynamic_cast<const SKL_cl_BodySolverController*>(p))
                body = body || b->m_ucValid;
            legs = legs || dynamic_cast<const SKL_cl_PelvisLimbPairController*>(p) != nullptr;
        }
        acting += body && legs ? 1 : 0;
    }
    return acting;
}

D3D9_st_DeviceCounters DeviceCounters()
{
    const GDRV_cl_Driver* poDriver = GDRV_fn_poGetDriver();
    return poDriver && poDriver->m_pDevice ? D3D9_fn_stGetCounters(poDriver->m_pDevice) : D3D9_st_DeviceCounters{};
}

void WriteGameReport()
{
    std::ofstream out(g_game.reportPath);
    const ENG_cl_TaskManager* m = ENG_g_pTaskManager;
    out << "threads " << g_game.threads << "\n";
    out << "controllers " << CharactersWithControllers() << "\n";
    for (size_t i = 0; i < g_game.passMicros.size(); ++i)
        out << "frame " << g_game.passMicros[i] << " " << g_game.graphMicros[i] << "\n";
    for (size_t i = 0; i < g_game.flushes.size(); ++i)
        out << "flushes " << g_game.flushes[i] << " " << g_game.pollFlushes[i] << " " << g_game.makeCurrents[i] << " "
            << g_game.registerBlocks[i] << "\n";
    for (s32 i = 0; m && i < m->m_lTaskCount && i < static_cast<s32>(ENG_C_ulMaxFrameTasks); ++i) {
        std::string name = m->m_astTasks[i].m_szName ? m->m_astTasks[i].m_szName : "?";
        std::replace(name.begin(), name.end(), ' ', '_');
        out << "task " << name << " " << g_game.taskWork[i] << " " << g_game.taskCritical[i] << "\n";
    }
}

bool GameStep(const char* szStep, s32*)
{
    using Clock = GameRecord::Clock;
    const Clock::time_point now = Clock::now();
    if (std::strcmp(szStep, "ENG_fn_lRunFrame") == 0) {
        // A pass ends where the next begins.
        const D3D9_st_DeviceCounters counters = DeviceCounters();
        if (g_game.started && g_game.frames > kWarmUpFrames) {
            g_game.passMicros.push_back(std::chrono::duration<double, std::micro>(now - g_game.passStart).count());
            g_game.flushes.push_back(counters.m_ulDriverFlushes - g_game.flushesAtStart.m_ulDriverFlushes);
            g_game.pollFlushes.push_back(counters.m_ulPollFlushes - g_game.flushesAtStart.m_ulPollFlushes);
            g_game.makeCurrents.push_back(counters.m_ulMakeCurrents - g_game.flushesAtStart.m_ulMakeCurrents);
            g_game.registerBlocks.push_back(counters.m_ulRegisterBlocks - g_game.flushesAtStart.m_ulRegisterBlocks);
        }
        g_game.flushesAtStart = counters;
        g_game.started = true;
        ++g_game.frames;
        g_game.passStart = now;
        g_game.graphStart = now;
        if (g_game.passMicros.size() == kMeasuredFrames) {
            WriteGameReport();
            std::_Exit(0);  // the figures are taken; the shut-down is not measured
        }
    } else if (std::strcmp(szStep, "WOR_fn_vServiceWorldRequests") == 0 && g_game.started) {
        if (g_game.frames > kWarmUpFrames) {
            g_game.graphMicros.push_back(std::chrono::duration<double, std::micro>(now - g_game.graphStart).count());
            RecordFrame();
        }
    }
    return false;
}

int RunGame(int argc, char** argv)
{
    g_game.reportPath = argv[2];
    ENG_fn_vSetShellStepHook(&GameStep);
    std::string commandLine;
    for (int i = 3; i < argc; ++i) {
        if (i > 3)
            commandLine += ' ';
        commandLine += argv[i];
    }
    const int status = WinMain(GetModuleHandle(nullptr), nullptr, commandLine.data(), 1);
    // The game ended before the frames were taken.
    WriteGameReport();
    return status == 0 ? 3 : status;
}

// ---- the benchmark side ----
struct RunResult {
    bool ok = false;
    std::string error;
    std::vector<double> pass, graph;
    std::vector<double> flushes, pollFlushes, makeCurrents, registerBlocks;  // per measured frame
    std::vector<std::pair<std::string, std::pair<double, double>>> tasks;  // name, work, critical (per frame)
    double peakMB = 0.0;
    unsigned threads = 0;
    unsigned withControllers = 0;  // characters whose upper body and legs were controlled
    double seconds = 0.0;
    unsigned leftOut = 0;  // the most objects a frame's lists left out
};

std::string g_self;
std::map<long, double> g_medianByCharacters;  // variant 0
std::map<long, double> g_peakByCharacters;

double Percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

double Load()
{
    double load = 0.0;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = 0.0;
        std::fclose(f);
    }
    return load;
}

RunResult RunWorld(unsigned characters, int variant)
{
    namespace fs = std::filesystem;
    RunResult result;
    char pattern[] = "/tmp/kova_busy_world_XXXXXX";
    if (!mkdtemp(pattern)) {
        result.error = "no temporary folder";
        return result;
    }
    const std::string home = pattern;
    const std::string data = home + "/drives/C/Kova", game = home + "/game";
    fs::create_directories(data);
    fs::create_directories(game);
    KovaTools::BusyWorldOptions options;
    options.characters = characters;
    options.particleMaterialKey = PAR_fn_ulDefaultMaterialKey(0);
    KovaTools::BusyWorldCounts counts;
    if (!KovaTools::WriteBusyWorld(data, game, options, &counts, &result.error)) {
        fs::remove_all(home);
        return result;
    }
    std::error_code ec;
    fs::create_hard_link(g_self, game + "/kova", ec);
    if (ec)
        fs::copy_file(g_self, game + "/kova");
    if (variant != 1)
        fs::copy_file(KOVA_BUSY_WORLD_MODULE, game + "/AI_PC_F.DLL");
    const std::string report = home + "/report.txt";
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("KOVA_HOME", home.c_str(), 1);
        setenv("KOVA_SOUND", "headless", 1);
        setenv("KOVA_RENDERER", variant == 2 ? "gl" : "null", 1);
        setenv("SDL_VIDEODRIVER", variant == 2 ? "offscreen" : "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // A bound in case the hook never sees the frames it waits for.
        setenv("KOVA_QUIT_AFTER_FRAMES", std::to_string(kWarmUpFrames + kMeasuredFrames + 600).c_str(), 1);
        // The GL run keeps its picture of a measured frame where it is asked
        // to (scripts/bench.sh puts it beside the results).
        if (const char* szFolder = std::getenv("KOVA_BUSY_WORLD_PICTURES"); szFolder && variant == 2) {
            const std::string picture = std::string(szFolder) + "/busy_world_" + std::to_string(characters) + ".png:" +
                                        std::to_string(kPictureFrame);
            setenv("KOVA_SCREENSHOT", picture.c_str(), 1);
        }
        if (!std::freopen((home + "/kova.log").c_str(), "w", stdout) ||
            !std::freopen((home + "/kova.log").c_str(), "a", stderr))
            std::_Exit(120);
        const std::string exe = game + "/kova";
        execl(exe.c_str(), exe.c_str(), "--run-game", report.c_str(), "/bgl", "C:\\Kova\\busy.big",
              static_cast<char*>(nullptr));
        std::_Exit(121);
    }
    int status = 0;
    struct rusage usage = {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) {
        result.error = "the game did not start";
        fs::remove_all(home);
        return result;
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    result.peakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    std::ifstream in(report);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string what;
        words >> what;
        if (what == "threads") {
            words >> result.threads;
        } else if (what == "controllers") {
            words >> result.withControllers;
        } else if (what == "frame") {
            double pass = 0, graph = 0;
            words >> pass >> graph;
            result.pass.push_back(pass);
            result.graph.push_back(graph);
        } else if (what == "flushes") {
            double all = 0, polls = 0, currents = 0, blocks = 0;
            words >> all >> polls >> currents >> blocks;
            result.flushes.push_back(all);
            result.pollFlushes.push_back(polls);
            result.makeCurrents.push_back(currents);
            result.registerBlocks.push_back(blocks);
        } else if (what == "task") {
            std::string name;
            double work = 0, critical = 0;
            words >> name >> work >> critical;
            result.tasks.push_back({name, {work, critical}});
        }
    }
    // The world's per-frame lists have a fixed room: objects past it do no
    // work that frame, and a run that cut them measured a smaller world.
    {
        std::ifstream log(home + "/kova.log");
        for (std::string line; std::getline(log, line);) {
            unsigned capacity = 0, leftOut = 0;
            const size_t at = line.find("lists hold at most");
            if (at != std::string::npos &&
                std::sscanf(line.c_str() + at, "lists hold at most %u objects; %u left out", &capacity, &leftOut) == 2)
                result.leftOut = std::max(result.leftOut, leftOut);
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || result.pass.size() < kMeasuredFrames) {
        std::ostringstream why;
        why << "the game ended after " << result.pass.size() << " measured frames (status " << status << ")";
        result.error = why.str();
        std::ifstream log(home + "/kova.log");
        std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        std::fprintf(stderr, "busy_world: %s; the log's end:\n%s\n", result.error.c_str(),
                     text.substr(text.size() > 3000 ? text.size() - 3000 : 0).c_str());
    } else {
        result.ok = true;
    }
    for (auto& [name, times] : result.tasks) {
        times.first /= static_cast<double>(std::max<size_t>(1, result.graph.size()));
        times.second /= static_cast<double>(std::max<size_t>(1, result.graph.size()));
    }
    if (!std::getenv("KOVA_BUSY_WORLD_KEEP"))
        fs::remove_all(home);
    else
        std::fprintf(stderr, "busy_world: kept %s\n", home.c_str());
    return result;
}

const char* VariantName(int variant)
{
    return variant == 0 ? "null renderer, AI module" : variant == 1 ? "null renderer, interpreted" : "GL off screen";
}

void BM_BusyWorld(benchmark::State& state)
{
    const auto characters = static_cast<unsigned>(state.range(0));
    const int variant = static_cast<int>(state.range(1));
    const double loadBefore = Load();
    RunResult r;
    for (auto _ : state) {
        r = RunWorld(characters, variant);
        if (!r.ok) {
            state.SkipWithError(r.error.c_str());
            return;
        }
        state.SetIterationTime(Percentile(r.pass, 0.5) / 1e6);
    }
    const double median = Percentile(r.pass, 0.5) / 1e3, p99 = Percentile(r.pass, 0.99) / 1e3;
    double work = 0.0, critical = 0.0;
    for (const auto& [name, times] : r.tasks) {
        work += times.first;
        critical += times.second;
    }
    const double load = std::max(loadBefore, Load());
    state.counters["median_ms"] = median;
    state.counters["p99_ms"] = p99;
    state.counters["graph_median_ms"] = Percentile(r.graph, 0.5) / 1e3;
    state.counters["tasks_summed_ms"] = work / 1e3;
    state.counters["critical_path_ms"] = critical / 1e3;
    state.counters["peak_MB"] = r.peakMB;
    state.counters["KB_per_character"] = r.peakMB * 1024.0 / characters;
    state.counters["load"] = load;
    state.counters["left_out"] = r.leftOut;
    state.counters["controlled"] = r.withControllers;
    state.counters["driver_flushes"] = Percentile(r.flushes, 0.5);
    state.counters["poll_flushes"] = Percentile(r.pollFlushes, 0.5);
    state.counters["make_currents"] = Percentile(r.makeCurrents, 0.5);
    state.counters["register_blocks"] = Percentile(r.registerBlocks, 0.5);
    if (variant == 0 && r.leftOut == 0) {
        g_medianByCharacters[characters] = median;
        g_peakByCharacters[characters] = r.peakMB;
    }

    std::vector<std::pair<std::string, std::pair<double, double>>> tasks = r.tasks;
    std::sort(tasks.begin(), tasks.end(), [](const auto& a, const auto& b) { return a.second.first > b.second.first; });
    std::fprintf(stderr,
                 "\nbusy world, %u characters (%s), %u threads, load %.2f: median %.2f ms, 99th %.2f ms, frame graph "
                 "%.2f ms; tasks %.2f ms summed, %.2f ms on the critical path; peak %.0f MB; %.0f s; upper body and "
                 "legs controlled on %u\n",
                 characters, VariantName(variant), r.threads, load, median, p99, Percentile(r.graph, 0.5) / 1e3,
                 work / 1e3, critical / 1e3, r.peakMB, r.seconds, r.withControllers);
    if (variant == 2)
        std::fprintf(stderr, "  driver flushes a frame (median, most): %.0f, %.0f; of them by query polls: %.0f, %.0f\n",
                     Percentile(r.flushes, 0.5), Percentile(r.flushes, 1.0), Percentile(r.pollFlushes, 0.5),
                     Percentile(r.pollFlushes, 1.0));
    if (variant == 2)
        std::fprintf(stderr, "  context made current a frame (median): %.0f; register blocks handed to the driver: %.0f\n",
                     Percentile(r.makeCurrents, 0.5), Percentile(r.registerBlocks, 0.5));
    if (r.leftOut)
        std::fprintf(stderr, "  the per-frame lists left out up to %u objects a frame: a smaller world ran\n", r.leftOut);
    std::fprintf(stderr, "  %-34s %10s %10s\n", "task", "work ms", "critical");
    for (size_t i = 0; i < tasks.size() && i < 12; ++i)
        std::fprintf(stderr, "  %-34s %10.3f %10.3f\n", tasks[i].first.c_str(), tasks[i].second.first / 1e3,
                     tasks[i].second.second / 1e3);
    // Its time is that of a smaller world than asked for: no goal can pass on it.
    if (r.leftOut) {
        const std::string why = "the per-frame lists left out " + std::to_string(r.leftOut) + " objects a frame";
        state.SkipWithError(why.c_str());
    }
}

void Summarise()
{
    if (g_medianByCharacters.empty())
        return;
    long best = 0;
    for (const auto& [n, median] : g_medianByCharacters)
        if (median <= 16.7)
            best = std::max(best, n);
    std::fprintf(stderr, "\nbusy world: largest N within 16.7 ms (median, null renderer, every object in the lists): %ld\n",
                 best);
    if (g_medianByCharacters.count(1000) && g_medianByCharacters.count(2000) && g_medianByCharacters[1000] > 0)
        std::fprintf(stderr, "busy world: 1,000 to 2,000 characters: %.2fx the median frame, %.0f KB a character more\n",
                     g_medianByCharacters[2000] / g_medianByCharacters[1000],
                     (g_peakByCharacters[2000] - g_peakByCharacters[1000]) * 1024.0 / 1000.0);
}

}  // namespace

BENCHMARK(BM_BusyWorld)
    ->ArgNames({"characters", "variant"})
    ->Args({250, 0})
    ->Args({500, 0})
    ->Args({580, 0})  // seven lists a character: the most the lists' 4,096 places hold
    ->Args({1000, 0})
    ->Args({2000, 0})
    ->Args({1000, 1})
    ->Args({580, 2})  // the largest whole crowd drawn, beside the null renderer's
    ->Args({1000, 2})
    ->Iterations(1)
    ->Repetitions(1)  // a run is hundreds of frames; its median needs no repeating
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The benchmark program, or, started with --run-game <report> <command
// line>, the game whose frames it measures.
int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--run-game") == 0)
        return RunGame(argc, argv);
    g_self = std::filesystem::canonical("/proc/self/exe").string();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Summarise();
    return 0;
}
