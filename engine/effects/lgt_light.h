#pragma once
// The light record of a game object (identity 0x4000): 1,796 bytes owned by
// the effects subsystem. The game-object code creates, copies and frees it,
// points it at the object's placement and reads it with the object.
#include "engine/world/wor_module_records.h"
#include "trov/core/trov_types.h"

struct GEO_st_Box;
struct GAO_st_GameObject;

// A new, initialised light; null when it cannot be allocated.
LGT_st_Light* LGT_fn_pstCreateLight();
void LGT_fn_vFreeLight(LGT_st_Light* pLight);
LGT_st_Light* LGT_fn_pstCopyLight(GAO_st_GameObject* pObject, LGT_st_Light* pDest, const LGT_st_Light* pSource);
LGT_st_Light* LGT_fn_pstSetupLightColour(LGT_st_Light* pLight);
// Reads a light record from the load buffer; false when nothing was read.
bool LGT_fn_bReadLight(u32* pulVersion, LGT_st_Light* pLight);
// The light's projection box; false when it has none.
bool LGT_fn_bComputeLightProjection(const LGT_st_Light* pLight, GEO_st_Box* pBox);
