#pragma once
// Skeletons (resource type 19813): the bone hierarchy of a skinned geometry
// (per bone a key, a parent, the local translation and rotation and two
// model-space matrices), two small record lists kept for the animation
// code, a weighted centre computed from a geometry's bone weights, and an
// optional constraint block. Geometries hold skeletons by reference; the
// animation code and AI functions find bones by key.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

constexpr u16 GDRV_C_uwTypeSkeleton = 19813;
// Room of the header for twelve-word records.
constexpr u32 GDRV_C_ulSkeletonRecordSlots = 8;
constexpr u8 GDRV_C_ucNoBone = 255;

// Bone flags.
constexpr u8 GDRV_C_ucBoneConstrained = 0x2;
constexpr u8 GDRV_C_ucBonePrimary = 0x4;
constexpr u8 GDRV_C_ucBoneLeaf = 0x8;

struct GDRV_st_Bone {
    u32 m_ulKey;
    u8 m_ucParent;  // 255 for a root
    u8 m_ucByte1;  // kept as read; no pose step reads it
    u8 m_ucByte2;
    u8 m_ucFlags;
    MTH_st_Vector3 m_stTranslation;
    f32 m_fScale;  // always 1.0
    MTH_st_Quaternion m_stRotation;
    MTH_st_Matrix m_stModel;
    MTH_st_Matrix m_stSecond;
};

struct GDRV_st_ConstraintRecord {
    u8 m_ucBone;
    u8 m_ucRelated;  // derived
    u8 m_ucFlags;
    u32 m_aulWords[4];
    f32 m_fValue;
    MTH_st_Vector3 m_stVector;
    f32 m_fAngle;  // pi when flag 0x2 is clear
    // Derived.
    f32 m_fInverse;  // 1 / (the second word as a float), 0 when that is 0
    f32 m_fLength;
    MTH_st_Quaternion m_stRotation;
    f32 m_fCosine;
};

struct GDRV_st_SkeletonPair {
    u8 m_ucFirst;
    u8 m_ucSecond;
    u32 m_aulWords[5];
};
struct GDRV_st_SkeletonPairs {
    u16 m_uwCount;
    GDRV_st_SkeletonPair* m_astPairs;
};

struct GDRV_st_SkeletonConstraints {
    u8 m_ucCount;
    u8 m_ucPrimary;
    u8 m_ucFlagUnion;   // of the non-primary records
    u32 m_ulWordUnion;  // of their first words
    GDRV_st_ConstraintRecord* m_astRecords;
    GDRV_st_SkeletonPairs* m_pstPairs;  // null when the file has none
};

struct GDRV_st_Skeleton {
    u16 m_uwRefCount;
    u8 m_ucBoneCount;
    u8 m_ucRecord12Count;
    u8 m_ucRecord7Count;
    u32 m_aaulRecords12[GDRV_C_ulSkeletonRecordSlots][12];
    u32 (*m_paulRecords7)[7];
    MTH_st_Vector3 m_stCentre;
    GDRV_st_SkeletonConstraints* m_pstConstraints;
    u32 m_ulCentreWord;
    // The b bones, in the same allocation after the header.
    GDRV_st_Bone* m_astBones;
};

class LOA_st_LoadBuffer;

// Load callback of type 19813: null for an empty or damaged entry.
void* GDRV_fn_pstLoadSkeleton(s32 lIndex, void* pData, u32, u32);
// The skeleton at the load buffer's cursor; null when the entry is damaged
// (more than eight twelve-word records, a count that does not fit what is
// left, a constraint naming no bone, a short read).
GDRV_st_Skeleton* GDRV_fn_pstReadSkeletonFrom(LOA_st_LoadBuffer* pBuffer);
// A skeleton of b bones (zeroed), t twelve-word records (at most 8) and s
// seven-word records; null when t is above 8 or memory is short.
GDRV_st_Skeleton* GDRV_fn_pstAllocSkeleton(u32 ulBones, u32 ulRecords12, u32 ulRecords7);
// Frees a skeleton whose last holder let go: it leaves the loader's table,
// its records and constraint block go (bone flags 0x2 and 0x4 cleared first).
void GDRV_fn_vFreeSkeleton(GDRV_st_Skeleton* pstSkeleton);
// One reference fewer; freed at zero.
void GDRV_fn_vReleaseSkeleton(GDRV_st_Skeleton* pstSkeleton);
// One more holder; false when its count is full, the holder then going
// without it.
bool GDRV_fn_bHoldSkeleton(GDRV_st_Skeleton* pstSkeleton);

// Index of the first bone with the key; 255 when none.
u8 GDRV_fn_ucFindBone(const GDRV_st_Skeleton* pstSkeleton, u32 ulKey);
// Index of the first bone whose parent is ucParent; 255 when none or the
// parent is not a bone.
u8 GDRV_fn_ucFindChildBone(const GDRV_st_Skeleton* pstSkeleton, u8 ucParent);
// The same after the bone ucStart.
u8 GDRV_fn_ucFindNextChildBone(u8 ucStart, const GDRV_st_Skeleton* pstSkeleton, u8 ucParent);
// Weighted centre: the sum of each normalised weight times the translation
// row of its bone's model matrix (entries naming no bone count nothing).
void GDRV_fn_vComputeWeightedCentre(GDRV_st_Skeleton* pstSkeleton, const u8* pucBones, const f32* pfWeights,
                                    u32 ulCount);
