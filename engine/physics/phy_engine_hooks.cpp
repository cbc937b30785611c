#include "engine/physics/phy_engine_hooks.h"

// The physics module's start and close are the physics world's
// (phy_world.cpp), the cloth pool's are in phy_cloth.cpp.
