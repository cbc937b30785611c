#pragma once
// What the tests of the sound engine's file and stream hooks share: a byte
// pattern to fill archive files with, and a delivery that asks until the
// transfer stops waiting (the reads run on the core library's thread).
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"

#include <chrono>
#include <string>
#include <thread>

namespace snd_fake {

inline std::string Pattern(u32 ulSize, u32 ulSeed)
{
    std::string s(ulSize, '\0');
    for (u32 i = 0; i < ulSize; ++i)
        s[i] = static_cast<char>(i * 31 + (i >> 8) + ulSeed);
    return s;
}

// Appends what was delivered; gives up after 20 s.
inline SND_tdeStreamState Deliver(SND_tdhStream hStream, u32 ulWanted, std::string* pOut)
{
    std::string buffer(ulWanted, '\0');
    u32 ulGot = 0;
    SND_tdeStreamState eState = SND_E_StreamWait;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (eState == SND_E_StreamWait && std::chrono::steady_clock::now() < giveUp) {
        eState = SND_fn_eSynchStreamAsyncSnd(hStream, ulWanted, buffer.data(), &ulGot);
        if (eState == SND_E_StreamWait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    pOut->append(buffer.data(), ulGot);
    return eState;
}

}  // namespace snd_fake
