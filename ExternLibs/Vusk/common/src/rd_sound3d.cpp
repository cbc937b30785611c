/*
 * Opens the one DirectSound device of the process, keeps a looping output buffer playing on it for
 * the mixer thread, and passes the listener and Doppler settings on to it. Create builds a
 * renderer in stages (Init, SetFormat, StartThread) and hands it to Destroy if a stage fails, so
 * teardown has to cope with a half-built one. Destroy stops the thread before it fades what still
 * sounds, and the device goes last. Listener changes are sent deferred and take effect together
 * when Update commits them. The device pointer, the EAX and optimisation flags, the listener copy
 * and the stream timer belong to the process, not to a renderer.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_sound3d.h"

#include "ExternLibs/Vusk/common/src/rd_sound3d_internal.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_stream_buffer.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_buffer_ex.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_string.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include "platform/win32/win32_process.h"
#include "trov/core/trov_number.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace {

constexpr const char* kRendererSection = "Renderer DS3D Options";
constexpr const char* kManagerSection = "Sound Manager Options";
constexpr u32 kDefaultCacheSize = 2097152;
constexpr u32 kDefaultAudibleVoices = 64;

// Process-wide: one device for the process, whatever renderer uses it.
IDirectSound8* g_lpDSObject8 = nullptr;
// Raised as the last step of a successful InitDevice and lowered by ReleaseDevice, so it is never
// 1 for a device that is only partly open.
u32 g_ulDeviceCreated = 0;
u32 g_ulEaxAvailable = 0;
// Worked out afresh by each InitDevice: cleared before the enumeration and only ever raised during
// it.
u32 g_ulDisableOptimisation = 0;
// The option's text as read: the names are matched in place, so that the
// device's start takes no memory for them.
char g_szNoOptimisationCards[1025] = {};
// The listener as last given to SetListener, in the engine's axes; the velocity below has its z
// already turned for DirectSound.
SND_st_MicrophoneData g_stListenerCopy = {};
_SND_tdstVectorFloat g_stListenerVelocity = {};
RDSound3D* g_pSingleton = nullptr;
SND_tdhTimer g_hStreamTimer = SND_fn_hNoTimer();

// What the engine can honour of the numbers in the options file, a file
// anyone may edit. Every audible voice plays on a device voice of its own and
// the device opens 512 mono voices (and fewer stereo ones), so more audible
// voices than that can never sound at once, while the start makes twelve
// pooled buffers for each (a count of 100000 took gigabytes and minutes
// before the first frame). The cache's size is memory kept for idle voices'
// sample data: 256 MiB, 128 times the default, is the most it keeps.
constexpr u32 kMostAudibleVoices = 512;
constexpr u32 kMostCacheBytes = 256u << 20;

// The option as a decimal number held to 0..ulMost; when absent the default
// is written back. A number outside that range (negative, past it, past any
// integer) is used as the nearest end, said once with the setting's name.
u32 ReadDecimalOption(const char* szSection, const char* szKey, u32 ulDefault, u32 ulMost, u32 ulOption)
{
    SND_st_DecimalOption stRead;
    if (!SND_fn_bGetDecimalOption(szSection, szKey, &stRead)) {
        // Ten digits are the most a 32-bit number takes, so 16 characters hold any default with
        // its terminator.
        char szValue[16] = {};
        std::snprintf(szValue, sizeof szValue, "%u", ulDefault);
        SND_fn_vSetOptions(szSection, szKey, szValue);
        return ulDefault;
    }
    // Read signed, so that "-1" is seen as below the range, not as 0.
    const s32 lRead = stRead.m_lValue;
    if (lRead >= 0 && u32(lRead) <= ulMost)
        return u32(lRead);
    // With a limit of 512, "-1" gives 0 and "600" gives 512.
    const u32 ulUsed = lRead < 0 ? 0u : ulMost;
    // GetNbAudibleVoices reads its option anew on each call, so without this check the same
    // warning would come up again and again.
    if (SND_fn_bFirstReport(SND_C_ulReportHeldOption, ulOption, ulUsed)) {
        char szText[192];
        std::snprintf(szText, sizeof szText, "%s \"%s\" in VUSK.INI is outside 0 to %u: %u is used.", szKey,
                      stRead.m_szQuoted, ulMost, ulUsed);
        SND_fn_vDisplayErrorEx(8, szText, SND_C_ulErrorLevelWarning);
    }
    return ulUsed;
}

// Whether the description is one of the names, separated by ',' or ';'
// (without case; a trailing separator adds no empty name, other empty
// names match an empty description).
bool IsListedCard(const char* szList, const char* szDescription)
{
    // szName marks the start of the current name and p looks for its end. For "A,B;" the names
    // tried are "A" and "B"; the loop then meets the terminator with p equal to szName and stops.
    // Blanks are not trimmed: "A, B" holds the name " B".
    const char* szName = szList;
    for (const char* p = szList;; ++p) {
        if (*p != ',' && *p != ';' && *p != '\0')
            continue;
        if (*p == '\0' && p == szName)
            return false;
        // As large as the option's own buffer, so the longest name that buffer can hold fits, and
        // the zero fill ends the copied name.
        char szOne[sizeof g_szNoOptimisationCards] = {};
        std::memcpy(szOne, szName, static_cast<size_t>(p - szName));
        if (SND_fn_lStriCmp(szDescription, szOne) == 0)
            return true;
        if (*p == '\0')
            return false;
        szName = p + 1;
    }
}

// Called by DirectSoundEnumerateA once per device. Each call can only raise the flag, so a later
// device that is not listed does not undo an earlier match.
BOOL EnumerateDevice(GUID* pGuid, const char* szDescription, const char*, void*)
{
    // A missing description counts as an empty one, which only an empty name in the list matches.
    if (IsListedCard(g_szNoOptimisationCards, szDescription ? szDescription : ""))
        g_ulDisableOptimisation = 1;
    char szValue[64] = {};
    if (!SND_fn_bGetOptions(kRendererSection, "DISABLE_OPTIMISATION", szValue, sizeof szValue))
        SND_fn_vSetOptions(kRendererSection, "DISABLE_OPTIMISATION", "FALSE");
    else if (SND_fn_lStriCmp(szValue, "yes") == 0 || SND_fn_lStriCmp(szValue, "true") == 0)
        g_ulDisableOptimisation = 1;
    // The primary driver is reported with a null GUID: the enumeration goes on past it and ends at
    // the first device that has a GUID.
    return pGuid == nullptr ? TRUE : FALSE;
}

}  // namespace

// ---- process-wide state the other renderer files share ----

WAVEFORMATEX RD_fn_stPcmFormat(u32 ulChannels, u32 ulFrequency)
{
    WAVEFORMATEX stWave = {};
    stWave.wFormatTag = WAVE_FORMAT_PCM;
    stWave.nChannels = static_cast<WORD>(ulChannels);
    stWave.nSamplesPerSec = ulFrequency;
    // Samples are 16 bits, two bytes for each channel. The byte rate below is built from this
    // field, so this one must be set first: stereo at 44100 Hz gives 4 bytes a frame and 176400
    // bytes a second.
    stWave.nBlockAlign = static_cast<WORD>(ulChannels * 2);
    stWave.wBitsPerSample = 16;
    stWave.nAvgBytesPerSec = ulFrequency * stWave.nBlockAlign;
    return stWave;
}

u32 RD_fn_bIsEaxAvailable()
{
    return g_ulEaxAvailable;
}

u32 RD_fn_bIsDeviceCreated()
{
    return g_ulDeviceCreated;
}

bool RDSound3D::IsOptimisationDisabled()
{
    return g_ulDisableOptimisation != 0;
}

// ---- construction and teardown ----

RDSound3D::RDSound3D() = default;

// The voice cache is the only thing here that can fail. Its size option is held to the cache
// limit, and the default is written to the options when none is there.
bool RDSound3D::Init()
{
    const u32 ulCacheSize = ReadDecimalOption(kRendererSection, "DS3D_CACHE_SIZE", kDefaultCacheSize, kMostCacheBytes,
                                                 SND_C_ulOptionCacheSize);
    m_pVoiceCache = RD_fn_pCreateVoiceCache(ulCacheSize);
    if (!m_pVoiceCache)
        return false;
    // This state outlives a renderer, so one created after another must not start with the
    // listener or the flags of the one before.
    g_stListenerCopy = {};
    g_stListenerVelocity = {};
    g_ulEaxAvailable = 0;
    g_ulDeviceCreated = 0;
    ResetDisabledPreset();
    RD_fn_vResetStreamLead();
    return true;
}

// Returns 0 and fills *ppOut on success; on failure it returns -1 and leaves *ppOut untouched. The
// singleton is set last, so a renderer that failed to start is never handed out by GetSingleton.
s32 RDSound3D::Create(RDSound3D** ppOut, const SToolFormat& stFormat, const RD_st_StartParameters* pStart)
{
    void* pMemory = SND_fn_pAlloc(sizeof(RDSound3D), alignof(RDSound3D));
    if (!pMemory)
        return -1;
    RDSound3D* pRenderer = new (pMemory) RDSound3D();
    if (!pRenderer->Init() || !pRenderer->SetFormat(stFormat) ||
        pRenderer->StartThread(stFormat, pStart ? pStart->m_hWindow : nullptr) != 0) {
        Destroy(&pRenderer);
        return -1;
    }
    *ppOut = pRenderer;
    g_pSingleton = pRenderer;
    return 0;
}

// The order matters. The stop event is signalled and the thread joined first, because the fade
// then rewrites the output ring and the staging memory is freed, and the thread must not be using
// either. Handles may still be null when StartThread failed early, hence the checks.
void RDSound3D::Destroy(RDSound3D** ppRenderer)
{
    RDSound3D* pRenderer = ppRenderer ? *ppRenderer : nullptr;
    if (!pRenderer)
        return;
    if (pRenderer->m_hStopEvent)
        SetEvent(pRenderer->m_hStopEvent);
    RD_fn_vJoinMixerThread(pRenderer->m_pThread);
    pRenderer->m_pThread = nullptr;
    pRenderer->FadeOutBeforeRelease();
    if (pRenderer->m_hStopEvent)
        CloseHandle(pRenderer->m_hStopEvent);
    pRenderer->m_hStopEvent = nullptr;
    SND_fn_vFree(pRenderer->m_pucStaging);
    pRenderer->m_pucStaging = nullptr;
    if (pRenderer->m_hRendererMutex)
        CloseHandle(pRenderer->m_hRendererMutex);
    pRenderer->m_hRendererMutex = nullptr;
    // The object was built in place in memory from SND_fn_pAlloc, so the destructor is called by
    // hand and the memory goes back to SND_fn_vFree, not to delete.
    pRenderer->~RDSound3D();
    SND_fn_vFree(pRenderer);
    *ppRenderer = nullptr;
}

// Voices, cached data, stream buffers and pools may hold buffers made by the device, so they go
// before ReleaseDevice. The singleton is cleared only if it is this renderer: one that failed in
// Create does not take away the registration of another.
RDSound3D::~RDSound3D()
{
    RD_fn_vDestroyVoices();
    RD_fn_vDestroyVoiceCache(&m_pVoiceCache);
    RD_fn_vDestroyStreamBuffers();
    SND_fn_vDestroyBufferPools();
    ReleaseDevice();
    if (g_pSingleton == this)
        g_pSingleton = nullptr;
}

// Reads 0 until StartThread has created the timer, and again once ReleaseDevice has destroyed it.
SndReal RD_fn_rGetStreamClock()
{
    return g_hStreamTimer == SND_fn_hNoTimer() ? 0 : SND_fn_rGetCurrentTime(g_hStreamTimer);
}

RDSound3D* RDSound3D::GetSingleton()
{
    return g_pSingleton;
}

IDirectSound8* RDSound3D::GetDSObject()
{
    return g_lpDSObject8;
}

// ---- starting ----

s32 RDSound3D::StartThread(const SToolFormat& stFormat, HWND hWindow)
{
    m_ulBytesPerFrame = stFormat.m_ulChannels * 2;
    m_ulOutputWritePosition = 0;
    m_ullLastTaken = m_ullOutputWritten = 0;
    m_ulResumeSilentFrames = m_ulResumeFadeLeft = 0;
    m_ulMixWritePosition = m_ulMixReadPosition = m_ulMixedBytesPending = 0;
    m_hWindow = hWindow;
    // A manual-reset event, not signalled at first: once Destroy sets it, it stays set, so the
    // stop is not lost if nobody is waiting at that moment.
    m_hStopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!m_hStopEvent)
        return -1;
    m_hRendererMutex = CreateMutex(nullptr, FALSE, nullptr);
    if (!m_hRendererMutex)
        return -1;
    if (!OpenDeviceWithRetry(hWindow)) {
        // Closed and set to null here so that Destroy does not close it a second time; the stop
        // event is left for Destroy.
        CloseHandle(m_hRendererMutex);
        m_hRendererMutex = nullptr;
        return -1;
    }
    // Pools that already exist are kept with the size they were made for, even if the option has
    // changed since.
    if (!SND_fn_bBufferPoolsExist())
        SND_fn_pCreateBufferPools(GetNbAudibleVoices());
    m_pucStaging = static_cast<u8*>(SND_fn_pAlloc(GetOutputBufferSize()));
    if (m_pucStaging)
        std::memset(m_pucStaging, 0, GetOutputBufferSize());
    // Without staging memory no thread is started, so both failures go through the one cleanup
    // below.
    m_pThread = m_pucStaging ? RD_fn_pStartMixerThread(this) : nullptr;
    if (!m_pThread) {
        ReleaseDevice();
        CloseHandle(m_hRendererMutex);
        m_hRendererMutex = nullptr;
        SND_fn_vFree(m_pucStaging);
        m_pucStaging = nullptr;
        return -1;
    }
    // The timers come last, once nothing can fail any more; ReleaseDevice is what destroys them.
    m_hTransitionTimer = SND_fn_hCreateTimer();
    g_hStreamTimer = SND_fn_hCreateTimer();
    return 0;
}

// Keeps trying until the device opens or the answer gives up. A failed InitDevice leaves no device
// objects behind, so each try starts from nothing.
bool RDSound3D::OpenDeviceWithRetry(HWND hWindow)
{
    while (!InitDevice(hWindow)) {
        s32 lAnswer;
        // Answer 2 tries the device again, 3 and 4 give up, and any other answer asks the question
        // once more.
        do {
            lAnswer = SND_fn_iSoundDriverBusy(46);
            if (lAnswer == 3 || lAnswer == 4)
                return false;
        } while (lAnswer != 2);
    }
    return true;
}

// Enumerates the devices for the optimisation flag, creates the device object, then the primary
// buffer with its listener, then the looping output buffer, and tries EAX last. From the
// cooperative level on, bOk carries the first failure past the remaining steps to a single release
// at the end. SetFormat must have run before, as both buffers take their format from m_stFormat.
bool RDSound3D::InitDevice(HWND hWindow)
{
    char szCards[1025] = {};
    if (!SND_fn_bGetOptions(kRendererSection, "NO_OPTIMISATION_SOUND_CARDS", szCards, sizeof szCards)) {
        SND_fn_vSetOptions(kRendererSection, "NO_OPTIMISATION_SOUND_CARDS", "SigmaTel Audio");
        std::strcpy(szCards, "SigmaTel Audio");
    }
    // The enumeration callback gets no context pointer, so the list reaches it through this
    // global; it is emptied again once the enumeration is over.
    std::memcpy(g_szNoOptimisationCards, szCards, sizeof g_szNoOptimisationCards);
    g_szNoOptimisationCards[sizeof g_szNoOptimisationCards - 1] = '\0';
    g_ulDisableOptimisation = 0;
    const HRESULT hEnumerate = DirectSoundEnumerateA(&EnumerateDevice, nullptr);
    g_szNoOptimisationCards[0] = '\0';
    if (!SND_fn_bCheckDSResult(hEnumerate, "DirectSoundEnumerateA"))
        return false;

    // The EAX entry point is tried first when there is one. Its failure is not reported, as the
    // plain DirectSoundCreate8 below takes over; bByEax remembers which way worked, since the EAX
    // listener is attempted only on a device made this way.
    bool bByEax = false;
    if (LPFNDIRECTSOUNDCREATE8 pfnCreate = DS_fn_pfnEaxDirectSoundCreate8())
        bByEax = pfnCreate(nullptr, &g_lpDSObject8, nullptr) == DS_OK && g_lpDSObject8;
    if (!bByEax) {
        g_lpDSObject8 = nullptr;
        if (!SND_fn_bCheckDSResult(DirectSoundCreate8(nullptr, &g_lpDSObject8, nullptr), "DirectSoundCreate8")) {
            g_lpDSObject8 = nullptr;
            return false;
        }
    }

    // Priority level is what DirectSound asks for before it lets a program set the primary
    // buffer's format, as is done below.
    bool bOk = SND_fn_bCheckDSResult(g_lpDSObject8->SetCooperativeLevel(hWindow, DSSCL_PRIORITY), "SetCooperativeLevel");
    if (bOk) {
        m_lDSPrimBufferDesc = {};
        m_lDSPrimBufferDesc.dwSize = DS_C_ulBufferDescSize32;
        // The listener interface can be had only from a primary buffer created with 3D control.
        m_lDSPrimBufferDesc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
        bOk = SND_fn_bCheckDSResult(g_lpDSObject8->CreateSoundBuffer(&m_lDSPrimBufferDesc, &m_lpDSPrimBuff, nullptr),
                                    "CreateSoundBuffer(primary)") &&
              SND_fn_bCheckDSResult(m_lpDSPrimBuff->QueryInterface(IID_IDirectSound3DListener8,
                                                                   reinterpret_cast<void**>(&m_lpListener3D)),
                                    "QueryInterface(IID_IDirectSound3DListener8)");
    }
    WAVEFORMATEX stWave = RD_fn_stPcmFormat(m_stFormat.m_ulChannels, m_stFormat.m_ulFrequency);
    if (bOk) {
        // A refusal here does not stop the start, because the output buffer below carries its own
        // format.
        m_lpDSPrimBuff->SetFormat(&stWave);
        // About 400 ms of sound, cut down to a multiple of 1024 bytes and then raised to whole
        // frames. Stereo at 44100 Hz: 176400 * 400 / 1000 is 70560, cut to 68 * 1024 = 69632,
        // which is already 17408 whole frames of 4 bytes.
        u32 ulBytes = stWave.nAvgBytesPerSec * 400 / 1000 / 1024 * 1024;
        ulBytes = (ulBytes + stWave.nBlockAlign - 1) / stWave.nBlockAlign * stWave.nBlockAlign;
        m_lDSSecondBufferDesc = {};
        m_lDSSecondBufferDesc.dwSize = DS_C_ulBufferDescSize32;
        m_lDSSecondBufferDesc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN |
                                        DSBCAPS_CTRLFREQUENCY | DSBCAPS_LOCSOFTWARE;
        m_lDSSecondBufferDesc.dwBufferBytes = ulBytes;
        m_lDSSecondBufferDesc.lpwfxFormat = &stWave;
        DWORD ulSpeakers = 0;
        bOk = SND_fn_bCheckDSResult(g_lpDSObject8->CreateSoundBuffer(&m_lDSSecondBufferDesc, &m_lpDSSecondBuff, nullptr),
                                    "CreateSoundBuffer(output)") &&
              SND_fn_bCheckDSResult(g_lpDSObject8->GetSpeakerConfig(&ulSpeakers), "GetSpeakerConfig") &&
              SND_fn_bCheckDSResult(m_lpDSSecondBuff->QueryInterface(IID_IDirectSoundBuffer8,
                                                                     reinterpret_cast<void**>(&m_lpDSSecondBuff8)),
                                    "QueryInterface(IID_IDirectSoundBuffer8)");
        // The description is a member and outlives this call while stWave is a local, so the
        // pointer must not stay in it.
        m_lDSSecondBufferDesc.lpwfxFormat = nullptr;
    }
    if (bOk)
        bOk = ClearOutputBuffer() && DS_fn_bSetFilledTo(m_lpDSSecondBuff, 0) &&
              SND_fn_bCheckDSResult(m_lpDSSecondBuff->Play(0, 0, DSBPLAY_LOOPING), "Play(output)");
    if (bOk) {
        // In DirectSound 0 is full volume (values below it attenuate) and, for the pan, the
        // centre.
        m_lpDSSecondBuff->SetVolume(0);
        m_lpDSSecondBuff->SetPan(0);
        g_ulEaxAvailable = 0;
        // EAX is optional: a failure in here leaves bOk alone and the device runs without it.
        if (bByEax && CreateEaxListener()) {
            ULONG ulSlot = 0;
            ULONG ulSource = 0;
            constexpr ULONG kGetSet = KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET;
            // Both the effect slot and the source properties must be readable and writable;
            // support for only one of the two, or only for reading, counts as no EAX.
            if (m_lpEAXListener->QuerySupport(EAXPROPERTYID_EAX_FXSlot0, EAXREVERB_ALLPARAMETERS, &ulSlot) == DS_OK &&
                m_lpEAXListener->QuerySupport(EAXPROPERTYID_EAX_Source, EAXSOURCE_ALLPARAMETERS, &ulSource) == DS_OK &&
                (ulSlot & kGetSet) == kGetSet && (ulSource & kGetSet) == kGetSet) {
                g_ulEaxAvailable = 1;
                SetReverbPreset(nullptr);
                m_ulEaxNotInitialised = 0;
            }
        }
    }
    if (!bOk) {
        ReleaseDevice();
        return false;
    }
    g_ulDeviceCreated = 1;
    return true;
}

// EAX properties are reached through the property set of a 3D secondary buffer, so a tiny mono
// buffer is made just to carry that interface. It is never started here. Objects made before a
// failing step stay until ReleaseDevice.
bool RDSound3D::CreateEaxListener()
{
    WAVEFORMATEX stWave = RD_fn_stPcmFormat(1, 11025);
    DSBUFFERDESC stDesc = {};
    stDesc.dwSize = DS_C_ulBufferDescSize32;
    stDesc.dwFlags = DSBCAPS_CTRL3D;
    stDesc.dwBufferBytes = 1024;
    stDesc.lpwfxFormat = &stWave;
    return SND_fn_bCheckDSResult(g_lpDSObject8->CreateSoundBuffer(&stDesc, &m_pDummyListenerSecondaryBuffer, nullptr),
                                 "CreateSoundBuffer(EAX listener)") &&
           SND_fn_bCheckDSResult(m_pDummyListenerSecondaryBuffer->QueryInterface(
                                     IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&m_pDummy3DBuffer)),
                                 "QueryInterface(IID_IDirectSound3DBuffer)") &&
           SND_fn_bCheckDSResult(m_pDummyListenerSecondaryBuffer->QueryInterface(
                                     IID_IKsPropertySet, reinterpret_cast<void**>(&m_lpEAXListener)),
                                 "QueryInterface(IID_IKsPropertySet)");
}

// Writes silence over the whole ring. A lost buffer is restored and locked once more; a second
// failure is reported and makes the start fail.
bool RDSound3D::ClearOutputBuffer()
{
    void* pPart1 = nullptr;
    void* pPart2 = nullptr;
    DWORD ulBytes1 = 0;
    DWORD ulBytes2 = 0;
    auto lock = [&] {
        return m_lpDSSecondBuff->Lock(0, GetOutputBufferSize(), &pPart1, &ulBytes1, &pPart2, &ulBytes2, 0);
    };
    HRESULT hResult = lock();
    if (hResult == DSERR_BUFFERLOST) {
        m_lpDSSecondBuff->Restore();
        hResult = lock();
    }
    if (!SND_fn_bCheckDSResult(hResult, "Lock(output)"))
        return false;
    std::memset(pPart1, 0, ulBytes1);
    // DirectSound gives a second part only when the locked range wraps round the end of the
    // buffer.
    if (pPart2)
        std::memset(pPart2, 0, ulBytes2);
    return SND_fn_bCheckDSResult(m_lpDSSecondBuff->Unlock(pPart1, ulBytes1, pPart2, ulBytes2), "Unlock(output)");
}

// Needs the mixer thread to be joined already, as it takes over the output ring. It fades the
// mixed output, the stream buffers and the voices, then waits until all of them have been played,
// and returns at once when no output buffer exists or nothing was sounding.
void RDSound3D::FadeOutBeforeRelease()
{
    if (!m_lpDSSecondBuff)
        return;
    u32 ulBusLead = 0;
    const bool bBus = FadeOutputBuffer(&ulBusLead);
    u32 ulEnding = RD_fn_ulFadeOutStreamBuffers();
    u32 ulVoiceFades = RD_fn_ulFadeOutVoices();
    if (!bBus && !ulEnding && !ulVoiceFades)
        return;
    // The fades are played once the device has taken them and what it holds
    // ahead of its play cursor; a device that mixes only when asked (a
    // test's) takes nothing by itself. A device that mixes on its own clock
    // may be late on a loaded machine: it is waited for up to half a second.
    const DS_te_DeviceKind eKind = DS_fn_stGetMachine().m_eKind;
    if (eKind == DS_te_DeviceKind::Loopback || eKind == DS_te_DeviceKind::Scripted)
        return;
    constexpr u32 kLookMs = 5, kMostLooks = 100;
    // 50 ms of output beyond the lead, counted in bytes: for 44100 Hz stereo 44100 * 4 * 50 / 1000
    // = 8820, plus ulBusLead. Widened to 64 bits before multiplying.
    const u64 ullBusDue = static_cast<u64>(m_stFormat.m_ulFrequency) * m_ulBytesPerFrame * 50 / 1000 + ulBusLead;
    u64 ullBusStart = 0, ullBusTaken = 0;
    DS_fn_bGetTakenBytes(m_lpDSSecondBuff, &ullBusStart);
    for (u32 ulLook = 0; ulLook < kMostLooks; ++ulLook) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kLookMs));
        // Update is not running while this waits, so the stream buffers still playing or ending
        // have to be refilled from here for their fades to reach the end.
        RD_fn_vRefillStreamBuffers(RD_C_ulStreamPlaying, RD_C_ulStreamEnding);
        ulEnding = RD_fn_ulStreamBuffersEnding();
        ulVoiceFades = RD_fn_ulVoiceFadesSounding();
        if (!DS_fn_bGetTakenBytes(m_lpDSSecondBuff, &ullBusTaken))
            break;
        // Counted from the position read after the fade was written. When the mixed output held
        // nothing to fade, it does not hold up the wait.
        const bool bBusDone = !bBus || ullBusTaken - ullBusStart >= ullBusDue;
        if (bBusDone && !ulEnding && !ulVoiceFades)
            break;
    }
}

// Returns true only when the fade covered at least one sample that was not silent; a failure also
// returns false, with *pulLead at 0, so the caller does not wait for the mixed output in either
// case.
bool RDSound3D::FadeOutputBuffer(u32* pulLead)
{
    *pulLead = 0;
    u64 ullTaken = 0;
    const u32 ulSize = GetOutputBufferSize();
    // Both sizes are divisors further down, so a zero in either ends the call here.
    if (!m_ulBytesPerFrame || !ulSize || !DS_fn_bGetTakenBytes(m_lpDSSecondBuff, &ullTaken))
        return false;
    // Rounded down to a whole frame so that the fade does not split one: with 4 bytes a frame, 10
    // becomes 8.
    ullTaken -= ullTaken % m_ulBytesPerFrame;
    // Holds the ring's sound from before each fade is written over it: a fade that lands too late
    // must be redone from the mix itself, not from samples already faded.
    auto* pucSaved = static_cast<u8*>(SND_fn_pAlloc(ulSize));
    if (!pucSaved)
        return false;
    // The whole ring from what the device had taken on: the mix queued there
    // kept for the lead, then faded over 10 ms with the stop fade's curve,
    // and silence after, so that nothing older plays (what lies past the mix
    // is a lap old). The device keeps taking while this is written; the fade
    // is written again further on while it took more than the lead
    // (RD_fn_bFadeAheadOfDevice), and once the lead is half the ring, from
    // where the device has got to.
    const u32 ulChannels = m_ulBytesPerFrame / 2;
    const u32 ulFadeFrames = FadeFrames();
    const auto mixed = [&] {
        // The counts are unsigned, so a device that has gone past the last mixed byte must give 0
        // here rather than a huge number; the whole ring is then silenced.
        return m_ullOutputWritten > ullTaken ? (m_ullOutputWritten - ullTaken) / m_ulBytesPerFrame : 0;
    };
    u64 ullMixed = mixed();
    u32 ulLead = 0;
    bool bSounding = false;
    for (u32 ulTry = 0;; ++ulTry) {
        void* apPart[2] = {};
        DWORD aulBytes[2] = {};
        // ullTaken counts bytes since the start and the remainder is the place in the ring: 150000
        // in a ring of 69632 is offset 10736. Locking the full size from there usually wraps,
        // hence the two parts.
        if (!SND_fn_bCheckDSResult(m_lpDSSecondBuff->Lock(static_cast<u32>(ullTaken % ulSize), ulSize, &apPart[0],
                                                          &aulBytes[0], &apPart[1], &aulBytes[1], 0),
                                   "Lock(output)")) {
            SND_fn_vFree(pucSaved);
            return false;
        }
        const u32 ulLeadFrames = ulLead / m_ulBytesPerFrame;
        // Judged afresh on each try, since a longer lead moves the fade to other samples.
        bSounding = false;
        RD_fn_vKeepLockedParts(apPart, aulBytes, pucSaved, false);
        RD_fn_vForEachLockedFrame(apPart, aulBytes, m_ulBytesPerFrame, [&](s16* psFrame, u32 ulFrame) {
            if (ulFrame >= ullMixed)
                std::memset(psFrame, 0, m_ulBytesPerFrame);
            if (ulFrame < ulLeadFrames)
                return;
            for (u32 c = 0; c < ulChannels && ulFrame - ulLeadFrames < ulFadeFrames; ++c)
                bSounding = bSounding || psFrame[c] != 0;
            RD_fn_vFadeFrame(psFrame, ulChannels, ulFrame - ulLeadFrames, ulFadeFrames);
        });
        const u32 ulLeadBefore = ulLead;
        const HRESULT hUnlocked = RD_fn_hLandFadeAheadOfDevice(m_lpDSSecondBuff, ullTaken, &ulLead, ulSize / 2,
                                                               m_ulBytesPerFrame, apPart, aulBytes, pucSaved);
        // DS_OK means the fade landed ahead of the device. S_FALSE counts as unlocked but too
        // late, which calls for another try. Anything else is a failed unlock and is reported.
        const bool bInTime = hUnlocked == DS_OK;
        const bool bUnlocked = hUnlocked == S_FALSE || SND_fn_bCheckDSResult(hUnlocked, "Unlock(output)");
        if (bInTime && bUnlocked)
            break;
        u64 ullNow = 0;
        // Gives up on a failed unlock, on the last try allowed, or when the lead did not grow and
        // the device's position cannot be read. That position is asked for only when the lead
        // stayed the same, which is the one case that needs it.
        if (!bUnlocked || ulTry + 1 == RD_C_ulMostFadeTries ||
            (ulLead == ulLeadBefore && !DS_fn_bGetTakenBytes(m_lpDSSecondBuff, &ullNow))) {
            SND_fn_vFree(pucSaved);
            return false;
        }
        if (ulLead == ulLeadBefore) {
            // The starting point never moves back, and the mix left after it is counted again
            // because mixed() measures from ullTaken.
            ullTaken = std::max(ullTaken, ullNow - ullNow % m_ulBytesPerFrame);
            ullMixed = mixed();
        }
    }
    SND_fn_vFree(pucSaved);
    // The lead, the fade and the silence after it are what the device is to
    // play.
    *pulLead = ulLead;
    // The whole ring was rewritten from ullTaken, so it is filled one full lap ahead: with 150000
    // taken and a ring of 69632 bytes the mark becomes 219632.
    m_ullOutputWritten = ullTaken + ulSize;
    DS_fn_bSetFilledTo(m_lpDSSecondBuff, m_ullOutputWritten);
    return bSounding;
}

// Can run more than once for the same renderer: InitDevice and StartThread call it when they fail,
// and the destructor calls it again. Timers are therefore set back to the no-timer value after
// being destroyed. Buffers are stopped before they are released, and the device object that made
// them goes last.
void RDSound3D::ReleaseDevice()
{
    SND_fn_vDestroyTimer(m_hTransitionTimer);
    m_hTransitionTimer = SND_fn_hNoTimer();
    SND_fn_vDestroyTimer(g_hStreamTimer);
    g_hStreamTimer = SND_fn_hNoTimer();
    RD_fn_vRelease(m_pDummy3DBuffer);
    RD_fn_vRelease(m_lpEAXListener);
    RD_fn_vRelease(m_pDummyListenerSecondaryBuffer);
    if (m_lpDSSecondBuff8)
        m_lpDSSecondBuff8->Stop();
    RD_fn_vRelease(m_lpDSSecondBuff8);
    if (m_lpDSSecondBuff)
        m_lpDSSecondBuff->Stop();
    RD_fn_vRelease(m_lpDSSecondBuff);
    RD_fn_vRelease(m_lpListener3D);
    RD_fn_vRelease(m_lpDSPrimBuff);
    RD_fn_vRelease(g_lpDSObject8);
    g_ulDeviceCreated = 0;
    g_ulEaxAvailable = 0;
}

// ---- the operations of the renderer ----

s32 RDSound3D::Connect(CTool* pInput)
{
    // There is room for one input. Its format must equal the renderer's in sample type, channels
    // and frequency, as nothing here converts; a refusal returns -1 and changes nothing.
    if (!pInput || m_ulInputCount != 0)
        return -1;
    SToolFormat stFormat;
    pInput->GetFormat(&stFormat);
    if (!IsInputFormatCompatible(stFormat))
        return -1;
    ++m_ulInputCount;
    m_pInput = pInput;
    return 0;
}

s32 RDSound3D::Disconnect(s32 lPort)
{
    // The results run the other way from Connect: 1 when the input was removed, 0 when the port is
    // not 0 or nothing was connected.
    if (lPort != 0 || !m_pInput)
        return 0;
    --m_ulInputCount;
    m_pInput = nullptr;
    return 1;
}

bool RDSound3D::IsInputFormatCompatible(const SToolFormat& stFormat)
{
    return stFormat.m_ulSampleType == m_stFormat.m_ulSampleType && stFormat.m_ulChannels == m_stFormat.m_ulChannels &&
           stFormat.m_ulFrequency == m_stFormat.m_ulFrequency;
}

bool RDSound3D::SetSpeakerMode(u32 ulMode)
{
    // An unsupported mode leaves the current one in force.
    if (!IsSpeakerModeSupported(ulMode))
        return false;
    m_ulSpeakerMode = ulMode;
    return true;
}

bool RDSound3D::IsSpeakerModeSupported(u32 ulMode)
{
    return ulMode == 1 || ulMode == 3;
}

u32 RDSound3D::GetSpeakerMode()
{
    return m_ulSpeakerMode;
}

void RDSound3D::GetVoiceLimits(const u32** ppulLimits, u32* pulCount)
{
    // Static because the caller is given its address; every call rewrites it, so a pointer kept
    // from an earlier call shows the newest limit.
    static u32 s_ulLimit;
    s_ulLimit = GetNbAudibleVoices();
    *ppulLimits = &s_ulLimit;
    *pulCount = 1;
}

u32 RDSound3D::GetSpeakerAngleIndex(u32 ulChannel)
{
    if (ulChannel == 1 || ulChannel == 2)
        return 1;
    if (ulChannel == 3 || ulChannel == 4)
        return 4;
    return 0;
}

SndReal RDSound3D::GetLatency()
{
    if (m_fBytesPerSecond <= 0.0f)
        return 0;
    // Bytes waiting divided by bytes per second, scaled so that 65536 is one second: 88200 bytes
    // at 176400 bytes a second give 32768, half a second. The check above avoids dividing by zero
    // before SetFormat has run.
    return static_cast<SndReal>(static_cast<f32>(m_lLatency) / m_fBytesPerSecond * 65536.0f);
}

SndReal RDSound3D::GetUpdatePeriod()
{
    // 25 ms on the same scale, about 1638.
    return static_cast<SndReal>(25.0f / 1000.0f * 65536.0f);
}

u32 RDSound3D::GetNbAudibleVoices()
{
    return ReadDecimalOption(kManagerSection, "NB_AUDIBLE_VOICES", kDefaultAudibleVoices, kMostAudibleVoices,
                             SND_C_ulOptionAudibleVoices);
}

// Stores the number as given; the limit is applied when it is read back, so 600 is written as
// "600" and GetNbAudibleVoices then returns 512. Buffer pools already made do not change.
void RDSound3D::SetNbAudibleVoices(u32 ulCount)
{
    char szValue[16];
    std::snprintf(szValue, sizeof szValue, "%u", ulCount);
    SND_fn_vSetOptions(kManagerSection, "NB_AUDIBLE_VOICES", szValue);
}

s32 RDSound3D::IsEaxAvailable()
{
    return static_cast<s32>(CheckEaxCompatible());
}

// Asking before the device is open shows an error and answers 0, whereas RD_fn_bIsEaxAvailable
// returns the flag without a message.
u32 RDSound3D::CheckEaxCompatible()
{
    if (!g_ulDeviceCreated) {
        SND_fn_vDisplayError(8, "Cannot check if EAX is compatible, DirectSound object is not created yet");
        return 0;
    }
    return g_ulEaxAvailable;
}

// Must succeed before StartThread, which builds the device's buffers from the format kept here.
// Only mono and stereo are taken, and a refused format leaves the one before in place.
bool RDSound3D::SetFormat(const SToolFormat& stFormat)
{
    if (stFormat.m_ulSampleType == SND_C_ulSampleUnset || (stFormat.m_ulChannels != 1 && stFormat.m_ulChannels != 2))
        return false;
    m_stFormat = stFormat;
    m_fBytesPerSecond = static_cast<f32>(stFormat.m_ulChannels * 2 * stFormat.m_ulFrequency);
    return true;
}

// One step of the renderer. The deferred listener and Doppler settings are committed before the
// prepared voices start, so that a new voice is heard from the listener's current place.
void RDSound3D::Update()
{
    RD_fn_vUpdateVoiceBudgets();
    if (m_lpListener3D)
        SND_fn_bCheckDSResult(m_lpListener3D->CommitDeferredSettings(), "CommitDeferredSettings");
    UpdateReverbTransition();
    RD_fn_vStartPreparedVoices();
    RD_fn_vRefillStreamBuffers(RD_C_ulStreamFirstFill, RD_C_ulStreamEnding);
    ++m_ulUpdateCounter;
}

f32 RD_fn_fDopplerFactor(SndReal rFactor)
{
    // 65536 stands for 1.0, so 131072 gives 2.0. DirectSound takes factors from 0 to 10 only:
    // 786432, which is 12.0, is held to 10.
    return std::clamp(static_cast<f32>(rFactor) / 65536.0f, DS3D_MINDOPPLERFACTOR, DS3D_MAXDOPPLERFACTOR);
}

void RDSound3D::SetDopplerFactor(SndReal rFactor)
{
    if (m_lpListener3D)
        SND_fn_bCheckDSResult(m_lpListener3D->SetDopplerFactor(RD_fn_fDopplerFactor(rFactor), DS3D_DEFERRED),
                              "SetDopplerFactor");
}

void RDSound3D::ActivateListener(const SND_st_MicrophoneData* pListener)
{
    if (!m_lpListener3D || m_lListenerState != -1)
        return;
    // The state is -1 while inactive and 1 while active. It must be set before the call below,
    // because SetListener ignores a listener that is not active.
    m_lListenerState = 1;
    SetListener(pListener);
}

// Only the state changes: the device keeps the last listener it was given, and SetListener is
// ignored until the next activation.
void RDSound3D::DeactivateListener()
{
    m_lListenerState = -1;
}

const SND_st_MicrophoneData& RDSound3D::GetListenerCopy()
{
    return g_stListenerCopy;
}

DS3DLISTENER RD_fn_stMakeDSListener(const SND_st_MicrophoneData* pListener)
{
    // DirectSound's z runs the other way.
    DS3DLISTENER stDs = {};
    stDs.dwSize = sizeof stDs;
    if (pListener) {
        const _SND_tdstVectorFloat& p = pListener->m_stPosition;
        const _SND_tdstVectorFloat& v = pListener->m_stVelocity;
        const _SND_tdstVectorFloat& f = pListener->m_stFront;
        _SND_tdstVectorFloat stTop;
        // The top is the vector product of side and front, taken in the engine's axes before any z
        // is turned. Taken from the turned vectors it would point the opposite way, since
        // mirroring one axis reverses a vector product.
        SND_fn_vProduitVectorSnd(&pListener->m_stSide, &f, &stTop);
        // A position of (2, 3, 4) becomes (2, 3, -4); velocity, front and top are turned in the
        // same way.
        stDs.vPosition = {p.x, p.y, -p.z};
        stDs.vVelocity = {v.x, v.y, -v.z};
        stDs.vOrientFront = {f.x, f.y, -f.z};
        stDs.vOrientTop = {stTop.x, stTop.y, -stTop.z};
    } else {
        // Without a listener, position and velocity stay at zero, and these directions are given
        // in DirectSound's axes as they are.
        stDs.vOrientFront = {1.0f, 0.0f, 0.0f};
        stDs.vOrientTop = {0.0f, 0.0f, 1.0f};
    }
    stDs.flDistanceFactor = 1.0f;
    stDs.flRolloffFactor = 1.0f;
    stDs.flDopplerFactor = 1.0f;
    return stDs;
}

void RDSound3D::SetListener(const SND_st_MicrophoneData* pListener)
{
    if (!m_lpListener3D || m_lListenerState != 1)
        return;
    // No listener is kept as an all-zero copy, so that GetListenerCopy does not go on returning
    // the one before.
    g_stListenerCopy = pListener ? *pListener : SND_st_MicrophoneData{};
    g_stListenerVelocity = {};
    if (pListener)
        g_stListenerVelocity = {pListener->m_stVelocity.x, pListener->m_stVelocity.y, -pListener->m_stVelocity.z};
    const DS3DLISTENER stDs = RD_fn_stMakeDSListener(pListener);
    // Deferred, so the change is heard only after the commit in Update, together with any other
    // setting made since the last one.
    SND_fn_bCheckDSResult(m_lpListener3D->SetAllParameters(&stDs, DS3D_DEFERRED), "SetAllParameters");
}
