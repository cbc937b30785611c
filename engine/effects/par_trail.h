#pragma once
// Segment trails: ribbons left behind a moving anchor (an effect-list
// element) and up to eight motion trackers of the same list. At a fixed rate
// every anchor is sampled along a Hermite curve through its last tracked
// positions; each pair of neighbouring anchors gives one segment entry that
// ages, fades from a start to an end colour and drifts. The renderer's trail
// pass writes the live entries as triangle strips into a ring of three small
// vertex buffers shared by all trails.
#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/mth_types.h"
#include "engine/world/wor_module_records.h"
#include "trov/core/trov_types.h"

struct GDRV_st_Buffer;
struct MAT_st_Material;
struct REN_st_EffectTrailInfo;

// A motion tracker: the last four positions (p0 newest) and v = p0 - p1,
// a = (p0 - p2) x 0.25, b = p1 - p3.
struct PAR_st_Tracker {
    MTH_st_Vector3 m_astP[4];
    MTH_st_Vector3 m_stV, m_stA, m_stB;
};
void PAR_fn_vResetTracker(PAR_st_Tracker* pstTracker, const MTH_st_Vector3* pstPosition);
void PAR_fn_vPushTracker(PAR_st_Tracker* pstTracker, const MTH_st_Vector3* pstPosition);

// m_ucFlags
constexpr u8 PAR_C_ucTrailOrderV = 0x1;  // v from the entry's order, not the trail length
constexpr u8 PAR_C_ucTrailEmitting = 0x2;
constexpr u8 PAR_C_ucTrailFinished = 0x4;
constexpr u8 PAR_C_ucTrailNewestStep = 0x10;  // the curve runs over the newest tracked step
constexpr u32 PAR_C_ulTrailBlocks = 4;
constexpr u32 PAR_C_ulTrailLinks = 8;
constexpr u32 PAR_C_ulTrailBlockMax = 512;

struct PAR_st_TrailSegment {
    MTH_st_Vector3 m_stA;
    f32 m_fAge;  // 0 to 1
    MTH_st_Vector3 m_stB;
    f32 m_fAgeRate;  // per second
    MTH_st_Vector3 m_stVelocityA;
    f32 m_fOne;  // 1.0: fills the velocity's four-float slot; nothing reads it
    MTH_st_Vector3 m_stVelocityB;
    f32 m_fLength;  // the trail length when written
    u32 m_ulColor;
    u32 m_ulColorStart;
    u32 m_ulColorEnd;
    u8 m_bAlive;
    u8 m_bNew;  // written this step: the first ageing only clears it
};

struct alignas(16) PAR_st_TrailBlock {
    u16 m_uwHead;  // oldest live entry
    u16 m_uwTail;  // next entry to write
    u16 m_uwVertexCount;
    u16 m_uwLiveCount;
    f32 m_fRateFactor;
    f32 m_fLength;
    u16 m_uwCapacity;  // a power of two, at most 512
    PAR_st_TrailSegment* m_pstEntries;  // in the block's allocation
};

struct alignas(16) PAR_st_Trail {
    MAT_st_Material* m_pst_Material;  // one reference
    u32 m_ulColorStart;
    u32 m_ulColorEnd;
    f32 m_fWidth;
    f32 m_fLifetime;
    f32 m_fRate;
    f32 m_fTimeAcc;  // at most 0.1 s
    u8 m_ucLinkCount;
    u8 m_ucBlockCount;
    u8 m_ucFlags;
    u8 m_ucSmoothing;
    PAR_st_Tracker m_stTracker;
    f32 m_fStopRate;
    f32 m_fSpread;
    PAR_st_TrailBlock* m_apst_Blocks[PAR_C_ulTrailBlocks];  // newest first
    PAR_st_AttachedEffect* m_apst_Links[PAR_C_ulTrailLinks];  // motion-tracker elements
    // The tags the links name: links are made from them once the whole list
    // is read, and again in every copy of the list.
    u32 m_aulLinkTags[PAR_C_ulTrailLinks];
};

PAR_st_Trail* PAR_fn_pstCreateTrail();
void PAR_fn_vInitTrail(PAR_st_Trail* pstTrail);
// The trail's record of an effect list of version ulVersion. False, having
// taken nothing past the end, for a record cut short or more than eight links.
bool PAR_fn_bReadTrail(PAR_st_Trail* pstTrail, LOA_st_LoadBuffer* pBuffer, u32 ulVersion);
// Each link names the first of the elements with its tag (none when no
// element has it).
void PAR_fn_vLinkTrail(PAR_st_Trail* pstTrail, PAR_st_AttachedEffect* pstElements, u32 ulElements);
void PAR_fn_vCopyTrail(const PAR_st_Trail* pstSource, PAR_st_Trail* pstDestination);
// Its blocks and material reference go; the record stays.
void PAR_fn_vReleaseTrail(PAR_st_Trail* pstTrail);
void PAR_fn_vFreeTrail(PAR_st_Trail* pstTrail);
void PAR_fn_vResetTrailAt(PAR_st_Trail* pstTrail, const MTH_st_Vector3* pstPosition);
// The newest block, or null when the allocation failed.
PAR_st_TrailBlock* PAR_fn_bStartTrail(PAR_st_Trail* pstTrail);
void PAR_fn_vTrimTrailBlocks(PAR_st_Trail* pstTrail);
// The samples written this frame: as many as the time owes at the trail's
// rate, no more than the newest block has room for.
u32 PAR_fn_ulEmitTrail(PAR_st_Trail* pstTrail, f32 fDt);
void PAR_fn_vFillTrailBlock(PAR_st_TrailBlock* pstBlock, PAR_st_Trail* pstTrail);
void PAR_fn_vAgeTrail(PAR_st_Trail* pstTrail, f32 fDt);
void PAR_fn_vStepTrailSegment(PAR_st_TrailSegment* pstEntry, f32 fTime);
// Capacity: the request rounded up to a power of two, at most 512; a
// request of 0 gives a block of capacity 0.
PAR_st_TrailBlock* PAR_fn_pstAllocTrailBlock(u32 ulRequested);
void PAR_fn_vSmoothTrailPoints(const MTH_st_Vector3* pstIn, const PAR_st_Trail* pstTrail, MTH_st_Vector3* pstOut);
// The anchor curve of a tracker at s (0 to 1).
MTH_st_Vector3 PAR_fn_stTrailCurve(const PAR_st_Tracker* pstTracker, u8 ucFlags, f32 fS);
// True when the trail has finished (its last block has died).
bool PAR_fn_bTrailFinished(const PAR_st_Trail* pstTrail);

// ---- the vertex ring (par_trail_ring.cpp)
constexpr u32 PAR_C_ulTrailRingBuffers = 3;
constexpr u32 PAR_C_ulTrailVertexBytes = 24;
constexpr u32 PAR_C_ulTrailBufferVertices = 64;  // 1536 bytes
struct PAR_st_TrailRing {
    GDRV_st_Buffer* m_apstBuffers[PAR_C_ulTrailRingBuffers];
    u32 m_ulCurrent;
    u32 m_ulCount;  // vertices written into the current buffer
};
extern PAR_st_TrailRing PAR_g_stTrailRing;
// Writes block ulBlock of the trail into the ring (the trail pass's fill
// call): answers its first vertex and gives the vertices to draw, 0 for a
// block with nothing to draw.
u32 PAR_fn_lFillTrailSegments(void* pTrail, u32 ulBlock, u32* pulVertexCount);
// The renderer's view of a trail: material, width, block count and the
// ring's current buffer.
void PAR_fn_vDescribeTrail(const void* pTrail, REN_st_EffectTrailInfo* pstInfo);
