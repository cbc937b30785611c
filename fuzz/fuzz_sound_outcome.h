#pragma once
// The sound engine reports why it refused something as a "Sound error" line
// at the log's information level (nothing is shown to the player), which the
// corpus replay does not take as a reason. A sound target's outcome carries
// the last such line since its previous one, the refusal coming after what
// the engine reported on its way and got past. A file not found in the data
// folders is never the reason here: the targets serve every file through
// the game's own file hooks, which the engine asks after the folders. The sink
// is added only once somebody listens: under the fuzzer nothing is added and
// an outcome costs the test of a null pointer.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "fuzz/fuzz_outcome.h"
#include "trov/core/trov_delegate.h"
#include "trov/core/trov_log.h"

namespace fuzz_sound {

inline char (&LastError())[256]
{
    static char s_szLast[256] = {};
    return s_szLast;
}
// A loader thread may report while the input's thread takes the line.
inline std::mutex& LastErrorLock()
{
    static std::mutex* s_pLock = new std::mutex;
    return *s_pLock;
}

inline void Sink(u32, const char* szText)
{
    static const char kHead[] = "Sound error ";
    if (!szText || std::strncmp(szText, kHead, sizeof kHead - 1) != 0 ||
        std::strstr(szText, "cannot be found in any DataDirectory"))
        return;
    std::lock_guard<std::mutex> lock(LastErrorLock());
    char(&last)[256] = LastError();
    // The message may run on over lines: one line of them all.
    std::snprintf(last, sizeof last, "%s", szText);
    for (char* p = last; *p; ++p)
        if (*p == '\n' || *p == '\r')
            *p = ' ';
    for (size_t n = std::strlen(last); n && last[n - 1] == ' ';)
        last[--n] = 0;
}

}  // namespace fuzz_sound

// What the sound engine made of a thing it read: loaded, or refused with the
// last sound error it reported since the previous outcome.
inline void FuzzSoundOutcome(const char* szWhat, bool bLoaded)
{
    if (!FuzzOutcomeListenerSlot())
        return;
    std::lock_guard<std::mutex> lock(fuzz_sound::LastErrorLock());
    char(&last)[256] = fuzz_sound::LastError();
    FuzzOutcome(szWhat, bLoaded, bLoaded || !last[0] ? nullptr : last);
    last[0] = 0;
}

// At the start of each input: listens to the sound errors from here on when
// the replay listens, and forgets what an earlier input reported.
inline void FuzzSoundListen()
{
    if (!FuzzOutcomeListenerSlot())
        return;
    static const bool s_bAdded = Trov::AddLogSink(Trov::Delegate::FromFunction(&fuzz_sound::Sink));
    (void)s_bAdded;
    std::lock_guard<std::mutex> lock(fuzz_sound::LastErrorLock());
    fuzz_sound::LastError()[0] = 0;
}
