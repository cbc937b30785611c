#pragma once
// Theme channels: one per owner that plays themes. A channel turns a theme
// into a playlist (repeat groups, passes, end part), plays its entries one
// after the other on a single transition voice of the upper half, queues the
// next entry before the one heard ends, lets a theme added while another
// plays follow at the next part boundary, keeps the play time, and sends
// part notifications and multitrack track mutes. Every operation holds the
// tool lock.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_containers.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_handle.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_sound_param.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_theme_block.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_manager.h"

struct SND_st_ResVoice;
struct SND_st_EffectChainDescription;

// A playlist position that asks for no jump.
constexpr u32 SND_C_ulThemeNoJump = 4095;

// What a theme request carries beside its parameter block: the marker key
// and value its notifications go under, and the playlist position to start
// at (SND_C_ulThemeNoJump: none).
struct SND_st_ThemeRequest {
    SND_st_MarkerKey m_stMarkers;
    u32 m_ulPartJump;
};

// Selection codes, which are also channel states.
enum : u32 {
    SND_C_ulThemeCreated = 1,
    SND_C_ulThemeNextEntry = 2,
    SND_C_ulThemeNextPlaylist = 3,
    SND_C_ulThemeEndPart = 4,
    SND_C_ulThemeSamePosition = 5,
    SND_C_ulThemeFinished = 6,
};

struct SThemePart {
    SND_st_ThemePartRecord m_stRecord;
    u32 m_ulIndex;  // in the playlist; the end entry's is the entry count
};

struct SThemePlaylist {
    SNDObjectHandle m_hTheme;  // holds a reference
    SThemePart* m_pEndPart;    // null: none
    sndCArray<SThemePart> m_aParts;
    f32 m_fTime;  // -2.0: none
    u32 m_ulSectionFinished;
    u32 m_ulActive;
    u32 m_ulIndex;
    u32 m_ulPasses;
    u32 m_ulSkip;  // requested jump position; SND_C_ulThemeNoJump: none
    SThemePart m_stEndPart;
};

struct CThemeChannel {
    u32 m_ulState;
    SND_st_ResVoice* m_pVoice;  // null: none
    void* m_pOwner;
    f32 m_fTime;  // carried over to the next playlist
    SThemePlaylist* m_pCurrent;
    SThemePlaylist* m_pPlaying;
    SThemePlaylist* m_pNext;
    SThemePlaylist* m_pPrevious;
    sndCList m_lstOld;      // payload: SThemePlaylist*
    SThemePart* m_pPlayingPart;
    SThemePart* m_pCurrentPart;
    sndCList m_lstPending;  // key: the part's index; payload: its playlist; oldest first
    u32 m_ulMutesPending;
    u32 m_ulTrackMutesActive;
    u32 m_ulMutesHeld;
    u32 m_ulLinkable;
    u32 m_ulReplace;
    SND_st_MarkerKey m_stMarkers;
    _SoundParam m_stParams;
    u32 m_ulAdvanceRequested;  // set by an advance, cleared by the next update
};

// Made when the sound engine starts (the transition callbacks installed),
// emptied and freed when it stops; false when it cannot be made.
bool SND_fn_bStartThemeChannels();
void SND_fn_vStopThemeChannels();
// The channels, newest first; null while stopped.
const sndCList* SND_fn_pGetThemeChannelList();

// The playlist started or queued, or -1 as a pointer.
SThemePlaylist* SND_fn_pAddThemeToChannel(void* pOwner, u32 ulTheme, const _SoundParam* pParams,
                                          const SND_st_ThemeRequest* pRequest, u32 ulLoadFlags, s32 lPriority,
                                          const SND_st_EffectChainDescription* pEffects);
// The owner's channel; null for an owner of -1 or none found; -1 as a
// pointer when the channel found takes no new theme.
CThemeChannel* SND_fn_pFindThemeChannel(void* pOwner);

class CThemeChannelList {
public:
    static void Stop(SThemePlaylist* pPlaylist);
    static void Purge();
    // 1 while the playlist lives, 0 once it was dropped.
    static s32 UpdateMarkers(SThemePlaylist* pPlaylist, const SND_st_MarkerKey* pMarkers);
    static s32 ApplyParams(SThemePlaylist* pPlaylist, const _SoundParam* pParams, u32 ulUnused,
                           const SND_st_EffectChainDescription* pEffects);
    static void Pause(SThemePlaylist* pPlaylist);
    static void Resume(SThemePlaylist* pPlaylist);
    // Seconds.
    static f32 GetTime(SThemePlaylist* pPlaylist);
};

// The transition player's callbacks, with the channel.
void SND_fn_vThemeNextPartNeeded(void* pChannel);
void SND_fn_vThemePartChanged(void* pChannel);
// Once per engine frame: every channel sends its pending mutes that are due.
void SND_fn_vUpdateThemeMutes();
// One channel driven from outside its transition player: an advance marks
// the request and runs the part-change step, an update runs the channel's
// pending-mute step and clears the request. Each takes the tool lock; a
// null channel, or one no longer in the list, is ignored.
void SND_fn_vAdvanceThemeChannel(CThemeChannel* pChannel);
void SND_fn_vUpdateThemeChannel(CThemeChannel* pChannel);
