#pragma once
// AI code edits the animation module's bone-weight mask sets through the
// module's working set: it loads a set into it (512), changes weights and
// stores it back (513). Set i is set min(i, the block's highest index).
// Weight groups of the working set: W0 (464, 466), W2 (475, 476), the eight
// G8 weights (1335-1337), the twelve G12a weights (3100, 3101) and the 128
// bone weights (516-520). Before the module starts they do nothing and
// answer 0.
#include "trov/core/trov_types.h"

void AI_fn_vMaskSetGlobalWeight(f32 fWeight);
f32 AI_fn_fMaskGetGlobalWeight();
void AI_fn_vMaskSetWeight2(f32 fWeight);
f32 AI_fn_fMaskGetWeight2();
void AI_fn_vMaskBeginEdit(u32 ulSet);
// Stores the working set and sets its weights back to 1.0.
void AI_fn_vMaskEndEdit();
void AI_fn_vMaskReset();
void AI_fn_vMaskFill(f32 fWeight);
void AI_fn_vMaskSetAllBones(f32 fWeight);
void AI_fn_vMaskSetBone(u32 ulBone, f32 fWeight);
f32 AI_fn_fMaskGetBone(u32 ulBone);
// The bone, its parent and so on up to the root, in the current object's
// skeleton; nothing without a skeleton.
void AI_fn_vMaskSetBoneChain(u32 ulBone, f32 fWeight);
// The bone and all its descendants; nothing for a bone past the skeleton.
void AI_fn_vMaskSetBoneTree(u32 ulBone, f32 fWeight);
void AI_fn_vMaskSetAllG8(f32 fWeight);
void AI_fn_vMaskSetG8(u32 ulN, f32 fWeight);
f32 AI_fn_fMaskGetG8(u32 ulN);
// All twelve G12a weights.
void AI_fn_vMaskSetAllG12(f32 fWeight);
void AI_fn_vMaskSetG12(u32 ulN, f32 fWeight);
