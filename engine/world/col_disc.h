#pragma once
// Scripted disc collision: a small 2-D solver that AI code drives. Discs move
// in the ground plane (x, y; z is carried along) inside disc areas walled by
// polygon segments; areas are joined by links through which discs pass. AI
// code makes discs and areas, sets their radii, masses, groups and
// velocities, chooses per pair of groups how contacts are answered, runs a
// number of solver iterations and reads back positions, corrections and the
// recorded contacts.
//
// The disc and area pools, the disc world and the link tables belong to the
// collision module's records (col_module.cpp): made by its init, emptied by
// its per-world reset, freed by its close.
#include "engine/foundation/eng_array.h"
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct COL_st_DiscArea;
struct COL_st_DiscStepState;

// Disc flags.
enum : u8 {
    COL_C_ucDiscStatic = 0x01,
    COL_C_ucDiscMoved = 0x02,
    COL_C_ucDiscRecordDiscs = 0x04,
    COL_C_ucDiscRecordWalls = 0x08,
};

// World flags: record every disc contact, record every wall contact.
enum : u8 {
    COL_C_ucWorldRecordAllDiscs = 0x01,
    COL_C_ucWorldRecordAllWalls = 0x02,
};

constexpr u32 COL_C_ulDiscGroups = 50;
constexpr u32 COL_C_ulDiscPairEntries = COL_C_ulDiscGroups * (COL_C_ulDiscGroups + 1) / 2;  // 1275
constexpr u32 COL_C_ulDiscResponses = 7;
constexpr u32 COL_C_ulContactCapacityKept = 500;

// How a pair of groups answers a contact.
enum COL_eDiscResponse : u32 {
    COL_eDiscResponse_Ignore = 0,
    COL_eDiscResponse_Stop = 1,
    COL_eDiscResponse_Slide = 2,
    COL_eDiscResponse_Share = 3,
    COL_eDiscResponse_ShareProjected = 4,
    COL_eDiscResponse_Ignore2 = 5,
    COL_eDiscResponse_Stop2 = 6,
};

struct COL_st_Disc {
    MTH_st_Vector3 m_stPosition;  // relative to its area's position when it has one
    MTH_st_Vector3 m_stPrevious;
    MTH_st_Vector3 m_stVelocity;  // the displacement wanted for the step
    f32 m_afCorrection[2];        // what the last iteration took off the wanted motion
    f32 m_fInnerRadius;           // [1.0]
    f32 m_fOuterRadius;           // [1.0]
    f32 m_fMass;                  // [1.0]
    f32 m_fPushSpeed;             // [1.0] largest soft separation per unit of step time
    COL_st_DiscArea* m_pstArea;
    s32 m_lDenseIndex;
    s32 m_lHandle;
    s32 m_lGroup;       // [0]
    u16 m_uwWallMask;   // [0xFFFF] meets the walls whose tag shares a bit
    u8 m_ucFlags;
    // Kept for AI code, which sets and reads them; the solver does not.
    f32 m_fFactorB;     // [1.0]
    s32 m_lUserValue;   // [0]
};

// A wall: a polyline of points in the area's frame, closed or open, with
// its tag and flag byte.
struct COL_st_DiscWall {
    ENG_st_Array m_stPoints;  // MTH_st_Vector3
    u8 m_ucClosed;
    u16 m_uwTag;
    u8 m_ucFlags;
};

constexpr u32 COL_C_ulDiscWallLists = 4;

struct COL_st_DiscArea {
    ENG_st_Array m_astWalls[COL_C_ulDiscWallLists];  // COL_st_DiscWall
    ENG_st_Array m_stMembers;                        // COL_st_Disc*
    ENG_st_Array m_stLinks;                          // COL_st_AreaLink*
    MTH_st_Vector3 m_stPosition;
    f32 m_fLargestRadius;
    u8 m_ucEnabled;  // [1]
    s32 m_lHandle;
};

// The contact record AI arrays receive whole.
struct COL_st_DiscContact {
    f32 m_afFirst[3];   // disc contact: the lower dense index's world position; wall: the disc's
    f32 m_afSecond[3];  // disc contact: the other disc's world position; wall: normal x, y and 0
    s32 m_lHandle;
    s32 m_lOtherHandle;  // -1 for a wall
    u16 m_uwTag;         // 0 for a disc contact
    u8 m_ucKind;         // 0 disc; wall: 1 + 2 crossed + 4 wall flag bit 0
    u8 m_ucPad;
};
static_assert(sizeof(COL_st_DiscContact) == 36);

using COL_tdpfn_vDiscResponse = void (*)(COL_st_Disc* pDiscI, COL_st_DiscStepState* pStateI, COL_st_Disc* pDiscJ,
                                         COL_st_DiscStepState* pStateJ, s32* plPairWord, u32 ulContext);

struct COL_st_DiscPairEntry {
    COL_tdpfn_vDiscResponse m_pfnResponse;  // null: the default response
    u32 m_ulContext;
};

struct COL_st_DiscWorld {
    COL_tdpfn_vDiscResponse m_apfnResponses[COL_C_ulDiscResponses];
    COL_tdpfn_vDiscResponse m_pfnDefault;
    u32 m_ulDefaultContext;
    COL_st_DiscPairEntry m_astPairs[COL_C_ulDiscPairEntries];
    ENG_st_Array m_stContacts;     // COL_st_DiscContact
    ENG_st_Array m_stPairRecords;  // s32: contact index or -1
    s32 m_lRecordingCount;         // discs with flag bit 2 or 3
    u8 m_ucFlags;
    f32 m_fStepTime;
    // The iteration's work space, kept from one iteration to the next.
    ENG_st_Array m_stStepStates;  // COL_st_DiscStepState
    ENG_st_Array m_stScratch;     // s32, one per pair of members
};

// A link between two areas through a segment.
struct COL_st_AreaLink {
    MTH_st_Vector3 m_astSegment[2];  // in the first area's frame
    ENG_st_Array m_astNear[2];       // COL_st_Disc*: near discs of the first and second area
    MTH_st_Vector3 m_stOffset;       // second area position - first area position
    const void* m_pShapeSet;
    COL_st_DiscArea* m_pstFirst;
    COL_st_DiscArea* m_pstSecond;
};

// ---------------------------------------------------------------------------
// Pools: slots handed out lowest first; a handle names a live slot.

struct COL_st_DiscPool {
    ENG_st_Array m_stSlots;  // COL_st_Disc* or COL_st_DiscArea*; null free
    u32 m_ulLive;
    u8 m_ucIndicesValid;
};

COL_st_DiscPool* COL_fn_pstGetDiscPool();
COL_st_DiscPool* COL_fn_pstGetAreaPool();
COL_st_DiscWorld* COL_fn_pstGetDiscWorld();

// A disc or area with its defaults; -1 without a pool or memory.
s32 COL_fn_lNewDisc();
s32 COL_fn_lNewArea();
// Null for a handle that names no live record.
COL_st_Disc* COL_fn_pstGetDisc(s32 lHandle);
COL_st_DiscArea* COL_fn_pstGetArea(s32 lHandle);
// A disc leaves its area first. An area's members leave it (their positions
// made absolute) or, with bWithDiscs, are freed too; its links go.
void COL_fn_vFreeDisc(s32 lHandle);
void COL_fn_vFreeArea(s32 lHandle, bool bWithDiscs);
// Dense indices 0..n-1 in slot order when the pool changed since.
void COL_fn_vRenumberDiscs();
// Moves the disc into the area (null: none), its world position kept; the
// area's largest radius grows to the disc's outer radius.
void COL_fn_vMoveDiscToArea(COL_st_Disc* pDisc, COL_st_DiscArea* pArea);
// The disc's position in world coordinates.
MTH_st_Vector3 COL_fn_stDiscWorldPosition(const COL_st_Disc* pDisc);
// Appends a wall to one of the area's four lists; false for a list above 3,
// fewer than two points or no memory.
bool COL_fn_bAddAreaWall(COL_st_DiscArea* pArea, u32 ulList, const MTH_st_Vector3* pPoints, u32 ulCount, bool bClosed,
                         u16 uwTag, u8 ucFlags);
// Sets the disc's flag bits 2 and 3 and keeps the world's count of
// recording discs; the new flag byte.
u8 COL_fn_ucSetDiscRecording(COL_st_Disc* pDisc, bool bDiscs, bool bWalls);

// ---------------------------------------------------------------------------
// The disc world and its responses.

COL_st_DiscWorld* COL_fn_pstInitDiscWorld();
void COL_fn_vFreeDiscWorld(COL_st_DiscWorld* pWorld);
// Every group pair back to the default response.
void COL_fn_vClearPairResponses(COL_st_DiscWorld* pWorld);
// Stores built-in response n with context 0 for the pair of groups. -1 when
// either group is outside 0..49 or n outside 0..6 (nothing changes),
// otherwise the pair's entry index.
s32 COL_fn_lSetPairResponse(s32 lGroupA, s32 lGroupB, s32 lResponse);
// The default response becomes built-in response n with context 0; false
// (nothing changes) for n outside 0..6.
bool COL_fn_bSetDefaultResponse(s32 lResponse);
// The response and context a pair of groups answers with.
COL_st_DiscPairEntry COL_fn_stPairResponse(const COL_st_DiscWorld* pWorld, s32 lGroupA, s32 lGroupB);

// ---------------------------------------------------------------------------
// Steps.

// One step of every enabled area: the contacts reset when recording, the
// previous positions taken, the iterations run, discs passed through links.
void COL_fn_vStepDiscAreas(s32 lIterations, bool bWithLinks);
// The same for one area, keeping the contacts; nothing when it is disabled.
void COL_fn_vStepDiscArea(COL_st_DiscArea* pArea, s32 lIterations, bool bWithLinks);

// Recorded contacts of a disc (in pair-table order) and of the world.
u32 COL_fn_ulCountDiscContacts(const COL_st_Disc* pDisc);
// Copies up to ulMax contacts of the disc; the count copied.
u32 COL_fn_ulCopyDiscContacts(const COL_st_Disc* pDisc, COL_st_DiscContact* pOut, u32 ulMax);

// ---------------------------------------------------------------------------
// Links.

// True when a0-a1 and b0-b1 cross: the ends of each lie on different sides
// of the other's line (an end on the line counts as a side of its own).
bool GEO_fn_bSegmentsCross2D(const MTH_st_Vector3* pA0, const MTH_st_Vector3* pA1, const MTH_st_Vector3* pB0,
                             const MTH_st_Vector3* pB1);
// A link through the segment (in the first area's frame) between two areas;
// it joins both areas' link lists. Null without memory; a link between an
// area and itself keeps no areas and is never used.
COL_st_AreaLink* COL_fn_pstLinkAreas(COL_st_DiscArea* pFirst, COL_st_DiscArea* pSecond, const MTH_st_Vector3* pA,
                                     const MTH_st_Vector3* pB, const void* pShapeSet);
// Every link of the shape set leaves its areas and the link array.
void COL_fn_vUnlinkShapeSet(const void* pShapeSet);
// The links' near lists and the discs that crossed a link.
void COL_fn_vGatherLinkDiscs(COL_st_AreaLink* pLink);
void COL_fn_vTransferLinkDiscs(COL_st_AreaLink* pLink);

// The collision module's records of this module.
void COL_fn_vInitDiscRecords();
void COL_fn_vResetDiscRecords();
void COL_fn_vCloseDiscRecords();
