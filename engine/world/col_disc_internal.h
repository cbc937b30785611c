#pragma once
// What the disc collision's files share among themselves.
#include "engine/world/col_disc.h"

// A member's state for one iteration.
struct COL_st_DiscStepState {
    MTH_st_Vector3 m_stPosition;
    MTH_st_Vector3 m_stVelocity;
    MTH_st_Vector3 m_stPositionCorrection;
    MTH_st_Vector3 m_stVelocityCorrection;
    MTH_st_Vector3 m_stWallNormal;
    ENG_st_Array m_stWallHits;  // COL_st_DiscWallHit
    ENG_st_Array m_stDiscHits;  // COL_st_DiscHit
    f32 m_afBoxMin[2];
    f32 m_afBoxMax[2];
    f32 m_fWallTime;
    f32 m_fDiscTime;
    s32 m_lPartner;
};

struct COL_st_DiscWallHit {
    f32 m_afNormal[2];
    f32 m_fValue;  // squared distance, or time
    u32 m_ulSegment;
    const COL_st_DiscWall* m_pstWall;
    MTH_st_Vector3 m_stOffset;  // where the wall's area lies from the disc's
    u16 m_uwTag;
    u8 m_ucFlags;
};

struct COL_st_DiscHit {
    s32 m_lOther;  // member index
    f32 m_fTime;
};

// Every link made.
ENG_st_Array* COL_fn_pstGetLinkArray();
// Whether the disc meets the wall.
inline bool COL_fn_bDiscMeetsWall(const COL_st_Disc* pDisc, const COL_st_DiscWall* pWall)
{
    return (pDisc->m_uwWallMask & pWall->m_uwTag) != 0;
}
// The wall's segment from point i to point i + 1 (closed walls wrap).
u32 COL_fn_ulWallSegments(const COL_st_DiscWall* pWall);
void COL_fn_vWallSegment(const COL_st_DiscWall* pWall, u32 ulSegment, MTH_st_Vector3* pA, MTH_st_Vector3* pB);
