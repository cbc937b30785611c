/*
 * Supplies the sound engine with its memory functions, its error log and a filter that lets a
 * repeated fault through once. Init and Uninit count users, joining the core library with the
 * first and leaving it with the last; an allocation starts that count itself when it stands at
 * zero. SND_fn_bFirstReport answers whether a fault is new and leaves the logging to its caller,
 * apart from the notice about a full kind. Its memory of keys lasts until SND_fn_vForgetReports,
 * which both starting the display and stopping a started one call.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"

#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"
#include "trov/init/trov_init.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>

namespace {

u32 g_ulSoundMemoryCount = 0;

bool g_bErrorDisplayStarted = false;
u32 g_aulErrorFlags[SND_C_ulErrorCount] = {};

struct ErrorText {
    u32 m_ulNumber;
    const char* m_szText;
};

// Number 18 has none; the list ends with 0xFFFF.
const ErrorText g_astErrorTexts[] = {
    {0, "Sound Engine Fatal Error"},
    {1, "Cannot allocate main memory-block for sound engine"},
    {2, "Possible DeadLock with Sound Engine"},
    {3, "Detected Re-entrance in SoundLibrary"},
    {4, "Sound Engine cannot be used before initialization"},
    {5, "Sound Engine cannot be runned on this Machine. Missing component:"},
    {6, " text of the error # E_uwSndFatalError4"},
    {7, "Start of warning (this string should never be called)"},
    {8, "Warning: an error occured in SND library"},
    {9, "This sound file is obsolet"},
    {10, "Cannot allocate memory for sound data"},
    {11, "Cannot (re)allocate memory for sound data"},
    {12, "Cannot open file"},
    {13, "Error reading file"},
    {14, "INI file for Sound options cannot be found"},
    {15, "error while loading from script "},
    {16, "Cannot dynamically resolve function "},
    {17, "Cannot load DLL "},
    {19, "Missing Windows-Resource for Sound Library"},
    {20, "Resource has not been loaded"},
    {21, "Too many Events for SOUND3D "},
    {22, "Invalid type of Sound Event "},
    {23, "Too many Voices for RODEVIV "},
    {24, "Invalid type of Sound Resource "},
    {25, "Too many Voices for SNDSEQ"},
    {26, "Too many Voices for SNDXD "},
    {27, "Too many Voices for SNDSwitch"},
    {28, "Too many Voices for SNDSplits"},
    {29, "Invalid dynamic parameters for resource "},
    {30, "Invalid static parameters for resource "},
    {31, "Multi-threading not allowed with SoundLibrary"},
    {32, "Problem with your sound card"},
    {33, "Cannot create Wave thread"},
    {34, "Cannot create thread"},
    {35, "Cannot create user bank"},
    {36, "Mixer : No mixer available"},
    {37, "Mixer : No mixer Id available"},
    {38, "Mixer : Open command"},
    {39, "Mixer : Getcaps command"},
    {40, "Mixer : close command"},
    {41, "Sound Event is in no sound bank"},
    {42, "Bank containing sound event is not loaded"},
    {0xFFFF, nullptr},
};

// The core library's allocator once it has been started; null before.
Trov::Allocator* DefaultAllocator()
{
    // The default slot reads NoSlot as long as no allocator is set there, so it has to be compared
    // before it is used as an index.
    Trov::MemoryManager* pManager = Trov::GetMemoryManager();
    const u8 ucSlot = pManager->GetDefaultSlot();
    return ucSlot == Trov::MemoryManager::NoSlot ? nullptr : pManager->GetSlot(ucSlot);
}

}  // namespace

// ---- memory ----

s32 Init()
{
    // Only the step from 0 to 1 registers with the core library. Three calls of Init therefore
    // make one library user, and it takes three calls of Uninit to remove it.
    if (g_ulSoundMemoryCount == 0)
        Trov::AddLibraryUser();
    ++g_ulSoundMemoryCount;
    return 1;
}

void Uninit()
{
    // A surplus call must stop here: taking one from zero would wrap the unsigned count to
    // 0xFFFFFFFF, and the next Init would no longer register.
    if (g_ulSoundMemoryCount == 0)
        return;
    if (--g_ulSoundMemoryCount == 0)
        Trov::RemoveLibraryUser();
}

u32 SND_fn_ulGetSoundMemoryCount()
{
    return g_ulSoundMemoryCount;
}

namespace {

// The allocator for a request of the memory hooks, starting them when nothing
// did; null for a refused request (which starts nothing) or without one.
Trov::Allocator* AllocatorFor(u32 ulReserved1, u32 ulReserved2)
{
    if (ulReserved1 || ulReserved2)
        return nullptr;
    // The count of one made here belongs to no caller of Init, so it stays until an Uninit takes
    // it away.
    if (g_ulSoundMemoryCount == 0)
        Init();
    return DefaultAllocator();
}

}  // namespace

void* Alloc(u32 ulSize, u32 ulAlignment, u32 ulReserved1, u32 ulReserved2, u32, const char*, u32, const char*, u32)
{
    Trov::Allocator* pAllocator = AllocatorFor(ulReserved1, ulReserved2);
    if (!pAllocator)
        return nullptr;
    // Alignment 0 means no special alignment and goes to the plain allocator call.
    return ulAlignment ? pAllocator->AllocAligned(ulSize, ulAlignment) : pAllocator->Alloc(ulSize);
}

void* Realloc(void* p, u32 ulSize, u32 ulAlignment, u32 ulReserved1, u32 ulReserved2, const char*, u32)
{
    Trov::Allocator* pAllocator = AllocatorFor(ulReserved1, ulReserved2);
    if (!pAllocator)
        return nullptr;
    return ulAlignment ? pAllocator->ReallocAligned(p, ulSize, ulAlignment) : pAllocator->Realloc(p, ulSize);
}

void Free(void* p, u32, u32 ulReserved1, u32 ulReserved2, const char*, u32)
{
    // Unlike the allocating hooks, this one does not start the count. A block that comes back
    // while the count is zero, or with a reserved value set, is left as it is.
    if (g_ulSoundMemoryCount == 0 || ulReserved1 || ulReserved2)
        return;
    if (Trov::Allocator* pAllocator = DefaultAllocator())
        pAllocator->Free(p);
}

void* MemCopy(void* pDestination, const void* pSource, u32 ulLength)
{
    // The two ranges must not overlap; MemMove is the one to use when they may.
    return std::memcpy(pDestination, pSource, ulLength);
}

void* MemMove(void* pDestination, const void* pSource, u32 ulLength)
{
    return std::memmove(pDestination, pSource, ulLength);
}

void* MemSet(void* pBuffer, s32 lFill, u32 ulLength)
{
    return std::memset(pBuffer, lFill & 0xFF, ulLength);
}

// ---- error display ----

_eDisplayErrorMode SND_DisableDisplayError::ms_eDisplayErrorMode = E_DisplayError_Normal;

namespace {

// Guards g_Reported and g_KeysOfKind together, since the count of a kind has to match the keys
// stored for it.
std::mutex g_ReportLock;
// Every (kind, key) pair said since the display started: a fault met on
// every update of one sound is said once however many others come between.
struct ReportKey {
    // Shorter reports fill the missing keys with 0, so a report of kind 4 with key 7 is the same
    // entry as one with keys 7, 0, 0.
    u32 m_ulKind;
    u32 m_ulKey;
    u32 m_ulSecondKey;
    u32 m_ulThirdKey;
    bool operator==(const ReportKey& other) const
    {
        return m_ulKind == other.m_ulKind && m_ulKey == other.m_ulKey && m_ulSecondKey == other.m_ulSecondKey &&
               m_ulThirdKey == other.m_ulThirdKey;
    }
};
struct ReportKeyHash {
    size_t operator()(const ReportKey& k) const
    {
        // Packs the four values into two 64-bit halves. The multiplication keeps equal halves from
        // cancelling in the XOR: without it a key such as (1, 2, 1, 2) would hash to 0, like every
        // other key with two equal halves.
        return std::hash<u64>()(u64(k.m_ulKind) << 32 | k.m_ulKey) ^
               ((std::hash<u64>()(u64(k.m_ulSecondKey) << 32 | k.m_ulThirdKey)) * 0x9E3779B97F4A7C15ull);
    }
};
std::unordered_set<ReportKey, ReportKeyHash> g_Reported;
// The keys remembered of each kind: some keys come from the game, not the
// data, and a caller making up new ones must not grow the memory forever.
std::unordered_map<u32, u32> g_KeysOfKind;
// Bumped at each forgetting, for the memories kept elsewhere.
std::atomic<u32> g_ulForgettings{0};

}  // namespace

void SND_fn_vForgetReports()
{
    const std::lock_guard<std::mutex> lock(g_ReportLock);
    g_Reported.clear();
    g_KeysOfKind.clear();
    // Relaxed order is enough because the number publishes no other data; a reader compares it
    // with the value it saw before.
    g_ulForgettings.fetch_add(1, std::memory_order_relaxed);
}

u32 SND_fn_ulGetReportForgettings()
{
    return g_ulForgettings.load(std::memory_order_relaxed);
}

bool SND_fn_bFirstReport(u32 ulKind, u32 ulKey)
{
    return SND_fn_bFirstReport(ulKind, ulKey, 0);
}

bool SND_fn_bFirstReport(u32 ulKind, u32 ulKey, u32 ulSecondKey)
{
    return SND_fn_bFirstReport(ulKind, ulKey, ulSecondKey, 0);
}

bool SND_fn_bFirstReport(u32 ulKind, u32 ulKey, u32 ulSecondKey, u32 ulThirdKey)
{
    {
        // The inner block ends the lock before the notice below is logged. The mutex is not
        // recursive, so a report made from within the logging would otherwise block on it.
        const std::lock_guard<std::mutex> lock(g_ReportLock);
        try {
            const ReportKey stKey = {ulKind, ulKey, ulSecondKey, ulThirdKey};
            if (g_Reported.count(stKey))
                return false;
            // The count runs one past the limit to mark that the notice went out. With a limit of
            // N, new keys 1 to N return true, key N+1 raises the count to N+1 and leads to the
            // notice, and later new keys stop at the first test.
            u32& rulKeys = g_KeysOfKind[ulKind];
            if (rulKeys > SND_C_ulMostReportKeysPerKind)
                return false;
            if (rulKeys == SND_C_ulMostReportKeysPerKind) {
                // Said once, then nothing more of the kind until forgotten.
                ++rulKeys;
            } else {
                // Insertion comes before the increment, so a failed allocation leaves the kind's
                // count unchanged.
                g_Reported.insert(stKey);
                ++rulKeys;
                return true;
            }
        } catch (const std::bad_alloc&) {
            // Said again rather than never.
            return true;
        }
    }
    char szText[192];
    std::snprintf(szText, sizeof szText,
                  "%u different faults of kind %u were said since the error display started: further ones of that "
                  "kind are not said.",
                  SND_C_ulMostReportKeysPerKind, ulKind);
    SND_fn_vDisplayErrorEx(30, szText, SND_C_ulErrorLevelWarning);
    return false;
}

void SND_fn_vInitErrorSnd()
{
    // Forgetting comes before the test, so calling this on a started display still lets earlier
    // faults be said again.
    SND_fn_vForgetReports();
    if (g_bErrorDisplayStarted)
        return;
    Trov::AddLibraryUser();
    for (u32& ulFlag : g_aulErrorFlags)
        ulFlag = 1;
    g_bErrorDisplayStarted = true;
}

void SND_fn_vDesInitErrorSnd()
{
    if (!g_bErrorDisplayStarted)
        return;
    Trov::RemoveLibraryUser();
    g_bErrorDisplayStarted = false;
    SND_fn_vForgetReports();
}

bool SND_fn_bIsErrorDisplayStarted()
{
    return g_bErrorDisplayStarted;
}

u32 SND_fn_ulGetErrorFlag(u32 ulError)
{
    return ulError < SND_C_ulErrorCount ? g_aulErrorFlags[ulError] : 0;
}

const char* SND_fn_szGetErrorText(u32 ulError)
{
    // The end mark is tested before the number is compared, so asking for 0xFFFF gives null, as
    // does 18 or an unlisted number.
    for (const ErrorText* p = g_astErrorTexts; p->m_ulNumber != 0xFFFF; ++p)
        if (p->m_ulNumber == ulError)
            return p->m_szText;
    return nullptr;
}

void SND_fn_vDisplayErrorEx(u32 ulError, const char* szMessage, u32 ulLevel)
{
    // Nothing is shown to the player; the log keeps what the engine reported.
    const char* szText = SND_fn_szGetErrorText(ulError);
    // Null texts are replaced by empty ones because printing a null pointer with %s is undefined.
    Trov::LogF(Trov::LogInfo, "Sound error %u (%s), level %u: %s\n", ulError, szText ? szText : "",
               ulLevel, szMessage ? szMessage : "");
}

void SND_fn_vDisplayError(u32 ulError, const char* szMessage)
{
    Trov::LogF(Trov::LogInfo, "Sound error %u: %s\n", ulError, szMessage ? szMessage : "");
}

void SND_fn_vReportOutOfMemory(const char* szFace)
{
    char szText[256];
    // The text is built on the stack, as there may be no heap left to take it from; a longer one
    // is cut to 255 characters.
    std::snprintf(szText, sizeof szText, "%s: out of memory", szFace ? szFace : "?");
    SND_fn_vDisplayErrorEx(10, szText, SND_C_ulErrorLevelError);
}
void _snd_assert(const char*, const char*, u32) {}
void _snd_assert_message(const char*, const char*, const char*, u32) {}
void _snd_debugger_output(const char*) {}

// Saves the current mode for the destructor to put back. The mode is one static value, so nested
// guards must end in reverse order, or an outer mode is restored too early.
SND_DisableDisplayError::SND_DisableDisplayError(_eDisplayErrorMode eMode) : m_eSavedMode(ms_eDisplayErrorMode)
{
    ms_eDisplayErrorMode = eMode;
}

SND_DisableDisplayError::~SND_DisableDisplayError()
{
    ms_eDisplayErrorMode = m_eSavedMode;
}

SND_DisableDisplayError& SND_DisableDisplayError::operator=(const SND_DisableDisplayError& other)
{
    // Copies the mode to be restored and leaves the current one alone: from here on this guard's
    // destructor puts back what the other guard had saved.
    m_eSavedMode = other.m_eSavedMode;
    return *this;
}

_eDisplayErrorMode SND_DisableDisplayError::GetDisplayErrorMode()
{
    return ms_eDisplayErrorMode;
}

s32 SND_fn_iSoundDriverBusy(s32)
{
    return 3;
}
