// The device: which output it opens (the machine, else KOVA_SOUND), its
// enumeration, creation with and without EAX, and buffer creation.
#include "platform/base/plt_log.h"
#include "platform/base/plt_switches.h"
#include "platform/dsound/dsound_internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

// Opens the one output a DirectSound device plays through and wraps it in the COM object the game
// holds. The plain creation entry and the one handed out for EAX meet in hCreate, which copies the
// machine settings; hOpen then picks an output, gives it to a Core, starts it and builds the
// Device around that Core. Buffers made later receive the same shared Core, so the output closes
// when its last owner lets go. The settings and two weak references to recent cores sit under
// s_oMachineLock, and the render and level calls find their core through those references.
const GUID EAXPROPERTYID_EAX_FXSlot0 = {0xC4D79F1E, 0xF1AC, 0x436B, {0xA8, 0x1D, 0xA7, 0x38, 0xE7, 0x04, 0x54, 0x69}};
const GUID EAXPROPERTYID_EAX_Source = {0x1B86B823, 0x22DF, 0x4EAE, {0x8B, 0x3C, 0x12, 0x78, 0xCE, 0x54, 0x42, 0x27}};
const GUID EAX_PrimaryFXSlotID = {0xF317866D, 0x924C, 0x450C, {0x86, 0x1B, 0xE6, 0xDA, 0xA2, 0x5E, 0x7C, 0x20}};
const GUID EAX_NULL_GUID = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const GUID DS3DALG_HRTF_FULL = {0xC241333F, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};
const GUID DS3DALG_DEFAULT = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// Our own identifiers ("Kova", then the interface's number).
const IID IID_IDirectSound8 = {0x4B6F7661, 0x0D50, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
const IID IID_IDirectSoundBuffer = {0x4B6F7661, 0x0D51, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};
const IID IID_IDirectSoundBuffer8 = {0x4B6F7661, 0x0D52, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x03}};
const IID IID_IDirectSound3DBuffer8 = {0x4B6F7661, 0x0D53, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x04}};
const IID IID_IDirectSound3DListener8 = {0x4B6F7661, 0x0D54, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x05}};
const IID IID_IKsPropertySet = {0x4B6F7661, 0x0D55, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x06}};

namespace DSound {

namespace {

// The one device the enumeration offers.
const GUID kDeviceGuid = {0x4B6F7661, 0x0D5F, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x10}};

// Guards s_stMachine and both weak references. It is not recursive, so code that holds it must not
// call DS_fn_stGetMachine, which takes it too.
std::mutex s_oMachineLock;
DS_st_Machine s_stMachine;
// Weak, so that remembering the device does not keep its output open: once the last owner drops
// the core, lock() gives null and DS_fn_lRenderLoopback returns -1.
std::weak_ptr<Core> s_poLoopback;  // the loopback device created last
std::weak_ptr<Core> s_poMeasured;  // the loopback or headless device created last

// The order of the word list sets the case numbers: "openal" is 0, "headless" is 1, and "off" is
// 2, which lands in the default case as None. A new word needs its own case, or it turns the sound
// off.
DS_te_DeviceKind eKindFromEnvironment()
{
    static const char* const kWords[] = {"openal", "headless", "off", nullptr};
    switch (PLT_fn_lSwitchWord("KOVA_SOUND", kWords, "no sound device")) {
    case -1: return DS_te_DeviceKind::FromEnvironment;  // system, falling back to headless
    case 0: return DS_te_DeviceKind::System;
    case 1: return DS_te_DeviceKind::Headless;
    default: return DS_te_DeviceKind::None;
    }
}

// A kind set in the machine wins over KOVA_SOUND. The result can still be FromEnvironment, so
// callers have to handle that value as well.
DS_te_DeviceKind eKindOf(const DS_st_Machine& stMachine)
{
    return stMachine.m_eKind == DS_te_DeviceKind::FromEnvironment ? eKindFromEnvironment() : stMachine.m_eKind;
}

std::unique_ptr<Output> poOpenOutput(const DS_st_Machine& stMachine)
{
    const char* wav = std::getenv("KOVA_SOUND_WAV");
    switch (eKindOf(stMachine)) {
    case DS_te_DeviceKind::FromEnvironment:
        // Null is not yet a failure for this kind, which goes on to the headless output. System
        // passes its null up instead, and hOpen turns it into DSERR_NODRIVER.
        if (auto output = poOpenSystemOutput(stMachine.m_bOfferEfx))
            return output;
        PLT_fn_vLogF(PLT_C_ulLogInfo, "no sound device opens: sounding on the headless device\n");
        return poOpenLoopbackOutput(stMachine.m_ulMixRate, stMachine.m_bOfferEfx, true, wav);
    case DS_te_DeviceKind::System:
        return poOpenSystemOutput(stMachine.m_bOfferEfx);
    case DS_te_DeviceKind::Loopback:
        return poOpenLoopbackOutput(stMachine.m_ulMixRate, stMachine.m_bOfferEfx, false, nullptr);
    case DS_te_DeviceKind::Headless:
        return poOpenLoopbackOutput(stMachine.m_ulMixRate, stMachine.m_bOfferEfx, true, wav);
    case DS_te_DeviceKind::Scripted:
        return poOpenScriptedOutput();
    case DS_te_DeviceKind::None:
        break;
    }
    return nullptr;
}

// Its reference count starts at 1, which belongs to whoever asked for the device. The destructor
// is private, so the object must come from new and end through Release; that gives up this
// object's share of the Core, not the shares held elsewhere.
class Device final : public IDirectSound8 {
public:
    explicit Device(std::shared_ptr<Core> poCore) : m_poCore(std::move(poCore)) {}

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDirectSound8)) {
            *object = static_cast<IDirectSound8*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return m_oRefs.ulAdd(); }
    ULONG Release() override
    {
        // Kept in a local because m_oRefs is gone once the object has deleted itself.
        const ULONG left = m_oRefs.ulDrop();
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, IUnknown* outer) override
    {
        if (!desc || !buffer)
            return DSERR_INVALIDPARAM;
        *buffer = nullptr;
        if (outer)
            return DSERR_NOAGGREGATION;
        if (desc->dwSize != sizeof(DSBUFFERDESC) && desc->dwSize != DS_C_ulBufferDescSize32)
            return DSERR_INVALIDPARAM;
        // Checked before the primary and secondary paths part, so a result forced by the machine
        // stops both kinds of buffer, but only after the arguments have passed.
        const HRESULT forced = DS_fn_stGetMachine().m_hCreateBuffer;
        if (forced != DS_OK)
            return forced;
        if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
            if (desc->dwBufferBytes != 0 || desc->lpwfxFormat)
                return DSERR_INVALIDPARAM;
            *buffer = poNewPrimaryBuffer(m_poCore, desc->dwFlags);
            return *buffer ? DS_OK : DSERR_OUTOFMEMORY;
        }
        // A buffer's samples and its records live in standard containers:
        // memory running out there is this interface's answer, not an end.
        try {
            return hNewSecondaryBuffer(m_poCore, *desc, buffer);
        } catch (const std::bad_alloc&) {
            *buffer = nullptr;
            return DSERR_OUTOFMEMORY;
        }
    }
    HRESULT SetCooperativeLevel(HWND, DWORD level) override
    {
        // Works as a range test because the four levels are the consecutive numbers 1 to 4. The
        // accepted level is not stored.
        return level >= DSSCL_NORMAL && level <= DSSCL_WRITEPRIMARY ? DS_OK : DSERR_INVALIDPARAM;
    }
    HRESULT GetSpeakerConfig(DWORD* config) override
    {
        if (!config)
            return DSERR_INVALIDPARAM;
        *config = DSSPEAKER_STEREO;
        return DS_OK;
    }

private:
    ~Device() = default;

    RefCount m_oRefs;
    std::shared_ptr<Core> m_poCore;
};

// Writes the caller's pointer only at the very end, so each early return leaves the null that
// hCreate put there. Once the Core exists, a failed return destroys it and ~Core calls vClose,
// even after bStart has failed; an output must therefore accept being closed without having
// started.
HRESULT hOpen(const DS_st_Machine& machine, LPDIRECTSOUND8* directSound, bool bEax)
{
    std::unique_ptr<Output> output = poOpenOutput(machine);
    if (!output)
        return DSERR_NODRIVER;
    if (bEax && !output->bEfx())
        return DSERR_UNSUPPORTED;
    const bool loopback = eKindOf(machine) == DS_te_DeviceKind::Loopback;
    auto core = std::make_shared<Core>(std::move(output));
    // Set before bStart, because the output's own threads may be running from that call on.
    core->m_bEax = bEax;
    if (!core->m_poOutput->bStart(*core))
        return DSERR_OUTOFMEMORY;
    auto* object = new (std::nothrow) Device(core);
    if (!object)
        return DSERR_OUTOFMEMORY;
    {
        std::lock_guard<std::mutex> lock(s_oMachineLock);
        if (loopback)
            s_poLoopback = core;
        if (core->m_poOutput->bMeasuresLevel())
            s_poMeasured = core;
    }
    *directSound = object;
    return DS_OK;
}

HRESULT hCreate(const GUID* device, LPDIRECTSOUND8* directSound, IUnknown* outer, bool bEax)
{
    if (!directSound)
        return DSERR_INVALIDPARAM;
    *directSound = nullptr;
    if (outer)
        return DSERR_NOAGGREGATION;
    if (device && !IsEqualGUID(*device, kDeviceGuid))
        return DSERR_NODRIVER;
    // One copy serves the whole creation, so a DS_fn_vSetMachine from another thread cannot change
    // the settings halfway through.
    const DS_st_Machine machine = DS_fn_stGetMachine();
    if (machine.m_hCreateDevice != DS_OK)
        return machine.m_hCreateDevice;
    // The device's records live in standard containers: memory running out
    // while it opens is this interface's answer, not an end.
    try {
        return hOpen(machine, directSound, bEax);
    } catch (const std::bad_alloc&) {
        *directSound = nullptr;
        return DSERR_OUTOFMEMORY;
    }
}

// Has the same signature as DirectSoundCreate8, so its address can be handed out in that
// function's place. Passing true makes hOpen refuse an output without EFX.
HRESULT hCreateWithEax(const GUID* device, LPDIRECTSOUND8* directSound, IUnknown* outer)
{
    return hCreate(device, directSound, outer, true);
}

}  // namespace

// The listener starts at the origin, facing +z with +y up, and all three factors at 1. The pending
// copy must be set here too, since the struct gives it no initial value.
Core::Core(std::unique_ptr<Output> poOutput) : m_poOutput(std::move(poOutput))
{
    m_stListener = {};
    m_stListener.dwSize = sizeof(DS3DLISTENER);
    m_stListener.vOrientFront = {0.0f, 0.0f, 1.0f};
    m_stListener.vOrientTop = {0.0f, 1.0f, 0.0f};
    m_stListener.flDistanceFactor = 1.0f;
    m_stListener.flRolloffFactor = 1.0f;
    m_stListener.flDopplerFactor = 1.0f;
    m_stPendingListener = m_stListener;
    m_stReverb = stSilentReverb();
}

// Closes the output in the body, while the lock and the buffer list that its threads may use still
// exist. The output must not be null; hOpen checks that before it builds a Core.
Core::~Core()
{
    m_poOutput->vClose();
}

// For example -600 gives 10^-0.3, about 0.5, and +2000 gives 10. At -10000 the formula would still
// leave 0.00001; the exact 0 returned instead is what vPath tests for.
float fGainOfMillibels(float fMillibels)
{
    if (fMillibels <= -10000.0f)
        return 0.0f;
    return std::pow(10.0f, fMillibels / 2000.0f);
}

}  // namespace DSound

void DS_fn_vSetMachine(const DS_st_Machine& stMachine)
{
    std::lock_guard<std::mutex> lock(DSound::s_oMachineLock);
    DSound::s_stMachine = stMachine;
}

DS_st_Machine DS_fn_stGetMachine()
{
    std::lock_guard<std::mutex> lock(DSound::s_oMachineLock);
    return DSound::s_stMachine;
}

HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, void* context)
{
    if (!callback)
        return DSERR_INVALIDPARAM;
    // The first entry has a null GUID, meaning the default device, and is offered even when the
    // kind is None. A callback that returns FALSE ends the enumeration there, which still counts
    // as success.
    if (!callback(nullptr, "Primary Sound Driver", "", context))
        return DS_OK;
    const DS_st_Machine machine = DS_fn_stGetMachine();
    const char* description = machine.m_szDescription;
    if (!description) {
        switch (DSound::eKindOf(machine)) {
        case DS_te_DeviceKind::Loopback:
            description = "Kova Loopback Device";
            break;
        case DS_te_DeviceKind::Headless:
            description = "Kova Headless Device";
            break;
        case DS_te_DeviceKind::Scripted:
            description = "Kova Scripted Device";
            break;
        case DS_te_DeviceKind::None:
            return DS_OK;
        default:
            description = DSound::szSystemDeviceName();
            break;
        }
    }
    GUID guid = DSound::kDeviceGuid;
    callback(&guid, description, "openal", context);
    return DS_OK;
}

// Leaves the Core's m_bEax false, so the property sets answer DSERR_UNSUPPORTED on such a device
// even if its output has EFX.
HRESULT DirectSoundCreate8(const GUID* device, LPDIRECTSOUND8* directSound, IUnknown* outer)
{
    return DSound::hCreate(device, directSound, outer, false);
}

// Null tells the caller that EAX is not to be had, so it has to be checked before the call. A
// pointer is no promise either: creation still fails if the output that opens lacks EFX.
LPFNDIRECTSOUNDCREATE8 DS_fn_pfnEaxDirectSoundCreate8()
{
    static const char* const kEax[] = {"0", "1", nullptr};
    if (PLT_fn_lSwitchWord("KOVA_SOUND_EAX", kEax, "EAX is offered") == 0)
        return nullptr;
    const DS_st_Machine machine = DS_fn_stGetMachine();
    const DS_te_DeviceKind kind = DSound::eKindOf(machine);
    // Every OpenAL device offers EFX; the scripted device has no OpenAL.
    if (!machine.m_bOfferEfx || kind == DS_te_DeviceKind::Scripted || kind == DS_te_DeviceKind::None)
        return nullptr;
    return &DSound::hCreateWithEax;
}

// Pulls mixed frames from the latest loopback device; -1 means there is none alive or no buffer
// was given. Headless devices are not reachable here, as hOpen records only the Loopback kind.
s32 DS_fn_lRenderLoopback(u32 ulFrames, s16* pswOut)
{
    std::shared_ptr<DSound::Core> core;
    {
        std::lock_guard<std::mutex> lock(DSound::s_oMachineLock);
        core = DSound::s_poLoopback.lock();
    }
    if (!core || !pswOut)
        return -1;
    // Taken after s_oMachineLock is released, so the two are not nested. Locals die in reverse
    // order, so this lock is let go before core, which may be the last owner and destroy the
    // mutex.
    std::lock_guard<std::mutex> lock(core->m_oLock);
    return core->m_poOutput->lRender(ulFrames, pswOut);
}

BOOL DS_fn_bGetMixedLevel(DS_st_Level* pstLevel)
{
    std::shared_ptr<DSound::Core> core;
    {
        std::lock_guard<std::mutex> lock(DSound::s_oMachineLock);
        core = DSound::s_poMeasured.lock();
    }
    if (!core || !pstLevel)
        return FALSE;
    std::lock_guard<std::mutex> lock(core->m_oLock);
    return core->m_poOutput->bLevel(*pstLevel) ? TRUE : FALSE;
}
