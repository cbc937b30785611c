#pragma once
// Engine functions that pick, from an AI array of objects, those within reach
// of a point: inside a cone or a sphere, and optionally those a ray from the
// point can see. Passing objects are added to three output arrays (objects,
// distances, scores), the best one at index 0.
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct PHY_st_RayHit;

// The query record AI code passes by address (60 bytes, little-endian).
struct AI_st_ObjectQuery {
    f32 m_afOrigin[3];
    f32 m_afDirection[3];  // unit length; cones only
    f32 m_fMaxDistance;
    f32 m_fSlope;          // tangent of the cone's half-angle
    f32 m_fRadius;         // cones only
    u32 m_ulSkip;          // object passed over, and the one the rays ignore
    u32 m_ulInput;         // array handles: objects in; objects, distances, scores out
    u32 m_ulObjects;
    u32 m_ulDistances;
    u32 m_ulScores;
    u8 m_aucBodies[3];     // bodies of the test points; 255 the object's position
    u8 m_ucOptions;        // AI_C_ucQuery...
};
static_assert(sizeof(AI_st_ObjectQuery) == 60);

constexpr u8 AI_C_ucQuerySight = 0x01;
constexpr u8 AI_C_ucQuerySecondPoint = 0x02;
constexpr u8 AI_C_ucQueryThirdPoint = 0x04;
constexpr u8 AI_C_ucQuerySeeThrough = 0x08;
constexpr u8 AI_C_ucQueryRankByDistance = 0x10;

void AI_fn_vRayConeQuery(const AI_st_ObjectQuery* pQuery);         // id 1606
void AI_fn_vRayConeSightQuery(const AI_st_ObjectQuery* pQuery);    // id 1607
void AI_fn_vRaySphereQuery(const AI_st_ObjectQuery* pQuery);       // id 1608
void AI_fn_vRaySphereSightQuery(const AI_st_ObjectQuery* pQuery);  // id 1609

// A hit that does not block the view: its visibility override (word 4)
// decides first, then the surface kind (word 0).
bool AI_fn_bRaySeeThrough(u16 uwWord4, u16 uwWord0, bool bSeeThrough, bool bHitIsTested);
// The object is seen along a cast's hits (nearest first): the first valid
// hit that blocks is the object itself. -1 when no hit blocks.
s32 AI_fn_lRaySeesObject(const PHY_st_RayHit* pHits, u32 ulCount, const GAO_st_GameObject* pTested, bool bSeeThrough);
