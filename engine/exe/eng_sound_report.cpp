/*
 * Writes the state of the sound engine to the log. ENG_fn_vLogSoundStart gives one summary line
 * per call, while ENG_fn_vReportSound is built for repeated calls: each call compares the playing
 * requests with those already logged and, once enough time has passed since the first, adds a
 * single line on the output level. What was logged is kept in file-level variables that are not
 * reset, so the limits hold for the whole run.
 */
#include "engine/exe/eng_sound_report.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_manager.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/sound/snd_archive.h"
#include "engine/sound/snd_bank_lists.h"
#include "engine/sound/snd_context.h"
#include "engine/sound/snd_sound.h"
#include "engine/sound/snd_volume_lines.h"
#include "platform/dsound/dsound.h"
#include "trov/core/trov_log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The output's level covers its last second; the rest of the wait lets the
// sound engine's own buffering reach the output first.
constexpr std::chrono::milliseconds kLevelAfter{1500};

// Requests logged, in play order; a long game logs only its first ones.
constexpr size_t kMaxLogged = 64;
// Serves both to skip requests already reported and to remember the first one, which the level
// line names. At no more than 64 entries a linear search is enough.
std::vector<s32> s_alLogged;
std::chrono::steady_clock::time_point s_tFirstPlay;
bool s_bLevelLogged = false;

const char* ModeName(s32 lMode)
{
    switch (lMode) {
    case SND_C_lLoadModeBank:
        return "bank";
    case SND_C_lLoadModeMap:
        return "map";
    case SND_C_lLoadModeAtomic:
        return "atomic";
    case SND_C_lLoadModePackage:
        return "package";
    default:
        return "none";
    }
}

// Returns a pointer into szPath, past the last separator of either kind: "a\b/c.bin" gives
// "c.bin", and a name without separators comes back whole.
const char* FileName(const char* szPath)
{
    const char* p = szPath;
    for (const char* q = szPath; *q; ++q)
        if (*q == '/' || *q == '\\')
            p = q + 1;
    return p;
}

}  // namespace

void ENG_fn_vLogSoundStart()
{
    const SND_st_SoundContext* c = SND_fn_pstGetSoundContext();
    if (!c || !c->m_ucReady)
        return;
    s32 lMode = -1;
    {
        // The inner scope holds the tool lock for this one read and gives it back before the
        // archives are looked at and the line is logged.
        SND_cl_ToolLockGuard oLock;
        lMode = SND_fn_lGetProjectDataLoadMode();
    }
    char szArchives[2 * SND_C_ulMaxPathLength] = "";
    for (const SND_cl_SoundArchive* pArchive : {SND_fn_pGetBankDevice(), SND_fn_pGetStreamDevice()}) {
        if (!pArchive || !pArchive->IsMounted())
            continue;
        // Appends after the text so far, with a comma only from the second name on. snprintf cuts
        // what does not fit and ends the text with a zero, so n stays below the buffer size and
        // the space left cannot wrap.
        const size_t n = std::strlen(szArchives);
        std::snprintf(szArchives + n, sizeof szArchives - n, "%s%s", n ? ", " : "", FileName(pArchive->GetArchivePath()));
    }
    const u32 ulLines = g_pstVolumeLines ? g_pstVolumeLines->m_ucLineCount : 0;
    const u32 ulBanks = c->m_pstBankList ? c->m_pstBankList->m_ulCount : 0;
    // The project settings object is the project's file, named by its id.
    Trov::LogF(Trov::LogInfo,
               "kova: sound started: project %s%08x.bao, %s mode, %u volume line(s), %u bank(s) listed, "
               "archives mounted: %s\n",
               c->m_szSoundDirectory, u32(SND_E_ADOT_ProjectSettings), ModeName(lMode), ulLines, ulBanks,
               szArchives[0] ? szArchives : "none");
}

void ENG_fn_vReportSound()
{
    const SND_st_SoundContext* c = SND_fn_pstGetSoundContext();
    if (!c || !c->m_ucReady)
        return;
    const auto* pRequests = ENG_fn_pArrayData<SND_st_PlayingRequest>(&c->m_stPlayingRequests);
    // The size test stops the loop at the 64th logged request; later requests are not looked at.
    for (u32 i = 0; i < c->m_stPlayingRequests.m_ulCount && s_alLogged.size() < kMaxLogged; ++i) {
        const SND_st_PlayingRequest& r = pRequests[i];
        if (std::find(s_alLogged.begin(), s_alLogged.end(), r.m_lRequest) != s_alLogged.end())
            continue;
        // The time is that of the call which first saw a request, so the wait for the level starts
        // there.
        if (s_alLogged.empty())
            s_tFirstPlay = std::chrono::steady_clock::now();
        s_alLogged.push_back(r.m_lRequest);
        // A request without an event prints 0xFFFFFFFF, and one without an object prints the
        // no-key value.
        Trov::LogF(Trov::LogInfo, "kova: sound: event 0x%08X plays on object 0x%08X, line %u, channel %u: request %d\n",
                   r.m_pulEvent ? *r.m_pulEvent : 0xFFFFFFFFu,
                   r.m_pstObject ? u32(BIG_fn_lGetKeyOfObject(r.m_pstObject)) : BIG_C_ulNoKey, r.m_ucLine,
                   r.m_ucChannel, r.m_lRequest);
    }
    // The empty test comes before the time test because s_tFirstPlay has no meaning until a
    // request has been logged.
    if (s_bLevelLogged || s_alLogged.empty() || std::chrono::steady_clock::now() - s_tFirstPlay < kLevelAfter)
        return;
    // Set before the level is read, so an output without a level is also reported just once and
    // not tried again.
    s_bLevelLogged = true;
    const s32 lFirst = s_alLogged.front();
    // Tells a quiet output apart from a sound that has simply ended by the time its level is
    // taken.
    const bool bPlaying = SND_fn_bIsSoundRequestPlaying(static_cast<u32>(lFirst));
    DS_st_Level stLevel = {};
    if (!DS_fn_bGetMixedLevel(&stLevel)) {
        Trov::LogF(Trov::LogInfo, "kova: sound: no level: the output measures none (KOVA_SOUND=headless does)\n");
        return;
    }
    // Trov's formatter takes no precision.
    char szLine[160];
    // The time mixed is frames over rate, so 24,000 frames at 48,000 per second print as 0.50 s; a
    // rate of 0 prints 0.00 instead of dividing by it.
    std::snprintf(szLine, sizeof szLine, "kova: sound: level L %.1f dB, R %.1f dB over the last %.2f s mixed, request %d %s\n",
                  stLevel.m_fLeftDb, stLevel.m_fRightDb,
                  stLevel.m_ulRate ? f64(stLevel.m_ulFrames) / stLevel.m_ulRate : 0.0, lFirst,
                  bPlaying ? "playing" : "ended");
    Trov::Log(Trov::LogInfo, szLine);
}
