#pragma once
// The sequence module of a game object (identity 0x2000): the timelines
// attached to the object, owned by the timelines module.
//
// Not built yet: no timeline is ever loaded, so no module is made; a module
// handed in by a caller holds no timelines to release, restart or refresh.
#include "trov/core/trov_types.h"

struct SEQ_st_Module;
struct GAO_st_GameObject;

// Releases the module's timelines and events and frees it.
void SEQ_fn_vReleaseModule(SEQ_st_Module* pModule);
// A copy of the module for another object; null when none can be made.
SEQ_st_Module* SEQ_fn_pstCloneModule(const SEQ_st_Module* pModule, GAO_st_GameObject* pObject);
bool SEQ_fn_bModuleHasTimelines(const SEQ_st_Module* pModule);
// Restarts each timeline instance (object reset).
void SEQ_fn_vRestartModule(SEQ_st_Module* pModule);
// Calls each instance's refresh operation after load.
void SEQ_fn_vRefreshModule(SEQ_st_Module* pModule);
