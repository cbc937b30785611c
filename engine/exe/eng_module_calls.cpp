#include "engine/exe/eng_module_calls.h"

#include "engine/physics/phy_cloth_work.h"
#include "engine/physics/phy_shapes.h"
#include "engine/world/col_module.h"
#include "engine/world/wor_object_queries.h"

void ENG_fn_vConnectModules()
{
    static constexpr COL_st_HigherCalls kCollision{&PHY_fn_pLoadTriList, &PHY_fn_vReleaseShape,
                                                   &PHY_fn_vInitClothWorkRecord};
    COL_fn_vSetHigherCalls(&kCollision);
    // The AI core offers no arrays and no model tracks yet: queries append
    // nothing and model tests fail until it does.
    WOR_fn_vSetQueryCalls(nullptr);
}
