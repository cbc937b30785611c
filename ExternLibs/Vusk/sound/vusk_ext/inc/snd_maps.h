#pragma once
// The map data loading mode and the event-name tables as the project reaches
// them. Neither is built yet: the maps start answers 0 (a MAP project is
// refused) and no event name is found.
#include "trov/core/trov_types.h"

bool SND_fn_bStartMapMode();
// The editor id of an event name in the event-name tables; 0xFFFFFFFF
// (reported) when absent.
u32 SND_fn_ulFindEventNameInTables(const char* szName);
