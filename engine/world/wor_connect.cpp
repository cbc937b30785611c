/*
 * Installs the world's vegetation option and plant parameter reader by copying each table,
 * changing one member and writing it back, which keeps the other members' values.
 */
#include "engine/world/wor_connect.h"

#include "engine/graphicdxkit/eng_options.h"
#include "engine/world/gao_bend.h"
#include "engine/world/gao_bend_settings.h"

void WOR_fn_vConnect()
{
    ENG_st_OptionTargets stOptions = ENG_fn_stOptionTargets();
    stOptions.m_pbBendableVegetation = &GAO_g_bBendableVegetation;
    ENG_fn_vSetOptionTargets(&stOptions);

    // Plants read their parameters from their material.
    GAO_st_BendCalls stBend = GAO_fn_stBendCalls();
    stBend.m_pfnGetParameters = &GAO_fn_bReadBendParameters;
    GAO_fn_vSetBendCalls(&stBend);
}
