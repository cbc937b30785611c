#pragma once
// The working copy of a skeleton that joint controllers edit: model-space
// and parent-space matrices of the bones they ask for, sampled from the
// visual's bone palette and written back to it once they are done. A cache is
// a local of one controller-set update (about 49 KB); nothing allocates.
//
// Bone flags: 0x01 needed, 0x02 inverse model valid, 0x04 sampled this pass,
// 0x08 model rotation set, 0x10 model position set, 0x20 modified (the bone
// and everything below it is written back), 0x40 (first bone only) model
// rotations changed earlier in the pass.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct GAO_st_Visual;
struct GDRV_st_Bone;
struct GDRV_st_Skeleton;

constexpr u32 SKL_C_ulCacheBones = 256;
constexpr u8 SKL_C_ucNoBone = 255;

enum : u8 {
    SKL_C_ucBoneNeeded = 0x01,
    SKL_C_ucBoneInverse = 0x02,
    SKL_C_ucBoneSampled = 0x04,
    SKL_C_ucBoneRotationSet = 0x08,
    SKL_C_ucBonePositionSet = 0x10,
    SKL_C_ucBoneModified = 0x20,
    SKL_C_ucCacheRotated = 0x40,
};

struct SKL_st_PoseCache {
    u8 m_aucBoneFlags[SKL_C_ulCacheBones];
    MTH_st_Matrix m_astModel[SKL_C_ulCacheBones];
    MTH_st_Matrix m_astLocal[SKL_C_ulCacheBones];
    MTH_st_Matrix m_astInverseModel[SKL_C_ulCacheBones];
    // Takes world directions into model space: the placement's rotation,
    // rows normalised, inverted.
    MTH_st_Matrix m_stInverseObjectRotation;
    const MTH_st_Matrix* m_pstObjectMatrix;
    GAO_st_GameObject* m_pstObject;
    GAO_st_Visual* m_pstVisual;
    const GDRV_st_Skeleton* m_pstSkeleton;  // null when the visual has no geometry
    MTH_st_Matrix* m_pstPalette;
    const GDRV_st_Bone* m_pstBones;
    // Bones that both the skeleton and the palette hold: the rest is never
    // read or written.
    u32 m_ulBoneCount;
};

// Records the object's visual, skeleton, palette and placement and clears
// the flags. Returns the cache.
SKL_st_PoseCache* SKL_fn_pstBeginPoseCache(GAO_st_GameObject* pstObject, SKL_st_PoseCache* pstCache);
// Fills model and local matrices of the needed bones and their subtrees.
void SKL_fn_vSamplePoseCache(SKL_st_PoseCache* pstCache);
// Brings a bone's model matrix up to date when an ancestor was modified in
// this pass; answers whether it (or the bone itself) was. False for 255.
bool SKL_fn_pstGetBoneModelMatrix(SKL_st_PoseCache* pstCache, u8 ucBone);
// SKL_fn_pstGetBoneModelMatrix for several bones in a row (nothing written
// in between): an ancestor they share is brought up to date once, not once
// for each of them. Bones of 255 or past the cache are skipped.
void SKL_fn_vGetBoneModelMatrices(SKL_st_PoseCache* pstCache, const u8* pucBones, u32 ulCount);
// Writes the modified bones and their subtrees back into the palette.
void SKL_fn_vWritePoseCache(SKL_st_PoseCache* pstCache);

// Palette entries hold (inverse bind, then model) transposed: a bone's model
// matrix from its entry, and the entry from a model matrix.
void SKL_fn_vModelFromPalette(const GDRV_st_Bone* pstBone, const MTH_st_Matrix* pstEntry, MTH_st_Matrix* pstModel);
void SKL_fn_vPaletteFromModel(const GDRV_st_Bone* pstBone, const MTH_st_Matrix* pstModel, MTH_st_Matrix* pstEntry);
// Tells the physics component of the object, when it is a full one, that
// its bones moved.
void SKL_fn_vMarkPoseMoved(GAO_st_GameObject* pstObject);
