// The EAX property sets: FX slot 0's reverb and each source's room,
// obstruction and occlusion, and what they become on EFX.
#include "platform/dsound/dsound_internal.h"

#include <algorithm>
#include <cstring>

namespace DSound {

namespace {

// Stores the EAX settings a game makes and turns them into the linear gains and bounded parameters
// that EFX takes. hEaxSet reads a block from the caller, keeps it in the Core (reverb) or the
// buffer (source), then tells the output or the voice; hEaxGet copies the kept state back.
// stEaxPaths and stEfxReverb do the conversion and change no state. The get, set and query calls
// refuse everything unless the Core was created with EAX.
float fClamp(float f, float fMin, float fMax)
{
    return std::min(std::max(f, fMin), fMax);
}

LONG lClamp(LONG l, LONG lMin, LONG lMax)
{
    return std::min(std::max(l, lMin), lMax);
}

// The low-pass of one path from its low- and high-frequency attenuations.
void vPath(float fLowMillibels, float fHighMillibels, float& fGain, float& fGainHF)
{
    // The low-frequency level becomes the overall gain, and the high-frequency one is expressed
    // relative to it, so that the two multiplied give the high-frequency level again. With a
    // silent path the ratio would divide by zero, so it is set to 1.
    fGain = std::min(1.0f, fGainOfMillibels(fLowMillibels));
    fGainHF = fGain > 0.0f ? fClamp(fGainOfMillibels(fHighMillibels) / fGain, 0.0f, 1.0f) : 1.0f;
}

bool bNamesSlot0(const GUID& guid)
{
    return IsEqualGUID(guid, EAX_PrimaryFXSlotID) || IsEqualGUID(guid, EAXPROPERTYID_EAX_FXSlot0);
}

// Accepts a block larger than T and ignores the rest. A null or short block leaves out untouched,
// so callers read into a local and change their state only on success.
template <class T> HRESULT hRead(const void* pData, ULONG ulBytes, T& out)
{
    if (!pData || ulBytes < sizeof(T))
        return DSERR_INVALIDPARAM;
    std::memcpy(&out, pData, sizeof(T));
    return DS_OK;
}

template <class T> HRESULT hWrite(const T& value, void* pData, ULONG ulBytes, ULONG* pulReturned)
{
    if (!pData || ulBytes < sizeof(T))
        return DSERR_INVALIDPARAM;
    std::memcpy(pData, &value, sizeof(T));
    if (pulReturned)
        *pulReturned = sizeof(T);
    return DS_OK;
}

// The gate for query, get and set alike: a property has to be listed here before a case for it in
// hEaxGet or hEaxSet can be reached.
bool bSupported(REFGUID set, ULONG ulId)
{
    if (IsEqualGUID(set, EAXPROPERTYID_EAX_FXSlot0))
        return ulId == EAXREVERB_ALLPARAMETERS;
    if (IsEqualGUID(set, EAXPROPERTYID_EAX_Source))
        return ulId == EAXSOURCE_ALLPARAMETERS || ulId == EAXSOURCE_OBSTRUCTIONPARAMETERS ||
               ulId == EAXSOURCE_OCCLUSIONPARAMETERS || ulId == EAXSOURCE_ROOM || ulId == EAXSOURCE_ACTIVEFXSLOTID;
    return false;
}

}  // namespace

// Attenuations add up in hundredths of a decibel before vPath makes them gains. With occlusion
// -2000, LF ratio 0.25, direct ratio 1 and no obstruction, the direct path has -500 low and -2000
// high: gain 0.56, and 0.1 / 0.56 = 0.18 for the highs. Obstruction weakens the direct path only,
// while the room level counts only in the send.
EaxPaths stEaxPaths(const EaxSource& stSource)
{
    const float obstruction = static_cast<float>(stSource.stObstruction.lObstruction);
    const float occlusion = static_cast<float>(stSource.stOcclusion.lOcclusion);
    const float lf = stSource.stOcclusion.flOcclusionLFRatio;
    const float direct = stSource.stOcclusion.flOcclusionDirectRatio;
    const float room = stSource.stOcclusion.flOcclusionRoomRatio;
    EaxPaths paths;
    vPath(obstruction * stSource.stObstruction.flObstructionLFRatio + occlusion * lf * direct,
          obstruction + occlusion * direct, paths.fDirectGain, paths.fDirectGainHF);
    if (stSource.bSendActive)
        vPath(static_cast<float>(stSource.lRoom) + occlusion * lf * room,
              static_cast<float>(stSource.lRoom) + occlusion * room, paths.fSendGain, paths.fSendGainHF);
    else
        paths.fSendGain = 0.0f, paths.fSendGainHF = 1.0f;
    return paths;
}

// Each value is clamped to the range EFX allows, because OpenAL rejects a parameter outside it
// instead of limiting it.
EfxReverb stEfxReverb(const EAXREVERBPROPERTIES& b)
{
    auto gain = [](LONG l, float fMax) { return fClamp(fGainOfMillibels(static_cast<float>(l)), 0.0f, fMax); };
    EfxReverb r;
    const float size = fClamp(b.flEnvironmentSize, 1.0f, 100.0f);
    // Density follows the cube of the size: 1 gives 0.0625, 2 gives 0.5, and from about 2.5
    // upwards it stays at 1.
    r.fDensity = fClamp(size * size * size / 16.0f, 0.0f, 1.0f);
    r.fDiffusion = fClamp(b.flEnvironmentDiffusion, 0.0f, 1.0f);
    r.fGain = gain(b.lRoom, 1.0f);
    r.fGainHF = gain(b.lRoomHF, 1.0f);
    r.fGainLF = gain(b.lRoomLF, 1.0f);
    r.fDecayTime = fClamp(b.flDecayTime, 0.1f, 20.0f);
    r.fDecayHFRatio = fClamp(b.flDecayHFRatio, 0.1f, 2.0f);
    r.fDecayLFRatio = fClamp(b.flDecayLFRatio, 0.1f, 2.0f);
    // The ceiling of 3.16 corresponds to +1000 hundredths of a decibel; the late reverb's ceiling
    // of 10 corresponds to +2000.
    r.fReflectionsGain = gain(b.lReflections, 3.16f);
    r.fReflectionsDelay = fClamp(b.flReflectionsDelay, 0.0f, 0.3f);
    r.afReflectionsPan[0] = b.vReflectionsPan.x;
    r.afReflectionsPan[1] = b.vReflectionsPan.y;
    // DirectSound's z axis points forward and OpenAL's points backward, so z changes sign in both
    // pan vectors.
    r.afReflectionsPan[2] = -b.vReflectionsPan.z;
    r.fLateGain = gain(b.lReverb, 10.0f);
    r.fLateDelay = fClamp(b.flReverbDelay, 0.0f, 0.1f);
    r.afLatePan[0] = b.vReverbPan.x;
    r.afLatePan[1] = b.vReverbPan.y;
    r.afLatePan[2] = -b.vReverbPan.z;
    r.fEchoTime = fClamp(b.flEchoTime, 0.075f, 0.25f);
    r.fEchoDepth = fClamp(b.flEchoDepth, 0.0f, 1.0f);
    r.fModulationTime = fClamp(b.flModulationTime, 0.04f, 4.0f);
    r.fModulationDepth = fClamp(b.flModulationDepth, 0.0f, 1.0f);
    r.fAirAbsorptionGainHF = fClamp(fGainOfMillibels(b.flAirAbsorptionHF), 0.892f, 1.0f);
    r.fHFReference = fClamp(b.flHFReference, 1000.0f, 20000.0f);
    r.fLFReference = fClamp(b.flLFReference, 20.0f, 1000.0f);
    r.fRoomRolloff = fClamp(b.flRoomRolloffFactor, 0.0f, 10.0f);
    r.bDecayHFLimit = (b.ulFlags & EAXREVERBFLAGS_DECAYHFLIMIT) != 0;
    return r;
}

// The three levels at -10000 become gains of exactly 0. The other values are ordinary ones inside
// the EFX ranges, so the block converts without clamping its times and ratios.
EAXREVERBPROPERTIES stSilentReverb()
{
    EAXREVERBPROPERTIES b = {};
    b.flEnvironmentSize = 7.5f;
    b.flEnvironmentDiffusion = 1.0f;
    b.lRoom = -10000;
    b.flDecayTime = 1.49f;
    b.flDecayHFRatio = 0.83f;
    b.flDecayLFRatio = 1.0f;
    b.lReflections = -10000;
    b.lReverb = -10000;
    b.flEchoTime = 0.25f;
    b.flModulationTime = 0.25f;
    b.flHFReference = 5000.0f;
    b.flLFReference = 250.0f;
    return b;
}

HRESULT hEaxQuerySupport(const Core& oCore, REFGUID set, ULONG ulId, ULONG* pulSupport)
{
    if (!pulSupport)
        return DSERR_INVALIDPARAM;
    *pulSupport = 0;
    if (!oCore.m_bEax || !bSupported(set, ulId))
        return DSERR_UNSUPPORTED;
    *pulSupport = KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET;
    return DS_OK;
}

HRESULT hEaxGet(Core& oCore, BufferState& oBuffer, REFGUID set, ULONG ulId, void* pData, ULONG ulBytes,
                ULONG* pulReturned)
{
    // Cleared first, so a failed call reports 0 bytes; hWrite fills in the size only when it has
    // copied something.
    if (pulReturned)
        *pulReturned = 0;
    if (!oCore.m_bEax || !bSupported(set, ulId))
        return DSERR_UNSUPPORTED;
    const EaxSource& source = oBuffer.m_stEax;
    if (IsEqualGUID(set, EAXPROPERTYID_EAX_FXSlot0))
        return hWrite(oCore.m_stReverb, pData, ulBytes, pulReturned);
    switch (ulId) {
    case EAXSOURCE_ROOM:
        return hWrite(source.lRoom, pData, ulBytes, pulReturned);
    case EAXSOURCE_OBSTRUCTIONPARAMETERS:
        return hWrite(source.stObstruction, pData, ulBytes, pulReturned);
    case EAXSOURCE_OCCLUSIONPARAMETERS:
        return hWrite(source.stOcclusion, pData, ulBytes, pulReturned);
    case EAXSOURCE_ACTIVEFXSLOTID: {
        // Only the on or off state of the send is kept, so the answer is rebuilt from it: the
        // second entry names the primary slot or nothing, whichever entry the game used when
        // setting it.
        EAXACTIVEFXSLOTS slots = {{EAX_NULL_GUID, source.bSendActive ? EAX_PrimaryFXSlotID : EAX_NULL_GUID}};
        return hWrite(slots, pData, ulBytes, pulReturned);
    }
    default:
        return DSERR_UNSUPPORTED;
    }
}

// The caller holds the device's lock. Each case reads the whole block into a local first, so a
// null or short block leaves the old settings in force.
HRESULT hEaxSet(Core& oCore, BufferState& oBuffer, Voice& oVoice, REFGUID set, ULONG ulId, const void* pData,
                ULONG ulBytes)
{
    if (!oCore.m_bEax || !bSupported(set, ulId))
        return DSERR_UNSUPPORTED;
    if (IsEqualGUID(set, EAXPROPERTYID_EAX_FXSlot0)) {
        EAXREVERBPROPERTIES block;
        const HRESULT hr = hRead(pData, ulBytes, block);
        if (SUCCEEDED(hr)) {
            // Kept as given, without clamping, so hEaxGet returns the game's own numbers; the
            // limits are applied in stEfxReverb. The reverb belongs to the whole device, so no
            // single voice is re-applied here.
            oCore.m_stReverb = block;
            oCore.m_poOutput->vSetReverb(block);
        }
        return hr;
    }
    EaxSource& source = oBuffer.m_stEax;
    HRESULT hr = DSERR_UNSUPPORTED;
    switch (ulId) {
    case EAXSOURCE_ROOM: {
        LONG room = 0;
        hr = hRead(pData, ulBytes, room);
        if (SUCCEEDED(hr))
            source.lRoom = lClamp(room, -10000, 0);
        break;
    }
    case EAXSOURCE_OBSTRUCTIONPARAMETERS: {
        EAXOBSTRUCTIONPROPERTIES o;
        hr = hRead(pData, ulBytes, o);
        if (SUCCEEDED(hr))
            source.stObstruction = {lClamp(o.lObstruction, -10000, 0), fClamp(o.flObstructionLFRatio, 0.0f, 1.0f)};
        break;
    }
    case EAXSOURCE_OCCLUSIONPARAMETERS: {
        EAXOCCLUSIONPROPERTIES o;
        hr = hRead(pData, ulBytes, o);
        if (SUCCEEDED(hr))
            source.stOcclusion = {lClamp(o.lOcclusion, -10000, 0), fClamp(o.flOcclusionLFRatio, 0.0f, 1.0f),
                                  fClamp(o.flOcclusionRoomRatio, 0.0f, 10.0f),
                                  fClamp(o.flOcclusionDirectRatio, 0.0f, 10.0f)};
        break;
    }
    case EAXSOURCE_ACTIVEFXSLOTID: {
        EAXACTIVEFXSLOTS slots;
        hr = hRead(pData, ulBytes, slots);
        // Either entry may name the slot, by either of its two GUIDs. If neither does, the send is
        // switched off and stEaxPaths gives it a gain of 0.
        if (SUCCEEDED(hr))
            source.bSendActive = bNamesSlot0(slots.guidActiveFXSlots[0]) || bNamesSlot0(slots.guidActiveFXSlots[1]);
        break;
    }
    default:
        break;
    }
    // The voice picks up the new state only after a successful change; a refused one leaves the
    // sound as it was.
    if (SUCCEEDED(hr))
        oVoice.vApply();
    return hr;
}

}  // namespace DSound
