/*
 * Reports the course of a game as tracking tags and remembers which starts were accepted. A level
 * sequence must be set before a level start or stop is sent, and a level start first sends the
 * game start when none is on record. The flags change only when the tracking system accepts a tag,
 * so a refused call can simply be repeated.
 */
#include "engine/ai/functions/ai_tracking_functions.h"

#include <cstdio>

#include "ExternLibs/OnlineServices/Modules/Tracking/Src/Generic/os_tracking.h"

namespace {

constexpr u32 kUnset = 255;
constexpr s32 kMasterSession = -1;
constexpr s32 kLevelSession = 1;

bool s_bGameStarted = false;
u32 s_ulLevelSequence = kUnset;
bool s_bSequenceSet = false;
bool s_bLevelStarted = false;

bool Send(const char* szName, const char* szValue, s32 lSession)
{
    Os::Tracking::Tag* tag = Os::Tracking::Tag::getSingleton();
    // Also false without a tracking system, so callers never record a tag that was not sent.
    return tag && tag->send(Trov::String(szName), Trov::String(szValue), lSession);
}

const char* Name(const char* szLevelName)
{
    // A null name must not reach the %s of snprintf.
    return szLevelName ? szLevelName : "";
}

}  // namespace

void AI_fn_vTrackGameStart()
{
    if (!Os::Tracking::Tag::getSingleton())
        return;
    if (Send("GAME_START", "PLAYMODE=Solo", kMasterSession))
        s_bGameStarted = true;
}

void AI_fn_vTrackGameStop(u32 ulComplete)
{
    char szValue[50] = {};
    // At most 25 characters of text and three digits, well within the 50.
    std::snprintf(szValue, sizeof szValue, "PLAYMODE=Solo&ISCOMPLETE=%d", static_cast<s32>(ulComplete & 0xFF));
    if (!s_bGameStarted || !Os::Tracking::Tag::getSingleton())
        return;
    if (Send("GAME_STOP", szValue, kMasterSession))
        s_bGameStarted = false;
}

void AI_fn_vTrackSetLevelSequence(u32 ulSequence)
{
    if (s_bSequenceSet)
        return;
    // Cut to 8 bits first, so 511 counts as 255 and leaves the sequence unset.
    s_ulLevelSequence = ulSequence & 0xFF;
    if (s_ulLevelSequence != kUnset)
        s_bSequenceSet = true;
}

void AI_fn_vTrackLevelStart(const char* szLevelName, u32 ulIsLoad)
{
    if (s_bLevelStarted || s_ulLevelSequence == kUnset || !s_bSequenceSet)
        return;
    // The level tag below is sent even when this game start is refused.
    if (!s_bGameStarted)
        AI_fn_vTrackGameStart();
    // A long level name is cut with the text, which keeps its terminator.
    char szValue[200] = {};
    std::snprintf(szValue, sizeof szValue,
                  "Context=Single&LvlType=Campaign&LvlName=%s&LvlSequence=%d&LvlDifficulty=1&IsLoad=%d",
                  Name(szLevelName), static_cast<s32>(s_ulLevelSequence), static_cast<s32>(ulIsLoad & 0xFF));
    if (!Os::Tracking::Tag::getSingleton())
        return;
    if (Send("LEVEL_START", szValue, kLevelSession))
        s_bLevelStarted = true;
}

void AI_fn_vTrackLevelStop(const char* szLevelName, u32 ulComplete)
{
    if (s_ulLevelSequence == kUnset || !s_bSequenceSet)
        return;
    char szValue[200] = {};
    std::snprintf(szValue, sizeof szValue,
                  "Context=Single&LvlType=Campaign&LvlName=%s&LvlSequence=%d&LvlDifficulty=1&ISCOMPLETE=%d",
                  Name(szLevelName), static_cast<s32>(s_ulLevelSequence), static_cast<s32>(ulComplete & 0xFF));
    if (!Os::Tracking::Tag::getSingleton())
        return;
    // Only an accepted stop clears the sequence, which opens the way for the next level's number.
    if (Send("LEVEL_STOP", szValue, kLevelSession)) {
        s_ulLevelSequence = kUnset;
        s_bSequenceSet = false;
        s_bLevelStarted = false;
    }
}
