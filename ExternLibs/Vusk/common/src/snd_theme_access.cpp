/*
 * Reaches a playing theme by its theme id instead of by a playlist pointer. Each entry point takes
 * the tool lock, looks for the first channel whose current, next or queued playlist carries the
 * id, and then reads that playlist's time or passes the request to the channel's one transition
 * voice. Pausing or resuming therefore acts on the whole channel, whichever of its playlists
 * matched.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_theme_access.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

namespace {

using ToolLock = SND_cl_ToolLockGuard;

bool Plays(const SThemePlaylist* pPlaylist, u32 ulTheme)
{
    return pPlaylist && pPlaylist->m_hTheme.GetId() == ulTheme;
}

// The channel's playlist of that theme: the current one, the next, or one
// whose part is queued; null when none.
SThemePlaylist* PlaylistOf(const CThemeChannel* pChannel, u32 ulTheme)
{
    if (Plays(pChannel->m_pCurrent, ulTheme))
        return pChannel->m_pCurrent;
    if (Plays(pChannel->m_pNext, ulTheme))
        return pChannel->m_pNext;
    // A playlist that has been replaced is neither current nor next, yet its last part can still
    // be heard; its pending entry is what finds it then.
    for (const sndCListNode* pNode = pChannel->m_lstPending.GetHead(); pNode; pNode = pNode->m_pNext)
        if (Plays(static_cast<const SThemePlaylist*>(pNode->m_pData), ulTheme))
            return static_cast<SThemePlaylist*>(pNode->m_pData);
    return nullptr;
}

}  // namespace

CThemeChannel* SND_fn_pFindChannelOfTheme(u32 ulTheme)
{
    ToolLock lock;
    const sndCList* pChannels = SND_fn_pGetThemeChannelList();
    if (!pChannels || !ulTheme)
        return nullptr;
    for (const sndCListNode* pNode = pChannels->GetHead(); pNode; pNode = pNode->m_pNext) {
        auto* pChannel = static_cast<CThemeChannel*>(pNode->m_pData);
        if (PlaylistOf(pChannel, ulTheme))
            return pChannel;
    }
    return nullptr;
}

f32 SND_fn_fGetThemeTime(u32 ulTheme)
{
    ToolLock lock;
    const CThemeChannel* pChannel = SND_fn_pFindChannelOfTheme(ulTheme);
    // A negative answer is not always a missing theme: GetTime itself returns -1 for an unknown
    // time and -2 for a playlist that has ended.
    return pChannel ? CThemeChannelList::GetTime(PlaylistOf(pChannel, ulTheme)) : -1.0f;
}

void SND_fn_vPauseTheme(u32 ulTheme)
{
    ToolLock lock;
    const CThemeChannel* pChannel = SND_fn_pFindChannelOfTheme(ulTheme);
    if (pChannel && pChannel->m_pVoice)
        SND_fn_vPauseTransitionVoice(pChannel->m_pVoice);
}

void SND_fn_vResumeTheme(u32 ulTheme)
{
    ToolLock lock;
    const CThemeChannel* pChannel = SND_fn_pFindChannelOfTheme(ulTheme);
    if (pChannel && pChannel->m_pVoice)
        SND_fn_vResumeTransitionVoice(pChannel->m_pVoice);
}

u32 SND_fn_bGetThemeWaveMarkers(u32 ulTheme, const SND_st_MarkerKey* pMarkers)
{
    ToolLock lock;
    const CThemeChannel* pChannel = SND_fn_pFindChannelOfTheme(ulTheme);
    if (!pChannel) {
        SND_fn_vDisplayErrorEx(0, "Theme channel not found.", SND_C_ulErrorLevelError);
        return 0;
    }
    // The voice is tested first, so a channel without one reports the same error as a refused
    // update.
    if (!pChannel->m_pVoice || !SND_fn_lUpdateTransitionMarkers(pChannel->m_pVoice, pMarkers)) {
        SND_fn_vDisplayErrorEx(0, "Failed to retrieve Wave Markers", SND_C_ulErrorLevelError);
        return 0;
    }
    return 1;
}
