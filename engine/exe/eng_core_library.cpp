/*
 * Hands Trov its asynchronous settings, keeps the program's references on the library, and owns
 * one block pool through a single file-local pointer that create, delete and get share.
 */
#include "engine/exe/eng_core_library.h"

#include "trov/asynch/trov_asynch_device.h"
#include "trov/core/trov_blockpool.h"
#include "trov/init/trov_init.h"
#include "trov/core/trov_memory.h"

#include <new>

namespace {

// The one block pool of the program; the engine's interned texts take their
// 1024-byte blocks from it.
constexpr u32 kBlockSize = 1024;
constexpr u32 kBlocksPerPage = 16;
constexpr u32 kPageLimit = 0x0FFFFFFF;
constexpr u32 kHeaderGap = 4;
constexpr u32 kTrailer = 4;

Trov::BlockPool* g_poBlockPool = nullptr;

}  // namespace

void ENG_fn_vSetCoreSettings()
{
    Trov::AsynchSettings& stSettings = Trov::GetAsynchSettings();
    stSettings.ulGenericBaseCount = 16;
    stSettings.stDevice.ulMBufCount = 64;
}

void ENG_fn_vAddCoreUser()
{
    Trov::AddLibraryUser();
}

void ENG_fn_vReleaseCoreUser()
{
    Trov::RemoveLibraryUser();
}

void ENG_fn_vCreateBlockPool()
{
    // A second call keeps the pool already there; a failed allocation leaves the pointer null, so
    // a later call tries again.
    if (!g_poBlockPool)
        g_poBlockPool = new (std::nothrow)
            Trov::BlockPool(Trov::GetDefaultAllocator(), kBlockSize, kBlocksPerPage, kPageLimit, kHeaderGap, kTrailer);
}

void ENG_fn_vDeleteBlockPool()
{
    delete g_poBlockPool;
    // Cleared so that a later create builds a new pool.
    g_poBlockPool = nullptr;
}

Trov::BlockPool* ENG_fn_poGetBlockPool()
{
    return g_poBlockPool;
}
