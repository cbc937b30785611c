#pragma once
// The sound engine reports why it refused something as a "Sound error" line
// at the log's information level (nothing is shown to the player), which the
// corpus replay does not take as a reason. A sound target's outcome carries
// the first such line since its previous one. The sink is added only once
// somebody listens: under the fuzzer nothing is added and an outcome costs
// the test of a null pointer.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "fuzz/fuzz_outcome.h"
#include "trov/core/trov_delegate.h"
#include "trov/core/trov_log.h"

namespace fuzz_sound {

inline char (&FirstError())[256]
{
    static char s_szFirst[256] = {};
    return s_szFirst;
}
// A loader thread may report while the input's thread takes the line.
inline std::mutex& FirstErrorLock()
{
    static std::mutex* s_pLock = new std::mutex;
    return *s_pLock;
}

inline void Sink(u32, const char* szText)
{
    static const char kHead[] = "Sound error ";
    std::lock_guard<std::mutex> lock(FirstErrorLock());
    char(&first)[256] = FirstError();
    if (first[0] || !szText || std::strncmp(szText, kHead, sizeof kHead - 1) != 0)
        return;
    // The line up to its first line end: the message may run on.
    const size_t n = std::strcspn(szText, "\n");
    std::snprintf(first, sizeof first, "%.*s", int(n), szText);
}

}  // namespace fuzz_sound

// What the sound engine made of a thing it read: loaded, or refused with the
// first sound error it reported since the previous outcome.
inline void FuzzSoundOutcome(const char* szWhat, bool bLoaded)
{
    if (!FuzzOutcomeListenerSlot())
        return;
    std::lock_guard<std::mutex> lock(fuzz_sound::FirstErrorLock());
    char(&first)[256] = fuzz_sound::FirstError();
    FuzzOutcome(szWhat, bLoaded, bLoaded || !first[0] ? nullptr : first);
    first[0] = 0;
}

// At the start of each input: listens to the sound errors from here on when
// the replay listens, and forgets what an earlier input reported.
inline void FuzzSoundListen()
{
    if (!FuzzOutcomeListenerSlot())
        return;
    static const bool s_bAdded = Trov::AddLogSink(Trov::Delegate::FromFunction(&fuzz_sound::Sink));
    (void)s_bAdded;
    std::lock_guard<std::mutex> lock(fuzz_sound::FirstErrorLock());
    fuzz_sound::FirstError()[0] = 0;
}
