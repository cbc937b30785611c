#pragma once
// The display-list buckets: the object draw paths draw opaque sub-meshes at
// once and defer the faded, blended and specially flagged ones into one of
// the renderer state's eleven buckets; each bucket is drawn at a fixed point
// of the render context, most of them sorted back to front.
#include "trov/core/trov_types.h"

struct ENG_st_Array;
struct GAO_st_Visual;
struct GDRV_st_GeometryElement;
struct LGT_st_Light;
struct MAT_st_Material;
struct MTH_st_Matrix;
struct REN_st_RendererState;

// One deferred sub-mesh (28 bytes in the engine's 32-bit layout). Entries
// hold pointers to visuals and lights: valid only in the frame that made them.
struct REN_st_BucketEntry {
    GAO_st_Visual* m_pstVisual;
    // The shadow light the entry was collected under, or null; always null in
    // the outline bucket.
    LGT_st_Light* m_pstLight;
    u8 m_ucElement;
    u8 m_ucElementLod;  // element + element count x LOD level
    u8 m_ucSubMesh;
    u8 m_ucMorphSet;  // 255 none
    u32 m_ulStartIndex;
    f32 m_fTime;  // the draw time when it was appended
    u16 m_uwPrimitiveCount;
    // Where the entry was appended in its bucket (wrapping at 65536): the
    // last key of the sort, so that the order is total.
    u16 m_uwAppendIndex;
    // The draw alpha; negative forces alpha blending. In the outline bucket
    // the material drawn instead.
    union {
        f32 m_fAlpha;
        MAT_st_Material* m_pstMaterial;
    };
};

// The buckets by what they hold.
constexpr u32 REN_C_ulBucketMain = 0;        // deferred sub-meshes of the main lists
constexpr u32 REN_C_ulBucketOverlay = 1;     // of the overlay object list
constexpr u32 REN_C_ulBucketShadow = 2;      // emptied by the shadow maps, never filled
constexpr u32 REN_C_ulBucketLayer1000 = 3;   // first layer 0x1000: collected, never drawn
constexpr u32 REN_C_ulBucketLayer800 = 4;    // first layer 0x800: collected, never drawn
constexpr u32 REN_C_ulBucketSky = 5;         // blended sub-meshes of sky visuals (0x4)
constexpr u32 REN_C_ulBucketUnused = 6;
constexpr u32 REN_C_ulBucketPrepassOpaque = 7;   // depth pre-pass records, opaque or alpha-tested
constexpr u32 REN_C_ulBucketPrepassBlended = 8;  // depth pre-pass records, blended
constexpr u32 REN_C_ulBucketLate = 9;        // blended sub-meshes of visuals with bit 27
constexpr u32 REN_C_ulBucketOutline = 10;    // outlined visuals' sub-meshes, again

// Appends one entry with the renderer state's draw cursor (element,
// element-LOD, sub-mesh, morph set) and draw time. An entry that cannot be
// stored (no memory) is dropped.
void REN_fn_vAppendBucketEntry(u32 ulBucket, REN_st_RendererState* pstState, GAO_st_Visual* pVisual, f32 fAlpha,
                               u32 ulStartIndex, u32 ulPrimitiveCount, LGT_st_Light* pLight);
// The same into the outline bucket, with no light and the material.
void REN_fn_vAppendOutlineEntry(REN_st_RendererState* pstState, GAO_st_Visual* pVisual, MAT_st_Material* pstMaterial,
                                u32 ulStartIndex, u32 ulPrimitiveCount);

// Where a deferred sub-mesh goes: first-layer flag 0x1000 to bucket 3, else
// 0x800 to bucket 4 (neither with a light). A sub-mesh of an element record
// of the depth pre-pass (record flag 0x10) goes to 8, or from the element
// walk of a faded element to 7 when its material is opaque or alpha-tested.
// The sub-mesh draw then sends sky visuals (0x4) to 5 without a light and
// visuals with bit 27 to 9; the rest go to the state's default bucket.
// *pbWithLight tells whether the entry carries the current shadow light.
u32 REN_fn_ulChooseBucket(const REN_st_RendererState* pstState, const GAO_st_Visual* pVisual,
                          const GDRV_st_GeometryElement* pstRecord, const MAT_st_Material* pstMaterial,
                          bool bElementWalk, bool* pbWithLight);
constexpr u8 REN_C_ucRecordPrepass = 0x10;

// Outside a shadow-light pass (flag 0x8) every visual passes. In one, only a
// visual whose light list holds the pass light (the first chosen light),
// when that light lacks 0x800 or the visual has 0x1000.
bool REN_fn_bVisualLitByContextLight(const REN_st_RendererState* pstState, const GAO_st_Visual* pVisual);

// The bucket order: higher draw priority first; then the farther farthest
// box corner in camera space (depths within 1e-6 of each other count as
// equal, measured on a grid of 1e-6 so that the order stays transitive);
// then an entry without a light, or with a 0x4000 light, before one with
// another light; then append order. Negative when a comes first, 0 only for
// the same entry. The view is the renderer state's.
s32 REN_fn_lCompareBucketEntries(const REN_st_BucketEntry* pA, const REN_st_BucketEntry* pB);
// The farthest camera-space depth of the entry's element box (camera looking
// along its y axis).
f32 REN_fn_fBucketEntryDepth(const REN_st_BucketEntry* pstEntry, const MTH_st_Matrix* pstView);
// Sorts a bucket in that order; buckets 3, 4, 5, 7 and 8 keep append order,
// and an empty bucket is left alone.
void REN_fn_vSortBucket(REN_st_RendererState* pstState, u32 ulBucket);

// Draws one bucket (sorted first where its order asks for it).
void REN_fn_vDrawSortedBuckets(REN_st_RendererState* pstState, u32 ulBucket);
// After the main object lists and the light passes: buckets 5 and 0, then
// depth testing back on.
void REN_fn_vDrawMainBuckets(REN_st_RendererState* pstState);
// After the effect passes: fog off; for a collected viewport the
// perspective view again and its buffer particles; buckets 6, 7, 8 and 9;
// the foreground list; depth testing on; the screen sprites in the
// orthographic view; then the overlay object list into bucket 1 and that
// bucket. The default bucket stays 1.
void REN_fn_vDrawRenderContext(REN_st_RendererState* pstState);
// The foreground records deferred by the object draw paths, drawn over a
// cleared depth buffer.
void REN_fn_vDrawForegroundList(REN_st_RendererState* pstState);
