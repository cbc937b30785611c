// The line-0 ramp: the volume movies play at, moved toward its target each
// frame and handed to the video manager as its master volume.
#include "engine/graphicdxkit/vid_video.h"
#include "engine/sound/snd_sound.h"

bool SND_fn_bGetMovieVolume(f32* pfDb)
{
    if (!g_pstSoundWorldRef || !g_pstSoundContext || !pfDb)
        return false;
    *pfDb = g_pstSoundContext->m_fMovieVolume;
    return true;
}

void SND_fn_vStepMovieVolume(SND_st_SoundContext* c, f64 dNow)
{
    if (!c || c->m_fMovieVolumeRate == 0.0f)
        return;
    if (c->m_dMovieVolumeTime == 0.0)
        c->m_dMovieVolumeTime = dNow;
    c->m_fMovieVolume += static_cast<f32>(dNow - c->m_dMovieVolumeTime) * c->m_fMovieVolumeRate;
    const f32 fRate = c->m_fMovieVolumeRate;
    if ((fRate > 0.0f && c->m_fMovieVolume >= c->m_fMovieVolumeTarget) ||
        (fRate < 0.0f && c->m_fMovieVolumeTarget >= c->m_fMovieVolume)) {
        c->m_fMovieVolume = c->m_fMovieVolumeTarget;
        c->m_fMovieVolumeRate = 0.0f;
    }
    VID_fn_vSetMasterVolume(c->m_fMovieVolume);
    c->m_dMovieVolumeTime = dNow;
}
