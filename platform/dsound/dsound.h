#pragma once
// DirectSound 8 and its EAX 4 property sets, in the shape the sound renderer
// calls them, sounding through OpenAL Soft.
//
// Devices. DirectSoundCreate8 opens the device the machine names (below):
//  - the system's output (OpenAL's default device);
//  - a loopback device that mixes only when a test asks (DS_fn_lRenderLoopback),
//    so mixed output can be checked sample by sample;
//  - the headless device: a loopback device mixed in real time by a clock
//    thread of our own, optionally written to a WAV file, its level measured
//    over the last second (DS_fn_bGetMixedLevel);
//  - a scripted device without OpenAL, whose buffers' cursors follow a script
//    the test advances, recording every copy made through Lock/Unlock.
// Without a machine set by a test, KOVA_SOUND chooses: "openal" the system
// output, "headless" the headless device (KOVA_SOUND_WAV=<file> writes what it
// mixes as 16-bit stereo WAV), "off" no device (DSERR_NODRIVER); unset, the
// system output and, when none opens, the headless device.
//
// Buffers. A secondary buffer is a ring of its own bytes. While it plays, an
// OpenAL streaming source is fed consecutive 10 ms chunks read from the ring
// (the last chunk of a lap is shorter) until what is queued beyond the play
// position lasts 20 ms on the system device and 10 ms on the loopback and
// headless devices (at the buffer's playing frequency; at most four chunks):
// the play cursor is where OpenAL is in those chunks and the write cursor is
// the end of what is already queued (bytes handed to OpenAL no longer change),
// so the write cursor leads the play cursor by no more than those times and a
// chunk (on the system device, a one-shot with less than 10 ms of its ring
// left to queue is queued to its end, a little more). Queues are
// topped up on every cursor read and lock, by a 5 ms pump thread on the
// system device (and there when a playing buffer's frequency is raised, so
// that its queue lasts what it did), and, on the loopback device, by
// DS_fn_lRenderLoopback, which mixes and pumps in step. OpenAL mixes the system device on a thread of its
// own, so a pump held up longer than a queue lasts leaves it to run out:
// behind what a playing buffer has queued there stands 10 ms of its last
// frame falling to silence, which the next top-up writes over with the
// ring's next frames (while OpenAL has no memory for another chunk, the
// fall stays, and is heard). A buffer whose pump came too late is heard fading out
// over those 10 ms, and coming back where its ring had got to, rising from
// silence over 10 ms (right behind the fall when the pump came during it);
// the log says so once a buffer, naming it and how long its queue went
// without a top-up. A buffer holds an OpenAL source only from Play (or
// DS_fn_hContinueOn, or the end it follows with DS_fn_hFollowOn) to Stop,
// its end or its source handed on.
//  - Volume is a gain of 10^(volume/2000); -10000 is silence.
//  - A buffer without 3D control is panned as its chunks are queued and plays
//    as stereo straight to the output channels, so it reaches the output
//    unchanged but for volume and pan.
//  - A mono buffer with 3D control is placed by OpenAL with HRTF (the HRTF
//    algorithm GUID is accepted; OpenAL's HRTF is always used). DirectSound's
//    left-handed coordinates become OpenAL's by negating z. DS3DMODE_DISABLE
//    plays it at the listener. Attenuation is inverse distance, clamped to the
//    minimum and maximum distances, scaled by the listener's roll-off factor.
//  - Doppler uses a speed of sound of 340 units per second whatever the
//    listener's distance factor, so that hardware voices and the engine's own
//    Doppler agree.
//  - Deferred 3D settings (DS3D_DEFERRED) wait for CommitDeferredSettings,
//    which applies them all at once.
//
// EAX on a device created through the EAX entry (DS_fn_pfnEaxDirectSoundCreate8)
// that offers OpenAL's EFX: the FX slot 0 reverb drives one EFX EAX-reverb slot
// (decibel values become linear gains, each value is clamped to EFX's range,
// pans have z negated, the density follows the environment size, flag 0x20 is
// the decay HF limit); a source's room is the gain of its send to that slot and
// its active FX slots switch the send. Obstruction and occlusion are
// approximations: low-pass filters on the direct path and on the send whose
// overall and high-frequency gains come from the decibel values and ratios.
#include "platform/win32/win32_com.h"

#include <vector>

using D3DVALUE = float;
struct D3DVECTOR {
    float x;
    float y;
    float z;
};

// Result codes.
constexpr HRESULT DS_OK = 0;
constexpr HRESULT DS_NO_VIRTUALIZATION = 0x0878000A;
constexpr HRESULT DSERR_ALLOCATED = static_cast<HRESULT>(0x8878000Au);
constexpr HRESULT DSERR_CONTROLUNAVAIL = static_cast<HRESULT>(0x8878001Eu);
constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u);
constexpr HRESULT DSERR_PRIOLEVELNEEDED = static_cast<HRESULT>(0x88780046u);
constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064u);
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);
constexpr HRESULT DSERR_ALREADYINITIALIZED = static_cast<HRESULT>(0x88780082u);
constexpr HRESULT DSERR_BUFFERLOST = static_cast<HRESULT>(0x88780096u);
constexpr HRESULT DSERR_OTHERAPPHASPRIO = static_cast<HRESULT>(0x887800A0u);
constexpr HRESULT DSERR_UNINITIALIZED = static_cast<HRESULT>(0x887800AAu);
constexpr HRESULT DSERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DSERR_NOAGGREGATION = CLASS_E_NOAGGREGATION;
constexpr HRESULT DSERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT DSERR_NOINTERFACE = E_NOINTERFACE;
constexpr HRESULT DSERR_GENERIC = E_FAIL;

// Buffer creation flags.
constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x1;
constexpr DWORD DSBCAPS_STATIC = 0x2;
constexpr DWORD DSBCAPS_LOCHARDWARE = 0x4;
constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x8;
constexpr DWORD DSBCAPS_CTRL3D = 0x10;
constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x20;
constexpr DWORD DSBCAPS_CTRLPAN = 0x40;
constexpr DWORD DSBCAPS_CTRLVOLUME = 0x80;
constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x8000;
constexpr DWORD DSBCAPS_LOCDEFER = 0x40000;

// GetStatus bits.
constexpr DWORD DSBSTATUS_PLAYING = 0x1;
constexpr DWORD DSBSTATUS_BUFFERLOST = 0x2;
constexpr DWORD DSBSTATUS_LOOPING = 0x4;
constexpr DWORD DSBSTATUS_LOCHARDWARE = 0x8;
constexpr DWORD DSBSTATUS_TERMINATED = 0x20;

constexpr DWORD DSBPLAY_LOOPING = 0x1;
constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x1;
constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x2;
constexpr DWORD DSSCL_NORMAL = 1;
constexpr DWORD DSSCL_PRIORITY = 2;
constexpr DWORD DSSCL_EXCLUSIVE = 3;
constexpr DWORD DSSCL_WRITEPRIMARY = 4;
constexpr DWORD DSSPEAKER_STEREO = 4;

constexpr LONG DSBVOLUME_MIN = -10000;
constexpr LONG DSBVOLUME_MAX = 0;
constexpr LONG DSBPAN_LEFT = -10000;
constexpr LONG DSBPAN_RIGHT = 10000;
constexpr DWORD DSBFREQUENCY_ORIGINAL = 0;
constexpr DWORD DSBFREQUENCY_MIN = 100;
constexpr DWORD DSBFREQUENCY_MAX = 200000;

constexpr DWORD DS3D_IMMEDIATE = 0;
constexpr DWORD DS3D_DEFERRED = 1;
constexpr DWORD DS3DMODE_NORMAL = 0;
constexpr DWORD DS3DMODE_HEADRELATIVE = 1;
constexpr DWORD DS3DMODE_DISABLE = 2;
constexpr D3DVALUE DS3D_MINDOPPLERFACTOR = 0.0f;
constexpr D3DVALUE DS3D_MAXDOPPLERFACTOR = 10.0f;

constexpr WORD WAVE_FORMAT_PCM = 1;

// Property support bits answered by IKsPropertySet::QuerySupport.
constexpr ULONG KSPROPERTY_SUPPORT_GET = 1;
constexpr ULONG KSPROPERTY_SUPPORT_SET = 2;

#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)

// dwSize is sizeof(DSBUFFERDESC) or 36, the size the description has where
// pointers are 32 bits wide.
struct DSBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    WAVEFORMATEX* lpwfxFormat;
    GUID guid3DAlgorithm;
};
constexpr DWORD DS_C_ulBufferDescSize32 = 36;

struct DS3DLISTENER {
    DWORD dwSize;  // 64
    D3DVECTOR vPosition;
    D3DVECTOR vVelocity;
    D3DVECTOR vOrientFront;
    D3DVECTOR vOrientTop;
    D3DVALUE flDistanceFactor;
    D3DVALUE flRolloffFactor;
    D3DVALUE flDopplerFactor;
};

// EAX 4: the FX slot's reverb (112 bytes).
struct EAXREVERBPROPERTIES {
    DWORD ulEnvironment;
    float flEnvironmentSize;
    float flEnvironmentDiffusion;
    LONG lRoom;
    LONG lRoomHF;
    LONG lRoomLF;
    float flDecayTime;
    float flDecayHFRatio;
    float flDecayLFRatio;
    LONG lReflections;
    float flReflectionsDelay;
    D3DVECTOR vReflectionsPan;
    LONG lReverb;
    float flReverbDelay;
    D3DVECTOR vReverbPan;
    float flEchoTime;
    float flEchoDepth;
    float flModulationTime;
    float flModulationDepth;
    float flAirAbsorptionHF;
    float flHFReference;
    float flLFReference;
    float flRoomRolloffFactor;
    DWORD ulFlags;
};
constexpr DWORD EAXREVERBFLAGS_DECAYHFLIMIT = 0x20;

struct EAXOBSTRUCTIONPROPERTIES {
    LONG lObstruction;  // hundredths of a decibel, -10000..0
    float flObstructionLFRatio;
};

struct EAXOCCLUSIONPROPERTIES {
    LONG lOcclusion;  // hundredths of a decibel, -10000..0
    float flOcclusionLFRatio;
    float flOcclusionRoomRatio;
    float flOcclusionDirectRatio;
};

struct EAXACTIVEFXSLOTS {
    GUID guidActiveFXSlots[2];
};

// Property ids: of EAXPROPERTYID_EAX_FXSlot0 ...
constexpr ULONG EAXREVERB_ALLPARAMETERS = 1;
// ... and of EAXPROPERTYID_EAX_Source. The source's all-parameters block is
// answered as supported (the renderer's probe asks for it) but not modelled:
// Get and Set of it answer DSERR_UNSUPPORTED.
constexpr ULONG EAXSOURCE_ALLPARAMETERS = 1;
constexpr ULONG EAXSOURCE_OBSTRUCTIONPARAMETERS = 2;
constexpr ULONG EAXSOURCE_OCCLUSIONPARAMETERS = 3;
constexpr ULONG EAXSOURCE_ROOM = 7;
constexpr ULONG EAXSOURCE_ACTIVEFXSLOTID = 27;

// {C4D79F1E-F1AC-436B-A81D-A738E7045469}
extern const GUID EAXPROPERTYID_EAX_FXSlot0;
// {1B86B823-22DF-4EAE-8B3C-1278CE544227}
extern const GUID EAXPROPERTYID_EAX_Source;
// {F317866D-924C-450C-861B-E6DAA25E7C20}
extern const GUID EAX_PrimaryFXSlotID;
extern const GUID EAX_NULL_GUID;
// {C241333F-1C1B-11D2-94F5-00C04FC28ACA}
extern const GUID DS3DALG_HRTF_FULL;
extern const GUID DS3DALG_DEFAULT;

// Our own identifiers for the interfaces.
extern const IID IID_IDirectSound8;
extern const IID IID_IDirectSoundBuffer;
extern const IID IID_IDirectSoundBuffer8;
extern const IID IID_IDirectSound3DBuffer8;
extern const IID IID_IDirectSound3DListener8;
extern const IID IID_IKsPropertySet;
inline constexpr const IID& IID_IDirectSound3DBuffer = IID_IDirectSound3DBuffer8;
inline constexpr const IID& IID_IDirectSound3DListener = IID_IDirectSound3DListener8;

class IDirectSoundBuffer : public IUnknown {
public:
    virtual HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) = 0;
    virtual HRESULT GetStatus(DWORD* status) = 0;
    // One part, or two around the end of the ring; the second is null when
    // there is none.
    virtual HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
                         DWORD flags) = 0;
    virtual HRESULT Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2) = 0;
    virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT SetCurrentPosition(DWORD position) = 0;
    virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
    virtual HRESULT SetVolume(LONG volume) = 0;
    virtual HRESULT SetPan(LONG pan) = 0;
    virtual HRESULT SetFrequency(DWORD frequency) = 0;
    virtual HRESULT Restore() = 0;

protected:
    ~IDirectSoundBuffer() = default;
};

class IDirectSoundBuffer8 : public IDirectSoundBuffer {
public:
    virtual HRESULT AcquireResources(DWORD flags, DWORD effects, DWORD* results) = 0;

protected:
    ~IDirectSoundBuffer8() = default;
};

class IDirectSound3DBuffer8 : public IUnknown {
public:
    virtual HRESULT SetMode(DWORD mode, DWORD apply) = 0;
    virtual HRESULT SetMinDistance(D3DVALUE distance, DWORD apply) = 0;
    virtual HRESULT SetMaxDistance(D3DVALUE distance, DWORD apply) = 0;
    virtual HRESULT SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
    virtual HRESULT SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;

protected:
    ~IDirectSound3DBuffer8() = default;
};
using IDirectSound3DBuffer = IDirectSound3DBuffer8;

class IDirectSound3DListener8 : public IUnknown {
public:
    virtual HRESULT SetAllParameters(const DS3DLISTENER* listener, DWORD apply) = 0;
    virtual HRESULT SetDopplerFactor(D3DVALUE factor, DWORD apply) = 0;
    virtual HRESULT CommitDeferredSettings() = 0;

protected:
    ~IDirectSound3DListener8() = default;
};
using IDirectSound3DListener = IDirectSound3DListener8;

class IKsPropertySet : public IUnknown {
public:
    virtual HRESULT Get(REFGUID propertySet, ULONG id, void* instance, ULONG instanceBytes, void* data, ULONG dataBytes,
                        ULONG* bytesReturned) = 0;
    virtual HRESULT Set(REFGUID propertySet, ULONG id, void* instance, ULONG instanceBytes, void* data,
                        ULONG dataBytes) = 0;
    virtual HRESULT QuerySupport(REFGUID propertySet, ULONG id, ULONG* support) = 0;

protected:
    ~IKsPropertySet() = default;
};

class IDirectSound8 : public IUnknown {
public:
    virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, IUnknown* outer) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
    virtual HRESULT GetSpeakerConfig(DWORD* config) = 0;

protected:
    ~IDirectSound8() = default;
};

using LPDIRECTSOUND8 = IDirectSound8*;
using LPDIRECTSOUNDBUFFER = IDirectSoundBuffer*;
using LPDIRECTSOUNDBUFFER8 = IDirectSoundBuffer8*;
using LPDIRECTSOUND3DBUFFER8 = IDirectSound3DBuffer8*;
using LPDIRECTSOUND3DLISTENER8 = IDirectSound3DListener8*;
using LPKSPROPERTYSET = IKsPropertySet*;

// Continue (TRUE) or stop (FALSE). The primary sound driver comes first, with
// a null GUID; then the one device, described by the machine's description or
// OpenAL's name of the device.
using LPDSENUMCALLBACKA = BOOL (*)(GUID* guid, const char* description, const char* module, void* context);
HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, void* context);

// A null device or the enumerated device's GUID opens the machine's device.
HRESULT DirectSoundCreate8(const GUID* device, LPDIRECTSOUND8* directSound, IUnknown* outer);
using LPFNDIRECTSOUNDCREATE8 = HRESULT (*)(const GUID* device, LPDIRECTSOUND8* directSound, IUnknown* outer);

// The EAX library's DirectSound 8 creation (its ordinal 6): the entry when the
// machine's device offers EFX and KOVA_SOUND_EAX is not "0", else null. A
// device it creates carries the EAX property sets.
LPFNDIRECTSOUNDCREATE8 DS_fn_pfnEaxDirectSoundCreate8();

// A buffer that carries on where another one is, on the OpenAL source the
// other plays through, so that the source's history (its resampler, the HRTF
// filter's delay) goes on and nothing starts afresh: what pFrom has queued
// already is heard to its end, then pTo's ring follows from the place
// matching pFrom's write cursor, pFrom's byte ulFromOffset being pTo's byte
// ulToOffset (earlier bytes of pFrom land before it, round pTo's ring); the
// silence queued behind a one-shot pFrom's end is written over with pTo's
// ring, looping or not, rising from what of it was heard. pTo
// plays with pTo's own settings, looping with DSBPLAY_LOOPING; pFrom is
// stopped there. Its cursors then count in pTo's ring. Nothing changes when
// it answers other than DS_OK: DSERR_INVALIDCALL when pFrom does not play or
// pTo does, DSERR_INVALIDPARAM for buffers of two devices or formats (rate,
// channels, 3D control) or offsets not on a frame or outside the rings,
// DSERR_BUFFERLOST when pTo is lost and DSERR_UNSUPPORTED on the scripted
// device.
HRESULT DS_fn_hContinueOn(IDirectSoundBuffer* pFrom, IDirectSoundBuffer* pTo, DWORD ulFromOffset, DWORD ulToOffset,
                          DWORD ulFlags);
// DS_fn_hContinueOn in one step with a look at pFrom's count: handed on only
// while the device has taken no more than ullTakenAtMost of pFrom; else
// nothing changes (S_FALSE). A writer that filled pTo for a place ahead of
// the device knows so that the device did not take on past that place
// before the hand-over.
HRESULT DS_fn_hContinueOnAheadOfDevice(IDirectSoundBuffer* pFrom, IDirectSoundBuffer* pTo, DWORD ulFromOffset,
                                       DWORD ulToOffset, DWORD ulFlags, u64 ullTakenAtMost);
// pTo goes on from pFrom's last frame, on the OpenAL source pFrom plays
// through, with nothing between: pFrom plays a one-shot (or waits itself to
// follow another's: the chain is handed on one end after another), and when its end is
// queued pTo's ring is queued in place of the silence a one-shot's end is
// given, from pTo's position, with pTo's own settings, looping with
// DSBPLAY_LOOPING. Until then pTo waits and counts as playing (a Play only
// changes its looping); pFrom's end already queued, pTo is written over
// what OpenAL has not mixed of that silence, rising over 10 ms from what of
// it was heard. A Stop of pTo ends the wait; a Stop of pFrom before its end,
// or pFrom handed on (DS_fn_hContinueOn), leaves pTo not playing, and the
// chain waiting behind pTo with it, as does either buffer's release. Nothing changes when it answers other than DS_OK:
// DSERR_INVALIDCALL when pFrom neither plays nor waits, loops or already has a
// follower, or pTo plays or waits; DSERR_INVALIDPARAM for buffers of two
// devices or formats (rate, channels, 3D control); DSERR_BUFFERLOST when pTo
// is lost; DSERR_UNSUPPORTED on the scripted device.
HRESULT DS_fn_hFollowOn(IDirectSoundBuffer* pFrom, IDirectSoundBuffer* pTo, DWORD ulFlags);
// The buffer's next Play that starts it afresh (it was not playing, nor
// ringing out its end) rises from silence over 10 ms: a sound going on from
// the middle of its wave after a gap, as a loop that comes after its attack
// ran dry, is heard rising instead of stepping in. Once only; a Play that
// goes on from a sounding source is not shaped. FALSE for a buffer that is
// not a secondary buffer of this device.
BOOL DS_fn_bRiseOnNextPlay(IDirectSoundBuffer* pBuffer);
// With bFall, the buffer's ring ends where its wave does not (a stretch cut
// out of a longer sound, as an attack and the start of its loop): a one-shot
// play's last frame falls into the silence after it over 10 ms, instead of
// stepping to it, and a loop handed on inside that silence rises over what
// is left of the fall. Without it (as made) a one-shot ends on its last
// frame, as its data does. FALSE for a buffer that is not a secondary
// buffer of this device.
BOOL DS_fn_bFallIntoTheEnd(IDirectSoundBuffer* pBuffer, BOOL bFall);

// ---- The machine under the stand-in: tests and the shell shape it --------

enum class DS_te_DeviceKind : u32 {
    FromEnvironment,  // KOVA_SOUND decides (see the top of this file)
    System,
    Loopback,
    Headless,
    Scripted,
    None,  // device creation answers DSERR_NODRIVER
};

struct DS_st_Machine {
    DS_te_DeviceKind m_eKind = DS_te_DeviceKind::FromEnvironment;
    u32 m_ulMixRate = 44100;                // loopback and headless mixing rate
    const char* m_szDescription = nullptr;  // enumerated description; null: the device's own
    bool m_bOfferEfx = true;                // false: the device behaves as one without EFX
    HRESULT m_hCreateDevice = DS_OK;        // anything else: device creation answers it
    HRESULT m_hCreateBuffer = DS_OK;        // anything else: buffer creation answers it
};

// Applies to devices created afterwards. The description text must outlive them.
void DS_fn_vSetMachine(const DS_st_Machine& stMachine);
DS_st_Machine DS_fn_stGetMachine();

// Mixes ulFrames frames of the loopback device created last into pswOut
// (interleaved stereo 16-bit, rounded from OpenAL's float mix), topping up
// every buffer's queue every 5 ms of mixed time. Answers the frames mixed, or
// -1 without a loopback device.
s32 DS_fn_lRenderLoopback(u32 ulFrames, s16* pswOut);

// The level of what the loopback or headless device created last mixed over
// its last second (over all it mixed, when that is less): each channel's RMS
// in dB of full scale, so that a full-scale square wave is 0 dB and a
// full-scale sine -3 dB; silence is DS_C_fSilentLevel. FALSE without such a
// device or before it mixed anything.
constexpr float DS_C_fSilentLevel = -120.0f;
struct DS_st_Level {
    float m_fLeftDb;
    float m_fRightDb;
    u32 m_ulFrames;  // the frames measured
    u32 m_ulRate;    // the mixing rate
};
BOOL DS_fn_bGetMixedLevel(DS_st_Level* pstLevel);

// While TRUE, every output finds no memory for what OpenAL would take from
// the C library (a chunk queued, a source started, settings handed over), as
// when none is left: what needs it waits, unheard, and is said once a device.
void DS_fn_vRefuseOpenAlMemory(BOOL bRefuse);
// While TRUE, the system device's pump thread skips its turns, as a thread
// held up under load: what each playing buffer has queued runs out. Calls on
// the buffers still top up their queues.
void DS_fn_vHoldSystemPump(BOOL bHold);

// Hooks on one secondary buffer (FALSE for anything else):
// the next Lock answers hResult;
BOOL DS_fn_bFailNextLock(IDirectSoundBuffer* pBuffer, HRESULT hResult);
// its levels and its 3D settings as the next commit leaves them;
struct DS_st_BufferLevels {
    LONG m_lVolume;
    LONG m_lPan;
    DWORD m_ulFrequency;
    D3DVECTOR m_vPosition;
    D3DVECTOR m_vVelocity;
    float m_fMinDistance;
    float m_fMaxDistance;
    DWORD m_ulMode;
};
BOOL DS_fn_bGetBufferLevels(IDirectSoundBuffer* pBuffer, DS_st_BufferLevels* pstLevels);
// every Lock and Play answers DSERR_BUFFERLOST until Restore;
BOOL DS_fn_bLoseBuffer(IDirectSoundBuffer* pBuffer);
// the next Play answers DS_NO_VIRTUALIZATION (and plays).
BOOL DS_fn_bNoVirtualizationOnNextPlay(IDirectSoundBuffer* pBuffer);

// A ring written as a stream: the bytes its write cursor has moved through
// since the buffer was made (a count that never wraps, so a writer can tell
// that the device has overtaken it however long it was away), and the mark
// up to which of that count the writer has filled the ring. What the device
// takes beyond the mark is silence, not the ring's older bytes, so a writer
// that falls behind is heard as a gap and never as a replay. The count
// follows the write cursor: a Stop takes back what was queued and not played,
// and SetCurrentPosition counts the move from the play cursor forward to the
// new position, so the count modulo the ring's size is always the write
// cursor. SetCurrentPosition forgets the mark.
BOOL DS_fn_bGetTakenBytes(IDirectSoundBuffer* pBuffer, u64* pullTaken);
BOOL DS_fn_bSetFilledTo(IDirectSoundBuffer* pBuffer, u64 ullFilledTo);
// The mark moved from ullFrom to ullFilledTo in one step with the look at
// the count: FALSE, the mark left, when the device has already taken past
// ullFrom (it took silence there, so bytes written there since the mark was
// set are not to be counted as heard) or for anything but a buffer.
BOOL DS_fn_bExtendFilledTo(IDirectSoundBuffer* pBuffer, u64 ullFrom, u64 ullFilledTo);
// Unlock in one step with a look at the count: the bytes are handed over
// (DS_OK) only while the device has taken no more than ullTakenAtMost of it;
// else the lock's copy is dropped and the ring stays as it was (S_FALSE). A
// writer that chose its bytes' place ahead of the device knows so that the
// device did not take on past that place between its last look and the
// bytes' landing. DSERR_INVALIDPARAM for anything but a buffer or parts it
// did not hand out.
HRESULT DS_fn_hUnlockAheadOfDevice(IDirectSoundBuffer* pBuffer, void* pPart1, DWORD ulBytes1, void* pPart2,
                                   DWORD ulBytes2, u64 ullTakenAtMost);

// Scripted device: the cursor pairs {play, write} a buffer moves through, one
// pair per step; before its first step a buffer's cursors are (0, 0) and after
// its last it stays there. DS_fn_bStepScript moves a buffer on: FALSE when its
// script has no further step.
BOOL DS_fn_bScriptCursors(IDirectSoundBuffer* pBuffer, const DWORD* pulPairs, u32 ulSteps);
BOOL DS_fn_bStepScript(IDirectSoundBuffer* pBuffer);
// While bOn, every Lock granted steps the buffer's script once after handing
// out its copy, as a device mixing on its own clock takes on while the
// writer fills the copy.
BOOL DS_fn_bStepScriptAtLocks(IDirectSoundBuffer* pBuffer, BOOL bOn);
// While bOn, every Unlock that hands bytes over steps the buffer's script
// once before they land, as a device mixing on its own clock takes on
// between the writer's last look at it and its Unlock.
BOOL DS_fn_bStepScriptAtUnlocks(IDirectSoundBuffer* pBuffer, BOOL bOn);
// While bOn, every look at the buffer's count (DS_fn_bGetTakenBytes) steps
// its script once first, as a device mixing a burst on its own clock has
// queued more at each look.
BOOL DS_fn_bStepScriptAtCountLooks(IDirectSoundBuffer* pBuffer, BOOL bOn);
// A copy made through Lock/Unlock on a scripted buffer: where and what, as
// the buffer held it at Unlock (one record per part).
struct DS_st_Copy {
    DWORD m_ulOffset;
    std::vector<u8> m_aucBytes;
};
// Hands over the buffer's records so far, oldest first.
std::vector<DS_st_Copy> DS_fn_astTakeCopies(IDirectSoundBuffer* pBuffer);
