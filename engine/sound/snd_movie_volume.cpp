// The sound engine's movie volume and its fade.
#include "engine/graphicdxkit/vid_video.h"
#include "engine/sound/snd_sound.h"

namespace {

struct MovieVolume {
    f32 m_fVolume = 0.0f;
    f32 m_fTarget = 0.0f;
    f32 m_fRate = 0.0f;  // dB per second; 0: no fade
    f64 m_dTime = 0.0;   // of the last step; 0: not yet
};
MovieVolume s_stMovie;

}  // namespace

bool SND_fn_bGetMovieVolume(f32* pfDb)
{
    if (!SND_fn_bIsSoundRunning() || !pfDb)
        return false;
    *pfDb = s_stMovie.m_fVolume;
    return true;
}

f32 SND_fn_fGetMovieVolume()
{
    return s_stMovie.m_fVolume;
}

void SND_fn_vFadeMovieVolume(f32 fTargetDb, f32 fRate)
{
    s_stMovie.m_fTarget = fTargetDb;
    s_stMovie.m_fRate = fRate;
}

void SND_fn_vStepMovieVolume(f64 dNow)
{
    MovieVolume& st = s_stMovie;
    if (st.m_fRate == 0.0f)
        return;
    if (st.m_dTime == 0.0)
        st.m_dTime = dNow;
    st.m_fVolume += static_cast<f32>(dNow - st.m_dTime) * st.m_fRate;
    if ((st.m_fRate > 0.0f && st.m_fVolume >= st.m_fTarget) || (st.m_fRate < 0.0f && st.m_fVolume <= st.m_fTarget)) {
        st.m_fVolume = st.m_fTarget;
        st.m_fRate = 0.0f;
    }
    VID_fn_vSetMasterVolume(st.m_fVolume);
    st.m_dTime = dNow;
}

void SND_fn_vResetMovieVolumeClock()
{
    s_stMovie.m_dTime = 0.0;
}
