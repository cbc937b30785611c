#pragma once
// The graphic-object engine functions: the visual record of the current
// object (identity 0x8): its flag word and display byte, the elements and
// materials of its geometry, the per-element alpha table, and the bones of
// the geometry's skeleton with their current transforms. Element, material
// and bone numbers are the low byte of their cell; a number past the
// geometry's elements, an element's materials or the skeleton's bones, an
// object without a visual, a geometry or a skeleton does nothing and
// answers 0, false, 255, -1, null or zero vectors.
#include "trov/core/trov_types.h"

struct MAT_st_Material;
struct MTH_st_Matrix;
struct MTH_st_Vector3;

// Ids 920, 921: any bit of the mask set; flags := value | (flags & ~mask),
// through the setter that makes and frees the parts the bits govern.
bool AI_fn_bGfxTestFlags(u32 ulMask);
void AI_fn_vGfxSetFlags(u32 ulValue, u32 ulMask);
// Id 922: bone b in the world: its second and third axes and its position.
void AI_fn_vGfxGetBoneFrame(MTH_st_Vector3* pstY, MTH_st_Vector3* pstZ, MTH_st_Vector3* pstPosition, u32 ulBone);
// Ids 923, 924, 925, 926, 932: bones by key, children of a parent after a
// bone (-1: from the first), the count, a bone's parent and key.
u8 AI_fn_ucGfxFindBone(u32 ulKey);
u8 AI_fn_ucGfxFindChildBone(u32 ulParent, s32 lAfter);
u8 AI_fn_ucGfxGetBoneCount();
u8 AI_fn_ucGfxGetBoneParent(u32 ulBone);
s32 AI_fn_lGfxGetBoneKey(u32 ulBone);
// Id 927: the first bone (with a parent) whose segment from its parent the
// plane cuts; the hit, and the parent's index (the bone's own with bChild)
// at pucBone when given.
bool AI_fn_bGfxPlaneCutsBone(const MTH_st_Vector3* pstPoint, const MTH_st_Vector3* pstNormal, MTH_st_Vector3* pstHit,
                             u8* pucBone, bool bChild);
// Id 928: the flag byte of element e's record at the current level of detail.
void AI_fn_vGfxSetElementFlag(u32 ulElement, u32 ulValue);
// Id 929: element e's alpha (x 255, truncated) and product in the alpha
// table (made with the palette part when missing); a mirroring element takes
// the same product. Answers 0.
s32 AI_fn_lGfxSetElementAlpha(u32 ulElement, f32 fAlpha);
// Id 931: byte (row x material count + material) of element e's colour rows
// := value x 255 + 0.5, truncated.
void AI_fn_vGfxSetElementColour(u32 ulElement, u32 ulRow, u32 ulMaterial, f32 fValue);
// Ids 938, 969: display byte := value | (byte & ~mask); its bit 0 alone.
void AI_fn_vGfxSetDisplayBits(u32 ulValue, u32 ulMask);
void AI_fn_vGfxSetDisplayBit0(u32 ulValue);
// Id 939: the visual's factor.
void AI_fn_vGfxSetFactor(f32 fFactor);
// Ids 959, 960: bone b's axes and position in the space of the codes' bits
// 16-23, reordered by the axis code of their low 16 bits; 960 as a matrix
// (axes as rows 1 to 3, the position the fourth, last column 0, 0, 0, 1).
void AI_fn_vGfxGetBoneAxes(u32 ulBone, u32 ulCodes, MTH_st_Vector3* pstX, MTH_st_Vector3* pstY, MTH_st_Vector3* pstZ,
                           MTH_st_Vector3* pstPosition);
void AI_fn_stGfxGetBoneMatrix(MTH_st_Matrix* pstResult, u32 ulBone, u32 ulCodes);
// Id 963: the object's own copy of its geometry.
void AI_fn_vGfxOwnGeometry();
// Ids 965, 968, 970: material m of element e; the element count; element
// e's material count.
MAT_st_Material* AI_fn_pGfxGetMaterial(u32 ulElement, u32 ulMaterial);
u8 AI_fn_ucGfxGetElementCount();
u8 AI_fn_ucGfxGetMaterialCount(u32 ulElement);

// Ids 930, 935: the first element record whose key (its mesh word) is the
// value, among the geometry's element count (930) or all its records (935).
u8 AI_fn_ucGfxFindElement(u32 ulKey);
u8 AI_fn_ucGfxFindElementAll(u32 ulKey);
// Id 933: when a is below the element count and the list holds fewer than
// 127 channels: {a, b, 0} appended (the palette part made when missing).
void AI_fn_vGfxAddChannel(u32 ulA, u32 ulB);
// Id 934: with at most 126 channels in the part: {a, b, value x 8192}.
void AI_fn_vGfxAddChannelValue(u32 ulA, u32 ulB, f32 fValue);
// Id 936: the key's index in the key list of element e's mesh; 255 absent.
u8 AI_fn_ucGfxFindMeshKey(u32 ulElement, u32 ulKey);
// Id 937: empties the channel list; the walked size in bytes.
s32 AI_fn_lGfxClearChannels();
// Id 946: the object's flag byte has 0x2 and the visual's level byte is above 225.
bool AI_fn_bGfxIsLevelHigh();
// Id 951: flag 0x4000000 set and the kept byte := the value (the record
// keeps a byte).
void AI_fn_vGfxSetOverride(u32 ulValue);
// Id 958: the skeleton's vector pair keyed by bone b's key (the last one
// listed); zeros when there is none.
void AI_fn_vGfxGetBoneVectors(u32 ulBone, MTH_st_Vector3* pstFirst, MTH_st_Vector3* pstSecond);
// Id 961: bone b's point in the space (0 world, 1 object, 2 the parent bone).
void AI_fn_stGfxGetBonePoint(MTH_st_Vector3* pstResult, u32 ulBone, u32 ulSpace);
// Id 964: the object's own copy of material m of element e (its geometry
// made its own first); answers 0.
s32 AI_fn_lGfxOwnMaterial(u32 ulElement, u32 ulMaterial);
// Id 966: asks for material m (the third cell) as slot b of element a of the
// current object at the frame's safe point; the material takes a reference.
void AI_fn_vGfxPostRequest(u32 ulElement, u32 ulSlot, MAT_st_Material* pMaterial);
// Id 967: the corners of element e's mesh box.
void AI_fn_vGfxGetElementBox(u32 ulElement, MTH_st_Vector3* pstFirst, MTH_st_Vector3* pstSecond);
// Id 971: the visual's 32-bit word.
void AI_fn_vGfxSetWord(s32 lValue);
