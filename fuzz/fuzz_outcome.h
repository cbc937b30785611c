#pragma once
// What a fuzz target made of its input: each thing it read from the bytes
// (a resource, a reply, a file) either loaded or was refused. A target says
// so once per thing it reads; under the fuzzer nobody listens, and the call
// costs a test of a null pointer. The corpus replay (fuzz/replay_main.cpp)
// listens and holds every saved input to the outcome written for it in
// fuzz/corpus/<target>.outcomes, so a reader that starts refusing what a
// seed was written for shows up as a changed row, not as a silently emptier
// fuzzing run.

// The listener: what was read, whether it loaded, and the refusal's reason
// when the reader gives one without logging it (null otherwise: the replay
// then takes the first error line logged since the previous outcome).
using FuzzOutcomeListener = void (*)(const char* szWhat, bool bLoaded, const char* szWhy);

inline FuzzOutcomeListener& FuzzOutcomeListenerSlot()
{
    static FuzzOutcomeListener s_pfnListener = nullptr;
    return s_pfnListener;
}

inline void FuzzOutcome(const char* szWhat, bool bLoaded, const char* szWhy = nullptr)
{
    if (FuzzOutcomeListener pfn = FuzzOutcomeListenerSlot())
        pfn(szWhat, bLoaded, szWhy);
}
