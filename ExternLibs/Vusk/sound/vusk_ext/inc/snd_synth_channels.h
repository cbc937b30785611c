#pragma once
// The synth channels: per channel key (usually the object that collides,
// rolls or scrapes) the synth instances playing on it, so that an impact and
// a rolling sound of one object share one voice, a new impact takes over the
// previous one's voice, and the voice goes only with its last instance.
// Reached on the upper half's threads under the sound lock; every call into
// the manager takes the tool lock.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_containers.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_manager.h"

struct SSynthChannel {
    sndCList m_lstInstances;  // payload: SSynthInstance*
    u32 m_ulKey;
};

struct SSynthInstance {
    u32 m_ulStopRequested;
    u32 m_ulDetached;
    u32 m_ulKind;
    u32 m_ulKey;
    SToolVoice* m_pVoice;  // null: none
    SSynthChannel* m_pChannel;
    const _tdstBlockResourceMem* m_pResource;
};

class CSynthChannelList {
public:
    CSynthChannelList() = default;
    ~CSynthChannelList() { Destroy(); }
    CSynthChannelList(const CSynthChannelList&) = delete;
    CSynthChannelList& operator=(const CSynthChannelList&) = delete;

    // The new instance, or -1 as a pointer.
    SSynthInstance* StartImpact(u32 ulKey, u32 ulResource, u32 ulLoadFlags, const _SoundParam* pParams,
                                const f32* pfValues, s32 lPriority, const SND_st_EffectChainDescription* pEffects);
    SSynthInstance* StartRolling(u32 ulKey, u32 ulResource, u32 ulLoadFlags, const _SoundParam* pParams,
                                 const f32* pfValues, s32 lPriority, const SND_st_EffectChainDescription* pEffects);
    SSynthInstance* StartScraping(u32 ulKey, u32 ulResource, u32 ulLoadFlags, const _SoundParam* pParams,
                                  const f32* pfValues, s32 lPriority, const SND_st_EffectChainDescription* pEffects);
    void Pause(SSynthInstance* pInstance);
    void Resume(SSynthInstance* pInstance);
    f32 GetTime(SSynthInstance*) const { return -1.0f; }
    // 1 while the instance lives, else 0 (it was deleted).
    s32 CheckImpact(SSynthInstance* pInstance);
    s32 UpdateParams(SSynthInstance* pInstance, const _SoundParam* pParams,
                     const SND_st_EffectChainDescription* pEffects);
    s32 UpdateRolling(SSynthInstance* pInstance, const f32* pfValues);
    s32 UpdateScraping(SSynthInstance* pInstance, const f32* pfValues);
    // The instance is deleted.
    void Stop(SSynthInstance* pInstance);
    // 1 while it stays for its voice's fade; 0 once deleted.
    s32 StopWithFade(SSynthInstance* pInstance);
    void StopBeforeUnload(const _tdstBlockResourceMem* pResource);
    void Destroy();

    const sndCList& GetInstances() const { return m_lstInstances; }
    const sndCList& GetChannels() const { return m_lstChannels; }

private:
    SSynthInstance* Start(u32 ulKind, u32 ulKey, u32 ulResource, u32 ulLoadFlags, const _SoundParam* pParams,
                          const f32* pfValues, s32 lPriority, const SND_st_EffectChainDescription* pEffects);
    SSynthChannel* FindChannel(u32 ulKey) const;
    // Live instances of a key (and kind, unless any).
    void DetachKey(u32 ulKey, u32 ulKind, bool bAnyKind);
    bool IsShared(const SSynthInstance* pInstance) const;
    bool VoicePlays(SSynthInstance* pInstance);
    // Unlinks and frees the instance; a channel left empty goes too.
    void Delete(SSynthInstance* pInstance);
    // Deletes unless its voice still plays; true when deleted.
    bool Remove(SSynthInstance* pInstance);
    s32 UpdateContact(SSynthInstance* pInstance, const f32* pfValues, bool bRolling);

    sndCList m_lstInstances;
    sndCList m_lstChannels;
};

CSynthChannelList* SND_fn_pGetSynthChannelList();
