#pragma once
// The impact-decal manager: decal types (a texture pair and five
// parameters), decals kept as rows with their quads on index free lists,
// their ageing, fading and removal, and the per-frame build that writes every
// visible decal into one of two dynamic vertex buffers for the renderer's
// decal pass. One manager exists (ENV_fn_pstGetDecalManager); it is made
// after the device and goes before it.
#include "engine/foundation/eng_array.h"
#include "engine/foundation/mth_types.h"
#include "engine/graphicdxkit/render/ren_render.h"

struct GAO_st_GameObject;
struct GAO_st_Visual;
struct PHY_st_HitRecord;
struct GDRV_st_Buffer;
struct MAT_st_Material;
struct PHY_st_ShapeRecord;
struct TEX_st_Texture;

constexpr u32 ENV_C_ulDecalBufferBytes = 384000;
constexpr u32 ENV_C_ulDecalBufferVertices = 8000;
constexpr u32 ENV_C_ulDecalPurgeRows = 2000;
constexpr u32 ENV_C_ulDecalScratch = 500;
// A visual below this visibility is not drawn and its decals age faster.
constexpr u8 ENV_C_ucDecalVisible = 251;

// Row flags.
constexpr u8 ENV_C_ucDecalBodySpace = 0x1;  // quads stored in the space of a moving body
constexpr u8 ENV_C_ucDecalSplat = 0x2;

// Quad shapes.
constexpr s32 ENV_C_lDecalQuad = 0;
constexpr s32 ENV_C_lDecalTriangle = 1;

struct ENV_st_DecalGroup {
    s32 m_lHead;        // the first type registered with the texture pair
    u16 m_uwFirst;      // first position in the order array
    u16 m_uwCount;      // types of the group
};

struct ENV_st_DecalType {
    s32 m_lHead;                     // its group's head (its own index for a head)
    TEX_st_Texture* m_pstFirst;      // head only, counted
    TEX_st_Texture* m_pstSecond;     // head only, counted; may be null
    f32 m_fSize;
    f32 m_fJitter;
    f32 m_fLifetime;
    f32 m_fFadeTime;
    f32 m_fFadeRate;                 // 1 / fade time
    u8 m_bAdditive;
    u32 m_aulVertexCounts[2];        // head only: written by the last build, by buffer
    u32 m_ulRowCount;                // head only: live rows of the group
    u8 m_ucColourShift;              // head only
};

// The vertex format of the buffers too (stride 48).
struct ENV_st_DecalVertex {
    MTH_st_Vector3 m_stPosition;
    // Byte 0 a random value v, byte 1 (v >> colour shift) + 32, byte 2 the
    // decal's own opacity, byte 3 the drawn alpha.
    u32 m_ulColour;
    f32 m_fU, m_fV;
    MTH_st_Vector3 m_stNormal;
    MTH_st_Vector3 m_stTangent;
};
static_assert(sizeof(ENV_st_DecalVertex) == 48, "the decal vertex is the buffers' 48-byte vertex");

struct ENV_st_DecalQuad {
    ENV_st_DecalVertex m_astVertices[4];
    s32 m_lShape;      // ENV_C_lDecalQuad or ENV_C_lDecalTriangle
    s32 m_lPrevious;
    s32 m_lNext;       // of the row's list or of the free list
};

struct ENV_st_DecalRow {
    GAO_st_Visual* m_pstOwner;    // null for a free row
    u32 m_ulId;                   // every row of one decal has it
    s32 m_lType;
    f32 m_fLife;                  // -1 in a free row
    s32 m_lPrevious;              // in the owner's chain
    s32 m_lNext;                  // in the owner's chain, or the next free row
    s32 m_lFirstQuad;
    PHY_st_ShapeRecord* m_pstShape;  // the physics shape the decal follows
    u8 m_ucFlags;
    u8 m_ucKind;
};

// A deferred clipping request (the placement code's): the clipping of a
// decal on a moving body waits for the frame task "Impact manager".
struct ENV_st_DecalPending {
    GAO_st_GameObject* m_pstObject;
    s32 m_lRow;
    s32 m_lTriangle;
    u8 m_ucZone;
    u8 m_ucBody;
    u8 m_ucCornerMask;  // bit k: corner k lies outside the hit triangle
};

// A collision mesh as the placement reads it: three floats a vertex, three
// vertex indices a triangle, in the object's (or body's) own space.
struct ENV_st_DecalMesh {
    const f32* m_pfVertices;
    const u32* m_pulTriangles;
    u32 m_ulTriangles;
};
// The entry edge of a walk's first triangle: none.
constexpr u32 ENV_C_ulNoEntryEdge = 10;

struct ENV_st_DecalManager {
    ENG_st_Array m_stGroups;    // ENV_st_DecalGroup
    ENG_st_Array m_stOrder;     // s32 type indices, a group's types together
    ENG_st_Array m_stTypes;     // ENV_st_DecalType
    ENG_st_Array m_stRows;      // ENV_st_DecalRow; free rows stay
    ENG_st_Array m_stQuads;     // ENV_st_DecalQuad; free quads stay
    ENG_st_Array m_stPending;   // ENV_st_DecalPending
    s32 m_alScratch[ENV_C_ulDecalScratch];
    s32 m_lQuadFree;
    s32 m_lRowFree;
    s32 m_lCurrentBuffer;       // the buffer the next build writes
    GDRV_st_Buffer* m_apstBuffers[2];
    u32 m_ulWritten;  // vertices of the last build; the draw goes by each type's own counts
    u32 m_ulIdCounter;
    u32 m_ulHighWater;
    u32 m_ulLiveRows;
    f32 m_fPressure;
    u8 m_bFrozen;
    // What the renderer's decal pass reads, kept in step by the build: one
    // batch per group, the parity of the buffer last written.
    ENG_st_Array m_stBatches;   // PAR_st_DecalBatch
    PAR_st_ImpactManager m_stView;
};

// ---- the manager
// Made with 10 free rows and 20 free quads and its two buffers (a buffer the
// device refuses stays null); null when out of memory. It becomes the one
// ENV_fn_pstGetDecalManager answers.
ENV_st_DecalManager* ENV_fn_pstCreateDecalManager();
void ENV_fn_vFreeDecalManager(ENV_st_DecalManager* pstManager);
ENV_st_DecalManager* ENV_fn_pstGetDecalManager();
// The device listener's pair (context: the manager).
void ENV_fn_vReleaseDecalBuffers(void* pManager);
void ENV_fn_vRestoreDecalBuffers(void* pManager);
// True while the manager exists.
bool ENV_fn_bDecalModuleRunning();

// The decal pass's shaders, asked for through the shader cache (at the
// manager's creation) and given back (at its free).
void ENV_fn_vCompileDecalShaders(ENV_st_DecalManager* pstManager);
void ENV_fn_vReleaseDecalShaders(ENV_st_DecalManager* pstManager);

// ---- types
// The type of a material's texture pair (layer 0, and layer 1 when there
// are two or more layers) and the parameters; -1 when the material has no
// layer or a needed layer shows no texture.
s32 ENV_fn_lRegisterDecalType(ENV_st_DecalManager* pstManager, MAT_st_Material* pstMaterial, f32 fSize, f32 fJitter,
                              f32 fLifetime, f32 fFadeTime, u8 bAdditive);
// Drops the textures and empties the types, groups and order; rows keep their
// type indices.
void ENV_fn_vClearDecalTypes(ENV_st_DecalManager* pstManager);
// The registered type of an index, or null.
ENV_st_DecalType* ENV_fn_pstGetDecalType(const ENV_st_DecalManager* pstManager, s32 lType);

// ---- rows and quads
// A live row at the head of the owner's chain, with a new id when asked; -1
// for a type index that names no registered type, or out of memory.
s32 ENV_fn_lAllocDecalRow(ENV_st_DecalManager* pstManager, GAO_st_Visual* pstOwner, s32 lType, u8 bNewId, u8 ucKind);
// A quad at the head of the row's list; null for a row that is not live or
// out of memory.
ENV_st_DecalQuad* ENV_fn_pstAllocDecalQuad(ENV_st_DecalManager* pstManager, s32 lRow, s32 lShape);
// Frees a live row and its quads; a free row is left alone.
void ENV_fn_vRemoveDecalRow(ENV_st_DecalManager* pstManager, s32 lRow);
// Frees one row to make room (the placement code's, at 2000 live rows).
void ENV_fn_vPurgeDecals(ENV_st_DecalManager* pstManager);
ENV_st_DecalRow* ENV_fn_pstGetDecalRow(const ENV_st_DecalManager* pstManager, s32 lRow);

// ---- removal; an owner is the first row of its chain (nothing when negative)
void ENV_fn_vRemoveOwnerDecals(s32 lHead);
s32 ENV_fn_lRemoveOwnerDecalsByKind(s32 lHead, u8 ucKind);
void ENV_fn_vRemoveOwnerDecalByKey(s32 lHead, u32 ulId);
// Frees the first row of the chain with the id only when its kind matches.
void ENV_fn_vRemoveOwnerDecalByKeyKind(s32 lHead, u32 ulId, u8 ucKind);
void ENV_fn_vRemoveDecalsByKey(ENV_st_DecalManager* pstManager, u32 ulId);
// Every row in index order, and the pending list emptied.
void ENV_fn_vRemoveAllDecalRows(ENV_st_DecalManager* pstManager);
void ENV_fn_vFreezeDecals(ENV_st_DecalManager* pstManager, u8 bFrozen);

// ---- the per-frame build (dt in seconds)
void ENV_fn_vBuildDecalGeometry(f32 fDt);
// The manager's record as the renderer's decal pass reads it; null without
// a manager.
PAR_st_ImpactManager* PAR_fn_pstGetImpactManager();
// The transform the owner's visual holds: its matrix, or its bare position.
MTH_st_Matrix ENV_fn_stDecalOwnerTransform(const GAO_st_Visual* pstOwner);

// ---- placement
// One quad centred on the hit, clipped at the edges of the mesh around the
// hit triangle; its id, 0 when no decal was made (and no row is left).
u32 ENV_fn_lCreateImpactDecal(ENV_st_DecalManager* pstManager, const PHY_st_HitRecord* pstHit, s32 lType, u8 ucKind);
// A splat: the type's texture projected from the source through the centre
// onto every triangle within reach of the visible objects near the centre;
// its id (every triangle of it has one), 0 when no triangle took it.
u32 ENV_fn_lCreateSplatDecal(ENV_st_DecalManager* pstManager, const MTH_st_Vector3* pCentre,
                             const MTH_st_Vector3* pSource, s32 lType, u8 ucKind);
// The 2D tests of the splat (points as {u, w}): segments that cross or
// touch; a point inside a triangle of three points.
bool ENV_fn_bSegmentsCross(const f32 a[2], const f32 b[2], const f32 c[2], const f32 d[2]);
bool ENV_fn_bPointInTriangle2D(f32 fU, f32 fW, const f32* pfTriangle);
// The frame task "Impact manager": the deferred clippings, then the list
// emptied.
void ENV_fn_vClipDeferredDecals();
// Older decals of the row's type on its owner that overlap the new quad
// (normals within 0.95, centres closer than fSize).
s32 ENV_fn_lCountDecalOverlaps(const ENV_st_DecalManager* pstManager, s32 lRow, f32 fSize);

// ---- the geometry of placement
// The decal's tangent and bitangent on a surface of normal N, jittered;
// answers the size factor.
f32 ENV_fn_fBuildDecalFrame(f32 fJitter, const MTH_st_Vector3* pN, MTH_st_Vector3* pT, MTH_st_Vector3* pB);
// Side tests against the edge E0 E1 of a triangle whose third vertex is O;
// false for an edge of no length.
bool ENV_fn_bOnInnerSide(const MTH_st_Vector3* pP, const MTH_st_Vector3* pE0, const MTH_st_Vector3* pE1,
                         const MTH_st_Vector3* pO);
bool ENV_fn_bInsideEdgeBy(const MTH_st_Vector3* pP, const MTH_st_Vector3* pE0, const MTH_st_Vector3* pE1,
                          const MTH_st_Vector3* pO, f32 fDistance);
// Where the decal edge A B meets the edge's line (0 at the inner end, 1 at
// the outer); with bClip and 0 < t < 1 the outer end moves onto it, its
// coordinates with it, and its opacity becomes (1 - |cos|)^2.
f32 ENV_fn_fClipDecalEdge(ENV_st_DecalVertex* pA, ENV_st_DecalVertex* pB, const MTH_st_Vector3* pE0,
                          const MTH_st_Vector3* pE1, const MTH_st_Vector3* pO, bool bClip, f32 fCos);
// Walks the decal edge A B from the triangle across the mesh (every
// triangle a neighbour candidate, or those of the list), at most ten deep.
void ENV_fn_vWalkDecalEdge(ENV_st_DecalVertex* pA, ENV_st_DecalVertex* pB, const ENV_st_DecalMesh* pMesh,
                           s32 lTriangle);
void ENV_fn_vWalkDecalEdgeInList(ENV_st_DecalVertex* pA, ENV_st_DecalVertex* pB, const ENV_st_DecalMesh* pMesh,
                                 s32 lTriangle, const s32* plList, u32 ulCount);
// The edges a corner mask asks for walked, in their order: (1, 2), (0, 3),
// (1, 0), (2, 3). A null list searches the whole mesh.
void ENV_fn_vWalkDecalMask(ENV_st_DecalQuad* pQuad, u8 ucMask, const ENV_st_DecalMesh* pMesh, s32 lTriangle,
                           const s32* plList, u32 ulCount);
// Every corner clamped into the box of the half extents.
void ENV_fn_vClampDecalToBox(ENV_st_DecalQuad* pQuad, const MTH_st_Vector3* pHalf);
