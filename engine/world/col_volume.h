#pragma once
// The light collision system of the ground plane (x, y): collision volumes
// (moving circles) and volume sets (outlines built from lists of placed
// objects) held in two handle pools, the 2-D shape tests, and the queries
// over whole sets, which follow the links between sets.
//
// Outline vertices, outline boxes and member volume positions are stored
// relative to their set's origin, so that moving a set needs only its origin;
// the set's two boxes are kept in absolute coordinates.
#include "engine/foundation/eng_array.h"
#include "engine/foundation/geo_types.h"

struct GAO_st_GameObject;
struct COL_st_VolumeSet;

// Handles are slot indices; this one is never handed out.
constexpr u32 COL_C_hInvalid = 0xFFFFFFFF;

struct alignas(16) COL_st_Volume {
    MTH_st_Vector3 m_stPosition;  // relative to the parent set's origin when it has one
    float m_afData0[3];
    float m_afData1[3];
    float m_afData2[2];
    MTH_st_Vector3 m_stScale;  // 1, 1, 1
    float m_fLimit;            // FLT_MAX
    float m_afWeights[2];      // 1, 1
    COL_st_VolumeSet* m_pstParent;
    s32 m_lDenseIndex;  // -1 until the pool is numbered
    u32 m_ulHandle;
    u32 m_ulWord0;
    u32 m_ulWord1;
    u16 m_uwIndex;  // 0xFFFF
    u8 m_ucFlags;   // low four bits cleared at creation
};

// Vertex of an outline, with the flag word of the edge that starts there.
struct COL_st_OutlineVertex {
    float x, y, z;
    u16 m_uwFlags;
    u16 m_uwPad;
};

// The object-list record as this module reads it (the object-list code owns
// it): a u16 flag word (bit 0 closed, bit 1 list of lists), the entries and
// their count; each entry has its own flag word and a game object.
struct COL_st_ObjectListEntry {
    u16 m_uwFlags;
    GAO_st_GameObject* m_pstObject;
};
struct COL_st_ObjectList {
    u16 m_uwFlags;
    COL_st_ObjectListEntry* m_pstEntries;
    u16 m_uwCount;
};

struct COL_st_Outline {
    ENG_st_Array m_stVertices;  // COL_st_OutlineVertex
    GEO_st_Box m_stBox;
    const COL_st_ObjectList* m_pstSource;  // null for a segment
    u32 m_ulMask;                          // 0 for open outlines
};

// Link between two sets: offset from the first set's origin to the second's.
struct COL_st_Link {
    float m_afOffset[2];
    COL_st_VolumeSet* m_pstFirst;
    COL_st_VolumeSet* m_pstSecond;
};

// The four outline arrays: 0 and 2 hold closed outlines, 1 and 3 open ones.
constexpr u32 COL_C_ulOutlineArrays = 4;

struct alignas(16) COL_st_VolumeSet {
    ENG_st_Array m_astOutlines[COL_C_ulOutlineArrays];  // COL_st_Outline
    ENG_st_Array m_stMembers;                           // COL_st_Volume*
    ENG_st_Array m_stLinks;                             // COL_st_Link*
    GEO_st_Box m_stBox;       // outlines of arrays 0 and 1
    GEO_st_Box m_stFullBox;   // grown by arrays 2 and 3
    MTH_st_Vector3 m_stOrigin;  // centre of m_stBox
    u32 m_ulWord0;  // 0
    u32 m_ulWord1;  // 1
};

struct COL_st_Contact {
    MTH_st_Vector3 m_stPosition;
    float m_afOther[2];  // the other volume's position, or the 2-D contact normal
    float m_fZero;
    s32 m_lHandle;
    s32 m_lOtherHandle;  // -1 for an outline
    u16 m_uwValue;
    u8 m_ucFlags;
};

struct COL_st_OutlineHit {
    MTH_st_Vector3 m_stNormal;  // unit, pointing to the side of the point
    float m_fDistanceSq;
    s32 m_lEdge;  // index of the edge's start vertex in its outline
    const COL_st_Outline* m_pstOutline;
    u16 m_uwEdgeFlags;
    u8 m_ucSide;  // 1 on the front (left of the edge), 0 behind
};

// Nearest one-sided contact found by the circle queries.
struct COL_st_NearestContact {
    float m_fDistanceSq;  // start it at FLT_MAX
    MTH_st_Vector3 m_stPoint;
    MTH_st_Vector3 m_stNormal;
};

// ---------------------------------------------------------------------------
// Pools. Handles come from AI code: every function taking one checks it and
// does nothing (with an error) for a handle that names no live record.

u32 COL_fn_hNewVolume();
void COL_fn_vDeleteVolume(u32 hVolume);
// Null (with an error) for a handle naming no live volume.
COL_st_Volume* COL_fn_pstGetVolume(u32 hVolume);
// Dense indices 0, 1, 2 ... in handle order, when creations or deletions have
// marked the pool since the last numbering.
void COL_fn_vNumberVolumes();
// Moves the volume into the set's member list (null: no parent), keeping its
// absolute position.
void COL_fn_vSetVolumeParent(COL_st_Volume* pstVolume, COL_st_VolumeSet* pstSet);

u32 COL_fn_hNewVolumeSet();
// With bDeleteMembers the member volumes are deleted too; otherwise they are
// detached with their positions made absolute.
void COL_fn_vDeleteVolumeSet(u32 hSet, bool bDeleteMembers);
COL_st_VolumeSet* COL_fn_pstGetVolumeSet(u32 hSet);
// Links two sets both ways; refreshing either keeps the offset current.
bool COL_fn_bLinkVolumeSets(COL_st_VolumeSet* pstFirst, COL_st_VolumeSet* pstSecond);

// Per-world reset and module close: every record freed, the pools emptied.
void COL_fn_vResetPools();
void COL_fn_vFreePools();

// Calls f(handle, record) for every record in use, in handle order.
void COL_fn_vForEachVolume(void (*pfn)(u32 hVolume, COL_st_Volume* pstVolume, void* pContext), void* pContext);
void COL_fn_vForEachVolumeSet(void (*pfn)(u32 hSet, COL_st_VolumeSet* pstSet, void* pContext), void* pContext);
u32 COL_fn_ulVolumesInUse();
u32 COL_fn_ulVolumeSetsInUse();

// ---------------------------------------------------------------------------
// Outlines.

// Built from the positions of a list's objects, into array 0 (closed), 1
// (open), 2 (closed) and 3 (open). The closed form of array 0 keeps the mask
// only when an entry's flag word shares a bit with it.
void COL_fn_vAddClosedOutline(COL_st_VolumeSet* pstSet, const COL_st_ObjectList* pstList, u32 ulMask);
void COL_fn_vAddOpenOutline(COL_st_VolumeSet* pstSet, const COL_st_ObjectList* pstList, u32 ulMask);
void COL_fn_vAddClosedOutline2(COL_st_VolumeSet* pstSet, const COL_st_ObjectList* pstList);
void COL_fn_vAddOpenOutline2(COL_st_VolumeSet* pstSet, const COL_st_ObjectList* pstList);
// The entries lFirst, lFirst + 1 ... (lCount of them, wrapping round the end
// of the list; -1 for either takes the whole list) into the given array.
void COL_fn_vAddOutlineRange(COL_st_VolumeSet* pstSet, u32 ulArray, const COL_st_ObjectList* pstList, u32 ulMask,
                             s32 lFirst, s32 lCount);
// A two-vertex open outline (array 1) with edge flags 0.
void COL_fn_vAddSegmentOutline(COL_st_VolumeSet* pstSet, const GEO_st_Segment* pstSegment);
// An outline from absolute points into the given array; the building block of
// the forms above. Returns the outline (null when out of memory).
COL_st_Outline* COL_fn_pstAddOutlinePoints(COL_st_VolumeSet* pstSet, u32 ulArray, const MTH_st_Vector3* pPoints,
                                           const u16* pFlags, u32 ulCount, const COL_st_ObjectList* pstSource,
                                           u32 ulMask);
// Removes the outlines built from the list from every set in use.
void COL_fn_vRemoveWorldOutlines(const COL_st_ObjectList* pstList);
// Removes those of one array of one set (refreshing it); true when any.
bool COL_fn_bRemoveOutlinesOf(COL_st_VolumeSet* pstSet, const COL_st_ObjectList* pstList, u32 ulArray);
bool COL_fn_bHasVolumeKey(const COL_st_VolumeSet* pstSet, const COL_st_ObjectList* pstList);
void COL_fn_vTranslateOutline(const MTH_st_Vector3* pVector, COL_st_Outline* pstOutline);
// Boxes, origin and link offsets from the outlines.
void COL_fn_vRefreshSet(COL_st_VolumeSet* pstSet);

// ---------------------------------------------------------------------------
// Contacts.

// Outline contact: flags 0x4 for bFirst, then 0x3 for bSecond, else 0x1.
void COL_fn_vFillContact(COL_st_Contact* pContact, const MTH_st_Vector3* pPosition, const float* pNormal2D,
                         u32 hVolume, u16 uwValue, bool bFirst, bool bSecond);
void COL_fn_vFillVolumeContact(COL_st_Contact* pContact, const COL_st_Volume* pstA, const COL_st_Volume* pstB);

// ---------------------------------------------------------------------------
// 2-D shape tests (x, y; z carried).

// Closest point of segment A-B to P and its squared distance; contact when
// r² > d². A one-sided test has no contact for P behind the edge (right of
// A-B). pFront, pDistSq and pClosest may be null.
bool COL_fn_bPointSegment(const MTH_st_Vector3* a, const MTH_st_Vector3* b, const MTH_st_Vector3* p, float r,
                          bool bOneSided, float* pDistSq, MTH_st_Vector3* pClosest, bool* pFront);
// Overlap when the squared distance is below (ra + rb - 0.0001)²; the normal
// Q - P (not normalised; (1, 0, 0) for coincident centres), the contact point
// on the line of centres and the squared distance.
bool COL_fn_bCircleCircle(const MTH_st_Vector3* p, const MTH_st_Vector3* q, float ra, float rb, MTH_st_Vector3* pNormal,
                          MTH_st_Vector3* pContact, float* pDistSq);
// Roots of a·x² + b·x + c, or of the linear equation when |a| < 1e-6.
s32 COL_fn_lSolveLinearOrQuadratic(float a, float b, float c, float* pRoots);
// Time in [0, 1] at which a circle moving from P0 to P1 touches segment A-B,
// 1.0 for none; pFront receives the side it starts on (may be null).
float COL_fn_fSweepCircleSegment(const MTH_st_Vector3* p0, const MTH_st_Vector3* p1, float r, const MTH_st_Vector3* a,
                                 const MTH_st_Vector3* b, bool bOneSided, bool* pFront);
// Time in [0, 1) at which two moving circles come within ra + rb; 0 when they
// touch already, 1.0 when they move apart or never meet.
float COL_fn_fSweepCircleCircle(const MTH_st_Vector3* pa, const MTH_st_Vector3* va, const MTH_st_Vector3* pb,
                                const MTH_st_Vector3* vb, float ra, float rb);

// ---------------------------------------------------------------------------
// Set queries (coordinates in the set's frame, i.e. relative to its origin).

// The circle test over one outline; appends hits, updates the nearest
// one-sided contact; 1 when it found a new nearest.
s32 COL_fn_lCircleHitsOutline(const COL_st_Outline* pstOutline, bool bClosed, const MTH_st_Vector3* pPoint, float radius,
                              u32 ulMask, ENG_st_Array* pHits, COL_st_NearestContact* pNearest);
// The circle test over the outlines of the four arrays whose boxes meet the
// query box in x and y, and, when asked, over the linked sets (one level).
s32 COL_fn_lCircleHitsSet(const COL_st_VolumeSet* pstSet, const MTH_st_Vector3* pPoint, float radius,
                          const GEO_st_Box* pQueryBox, u32 ulMask, ENG_st_Array* pHits, COL_st_NearestContact* pNearest,
                          bool bFollowLinks);
// Earliest time of impact in [0, 1] (1.0: none) of a circle moving from start
// to end against the outlines whose boxes meet the swept box; the normal of
// the first contact when asked.
float COL_fn_fSweepCircleThroughSet(const COL_st_VolumeSet* pstSet, const MTH_st_Vector3* pStart,
                                    const MTH_st_Vector3* pEnd, float radius, const GEO_st_Box* pSweptBox, u32 ulMask,
                                    MTH_st_Vector3* pNormal);
