#pragma once
// Cloth and ropes: lattices of points moved by position Verlet integration
// and distance links, simulated by the engine itself. One pool holds every
// cloth of the process (128 slots, 256 attachment entries per world); the
// frame task "Verlet" advances each cloth with a fixed step of 1/30 s.
//
// Points have two position buffers chosen by the cloth's parity bit: during
// a step buffer p holds the current positions and buffer 1 - p the previous
// ones; the integration writes the new positions into 1 - p, which is then
// the newest buffer that relaxation, attachments and the mesh read.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct GAO_st_Visual;
struct PHY_st_BodyRecord;
struct PHY_st_ShapeRecord;

constexpr u32 PHY_C_ulClothSlots = 128;
constexpr u32 PHY_C_ulClothAttachments = 256;
constexpr u8 PHY_C_ucClothNone = 254;         // end of the slot lists, full pool
constexpr u16 PHY_C_uwNoAttachment = 65535;
constexpr f32 PHY_C_fClothStep = 1.0f / 30.0f;
// Bytes of one mesh vertex: position, normal, two coordinate sets, four floats unused.
constexpr u32 PHY_C_ulClothVertexStride = 56;

// Point flags: bits 0 to 2 select wind sources 0 to 2.
constexpr u8 PHY_C_ucPointPinned = 0x40;
constexpr u8 PHY_C_ucPointPinnedFlags = 0x50;  // pinned, no wind source

enum PHY_en_ClothLinkKind : u8 {
    PHY_C_ucLinkNone = 0,
    PHY_C_ucLinkHold = 1,
    PHY_C_ucLinkRigid = 2,
    PHY_C_ucLinkPush = 3,
    PHY_C_ucLinkPull = 4,
    PHY_C_ucLinkDeadBand = 5,
};

enum PHY_en_ClothAttachmentKind : u8 {
    PHY_C_ucAttachEmpty = 0,
    PHY_C_ucAttachBoneLink = 1,
    PHY_C_ucAttachPointActors = 2,
    PHY_C_ucAttachReserved = 3,
};

struct PHY_st_ClothPoint {
    MTH_st_Vector3 m_astPosition[2];
};

struct PHY_st_ClothLink {
    f32 m_fRest;
    u8 m_ucOther;
    u8 m_ucKind;
    f32 m_fWeight;  // share of a correction this point takes
};

struct PHY_st_ClothWind {
    MTH_st_Vector3 m_stForce;
    MTH_st_Vector3 m_stPosition;  // kind 1: a point of the line along the force
    f32 m_fTime;                  // 0 off, below 0 permanent, above 0 fade left
    f32 m_fTarget;
    f32 m_fCurrent;
    f32 m_fInner;
    f32 m_fOuter;
    u8 m_ucKind;  // 0 uniform, 1 line with radial fall-off
};

struct PHY_st_Cloth {
    MTH_st_Vector3 m_stRandomMin;
    MTH_st_Vector3 m_stRandomMax;
    f32 m_fRowSpacing;
    f32 m_fColumnSpacing;
    f32 m_afTextureScale[2];
    u8 m_ucRows;
    u8 m_ucColumns;
    u8 m_ucPinFlags;
    u8 m_ucReleased;
    PHY_st_ClothPoint* m_pstPoints;
    PHY_st_ClothWind* m_pstWinds;
    u8* m_pucFlags;
    u8 m_ucPointCount;
    PHY_st_ClothLink* m_pstLinks;  // two per point
    f32 m_fInertia;
    u16* m_puwAttachments;
    u8 m_ucAttachmentCount;
    u8 m_ucWindIterations;  // high nibble wind sources, low nibble iterations
    u8 m_ucState;           // low nibble links per point, bit 4 parity
    u8 m_ucSlot;
    GAO_st_GameObject* m_pstOwner;
    GAO_st_Visual* m_pstVisual;
    void* m_pGeometry;
    void* m_pMesh;
    MTH_st_Vector3 m_stPosition;
    MTH_st_Vector3 m_astBox[2];
    f32 m_fAccumulated;
    f32 m_fStep;
    u16 m_uwPointActors;
    u8 m_ucNext;
    u8 m_ucPrevious;
};

// One point actor: its body and the sphere shape on it.
struct PHY_st_ClothActor {
    PHY_st_BodyRecord* m_pstBody;
    PHY_st_ShapeRecord* m_pstShape;
};

struct PHY_st_ClothAttachment {
    u8 m_ucOwner;  // bit 7: none
    // kind 1: the object whose skeleton is linked; kind 2: one body per point.
    GAO_st_GameObject* m_pstObject;
    PHY_st_ClothActor* m_pstActors;
    u8* m_pucBoneMap;  // kind 1
    u8 m_ucActorCount;  // kind 2; kind 1: the bone map's length
    u8 m_ucFirstDriven;
    u8* m_pucPinned;  // kind 1
    u8 m_ucPinnedCount;
    u8 m_ucKind;
};

struct PHY_st_ClothPool {
    PHY_st_Cloth m_astSlots[PHY_C_ulClothSlots];
    PHY_st_ClothAttachment m_astAttachments[PHY_C_ulClothAttachments];
    u8 m_ucFreeHead;
    u8 m_ucUsedHead;
    u16 m_uwAttachmentCounter;
    u8 m_ucStarted;
};

// Where a cloth waiting for the first task run (made with 0 rows) takes its
// layout from: the rebuild reads these.
struct PHY_st_ClothLayout {
    GAO_st_GameObject* m_pstOwner;
    u8 m_ucRows;
    u8 m_ucColumns;
    u8 m_ucPinFlags;
    f32 m_fRowSpacing;
    f32 m_fColumnSpacing;
    f32 m_afTextureScale[2];
};

// ---- the pool: made at engine start, its cloths released at engine close.
void PHY_fn_vInitClothPool();
void PHY_fn_vReleaseAllCloth();
// The pool of the process; null before engine start.
PHY_st_ClothPool* PHY_fn_pstGetClothPool();
void PHY_fn_vResetClothPool(PHY_st_ClothPool* pstPool);
// The world change: cloths released when the task ran since the last reset,
// then the pool reset.
void PHY_fn_vClothWorldReset();
// The slot index, or 254 when the pool is full. With rows 0 the cloth only
// keeps the visual and waits for the rebuild of the first task run.
u8 PHY_fn_lCreateCloth(u8 ucRows, GAO_st_Visual* pstVisual, u8 ucColumns, u8 ucWinds, u8 ucAttachments);
// Cloths made and laid out at once, their first attachment listed first and
// a reserved one second; 254 (no cloth, no slot taken) when the pool is full,
// an argument is out of range (more than 255 points, more than 15 wind
// sources, no owner or frame) or memory is short.
// A rope of segments + 1 points hanging down the world's Z axis from the
// frame's translation, its point actors owned by the owner and put on their
// points at rest.
u8 PHY_fn_ucCreateRope(GAO_st_GameObject* pstOwner, u32 ulSegments, f32 fSpacing, u32 ulWinds,
                       const MTH_st_Matrix* pstStart);
// A grid of rows x columns points spanning width along the frame's row 0 and
// height down its row 2, column 0 pinned, drawn in the owner's visual.
u8 PHY_fn_ucCreateGrid(GAO_st_GameObject* pstOwner, u32 ulRows, u32 ulColumns, f32 fWidth, f32 fHeight, u32 ulWinds,
                       const MTH_st_Matrix* pstFrame);
// A chain of segments + 1 points on the object's bones from the start bone,
// each next bone the first later child of the previous one, linked to the
// skeleton; 254 as well when the skeleton has no such chain.
u8 PHY_fn_ucCreateBoneChain(GAO_st_GameObject* pstObject, u32 ulSegments, u32 ulStartBone);
// The layout of a cloth whose build has not run; a built cloth or a bad handle is left alone.
void PHY_fn_vSetClothLayout(u8 ucHandle, const PHY_st_ClothLayout* pstLayout);
// The cloth of a handle that is below 128 and in use; null otherwise.
PHY_st_Cloth* PHY_fn_pstGetCloth(u8 ucHandle);
// The frame task "Verlet".
void PHY_fn_vTaskVerlet(f32 fDt);

// ---- attachments: indexes handed out in order until the next reset; the
// 257th of a world gets 65535 and nothing is made.
u16 PHY_fn_usNewAttachment(PHY_st_ClothPool* pstPool, u8 ucKind);
u16 PHY_fn_usNewBoneLinkAttachment(GAO_st_GameObject* pstObject, u8 ucPointCount);
u16 PHY_fn_usAttachClothBodies(PHY_st_ClothPool* pstPool, u16 uwIndex, GAO_st_GameObject* pstObject, u8 ucCount);
void PHY_fn_vCreateClothBodies(PHY_st_ClothAttachment* pstEntry, GAO_st_GameObject* pstObject, u8 ucCount);
void PHY_fn_vReleaseClothAttachment(PHY_st_ClothAttachment* pstEntry);

// ---- one cloth
PHY_st_Cloth* PHY_fn_pInitCloth(u8 ucRows, u8 ucColumns, u8 ucSlot, GAO_st_Visual* pstVisual, u8 ucWinds,
                                u8 ucAttachments);
void PHY_fn_vInitClothGrid(u8 ucSlot, u8 ucAttachments);
// Frees the arrays, releases attachments and mesh, gives the visual its own
// geometry back; nothing for a cloth without points. Returns the visual.
GAO_st_Visual* PHY_fn_pReleaseCloth(PHY_st_Cloth* pstCloth);
s32 PHY_fn_lClothPreStep(PHY_st_Cloth* pstCloth);
void PHY_fn_vClothPostFrame(PHY_st_Cloth* pstCloth);
void PHY_fn_vIntegrateCloth(PHY_st_Cloth* pstCloth);
void PHY_fn_cRelaxCloth(PHY_st_Cloth* pstCloth);
// The layouts; false when the cloth has no owner or cannot be made.
bool PHY_fn_bBuildCloth(PHY_st_ClothPool* pstPool, u8 ucSlot);
bool PHY_fn_bBuildRope(u8 ucSlot);

inline u8 PHY_fn_ucClothParity(const PHY_st_Cloth* c) { return (c->m_ucState >> 4) & 1; }
inline u8 PHY_fn_ucClothWindCount(const PHY_st_Cloth* c) { return c->m_ucWindIterations >> 4; }
inline u8 PHY_fn_ucClothIterations(const PHY_st_Cloth* c) { return c->m_ucWindIterations & 0x0F; }

// ---- tuning (the cloth engine functions): a bad handle, source or point
// index changes nothing.
void PHY_fn_vSetClothWindKind(u8 ucHandle, u32 ulSource, u8 ucKind, f32 fInner, f32 fOuter);
void PHY_fn_vSetClothWindForce(u8 ucHandle, u32 ulSource, const MTH_st_Vector3* pstForce,
                               const MTH_st_Vector3* pstPosition);
void PHY_fn_vStartClothWindFade(u8 ucHandle, u32 ulSource, f32 fTime, f32 fTarget);
void PHY_fn_vSetClothPoint(u8 ucHandle, u32 ulPoint, const MTH_st_Vector3* pstPosition);
void PHY_fn_vSetClothIterations(u8 ucHandle, u32 ulIterations);
void PHY_fn_vSetClothInertia(u8 ucHandle, f32 fFactor);

// ---- meshes: made at the end of every initialisation, refilled after each
// step. A cloth without a visual gets no mesh.
void* PHY_fn_pCreateClothMesh(PHY_st_Cloth* pstCloth, GAO_st_Visual* pstVisual);
s32 PHY_fn_lRefillClothMesh(PHY_st_Cloth* pstCloth);
// Gives the mesh back and the visual its own geometry.
void PHY_fn_vReleaseClothMesh(PHY_st_Cloth* pstCloth);
// The frame of one rope segment from a to b (local Z onto b - a, the rings
// of diameter thickness), in the one scratch matrix all ropes share.
void PHY_fn_vRopeSegmentFrame(const MTH_st_Vector3* pstA, const MTH_st_Vector3* pstB, f32 fThickness);
