// The environment blocks of a game object's record, passed over: the
// environment settings of an environment holder and the camera lens. They
// pass over exactly what ENV_fn_ucReadEnvironmentFrom and
// REN_fn_vReadCameraLens read.
#include "engine/effects/env_environment.h"
#include "engine/foundation/loa_types.h"

u8 ENV_fn_ucSkipEnvironment(LOA_st_LoadBuffer* b)
{
    const u8 ucFlags = LOA_fn_ucReadByte(b);
    const u8 v = (ucFlags & ENV_C_ulFlagCurveVersion) ? LOA_fn_ucReadByte(b) : 0;
    if (ENV_fn_bRefuseNewerEnvironment(b, v))
        return v;
    u32 ulBytes = 4 * 4;        // fog colour, density, start, end
    ulBytes += (3 + 6 * 3) * 4;  // the vector and six colours
    if (v >= 1) {
        ulBytes += 4 * 4;  // masks of the three colour curves and the fog curve
        ulBytes += (v >= 2 ? 4u : 0u) + (v >= 3 ? 4u : 0u);
        // Per slot: the scalar (3), three colour keys, three factors, the
        // fog key, the view parameters (2).
        const u32 ulSlot = (v >= 3 ? 4u : 0u) + 3 * 16 + 3 * 4 + (1 + 4 + 4 + 4 + 4) + (v >= 2 ? 12u : 0u);
        ulBytes += ENV_C_ulCurveKeys * ulSlot;
    }
    if (v >= 4)
        ulBytes += 4;
    LOA_fn_vSkip(b, ulBytes);
    return v;
}

bool ENV_fn_bRefuseNewerEnvironment(LOA_st_LoadBuffer* b, u8 ucVersion)
{
    if (ucVersion <= ENV_C_ucNewestEnvironmentVersion)
        return false;
    // A newer layout may have moved any field: what follows cannot be found,
    // so the entry holding the record is damaged.
    LOA_fn_vReportNewerVersion("environment settings", ucVersion, ENV_C_ucNewestEnvironmentVersion);
    b->m_bOverrun = 1;
    return true;
}

void ENV_fn_vSkipEnvironmentBlock(LOA_st_LoadBuffer* b)
{
    LOA_fn_vSkip(b, ENV_C_ulCameraLensBytes);
}
