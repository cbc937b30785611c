/*
 * Keeps the renderer's list of microphones and converts a sound's public parameters into the
 * pitch, volume and pan or angle that a voice uses. Conversion takes the microphone at the head of
 * the list, adds the distance level to the sound's volume, multiplies its pitch by the Doppler
 * ratio and writes the placement fields for the requested mode. The list, the speaker roll-off and
 * the report flag are shared state. SND_fn_bInitMicrophones comes before the first creation, and a
 * microphone stays silent until it has been given data.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_microphones.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_utilities.h"

#include "trov/core/trov_cell.h"
#include "trov/core/trov_float_cast.h"

#include <cmath>

struct SND_st_MicrophoneList {
    SND_st_Microphone* m_pHead;
    SND_st_Microphone* m_pTail;
    u32 m_ulCount;
};

namespace {

SND_st_MicrophoneList g_stMicrophones = {};
u32 g_ulMicrophonesMade = 0;
// Full level up to 100 and silence from 100.02, with a very short fade between. Speakers are
// placed at most 10 units from the microphone, well inside the full-level zone.
_RollOffParam g_stSpeakerRollOff = {100.0f, -1.0f, 100.01f, 100.02f};
bool g_bNoMicrophoneReported = false;

// (cos, sin) of 0, 30, 45, 90, 120 and 135 degrees.
constexpr f32 kSpeakerAngles[6][2] = {
    {1.0f, 0.0f},
    {0.8660254f, 0.5f},
    {0.70710678f, 0.70710678f},
    {0.0f, 1.0f},
    {-0.5f, 0.8660254f},
    {-0.70710678f, 0.70710678f},
};

constexpr SndReal kPitchOne = SND_C_rOne;

// Only addresses are compared and pMicrophone is not read, so a pointer to a destroyed microphone
// can be tested too.
bool IsListed(const SND_st_Microphone* pMicrophone)
{
    for (const SND_st_Microphone* p = g_stMicrophones.m_pHead; p; p = p->m_pNext)
        if (p == pMicrophone)
            return true;
    return false;
}

void TakeData(SND_st_Microphone* pMicrophone, const SND_st_MicrophoneData* pData)
{
    pMicrophone->m_stPosition = pData->m_stPosition;
    pMicrophone->m_stVelocity = pData->m_stVelocity;
    pMicrophone->m_stFront = pData->m_stFront;
    pMicrophone->m_stSide = pData->m_stSide;
    // Receiving data is what makes a microphone active.
    pMicrophone->m_ulInactive = 0;
}

_SND_tdstVectorFloat Sub(const _SND_tdstVectorFloat& a, const _SND_tdstVectorFloat& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// Whether the sound's heard-by entry names the microphone and is enabled.
bool HeardBy(const _SoundParam* pParams, const SND_st_Microphone* pMicrophone)
{
    return pParams->m_ulHeardByCount > 0 && pParams->m_stHeardBy.m_ulEnabled &&
           Trov::CellToPointer(pParams->m_stHeardBy.m_ulMicrophone) == pMicrophone;
}

SndReal AddDb(SndReal rA, f32 fB)
{
    // No number is silence; a level past what a real holds is held at its end.
    if (std::isnan(fB))
        return SND_C_rSilenceDb;
    // The limit keeps the scaled value within range before the cast. The sum is made in 64 bits,
    // so -6 dB plus -20 dB gives -26 dB and extreme sums are held at the ends instead of wrapping.
    fB = fB < -32767.0f ? -32767.0f : fB > 32767.0f ? 32767.0f : fB;
    const s64 ll = static_cast<s64>(rA) + static_cast<s64>(fB * 65536.0f);
    return ll < SND_C_rSilenceDb ? SND_C_rSilenceDb : ll > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<SndReal>(ll);
}

void Convert(const _SoundParam* pParams, _PrivateSoundParam* pPrivate, _tdePositionFormat eMode)
{
    pPrivate->m_ePositionMode = eMode;
    // Writes only the fields that belong to the mode; the others keep what the caller had in them.
    auto place = [&](u8 ucPan, u8 ucDolby, s32 lAngle) {
        if (eMode == E_PositionSoundAngle) {
            pPrivate->m_lSoundAngle = lAngle;
        } else {
            pPrivate->m_ucPan = ucPan;
            if (eMode == E_PositionPanDolby)
                pPrivate->m_ucDolby = ucDolby;
        }
    };
    // A sound without a position keeps its own pitch, volume and pan, and needs no microphone.
    if (pParams->m_ulFlags & SND_C_ulParamNoPosition) {
        pPrivate->m_rPitch = pParams->m_rPitch;
        pPrivate->m_rVolume = pParams->m_rVolume;
        place(pParams->m_ucPan, 0, 0);
        return;
    }
    SND_st_Microphone* pM = g_stMicrophones.m_pHead;
    if (!pM) {
        // The flag limits the message to once, as conversion may run often.
        // SND_fn_bInitMicrophones does not clear it.
        if (!g_bNoMicrophoneReported) {
            g_bNoMicrophoneReported = true;
            SND_fn_vDisplayError(0, "You should define a microphone to play a 3D Sound");
        }
        pPrivate->m_rPitch = kPitchOne;
        pPrivate->m_rVolume = 0;
        place(64, 0, 0);
        return;
    }
    // These values stand when the microphone is inactive or not the one the sound names: silent,
    // centred and at its own pitch.
    f32 fDoppler = 1.0f, fDistanceDb = SND_C_fSilenceDb;
    u8 ucPan = 64, ucDolby = 0;
    s32 lAngle = 0;
    if (!pM->m_ulInactive && HeardBy(pParams, pM)) {
        fDistanceDb = RD_fn_fDistanceVolume(pParams, &pM->m_stPosition);
        if (eMode == E_PositionSoundAngle) {
            // The angle arrives as a part of a turn, so 0.25 becomes 90 degrees.
            lAngle = Trov::FloatToInt<s32>(SND_fn_fGetSoundAngle(&pParams->m_stPosition) * 360.0f);
        } else {
            ucPan = SND_fn_ucPositionToPan(&pParams->m_stPosition, &pM->m_stPosition, &pM->m_stFront, &pM->m_stSide);
            if (eMode == E_PositionPanDolby)
                ucDolby = SND_fn_ucPositionToDolby(&pParams->m_stPosition, &pM->m_stPosition, &pM->m_stFront);
        }
        if (!(pParams->m_ulFlags & SND_C_ulParamNoDoppler))
            fDoppler = SND_fn_fDopplerPitch(&pParams->m_stPosition, &pParams->m_stVelocity, &pM->m_stPosition,
                                            &pM->m_stVelocity);
    }
    // The ratio is turned into 16.16 for the multiplication: pitch 2.0 with a ratio of 0.9 gives
    // about 1.8.
    pPrivate->m_rPitch =
        SND_fn_rMulRealRealSnd(pParams->m_rPitch, Trov::FloatToInt<SndReal>(fDoppler * 65536.0f, SND_C_rOne));
    pPrivate->m_rVolume = AddDb(pParams->m_rVolume, fDistanceDb);
    place(ucPan, ucDolby, lAngle);
}

}  // namespace

u32 SND_fn_bInitMicrophones()
{
    // The list is emptied without freeing its entries, so microphones still in it must be
    // destroyed first.
    g_stMicrophones = {};
    g_ulMicrophonesMade = 0;
    g_stSpeakerRollOff = {100.0f, -1.0f, 100.01f, 100.02f};
    return 1;
}

SND_st_Microphone* SND_fn_pCreateMicrophone(const SND_st_MicrophoneData* pData)
{
    auto* pMicrophone = static_cast<SND_st_Microphone*>(SND_fn_pAlloc(sizeof(SND_st_Microphone)));
    if (!pMicrophone)
        return nullptr;
    *pMicrophone = SND_st_Microphone{};
    // Set before TakeData, which clears it: with null data the microphone stays inactive until
    // SND_fn_vUpdateMicrophone.
    pMicrophone->m_ulInactive = 1;
    if (pData)
        TakeData(pMicrophone, pData);
    // New microphones join at the tail, so the oldest stays at the head, where conversion looks.
    // The old tail must be read here, before it is replaced below.
    pMicrophone->m_pPrevious = g_stMicrophones.m_pTail;
    pMicrophone->m_pList = &g_stMicrophones;
    (g_stMicrophones.m_pTail ? g_stMicrophones.m_pTail->m_pNext : g_stMicrophones.m_pHead) = pMicrophone;
    g_stMicrophones.m_pTail = pMicrophone;
    ++g_stMicrophones.m_ulCount;
    ++g_ulMicrophonesMade;
    return pMicrophone;
}

void SND_fn_vUpdateMicrophone(SND_st_Microphone* pMicrophone, const SND_st_MicrophoneData* pData)
{
    if (pMicrophone && pData && IsListed(pMicrophone))
        TakeData(pMicrophone, pData);
}

// When the head is destroyed, the next microphone takes over the placing of sounds.
void SND_fn_vDestroyMicrophone(SND_st_Microphone* pMicrophone)
{
    // Only a microphone of the list can be unlinked from it.
    if (!pMicrophone || !IsListed(pMicrophone))
        return;
    (pMicrophone->m_pPrevious ? pMicrophone->m_pPrevious->m_pNext : g_stMicrophones.m_pHead) = pMicrophone->m_pNext;
    (pMicrophone->m_pNext ? pMicrophone->m_pNext->m_pPrevious : g_stMicrophones.m_pTail) = pMicrophone->m_pPrevious;
    --g_stMicrophones.m_ulCount;
    if (g_ulMicrophonesMade)
        --g_ulMicrophonesMade;
    SND_fn_vFree(pMicrophone);
}

SND_st_Microphone* SND_fn_pGetFirstMicrophone()
{
    return g_stMicrophones.m_pHead;
}

u32 SND_fn_ulGetMicrophoneCount()
{
    return g_stMicrophones.m_ulCount;
}

const _RollOffParam* SND_fn_pGetSpeakerRollOff()
{
    return &g_stSpeakerRollOff;
}

// Places a virtual speaker around the first microphone, using its front and side vectors. With the
// microphone at the origin, front (0, 0, 1) and side (1, 0, 0), angle index 1 and channel 2 give
// about (5, 0, 8.66). With no microphone, or an unknown index or channel, the result is the world
// origin.
_SND_tdstVectorFloat* SND_fn_pGetSpeakerPosition(_SND_tdstVectorFloat* pOut, u32 ulAngleIndex, u32 ulChannel)
{
    if (!pOut)
        return nullptr;
    *pOut = {0.0f, 0.0f, 0.0f};
    const SND_st_Microphone* pM = g_stMicrophones.m_pHead;
    if (!pM || ulAngleIndex >= 6)
        return pOut;
    const f32 c = kSpeakerAngles[ulAngleIndex][0], s = kSpeakerAngles[ulAngleIndex][1];
    const _SND_tdstVectorFloat &p = pM->m_stPosition, &f = pM->m_stFront, &d = pM->m_stSide;
    auto at = [&](f32 fFront, f32 fSide) {
        *pOut = {p.x + fFront * f.x + fSide * d.x, p.y + fFront * f.y + fSide * d.y, p.z + fFront * f.z + fSide * d.z};
    };
    switch (ulChannel) {
    case 0:
        at(10.0f, 0.0f);
        break;
    // Odd channels go to the negative side and channels 2 and 4 mirror them. Channels 0 and 5 lie
    // straight ahead and ignore the angle.
    case 1:
    case 3:
        at(10.0f * c, -10.0f * s);
        break;
    case 2:
    case 4:
        at(10.0f * c, 10.0f * s);
        break;
    case 5:
        at(1.0f, 0.0f);
        break;
    default:
        break;
    }
    return pOut;
}

// The distance is the approximate length, and 0 when there is no microphone, the same as for a
// sound placed on it.
f32 SND_fn_fGetDistanceToMicrophone(const _SoundParam* pParams)
{
    const SND_st_Microphone* pM = g_stMicrophones.m_pHead;
    if (!pM || !pParams)
        return 0.0f;
    const _SND_tdstVectorFloat d = Sub(pParams->m_stPosition, pM->m_stPosition);
    return SND_fn_fPseudoNormeVectorSnd(&d);
}

void SND_fn_vScaleAroundMicrophone(_SoundParam* pParams, f32 fFactor)
{
    const SND_st_Microphone* pM = g_stMicrophones.m_pHead;
    if (!pM || !pParams)
        return;
    const _SND_tdstVectorFloat &m = pM->m_stPosition, &p = pParams->m_stPosition;
    // A factor of 1 changes nothing and 0 puts the sound on the microphone; at 0.5 a source at 14
    // with the microphone at 10 moves to 12. The right side is complete before the assignment, so
    // reading p while replacing it is sound.
    pParams->m_stPosition = {m.x + fFactor * (p.x - m.x), m.y + fFactor * (p.y - m.y), m.z + fFactor * (p.z - m.z)};
}

_SND_tdstVectorFloat* SND_fn_pGetMicrophonePosition(_SND_tdstVectorFloat* pOut)
{
    if (!pOut)
        return nullptr;
    const SND_st_Microphone* pM = g_stMicrophones.m_pHead;
    *pOut = pM ? pM->m_stPosition : _SND_tdstVectorFloat{0.0f, 0.0f, 0.0f};
    return pOut;
}

// Gives the direction as a part of a turn: 0 in front, 0.25 on the positive side, 0.5 behind and
// 0.75 on the negative side. A source on the microphone has no direction and gets 0.
f32 SND_fn_fGetSoundAngle(const _SND_tdstVectorFloat* pPosition)
{
    const SND_st_Microphone* pM = g_stMicrophones.m_pHead;
    if (!pM || !pPosition)
        return 0.0f;
    const _SND_tdstVectorFloat d = Sub(*pPosition, pM->m_stPosition);
    const f32 f = SND_fn_fScalaireVectorSnd(&d, &pM->m_stFront);
    const f32 s = SND_fn_fScalaireVectorSnd(&d, &pM->m_stSide);
    if ((f == 0.0f && s == 0.0f) || !std::isfinite(f) || !std::isfinite(s))
        return 0.0f;
    if (f == 0.0f)
        return s > 0.0f ? 0.25f : 0.75f;
    if (s == 0.0f)
        return f > 0.0f ? 0.0f : 0.5f;
    // The quotient is the same for opposite directions, so the sign of s picks the half turn.
    // Front 1 and side -1 gives t = -0.125 and the result 0.875; front -1 and side 1 gives the
    // same t but 0.375.
    const f32 t = SND_fn_fTableArcTangent(s / f);
    if ((t > 0.0f && s >= 0.0f) || (t == 0.0f && s <= 0.0f))
        return t;
    if (t < 0.0f && s <= 0.0f)
        return t + 1.0f;
    return t + 0.5f;
}

void SND_fn_vSndParToPrivSndPar(const _SoundParam* pParams, _PrivateSoundParam* pPrivate, _tdePositionFormat eMode)
{
    if (pParams && pPrivate)
        Convert(pParams, pPrivate, eMode);
}

void SND_fn_vBestConvertionForSndParToPrivSndPar(const _SoundParam* pParams, _PrivateSoundParam* pPrivate,
                                                 _tdePositionFormat eMode, const _tdstBlockResourceMem* pRes,
                                                 u32 ulTrack)
{
    if (!pParams || !pPrivate)
        return;
    const bool bSample =
        pRes && pRes->m_ulType == SND_C_ulResourceSample && SND_fn_lGetResVoiceState(pRes) != 1;
    const SND_st_TrackRecord* pTrack = SND_fn_pstGetTrackRecord(pRes, ulTrack);
    const bool bMultichannelTrack = pTrack && pTrack->m_ulChannelCount > 1;
    // Samples whose voice state is not 1 and tracks with several channels are placed by stereo
    // pan, whatever mode was asked for.
    _tdePositionFormat eUsed = bSample || bMultichannelTrack ? E_PositionStereoPan : eMode;
    // Without a position there is no angle to compute; the pan mode lets the sound's own pan
    // through.
    if (eUsed == E_PositionSoundAngle && (pParams->m_ulFlags & SND_C_ulParamNoPosition))
        eUsed = E_PositionStereoPan;
    Convert(pParams, pPrivate, eUsed);
    // Must follow Convert, which writes the pan that is replaced by the centre here.
    if ((bSample && SND_fn_ulResourceWord(pRes, SND_C_ulSamplePanEnableOffset) == 0) || bMultichannelTrack)
        pPrivate->m_ucPan = 64;
    // Convert leaves occlusion alone, so only this entry point carries it over.
    pPrivate->m_stOcclusion = pParams->m_stOcclusion;
}

// Gives the distance level alone, without the sound's own volume: 0 dB for a sound with no
// position, silence when no active microphone hears it. Unlike Convert, it searches the whole list
// and not just the head.
SndReal SND_fn_rGetNormeSxd(const _SoundParam* pParams)
{
    if (!pParams || (pParams->m_ulFlags & SND_C_ulParamNoPosition))
        return 0;
    if (!g_stMicrophones.m_pHead)
        return SND_C_rSilenceDb;
    f32 fBest = SND_C_fSilenceDb;
    bool bHeard = false;
    for (const SND_st_Microphone* pM = g_stMicrophones.m_pHead; pM; pM = pM->m_pNext) {
        if (pM->m_ulInactive || !HeardBy(pParams, pM))
            continue;
        const f32 fLevel = RD_fn_fDistanceVolume(pParams, &pM->m_stPosition);
        // The first level heard is taken whatever its value; later ones must be louder.
        if (!bHeard || fLevel > fBest)
            fBest = fLevel;
        bHeard = true;
    }
    return bHeard ? Trov::FloatToInt<SndReal>(fBest * 65536.0f, SND_C_rSilenceDb) : SND_C_rSilenceDb;
}
