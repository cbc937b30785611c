/*
 * Behaviour shared by the players: it releases the resource handle on destruction, accepts only
 * PCM16 in mono or stereo, and judges the finish from the outputs.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_player.h"

CPlayer::~CPlayer()
{
    m_hResource.Release();
}

bool CPlayer::IsFormatSupported(const SToolFormat& stFormat)
{
    return stFormat.m_ulSampleType == SND_C_ulSamplePcm16 && (stFormat.m_ulChannels == 1 || stFormat.m_ulChannels == 2);
}

bool CPlayer::SetFormat(const SToolFormat& stFormat)
{
    if (!IsFormatSupported(stFormat))
        return false;
    m_stFormat = stFormat;
    return true;
}

bool CPlayer::IsFinished()
{
    // One finished output is enough, and a player without outputs is not finished.
    for (u32 i = 0; i < m_ulNbOutputs; ++i) {
        CTool* pOutput = GetOutput(i);
        if (pOutput && pOutput->IsFinished())
            return true;
    }
    return false;
}

void CPlayer::FadeTrackSource(SndReal, SndReal, u32, u32, u32) {}

void CPlayer::FadeTrackOutput(SndReal, SndReal, u32, u32, u32) {}
