#include "engine/physics/phy_cloth.h"

// Cloth meshes come with the graphics layer's dynamic buffers; until then a
// cloth draws nothing and keeps no mesh, so its refill has nothing to write.

void* PHY_fn_pCreateClothMesh(PHY_st_Cloth*, GAO_st_Visual*) { return nullptr; }

s32 PHY_fn_lRefillClothMesh(PHY_st_Cloth*) { return 0; }

void PHY_fn_vReleaseClothMesh(PHY_st_Cloth*) {}
