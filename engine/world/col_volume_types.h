#pragma once
// The loaders of collision or detection volumes (type 27118) and lists of
// them (26674), registered at engine initialisation. Entries are read as every
// loader reads them (engine/foundation/loa_types.h).
#include "engine/foundation/loa_types.h"

struct GAO_st_GameObject;

constexpr u16 LOA_C_uwTypeVolume = 27118;
constexpr u16 LOA_C_uwTypeVolumeList = 26674;

void COL_fn_vRegisterVolumeTypes();

// ---------------------------------------------------------------- volumes (27118, 26674)

// A zone record (col_zone_record.h): u16 flags, shape kind, header byte, the
// shape block by kind (copied to the rest shape), bone, second bone (when
// flag bit 0, else 255), two half floats, the trailing block, then the four
// filter words when flag bit 9 is set, else those of the zone's game material
// when it is of kind 3, else 0. An entry with no data gives no object.
void* LOA_fn_pLoadType27118(s32 lIndex, void* pData, u32, u32);
// A zone list (col_zone.h): byte count n, then one skipped byte; its n zones
// are the first n keys of the entry's reference table, each requested with a
// reference into its slot; a key that names no volume entry leaves its slot
// empty. An entry with fewer keys is refused before any request is made.
void* LOA_fn_pLoadType26674(s32 lIndex, void* pData, u32, u32);

// Requests the key into the object's zone-list slot, adding a reference; when
// the request is refused (or the key names no volume list, or the object has
// no extended block), identity bit 0x800 of the object is cleared. False for
// no object.
bool GAO_fn_bLoadExtendedRef(GAO_st_GameObject* pstObject, BIG_Key ulKey);
