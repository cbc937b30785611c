// The collision module's records: created by the engine's init, reset per
// world, destroyed by the engine's close.
#include "engine/world/col_module.h"

#include <cstring>

#include "engine/world/col_broad_phase.h"
#include "engine/world/col_disc.h"
#include "trov/core/trov_memory.h"

namespace {

COL_st_HigherCalls s_stCalls{};
COL_st_BroadPhase* s_pstBroadPhase = nullptr;
PHY_st_ClothWork* s_pstClothWork = nullptr;

}  // namespace

void COL_fn_vSetHigherCalls(const COL_st_HigherCalls* pCalls)
{
    s_stCalls = pCalls ? *pCalls : COL_st_HigherCalls{};
}

const COL_st_HigherCalls& COL_fn_stHigherCalls()
{
    return s_stCalls;
}

COL_st_BroadPhase* COL_fn_pstGetBroadPhase()
{
    return s_pstBroadPhase;
}

PHY_st_ClothWork* COL_fn_pstGetClothWork()
{
    return s_pstClothWork;
}

void ENG_fn_vInitCollisionRecords()
{
    if (!s_pstBroadPhase)
        s_pstBroadPhase = COL_fn_pstNewBroadPhase();
    if (!s_pstClothWork) {
        s_pstClothWork = static_cast<PHY_st_ClothWork*>(ENG_fn_pAlignedAlloc16(sizeof(PHY_st_ClothWork)));
        if (s_pstClothWork) {
            std::memset(static_cast<void*>(s_pstClothWork), 0, sizeof(*s_pstClothWork));
            if (s_stCalls.m_pfnInitClothWork)
                s_stCalls.m_pfnInitClothWork(s_pstClothWork);
        }
    }
    COL_fn_vInitDiscRecords();
    LOA_fn_lRegisterType(&COL_fn_pstLoadCollisionMesh, COL_C_uwTypeCollisionMesh);
    LOA_fn_lRegisterType(&COL_fn_pstLoadCollisionMeshList, COL_C_uwTypeCollisionMeshList);
    if (s_stCalls.m_pfnLoadCookedMesh)
        LOA_fn_lRegisterType(s_stCalls.m_pfnLoadCookedMesh, COL_C_uwTypeCookedMesh);
}

void ENG_fn_vCloseCollisionRecords()
{
    COL_fn_vDestroyBroadPhase(s_pstBroadPhase);
    s_pstBroadPhase = nullptr;
    if (s_pstClothWork) {
        for (ENG_st_Array& stArray : s_pstClothWork->m_astArrays)
            ENG_fn_vArrayFree(&stArray);
        ENG_fn_vAlignedFree16(s_pstClothWork);
        s_pstClothWork = nullptr;
    }
    COL_fn_vCloseDiscRecords();
}

// The discs, the areas, the disc world's group pairs and the area links are
// what a world leaves behind here. The broad phase is never touched: objects
// leave it one by one as worlds free them.
void ENG_fn_vResetWorldRecords()
{
    COL_fn_vResetDiscRecords();
}
