#pragma once
// The camera record of a game object (identity 0x4000000): 92 bytes,
// reference counted, owned by the scene renderer.
#include "trov/core/trov_types.h"

struct REN_st_Camera {
    u16 m_uwRefCount;
    u16 m_uwPad;
    u32 m_ulWord1;
    u32 m_aulBody[17];
    u32 m_aulTail[4];  // the four words an object copy takes over
};

// A new camera with one reference.
REN_st_Camera* REN_fn_pstCreateCamera();
// Drops one reference; frees the camera at zero.
void REN_fn_vReleaseCamera(REN_st_Camera* pCamera);
