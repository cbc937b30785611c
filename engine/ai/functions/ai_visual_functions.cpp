/*
 * Carries out script calls on the visual of the object that the AI context currently targets. Each
 * call looks its data up afresh, from object to visual to geometry to skeleton or element record,
 * and a null at one step passes down to the next, so callers mostly test just the last pointer.
 * Element flags and colour row bytes live in the geometry's records, while element alpha and
 * channels live in the visual's palette part, which some calls create on demand by setting its
 * flag. Most bone queries need that palette part as well as a skeleton; the bone count, bone
 * vectors and bone point need the skeleton alone.
 */
#include "engine/ai/functions/ai_visual_functions.h"
#include "engine/ai/functions/ai_engine_handles.h"

#include <cmath>

#include "engine/ai/ai_context.h"
#include "engine/foundation/geo_distance.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_vector.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_safe_data.h"
#include "engine/world/gao_visual_parts.h"

#include <cstring>

namespace {

constexpr u8 kNone = 255;
// Smallest absolute dot product of plane normal and unit bone direction that still counts as a
// crossing. The normal is used as given, so its length scales this limit.
constexpr f32 kParallel = 1e-6f;
// Keeps the doubling in AppendChannel inside a byte: from 4 the capacity goes 8, 16, 32, 64, 128,
// and a list that stops at 127 entries never asks for 256, which would wrap to 0.
constexpr u32 kMaxChannels = 127;
// One channel is byte a, byte b, a signed 16-bit value at offset 2 and two zero bytes.
constexpr u32 kChannelBytes = 6;
constexpr u8 kFirstChannelCapacity = 4;
// With 8192 steps to the unit, the signed 16-bit value covers -4 up to just under 4.
constexpr f32 kChannelScale = 8192.0f;
constexpr u8 kLevelHigh = 225;
constexpr u8 kObjectLevelFlag = 0x2;

GAO_st_GameObject* Current()
{
    return AI_g_pstContext ? AI_g_pstContext->m_pstTargetObject : nullptr;
}

// The visual pointer is used only when the identity flag says the object has one.
GAO_st_Visual* VisualOf()
{
    const GAO_st_GameObject* p = Current();
    return p && (p->m_ulIdentityFlags & GAO_C_ulVisual) ? p->m_pstVisual : nullptr;
}

GDRV_st_Geometry* GeometryOf()
{
    const GAO_st_Visual* v = VisualOf();
    return v ? v->m_pGeometry : nullptr;
}

const GDRV_st_Skeleton* SkeletonOf()
{
    const GDRV_st_Geometry* g = GeometryOf();
    return g ? g->m_pstSkeleton : nullptr;
}

// The skeleton when the visual has its palette part (the bone queries read
// the part's matrices).
const GDRV_st_Skeleton* PaletteSkeleton()
{
    const GAO_st_Visual* v = VisualOf();
    return v && (v->m_ulFlags & GAO_C_ulVisualPalette) ? SkeletonOf() : nullptr;
}

// Only the low byte of the number counts, so 259 asks for bone 3.
const GDRV_st_Bone* BoneOf(u32 ulBone)
{
    const GDRV_st_Skeleton* s = PaletteSkeleton();
    const u32 b = ulBone & 0xFFu;
    return s && b < s->m_ucBoneCount ? &s->m_astBones[b] : nullptr;
}

// Element e's record at the visual's current level of detail.
GDRV_st_GeometryElement* ElementOf(u32 ulElement)
{
    const GAO_st_Visual* v = VisualOf();
    GDRV_st_Geometry* g = GeometryOf();
    const u32 e = ulElement & 0xFFu;
    if (!g || e >= g->m_ucElementCount)
        return nullptr;
    // A non-null geometry implies a non-null visual, so v needs no test of its own. A current
    // level past the geometry's count falls back to level 0.
    const u32 ulLod = v->m_ucCurrentLod < g->m_ucLodCount ? v->m_ucCurrentLod : 0;
    return GDRV_fn_pstGetElement(g, ulLod, e);
}

const MTH_st_Matrix* Placement()
{
    const GAO_st_GameObject* p = Current();
    return p ? GAO_fn_pstGetMatrix(p) : nullptr;
}

MTH_st_Vector3 BoneWorldPosition(u8 ucBone)
{
    MTH_st_Vector3 st{0.0f, 0.0f, 0.0f};
    GAO_fn_vGetBonePosition(ucBone, VisualOf(), &st, Placement(), GAO_C_ulBoneWorld);
    return st;
}

// Scans from record 0, so the first of several equal keys wins. With bAllRecords the answer can
// lie past the element count, and ElementOf refuses such a number.
u8 FindElement(u32 ulKey, bool bAllRecords)
{
    const GDRV_st_Geometry* g = GeometryOf();
    const u32 n = g ? (bAllRecords ? g->m_ucRecordCount : g->m_ucElementCount) : 0;
    for (u32 i = 0; i < n && g->m_astElements; ++i)
        if (g->m_astElements[i].m_ulMeshWord == ulKey)
            return static_cast<u8>(i);
    return kNone;
}

// Appends a channel to the palette part, doubling its capacity when full.
void AppendChannel(GAO_st_MatrixPalette* pPart, u32 ulA, u32 ulB, s16 wValue)
{
    if (pPart->m_ucChannelCount >= pPart->m_ucChannelCapacity)
        GAO_fn_vResizeVisualChannels(pPart, pPart->m_ucChannelCapacity ? static_cast<u8>(pPart->m_ucChannelCapacity * 2)
                                                                        : kFirstChannelCapacity);
    // Tested again because the resize may not have made room; without this the write below could
    // run past the buffer.
    if (pPart->m_ucChannelCount >= pPart->m_ucChannelCapacity || !pPart->m_pucChannels)
        return;
    u8* p = pPart->m_pucChannels + pPart->m_ucChannelCount * kChannelBytes;
    p[0] = static_cast<u8>(ulA);
    p[1] = static_cast<u8>(ulB);
    std::memcpy(p + 2, &wValue, sizeof wValue);
    p[4] = p[5] = 0;
    ++pPart->m_ucChannelCount;
}

// A script's value scaled into the integer whose low bits a byte or a
// channel keeps, as it always was; NaN and values past an int's range, which a
// script can hand over, give 0 instead of a conversion with no answer.
s32 LowBits(f32 f)
{
    // NaN fails both comparisons and so gives 0. The bound is the largest float below 2^31; the
    // next one, 2147483648, no longer fits an s32.
    return f > -2147483520.0f && f < 2147483520.0f ? static_cast<s32>(f) : 0;
}

}  // namespace

bool AI_fn_bGfxTestFlags(u32 ulMask)
{
    const GAO_st_Visual* v = VisualOf();
    return v && (v->m_ulFlags & ulMask) != 0;
}

void AI_fn_vGfxSetFlags(u32 ulValue, u32 ulMask)
{
    // The value is not masked, so its bits outside the mask are set too: flags 5, mask 1 and value
    // 2 give 6.
    if (GAO_st_Visual* v = VisualOf())
        GAO_fn_vSetVisualFlags(v, ulValue | (v->m_ulFlags & ~ulMask));
}

void AI_fn_vGfxGetBoneFrame(MTH_st_Vector3* pstY, MTH_st_Vector3* pstZ, MTH_st_Vector3* pstPosition, u32 ulBone)
{
    // For a bone that does not exist the three vectors keep what the caller had in them.
    if (!BoneOf(ulBone))
        return;
    GAO_fn_vGetElementTransform(static_cast<u8>(ulBone), VisualOf(), Placement(), GAO_C_uwAxesUnchanged,
                                GAO_C_ulBoneWorld, nullptr, pstY, pstZ, pstPosition);
}

u8 AI_fn_ucGfxFindBone(u32 ulKey)
{
    const GDRV_st_Skeleton* s = PaletteSkeleton();
    return s ? GDRV_fn_ucFindBone(s, ulKey) : kNone;
}

// To walk all children, start with -1 and pass each answer back in; a 255 passed back is past the
// last bone and answers 255 again.
u8 AI_fn_ucGfxFindChildBone(u32 ulParent, s32 lAfter)
{
    const GDRV_st_Skeleton* s = PaletteSkeleton();
    if (!s)
        return kNone;
    // The cell is a signed 16-bit bone number: -1 starts at bone 0.
    const s32 lAfterBone = static_cast<s16>(lAfter);
    if (lAfterBone < 0)
        return GDRV_fn_ucFindChildBone(s, static_cast<u8>(ulParent));
    // Must come before the cast to a byte below, or bone number 256 would wrap to 0 and restart
    // the walk.
    if (lAfterBone >= s->m_ucBoneCount)
        return kNone;
    return GDRV_fn_ucFindNextChildBone(static_cast<u8>(lAfterBone), s, static_cast<u8>(ulParent));
}

// Needs no palette part, so it can answer a count while the parent and key queries still find no
// bone.
u8 AI_fn_ucGfxGetBoneCount()
{
    const GDRV_st_Skeleton* s = SkeletonOf();
    return s ? s->m_ucBoneCount : 0;
}

u8 AI_fn_ucGfxGetBoneParent(u32 ulBone)
{
    const GDRV_st_Bone* b = BoneOf(ulBone);
    return b ? b->m_ucParent : kNone;
}

s32 AI_fn_lGfxGetBoneKey(u32 ulBone)
{
    const GDRV_st_Bone* b = BoneOf(ulBone);
    // The key is returned as signed, so a key of 0xFFFFFFFF looks the same as a missing bone.
    return b ? static_cast<s32>(b->m_ulKey) : -1;
}

// Tests bones in index order and stops at the first hit, which need not be the one nearest to the
// plane point. The outputs are written only on a hit.
bool AI_fn_bGfxPlaneCutsBone(const MTH_st_Vector3* pstPoint, const MTH_st_Vector3* pstNormal, MTH_st_Vector3* pstHit,
                             u8* pucBone, bool bChild)
{
    const GDRV_st_Skeleton* s = PaletteSkeleton();
    if (!s || !pstPoint || !pstNormal || !pstHit)
        return false;
    for (u32 i = 0; i < s->m_ucBoneCount; ++i) {
        const u8 ucParent = s->m_astBones[i].m_ucParent;
        // A parent number outside the skeleton marks a bone without a parent, which has no segment
        // to test.
        if (ucParent >= s->m_ucBoneCount)
            continue;
        const MTH_st_Vector3 stFrom = BoneWorldPosition(ucParent);
        const MTH_st_Vector3 stTo = BoneWorldPosition(static_cast<u8>(i));
        MTH_st_Vector3 d{stTo.x - stFrom.x, stTo.y - stFrom.y, stTo.z - stFrom.z};
        const f32 fLength = MTH_fn_fNorm(&d);
        // A bone lying on its parent has no direction, and the division below would be by zero.
        if (fLength <= 0.0f)
            continue;
        // With a unit direction, t is a distance that can be compared with the segment's length.
        d = MTH_st_Vector3{d.x / fLength, d.y / fLength, d.z / fLength};
        MTH_st_Vector3 stHit;
        f32 t = 0.0f;
        // The parallel test comes first so that the ray test is not asked about a nearly parallel
        // line. The last test drops hits beyond the bone: a segment of length 2 with the plane 3
        // away gives t = 3 and is skipped.
        if (std::fabs(pstNormal->x * d.x + pstNormal->y * d.y + pstNormal->z * d.z) < kParallel ||
            !GEO_fn_bRayPlaneHit(pstNormal, &d, &stFrom, pstPoint, &stHit, &t) || t > fLength)
            continue;
        *pstHit = stHit;
        // For a cut between parent 2 and child 5 this gives 2, or 5 with bChild.
        if (pucBone)
            *pucBone = bChild ? static_cast<u8>(i) : ucParent;
        return true;
    }
    return false;
}

void AI_fn_vGfxSetElementFlag(u32 ulElement, u32 ulValue)
{
    // Replaces the whole flag byte, and only in the record of the current level of detail; the
    // records of other levels keep theirs.
    if (GDRV_st_GeometryElement* e = ElementOf(ulElement))
        e->m_ucFlags = static_cast<u8>(ulValue);
}

s32 AI_fn_lGfxSetElementAlpha(u32 ulElement, f32 fAlpha)
{
    GAO_st_Visual* v = VisualOf();
    const GDRV_st_Geometry* g = GeometryOf();
    const u32 e = ulElement & 0xFFu;
    if (!v || !g || e >= g->m_ucElementCount)
        return 0;
    if (!(v->m_ulFlags & GAO_C_ulVisualPalette))
        GAO_fn_vSetVisualFlags(v, v->m_ulFlags | GAO_C_ulVisualPalette);
    // Read only after the flag setter above, which makes the palette part when it was missing.
    GAO_st_MatrixPalette* pPart = v->m_pstPalette;
    // Sizes the per-element table to the geometry before its pointer and count are tested below.
    if (pPart && !GAO_fn_ucGetElementPartEnabled(v))
        GAO_fn_vSetElementMatrixCount(v, g->m_ucElementCount);
    if (!pPart || !pPart->m_pstElementColours || e >= pPart->m_ucElementCount)
        return 0;
    GAO_st_ElementColour& st = pPart->m_pstElementColours[e];
    // Truncated and not clamped: 0.5 gives 127, while 1.5 gives 382, whose low byte is 126.
    st.m_ucAlpha = static_cast<u8>(LowBits(fAlpha * 255.0f));
    // At most 255 x 255 = 65025, which fits 16 bits.
    st.m_uwProduct = static_cast<u16>(st.m_ucAlpha * st.m_ucValue);
    const u8 ucMirror = g->m_astElements[e].m_ucMirrorElement;
    // The mirror element takes the product but keeps its own alpha byte. A mirror number past the
    // table means there is nothing to copy to.
    if (ucMirror < pPart->m_ucElementCount)
        pPart->m_pstElementColours[ucMirror].m_uwProduct = st.m_uwProduct;
    return 0;
}

void AI_fn_vGfxSetElementColour(u32 ulElement, u32 ulRow, u32 ulMaterial, f32 fValue)
{
    GDRV_st_GeometryElement* e = ElementOf(ulElement);
    const u32 r = ulRow & 0xFFu, m = ulMaterial & 0xFFu;
    if (!e || !e->m_pucRowBytes || r >= e->m_ucRowCount || m >= e->m_ucMaterialCount)
        return;
    // Rows are stored one after another: with 3 materials, row 2 and material 1 is byte 7. The
    // added 0.5 rounds to nearest, so 0.5 gives 128 here, where the alpha setter gives 127.
    e->m_pucRowBytes[r * e->m_ucMaterialCount + m] = static_cast<u8>(LowBits(fValue * 255.0f + 0.5f));
}

void AI_fn_vGfxSetDisplayBits(u32 ulValue, u32 ulMask)
{
    if (GAO_st_Visual* v = VisualOf())
        v->m_ucDisplayByte = static_cast<u8>(ulValue | (v->m_ucDisplayByte & ~ulMask));
}

void AI_fn_vGfxSetDisplayBit0(u32 ulValue)
{
    // Only bit 0 of the value counts, so a value of 2 clears the bit.
    if (GAO_st_Visual* v = VisualOf())
        v->m_ucDisplayByte = static_cast<u8>((v->m_ucDisplayByte & ~1u) | (ulValue & 1u));
}

void AI_fn_vGfxSetFactor(f32 fFactor)
{
    if (GAO_st_Visual* v = VisualOf())
        v->m_fFactor = fFactor;
}

void AI_fn_vGfxGetBoneAxes(u32 ulBone, u32 ulCodes, MTH_st_Vector3* pstX, MTH_st_Vector3* pstY, MTH_st_Vector3* pstZ,
                           MTH_st_Vector3* pstPosition)
{
    if (!BoneOf(ulBone))
        return;
    // Codes 0x00020005 mean axis code 5 in space 2.
    GAO_fn_vGetElementTransform(static_cast<u8>(ulBone), VisualOf(), Placement(), static_cast<u16>(ulCodes),
                                (ulCodes >> 16) & 0xFFu, pstX, pstY, pstZ, pstPosition);
}

void AI_fn_stGfxGetBoneMatrix(MTH_st_Matrix* pstResult, u32 ulBone, u32 ulCodes)
{
    if (!pstResult)
        return;
    // AI_fn_vGfxGetBoneAxes writes nothing for a missing bone, so these starting values make the
    // result the identity matrix in that case.
    MTH_st_Vector3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1}, p{0, 0, 0};
    AI_fn_vGfxGetBoneAxes(ulBone, ulCodes, &x, &y, &z, &p);
    const MTH_st_Vector3* apstRows[4] = {&x, &y, &z, &p};
    for (u32 r = 0; r < 4; ++r) {
        pstResult->m[r][0] = apstRows[r]->x;
        pstResult->m[r][1] = apstRows[r]->y;
        pstResult->m[r][2] = apstRows[r]->z;
        pstResult->m[r][3] = r == 3 ? 1.0f : 0.0f;
    }
}

// Called before the element flag and colour setters, it keeps their writes in this object's own
// copy of the geometry.
void AI_fn_vGfxOwnGeometry()
{
    if (GAO_st_Visual* v = VisualOf())
        GAO_fn_vMakeGeometryPrivate(v);
}

MAT_st_Material* AI_fn_pGfxGetMaterial(u32 ulElement, u32 ulMaterial)
{
    const GDRV_st_GeometryElement* e = ElementOf(ulElement);
    const u32 m = ulMaterial & 0xFFu;
    // The pointer is handed out without a reference being taken here.
    return e && e->m_ppstMaterials && m < e->m_ucMaterialCount ? e->m_ppstMaterials[m] : nullptr;
}

u8 AI_fn_ucGfxGetElementCount()
{
    const GDRV_st_Geometry* g = GeometryOf();
    return g ? g->m_ucElementCount : 0;
}

u8 AI_fn_ucGfxGetMaterialCount(u32 ulElement)
{
    const GDRV_st_GeometryElement* e = ElementOf(ulElement);
    return e ? e->m_ucMaterialCount : 0;
}

u8 AI_fn_ucGfxFindElement(u32 ulKey)
{
    return FindElement(ulKey, false);
}

u8 AI_fn_ucGfxFindElementAll(u32 ulKey)
{
    return FindElement(ulKey, true);
}

void AI_fn_vGfxAddChannel(u32 ulA, u32 ulB)
{
    GAO_st_Visual* v = VisualOf();
    const GDRV_st_Geometry* g = GeometryOf();
    if (!v || !g || (ulA & 0xFFu) >= g->m_ucElementCount)
        return;
    // Tested before the flag is set, so a full list leaves the visual unchanged.
    if (v->m_pstPalette && v->m_pstPalette->m_ucChannelCount >= kMaxChannels)
        return;
    if (!(v->m_ulFlags & GAO_C_ulVisualPalette))
        GAO_fn_vSetVisualFlags(v, v->m_ulFlags | GAO_C_ulVisualPalette);
    if (v->m_pstPalette)
        AppendChannel(v->m_pstPalette, ulA, ulB, 0);
}

// Unlike AI_fn_vGfxAddChannel, this does not create the palette part and does not compare a with
// the element count.
void AI_fn_vGfxAddChannelValue(u32 ulA, u32 ulB, f32 fValue)
{
    const GAO_st_Visual* v = VisualOf();
    GAO_st_MatrixPalette* pPart = v && (v->m_ulFlags & GAO_C_ulVisualPalette) ? v->m_pstPalette : nullptr;
    // A value of 0.5 is stored as 4096. Values outside the 16-bit range wrap: 5.0 becomes 40960,
    // stored as -24576.
    if (pPart && pPart->m_ucChannelCount < kMaxChannels)
        AppendChannel(pPart, ulA, ulB, static_cast<s16>(LowBits(fValue * kChannelScale)));
}

u8 AI_fn_ucGfxFindMeshKey(u32 ulElement, u32 ulKey)
{
    const GDRV_st_GeometryElement* e = ElementOf(ulElement);
    return e ? GAO_fn_ucFindMeshKey(e->m_pstMesh, ulKey) : kNone;
}

s32 AI_fn_lGfxClearChannels()
{
    const GAO_st_Visual* v = VisualOf();
    return v && (v->m_ulFlags & GAO_C_ulVisualPalette) ? GAO_fn_lResetVisualChannels(v->m_pstPalette) : 0;
}

bool AI_fn_bGfxIsLevelHigh()
{
    const GAO_st_GameObject* o = Current();
    const GAO_st_Visual* v = VisualOf();
    // A visual is found only through an object, so testing v first makes reading o valid. The
    // comparison is strict: 226 is the first level that passes.
    return v && (o->m_ucActivityFlags & kObjectLevelFlag) && v->m_ucSizeByte > kLevelHigh;
}

void AI_fn_vGfxSetOverride(u32 ulValue)
{
    if (GAO_st_Visual* v = VisualOf()) {
        GAO_fn_vSetVisualFlags(v, v->m_ulFlags | GAO_C_ulVisualKeepByte);
        // Stored after the flag setter has run, so the script's value is the last one written.
        v->m_ucKeptByte = static_cast<u8>(ulValue);
    }
}

void AI_fn_vGfxGetBoneVectors(u32 ulBone, MTH_st_Vector3* pstFirst, MTH_st_Vector3* pstSecond)
{
    const MTH_st_Vector3 stZero{0.0f, 0.0f, 0.0f};
    if (pstFirst)
        *pstFirst = stZero;
    if (pstSecond)
        *pstSecond = stZero;
    const GDRV_st_Skeleton* s = SkeletonOf();
    const u32 b = ulBone & 0xFFu;
    if (!s || b >= s->m_ucBoneCount || !s->m_paulRecords7)
        return;
    const u32 ulKey = s->m_astBones[b].m_ulKey;
    // Runs from the end so that the last record wins when a key is listed twice; a count of 0
    // skips the loop without the unsigned index wrapping.
    for (u32 i = s->m_ucRecord7Count; i-- > 0;) {
        const u32* r = s->m_paulRecords7[i];
        if (r[0] != ulKey)
            continue;
        // A record is seven words: the key, three floats of the first vector, then three of the
        // second. Copying the bytes keeps the float bit patterns, where an assignment would
        // convert the integers.
        if (pstFirst)
            std::memcpy(pstFirst, &r[1], sizeof *pstFirst);
        if (pstSecond)
            std::memcpy(pstSecond, &r[4], sizeof *pstSecond);
        return;
    }
}

// The result is written before any test, so pstResult must not be null. It stays zero when the
// bone does not exist.
void AI_fn_stGfxGetBonePoint(MTH_st_Vector3* pstResult, u32 ulBone, u32 ulSpace)
{
    *pstResult = MTH_st_Vector3{0.0f, 0.0f, 0.0f};
    const GDRV_st_Skeleton* s = SkeletonOf();
    if (s && (ulBone & 0xFFu) < s->m_ucBoneCount)
        GAO_fn_vGetBonePosition(static_cast<u8>(ulBone), VisualOf(), pstResult, Placement(), ulSpace & 0xFFu);
}

s32 AI_fn_lGfxOwnMaterial(u32 ulElement, u32 ulMaterial)
{
    if (GAO_st_Visual* v = VisualOf())
        GAO_fn_vSetElementMaterialOfVisual(v, static_cast<u8>(ulElement), static_cast<u8>(ulMaterial));
    return 0;
}

void AI_fn_vGfxPostRequest(u32 ulElement, u32 ulSlot, MAT_st_Material* pMaterial)
{
    // A null material skips the live check and is queued as null; any other pointer must first be
    // found live.
    if (pMaterial && !AI_fn_pstLiveMaterial(966, pMaterial))
        return;
    GAO_fn_bQueueElementMaterial(Current(), ulElement, ulSlot, pMaterial);
}

void AI_fn_vGfxGetElementBox(u32 ulElement, MTH_st_Vector3* pstFirst, MTH_st_Vector3* pstSecond)
{
    const GDRV_st_GeometryElement* e = ElementOf(ulElement);
    const GDRV_st_Mesh* m = e ? e->m_pstMesh : nullptr;
    // Without a mesh both vectors keep the caller's values, unlike AI_fn_vGfxGetBoneVectors, which
    // zeroes them first.
    if (!m)
        return;
    if (pstFirst)
        *pstFirst = MTH_st_Vector3{m->m_afBoxMin[0], m->m_afBoxMin[1], m->m_afBoxMin[2]};
    if (pstSecond)
        *pstSecond = MTH_st_Vector3{m->m_afBoxMax[0], m->m_afBoxMax[1], m->m_afBoxMax[2]};
}

void AI_fn_vGfxSetWord(s32 lValue)
{
    if (GAO_st_Visual* v = VisualOf())
        v->m_lWord0 = lValue;
}
