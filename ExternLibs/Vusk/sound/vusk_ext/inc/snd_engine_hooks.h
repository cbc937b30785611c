#pragma once
// The engine's hooks that the sound engine calls for memory, error display,
// files and streamed reads: the sound engine never reaches the operating
// system or the core library otherwise. They sit on the core library (its
// default allocator, file system and asynchronous files) and on the engine's
// two archives, reached through the upper-half table: "sndbf:" over
// "sound.big" for files, "strmbf:" over "stream.big" for streams.
//
// Each of the three starters (memory, error display, streams) holds at most
// one reference on the core library's program-wide start count.
// C++ linkage on purpose: Init, Alloc and Free must not meet the C symbols of
// the libraries linked beside the sound engine.
#include "trov/core/trov_types.h"

namespace Trov {
class AsynchFile;
class DeviceStream;
class File;
}  // namespace Trov

// ---- memory ----
// The first start takes a core reference; answers 1.
s32 Init();
// The last stop drops it; nothing when not started.
void Uninit();
// Null when a reserved word is non-zero or there is no default allocator.
// Alignment 0: a plain block. Start the hooks when they are not started.
void* Alloc(u32 ulSize, u32 ulAlignment, u32 ulReserved1, u32 ulReserved2, u32 ulReserved3, const char* szTag,
            u32 ulReserved4, const char* szFile, u32 ulLine);
void* Realloc(void* p, u32 ulSize, u32 ulAlignment, u32 ulReserved1, u32 ulReserved2, const char* szFile,
              u32 ulLine);
// Whatever the alignment; nothing while the hooks are not started.
void Free(void* p, u32 ulAlignment, u32 ulReserved1, u32 ulReserved2, const char* szFile, u32 ulLine);
void* MemCopy(void* pDestination, const void* pSource, u32 ulLength);
void* MemMove(void* pDestination, const void* pSource, u32 ulLength);
void* MemSet(void* pBuffer, s32 lFill, u32 ulLength);
// Times the memory hooks were started.
u32 SND_fn_ulGetSoundMemoryCount();

// The sound engine's own allocation, as every one of its callers makes it.
inline void* SND_fn_pAlloc(u32 ulSize, u32 ulAlignment = 0)
{
    return Alloc(ulSize, ulAlignment, 0, 0, 0, "_NO_TAG_", 0, __FILE__, __LINE__);
}
inline void SND_fn_vFree(void* p)
{
    Free(p, 0, 0, 0, __FILE__, __LINE__);
}

// ---- error display ----
constexpr u32 SND_C_ulErrorCount = 44;
enum : u32 {
    SND_C_ulErrorLevelWarning = 2,
    SND_C_ulErrorLevelError = 3,
};

enum _eDisplayErrorMode : s32 {
    E_DisplayError_Normal = 0,
};

// Once: its own core reference, every error flag set.
void SND_fn_vInitErrorSnd();
void SND_fn_vDesInitErrorSnd();
bool SND_fn_bIsErrorDisplayStarted();
u32 SND_fn_ulGetErrorFlag(u32 ulError);
// Shows nothing and leaves the flags; the number, its text, the message and
// the level go to the core log (information level) for whoever watches.
void SND_fn_vDisplayErrorEx(u32 ulError, const char* szMessage, u32 ulLevel);
// Shows nothing either; the number and message go to the core log.
void SND_fn_vDisplayError(u32 ulError, const char* szMessage);
// Memory ran out in the named face (a standard container could not grow):
// error 10 at error level, "<face>: out of memory".
void SND_fn_vReportOutOfMemory(const char* szFace);
void _snd_assert(const char* szExpression, const char* szFile, u32 ulLine);
void _snd_assert_message(const char* szExpression, const char* szMessage, const char* szFile, u32 ulLine);
void _snd_debugger_output(const char* szText);
// Whether a fault met on every update is to be said now: true the first
// time a (kind, key) pair asks since the error display started, false after
// (true again only when no memory is left to remember it). A kind
// remembers so many keys; the next new one is answered false after one line
// saying that no further fault of the kind is said.
enum : u32 {
    SND_C_ulMostReportKeysPerKind = 4096,
};
enum : u32 {
    SND_C_ulReportEventRollOff = 1,  // key: the event's id
    SND_C_ulReportObjectRollOff,     // key: the object
    SND_C_ulReportPitch,             // key: the voice's sample
    SND_C_ulReportVoice,             // key: the voice's sample
    SND_C_ulReportLoopNotHeld,       // key: the sample whose short loop stays streamed
    SND_C_ulReportMTTChannel,        // keys: the channel id no setting has, the multitrack or event naming it
    SND_C_ulReportStreamPitch,       // key: the streamed resource
    SND_C_ulReportPlayerRefused,     // key: the resource no player could be made for
    SND_C_ulReportDataFormat,        // key: the data format no decoder reads
    SND_C_ulReportChainChannels,     // key: the channel count no chain takes
    SND_C_ulReportOcclusionMaterial, // key: the material id no setting has
    SND_C_ulReportUserBus,           // key: the multitrack whose track asks for the bus
    SND_C_ulReportMarkerKey,         // key: the wave-marker key without callback
    SND_C_ulReportNotificationKey,   // key: the notification key without callback
    SND_C_ulReportCorruptData,       // key: the sound data whose pages are damaged
    SND_C_ulReportLapLength,         // key: the looping multitrack a track's length is not known of
    SND_C_ulReportRefusedHeader,     // key: the sound data whose header no decoder takes
    SND_C_ulReportLoopOfNoFrame,     // key: the sample whose compressed loop decodes to no frame
    SND_C_ulReportResamplerPitch,    // keys: the sound data or multitrack a resampler clamps the pitch of, 1 for a multitrack
    SND_C_ulReportEmptyLoopPart,     // key: the sample whose loop part holds no frame
    SND_C_ulReportTooManyStreams,    // key: the sound data a stream was refused for at the limit
    SND_C_ulReportMemorySeek,        // key: the sound data a seek went past the end of
    SND_C_ulReportDSResult,          // keys: the sample (0: the device's own), the call and its result
    SND_C_ulReportExtraPitch,        // key: the extra-pitch event whose callback gives a pitch below 0
    SND_C_ulReportResourceValue,     // key: the resource of no type asked its duration
    SND_C_ulReportInvalidZone,       // keys: 0, the listener's; else the owner and its zone type's serial
    SND_C_ulReportMultiLayer,        // keys: the multilayer, the fault met in its curves
    SND_C_ulReportThemeMarkers,      // key: the theme whose wave markers could not be updated
    SND_C_ulReportSplitterRead,      // keys: the multitrack a splitter reads for, the fault met at its reads
    SND_C_ulReportCutData,           // key: the sound data whose bytes end before its last page
    SND_C_ulReportHeldOption,        // keys: the options file's setting, the value used for it
    SND_C_ulReportStopCut,           // key: the sample whose voice's stop could not fade
};
// The options file's numeric settings, as the held-option report names them.
enum : u32 { SND_C_ulOptionCacheSize, SND_C_ulOptionAudibleVoices, SND_C_ulOptionOutputFrequency };
bool SND_fn_bFirstReport(u32 ulKind, u32 ulKey);
// The same for a fault about two things at once: each pair of them is said.
bool SND_fn_bFirstReport(u32 ulKind, u32 ulKey, u32 ulSecondKey);
// And about three: a 64-bit key and what it is met with.
bool SND_fn_bFirstReport(u32 ulKind, u32 ulKey, u32 ulSecondKey, u32 ulThirdKey);
// Every pair may be said again (the error display's start and end do it).
void SND_fn_vForgetReports();
// How many times every pair was forgotten: a memory of said faults kept
// elsewhere forgets with them when this changes.
u32 SND_fn_ulGetReportForgettings();
// The error module's text of an error number; null for numbers without one.
const char* SND_fn_szGetErrorText(u32 ulError);

// A guard that sets the display mode for its lifetime.
class SND_DisableDisplayError {
public:
    explicit SND_DisableDisplayError(_eDisplayErrorMode eMode);
    ~SND_DisableDisplayError();
    SND_DisableDisplayError(const SND_DisableDisplayError&) = delete;
    SND_DisableDisplayError& operator=(const SND_DisableDisplayError& other);
    static _eDisplayErrorMode GetDisplayErrorMode();

    static _eDisplayErrorMode ms_eDisplayErrorMode;

private:
    _eDisplayErrorMode m_eSavedMode;
};

// Always 3: the renderer reads it as "do not retry".
s32 SND_fn_iSoundDriverBusy(s32 lCode);

// ---- files ----
using SND_tdhFile = Trov::File*;
// No file (all bits set).
inline SND_tdhFile SND_fn_hNoFile()
{
    return reinterpret_cast<SND_tdhFile>(~static_cast<uintptr_t>(0));
}

constexpr u32 SND_C_ulFilePathSize = 260;

// Opens a sound file of "sndbf:" (inside the language folder when the sound
// context says so) for reading with random access; no file when it cannot.
SND_tdhFile SND_fn_hOpenFileReadSnd(const char* szName);
// Bytes read; 0 on failure.
u32 SND_fn_ulReadFileSnd(SND_tdhFile hFile, u32 ulCount, void* pDestination);
// Origin 0 start, 1 current, 2 end (others as 0); the new position, or -1
// when the file cannot seek (reported Unsupported) or the seek fails.
u32 SND_fn_ulSeekFileSnd(SND_tdhFile hFile, u32 ulOffset, u32 ulOrigin);
void SND_fn_vCloseFileSnd(SND_tdhFile hFile);
char SND_fn_cGetDirectorySeparator();
// "strmbf:" plain, "strmbf:" localised, then "sndbf:" as the sound context says.
u32 SND_fn_bTestFileExistSnd(const char* szName);
// 0 when the file cannot seek.
u32 SND_fn_ulGetFileSize(SND_tdhFile hFile);

// ---- asynchronous streams ----
struct SND_st_StreamAsync {
    u32 m_ulValid;      // the archive file opened
    u32 m_ulRequested;  // length of the current transfer
    u32 m_ulDelivered;  // of the current transfer
    u64 m_ullBase;      // the entry's offset in "stream.big" plus the transfers' starts
    Trov::DeviceStream* m_pReader;
    s32 m_lRate;        // -2: the default chunk
    u32 m_ulChunkSize;
    Trov::AsynchFile* m_pArchive;
    u32 m_ulEntrySize;  // of the file in the archive: readers check their sizes against it
};

using SND_tdhStream = SND_st_StreamAsync*;
inline SND_tdhStream SND_fn_hNoStream()
{
    return reinterpret_cast<SND_tdhStream>(~static_cast<uintptr_t>(0));
}

constexpr s32 SND_C_lDefaultStreamRate = -2;
constexpr u32 SND_C_ulDefaultStreamChunk = 32768;
constexpr u32 SND_C_ulStreamPathSize = 512;

// States of a delivery.
enum SND_tdeStreamState : s32 {
    SND_E_StreamGoesOn = 0,     // all wanted bytes delivered
    SND_E_StreamDone = 1,       // this delivery ends the transfer
    SND_E_StreamTooLarge = 2,   // fewer: more than a chunk can never come whole
    SND_E_StreamEndOfFile = 3,  // fewer: the archive ends
    SND_E_StreamWait = 4,       // nothing yet: ask again later
    SND_E_StreamInvalid = 5,
};

// Once: the buffering factor and a core reference; answers 1.
u32 SND_fn_bInitStreamAsyncSnd(u32 ulUnused, f32 fBufferingFactor);
void SND_fn_vDesInitStreamAsyncSnd();
// No stream when the name is in neither place of the stream archive.
SND_tdhStream SND_fn_hCreateStreamAsyncSnd(const char* szName, s32 lRate);
void SND_fn_vStartStreamAsyncSnd(SND_tdhStream hStream, u32 ulStart, u32 ulLength);
SND_tdeStreamState SND_fn_eSynchStreamAsyncSnd(SND_tdhStream hStream, u32 ulWanted, void* pDestination,
                                               u32* pulDelivered);
u32 SND_fn_bIsLastStreamAsyncDoneSnd(SND_tdhStream hStream);
// Closes the stream and frees its record (SND_fn_vFreeStreamRecord); nothing
// for null or -1.
void SND_fn_vDestroyStreamAsyncSnd(SND_tdhStream hStream);
// Deletes the record's reader when there is one, closes its archive file when
// there is one, and frees the record.
void SND_fn_vFreeStreamRecord(SND_st_StreamAsync* pStream);
