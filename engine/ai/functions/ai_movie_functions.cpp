/*
 * Gives AI code control of movie streams by forwarding to the video manager. Opening a movie
 * yields a stream key, which the calls to play, pause, seek, attach and query then take. Each
 * entry point first tests that a manager exists; without one, commands do nothing and queries give
 * a fixed fallback. Opening, playing, attaching and frame queries also write a log line.
 */
#include "engine/ai/functions/ai_movie_functions.h"
#include "engine/ai/functions/ai_engine_handles.h"

#include "engine/ai/ai_text_read.h"

#include "engine/graphicdxkit/vid_video.h"
#include "engine/foundation/big_key_manager.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_log.h"

namespace {

bool HasManager()
{
    return VID_fn_pstGetVideoManager() != nullptr;
}

// Gives 0 or 1: flags of 5 yield 1 for bits 0 and 2, and 0 for bits 1 and 3.
u8 Bit(u32 ulFlags, u32 ulBit)
{
    return static_cast<u8>((ulFlags >> ulBit) & 1u);
}

}  // namespace

// The unnamed second parameter is accepted but ignored. The answer is -1 without a manager or when
// the name's text does not end properly.
s32 AI_fn_lVidOpen(const u32* pNameRecord, s32, s32 lFrameLimit, u32 ulFlags, f32 fTrim)
{
    if (!HasManager())
        return -1;
    // The record's first cell names the movie's text, read to its end by the
    // stream: it must end within what holds it, as a text cell must.
    const char* szName = pNameRecord ? Trov::CellToPointer<const char>(pNameRecord[0]) : nullptr;
    // A null name skips this test and is passed on to the open call as null.
    if (szName && !AI_fn_bTextEnds(szName, false))
        return -1;
    // A negative limit plays the whole movie, as 0 does.
    const u32 ulLimit = lFrameLimit > 0 ? static_cast<u32>(lFrameLimit) : 0;
    // The low four flag bits become four separate arguments; higher bits have no effect.
    const s32 lKey = VID_fn_lOpenStream(szName, ulLimit, Bit(ulFlags, 0), Bit(ulFlags, 1), Bit(ulFlags, 2),
                                        Bit(ulFlags, 3), fTrim);
    // What AI code asks of the movies is worth a line each: a headless run
    // shows its movie through them.
    Trov::LogF(Trov::LogInfo, "kova: AI movie open \"%s\": stream %d\n", szName ? szName : "", lKey);
    return lKey;
}

void AI_fn_vVidStop(s32 lKey)
{
    if (HasManager())
        VID_fn_vStopStream(static_cast<u32>(lKey), 0);
}

void AI_fn_vVidStopWith(s32 lKey, s32 lValue)
{
    if (!HasManager())
        return;
    // Key -1 stops all streams here and the value is then unused, whereas AI_fn_vVidStop passes -1
    // on like any other key.
    if (lKey == -1)
        VID_fn_vStopAllStreams();
    else
        VID_fn_vStopStream(static_cast<u32>(lKey), static_cast<u8>(lValue));
}

void AI_fn_vVidControl(s32 lKey, bool bLooped, s32 lValue)
{
    if (!HasManager())
        return;
    // The value is narrowed to its low byte, so 256 arrives as 0.
    VID_fn_vPlayStream(static_cast<u32>(lKey), bLooped ? 1 : 0, static_cast<u8>(lValue));
    Trov::LogF(Trov::LogInfo, "kova: AI movie stream %d plays%s\n", lKey, bLooped ? " looped" : "");
}

void AI_fn_vVidPause(s32 lKey)
{
    if (HasManager())
        VID_fn_vPauseStream(static_cast<u32>(lKey));
}

void AI_fn_vVidResume(s32 lKey)
{
    if (HasManager())
        VID_fn_vResumeStream(static_cast<u32>(lKey));
}

void AI_fn_vVidSetVolume(s32 lKey, f32 fDb)
{
    if (HasManager())
        VID_fn_vSetStreamVolume(static_cast<u32>(lKey), fDb);
}

void AI_fn_vVidSetTrim(s32 lKey, f32 fDb)
{
    if (HasManager())
        VID_fn_vSetStreamTrim(static_cast<u32>(lKey), fDb);
}

void AI_fn_vVidSeek(s32 lKey, f32 fFraction)
{
    if (HasManager())
        VID_fn_vSeekStream(static_cast<u32>(lKey), fFraction);
}

void AI_fn_vVidAttach(s32 lKey, MAT_st_Material* pstMaterial, s32 lSlot, s32 lLayer)
{
    // The material must pass the live check before the attach, since both the attach and the log
    // line's key lookup use it.
    if (!HasManager() || !AI_fn_pstLiveMaterial(1512, pstMaterial))
        return;
    VID_fn_vAttachStream(pstMaterial, static_cast<u32>(lKey), static_cast<u8>(lSlot), static_cast<u8>(lLayer));
    Trov::LogF(Trov::LogInfo, "kova: AI movie stream %d attached to material 0x%08X, slot %d of layer %d\n", lKey,
               BIG_fn_lGetKeyOfObject(pstMaterial), lSlot, lLayer);
}

void AI_fn_vVidGetInfo(s32 lKey, VID_st_MovieInfo* pstOut)
{
    // Without a manager the output record is left untouched, so a caller should fill it
    // beforehand.
    if (HasManager() && pstOut)
        VID_fn_vGetStreamInfo(static_cast<u32>(lKey), pstOut);
}

bool AI_fn_bVidIsActive(s32 lKey)
{
    return HasManager() && VID_fn_bIsStreamActive(static_cast<u32>(lKey));
}

bool AI_fn_bVidHasPlayer(s32 lKey)
{
    return HasManager() && VID_fn_bIsStreamOpen(static_cast<u32>(lKey));
}

s32 AI_fn_lVidGetState(s32 lKey)
{
    // A missing manager reads as the failed state, so AI code that tests for failure needs no
    // separate case for it.
    return HasManager() ? VID_fn_lGetStreamState(static_cast<u32>(lKey)) : static_cast<s32>(VID_C_ulStateFailed);
}

f32 AI_fn_fVidGetProgress(s32 lKey)
{
    return HasManager() ? VID_fn_fGetStreamProgress(static_cast<u32>(lKey)) : 0.0f;
}

s32 AI_fn_lVidGetFrame(s32 lKey)
{
    // Returns before the log line, so -1 from a missing manager leaves no trace in the log.
    if (!HasManager())
        return -1;
    const s32 lFrame = VID_fn_lGetStreamFrame(static_cast<u32>(lKey));
    Trov::LogF(Trov::LogInfo, "kova: AI movie stream %d at frame %d\n", lKey, lFrame);
    return lFrame;
}
