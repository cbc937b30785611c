// The engine's number readers against the C library's over the same
// 4,000,000-character texts a document or script may hand them: digits past
// a type's range, zeros before the first other digit, a fraction past what a
// double tells apart. A read is charged for its text's length, so its time
// should follow that length, not the digits one by one. Each side's value
// and end are checked against the other's before any time counts.
#include "trov/core/trov_number.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <climits>
#include <limits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr size_t kLong = 4000000;

const std::vector<std::string>& Texts()
{
    static const std::vector<std::string> s_texts = {
        std::string(kLong, '9'),
        std::string(kLong, '0') + "42",
        "0x" + std::string(kLong, 'f'),
        "0." + std::string(kLong, '5'),
    };
    return s_texts;
}

s32 LibraryS32(const char* text, const char** end)
{
    char* stop = nullptr;
    const long long value = std::strtoll(text, &stop, 0);
    *end = stop;
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : s32(value);
}

f32 LibraryF32(const char* text, const char** end)
{
    char* stop = nullptr;
    const f32 value = std::strtof(text, &stop);
    *end = stop;
    return value;
}

bool SidesAgree()
{
    for (const std::string& text : Texts()) {
        const char* ours = nullptr;
        const char* theirs = nullptr;
        if (Trov::TextToS32(text.c_str(), &ours, 0) != LibraryS32(text.c_str(), &theirs) || ours != theirs)
            return false;
        const f32 f = Trov::TextToF32(text.c_str(), &ours);
        const f32 g = LibraryF32(text.c_str(), &theirs);
        if (ours != theirs || (f != g && !(std::isinf(g) && f == std::numeric_limits<f32>::max())))
            return false;
    }
    return true;
}

template <class S, class F>
void Run(benchmark::State& state, S&& readS32, F&& readF32)
{
    static const bool s_bAgree = SidesAgree();
    if (!s_bAgree) {
        state.SkipWithError("the engine and the C library disagree on a value or an end");
        return;
    }
    size_t ulBytes = 0;
    for (auto _ : state) {
        for (const std::string& text : Texts()) {
            const char* end = nullptr;
            benchmark::DoNotOptimize(readS32(text.c_str(), &end));
            benchmark::DoNotOptimize(readF32(text.c_str(), &end));
            ulBytes += 2 * text.size();
        }
    }
    state.SetBytesProcessed(int64_t(ulBytes));
}

void BM_EngineReadsHugeNumbers(benchmark::State& state)
{
    Run(
        state, [](const char* t, const char** e) { return Trov::TextToS32(t, e, 0); },
        [](const char* t, const char** e) { return Trov::TextToF32(t, e); });
}

void BM_LibraryReadsHugeNumbers(benchmark::State& state)
{
    Run(state, LibraryS32, LibraryF32);
}

BENCHMARK(BM_EngineReadsHugeNumbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryReadsHugeNumbers)->Unit(benchmark::kMillisecond);

}  // namespace
