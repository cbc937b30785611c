// Each track of a voice gets its own copy of the voice's parameter block,
// placed for that track: a multitrack's 3D tracks sit at virtual speakers,
// on a user bus or at positions of their own, with their own roll-off.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_microphones.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_manager.h"

#include <cstdio>
#include <cstring>

namespace {

// The one speaker number whose track may keep how far the voice's sound is from the microphone. It
// does so only when the voice was positioned in 3D; otherwise the track sits at the speaker like
// the others.
constexpr u32 kSpeakerKeepsDistance = 5;
// Floor for the kept distance before the position is scaled around the microphone: 0.004 becomes
// 0.01, while 3.0 stays as it is.
constexpr f32 kNearestDistance = 0.01f;

enum : u32 {
    kModeSpeaker = 0,
    kModeUserBus = 1,
    kModeOwnPosition = 2,
};

void SetRollOff(_RollOffParam* pOut, const f32* pfValues)
{
    pOut->fDistSatur = pfValues[0];
    pOut->fDistMax = pfValues[1];
    pOut->fFadeStart = pfValues[2];
    pOut->fFadeEnd = pfValues[3];
}

}  // namespace

void CToolManager::MakeTrackParams(const SToolVoice* pVoice, u32 ulTrack, const _SoundParam* pParams,
                                   _SoundParam* pOut)
{
    // The whole block is copied first and the placing works on the copy, so the voice's own block
    // stays unchanged and can serve as the start for its next track.
    std::memcpy(pOut, pParams, sizeof *pOut);
    ResolveTrackParams(static_cast<const _tdstBlockResourceMem*>(pVoice->m_hResource.GetObject()), ulTrack, pOut);
}

void CToolManager::ResolveTrackParams(const _tdstBlockResourceMem* pRes, u32 ulTrack, _SoundParam* pParams)
{
    if (!SND_fn_bHasPlacedTracks(pRes))
        return;
    // Set before the record is looked up, so a track without a record still loses its Doppler
    // while keeping the rest of the voice's values.
    pParams->m_ulFlags |= SND_C_ulParamNoDoppler;
    const SND_st_TrackRecord* pTrack = SND_fn_pstGetTrackRecord(pRes, ulTrack);
    if (!pTrack)
        return;
    u32 aulWords[12];
    // The record is read as 12 words, so it must be at least 48 bytes long. The four roll-off
    // values are floats lying among those words and are copied out by their bits, not converted.
    std::memcpy(aulWords, pTrack, sizeof aulWords);
    const u32 ulMode = aulWords[SND_C_ulTrackWordMode];
    const u32 ulSpeaker = aulWords[SND_C_ulTrackWordSpeaker];
    f32 afOwnRollOff[4];
    std::memcpy(afOwnRollOff, &aulWords[SND_C_ulTrackWordRollOff], sizeof afOwnRollOff);

    // A 2D track leaves here, before the roll-off steps, and so keeps the voice's roll-off values
    // as they came.
    if (ulMode == SND_C_ulTrackMode2D) {
        pParams->m_ulFlags |= SND_C_ulParamNoPosition;
        return;
    }
    // Must be read before the flag is cleared just below: afterwards a 2D voice would look like a
    // 3D one, and its position would be taken for a real distance.
    const bool bWas3D = (pParams->m_ulFlags & SND_C_ulParamNoPosition) == 0;
    if (ulMode <= kModeOwnPosition)
        pParams->m_ulFlags &= ~SND_C_ulParamNoPosition;

    bool bKeptDistance = false;
    if (ulMode == kModeSpeaker) {
        const bool bKeep = ulSpeaker == kSpeakerKeepsDistance && bWas3D;
        // With a nonzero answer here no speaker position is computed: the track goes to the
        // microphone itself, or keeps the voice's position if its distance is to be kept.
        if (m_pRenderer && m_pRenderer->Query9() != 0) {
            bKeptDistance = bKeep;
            if (!bKeep)
                SND_fn_pGetMicrophonePosition(&pParams->m_stPosition);
        } else {
            const u32 ulAngle = m_pRenderer ? m_pRenderer->GetSpeakerAngleIndex(ulSpeaker) : 0;
            if (bKeep) {
                // Measured from the voice's position, so it has to come before the speaker's
                // position overwrites it. The speaker then gives the direction and this value the
                // distance.
                f32 fDistance = SND_fn_fGetDistanceToMicrophone(pParams);
                fDistance = fDistance < kNearestDistance ? kNearestDistance : fDistance;
                SND_fn_pGetSpeakerPosition(&pParams->m_stPosition, ulAngle, ulSpeaker);
                SND_fn_vScaleAroundMicrophone(pParams, fDistance);
                bKeptDistance = true;
            } else {
                SND_fn_pGetSpeakerPosition(&pParams->m_stPosition, ulAngle, ulSpeaker);
                pParams->m_ulFlags |= SND_C_ulParamOwnRollOff;
            }
        }
    } else if (ulMode == kModeUserBus) {
        if (m_pfnUserBus)
            m_pfnUserBus(ulSpeaker, &pParams->m_stPosition.x);
        // Tracks are placed again at every update: said once a multitrack.
        else if (SND_fn_bFirstReport(SND_C_ulReportUserBus, pRes->m_ulEditorId)) {
            char szText[160];
            std::snprintf(szText, sizeof szText,
                          "User Bus call back is not registered please use SND_fn_vSetRetUserBusCallBack() function "
                          "(multitrack 0x%08x)",
                          pRes->m_ulEditorId);
            SND_fn_vDisplayErrorEx(24, szText, SND_C_ulErrorLevelError);
        }
    } else if (ulMode == kModeOwnPosition) {
        // The first entry with this track's number wins. Without one the voice's own position
        // stays, and the second bound stops a count larger than the table from reading past it.
        for (u32 i = 0; i < pParams->m_ulTrackPositionCount && i < SND_C_ulTrackEntries; ++i)
            if (pParams->m_astTrackPositions[i].m_ulKey == ulTrack) {
                pParams->m_stPosition = pParams->m_astTrackPositions[i].m_stPosition;
                break;
            }
        for (u32 i = 0; i < pParams->m_ulTrackOcclusionCount && i < SND_C_ulTrackEntries; ++i)
            if (pParams->m_astTrackOcclusions[i].m_ulKey == ulTrack) {
                pParams->m_stOcclusion = pParams->m_astTrackOcclusions[i].m_stOcclusion;
                break;
            }
    }

    // A speaker track that kept its distance does not take the shared speaker roll-off; like the
    // other modes it uses the record's values, else its entry in the voice's table, else the
    // voice's roll-off.
    if (ulMode == kModeSpeaker && !bKeptDistance) {
        pParams->m_stRollOff = *SND_fn_pGetSpeakerRollOff();
    } else if (aulWords[SND_C_ulTrackWordOwnRollOff]) {
        SetRollOff(&pParams->m_stRollOff, afOwnRollOff);
    } else {
        for (u32 i = 0; i < pParams->m_ulTrackRollOffCount && i < SND_C_ulTrackEntries; ++i)
            if (pParams->m_astTrackRollOffs[i].m_ulKey == ulTrack) {
                pParams->m_stRollOff = pParams->m_astTrackRollOffs[i].m_stRollOff;
                break;
            }
    }
    _RollOffParam stDefault = {};
    SND_fn_vGetDefaultRollOff(&stDefault);
    f32* apfValues[4] = {&pParams->m_stRollOff.fDistSatur, &pParams->m_stRollOff.fDistMax,
                         &pParams->m_stRollOff.fFadeStart, &pParams->m_stRollOff.fFadeEnd};
    const f32 afDefault[4] = {stDefault.fDistSatur, stDefault.fDistMax, stDefault.fFadeStart, stDefault.fFadeEnd};
    bool bAllNone = true;
    for (u32 i = 0; i < 4; ++i) {
        // -2 asks for the default of that one value, while -1 means none and is left. With a
        // default fDistSatur of 1, the values -2, 50, -1, -1 become 1, 50, -1, -1 and count as a
        // roll-off of their own. The -1 test comes after the replacement, so it judges the final
        // value.
        if (*apfValues[i] == -2.0f)
            *apfValues[i] = afDefault[i];
        bAllNone = bAllNone && *apfValues[i] == -1.0f;
    }
    // The flag is added here but not taken away: four values of -1 leave it as the voice or the
    // speaker branch set it.
    if (!bAllNone)
        pParams->m_ulFlags |= SND_C_ulParamOwnRollOff;
}
