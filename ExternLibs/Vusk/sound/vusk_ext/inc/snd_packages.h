#pragma once
// The package data loading mode: atomic objects come in packages, a pair of
// files "<name>.pk" (common) and "<name>.lpk" (localised) that hold object
// images, the table of streamed sound data kept in separate stream files and
// further package files to read with them. The package manager keeps the
// loaded packages with a reference count each, the streamed-id table the
// stream players ask, and a loader thread that serves queued requests.
// Loading a package places one load request on each of its objects;
// releasing it withdraws them.
//
// Locks: the manager's section guards its maps and its queue. Whoever holds
// both takes the sound lock first; the loader thread reads files outside the
// section and never holds it while an object loads.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"
#include "trov/core/trov_types.h"

#include <vector>

struct SND_st_PackageManager;

// Results a request's callback receives.
enum SND_tdePackageResult : s32 {
    SND_E_PackageFailed = 0,
    SND_E_PackageLoaded = 1,
    SND_E_PackageAlreadyLoaded = 2,  // one more reference taken
};
using SND_tdfnPackageCallback = void (*)(u32 ulPackageId, s32 lResult);

// What one package file placed: its objects' load requests and its
// declarations of streamed ids.
struct SND_st_PackageLists {
    std::vector<u32> m_Objects;
    std::vector<u32> m_Streamed;
};

// Made at the first call; null when it cannot be allocated.
SND_st_PackageManager* SND_fn_pGetPackageManager();

// The project's PACKAGE start: the atomic start, then the loader thread.
bool SND_fn_bPackageModeInit();
// Releases every package, stops the thread, frees the manager and destroys
// the object table.
bool SND_fn_bPackageModeDesInit();
void SND_fn_vStartPackageLoaderThread(SND_st_PackageManager* pManager);
// Waits for the thread to end (its reads fail once it is told to stop, and a
// caller's sound lock is given up while it waits), then empties every map and
// the queue.
void SND_fn_vStopPackageLoaderThread(SND_st_PackageManager* pManager);

// Appends a request; the loader thread calls back with the outcome. False
// when the manager cannot be made.
bool SND_fn_bRequestPackage(u32 ulPackageId, const char* szName, SND_tdfnPackageCallback pfnCallback);
// Takes the first queued request and serves it on the calling thread; false
// when the queue was empty. The loader thread runs it after each wait.
bool SND_fn_bServePackageRequest(SND_st_PackageManager* pManager);

// "<name>.pk" (or ".lpk" when localised) resolved through the data
// directories and read into the lists; 1 or 0.
s32 SND_fn_lLoadPackageFile(SND_st_PackageManager* pManager, const char* szName, bool bLocalised,
                            SND_st_PackageLists* pLists);
// Reads one package file by its resolved name; 1, or 0 with the failure
// reported (12 when it does not open, else 13) and nothing of it left.
s32 SND_fn_lLoadPackage(SND_st_PackageManager* pManager, const char* szFileName, SND_st_PackageLists* pLists);
// Withdraws the lists' load requests and streamed declarations; empties them.
void SND_fn_vUnloadPackageLists(SND_st_PackageManager* pManager, SND_st_PackageLists* pLists);

// One reference less; at 0 both files' lists are unloaded. False when the id
// is not loaded.
bool SND_fn_bReleasePackage(SND_st_PackageManager* pManager, u32 ulPackageId);
void SND_fn_vReleaseAllPackages(SND_st_PackageManager* pManager);
// After a language change: every loaded package's localised file read again.
void SND_fn_vReloadLocalisedPackages();

// The stream file the loaded packages declare for a streamed id; empty when
// none does.
const char* SND_fn_pGetPackageStreamFileName(u32 ulId);
// Its byte position in that file: SND_fn_lGetPackageStreamOffset.
