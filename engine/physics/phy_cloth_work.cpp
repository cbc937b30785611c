/*
 * Puts a work record into its starting state, whatever it held before, and ignores a null pointer.
 */
#include "engine/physics/phy_cloth_work.h"

#include "engine/foundation/mth_matrix.h"

void PHY_fn_vInitClothWorkRecord(PHY_st_ClothWork* pRecord)
{
    if (!pRecord)
        return;
    for (ENG_st_Array& stArray : pRecord->m_astArrays)
        stArray = ENG_st_Array{};
    MTH_fn_vSetIdentity(&pRecord->m_stMatrix);
    pRecord->m_ulCount = 0;
    pRecord->m_ulCounter = 0;
}
