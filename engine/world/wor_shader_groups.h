#pragma once
// Shader groups of worlds. The slot of a world's key in the engine state's key
// list is the world's shader group. A newly loaded world's group is queued for
// creation and its device shaders are made one per main-loop turn, so that no
// frame stalls on shader creation; the group of a world that goes is queued
// for release. Until its group is created a world counts as still loading.
#include "engine/foundation/loa_load_buffer.h"
#include "engine/world/wor_containers.h"
#include "trov/core/trov_types.h"

struct ENG_st_EngineState;
struct ENG_st_KeyList;

// The two queues and the creation cursor (the cache slot at which the first
// queued group goes on).
struct WOR_st_ShaderGroupQueues {
    WOR_st_IndexArray m_stCreate;
    u32 m_ulCreateCursor;
    WOR_st_IndexArray m_stRelease;
};
constexpr u32 WOR_C_ulShaderGroupReserve = 4;

// Made when the program starts (4 slots each, cursor 0) and freed when it ends.
void WOR_fn_vInitShaderGroupQueues();
void WOR_fn_vCloseShaderGroupQueues();
const WOR_st_ShaderGroupQueues* WOR_fn_pstGetShaderGroupQueues();

// False only when the key is in the key list and its slot waits in the
// creation queue (true for key -1, without a key list, or for a key not in it).
bool WOR_fn_bShaderGroupReady(BIG_Key ulKey);
// Queues the slot of the key for creation (once); nothing for key -1, without
// a key list or for a key not in it.
void WOR_fn_vQueueShaderGroup(BIG_Key ulKey);
// Queues a group for release (once).
void WOR_fn_vQueueShaderGroupRelease(u32 ulGroup);
// One step of both queues: every queued release, then one shader of the first
// group waiting for creation.
void WOR_fn_vUpdateShaderGroups();

// The 64-bit set of a world key: only the bit of the first entry of the key
// list equal to it; all bits when the key is -1 or not in the list.
void WOR_fn_vGetKeyListBits(u64* pullSet, const ENG_st_KeyList* pList, BIG_Key ulKey);
// State of entry n of the key list: 0 for n of 64 or more, an empty entry
// or a key the key table does not know; 2 for a key stored in an extra pack;
// 1 otherwise.
s32 WOR_fn_lGetKeyListEntryState(u32 ulEntry, const ENG_st_KeyList* pList);
// The union of the key-list sets of every world of the world list, finished
// and pending (worlds without banks skipped); all ones when a world's key is
// not in the key list. Without a key list: 0 for an empty world list, else
// all ones.
void WOR_fn_vGetWorldsBankKeySet(u64* pullSet);
