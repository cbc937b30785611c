/*
 * Gives AI code its hold on the animation of the context's target object: actor settings, item
 * queries, banks, graph nodes, control rows and the position on a phase track. Functions that need
 * an actor look it up on each call and answer a neutral value without one. Ids arrive as 32-bit
 * cells and are cut to the 16 or 8 bits the animation module takes. Bank edits go to a private
 * copy, so a shared bank is not changed. A graph is built from nodes and links, then bound to the
 * actor; the node and row functions work on that binding.
 */
#include "engine/ai/functions/ai_animation_functions.h"

#include "engine/ai/ai_arrays.h"
#include "engine/ai/ai_context.h"
#include "engine/ai/ai_tracks.h"
#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_animation.h"
#include "engine/animation/ani_bank.h"
#include "engine/animation/ani_graph.h"
#include "engine/animation/ani_module.h"
#include "engine/animation/ani_overlay.h"
#include "engine/animation/ani_queries.h"
#include "engine/animation/ani_requests.h"
#include "engine/animation/ani_sets.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_quaternion.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_memory.h"

#include <algorithm>
#include <bit>

namespace {

// The 16-bit "none" of items, nodes and links. A script's -1 cut to 16 bits gives the same value.
constexpr u16 kNone = 0xFFFF;
constexpr u8 kTrackKind5 = 5;

// The binding is a member of the actor and lives only as long as it does. Null means there is no
// actor, not that no graph is bound.
ANI_st_GraphBinding* Binding()
{
    ANI_st_Actor* a = AI_fn_pstAnimCurrentActor();
    return a ? &a->m_stGraphBinding : nullptr;
}

// Only the low byte of the row number counts, so 0x102 means row 2. The pointer goes stale once
// the rows are rebuilt.
ANI_st_GraphParam* Row(u32 ulRow)
{
    ANI_st_GraphBinding* b = Binding();
    const u32 r = ulRow & 0xFFu;
    if (!b || r >= b->m_stParams.m_ulCount)
        return nullptr;
    return ENG_fn_pArrayData<ANI_st_GraphParam>(&b->m_stParams) + r;
}

// Each row owns its target array, so these are freed first; freeing the outer array alone would
// lose their storage.
void FreeRows(ANI_st_GraphBinding* b)
{
    ANI_st_GraphParam* p = ENG_fn_pArrayData<ANI_st_GraphParam>(&b->m_stParams);
    for (u32 i = 0; i < b->m_stParams.m_ulCount; ++i)
        ENG_fn_vArrayFree(&p[i].m_stTargets);
    ENG_fn_vArrayFree(&b->m_stParams);
}

// The loaded animation list of a key; null for -1, a key not loaded, or an
// entry of another type (which would be read as a list it is not).
ANI_st_AnimList* LoadedList(u32 ulKey)
{
    return static_cast<ANI_st_AnimList*>(BIG_fn_pGetObjectOfKey(ulKey, ANI_C_uwTypeAnimList));
}

// The slots of a bank are the direct children of its tree root. A missing bank or tree counts 0,
// so the range test in SlotNode also keeps it from following a null pointer.
u32 SlotCount(const ANI_st_Bank* b)
{
    return b && b->m_pstTree ? b->m_pstTree->m_stChildren.m_ulCount : 0;
}

ANI_st_BankNode* SlotNode(const ANI_st_Bank* b, u32 ulSlot)
{
    return ulSlot < SlotCount(b) ? ENG_fn_pArrayData<ANI_st_BankNode*>(&b->m_pstTree->m_stChildren)[ulSlot] : nullptr;
}

// A slot node holding the list (one reference); null when out of memory.
ANI_st_BankNode* NewSlot(ANI_st_AnimList* pList)
{
    ANI_st_BankNode* n = ANI_fn_pNewBankNode();
    if (n)
        ANI_fn_vSetSlotAnimList(pList, n);
    return n;
}

// Frees what the node holds and then its own aligned storage. Null is accepted, which InsertSlot
// relies on when no node could be made.
void FreeNode(ANI_st_BankNode* n)
{
    if (n) {
        ANI_fn_vFreeBankNode(n);
        ENG_fn_vAlignedFree16(n);
    }
}

// A private copy of the bank (an empty private bank without one); null when
// out of memory.
ANI_st_Bank* PrivateCopy(const ANI_st_Bank* pSource)
{
    ANI_st_Bank* b = ANI_fn_pAllocBank();
    if (!b)
        return nullptr;
    if (pSource)
        ANI_fn_vCopyAnimRecord(b, pSource);
    // Marks the bank as private: AI_fn_vAnimReplaceBankList edits a marked bank in place instead
    // of copying it again.
    b->m_ucCopied = 1;
    // A missing source, or one without a tree, leaves no root. InsertSlot needs one as the parent
    // of its nodes, so it is made here.
    if (!b->m_pstTree && (b->m_pstTree = ANI_fn_pNewBankNode()))
        b->m_pstTree->m_ucKind = ANI_C_ucNodeNamed;
    // Still no root means the allocation failed. The half-made bank is released, so a caller gets
    // either a bank with a root or null.
    if (!b->m_pstTree) {
        ANI_fn_vReleaseBank(b);
        return nullptr;
    }
    return b;
}

// The node passes to the tree only when the insert succeeds; otherwise it is freed here and the
// tree is left without it.
bool InsertSlot(ANI_st_Bank* b, u32 ulPosition, ANI_st_AnimList* pList)
{
    ANI_st_BankNode* n = NewSlot(pList);
    if (n && ANI_fn_vInsertBankNode(ulPosition, n, b->m_pstTree))
        return true;
    FreeNode(n);
    return false;
}

}  // namespace

// This is the context's target object, which is a separate field from its running object.
GAO_st_GameObject* AI_fn_pstAnimCurrentObject()
{
    return AI_g_pstContext ? AI_g_pstContext->m_pstTargetObject : nullptr;
}

// The actor pointer is used only while the identity flag is set, and it can still be null then, so
// callers test the result.
ANI_st_Actor* AI_fn_pstAnimCurrentActor()
{
    GAO_st_GameObject* o = AI_fn_pstAnimCurrentObject();
    return o && (o->m_ulIdentityFlags & GAO_C_ulActor) ? o->m_pstActor : nullptr;
}

ANI_st_AnimSet* AI_fn_pstAnimCurrentItem(u32 ulItem)
{
    const ANI_st_Actor* a = AI_fn_pstAnimCurrentActor();
    return a ? ANI_fn_pGetBankItem(u16(ulItem), a) : nullptr;
}

// ---------------------------------------------------------------- actor

bool AI_fn_bAnimItemHasKind5Track(u32 ulItem)
{
    ANI_st_AnimSet* s = AI_fn_pstAnimCurrentItem(ulItem);
    if (!s)
        return false;
    // An item holds up to 255 animations of up to 255 tracks each: the
    // entries and tracks looked at are the run's work.
    const ANI_st_AnimSetEntry* e = ANI_fn_pstSetEntries(s);
    u64 ullLooked = 0;
    bool bFound = false;
    // Both loops stop at the first match, so only what was looked at is counted. Three entries of
    // ten tracks each without a match count 3 + 30 = 33.
    for (u32 i = 0; !bFound && i < s->m_ucEntryCount; ++i) {
        ++ullLooked;
        ANI_st_Animation* a = e[i].m_pstAnimation;
        for (u32 t = 0; !bFound && a && t < a->m_ucTrackCount; ++t) {
            ++ullLooked;
            bFound = ANI_fn_ppstAnimationTracks(a)[t] && ANI_fn_ppstAnimationTracks(a)[t]->m_ucKind == kTrackKind5;
        }
    }
    // The charge is made whether or not a track was found. When the budget cannot pay, the answer
    // is false even after a match.
    return AI_fn_bChargeItems(ullLooked) && bFound;
}

f32 AI_fn_fAnimGetItemLength(u32 ulItem, bool bScaled)
{
    const ANI_st_AnimSet* s = AI_fn_pstAnimCurrentItem(ulItem);
    if (!s)
        return 0.0f;
    const f32 f = ANI_fn_fSetDuration(s);
    // An item was found, which proves there is an actor, so the pointer needs no second test.
    const f32 fRate = AI_fn_pstAnimCurrentActor()->m_fRate;
    // A length of 3 at rate 2 answers 1.5. At rate 0 the unscaled length is answered, which avoids
    // the division by zero.
    return bScaled && fRate != 0.0f ? f / fRate : f;
}

u8 AI_fn_ucAnimGetDriveRole()
{
    const ANI_st_Actor* a = AI_fn_pstAnimCurrentActor();
    if (!a || !a->m_pGroup)
        return 0;
    // 1 is the group's leader and 2 another member; the 0 above covers both no actor and no group.
    return a->m_pGroup->m_pstLeader == AI_fn_pstAnimCurrentObject() ? 1 : 2;
}

void AI_fn_vAnimSetDriver(GAO_st_GameObject* pstDriver)
{
    GAO_st_GameObject* o = AI_fn_pstAnimCurrentObject();
    ANI_st_Actor* a = AI_fn_pstAnimCurrentActor();
    if (!a)
        return;
    // Without a driver the object leaves its group. A leader takes the whole group down with it,
    // while a follower only removes itself.
    if (!pstDriver) {
        if (a->m_pGroup && a->m_pGroup->m_pstLeader == o)
            ANI_fn_vDestroyGroup(a->m_pGroup);
        else if (a->m_pGroup)
            ANI_fn_vRemoveGroupFollower(a->m_pGroup, o);
        return;
    }
    ANI_st_Actor* d = (pstDriver->m_ulIdentityFlags & GAO_C_ulActor) ? pstDriver->m_pstActor : nullptr;
    if (!d || pstDriver == o)
        return;
    // A driver that already belongs to a group brings the object into that group, even when the
    // driver is itself a follower there. The object's leader is then not the driver passed in.
    if (d->m_pGroup)
        ANI_fn_vAddGroupFollower(o, d->m_pGroup);
    else
        ANI_fn_vCreateGroup(pstDriver, o);
}

u8 AI_fn_ucAnimGetScriptByte()
{
    const ANI_st_Actor* a = AI_fn_pstAnimCurrentActor();
    return a ? a->m_ucUserByte : 0;
}

void AI_fn_vAnimSetScriptByte(u32 ulValue)
{
    if (ANI_st_Actor* a = AI_fn_pstAnimCurrentActor())
        a->m_ucUserByte = u8(ulValue);
}

f32 AI_fn_fAnimGetRate()
{
    const ANI_st_Actor* a = AI_fn_pstAnimCurrentActor();
    return a ? a->m_fRate : 0.0f;
}

void AI_fn_vAnimSetRate(f32 fRate)
{
    if (ANI_st_Actor* a = AI_fn_pstAnimCurrentActor())
        a->m_fRate = fRate;
}

bool AI_fn_bAnimTestFlags(u32 ulMask)
{
    const ANI_st_Actor* a = AI_fn_pstAnimCurrentActor();
    // Only the low byte of the mask counts, so flags above bit 7 cannot be tested here and a mask
    // of 0x100 answers false.
    return a && (a->m_uwFlags & ulMask & 0xFFu) != 0;
}

void AI_fn_vAnimSetFlags(u32 ulValue, u32 ulMask)
{
    // The mask's low byte selects the bits to clear, then the value's low byte is merged in. Flags
    // 0x1F0 with value 0x02 and mask 0x0F become 0x1F2; bits above the low byte stay.
    if (ANI_st_Actor* a = AI_fn_pstAnimCurrentActor())
        a->m_uwFlags = u16((a->m_uwFlags & ~(ulMask & 0xFFu)) | (ulValue & 0xFFu));
}

u16 AI_fn_lAnimGetDefaultItem()
{
    const ANI_st_Actor* a = AI_fn_pstAnimCurrentActor();
    if (!a)
        return kNone;
    // The actor's own list goes before its bank. Its default item is the sum of the two fields:
    // 0x0200 and 3 give 0x0203. The no-entry byte is tested first, as adding it would yield a
    // false item id.
    if (const ANI_st_AnimList* l = a->m_pAnimList)
        return l->m_ucListByte == ANI_C_ucNoEntry ? kNone : u16(l->m_uwValue + l->m_ucListByte);
    return a->m_pBank ? a->m_pBank->m_uwDefaultIndex : kNone;
}

f32 AI_fn_fAnimGetItemFrames(u32 ulItem)
{
    ANI_st_Actor* a = AI_fn_pstAnimCurrentActor();
    if (!a)
        return 0.0f;
    const ANI_st_AnimSet* s = nullptr;
    // 0xFFFF asks for the playing item rather than a bank item. That query takes no actor argument
    // and works on the selected one, so the actor is selected before it and the selection cleared
    // after it.
    if (u16(ulItem) == kNone) {
        ANI_fn_vSelectActor(a);
        s = ANI_fn_pGetPlayingItem();
        ANI_fn_vClearRequestActor();
    } else {
        s = ANI_fn_pGetBankItem(u16(ulItem), a);
    }
    return s ? f32(s->m_uwTotalFrames) : 0.0f;
}

void AI_fn_stAnimGetItemTurn(MTH_st_Vector3* pstOut, u32 ulItem, f32 fTimeA, f32 fTimeB)
{
    *pstOut = {};
    if (ANI_st_Actor* a = AI_fn_pstAnimCurrentActor())
        ANI_fn_vGetRootTurn(u16(ulItem), a, pstOut, fTimeA, fTimeB);
}

void AI_fn_stAnimGetItemMove(MTH_st_Vector3* pstOut, u32 ulItem, f32 fTimeA, f32 fTimeB, bool bLocal)
{
    *pstOut = {};
    if (ANI_st_Actor* a = AI_fn_pstAnimCurrentActor())
        ANI_fn_vGetRootOffset(u16(ulItem), a, AI_fn_pstAnimCurrentObject(), pstOut, fTimeA, fTimeB, bLocal);
}

void AI_fn_stAnimGetMotionA(MTH_st_Vector3* pstOut)
{
    const ANI_st_Actor* a = AI_fn_pstAnimCurrentActor();
    *pstOut = a ? a->m_stLinearVelocity : MTH_st_Vector3{};
}

void AI_fn_stAnimGetMotionB(MTH_st_Vector3* pstOut)
{
    const ANI_st_Actor* a = AI_fn_pstAnimCurrentActor();
    *pstOut = a ? a->m_stAngularVelocity : MTH_st_Vector3{};
}

bool AI_fn_bAnimHasBankItem(u32 ulItem)
{
    return ANI_fn_bIsValidItem(AI_fn_pstAnimCurrentItem(ulItem));
}

void AI_fn_vAnimSetUpdateFactor(f32 fFactor)
{
    if (ANI_st_Actor* a = AI_fn_pstAnimCurrentActor())
        a->m_fUpdateIntervalScale = fFactor;
}

bool AI_fn_bAnimHasSpareWord()
{
    // No operation sets the word the answer would read.
    return false;
}

bool AI_fn_bAnimGetMatrix(MTH_st_Matrix* pstOut, u32 ulMatrix)
{
    const ANI_st_Actor* a = AI_fn_pstAnimCurrentActor();
    // The index is tested before the shift, as a shift by 32 or more is undefined. With a valid
    // mask of 0x05 bits 0 and 2 are set, so index 1 fails and the caller gets the identity matrix.
    if (a && ulMatrix < ANI_C_ulActorMarkers && ((a->m_ucMarkerValid >> ulMatrix) & 1u)) {
        *pstOut = a->m_astMarkerMatrix[ulMatrix];
        return true;
    }
    MTH_fn_vSetIdentity(pstOut);
    return false;
}

bool AI_fn_bAnimGetChannelVector(MTH_st_Vector3* pstOut, u32 ulChannel)
{
    // Names, for each channel vector, the actor flag that must be set for it to be read. The order
    // must match m_astChannelVector. Channels share flags: 1, 3, 5 and 6 all depend on
    // ANI_C_uwActorVectorTrack3.
    static constexpr u16 kGroupOf[ANI_C_ulActorChannelVectors] = {
        ANI_C_uwActorVectorTrack0, ANI_C_uwActorVectorTrack3, ANI_C_uwActorVectorTrack4, ANI_C_uwActorVectorTrack3,
        ANI_C_uwActorVectorTrack4, ANI_C_uwActorVectorTrack3, ANI_C_uwActorVectorTrack3, ANI_C_uwActorVectorTrack4,
        ANI_C_uwActorVectorTrack4, ANI_C_uwActorVectorTrack0};
    const ANI_st_Actor* a = AI_fn_pstAnimCurrentActor();
    if (a && ulChannel < ANI_C_ulActorChannelVectors && (a->m_uwFlags & kGroupOf[ulChannel])) {
        *pstOut = a->m_astChannelVector[ulChannel];
        return true;
    }
    *pstOut = {};
    return false;
}

void AI_fn_vAnimSetMorphWeight(u32 ulTarget, f32 fWeight)
{
    GAO_st_GameObject* o = AI_fn_pstAnimCurrentObject();
    ANI_st_Actor* a = AI_fn_pstAnimCurrentActor();
    // An actor implies an object, so the object is read without a test of its own. Without a
    // visual that has geometry, nothing is set.
    if (a && (o->m_ulIdentityFlags & GAO_C_ulVisual) && o->m_pstVisual && o->m_pstVisual->m_pGeometry)
        ANI_fn_vSetActorChannelValue(a, o, ulTarget & 0xFFu, fWeight);
}

void AI_fn_vAnimSetControllerBits(u32 ulBits)
{
    // The value is limited to the AI bits as well, so the other state bits keep their values
    // whatever is passed.
    if (ANI_st_Actor* a = AI_fn_pstAnimCurrentActor())
        a->m_ucStateBits = u8((a->m_ucStateBits & ~ANI_C_ucActorAiBits) | (ulBits & ANI_C_ucActorAiBits));
}

// ---------------------------------------------------------------- banks

void AI_fn_vAnimLoadBankList(u32 ulKey, u32 ulSlot)
{
    // Adds a list to the object's bank. The work is done on a private copy that the actor receives
    // only after every insert succeeded, so until then its present bank stays in use.
    GAO_st_GameObject* o = AI_fn_pstAnimCurrentObject();
    if (!o)
        return;
    // An object that is not yet an actor takes on the actor identity first. The actor is then
    // looked up afresh and tested, in case there still is none.
    if (!(o->m_ulIdentityFlags & GAO_C_ulActor))
        GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags | GAO_C_ulActor);
    ANI_st_Actor* a = AI_fn_pstAnimCurrentActor();
    if (!a)
        return;
    ANI_st_AnimList* pList = LoadedList(ulKey);
    const bool bHadBank = a->m_pBank != nullptr;
    ANI_st_Bank* b = PrivateCopy(a->m_pBank);
    if (!b)
        return;
    bool bPlaced;
    if (bHadBank) {
        const u32 n = SlotCount(b);
        // A slot past the end is brought back to the last one: with 3 slots, 7 becomes position 2.
        // An empty bank is handled apart, because n - 1 would wrap around to a huge number.
        bPlaced = InsertSlot(b, n ? std::min(ulSlot, n - 1) : 0, pList);
    } else if (a->m_pAnimList) {
        // The actor's own list becomes the bank's other slot: the new list
        // comes first when it was asked for a slot other than 0.
        bPlaced = ulSlot ? InsertSlot(b, 0, pList) && InsertSlot(b, 1, a->m_pAnimList)
                         : InsertSlot(b, 0, a->m_pAnimList) && InsertSlot(b, 1, pList);
    } else {
        bPlaced = InsertSlot(b, 0, pList);
    }
    if (!bPlaced) {
        // When the second of two inserts fails, the copy already holds the first slot; the whole
        // copy is dropped and the actor keeps what it had.
        ANI_fn_vReleaseBank(b);
        return;
    }
    ANI_fn_vSetActorBank(b, a);
}

void AI_fn_vAnimReplaceBankList(u32 ulKey, u32 ulSlot)
{
    ANI_st_Actor* a = AI_fn_pstAnimCurrentActor();
    if (!a || !a->m_pBank)
        return;
    // Only a bank that is not yet private is copied, so repeated replacements do not pile up
    // copies.
    if (!a->m_pBank->m_ucCopied) {
        ANI_st_Bank* b = PrivateCopy(a->m_pBank);
        if (!b)
            return;
        ANI_fn_vSetActorBank(b, a);
    }
    // The bank is read through the actor again, since the step above may have exchanged it. A slot
    // past the end replaces nothing.
    if (ANI_st_BankNode* n = SlotNode(a->m_pBank, ulSlot))
        ANI_fn_vSetSlotAnimList(LoadedList(ulKey), n);
    ANI_fn_vClearAnimList(a->m_pBank);
}

u8 AI_fn_ucAnimGetItemParts(u32 ulItem, u32 ulKey)
{
    // The key 0xFFFFFFFF selects the current actor's bank. With another key the item comes from
    // that loaded list, and no actor is needed.
    const ANI_st_AnimSet* s = ulKey == 0xFFFFFFFFu ? AI_fn_pstAnimCurrentItem(ulItem)
                                                   : ANI_fn_pListItemAt(LoadedList(ulKey), u16(ulItem));
    return s ? s->m_ucEntryCount : 0;
}

u32 AI_fn_kAnimGetBankListKey(u32 ulSlot)
{
    const ANI_st_Actor* a = AI_fn_pstAnimCurrentActor();
    const ANI_st_BankNode* n = a ? SlotNode(a->m_pBank, ulSlot) : nullptr;
    // 0xFFFFFFFF covers no actor, no such slot and a slot without a list.
    return n && n->m_pList ? BIG_fn_lGetKeyOfObject(n->m_pList) : 0xFFFFFFFFu;
}

// ---------------------------------------------------------------- graph building

u16 AI_fn_uwAnimNewGraphNode(u32 ulKind, u32 ulVariant, const char*)
{
    // Only the low four bits give the kind, so 0x13 makes kind 3. The variant is passed on for a
    // root node and is 0 for other kinds; the text argument is not used.
    const u8 ucKind = u8(ulKind & 0x0Fu);
    const u8 ucVariant = ucKind == ANI_C_ucNodeRoot ? u8(ulVariant) : 0;
    const s32 l = ANI_fn_lCreateNode(ucKind, ucVariant);
    // The sign is tested before the cut to 16 bits: a result of -2 would otherwise become 0xFFFE
    // and pass for a node id.
    return l < 0 ? kNone : u16(l);
}

u16 AI_fn_uwAnimLinkGraphNodes(u32 ulChild, u32 ulParent, u32 ulSlot, u32 ulValue)
{
    const s32 l = ANI_fn_lCreateLink(u16(ulChild), u16(ulParent), u8(ulSlot), u16(ulValue));
    return l < 0 ? kNone : u16(l);
}

void AI_fn_vAnimBindGraph(u32 ulRoot, u32 ulVariant)
{
    // The graph is bound into the actor's own binding, so this comes before the node functions
    // below can find its nodes.
    if (ANI_st_GraphBinding* b = Binding())
        ANI_fn_lBindGraph(b, u16(ulRoot), u16(ulVariant));
}

// ---------------------------------------------------------------- nodes

s32 AI_fn_lAnimSetNodeItem(u32 ulNode, u32 ulItem, f32 fPhase)
{
    ANI_st_Actor* a = AI_fn_pstAnimCurrentActor();
    return a ? ANI_fn_lPlayNodeItem(u16(ulNode), u16(ulItem), fPhase, a, &a->m_stGraphBinding) : -1;
}

void AI_fn_vAnimStartNodeItem(u32 ulNode, u32 ulItem, f32 fPhase)
{
    // This uses the module's paused form of setting an item, where AI_fn_lAnimSetNodeItem uses the
    // playing form.
    if (ANI_st_Actor* a = AI_fn_pstAnimCurrentActor())
        ANI_fn_vSetNodeItemPaused(u16(ulNode), u16(ulItem), fPhase, &a->m_stGraphBinding, a);
}

void AI_fn_vAnimSetBlendValue(u32 ulNode, f32 fValue)
{
    if (ANI_st_GraphBinding* b = Binding())
        ANI_fn_vSetBlendVariable(u16(ulNode), fValue, b);
}

s32 AI_fn_lAnimPutBlendValue(u32 ulNode, f32 fValue)
{
    // The value goes to ANI_fn_vPauseNodeAt, not to the blend variable that
    // AI_fn_vAnimSetBlendValue sets. The 0 answered is the same with or without an actor.
    if (ANI_st_GraphBinding* b = Binding())
        ANI_fn_vPauseNodeAt(u16(ulNode), b, fValue);
    return 0;
}

s32 AI_fn_lAnimSelectChild(u32 ulNode, u32 ulLink, f32 fTime)
{
    ANI_st_GraphBinding* b = Binding();
    // Without an actor the answer is ANI_C_ucNoPosition, not the -1 or 0 that other node functions
    // give.
    return b ? ANI_fn_lSelectRootChild(u16(ulNode), b, u16(ulLink), fTime) : ANI_C_ucNoPosition;
}

s32 AI_fn_lAnimStopNode(u32 ulNode)
{
    if (ANI_st_GraphBinding* b = Binding())
        ANI_fn_vStopNode(u16(ulNode), b);
    return 0;
}

f32 AI_fn_fAnimGetNodePhase(u32 ulNode)
{
    const ANI_st_GraphBinding* b = Binding();
    return b ? ANI_fn_fGetNodeTime(u16(ulNode), b) : 0.0f;
}

bool AI_fn_bAnimIsNodeIdle(u32 ulNode)
{
    const ANI_st_GraphBinding* b = Binding();
    // The answer negates ANI_fn_bNodeFinished, and false also stands for a missing actor.
    return b && !ANI_fn_bNodeFinished(b, u16(ulNode));
}

s32 AI_fn_lAnimSetVariable(u32 ulKey, f32 fValue)
{
    ANI_st_GraphBinding* b = Binding();
    return b ? ANI_fn_lSetLinkWeight(u16(ulKey), b, fValue) : 0;
}

f32 AI_fn_fAnimGetVariable(u32 ulKey)
{
    const ANI_st_GraphBinding* b = Binding();
    return b ? ANI_fn_fGetGraphVariable(b, u16(ulKey)) : 0.0f;
}

u16 AI_fn_uwAnimGetNodeItem(u32 ulNode)
{
    const ANI_st_GraphBinding* b = Binding();
    return b ? u16(ANI_fn_ulGetNodeAnimation(u16(ulNode), b)) : kNone;
}

u16 AI_fn_uwAnimGetNodeNextItem(u32 ulNode)
{
    const ANI_st_GraphBinding* b = Binding();
    return b ? u16(ANI_fn_ulGetNodeSecondAnimation(u16(ulNode), b)) : kNone;
}

void AI_fn_vAnimQueueNodeItem(u32 ulNode, u32 ulItem)
{
    if (ANI_st_Actor* a = AI_fn_pstAnimCurrentActor())
        ANI_fn_vQueueNodeItem(u16(ulNode), &a->m_stGraphBinding, a, u16(ulItem));
}

s32 AI_fn_lAnimSetNodePhase(u32 ulNode, f32 fPhase)
{
    if (ANI_st_GraphBinding* b = Binding())
        ANI_fn_vSetNodeTime(u16(ulNode), b, fPhase);
    return 0;
}

s32 AI_fn_lAnimSetNodeRate(u32 ulNode, f32 fRate)
{
    if (ANI_st_GraphBinding* b = Binding())
        ANI_fn_vSetNodeTimeScale(u16(ulNode), b, fRate);
    return 0;
}

f32 AI_fn_fAnimGetNodeRate(u32 ulNode)
{
    const ANI_st_GraphBinding* b = Binding();
    // Without an actor the node rate is the neutral factor 1, whereas AI_fn_fAnimGetRate answers
    // 0.
    return b ? ANI_fn_fGetNodeTimeScale(u16(ulNode), b) : 1.0f;
}

s32 AI_fn_lAnimSetNodePhaseClamped(u32 ulNode, f32 fPhase, bool bKeep)
{
    // The last argument is the inverse of bKeep: true passes 0 and false passes 1.
    if (ANI_st_GraphBinding* b = Binding())
        ANI_fn_vSetNodeTimeEvent(b, u16(ulNode), fPhase, bKeep ? 0 : 1);
    return 0;
}

s32 AI_fn_lAnimActivateNode(u32 ulNode, f32 fPhase)
{
    if (ANI_st_GraphBinding* b = Binding())
        ANI_fn_vStartNodeAt(u16(ulNode), b, fPhase);
    return 0;
}

s32 AI_fn_lAnimSetNodeRotation(u32 ulNode, const MTH_st_Matrix* pstRotation)
{
    ANI_st_GraphBinding* b = Binding();
    // A null matrix leaves the node's orientation as it was.
    if (!b || !pstRotation)
        return 0;
    MTH_st_Quaternion q;
    MTH_fn_vMatrixToQuaternion(pstRotation, &q);
    ANI_fn_vSetNodeOrientation(&q, b, u16(ulNode));
    return 0;
}

u8 AI_fn_ucAnimSelectNode(u32 ulNode)
{
    ANI_st_Actor* a = AI_fn_pstAnimCurrentActor();
    if (!a)
        return ANI_C_ucNoPosition;
    // An actor bound to no graph finds no node.
    const ANI_st_GraphTemplate* t = ANI_fn_pGetTemplate(a->m_stGraphBinding.m_hGraph);
    const u8 p = t ? ANI_fn_ucFindNodePosition(t, u16(ulNode)) : ANI_C_ucNoPosition;
    // The position is stored even when no node was found, so a failed search replaces an earlier
    // choice with ANI_C_ucNoPosition.
    a->m_ulPhaseSource = p;
    return p;
}

// Goes from the node id to its position in the template, then to that position's index among the
// animation nodes, then to the cursor of the same index, whose play state holds the sequence. With
// animation nodes at 2, 5 and 7, position 5 reads cursor 1. A step that finds nothing answers -1.
s32 AI_fn_lAnimGetNodeSequence(u32 ulNode)
{
    const ANI_st_GraphBinding* b = Binding();
    const ANI_st_GraphTemplate* t = b ? ANI_fn_pGetTemplate(b->m_hGraph) : nullptr;
    const u8 p = t ? ANI_fn_ucFindNodePosition(t, u16(ulNode)) : ANI_C_ucNoPosition;
    if (p == ANI_C_ucNoPosition)
        return -1;
    // Cursors follow the template's animation nodes in order.
    const u16* pos = ENG_fn_pArrayData<u16>(&t->m_stAnimNodes);
    // Both counts limit the walk, so a binding with fewer cursors than the template has animation
    // nodes is not read past its end.
    for (u32 k = 0; k < t->m_stAnimNodes.m_ulCount && k < b->m_stCursors.m_ulCount; ++k)
        if (pos[k] == p) {
            const ANI_st_PlayState* s = ENG_fn_pArrayData<ANI_st_NodeCursor>(&b->m_stCursors)[k].m_stPlayer.m_pstPlayState;
            return s ? s->m_lSequence : -1;
        }
    return -1;
}

// Appends one word per animation node that no longer fits the actor's bank, with the position in
// the low bits. When comparing, bit 14 says the bank now gives another animation for the current
// id, and bit 15 that the queued next item is missing. Position 3 gives 0x4003, 0x8003 or 0xC003
// for both. Without comparing, only a missing next item is listed, as the bare position.
void AI_fn_vAnimListChangedNodes(u32 hArray, bool bCompare)
{
    ANI_st_Actor* a = AI_fn_pstAnimCurrentActor();
    AI_st_Array* pArray = AI_fn_pGetArray(AI_st_ArrayHandle(hArray));
    const ANI_st_GraphBinding* b = a ? &a->m_stGraphBinding : nullptr;
    const ANI_st_GraphTemplate* t = b ? ANI_fn_pGetTemplate(b->m_hGraph) : nullptr;
    if (!pArray || !t)
        return;
    const u16* pos = ENG_fn_pArrayData<u16>(&t->m_stAnimNodes);
    const ANI_st_ChannelState* S = ENG_fn_pArrayData<ANI_st_ChannelState>(&b->m_stStates);
    for (u32 k = 0; k < t->m_stAnimNodes.m_ulCount; ++k) {
        const u32 p = pos[k];
        // The range test comes first, so a position without a state is skipped before its entry is
        // read. Nodes of another kind or without an animation are skipped too.
        if (p >= b->m_stStates.m_ulCount || S[p].m_ulKind != ANI_C_ucNodeAnimation || !S[p].m_pstAnimation)
            continue;
        const ANI_st_ChannelState& s = S[p];
        const u32 ulChanged = bCompare && ANI_fn_pGetBankItem(u16(s.m_ulAnimationId), a) != s.m_pstAnimation ? 1 : 0;
        if (s.m_ulNextAnimationId != kNone && !ANI_fn_pGetBankItem(u16(s.m_ulNextAnimationId), a))
            AI_fn_vArraySetAt(pArray, pArray->m_lCount, p | ((bCompare ? ulChanged | 2u : 0u) << 14));
        else if (ulChanged)
            AI_fn_vArraySetAt(pArray, pArray->m_lCount, p | 0x4000u);
    }
}

// ---------------------------------------------------------------- control rows

void AI_fn_vAnimInitControlRows(u32 ulCount)
{
    ANI_st_GraphBinding* b = Binding();
    if (!b)
        return;
    FreeRows(b);
    // The count is cut to a byte, so 0 and 256 both leave the binding without rows. The old rows
    // are already gone by then, also when the resize fails.
    const u32 n = ulCount & 0xFFu;
    if (!n || !ENG_fn_bArrayResize(&b->m_stParams, sizeof(ANI_st_GraphParam), n))
        return;
    b->m_stParams.m_ulCount = n;
    ANI_st_GraphParam* p = ENG_fn_pArrayData<ANI_st_GraphParam>(&b->m_stParams);
    // The new rows are set to defaults before anyone uses them: FreeRows frees the target array of
    // each one, and leftover bytes there would be taken for storage.
    for (u32 i = 0; i < n; ++i)
        p[i] = ANI_st_GraphParam{};
}

void AI_fn_vAnimInitControlRow(u32 ulRow, u32 ulEntries)
{
    ANI_st_GraphParam* r = Row(ulRow);
    if (!r)
        return;
    const u32 n = ulEntries & 0xFFu;
    // The old targets, fill count and last value are reset before the early return, so a count of
    // 0 or a failed resize leaves a valid empty row.
    ENG_fn_vArrayFree(&r->m_stTargets);
    r->m_ucTargetCount = 0;
    r->m_fLastValue = 0.0f;
    if (!n || !ENG_fn_bArrayResize(&r->m_stTargets, sizeof(ANI_st_ParamTarget), n))
        return;
    // This count is the room in the row, while m_ucTargetCount says how many places are filled.
    // AI_fn_vAnimAddControlEntry compares the two.
    r->m_stTargets.m_ulCount = n;
    std::fill_n(ENG_fn_pArrayData<ANI_st_ParamTarget>(&r->m_stTargets), n, ANI_st_ParamTarget{});
}

void AI_fn_vAnimAddControlEntry(u32 ulRow, u32 ulTarget, u32 ulKey, u32 ulMapping)
{
    ANI_st_GraphParam* r = Row(ulRow);
    // The fill count stops at the entry count: a further entry would land
    // beyond the row's storage.
    if (!r || r->m_ucTargetCount >= r->m_stTargets.m_ulCount)
        return;
    // Entries take the places in the order they are added: with 2 filled, the new one gets index 2
    // and the count becomes 3. Nothing looks for an equal key, so adding one twice fills two
    // places.
    ANI_st_ParamTarget& t = ENG_fn_pArrayData<ANI_st_ParamTarget>(&r->m_stTargets)[r->m_ucTargetCount++];
    t.m_uwKey = u16(ulKey);
    // Target 0 becomes kind 1, target 1 becomes kind 2 and other numbers 0. In the same way the
    // mappings 0, 1 and 2 become the modes 4, 8 and 16, and others 0.
    t.m_ucKind = ulTarget == 0 ? 1 : ulTarget == 1 ? 2 : 0;
    t.m_ucMode = ulMapping == 0 ? 4 : ulMapping == 1 ? 8 : ulMapping == 2 ? 16 : 0;
}

s32 AI_fn_lAnimApplyControlRow(u32 ulRow, f32 fValue)
{
    if (ANI_st_GraphBinding* b = Binding())
        ANI_fn_vSetGraphParam(ulRow & 0xFFu, fValue, b);
    return 0;
}

f32 AI_fn_fAnimGetControlValue(u32 ulRow)
{
    const ANI_st_GraphParam* r = Row(ulRow);
    return r ? r->m_fLastValue : 0.0f;
}

// ---------------------------------------------------------------- phase position

s32 AI_fn_lAnimPushCurvePosition()
{
    const ANI_st_Actor* a = AI_fn_pstAnimCurrentActor();
    // A position exists only on a phase track that has a kind and at least one segment; otherwise
    // the pair 0xFFFF and 0.0 is pushed.
    const bool bCurve = a && a->m_stPhaseTrack.m_ucKind != 0 && a->m_stPhaseTrack.m_stSegments.m_ulCount != 0;
    // The fraction travels as its bit pattern rather than as a converted number: 0.5 is pushed as
    // 0x3F000000.
    const u32 aulCells[2] = {bCurve ? u32(a->m_uwPhaseSegment) : 0xFFFFu,
                             std::bit_cast<u32>(bCurve ? a->m_fPhaseFraction : 0.0f)};
    // Answers the bytes pushed, 8 for the two cells, or 0 when there is no context or the push
    // fails. A missing actor still pushes the default pair.
    return AI_g_pstContext && AI_fn_bPushCells(AI_g_pstContext, aulCells, 2) ? s32(sizeof aulCells) : 0;
}

void AI_fn_vAnimSetCurvePosition(u32 ulPosition, f32 fFraction, u32 ulTag)
{
    ANI_st_Actor* a = AI_fn_pstAnimCurrentActor();
    if (!a)
        return;
    // The position is cut to 16 bits and the tag to 8, and the fraction is stored as given.
    // Nothing here compares them with the segments of the track.
    a->m_uwPhaseSegment = u16(ulPosition);
    a->m_fPhaseFraction = fFraction;
    a->m_ucPhaseByte = u8(ulTag);
}

f32 AI_fn_fAnimGetCurveDistance(f32 fFrom, f32 fTo, bool bWrap)
{
    const ANI_st_Actor* a = AI_fn_pstAnimCurrentActor();
    return a ? ANI_fn_fPhaseDistance(&a->m_stPhaseTrack, fFrom, fTo, bWrap) : 0.0f;
}

f32 AI_fn_fAnimAdvanceCurve(f32 fStep)
{
    ANI_st_Actor* a = AI_fn_pstAnimCurrentActor();
    if (!a)
        return -1.0f;
    // The step follows the actor's rate and direction: 0.5 at rate 2 moves by 1, or by -1 when the
    // backwards flag is set.
    f32 f = fStep * a->m_fRate;
    if (a->m_uwFlags & ANI_C_uwActorBackwards)
        f = -f;
    return ANI_fn_fStepPhase(a, &a->m_stGraphBinding, f);
}
