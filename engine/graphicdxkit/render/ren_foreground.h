#pragma once
// The foreground list: element records that ask to be drawn over the scene
// (record flag 0x20 or the visual's foreground byte) are kept with what the
// draw needed and replayed after the depth buffer is cleared, so nothing in
// the scene hides them.
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "trov/core/trov_types.h"

struct GAO_st_Visual;
struct GDRV_st_GeometryElement;

// One deferred element record (84 bytes in the engine's 32-bit layout).
// Valid only in the frame that made it: it points at the visual.
struct REN_st_ForegroundDraw {
    const GDRV_st_GeometryElement* m_pstRecord;
    GAO_st_Visual* m_pstVisual;
    REN_st_DrawContext m_stRequest;
    u32 m_ulReserved;  // 0
    u8 m_ucElement;
    // Written and read as the element: the replay's element-LOD cursor is
    // the element itself.
    u8 m_ucElementLod;
    u8 m_ucSubMesh;
    u8 m_ucMorphSet;
    f32 m_fObjectAlpha;
    f32 m_afMorphWeights[4];
    f32 m_afObjectConstant[4];
    f32 m_fDrawTime;
};
