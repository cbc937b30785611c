/*
 * Builds and tears down the single record that holds the sound binding's state. Creation returns
 * the record without storing it in g_pstSoundContext, which is left to the caller, while
 * destruction works on that global and clears it. The load and update thread is started last, on a
 * filled context, and stopped before the bank lists and the context are freed.
 */
#include "engine/sound/snd_context.h"

#include "engine/sound/snd_banks.h"
#include "engine/sound/snd_mix_presets.h"
#include "engine/sound/snd_load_update_thread.h"
#include "trov/core/trov_memory.h"

SND_st_SoundContext* g_pstSoundContext = nullptr;
SND_st_SoundWorldRef* g_pstSoundWorldRef = nullptr;
u32* g_pulNextTrackedId = nullptr;

SND_st_SoundContext* SND_fn_pstCreateSoundContext()
{
    auto* c = ENG_fn_pNewZeroed16<SND_st_SoundContext>();
    if (!c)
        return nullptr;
    // The bank comes with the reference the context holds.
    c->m_pstDefaultBank = SND_fn_pstNewBankResource();
    if (c->m_pstDefaultBank)
        c->m_pstDefaultBank->m_uwRefCount = 1;
    c->m_pstDefaultMixPreset = ENG_fn_pNewZeroed16<SND_st_MixPreset>();
    c->m_pstBankList = SND_fn_pstNewBankList();
    c->m_pstLocalisedBankList = SND_fn_pstNewBankList();
    // Any non-zero value switches the override on, so group 0 starts out reading
    // m_fGroup0OverrideValue, which the zero-fill left at 0 dB.
    c->m_lGroup0Override = -1;
    c->m_dMovieVolumeTime = 0.0;
    c->m_lCurrentReverbPreset = -1;
    c->m_lPendingReverbPreset = -1;
    // The failed start has said why; without the thread the loads would
    // wait for it for ever.
    if (!SND_fn_bStartLoadUpdateThread(c))
        SND_fn_vServeBankRequestsOnCaller(c);
    return c;
}

void SND_fn_vDestroySoundContext()
{
    SND_st_SoundContext* c = g_pstSoundContext;
    if (!c)
        return;
    // These free only the arrays' own storage; the requests and objects their records name are not
    // touched here.
    for (ENG_st_Array* p : {&c->m_stPlayingRequests, &c->m_stPartRequests, &c->m_stDelayedPlays, &c->m_stVolumeRestores,
                            &c->m_stVolumetricSounds, &c->m_stGlobalSwitches, &c->m_stGlobalParameters,
                            &c->m_stSoundPositions})
        ENG_fn_vArrayFree(p);
    SND_fn_vReleaseBankResource(c->m_pstDefaultBank);
    ENG_fn_vAlignedFree16(c->m_pstDefaultMixPreset);
    // The thread was started with this context, so it has to end before the lists and the record
    // go.
    SND_fn_vStopLoadUpdateThread();
    SND_fn_vFreeBankList(c->m_pstBankList);
    SND_fn_vFreeBankList(c->m_pstLocalisedBankList);
    ENG_fn_vAlignedFree16(c);
    g_pstSoundContext = nullptr;
}
