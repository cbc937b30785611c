/*
 * Brings a game object back in line with the template it was made from.
 * GAO_fn_lUpdateInstanceRecursive takes the object's needs-update bit, finds its record in the
 * engine's match-instance table, updates the template first and then copies. The copy settles the
 * identity flags before anything else, because changing them makes, re-forms and frees the
 * component blocks, and then fills those blocks from the template or from the share record's owner
 * object. The object's own placement is saved before that change and put back after it.
 */
#include "engine/world/gao_instance_update.h"

#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/world/col_zone.h"
#include "engine/world/eng_state.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_store.h"
#include "engine/world/gao_templates.h"
#include "engine/world/seq_module.h"
#include "engine/world/wor_match_table.h"
#include "engine/world/wor_module_calls.h"
#include "engine/world/wor_module_records.h"

namespace {

// The pointer counts only while the identity bit is set, so callers test the result for null and
// need not test the bit again.
GAO_st_ExtendedBlock* Ext(const GAO_st_GameObject* o)
{
    return (o->m_ulIdentityFlags & GAO_C_ulExtended) ? o->m_pstExtended : nullptr;
}

// True only when all the given bits are set, not just one of them.
bool Has(const GAO_st_GameObject* o, u32 ulBits)
{
    return (o->m_ulIdentityFlags & ulBits) == ulBits;
}

}  // namespace

// Linear search in which the first match wins. The result points into the engine's own table, so a
// write through it, such as the level index in SelectLevel, changes the stored record.
WOR_st_MatchInstance* GAO_fn_pstFindTemplateRecord(const GAO_st_GameObject* o)
{
    ENG_st_EngineState* s = ENG_fn_pstGetEngineState();
    auto* pRecords = s ? static_cast<WOR_st_MatchInstance*>(s->m_pMatchInstances) : nullptr;
    for (u32 i = 0; pRecords && i < s->m_ulMatchInstanceCount; ++i)
        if (pRecords[i].m_pstInstance == o)
            return &pRecords[i];
    return nullptr;
}

namespace {

// The placement as it was before the flags changed.
struct Placement {
    bool bPlaced = false;
    // Tells which of the two members below holds the saved value; the other stays at its default.
    bool bMatrix = false;
    MTH_st_Matrix stMatrix{};
    MTH_st_Vector3 stPosition{};
};

// Copies the values out, not the pointer, because the flag change that follows may free or re-form
// the placement block.
Placement Remember(const GAO_st_GameObject* o)
{
    Placement p;
    // The bit with a null block counts as not placed, and Restore then does nothing.
    p.bPlaced = (o->m_ulIdentityFlags & GAO_C_ulPlacement) && o->m_pPlacement;
    if (!p.bPlaced)
        return p;
    if (const MTH_st_Matrix* m = GAO_fn_pstGetMatrix(o)) {
        p.bMatrix = true;
        p.stMatrix = *m;
    } else {
        p.stPosition = static_cast<const GAO_st_PositionPlacement*>(o->m_pPlacement)->m_stPosition;
    }
    return p;
}

// Converts when the form of the placement has changed in between. A position grows into an
// identity matrix with that translation; a matrix shrinks to its translation row, so with row 3 at
// (5, 0, 2) the position becomes (5, 0, 2) and the rotation is lost.
void Restore(GAO_st_GameObject* o, const Placement& p)
{
    if (!p.bPlaced || !o->m_pPlacement || !(o->m_ulIdentityFlags & GAO_C_ulPlacement))
        return;
    if (MTH_st_Matrix* m = GAO_fn_pstGetMatrix(o)) {
        if (p.bMatrix) {
            *m = p.stMatrix;
        } else {
            MTH_fn_vSetIdentity(m);
            m->m[3][0] = p.stPosition.x;
            m->m[3][1] = p.stPosition.y;
            m->m[3][2] = p.stPosition.z;
        }
        return;
    }
    auto* pPosition = static_cast<GAO_st_PositionPlacement*>(o->m_pPlacement);
    pPosition->m_stPosition = p.bMatrix ? MTH_st_Vector3{p.stMatrix.m[3][0], p.stMatrix.m[3][1], p.stMatrix.m[3][2]}
                                        : p.stPosition;
}

// The identity flags the instance ends with, before the blocks are filled.
u32 TargetFlags(const GAO_st_GameObject* I, const GAO_st_GameObject* T, const GAO_st_GameObject* pOwner)
{
    const u32 i = I->m_ulIdentityFlags;
    const u32 t = T->m_ulIdentityFlags;
    u32 f = i;
    // These bits are only added: a component that the instance has and the template lacks stays.
    // The light bit is the exception, being decided again further down.
    f |= t & (GAO_C_ulMaskBlock | GAO_C_ulDynamics | GAO_C_ulActor | GAO_C_ulLight | GAO_C_ulSound |
              GAO_C_ulEffectList | GAO_C_ulOverlapList | GAO_C_ulMotion | GAO_C_ulSequence |
              GAO_C_ulExtendedWord | GAO_C_ulParticles | GAO_C_ulDeflector | GAO_C_ulNavigation | GAO_C_ulAI);
    // The template decides whether there is a placement at all. With both placed, the instance
    // gains the template's matrix and second-placement bits; placed alone, it loses its placement
    // bit; unplaced, it takes all three from the template.
    const bool bI = (i & GAO_C_ulPlacement) != 0;
    const bool bT = (t & GAO_C_ulPlacement) != 0;
    if (bI && bT)
        f |= t & (GAO_C_ulMatrix | GAO_C_ulSecondPlacement);
    else if (bI)
        f &= ~GAO_C_ulPlacement;
    else if (bT)
        f |= t & (GAO_C_ulPlacement | GAO_C_ulMatrix | GAO_C_ulSecondPlacement);
    if (t & GAO_C_ulVisual)
        f |= GAO_C_ulVisual;
    // Unlike the added bits, this one follows the template both ways, so it can also be cleared.
    f = (f & ~GAO_C_ulLitByLights) | (t & GAO_C_ulLitByLights);
    if (t & GAO_C_ulLight)
        f |= GAO_C_ulLight;
    else
        f &= ~GAO_C_ulLight;
    // The zone set comes from the owner, not from the template, and the bit is added only when the
    // owner really holds a block.
    if (pOwner && (pOwner->m_ulIdentityFlags & GAO_C_ulZoneSet) && pOwner->m_pstZoneSet)
        f |= GAO_C_ulZoneSet;
    // The zone list is shared when the template has one; an instance alone
    // with the flag, or a template whose list is null, lose it.
    const GAO_st_ExtendedBlock* pT = Ext(T);
    if ((t & GAO_C_ulZoneList) && pT && pT->m_pstZoneList)
        f |= GAO_C_ulZoneList;
    else
        f &= ~GAO_C_ulZoneList;
    if (t & GAO_C_ulLocalBounds)
        f |= GAO_C_ulLocalBounds;
    else
        f &= ~GAO_C_ulLocalBounds;
    return f;
}

// The level of detail of the instance's visual: the template record's index
// brought into the owner's count c (c - 1 when at or above it, 1 for 0 when
// c > 1), and the geometry of that level.
GDRV_st_Geometry* SelectLevel(WOR_st_MatchInstance* r, const WOR_st_MatchShare* s, const GAO_st_Visual* pOwnerVisual)
{
    // Only the low seven bits are the count. With c = 4, index 6 becomes 3 and index 0 becomes 1;
    // with c = 1 any index becomes 0, and with c = 0 it becomes 0xFF. The result is written back
    // to the record.
    const u32 c = s->m_ucLengthPlusOne & 0x7F;
    u32 ulIndex = r->m_ucLodIndex;
    if (ulIndex >= c)
        ulIndex = c ? c - 1 : 0xFF;
    else if (ulIndex == 0 && c > 1)
        ulIndex = 1;
    r->m_ucLodIndex = u8(ulIndex);
    GDRV_st_Geometry* pGeometry = pOwnerVisual ? pOwnerVisual->m_pGeometry : nullptr;
    // The array has no entry for index 0, hence the - 1: with c = 4 and first level 1, index 3
    // reads entry 2. The first level, or a null entry, falls back to the geometry of the owner's
    // visual.
    if (c > 1 && ulIndex != s->m_ucFirstLevel && ulIndex >= 1 && ulIndex < c && s->m_ppGeometry &&
        s->m_ppGeometry[ulIndex - 1])
        pGeometry = s->m_ppGeometry[ulIndex - 1];
    return pGeometry;
}

void CopyVisual(GAO_st_GameObject* I, WOR_st_MatchInstance* r, const WOR_st_MatchShare* s)
{
    const GAO_st_GameObject* pOwner = s->m_pstModel;
    GAO_st_Visual* v = I->m_pstVisual;
    const GAO_st_Visual* w = pOwner ? pOwner->m_pstVisual : nullptr;
    if (!v || !w)
        return;
    // Saved around the copy, so this byte keeps the instance's value whatever the copy writes.
    const u8 ucKept = v->m_ucKeptByte;
    GAO_fn_vCopyVisual(v, w);
    v->m_ucKeptByte = ucKept;
    // The visual has to refer to the instance's own placement and world box, not the owner's, so
    // both are aimed again after the copy.
    v->m_pPlacement = I->m_pPlacement;
    v->m_pstBox = (I->m_ulIdentityFlags & GAO_C_ulBounds) && I->m_pstBounds ? &I->m_pstBounds->m_stWorldBox : nullptr;
    // The flag must agree with the form of the instance's placement, which can differ from the
    // owner's.
    const u32 ulFlags = GAO_fn_bHasMatrix(I) ? v->m_ulFlags & ~GAO_C_ulVisualPositionPlacement
                                             : v->m_ulFlags | GAO_C_ulVisualPositionPlacement;
    if (ulFlags != v->m_ulFlags)
        GAO_fn_vSetVisualFlags(v, ulFlags);
    // Runs even when the geometry stays the same, since it also corrects the record's level index.
    GDRV_st_Geometry* pGeometry = SelectLevel(r, s, w);
    if (pGeometry && pGeometry != v->m_pGeometry)
        GAO_fn_vSetVisualGeometry(v, pGeometry);
}

}  // namespace

void GAO_fn_vUpdateInstanceFromTemplate(GAO_st_GameObject* I, WOR_st_MatchInstance* r, WOR_st_MatchShare* s)
{
    GAO_st_GameObject* T = r ? r->m_pstModel : nullptr;
    if (!I || !T)
        return;
    // 1. Without the owner's record neither object shares anything.
    if (!s) {
        GAO_fn_lChangeIdentityFlags(I, I->m_ulIdentityFlags & GAO_C_ulInstanceIdentityMask);
        GAO_fn_lChangeIdentityFlags(T, T->m_ulIdentityFlags & GAO_C_ulInstanceIdentityMask);
        return;
    }
    // The owner may be null, so later uses test it. The state word requested next takes the low 15
    // bits from the template and bit 0x8000 from the instance: 0x8012 over 0x0003 gives 0x0012.
    GAO_st_GameObject* pOwner = s->m_pstModel;
    // 2. State and flag byte 3; the placement as it stands.
    GAO_fn_vSetStateFlags(I, u16((T->m_uwStateFlags & 0x7FFF) | (I->m_uwStateFlags & 0x8000)));
    I->m_ucModeFlags = T->m_ucModeFlags;
    const Placement stPlacement = Remember(I);

    // 3. The components, block by block.
    GAO_fn_lChangeIdentityFlags(I, TargetFlags(I, T, pOwner));
    Restore(I, stPlacement);
    // Fetched only after the flag change, which can allocate or free the extended block; a pointer
    // taken earlier could be stale.
    GAO_st_ExtendedBlock* pI = Ext(I);
    const GAO_st_ExtendedBlock* pT = Ext(T);
    if (Has(T, GAO_C_ulMaskBlock) && I->m_pstMaskBlock && T->m_pstMaskBlock) {
        I->m_pstMaskBlock->m_uwMask = T->m_pstMaskBlock->m_uwMask;
        I->m_pstMaskBlock->m_uwWord = T->m_pstMaskBlock->m_uwWord;
    }
    if (Has(T, GAO_C_ulVisual))
        CopyVisual(I, r, s);
    // Tests the instance's bit, not the template's, because TargetFlags takes this component from
    // the owner.
    if (Has(I, GAO_C_ulZoneSet) && pOwner && pOwner->m_pstZoneSet) {
        if (!I->m_pstZoneSet)
            I->m_pstZoneSet = GAO_fn_pstNewZoneSetBlock();
        // Shapes made from the old meshes hold no count on them, so they must go before the share
        // replaces the meshes. With the same mesh list they can stay.
        if (I->m_pstZoneSet && I->m_pstZoneSet->m_pstMeshList != pOwner->m_pstZoneSet->m_pstMeshList)
            GAO_fn_vReleaseZoneSetShapes(I);
        if (I->m_pstZoneSet)
            GAO_fn_vShareZoneSet(pOwner->m_pstZoneSet, I->m_pstZoneSet);
    }
    // Dynamics that the instance already has are kept; only a missing block is cloned. The setter
    // also ties the identity bit to the pointer, so a null clone clears it.
    if (Has(T, GAO_C_ulDynamics) && T->m_pstDynamics && !I->m_pstDynamics)
        GAO_fn_vSetDynamics(WOR_g_stPhysicsCalls.m_pfnCloneDynamics(T->m_pstDynamics), I);
    if (Has(T, GAO_C_ulActor) && I->m_pstActor && T->m_pstActor)
        WOR_g_stAnimationCalls.m_pfnCopyActor(I->m_pstActor, T->m_pstActor);
    if (Has(T, GAO_C_ulLight) && pI && pT && pI->m_pstLight && pT->m_pstLight) {
        WOR_g_stEffectsCalls.m_pfnCopyLight(I, pI->m_pstLight, pT->m_pstLight);
        // The light must follow the instance's placement, and the remembered placement is written
        // once more in case the copy, which is handed the instance, changed it.
        pI->m_pstLight->m_pPlacement = I->m_pPlacement;
        Restore(I, stPlacement);
    }
    // Replaced on every update: the old AI is freed first, so nothing it held carries over to the
    // clone.
    if (Has(T, GAO_C_ulAI) && pI && pT && pT->m_pstAI) {
        if (pI->m_pstAI)
            WOR_g_stAICalls.m_pfnFreeObjectAI(pI->m_pstAI);
        pI->m_pstAI = WOR_g_stAICalls.m_pfnCloneObjectAI(pT->m_pstAI);
    }
    if (Has(T, GAO_C_ulSound) && pI && pT && pT->m_pstSound) {
        if (!pI->m_pstSound)
            pI->m_pstSound = WOR_g_stSoundCalls.m_pfnCreateObjectSoundComponent();
        if (pI->m_pstSound)
            WOR_g_stSoundCalls.m_pfnCopyObjectSoundComponent(pI->m_pstSound, pT->m_pstSound);
    }
    // Rebuilt, not kept: the identity change gave the instance an empty
    // list, and only the clone takes the template's elements.
    if (Has(T, GAO_C_ulEffectList) && pI && pT && pT->m_pstEffectList) {
        if (PAR_st_EffectList* pClone = WOR_g_stEffectsCalls.m_pfnCloneEffectList(pT->m_pstEffectList))
            GAO_fn_lSetEffectList(I, pClone);
    }
    // Shared by counted reference, not cloned, so both objects use the same list.
    if (Has(I, GAO_C_ulZoneList) && pI && pT && pT->m_pstZoneList)
        GAO_fn_vSetZoneList(pT->m_pstZoneList, I);
    // Made only when missing; a module the instance already has is left as it is, even if the
    // template's differs.
    if (Has(T, GAO_C_ulSequence) && pI && pT && pT->m_pstSequence && !pI->m_pstSequence)
        pI->m_pstSequence = SEQ_fn_pstCloneModule(pT->m_pstSequence, I);
    if (Has(T, GAO_C_ulParticles) && pI && pT && pT->m_pstGenerator) {
        if (!pI->m_pstGenerator)
            pI->m_pstGenerator = WOR_g_stEffectsCalls.m_pfnCreateGeneratorRef(nullptr);
        if (pI->m_pstGenerator)
            WOR_g_stEffectsCalls.m_pfnCopyGeneratorRef(pI->m_pstGenerator, pT->m_pstGenerator);
    }
    if (Has(T, GAO_C_ulDeflector) && pI && pT && pI->m_pstDeflector && pT->m_pstDeflector)
        GAO_fn_vCopyDeflector(pT->m_pstDeflector, pI->m_pstDeflector);
    if (Has(T, GAO_C_ulNavigation) && pI && pT && pI->m_pstNavBlock && pT->m_pstNavBlock) {
        WOR_g_stPhysicsCalls.m_pfnCopyNavBlock(pI->m_pstNavBlock, pT->m_pstNavBlock);
        // Set after the copy so that both top bits hold whatever tag it brought: 0x12 becomes
        // 0xC0000012.
        pI->m_pstNavBlock->m_ulTag |= 0xC0000000u;
    }
    if (Has(T, GAO_C_ulLocalBounds) && I->m_pstBounds && T->m_pstBounds)
        I->m_pstBounds->m_stLocalBox = T->m_pstBounds->m_stLocalBox;

    // 4. Kind from the template; of flag byte 0, bits 0x16 from the owner.
    I->m_ucKind = T->m_ucKind;
    // Without an owner the three bits end up clear. Instance 0x1F with owner 0x02 gives 0x09 |
    // 0x02 = 0x0B.
    const u8 ucOwner = pOwner ? pOwner->m_ucActivityFlags : 0;
    I->m_ucActivityFlags = u8((I->m_ucActivityFlags & 0xE9) | (ucOwner & 0x16));
    // 5. The box, and the template's high bits.
    GAO_fn_lChangeIdentityFlags(I, I->m_ulIdentityFlags | (T->m_ulIdentityFlags & 0x60008200u));
    if (Has(I, GAO_C_ulBounds) && I->m_pstBounds) {
        // The compute-box bit is switched on just for this one update, then the saved state word
        // is put back through the setter.
        const u16 uwState = I->m_uwStateFlags;
        GAO_fn_vSetStateFlags(I, u16(uwState | GAO_C_uwStateComputeBox));
        GAO_fn_vUpdateAABox(I);
        GAO_fn_vSetStateFlags(I, uwState);
    }
    // 6. The second placement follows the first.
    GAO_fn_vCopyPlacementToSecond(I);
}

// One-shot: the bit is used up even when no record or template is found, so a second call answers
// null until something sets it again.
WOR_st_MatchInstance* GAO_fn_pstTakeUpdate(GAO_st_GameObject* pObject)
{
    if (!pObject || !(pObject->m_ucActivityFlags & GAO_C_ucNeedsUpdate))
        return nullptr;
    // The bit goes first: a chain of templates that loops back ends here.
    pObject->m_ucActivityFlags &= u8(~GAO_C_ucNeedsUpdate);
    WOR_st_MatchInstance* r = GAO_fn_pstFindTemplateRecord(pObject);
    return r && r->m_pstModel ? r : nullptr;
}

s32 GAO_fn_lUpdateInstanceRecursive(GAO_st_GameObject* pObject)
{
    // An unmarked object ends the walk, and its template's own mark is then not looked at. The
    // record pointer is held across the recursive call, so nothing run there may move the table.
    WOR_st_MatchInstance* r = GAO_fn_pstTakeUpdate(pObject);
    if (!r)
        return 0;
    // The template must be current before it is copied. With A made from B and B from C, all
    // marked, B is updated from C and then A from B. The answer is ignored, as 0 only means the
    // template needed nothing.
    GAO_fn_lUpdateInstanceRecursive(r->m_pstModel);
    // The share record is looked up by the template, not by the object; when there is none, the
    // null leads to the unsharing branch.
    GAO_fn_vUpdateInstanceFromTemplate(pObject, r, WOR_fn_pFindMatch(ENG_fn_pstGetEngineState(), r->m_pstModel));
    return 1;
}
