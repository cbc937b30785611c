#pragma once
// Block operations on bone-weight masks and weight blocks. Every block is
// processed four floats at a time (its float count raised to a multiple of
// four); a block always has room for the rounded-up tail.
#include "engine/animation/ani_module.h"

// Every float of the block = fValue.
void ANI_fn_vSetMaskWeights(ANI_st_MaskSet* pstSet, f32 fValue);
// The destination's float count = the source's, and the source's floats.
void ANI_fn_vCopyMaskWeights(ANI_st_MaskSet* pstDest, const ANI_st_MaskSet* pstSource);
// The destination's float count = a's; destination[i] = a[i] * b[i].
void ANI_fn_vMultiplyMaskWeights(ANI_st_MaskSet* pstDest, const ANI_st_MaskSet* pstA, const ANI_st_MaskSet* pstB);
// destination[i] += fFactor * source[i] over the destination's float count.
void ANI_fn_vAddScaledMaskWeights(ANI_st_MaskSet* pstDest, f32 fFactor, const ANI_st_MaskSet* pstSource);

// The mask a link names: an index at or above the block's highest index
// (255, links without a mask, included) selects the highest mask.
ANI_st_MaskSet* ANI_fn_pstGetMask(ANI_st_MaskSetBlock* pstBlock, u32 ulIndex);

// Chooses the four-wide vector path (true, where the machine has one) or
// the plain scalar path for the block operations above; answers whether
// the vector path is now in use. Both give the same floats.
bool ANI_fn_bUseMaskVectors(bool bVectors);
