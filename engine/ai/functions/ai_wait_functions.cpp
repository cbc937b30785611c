/*
 * Fixed-arity calls from AI code are widened here into the full staging arrays, a wait is posted
 * for the calling object, and the wait being answered and its results are read back. Each staging
 * call hands over one section (ints, floats, words, vectors or extras), so staging has to come
 * before the post that uses it. The request getters read whichever wait AI_fn_pstCurrentWait
 * gives, and the answer getters read the shared result lists, so both belong in the code of the
 * entry that the wait started. Negative script indices are turned away here before they are cast
 * to unsigned.
 */
#include "engine/ai/functions/ai_wait_functions.h"

#include "engine/ai/ai_condition_waits.h"
#include "engine/ai/ai_context.h"
#include "engine/ai/ai_object.h"
#include "engine/ai/ai_tracks.h"
#include "engine/ai/functions/ai_calling_frame.h"
#include "trov/core/trov_cell.h"

namespace {

// The same -1 pads unused places when staging and answers a negative index when reading, so the
// value alone does not tell a staged -1 from a refused index.
constexpr s32 kNoInt = -1;
constexpr f32 kNoFloat = -1.0f;

void StageInts(s32 l0, s32 l1, s32 l2, s32 l3, s32 l4, s32 l5)
{
    // The whole array goes over, padding included, and no count of the places in use goes with it.
    const s32 al[AI_C_ulStagedInts] = {l0, l1, l2, l3, l4, l5};
    AI_fn_vStageWaitInts(al);
}

void StageFloats(f32 f0, f32 f1, f32 f2, f32 f3, f32 f4, f32 f5)
{
    const f32 af[AI_C_ulStagedFloats] = {f0, f1, f2, f3, f4, f5};
    AI_fn_vStageWaitFloats(af);
}

void StageRefs(u32 ul0, u32 ul1, u32 ul2, u32 ul3, u32 ul4, u32 ul5)
{
    const u32 aul[AI_C_ulStagedWords] = {ul0, ul1, ul2, ul3, ul4, ul5};
    AI_fn_vStageWaitWords(aul);
}

void StageVectors(const MTH_st_Vector3* p0, const MTH_st_Vector3* p1, const MTH_st_Vector3* p2,
                  const MTH_st_Vector3* p3)
{
    // An unused place is a null pointer, not a zero vector, so a real (0, 0, 0) stays distinct
    // from an absent one.
    const MTH_st_Vector3* ap[AI_C_ulStagedVectors] = {p0, p1, p2, p3};
    AI_fn_vStageWaitVectors(ap);
}

const AI_st_ConditionWait* Answered()
{
    return AI_fn_pstCurrentWait();
}

// The track running the current object's code: the context's when it runs
// the object's block, else the block's track count (names no track).
u8 CurrentTrack(const AI_st_ObjectAI* b)
{
    // The context may be running another object's block, and its index would then say nothing
    // about b. With three tracks numbered 0 to 2, the fallback gives 3. b must not be null, since
    // the fallback reads it.
    const AI_st_Context* c = AI_g_pstContext;
    return c && c->m_pstCurrentBlock == b ? c->m_ucTrackIndex : b->m_ucTrackCount;
}

void ZeroVector(MTH_st_Vector3* pOut)
{
    if (pOut)
        *pOut = MTH_st_Vector3{0.0f, 0.0f, 0.0f};
}

}  // namespace

void AI_fn_vStateSetPair(s32 l0, s32 l1)
{
    // Staging 5 and 9 hands over 5, 9, -1, -1, -1, -1.
    StageInts(l0, l1, kNoInt, kNoInt, kNoInt, kNoInt);
}

void AI_fn_vStateSetInts4(s32 l0, s32 l1, s32 l2, s32 l3)
{
    StageInts(l0, l1, l2, l3, kNoInt, kNoInt);
}

void AI_fn_vStateSetInts6(s32 l0, s32 l1, s32 l2, s32 l3, s32 l4, s32 l5)
{
    StageInts(l0, l1, l2, l3, l4, l5);
}

void AI_fn_vStateSetFloats2(f32 f0, f32 f1)
{
    StageFloats(f0, f1, kNoFloat, kNoFloat, kNoFloat, kNoFloat);
}

void AI_fn_vStateSetFloats4(f32 f0, f32 f1, f32 f2, f32 f3)
{
    StageFloats(f0, f1, f2, f3, kNoFloat, kNoFloat);
}

void AI_fn_vStateSetFloats6(f32 f0, f32 f1, f32 f2, f32 f3, f32 f4, f32 f5)
{
    StageFloats(f0, f1, f2, f3, f4, f5);
}

void AI_fn_vStateSetRefs2(u32 ul0, u32 ul1)
{
    // Words are padded with 0 where numbers use -1, so a 0 passed by the script looks the same as
    // an unused place.
    StageRefs(ul0, ul1, 0, 0, 0, 0);
}

void AI_fn_vStateSetRefs4(u32 ul0, u32 ul1, u32 ul2, u32 ul3)
{
    StageRefs(ul0, ul1, ul2, ul3, 0, 0);
}

void AI_fn_vStateSetRefs6(u32 ul0, u32 ul1, u32 ul2, u32 ul3, u32 ul4, u32 ul5)
{
    StageRefs(ul0, ul1, ul2, ul3, ul4, ul5);
}

void AI_fn_vStateSetVector(const MTH_st_Vector3* p0)
{
    StageVectors(p0, nullptr, nullptr, nullptr);
}

void AI_fn_vStateSetVectors2(const MTH_st_Vector3* p0, const MTH_st_Vector3* p1)
{
    StageVectors(p0, p1, nullptr, nullptr);
}

void AI_fn_vStateSetVectors3(const MTH_st_Vector3* p0, const MTH_st_Vector3* p1, const MTH_st_Vector3* p2)
{
    StageVectors(p0, p1, p2, nullptr);
}

void AI_fn_vStateSetVectors4(const MTH_st_Vector3* p0, const MTH_st_Vector3* p1, const MTH_st_Vector3* p2,
                             const MTH_st_Vector3* p3)
{
    StageVectors(p0, p1, p2, p3);
}

void AI_fn_vStateSetExtras(s32 l0, s32 l1)
{
    // The second word decides the count: (7, 0) stages one word, while (0, 7) stages two. A
    // negative value keeps its bit pattern through the cast.
    const u32 aul[AI_C_ulStagedExtras] = {u32(l0), u32(l1)};
    AI_fn_bStageWaitExtras(aul, l1 ? 2u : 1u);
}

s32 AI_fn_lStatePostRequest(s32 lEntry, s32 lKind, f32 fTime, s32 lCount, s32 lFlags)
{
    GAO_st_GameObject* o = AI_fn_pstCallingObject();
    // An object without AI data is refused before anything is posted, which leaves the staged
    // values untouched.
    const AI_st_ObjectAI* b = AI_fn_pstObjectAI(o);
    if (!b)
        return -1;
    // The script's wide integers are cut to the widths the wait takes: the entry and flags keep
    // their low 8 bits, so entry 256 would be posted as 0, and the count keeps 16.
    return AI_fn_lAddConditionWait(fTime, o, CurrentTrack(b), u8(lEntry), u32(lKind), s16(lCount), u8(lFlags));
}

bool AI_fn_bStateCancelRequest(s32 lSerial)
{
    // Serials travel through scripts as signed numbers; casting back restores the same 32 bits,
    // even for an id above 0x7FFFFFFF.
    return AI_fn_bRemoveConditionWait(u32(lSerial));
}

void AI_fn_vStateCancelObjectRequests()
{
    if (GAO_st_GameObject* o = AI_fn_pstCallingObject())
        AI_fn_vRemoveObjectWaits(o);
}

s32 AI_fn_lStateGetRequestSerial()
{
    const AI_st_ConditionWait* w = Answered();
    // 0 means that no wait is being answered, unlike the -1 of a refused post.
    return w ? s32(w->m_ulId) : 0;
}

s32 AI_fn_lStateGetRequestKind()
{
    const AI_st_ConditionWait* w = Answered();
    return w ? s32(w->m_ulConditionId) : 0;
}

u8 AI_fn_ucStateGetRequestIntCount()
{
    const AI_st_ConditionWait* w = Answered();
    return w ? w->m_ucIntCount : 0;
}

u8 AI_fn_ucStateGetRequestFloatCount()
{
    const AI_st_ConditionWait* w = Answered();
    return w ? w->m_ucFloatCount : 0;
}

u8 AI_fn_ucStateGetRequestRefCount()
{
    const AI_st_ConditionWait* w = Answered();
    return w ? w->m_ucWordCount : 0;
}

u8 AI_fn_ucStateGetRequestVectorCount()
{
    const AI_st_ConditionWait* w = Answered();
    // One byte holds two counts, vectors in the low nibble and extras in the high one: 0x23 reads
    // as 3 vectors here and 2 extras in AI_fn_ucStateGetRequestExtraCount.
    return w ? u8(w->m_ucVectorExtraCounts & 0x0F) : 0;
}

u8 AI_fn_ucStateGetRequestExtraCount()
{
    const AI_st_ConditionWait* w = Answered();
    return w ? u8(w->m_ucVectorExtraCounts >> 4) : 0;
}

s32 AI_fn_lStateGetRequestInt(s32 lIndex)
{
    // The sign is tested first because -1 would become 4294967295 as an unsigned index. The upper
    // bound is left to AI_fn_lWaitInt.
    return lIndex < 0 ? kNoInt : AI_fn_lWaitInt(u32(lIndex));
}

f32 AI_fn_fStateGetRequestFloat(s32 lIndex)
{
    return lIndex < 0 ? kNoFloat : AI_fn_fWaitFloat(u32(lIndex));
}

u32 AI_fn_pStateGetRequestRef(s32 lIndex)
{
    return lIndex < 0 ? 0 : AI_fn_ulWaitWord(u32(lIndex));
}

void AI_fn_stStateGetRequestVector(MTH_st_Vector3* pOut, s32 lIndex)
{
    // A negative index and a failed lookup both end as a null pointer, so one branch zeroes the
    // output for either. A null pOut is accepted on both paths.
    const f32* pf = lIndex < 0 ? nullptr : AI_fn_pWaitVector(u32(lIndex));
    if (!pf)
        ZeroVector(pOut);
    else if (pOut)
        *pOut = MTH_st_Vector3{pf[0], pf[1], pf[2]};
}

s32 AI_fn_lStateGetRequestExtra(s32 lIndex)
{
    return lIndex < 0 ? 0 : AI_fn_lWaitExtraWord(u32(lIndex));
}

u16 AI_fn_lStateGetTrackEntry()
{
    return AI_fn_ucRecordedState();
}

u8 AI_fn_ucStateGetAnswerIntCount()
{
    return u8(AI_fn_ulResultCount(AI_e_WaitResultInt));
}

u8 AI_fn_ucStateGetAnswerFloatCount()
{
    return u8(AI_fn_ulResultCount(AI_e_WaitResultFloat));
}

u8 AI_fn_ucStateGetAnswerValueCount()
{
    // Value answers are the object results, and material answers are the counter results; the
    // names differ between the two layers.
    return u8(AI_fn_ulResultCount(AI_e_WaitResultObject));
}

u8 AI_fn_ucStateGetAnswerMaterialCount()
{
    return u8(AI_fn_ulResultCount(AI_e_WaitResultCounter));
}

u8 AI_fn_ucStateGetAnswerVectorCount()
{
    return u8(AI_fn_ulResultCount(AI_e_WaitResultVector));
}

s32 AI_fn_lStateGetAnswerInt(s32 lIndex)
{
    return lIndex < 0 ? kNoInt : AI_fn_lResultInt(u32(lIndex));
}

f32 AI_fn_fStateGetAnswerFloat(s32 lIndex)
{
    return lIndex < 0 ? kNoFloat : AI_fn_fResultFloat(u32(lIndex));
}

u32 AI_fn_lStateGetAnswerValue(s32 lIndex)
{
    return lIndex < 0 ? 0 : Trov::PointerToCell(AI_fn_pstResultObject(u32(lIndex)));
}

void AI_fn_stStateGetAnswerVector(MTH_st_Vector3* pOut, s32 lIndex)
{
    if (lIndex < 0)
        ZeroVector(pOut);
    else
        AI_fn_vResultVector(u32(lIndex), pOut);
}

void* AI_fn_pStateTakeAnswerMaterial(s32 lIndex)
{
    AI_st_ConditionWaitList* l = AI_g_pstConditionWaits;
    // This function indexes the list's array directly, so it checks both bounds itself. The sign
    // test must come before the cast.
    if (!l || lIndex < 0 || u32(lIndex) >= AI_fn_ulResultCount(AI_e_WaitResultCounter))
        return nullptr;
    // A material's record begins with its 16-bit reference count.
    u16* puwMaterial = l->m_apuwResultCounters[lIndex];
    // The pointer is copied out first, since the entry is nulled below. The list's count is not
    // lowered here, so the other materials keep their indices.
    AI_fn_vDecrementResultCounter(u32(lIndex));
    l->m_apuwResultCounters[lIndex] = nullptr;
    return puwMaterial;
}
