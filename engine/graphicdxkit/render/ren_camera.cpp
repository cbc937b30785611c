#include "engine/graphicdxkit/render/ren_camera.h"

#include <cstring>

#include "trov/core/trov_memory.h"

// Until the renderer lands a camera is only its record: zeroed, counted.

REN_st_Camera* REN_fn_pstCreateCamera()
{
    auto* pCamera = static_cast<REN_st_Camera*>(ENG_fn_pAlignedAlloc16(sizeof(REN_st_Camera)));
    if (!pCamera)
        return nullptr;
    std::memset(pCamera, 0, sizeof(*pCamera));
    pCamera->m_uwRefCount = 1;
    return pCamera;
}

void REN_fn_vReleaseCamera(REN_st_Camera* pCamera)
{
    if (!pCamera)
        return;
    if (pCamera->m_uwRefCount > 1) {
        --pCamera->m_uwRefCount;
        return;
    }
    ENG_fn_vAlignedFree16(pCamera);
}
