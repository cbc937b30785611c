#pragma once
// Bringing a loaded world back to its starting state: at the end of its
// after-load initialisation (mode 0, included worlds reconciled) and for a
// script's reinitialise request (the mode and flag recorded with it). Every
// engine module's per-world state is reset, every object of the world is
// reset (the objects made at run time leave it), the tables are compacted,
// the included worlds are made to match the world's include keys and the
// exclusive AI mode is let go.
#include "engine/foundation/big_key_manager.h"
#include "trov/core/trov_no_module.h"
#include "trov/core/trov_types.h"

struct NAV_st_NavShape;
struct WOR_st_World;

// The re-initialisation. Mode 0 after loading; a mode above 1 also applies
// the loaded save data; every object reset gets the mode. ucReconcile is set
// after loading.
void WOR_fn_vReinitializeWorldState(WOR_st_World* pWorld, u32 ulMode, u8 ucReconcile);

// Loads the included worlds the world's two include-key lists name and not
// yet there (waiting for those loads), takes out the included worlds the
// second list no longer names and frees the loaded worlds neither names.
// Nothing for an includable world.
void WOR_fn_vReconcileIncludedWorlds(WOR_st_World* pWorld);

// The world's per-world records reset by the engine modules' reset.
void WOR_fn_vResetPerWorldState();

// What the re-initialisation calls of the modules above the world, filled by
// each as it connects itself (the shell fills the modules' reset); each starts as the answer of a module that is not
// there. The three world services at the end are the engine's own while
// null (tests put stand-ins there).
struct WOR_st_ReinitCalls {
    // Every engine module's per-world reset, in the engine's order.
    void (*m_pfnResetModulesForWorld)(u32 ulMode) = ENG_C_stNoModule;
    // The occlusion manager refreshes everything at the next frame.
    void (*m_pfnRefreshOcclusion)() = ENG_C_stNoModule;
    // The environment globals of an ordinary world take their defaults.
    void (*m_pfnWriteDefaultEnvironment)() = ENG_C_stNoModule;
    // A navigation shape's current state from its start state, its points
    // reset, and its graph with bReset.
    void (*m_pfnResetNavShape)(NAV_st_NavShape* pShape, bool bResetGraph) = ENG_C_stNoModule;
    // The camera blend of the first active viewport back to rest.
    void (*m_pfnResetCameraBlend)(WOR_st_World* pWorld) = ENG_C_stNoModule;
    // The world's display commands rebuilt, its per-viewport camera
    // resources released and its view records reset.
    void (*m_pfnRebuildDisplayCommands)(WOR_st_World* pWorld) = ENG_C_stNoModule;
    void (*m_pfnResetViews)(WOR_st_World* pWorld) = ENG_C_stNoModule;
    // The renderer's display lists emptied; every menu closed.
    void (*m_pfnClearDisplayLists)() = ENG_C_stNoModule;
    void (*m_pfnCloseAllMenus)() = ENG_C_stNoModule;

    // Loads a world by key with one reference into the slot (data value 2);
    // false when the load cannot be requested.
    bool (*m_pfnLoadWorld)(BIG_Key ulKey, void** ppSlot) = nullptr;
    void (*m_pfnWaitForLoads)() = nullptr;
    void (*m_pfnRemoveIncludedWorld)(WOR_st_World* pWorld, WOR_st_World* pIncluded) = nullptr;
    void (*m_pfnFreeWorld)(WOR_st_World* pWorld) = nullptr;
};
// Copies the table (null: no module above is connected).
void WOR_fn_vSetReinitCalls(const WOR_st_ReinitCalls* pCalls);
const WOR_st_ReinitCalls& WOR_fn_stReinitCalls();
