#include "engine/exe/eng_module_calls.h"

#include "engine/ai/ai_object.h"
#include "engine/physics/phy_cloth_work.h"
#include "engine/physics/phy_shapes.h"
#include "engine/world/col_module.h"
#include "engine/world/wor_object_queries.h"

void ENG_fn_vConnectModules()
{
    static constexpr COL_st_HigherCalls kCollision{&PHY_fn_pLoadTriList, &PHY_fn_vReleaseShape,
                                                   &PHY_fn_vInitClothWorkRecord};
    COL_fn_vSetHigherCalls(&kCollision);
    // The AI core offers no arrays yet: queries append nothing until it does.
    static constexpr WOR_st_QueryCalls kQueries{nullptr, nullptr, &AI_fn_ucFindTrackOfModel, &AI_fn_ucFindModel};
    WOR_fn_vSetQueryCalls(&kQueries);
}
