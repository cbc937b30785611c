#pragma once
// The shader cache's world groups as the world code meets them: the device
// shaders of a world group are released when the world goes. Not built yet:
// there is no shader cache, so no group holds a device shader.
#include "trov/core/trov_types.h"

class GDRV_cl_Driver;

// Releases the device objects of the group's graph shaders that only the
// cache holds (group 255: every group).
void SHC_fn_vReleaseGroupShaders(GDRV_cl_Driver* poDriver, u8 ucWorldGroup);
