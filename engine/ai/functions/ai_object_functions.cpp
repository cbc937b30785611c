/*
 * Lets a script read and change the AI context's current object: flags, placement, matrix, boxes,
 * visual, text, children and deletion. The functions that work on that object take it from
 * Current(), test the identity bit of the component they need, and give a neutral answer when the
 * object or the component is missing. The small helpers at the top hold those tests, so an entry
 * point gets one pointer that is either null or usable. Placement writes go through Place or
 * MakeMatrix, which may first change the object's identity flags, and the movers then call
 * MarkMoved so that physics follows. Creating and cloning share GiveTag, and the text functions
 * share NewText and SetText.
 */
#include "engine/ai/functions/ai_object_functions.h"

#include "engine/ai/ai_arrays.h"
#include "engine/ai/ai_context.h"
#include "engine/ai/ai_messages.h"
#include "engine/ai/ai_object.h"
#include "engine/ai/ai_string_pool.h"
#include "engine/ai/ai_tracks.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/physics/phy_controllers.h"
#include "engine/physics/phy_instances.h"
#include "engine/world/col_zone.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_keyed_table.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_safe_data.h"
#include "engine/world/gao_saved_state.h"
#include "engine/world/gao_script_objects.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_activation.h"
#include "engine/world/wor_bank.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_module_calls.h"
#include "engine/world/wor_module_records.h"
#include "engine/world/wor_objects.h"
#include "engine/world/wor_viewport.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_cell.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Answer when either position is missing: large, so a script's test for an object being near fails
// instead of passing as it would with 0.
constexpr f32 kNoReferenceDistance = 999999.0f;
// Handed to all four text calls below, so creating a text and changing it agree on it.
constexpr u32 kTextFlag = 0;
// Activity and display groups of objects scripts make.
constexpr u8 kScriptGroup = 14;

// Null both when no context is running and when the context has no target, so callers need a
// single test for the two cases.
GAO_st_GameObject* Current()
{
    return AI_g_pstContext ? AI_g_pstContext->m_pstTargetObject : nullptr;
}

MTH_st_Vector3 Zero()
{
    return MTH_st_Vector3{0.0f, 0.0f, 0.0f};
}

MTH_st_Vector3 Sub(const MTH_st_Vector3& a, const MTH_st_Vector3& b)
{
    return MTH_st_Vector3{a.x - b.x, a.y - b.y, a.z - b.z};
}

f32 Length(const MTH_st_Vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// (3, 0, 4) has length 5 and gives (0.6, 0, 0.8). A vector of length 0 comes back unchanged, so
// callers cannot count on a unit result for such input.
MTH_st_Vector3 Normalised(const MTH_st_Vector3& v)
{
    const f32 f = Length(v);
    return f > 0.0f ? MTH_st_Vector3{v.x / f, v.y / f, v.z / f} : v;
}

// Rows 0 to 2 hold the axes with their scale and row 3 the translation. The row number is not
// checked.
MTH_st_Vector3 Row(const MTH_st_Matrix& m, u32 r)
{
    return MTH_st_Vector3{m.m[r][0], m.m[r][1], m.m[r][2]};
}

// The physics update takes the object's placement again.
void MarkMoved(GAO_st_GameObject* o)
{
    // An object without a dynamics block has no physics pose to refresh, so the call does nothing
    // for it.
    if (PHY_st_Component* c = GAO_fn_pstGetDynamicsBlock(o))
        c->m_stInstances.m_ucPoseDirty = 1;
}

// The plain box record (not the local form) is brought up to date unless
// its object already computes it every frame.
void BoxUpdate(GAO_st_GameObject* o)
{
    // One masked comparison tests two bits: it passes only with GAO_C_ulBounds set and
    // GAO_C_ulLocalBounds clear.
    if ((o->m_ulIdentityFlags & (GAO_C_ulBounds | GAO_C_ulLocalBounds)) != GAO_C_ulBounds ||
        (o->m_uwStateFlags & GAO_C_uwStateComputeBox))
        return;
    // The state bit is raised just for this one update. The test above returned if it was already
    // set, so clearing it afterwards restores the earlier state.
    GAO_fn_vChangeStateFlags(o, GAO_C_uwStateComputeBox, GAO_C_uwStateComputeBox);
    GAO_fn_vUpdateAABox(o);
    GAO_fn_vChangeStateFlags(o, GAO_C_uwStateComputeBox, 0);
}

// Writes the position and nothing more: marking the physics pose and refreshing the box are left
// to the caller.
void Place(GAO_st_GameObject* o, const MTH_st_Vector3& p)
{
    if (!(o->m_ulIdentityFlags & GAO_C_ulPlacement))
        GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags | GAO_C_ulPlacement);
    // Fetched after the flag change, because an object without a placement has no position to
    // write before it.
    if (MTH_st_Vector3* pPosition = GAO_fn_pstGetPosition(o))
        *pPosition = p;
}

// The matrix of the object, made one first when it has only a position.
MTH_st_Matrix* MakeMatrix(GAO_st_GameObject* o)
{
    // The call takes the whole new flag word, not just the bits to add, so the old flags are or-ed
    // in; leaving them out would drop the object's other components.
    if (!GAO_fn_bHasMatrix(o))
        GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags | GAO_C_ulPlacement | GAO_C_ulMatrix);
    return GAO_fn_pstGetMatrix(o);
}

// Tests the identity bit as well as the pointer, so a non-null answer also means that m_pstBounds
// can be used, as AI_fn_vObjSetBox relies on.
const GEO_st_Box* Box(const GAO_st_GameObject* o)
{
    return o && (o->m_ulIdentityFlags & GAO_C_ulBounds) && o->m_pstBounds ? &o->m_pstBounds->m_stWorldBox : nullptr;
}

// Lives in the same bounds block as the plain box but has its own identity bit, so an object may
// have one and not the other.
const GEO_st_OrientedBox* OrientedBox(const GAO_st_GameObject* o)
{
    return o && (o->m_ulIdentityFlags & GAO_C_ulOrientedBounds) && o->m_pstBounds ? &o->m_pstBounds->m_stOriented
                                                                                 : nullptr;
}

GAO_st_ExtendedBlock* Extended(const GAO_st_GameObject* o)
{
    return o && (o->m_ulIdentityFlags & GAO_C_ulExtended) ? o->m_pstExtended : nullptr;
}

GAO_st_Visual* Visual(const GAO_st_GameObject* o)
{
    return o && (o->m_ulIdentityFlags & GAO_C_ulVisual) ? o->m_pstVisual : nullptr;
}

// Needs two identity bits: the list's own, and the extended block's, since the list hangs from
// that block.
PAR_st_EffectList* EffectList(const GAO_st_GameObject* o)
{
    const GAO_st_ExtendedBlock* e = o && (o->m_ulIdentityFlags & GAO_C_ulEffectList) ? Extended(o) : nullptr;
    return e ? e->m_pstEffectList : nullptr;
}

// Null for an object that is not a group; a group without children gives an array with count 0.
// Callers that only loop can treat both alike.
const ENG_st_Array* Children(const GAO_st_GameObject* o)
{
    const GAO_st_Group* g = o && (o->m_ulIdentityFlags & GAO_C_ulGroup) ? GAO_fn_pGetGroupList(o) : nullptr;
    return g ? &g->m_stChildren : nullptr;
}

// Shared by the six rotation functions, which differ only in the matrix function they pass. An
// object with just a position gets a matrix here and keeps it.
void Rotate(void (*pfnRotate)(MTH_st_Matrix*, float), f32 fAngle)
{
    GAO_st_GameObject* o = Current();
    MTH_st_Matrix* m = o ? MakeMatrix(o) : nullptr;
    if (!m)
        return;
    pfnRotate(m, fAngle);
    MarkMoved(o);
}

// The row is normalised so that the object's scale does not show. Without a matrix the answer is
// the zero vector, not a unit axis.
void Axis(MTH_st_Vector3* pOut, u32 ulRow)
{
    const GAO_st_GameObject* o = Current();
    const MTH_st_Matrix* m = o ? GAO_fn_pstGetMatrix(o) : nullptr;
    *pOut = m ? Normalised(Row(*m, ulRow)) : Zero();
}

// The axis (0 for x, 1 for y, 2 for z) indexes the two arrays unchecked, so callers must stay
// within 0 to 2.
f32 BoxSize(u32 ulAxis)
{
    const GEO_st_Box* b = Box(Current());
    if (!b)
        return 0.0f;
    const f32 afMin[3] = {b->m_stMin.x, b->m_stMin.y, b->m_stMin.z};
    const f32 afMax[3] = {b->m_stMax.x, b->m_stMax.y, b->m_stMax.z};
    return afMax[ulAxis] - afMin[ulAxis];
}

// Unlike Axis, this gives the row as stored, without normalising it.
void OrientedRow(MTH_st_Vector3* pOut, u32 ulRow)
{
    const GEO_st_OrientedBox* b = OrientedBox(Current());
    *pOut = b ? Row(b->m_stMatrix, ulRow) : Zero();
}

// The tag key of the object's tag code; -1 when it names none.
u32 TagOf(const GAO_st_GameObject* o)
{
    // With a null object the call below is skipped and this value is the answer.
    u32 ulKey = BIG_C_ulNoKey;
    if (o)
        GAO_fn_plGetWorldKey(&ulKey, o);
    return ulKey;
}

// The object's tag code becomes the key's, registered when new; -1 takes
// the tag of pFrom.
void GiveTag(GAO_st_GameObject* o, s32 lTag, const GAO_st_GameObject* pFrom)
{
    // The signed tag and the unsigned key share their bits, so -1 cannot be passed as a key of its
    // own: it always means the tag of pFrom.
    const u32 ulKey = lTag == -1 ? TagOf(pFrom) : static_cast<u32>(lTag);
    // Registration comes before the assignment, so the key is already known when the object's code
    // is set from it.
    GAO_fn_bRegisterWorldKey(ulKey);
    GAO_fn_vAssignKeyedIndex(o, ulKey);
}

// A clone at the position (hidden for a mode other than 0) with the tag key
// (-1: that of pTagFrom); an AI clone runs its first entries.
GAO_st_GameObject* CloneAt(const MTH_st_Vector3* pPosition, GAO_st_GameObject* pSource, s32 lMode, s32 lTag,
                           const GAO_st_GameObject* pTagFrom)
{
    // Only the low byte of the mode counts: 1 hides the clone, while 256 has a zero low byte and
    // leaves it visible.
    GAO_st_GameObject* pClone = GAO_fn_pstCloneGameObjectAt(pPosition, pSource, (lMode & 0xFF) != 0);
    if (!pClone)
        return nullptr;
    // The tag is given before the first entries run, so those scripts already see the clone with
    // its final tag.
    GiveTag(pClone, lTag, pTagFrom);
    if (pClone->m_ulIdentityFlags & GAO_C_ulAI)
        AI_fn_vRunInitEntries(pClone, 0);
    return pClone;
}

// Null for a slot out of range, an empty slot, a missing world or a reference object without
// placement; the two callers handle all of these alike.
const MTH_st_Vector3* ReferencePosition(u32 ulSlot)
{
    const WOR_st_World* w = WOR_g_CurrentWorld;
    GAO_st_GameObject* r = w && ulSlot < WOR_C_ulReferenceObjects ? w->m_apstReferenceObjects[ulSlot] : nullptr;
    return r && (r->m_ulIdentityFlags & GAO_C_ulPlacement) ? GAO_fn_pstGetPosition(r) : nullptr;
}

// Points into the object itself, so writing through it moves the object; AI_fn_vObjSetPosition
// moves the children this way.
MTH_st_Vector3* OwnPosition(GAO_st_GameObject* o)
{
    return o && (o->m_ulIdentityFlags & GAO_C_ulPlacement) ? GAO_fn_pstGetPosition(o) : nullptr;
}

// The wide text wins when both are given. A null narrow text becomes an empty one, so a caller
// that wants a wide text must pass a non-null wide pointer.
GAO_st_GameObject* NewText(const char* szText, const u16* wszText, u32 ulFont, u32 ulStyle, f32 fSize, f32 fA, f32 fB)
{
    GAO_st_GameObject* p = nullptr;
    if (wszText)
        GAO_fn_vCreateWideTextObject(&p, wszText, ulFont, static_cast<u8>(ulStyle), fSize, fA, fB, kTextFlag, nullptr);
    else
        GAO_fn_vCreateTextObject(&p, szText ? szText : "", ulFont, static_cast<u8>(ulStyle), fSize, fA, fB, kTextFlag,
                                 nullptr);
    return p;
}

// Chooses between wide and narrow as NewText does, but changes the current object's text instead
// of making a new object.
void SetText(const char* szText, const u16* wszText, u32 ulFont, u32 ulStyle, f32 fSize, f32 fA, f32 fB)
{
    GAO_st_GameObject* o = Current();
    if (!o)
        return;
    if (wszText)
        GAO_fn_vSetTextObjectTextWide(ulFont, o, wszText, static_cast<u8>(ulStyle), fSize, fA, fB, kTextFlag, nullptr);
    else
        GAO_fn_vSetTextObjectTextNarrow(ulFont, o, szText ? szText : "", static_cast<u8>(ulStyle), fSize, fA, fB,
                                        kTextFlag, nullptr);
}

// The number in decimal: no sign for positive values, no leading zeros.
struct NumberText {
    // The longest value, -2147483648, takes 11 characters and a terminator, so 16 bytes hold any
    // s32. When a NumberText is made inside a call's arguments, this buffer lasts only until that
    // full expression ends: the pointer may be passed on but not kept.
    char m_sz[16];
    explicit NumberText(s32 l) { std::snprintf(m_sz, sizeof m_sz, "%d", static_cast<int>(l)); }
};

}  // namespace

void AI_fn_vObjSetFlags(u32 ulSet, u32 ulClear)
{
    // A bit in both masks ends up set, because the clearing is done first. With flags 0x5, set 0x2
    // and clear 0x6, 0x5 & ~0x6 leaves 0x1 and the result is 0x3.
    if (GAO_st_GameObject* o = Current())
        GAO_fn_lChangeIdentityFlags(o, ulSet | (o->m_ulIdentityFlags & ~ulClear));
}

// True when at least one bit of the mask is set, not only when all are; a mask of 0 gives false.
bool AI_fn_bObjTestFlags(u32 ulMask)
{
    const GAO_st_GameObject* o = Current();
    return o && (o->m_ulIdentityFlags & ulMask) != 0;
}

void AI_fn_vObjSetFlagByte(u32 ulSet, u32 ulClear)
{
    GAO_st_GameObject* o = Current();
    if (!o)
        return;
    u8 ucSet = static_cast<u8>(ulSet);
    // A deletion requested through the flag byte also sets the held bit, the same pair that
    // AI_fn_vObjDelete sets.
    if (ucSet & GAO_C_ucDeleteRequested)
        ucSet |= GAO_C_ucDeleteHeld;
    // Both masks are cut to their low byte, and a bit in both ends up set.
    o->m_ucActivityFlags = static_cast<u8>(ucSet | (o->m_ucActivityFlags & ~static_cast<u8>(ulClear)));
}

bool AI_fn_bObjTestFlagByte(u32 ulMask)
{
    const GAO_st_GameObject* o = Current();
    return o && (o->m_ucActivityFlags & static_cast<u8>(ulMask)) != 0;
}

s32 AI_fn_lObjSetStateFlags(u32 ulSet, u32 ulClear)
{
    GAO_st_GameObject* o = Current();
    if (!o)
        return 0;
    // Kept because the word is overwritten on the next line, while the call after it needs the
    // state from before the change.
    const u16 uwOld = o->m_uwStateFlags;
    GAO_fn_vSetStateFlags(o, static_cast<u16>(ulSet | (uwOld & ~ulClear)));
    return GAO_fn_lSetStateFlagsAndTables(WOR_g_CurrentWorld, o, uwOld, true);
}

s32 AI_fn_lObjReset(u32 ulMode)
{
    GAO_st_GameObject* o = Current();
    if (!o)
        return 0;
    AI_st_ObjectAI* pAI = GAO_fn_pstGetObjectAI(o);
    // The reset can lose the count of waiting messages, so it is saved here and written back
    // below.
    const u16 uwKeptMessages = pAI ? pAI->m_uwPendingMessages : 0;
    const u16 uwOld = o->m_uwStateFlags;
    GAO_fn_vResetGameObject(o, ulMode & 0xFF);
    const s32 lTables = GAO_fn_lSetStateFlagsAndTables(WOR_g_CurrentWorld, o, uwOld, true);
    // Fetched again, because the pointer from before the reset may no longer be the object's AI
    // block.
    pAI = GAO_fn_pstGetObjectAI(o);
    // The answer has two sources: the result of the table update when there is no AI block or
    // nothing was waiting, otherwise that of fetching message 0.
    if (!pAI || uwKeptMessages == 0)
        return lTables;
    // The messages still wait for the object: the first is current again.
    pAI->m_uwPendingMessages = uwKeptMessages;
    return AI_fn_lGetNthMessage(pAI, 0);
}

bool AI_fn_bObjTestStateFlags(u32 ulMask)
{
    const GAO_st_GameObject* o = Current();
    return o && (o->m_uwStateFlags & static_cast<u16>(ulMask)) != 0;
}

GAO_st_GameObject* AI_fn_poObjGetSelf()
{
    return Current();
}

u8 AI_fn_ucObjSetUserBits(u32 ulSet, u32 ulClear)
{
    GAO_st_GameObject* o = Current();
    if (!o)
        return 0;
    // Set wins over clear, and bits above the low byte are dropped by the cast.
    o->m_ucModeFlags = static_cast<u8>(ulSet | (o->m_ucModeFlags & ~ulClear));
    // Each call lifts the suspension of the object's effect list, even one whose masks change no
    // bit.
    if (PAR_st_EffectList* pList = EffectList(o))
        pList->m_ulFlags &= ~PAR_C_ulListSuspended;
    return o->m_ucModeFlags;
}

bool AI_fn_bObjTestUserBits(u32 ulMask)
{
    const GAO_st_GameObject* o = Current();
    return o && (o->m_ucModeFlags & static_cast<u8>(ulMask)) != 0;
}

// -1 when there is no current object, through the default in TagOf.
s32 AI_fn_lObjGetTag()
{
    return static_cast<s32>(TagOf(Current()));
}

u8 AI_fn_lObjSetScaleCode(f32 fScale)
{
    // A NaN scale takes the smallest code, as any scale under the range does.
    const f32 s = fScale > 0.01f ? (fScale < 16.0f ? fScale : 16.0f) : 0.01f;
    const f32 fCode = s < 1.1f ? (s - 0.01f) * 100.0f : (s - 1.1f) * 10.0f + 100.0f;
    // Adding 0.5 makes the cast round to the nearest code. The largest scale, 16, gives 14.9 * 10
    // + 100 = 249, so the code fits the byte.
    const u8 ucCode = static_cast<u8>(fCode + 0.5f);
    if (GAO_st_GameObject* o = Current())
        o->m_ucDistanceFactor = ucCode;
    // The code is returned even without a current object, so a script can use this as a plain
    // conversion.
    return ucCode;
}

// The low seven bits of the byte; the top bit is the mark flag, which SetMark handles.
u8 AI_fn_ucObjGetMarkValue()
{
    const GAO_st_ExtendedBlock* e = Extended(Current());
    return e ? static_cast<u8>(e->m_ucExtendedByte0 & 0x7F) : 0;
}

u8 AI_fn_ucObjGetMarkByte()
{
    const GAO_st_ExtendedBlock* e = Extended(Current());
    return e ? e->m_ucExtendedByte1 : 0;
}

namespace {

// Changes only the top bit, so the value in the low seven survives: 0x05 becomes 0x85 when on and
// 0x05 again when off.
void SetMark(bool bOn)
{
    GAO_st_GameObject* o = Current();
    if (!o)
        return;
    // Asks for the extended bytes first, so the object has a block to hold them. This also happens
    // when the mark is being cleared.
    GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags | GAO_C_ulExtendedBytes);
    if (GAO_st_ExtendedBlock* e = Extended(o))
        e->m_ucExtendedByte0 = static_cast<u8>(bOn ? (e->m_ucExtendedByte0 | 0x80) : (e->m_ucExtendedByte0 & 0x7F));
}

}  // namespace

void AI_fn_vObjSetMarkFlag()
{
    SetMark(true);
}

void AI_fn_vObjClearMarkFlag()
{
    SetMark(false);
}

void AI_fn_vObjSetAlpha(f32 fAlpha)
{
    GAO_st_Visual* v = Visual(Current());
    if (!v)
        return;
    // NaN reads as transparent, as any alpha at or under 0 does.
    const u8 ucAlpha = fAlpha > 0.0f ? (fAlpha < 1.0f ? static_cast<u8>(fAlpha * 255.0f + 0.5f) : 255) : 0;
    // An alpha of 0.5 gives 127.5 + 0.5, so level 128.
    v->m_ucFadeLevel = ucAlpha;
    // The product of two bytes is at most 255 * 255 = 65025, which fits the 16-bit field. It has
    // to be renewed with each change of the level, or the two would disagree.
    v->m_uwFadedAlpha = static_cast<u16>(v->m_ucBaseAlpha * ucAlpha);
}

f32 AI_fn_fObjGetAlpha()
{
    const GAO_st_Visual* v = Visual(Current());
    // The factor is 1/255, so level 255 reads as 1 and level 128 as about 0.502: a value set as
    // 0.5 does not come back exactly. An object without a visual reads as opaque.
    return v ? v->m_ucFadeLevel * 0.003921569f : 1.0f;
}

void AI_fn_vObjSetDisplayFlags(u32 ulSet, u32 ulClear)
{
    GAO_st_Visual* v = Visual(Current());
    if (!v)
        return;
    // Kept to tell a real change from a call that alters nothing; only a real change detaches the
    // visual below.
    const u16 uwOld = v->m_uwDrawFlags;
    v->m_uwDrawFlags = static_cast<u16>(ulSet | (uwOld & ~ulClear));
    // A visual drawn in a shared group is drawn by itself again.
    if (v->m_uwDrawFlags != uwOld && v->m_pLinkRecord)
        GAO_fn_vDetachVisualLinks(v->m_pLinkRecord);
}

void AI_fn_vObjSetVisualElementFlag(s32 lElement, bool bOn)
{
    // Display work on a worker thread sees the frame's snapshot of the
    // visual; both lead to the same geometry.
    const GAO_st_Visual* v = GAO_fn_pstReadVisual(Current());
    GDRV_st_Geometry* g = v ? v->m_pGeometry : nullptr;
    // The element number is signed, so negative values are refused before it is used as an index.
    if (!g || !g->m_astElements || lElement < 0 || lElement >= g->m_ucRecordCount)
        return;
    // The flag belongs to the geometry and not to the visual, so whatever else draws this geometry
    // gets the change too.
    u8& ucFlags = g->m_astElements[lElement].m_ucFlags;
    ucFlags = bOn ? (ucFlags | GDRV_C_ucElementDepthPrePass) : (ucFlags & ~GDRV_C_ucElementDepthPrePass);
}

void AI_fn_vObjSetVisualByteA(u32 ulValue)
{
    if (GAO_st_Visual* v = Visual(Current()))
        v->m_ucVisibilityFirst = static_cast<u8>(ulValue);
}

void AI_fn_vObjSetVisualByteB(u32 ulValue)
{
    if (GAO_st_Visual* v = Visual(Current()))
        v->m_ucVisibilitySecond = static_cast<u8>(ulValue);
}

// Reads the placement behind its own identity bit; an object without one gives the zero vector,
// which a script cannot tell from a real position at the origin.
void AI_fn_vObjGetSecondPosition(MTH_st_Vector3* pOut)
{
    GAO_st_GameObject* o = Current();
    const MTH_st_Vector3* p = o && (o->m_ulIdentityFlags & GAO_C_ulSecondPlacement) ? GAO_fn_pstGetSecondPosition(o)
                                                                                    : nullptr;
    *pOut = p ? *p : Zero();
}

void AI_fn_vObjSetPosition(const MTH_st_Vector3* pPosition)
{
    GAO_st_GameObject* o = Current();
    if (!o || !pPosition)
        return;
    // Null when the object has no placement yet. There is then no old position to measure a move
    // from, so the children stay where they are.
    const MTH_st_Vector3* pOld = OwnPosition(o);
    const ENG_st_Array* pChildren = Children(o);
    // The children move with the object: as many as the world gave it, paid
    // before they move, and a run that cannot pay moves neither them nor it.
    if (pChildren && pOld && !AI_fn_bChargeItems(pChildren->m_ulCount))
        return;
    if (pChildren && pOld) {
        // Children are shifted by the difference, not set to the new position. Moving from (1, 0,
        // 0) to (4, 0, 0) takes a child at (2, 5, 0) to (5, 5, 0). It is computed before Place
        // overwrites the value pOld points to.
        const MTH_st_Vector3 stMove = Sub(*pPosition, *pOld);
        GAO_st_GameObject* const* ppChildren = ENG_fn_pArrayData<GAO_st_GameObject*>(pChildren);
        for (u32 i = 0; i < pChildren->m_ulCount; ++i) {
            // Empty entries and children without a placement are skipped. Only the position is
            // shifted, so a child's rotation stays, and children of a child are not visited.
            MTH_st_Vector3* pChild = ppChildren[i] ? OwnPosition(ppChildren[i]) : nullptr;
            if (!pChild)
                continue;
            pChild->x += stMove.x;
            pChild->y += stMove.y;
            pChild->z += stMove.z;
            MarkMoved(ppChildren[i]);
        }
    }
    Place(o, *pPosition);
    MarkMoved(o);
    // Comes last, since the box has to be computed from the new position.
    BoxUpdate(o);
}

// Slides the point along its line of sight to the wanted depth and puts the object there, so it
// covers the same spot on screen as the point.
void AI_fn_vObjPlaceAtViewDepth(const MTH_st_Vector3* pPoint, f32 fDepth)
{
    GAO_st_GameObject* o = Current();
    const REN_st_Camera* pCamera = REN_g_pstRendererState ? REN_g_pstRendererState->m_pstCamera : nullptr;
    if (!o || !pPoint || !pCamera || !pCamera->m_pstTransform)
        return;
    const MTH_st_Matrix& c = *pCamera->m_pstTransform;
    MTH_st_Vector3 q;
    // From here q is in the camera's space, where z is the depth.
    MTH_fn_vTransformPoint(&c, pPoint, &q);
    // A point in the camera's plane has no depth to scale to.
    if (q.z == 0.0f)
        return;
    // Scaling x and y with the depth keeps the point on the same ray: (2, 1, 4) with depth 8 gives
    // a factor of 2 and (4, 2, 8).
    const f32 f = fDepth / q.z;
    q = MTH_st_Vector3{q.x * f, q.y * f, fDepth};
    MTH_st_Matrix stInverse;
    // The inverse of the camera's transform takes the scaled point back to world space, where the
    // object's position lives.
    MTH_fn_vInvert3x3(&stInverse, &c);
    MTH_st_Vector3 r;
    MTH_fn_vTransformPoint(&stInverse, &q, &r);
    Place(o, r);
}

void AI_fn_vObjPlaceOnScreen(f32 fX, f32 fY, f32 fDepth, u32 ulAnchor)
{
    GAO_st_GameObject* o = Current();
    GAO_st_Visual* v = Visual(o);
    PAR_st_EffectList* pList = EffectList(o);
    // An object with neither a visual nor an effect list has nothing to draw on the screen, so it
    // is not moved.
    if (!v && !pList)
        return;
    if (v)
        v->m_uwDrawFlags |= GAO_C_uwDrawNoPalette;
    if (pList)
        pList->m_ulFlags |= PAR_C_ulListOnGrid;
    // Anchors 0 to 8 are the cells of a 3 by 3 grid, read row by row. Anchor 5 is column 2, row 1:
    // x gains 0.5 and y stays. Anchor 4, the middle, shifts nothing.
    const u32 ulColumn = ulAnchor % 3;
    const u32 ulRow = ulAnchor / 3;
    // A larger anchor is no error: the coordinates are then used as given.
    if (ulAnchor <= 8) {
        fX += ulColumn == 0 ? -0.5f : (ulColumn == 2 ? 0.5f : 0.0f);
        fY += ulRow == 0 ? -0.5f : (ulRow == 2 ? 0.5f : 0.0f);
    }
    // Screen y becomes the negated z and the depth goes into y. With x and y at 0.25 and anchor 0,
    // both become -0.25 and the position is (-0.25, depth, 0.25).
    Place(o, MTH_st_Vector3{fX, fDepth, -fY});
}

void AI_fn_vObjCopyPlacement(GAO_st_GameObject* pSource)
{
    GAO_st_GameObject* o = Current();
    if (!o || !pSource || !(pSource->m_ulIdentityFlags & GAO_C_ulPlacement))
        return;
    // The whole matrix is copied only when both objects have one. Otherwise just the position is
    // taken, and the current object keeps any rotation and scale of its own.
    if (const MTH_st_Matrix* pMatrix = GAO_fn_pstGetMatrix(pSource); pMatrix && GAO_fn_bHasMatrix(o))
        *GAO_fn_pstGetMatrix(o) = *pMatrix;
    else
        Place(o, *GAO_fn_pstGetPosition(pSource));
    MarkMoved(o);
}

void AI_fn_vObjGetMatrix(MTH_st_Matrix* pOut)
{
    const GAO_st_GameObject* o = Current();
    // Without an object or a matrix the output is left untouched, unlike the vector getters here,
    // which write zeros; the caller should fill it beforehand.
    if (const MTH_st_Matrix* m = o && pOut ? GAO_fn_pstGetMatrix(o) : nullptr)
        *pOut = *m;
}

u16 AI_fn_lObjSetMatrix(const MTH_st_Matrix* pMatrix)
{
    GAO_st_GameObject* o = Current();
    if (!o || !pMatrix)
        return 0;
    // Runs while the object still has its old matrix, so the attached items can be handled from
    // both the old and the new one.
    if (o->m_ulIdentityFlags & GAO_C_ulGroup)
        GAO_fn_vProcessAttachedItems(o, pMatrix);
    // An object with only a position is not given a matrix here, in contrast to the rotation
    // functions.
    if (MTH_st_Matrix* m = GAO_fn_pstGetMatrix(o))
        *m = *pMatrix;
    MarkMoved(o);
    // The same condition under which BoxUpdate does its work, taken beforehand to choose the
    // answer: 0 when the box is brought up to date, otherwise the object's state flags.
    const bool bUpdates = (o->m_ulIdentityFlags & (GAO_C_ulBounds | GAO_C_ulLocalBounds)) == GAO_C_ulBounds &&
                          !(o->m_uwStateFlags & GAO_C_uwStateComputeBox);
    const u16 uwState = o->m_uwStateFlags;
    BoxUpdate(o);
    return bUpdates ? 0 : uwState;
}

namespace {

// The character controller of the object's body component follows the feet
// position; the teleport raises it to the capsule's centre.
void MoveController(GAO_st_GameObject* o, const MTH_st_Vector3& stFeet)
{
    const PHY_st_Component* c = GAO_fn_pstGetDynamicsBlock(o);
    // The controller is addressed by its index, not by pointer. Objects without a body component
    // or controller skip this and are only marked as moved.
    if (const PHY_st_Controller* pController = c ? c->m_stInstances.m_pstController : nullptr)
        PHY_fn_lSetControllerPosition(&stFeet, pController->m_ulControllerIndex);
    MarkMoved(o);
}

}  // namespace

void AI_fn_vObjMoveTo(const MTH_st_Vector3* pPosition)
{
    GAO_st_GameObject* o = Current();
    if (!o || !pPosition)
        return;
    AI_fn_vObjSetPosition(pPosition);
    MoveController(o, *pPosition);
}

// Does for a whole matrix what AI_fn_vObjMoveTo does for a position: the object first, then its
// controller.
void AI_fn_vObjSetMatrixMoveController(const MTH_st_Matrix* pMatrix)
{
    GAO_st_GameObject* o = Current();
    if (!o || !pMatrix)
        return;
    AI_fn_lObjSetMatrix(pMatrix);
    // Row 3 of the matrix is the translation, which serves as the feet position.
    MoveController(o, MTH_st_Vector3{pMatrix->m[3][0], pMatrix->m[3][1], pMatrix->m[3][2]});
}

namespace {

// Writes the rotation rows r0 to r2 scaled back by the object's scale; the
// translation stays.
void WriteRotation(MTH_st_Matrix* m, const MTH_st_Matrix& stRotation)
{
    MTH_st_Matrix stScale;
    // The scale must be read before the loop below, which overwrites the rows it is derived from.
    MTH_fn_vGetScaleMatrix(&stScale, m);
    MTH_st_Matrix stScaled;
    MTH_fn_vMulAffine(&stRotation, &stScale, &stScaled);
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c)
            m->m[r][c] = stScaled.m[r][c];
}

// The order of the arguments decides the sign: x cross y gives z, y cross x gives -z. The callers
// below rely on it to keep the axes' handedness.
MTH_st_Vector3 Cross(const MTH_st_Vector3& a, const MTH_st_Vector3& b)
{
    return MTH_st_Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void SetRow(MTH_st_Matrix* m, u32 r, const MTH_st_Vector3& v)
{
    m->m[r][0] = v.x;
    m->m[r][1] = v.y;
    m->m[r][2] = v.z;
}

}  // namespace

// Turns the object so that its row 1 points along the given vector, while keeping one old axis as
// near as possible to where it was; the scale is put back by WriteRotation.
void AI_fn_vObjSetUpVector(const MTH_st_Vector3* pUp)
{
    GAO_st_GameObject* o = Current();
    MTH_st_Matrix* m = o && pUp ? MakeMatrix(o) : nullptr;
    if (!m)
        return;
    MTH_st_Matrix r;
    MTH_fn_vGetRotationPart(m, &r);
    // A copy of the old axis, needed for the test and the cross product after row 1 has been
    // replaced.
    const MTH_st_Vector3 stOld2 = Row(r, 2);
    const MTH_st_Vector3 r1 = Normalised(*pUp);
    SetRow(&r, 1, r1);
    // The old axis that stays is the one further from the new up vector
    // (past 45 degrees): crossing up with an axis close to it would give
    // nothing to normalise.
    const f32 fDot = r1.x * stOld2.x + r1.y * stOld2.y + r1.z * stOld2.z;
    // The constant is the cosine of 45 degrees; the absolute value makes an up vector opposite to
    // the axis count as close too.
    if (std::fabs(fDot) > 0.70710677f) {
        // Row 0 still holds the old axis here, as only row 1 was written. With row 0 at (1, 0, 0)
        // and up and old row 2 both at (0, 0, 1), the dot product is 1, row 2 becomes (0, -1, 0)
        // and row 0 comes out as (1, 0, 0) again.
        const MTH_st_Vector3 r2 = Normalised(Cross(Row(r, 0), r1));
        SetRow(&r, 2, r2);
        SetRow(&r, 0, Cross(r1, r2));
    } else {
        const MTH_st_Vector3 r0 = Normalised(Cross(r1, stOld2));
        SetRow(&r, 0, r0);
        // Not normalised, because the cross product of two perpendicular unit vectors already has
        // length 1. With up (0, 1, 0) and old row 2 (0, 0, 1), row 0 is (1, 0, 0) and row 2 stays
        // as it was.
        SetRow(&r, 2, Cross(r0, r1));
    }
    WriteRotation(m, r);
    MarkMoved(o);
}

void AI_fn_vObjSetDirection(const MTH_st_Vector3* pDirection, const MTH_st_Vector3* pUp)
{
    GAO_st_GameObject* o = Current();
    MTH_st_Matrix* m = o && pDirection && pUp ? MakeMatrix(o) : nullptr;
    if (!m)
        return;
    // Starts as a full copy so that cells the basis function does not write still hold sound
    // values.
    MTH_st_Matrix r = *m;
    MTH_fn_vBuildBasisFromAxes(&r, pUp, pDirection);
    // Puts the object's scale back on the new axes; writing r directly would lose it.
    WriteRotation(m, r);
    MarkMoved(o);
}

// This and the next five pick a matrix function: the world forms multiply the turn on one side of
// the matrix (Pre), the local forms on the other (Post).
void AI_fn_vObjRotateWorldX(f32 fAngle)
{
    Rotate(&MTH_fn_vPreRotateX, fAngle);
}

void AI_fn_vObjRotateWorldY(f32 fAngle)
{
    Rotate(&MTH_fn_vPreRotateY, fAngle);
}

void AI_fn_vObjRotateWorldZ(f32 fAngle)
{
    Rotate(&MTH_fn_vPreRotateZ, fAngle);
}

void AI_fn_vObjRotateLocalX(f32 fAngle)
{
    Rotate(&MTH_fn_vPostRotateX, fAngle);
}

void AI_fn_vObjRotateLocalY(f32 fAngle)
{
    Rotate(&MTH_fn_vPostRotateY, fAngle);
}

void AI_fn_vObjRotateLocalZ(f32 fAngle)
{
    Rotate(&MTH_fn_vPostRotateZ, fAngle);
}

// Row 1 is the axis AI_fn_vObjSetUpVector sets, so this reads back the object's up direction.
void AI_fn_vObjGetAxisY(MTH_st_Vector3* pOut)
{
    Axis(pOut, 1);
}

void AI_fn_vObjGetAxisX(MTH_st_Vector3* pOut)
{
    Axis(pOut, 0);
}

void AI_fn_vObjGetAxisZ(MTH_st_Vector3* pOut)
{
    Axis(pOut, 2);
}

f32 AI_fn_fObjGetMaxScale()
{
    const GAO_st_GameObject* o = Current();
    return o ? GAO_fn_fGetMaxScale(o) : 1.0f;
}

// The scale along an axis is the length of its row: a row (0, 2, 0) gives 2. A length is never
// negative, so a mirrored axis reads as positive. Without a matrix the scale is 1 on each axis.
void AI_fn_vObjGetScale(MTH_st_Vector3* pOut)
{
    const GAO_st_GameObject* o = Current();
    const MTH_st_Matrix* m = o ? GAO_fn_pstGetMatrix(o) : nullptr;
    *pOut = m ? MTH_st_Vector3{Length(Row(*m, 0)), Length(Row(*m, 1)), Length(Row(*m, 2))}
              : MTH_st_Vector3{1.0f, 1.0f, 1.0f};
}

// The three floats after the oriented box's half extents are the record's
// padding, which nothing writes: they read 0.
f32 AI_fn_fObjGetBoundsValue()
{
    return 0.0f;
}

void AI_fn_vObjSetZonePoints(u32 ulIndex, const MTH_st_Vector3* pA, const MTH_st_Vector3* pB, u32 ulValue,
                             bool bLocal)
{
    GAO_st_GameObject* o = Current();
    const COL_st_ZoneList* pList = o && (o->m_ulIdentityFlags & GAO_C_ulZoneList) && o->m_pstExtended
                                       ? o->m_pstExtended->m_pstZoneList
                                       : nullptr;
    // The index is cut to a byte before the range check, so 256 addresses zone 0 and is not
    // refused.
    const u8 ucIndex = static_cast<u8>(ulIndex);
    if (!pList || !pA || !pB || ucIndex >= pList->m_uwZoneCount || !pList->m_ppZones[ucIndex])
        return;
    MTH_st_Vector3 a = *pA;
    MTH_st_Vector3 b = *pB;
    // The zone keeps its points in the object's own space, so world points are converted first.
    // Points given as local, or for an object without a placement, are stored as they are.
    if (!bLocal && (o->m_ulIdentityFlags & GAO_C_ulPlacement)) {
        MTH_st_Matrix stWorld;
        if (const MTH_st_Matrix* m = GAO_fn_pstGetMatrix(o)) {
            stWorld = *m;
        } else {
            // An object with only a position has no rotation or scale, so its world matrix is the
            // identity with the position in row 3.
            MTH_fn_vSetIdentity(&stWorld);
            const MTH_st_Vector3* p = GAO_fn_pstGetPosition(o);
            stWorld.m[3][0] = p->x;
            stWorld.m[3][1] = p->y;
            stWorld.m[3][2] = p->z;
        }
        MTH_st_Matrix stInverse;
        // The quick inverse holds only for axes of unit length; with a scale in the matrix the
        // general one is needed.
        if (MTH_fn_bMatrixHasScale(&stWorld))
            MTH_fn_vInvert3x3(&stInverse, &stWorld);
        else
            MTH_fn_pInvertOrthoMatrix(&stWorld, &stInverse);
        MTH_fn_vTransformPoint(&stInverse, pA, &a);
        MTH_fn_vTransformPoint(&stInverse, pB, &b);
    }
    // The two points of a box by corners or a capsule, and the capsule's
    // radius after them, taken as the cell holds it.
    f32* pf = static_cast<COL_st_Zone*>(pList->m_ppZones[ucIndex])->m_stShape.m_af;
    // These cells are written whatever shape the zone has, so the caller must know the zone to be
    // of a kind that reads them this way.
    pf[0] = a.x;
    pf[1] = a.y;
    pf[2] = a.z;
    pf[3] = b.x;
    pf[4] = b.y;
    pf[5] = b.z;
    // Copies the bits instead of converting the number: the cell 0x3F800000 arrives as the radius
    // 1.0, where an ordinary assignment would give about a billion.
    std::memcpy(&pf[6], &ulValue, sizeof ulValue);
}

void AI_fn_vObjUpdateBox()
{
    GAO_st_GameObject* o = Current();
    if (!o || !(o->m_ulIdentityFlags & GAO_C_ulBounds))
        return;
    const bool bLocal = (o->m_ulIdentityFlags & GAO_C_ulLocalBounds) != 0;
    // Unlike BoxUpdate, this also serves local bounds and objects that compute their box every
    // frame. For the latter with plain bounds the state bit is left alone, so their own updates go
    // on.
    const bool bSetFor = !(o->m_uwStateFlags & GAO_C_uwStateComputeBox) || bLocal;
    if (bSetFor)
        GAO_fn_vChangeStateFlags(o, GAO_C_uwStateComputeBox, GAO_C_uwStateComputeBox);
    GAO_fn_vUpdateAABox(o);
    if (bSetFor)
        GAO_fn_vChangeStateFlags(o, GAO_C_uwStateComputeBox, 0);
}

void AI_fn_vObjGetBoxMin(MTH_st_Vector3* pOut)
{
    const GEO_st_Box* b = Box(Current());
    *pOut = b ? b->m_stMin : Zero();
}

void AI_fn_vObjGetBoxMax(MTH_st_Vector3* pOut)
{
    const GEO_st_Box* b = Box(Current());
    *pOut = b ? b->m_stMax : Zero();
}

void AI_fn_vObjGetBoxCentre(MTH_st_Vector3* pOut)
{
    const GEO_st_Box* b = Box(Current());
    *pOut = b ? MTH_st_Vector3{(b->m_stMin.x + b->m_stMax.x) * 0.5f, (b->m_stMin.y + b->m_stMax.y) * 0.5f,
                               (b->m_stMin.z + b->m_stMax.z) * 0.5f}
              : Zero();
}

f32 AI_fn_fObjGetBoxSizeX()
{
    return BoxSize(0);
}

f32 AI_fn_fObjGetBoxSizeY()
{
    return BoxSize(1);
}

f32 AI_fn_fObjGetBoxSizeZ()
{
    return BoxSize(2);
}

// The distance between the two corners: a box of 3 by 4 by 12 gives 13.
f32 AI_fn_fObjGetBoxDiagonal()
{
    const GEO_st_Box* b = Box(Current());
    return b ? Length(Sub(b->m_stMax, b->m_stMin)) : 0.0f;
}

void AI_fn_vObjSetBox(const MTH_st_Vector3* pMin, const MTH_st_Vector3* pMax)
{
    GAO_st_GameObject* o = Current();
    // Box() answers null without a bounds block, so this test also covers the use of m_pstBounds
    // below.
    if (!Box(o) || !pMin || !pMax)
        return;
    o->m_pstBounds->m_stWorldBox = GEO_st_Box{*pMin, *pMax};
    // Records that the box was set from outside. The corners are stored as given, without sorting
    // minimum and maximum.
    o->m_ulBoxFlags |= GAO_C_ulBoxChanged;
}

namespace {

// The size of the union of the visual's element boxes where they were made
// (an empty visual gives -huge - huge per component).
bool VisualSize(const GAO_st_GameObject* o, MTH_st_Vector3* pSize)
{
    // Without a visual the answer is false and pSize is left unwritten, so callers must test the
    // answer before reading it.
    const GAO_st_Visual* v = Visual(o);
    if (!v)
        return false;
    GEO_st_Box stBox;
    GAO_fn_vComputeGeometryBox(&stBox, v);
    *pSize = Sub(stBox.m_stMax, stBox.m_stMin);
    return true;
}

// The smallest scale of a matrix object, 1 for the others.
f32 MinScale(const GAO_st_GameObject* o)
{
    const MTH_st_Matrix* m = GAO_fn_pstGetMatrix(o);
    // Stays 1 when the object has no matrix to take a scale from.
    f32 f = 1.0f;
    if (m)
        MTH_fn_fGetMinScale(m, &f);
    return f;
}

}  // namespace

f32 AI_fn_fObjGetVisualWidth()
{
    const GAO_st_GameObject* o = Current();
    MTH_st_Vector3 stSize;
    // The smallest scale is used whatever the axis: a width of 2 on an object scaled 1, 3, 1 gives
    // 2, and the height function likewise ignores the 3.
    return VisualSize(o, &stSize) ? stSize.x * MinScale(o) : 0.0f;
}

f32 AI_fn_fObjGetVisualHeight()
{
    const GAO_st_GameObject* o = Current();
    MTH_st_Vector3 stSize;
    return VisualSize(o, &stSize) ? stSize.y * MinScale(o) : 0.0f;
}

// Gives the size without the object's scale, unlike the width and height functions above.
void AI_fn_vObjGetVisualSize(MTH_st_Vector3* pOut)
{
    if (!VisualSize(Current(), pOut))
        *pOut = Zero();
}

void AI_fn_vObjGetOrientedBoxAxisX(MTH_st_Vector3* pOut)
{
    OrientedRow(pOut, 0);
}

void AI_fn_vObjGetOrientedBoxAxisY(MTH_st_Vector3* pOut)
{
    OrientedRow(pOut, 1);
}

void AI_fn_vObjGetOrientedBoxAxisZ(MTH_st_Vector3* pOut)
{
    OrientedRow(pOut, 2);
}

void AI_fn_vObjGetOrientedBoxHalfSize(MTH_st_Vector3* pOut)
{
    const GEO_st_OrientedBox* b = OrientedBox(Current());
    *pOut = b ? b->m_stSize : Zero();
}

void AI_fn_vObjGetOrientedBoxCentre(MTH_st_Vector3* pOut)
{
    GAO_st_GameObject* o = Current();
    const GEO_st_OrientedBox* b = OrientedBox(o);
    // Row 3 of the box's matrix is its offset from the object's position, so the position is added
    // to get the centre; without a placement the offset alone is the answer.
    MTH_st_Vector3 c = b ? Row(b->m_stMatrix, 3) : Zero();
    if (const MTH_st_Vector3* p = b ? OwnPosition(o) : nullptr) {
        c.x += p->x;
        c.y += p->y;
        c.z += p->z;
    }
    *pOut = c;
}

namespace {

// The object's box corners projected into viewport n: the smallest (or
// largest) x and y over the viewport's pixel size, and the first corner's
// depth.
void ScreenCorner(MTH_st_Vector3* pOut, s32 lViewport, bool bLargest)
{
    *pOut = Zero();
    // The output was zeroed first, so a missing box, viewport or camera leaves zeros.
    const GEO_st_Box* b = Box(Current());
    const REN_st_Viewport* v = b ? WOR_fn_pstGetViewport(WOR_g_CurrentWorld, static_cast<u8>(lViewport)) : nullptr;
    if (!v || !v->m_pstCamera)
        return;
    f32 fX = 0.0f, fY = 0.0f;
    for (u32 i = 0; i < 8; ++i) {
        // The three bits of i choose minimum or maximum per axis, which visits all eight corners:
        // i = 5 (binary 101) takes the largest x, the smallest y and the largest z.
        const f32 afCorner[3] = {(i & 1) ? b->m_stMax.x : b->m_stMin.x, (i & 2) ? b->m_stMax.y : b->m_stMin.y,
                                 (i & 4) ? b->m_stMax.z : b->m_stMin.z};
        f32 af[3];
        REN_fn_vProjectToViewport(v, af, afCorner);
        // The first corner seeds the running values. Starting from 0 would give a wrong smallest
        // value whenever the whole box projects to positive coordinates.
        if (i == 0) {
            fX = af[0];
            fY = af[1];
            pOut->z = af[2];
        } else {
            fX = bLargest ? std::max(fX, af[0]) : std::min(fX, af[0]);
            fY = bLargest ? std::max(fY, af[1]) : std::min(fY, af[1]);
        }
    }
    // Turns pixels into a fraction of the viewport: base width 640 at relative width 0.5 is 320
    // pixels, so x = 160 gives 0.5. The lower limit avoids a division by zero for an empty
    // viewport.
    pOut->x = fX / std::max(v->m_uwBaseWidth * v->m_fRelativeWidth, 1e-6f);
    pOut->y = fY / std::max(v->m_uwBaseHeight * v->m_fRelativeHeight, 1e-6f);
}

}  // namespace

void AI_fn_vObjGetScreenMin(MTH_st_Vector3* pOut, s32 lViewport)
{
    ScreenCorner(pOut, lViewport, false);
}

void AI_fn_vObjGetScreenMax(MTH_st_Vector3* pOut, s32 lViewport)
{
    ScreenCorner(pOut, lViewport, true);
}

f32 AI_fn_fObjDistanceToReference(u32 ulSlot)
{
    const MTH_st_Vector3* pReference = ReferencePosition(ulSlot);
    const MTH_st_Vector3* pOwn = OwnPosition(Current());
    return pReference && pOwn ? Length(Sub(*pReference, *pOwn)) : kNoReferenceDistance;
}

void AI_fn_vObjVectorToReference(MTH_st_Vector3* pOut, u32 ulSlot)
{
    const MTH_st_Vector3* pReference = ReferencePosition(ulSlot);
    const MTH_st_Vector3* pOwn = OwnPosition(Current());
    *pOut = pReference && pOwn ? Sub(*pReference, *pOwn) : Zero();
}

s32 AI_fn_lObjGetChildCount()
{
    const ENG_st_Array* p = Children(Current());
    return p ? static_cast<s32>(p->m_ulCount) : 0;
}

GAO_st_GameObject* AI_fn_poObjGetChild(s32 lIndex)
{
    const ENG_st_Array* p = Children(Current());
    // The sign is tested before the cast, as a negative index would turn into a large unsigned
    // one. The entry itself may be null.
    return p && lIndex >= 0 && static_cast<u32>(lIndex) < p->m_ulCount
               ? ENG_fn_pArrayData<GAO_st_GameObject*>(p)[lIndex]
               : nullptr;
}

void AI_fn_vObjRegisterInWorldList(bool bSpecial)
{
    GAO_st_GameObject* o = Current();
    WOR_st_World* w = WOR_g_CurrentWorld;
    if (!o || !w)
        return;
    // The special object has a single slot, so a later call replaces it; the ordinary list grows
    // with each call and is not searched for duplicates here.
    if (bSpecial)
        w->m_pstListedSpecial = o;
    else
        ENG_fn_bArrayPushPointer(&w->m_stListedObjects, o);
}

s32 AI_fn_lObjGetViewportIndex()
{
    const GAO_st_GameObject* o = Current();
    const WOR_st_World* w = WOR_g_CurrentWorld;
    if (!o || !w || !(o->m_ulIdentityFlags & GAO_C_ulPlacement))
        return -1;
    for (u32 i = 0; i < w->m_stViewports.m_ulCount && i < WOR_C_ulMaxViewports; ++i) {
        const REN_st_Viewport* p = WOR_fn_pstGetViewport(w, static_cast<u8>(i));
        // Compares addresses, not values: it matches only when the camera uses this object's own
        // placement storage as its transform. Another object at the same place does not match.
        if (p && p->m_pstCamera && p->m_pstCamera->m_pstTransform == o->m_pPlacement)
            return static_cast<s32>(i);
    }
    return -1;
}

s32 AI_fn_lObjGetResourceKey()
{
    const GAO_st_GameObject* o = Current();
    return o ? static_cast<s32>(BIG_fn_lGetKeyOfObject(o)) : -1;
}

GAO_st_GameObject* AI_fn_poObjFromKey(u32 ulKey)
{
    const BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
    if (ulKey == BIG_C_ulNoKey || !poKeys)
        return nullptr;
    // What the key leads to need not be a game object, so the pointer is checked before the cast.
    void* p = poKeys->pGetObject(BIG_fn_lKeyToIndex(ulKey));
    return GAO_fn_bIsValidObject(p) ? static_cast<GAO_st_GameObject*>(p) : nullptr;
}

void AI_fn_vObjFindAIObjectsInRadius(const MTH_st_Vector3* pCentre, f32 fRadius, AI_st_ArrayHandle hArray,
                                     u32 ulFlags)
{
    // Of the flags, 1 sorts the result by distance, 2 leaves z out of the distance, and 4 stores
    // the objects themselves instead of their mask blocks.
    AI_st_Array* pArray = AI_fn_pGetArray(hArray);
    if (!pArray)
        return;
    const WOR_st_World* w = WOR_g_CurrentWorld;
    const bool bWorld = w && pCentre && w->m_stCategoryArray.m_ppObjects;
    const WOR_st_ObjectArray* a = bWorld ? &w->m_stCategoryArray : nullptr;
    const u32 ulStart = a ? std::min(a->m_aulOffsets[GAO_C_eCategoryAI], a->m_ulCapacity) : 0;
    // Both ends are held within the table: with capacity 100, offset 90 and count 20, the walk
    // covers 90 to 99. Without a world or a centre the range is empty, and the array is then still
    // emptied.
    const u32 ulEnd = a ? ulStart + std::min(a->m_aulCounts[GAO_C_eCategoryAI], a->m_ulCapacity - ulStart) : 0;
    // The walk is the run's work, paid before it and before the array is
    // emptied, as the emptying is: a loop of queries over a large world ends
    // with its budget, and a run that cannot pay leaves the array as it was.
    if (!AI_fn_bChargeItems(ulEnd - ulStart) || !AI_fn_bClearArray(pArray) || !a)
        return;
    struct Found {
        f32 m_fDistanceSq;
        GAO_st_GameObject* m_pstObject;
    };
    std::vector<Found> aFound;
    // Comparing squares saves a square root for each object; a negative radius behaves like the
    // positive one.
    const f32 fRadiusSq = fRadius * fRadius;
    for (u32 i = ulStart; i < ulEnd; ++i) {
        void* p = a->m_ppObjects[i];
        // An entry tagged in bit 0 was removed this frame.
        if (!p || (reinterpret_cast<std::uintptr_t>(p) & 1u))
            continue;
        auto* o = static_cast<GAO_st_GameObject*>(p);
        const MTH_st_Vector3* pPosition = OwnPosition(o);
        // Objects without a mask block are passed over even with flag 4, since the block is what
        // the array holds without that flag.
        if (!(o->m_ulIdentityFlags & GAO_C_ulMaskBlock) || !o->m_pstMaskBlock || !pPosition)
            continue;
        const MTH_st_Vector3 d = Sub(*pPosition, *pCentre);
        const f32 fDistanceSq = d.x * d.x + d.y * d.y + ((ulFlags & 2u) ? 0.0f : d.z * d.z);
        if (fDistanceSq <= fRadiusSq)
            aFound.push_back(Found{fDistanceSq, o});
    }
    // The stable sort keeps objects at equal distance in the order of the world's table, so the
    // result does not vary between calls on the same table.
    if (ulFlags & 1u)
        std::stable_sort(aFound.begin(), aFound.end(),
                         [](const Found& x, const Found& y) { return x.m_fDistanceSq < y.m_fDistanceSq; });
    // The room is made in one step before filling, instead of growing with each entry.
    if (pArray->m_lCapacity < static_cast<s32>(aFound.size()))
        AI_fn_bSetArrayCapacity(pArray, static_cast<s32>(aFound.size()));
    for (const Found& f : aFound) {
        if (ulFlags & 4u)
            AI_fn_vArrayAppendObject(pArray, f.m_pstObject);
        else
            AI_fn_vArraySetAt(pArray, pArray->m_lCount, Trov::PointerToCell(f.m_pstObject->m_pstMaskBlock));
    }
}

GAO_st_GameObject* AI_fn_poObjCreate(bool bHidden, s32 lTag)
{
    GAO_st_GameObject* pNew = GAO_fn_pstNewGameObject();
    if (!pNew)
        return nullptr;
    GAO_st_GameObject* o = Current();
    GAO_fn_vChangeStateFlags(pNew, GAO_C_uwState0004, GAO_C_uwState0004);
    // The new object stands where the current one does; if that has no placement, the new object
    // gets none here either.
    if (const MTH_st_Vector3* p = OwnPosition(o))
        Place(pNew, *p);
    const u16 uwHiddenBits = GAO_C_uwStateNeverActive | GAO_C_uwStateHidden;
    // The hidden form also clears two state bits besides setting the hiding pair, while the
    // visible form clears only the pair. Either is done before the insertion, so the world
    // receives the object in its final visibility.
    if (bHidden)
        GAO_fn_vSetStateFlags(pNew, static_cast<u16>((pNew->m_uwStateFlags & ~(GAO_C_uwState0001 | GAO_C_uwState0002)) |
                                                     uwHiddenBits));
    else
        GAO_fn_vSetStateFlags(pNew, static_cast<u16>(pNew->m_uwStateFlags & ~uwHiddenBits));
    if (WOR_g_CurrentWorld)
        WOR_fn_vInsertGameObject(pNew, WOR_g_CurrentWorld, kScriptGroup, kScriptGroup);
    GAO_fn_vChangeStateFlags(pNew, GAO_C_uwStateAI, 0);
    // With a tag of -1 the new object takes the current object's tag.
    GiveTag(pNew, lTag, o);
    return pNew;
}

GAO_st_GameObject* AI_fn_poObjClone(GAO_st_GameObject* pSource, s32 lMode, s32 lTag)
{
    if (!pSource || !GAO_fn_bIsValidObject(pSource))
        return nullptr;
    // The clone stands where its source does, and a tag of -1 takes the source's tag, not the
    // current object's.
    return CloneAt(OwnPosition(pSource), pSource, lMode, lTag, pSource);
}

namespace {

// Entry n of bank b of the current world; null when the bank or the entry
// does not exist.
const WOR_st_IncludedObject* BankEntry(u32 ulBank, u32 ulIndex)
{
    // Bank and index are checked separately: the slot may be empty, and the index is held against
    // that bank's own count.
    const WOR_st_World* w = WOR_g_CurrentWorld;
    const WOR_st_Bank* pBank = w && ulBank < WOR_C_ulBankSlots ? w->m_apstBanks[ulBank] : nullptr;
    return pBank && ulIndex < pBank->m_uwCount ? &pBank->m_pstObjects[ulIndex] : nullptr;
}

}  // namespace

GAO_st_GameObject* AI_fn_poObjCloneFromBank(u32 ulBank, u32 ulIndex, s32 lMode, s32 lTag)
{
    const WOR_st_IncludedObject* pEntry = BankEntry(ulBank & 0xFFFF, ulIndex & 0xFFFF);
    // An entry may exist without its object, so both pointers are tested before cloning.
    GAO_st_GameObject* pTemplate = pEntry ? pEntry->m_pstObject : nullptr;
    if (!pTemplate)
        return nullptr;
    GAO_st_GameObject* o = Current();
    // Position and default tag come from the current object, not from the template, in contrast to
    // AI_fn_poObjClone.
    return CloneAt(OwnPosition(o), pTemplate, lMode, lTag, o);
}

// Answers 2 for a prepared template, 1 for one that is not prepared but whose key the big file
// holds, and 0 for anything else.
s32 AI_fn_lObjBankTemplateState(u32 ulBank, u32 ulIndex)
{
    const u16 uwBank = static_cast<u16>(ulBank);
    const u16 uwIndex = static_cast<u16>(ulIndex);
    const WOR_st_IncludedObject* pEntry = BankEntry(uwBank, uwIndex);
    if (!pEntry || pEntry->m_ulKey == 0)
        return 0;
    if (PHY_fn_bIsPreparedTemplate(uwBank, uwIndex))
        return 2;
    // An entry reached through a pack link comes from an extra pack that may
    // be absent; a key the big file does not hold cannot be loaded either.
    const BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
    BIG_st_KeyEntry stKey;
    // The top byte of the entry's position carries the pack code: 0x12345678 >> 24 is 0x12. An
    // entry whose top byte is the pack code answers 0.
    return poKeys && poKeys->bGetEntryOfKey(pEntry->m_ulKey, &stKey) && (stKey.m_ulPosition >> 24) != BIG_C_ulPackCode
               ? 1
               : 0;
}

namespace {

// What a script's deletion lets go of at once rather than at the world's
// deletion sweep: the bodies stop simulating, the messages waiting for the
// object are dropped and its sounds stop. It lives here and not with the
// object store because its only caller is the deletion function, and the
// messages belong to the AI core, which the store does not reach.
void PrepareScriptDestroy(GAO_st_GameObject* o)
{
    if (PHY_st_Component* pDynamics = GAO_fn_pstGetDynamicsBlock(o))
        WOR_g_stPhysicsCalls.m_pfnSetBodiesKinematic(pDynamics);
    GAO_st_ExtendedBlock* pExt = o->m_pstExtended;
    if ((o->m_ulIdentityFlags & GAO_C_ulAI) && pExt && pExt->m_pstAI) {
        // The count is passed to say how many to drop, so it may be zeroed only after this call.
        AI_fn_vDropMessages(pExt->m_pstAI, pExt->m_pstAI->m_uwPendingMessages);
        pExt->m_pstAI->m_uwPendingMessages = 0;
    }
    if ((o->m_ulIdentityFlags & GAO_C_ulSound) && pExt) {
        // Only an object of the zone box kind is asked for a volumetric sound, which is removed on
        // its own before the object's other sounds are stopped.
        if (o->m_ucKind == GAO_C_ucKindZoneBox)
            if (void* pVolumetric = WOR_g_stSoundCalls.m_pfnGetVolumetricSound(pExt->m_pstSound))
                WOR_g_stSoundCalls.m_pfnRemoveObjectVolumetricSound(o, pVolumetric);
        if (WOR_g_stSoundCalls.m_pfnIsSoundRunning())
            WOR_g_stSoundCalls.m_pfnStopObjectSounds(o, 0, 0);
    }
}

}  // namespace

void AI_fn_vObjDelete()
{
    GAO_st_GameObject* o = Current();
    // A repeated deletion ends here, so the second entries do not run again while the request
    // stands.
    if (!o || (o->m_ucActivityFlags & GAO_C_ucDeleteRequested))
        return;
    // Set before the entries run: if one of them deletes the same object again, the test above
    // ends that call instead of recursing.
    o->m_ucActivityFlags |= GAO_C_ucDeleteRequested | GAO_C_ucDeleteHeld;
    if ((o->m_ulIdentityFlags & GAO_C_ulAI) && AI_g_pstContext)
        AI_fn_vRunSecondEntries(AI_g_pstContext, o);
    // Follows the entries, so these still run with the object's messages and sounds in place. The
    // object itself is not freed here, only flagged and quietened.
    PrepareScriptDestroy(o);
}

GAO_st_GameObject* AI_fn_poObjCreateNumberText(s32 lNumber, u32 ulFont, u32 ulStyle, f32 fSize)
{
    return NewText(NumberText(lNumber).m_sz, nullptr, ulFont, ulStyle, fSize, 0.0f, 0.0f);
}

GAO_st_GameObject* AI_fn_poObjCreateNumberTextEx(s32 lNumber, u32 ulFont, u32 ulStyle, f32 fSize, f32 fLayoutA,
                                                 f32 fLayoutB)
{
    return NewText(NumberText(lNumber).m_sz, nullptr, ulFont, ulStyle, fSize, fLayoutA, fLayoutB);
}

GAO_st_GameObject* AI_fn_poObjCreateText(const char* szText, u32 ulFont, u32 ulStyle, f32 fSize)
{
    // The string is freed by the extended form, so it must not be freed here a second time.
    return AI_fn_poObjCreateTextEx(szText, ulFont, ulStyle, fSize, 0.0f, 0.0f);
}

GAO_st_GameObject* AI_fn_poObjCreateTextEx(const char* szText, u32 ulFont, u32 ulStyle, f32 fSize, f32 fLayoutA,
                                           f32 fLayoutB)
{
    GAO_st_GameObject* p = NewText(szText, nullptr, ulFont, ulStyle, fSize, fLayoutA, fLayoutB);
    // Freed only after the text object has been made from it. The caller must not use a temporary
    // string after this call.
    AI_fn_vFreeTempString(szText);
    return p;
}

GAO_st_GameObject* AI_fn_poObjCreateWideText(const u16* wszText, u32 ulFont, u32 ulStyle, f32 fSize)
{
    return AI_fn_poObjCreateWideTextEx(wszText, ulFont, ulStyle, fSize, 0.0f, 0.0f);
}

GAO_st_GameObject* AI_fn_poObjCreateWideTextEx(const u16* wszText, u32 ulFont, u32 ulStyle, f32 fSize,
                                               f32 fLayoutA, f32 fLayoutB)
{
    // NewText picks the narrow form when the wide pointer is null, so a null text is replaced by
    // an empty wide one to stay on the wide path.
    static const u16 s_wszEmpty[1] = {0};
    GAO_st_GameObject* p = NewText(nullptr, wszText ? wszText : s_wszEmpty, ulFont, ulStyle, fSize, fLayoutA,
                                   fLayoutB);
    AI_fn_vFreeTempString(wszText);
    return p;
}

void AI_fn_vObjSetNumberText(s32 lNumber, u32 ulFont, u32 ulStyle, f32 fSize)
{
    SetText(NumberText(lNumber).m_sz, nullptr, ulFont, ulStyle, fSize, 0.0f, 0.0f);
}

void AI_fn_vObjSetNumberTextEx(s32 lNumber, u32 ulFont, u32 ulStyle, f32 fSize, f32 fLayoutA, f32 fLayoutB)
{
    SetText(NumberText(lNumber).m_sz, nullptr, ulFont, ulStyle, fSize, fLayoutA, fLayoutB);
}

void AI_fn_vObjSetText(const char* szText, u32 ulFont, u32 ulStyle, f32 fSize)
{
    AI_fn_vObjSetTextEx(szText, ulFont, ulStyle, fSize, 0.0f, 0.0f);
}

void AI_fn_vObjSetTextEx(const char* szText, u32 ulFont, u32 ulStyle, f32 fSize, f32 fLayoutA, f32 fLayoutB)
{
    SetText(szText, nullptr, ulFont, ulStyle, fSize, fLayoutA, fLayoutB);
    // Runs even when there is no current object, so a temporary string is released whether or not
    // it was used.
    AI_fn_vFreeTempString(szText);
}

void AI_fn_vObjSetWideText(const u16* wszText, u32 ulFont, u32 ulStyle, f32 fSize)
{
    AI_fn_vObjSetWideTextEx(wszText, ulFont, ulStyle, fSize, 0.0f, 0.0f);
}

void AI_fn_vObjSetWideTextEx(const u16* wszText, u32 ulFont, u32 ulStyle, f32 fSize, f32 fLayoutA, f32 fLayoutB)
{
    // A null wide text leaves the object's text as it is, whereas a null narrow text sets an empty
    // one through SetText.
    if (wszText)
        SetText(nullptr, wszText, ulFont, ulStyle, fSize, fLayoutA, fLayoutB);
    AI_fn_vFreeTempString(wszText);
}

void AI_fn_vObjSetRenderFocus(bool bOn)
{
    // Switching off clears the reference whichever object had set it, and switching on without a
    // current object clears it as well.
    GAO_g_pstGlobalReferenceObject = bOn ? Current() : nullptr;
}
