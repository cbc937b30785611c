/*
 * Runs the animation step of a frame. Begin raises the step flag, empties each worker's deferred
 * lists and walks the world's animation category to fill one list of objects; each main task works
 * out its own slice of that list and runs the actor update on it; end lowers the flag and settles
 * the set reference counts the updates queued. The tasks must run in that order, because slices
 * are computed from the collected count and the queued moves are indexed against slots recorded
 * during the mains. All of them work on one worker table, installed by the creation function, and
 * do little more than move the flag while there is none. Set swaps go through one function that
 * consults the flag to choose between an immediate change and a queued one.
 */
#include "engine/animation/ani_tasks.h"

#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_actor_update.h"
#include "engine/animation/ani_graph_eval.h"
#include "engine/animation/ani_frame_work.h"
#include "engine/animation/ani_module.h"
#include "engine/animation/ani_requests.h"
#include "engine/animation/ani_sets.h"
#include "engine/animation/skl_requests.h"
#include "engine/foundation/eng_processor.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_queries.h"
#include "engine/world/wor_world.h"

#include <atomic>
#include <cstdint>

namespace {

// Installed by ANI_fn_vCreateWorkers, which hands over ownership: ANI_fn_vFreeWorkers frees the
// table as well as its workers.
ANI_st_WorkerTable* s_pstTable = nullptr;
// Written with release and read with acquire, so a thread that sees the flag change also sees what
// was written before it.
std::atomic<u8> s_ucStepFlag{0};
// Null stands for ANI_fn_vUpdateActor, resolved when a slice starts.
std::atomic<ANI_tdpfnActorUpdate> s_pfnUpdate{nullptr};
// The evaluation context of the worker running on this thread, while it
// updates its slice.
thread_local ANI_st_EvalContext* t_pstContext = nullptr;

// Under a nonzero world filter, an object without this bit is left out.
constexpr u8 kModeAnimatedUnderFilter = 0x01;
// Visibility is only asked of objects with this bit; the others count as visible.
constexpr u8 kModeVisibilityTest = 0x40;

// For an eligible actor that its own visit does not put on the list. It also undoes the
// pose-finalised bit that the eligibility test may have just set.
void ClearFrameFlags(ANI_st_Actor* pstActor)
{
    pstActor->m_uwFlags &= u16(~ANI_C_uwActorFullEvaluation);
    pstActor->m_ucStateBits &= u8(~ANI_C_ucActorPoseFinalised);
}

// Marks an actor queued along with its group, so that the category walk does not list it a second
// time when it reaches the object itself.
void MarkCollected(GAO_st_GameObject* pstObject)
{
    if (pstObject && (pstObject->m_ulIdentityFlags & GAO_C_ulActor) && pstObject->m_pstActor)
        pstObject->m_pstActor->m_uwFlags |= ANI_C_uwActorCollected;
}

// State of one walk, passed through the callback's untyped user pointer. k is the next free place
// in the list and ends as the collected count.
struct Collect {
    ANI_st_WorkerTable* pstTable;
    u8 ucFilter;
    f32 fDt;
    u32 k;
};

// Called for each object of the category. An object is listed alone, or brings its whole group
// with it, whichever member the walk meets first.
void CollectObject(GAO_st_GameObject* pstObject, void* pUser)
{
    auto& c = *static_cast<Collect*>(pUser);
    // An object holds pointers and so has an even address; an odd value is turned away before
    // anything is read through it.
    if (reinterpret_cast<std::uintptr_t>(pstObject) & 1u)
        return;
    if (!(pstObject->m_ulIdentityFlags & GAO_C_ulActor) || !pstObject->m_pstActor)
        return;
    // This is more than a question: it rewrites the pose-finalised bit and can reset the actor's
    // requests. It reads the actor without a null test, which is why the check above comes first.
    if (!ANI_fn_bIsActorEligible(pstObject, c.ucFilter))
        return;
    ANI_st_Actor* pstActor = pstObject->m_pstActor;
    if (pstActor->m_uwFlags & ANI_C_uwActorCollected) {
        ClearFrameFlags(pstActor);
        return;
    }
    // A group leader is not asked whether it is due, so an eligible leader goes on to queue its
    // group each step.
    if (!(pstActor->m_uwFlags & ANI_C_uwActorGroupLeader) &&
        !ANI_fn_bIsActorDue(pstActor, pstObject, c.fDt, c.pstTable->m_ucFrameCounter)) {
        ClearFrameFlags(pstActor);
        return;
    }
    GAO_st_GameObject** ppstList = c.pstTable->m_apstCollected;
    if (ANI_st_ActorGroup* pstGroup = pstActor->m_pGroup) {
        // The sum is made in 64 bits so that a large member count cannot wrap. With k = 330, four
        // members give 335 and the group fills places 330 to 334; five give 336 and the group is
        // left out.
        const u32 m = pstGroup->m_stMembers.m_ulCount;
        // The whole group or nothing: members share the leader's pose.
        if (u64(c.k) + m + 1 < ANI_C_ulMaxCollected) {
            // The leader goes in directly before its members: ANI_fn_lSliceEnd relies on followers
            // standing behind their leader to keep a group in one slice.
            ppstList[c.k++] = pstGroup->m_pstLeader;
            MarkCollected(pstGroup->m_pstLeader);
            auto** ppstMembers = ENG_fn_pArrayData<GAO_st_GameObject*>(&pstGroup->m_stMembers);
            for (u32 i = 0; i < m; ++i) {
                ppstList[c.k++] = ppstMembers[i];
                MarkCollected(ppstMembers[i]);
            }
        }
        return;
    }
    if (c.k < ANI_C_ulMaxCollected)
        ppstList[c.k++] = pstObject;
}

// Raw memory from the module allocator, null on failure. No constructor runs, so the caller must
// initialise the record.
template <class T>
T* NewRecord()
{
    return static_cast<T*>(ANI_fn_pModuleAlloc(sizeof(T)));
}

// Empties the lists but keeps their storage for the next step. Sets and slots are paired by index,
// so the four counts are cleared together.
void ClearMoves(ANI_st_EvalContext* pstContext)
{
    pstContext->m_stAddRefs.m_ulCount = 0;
    pstContext->m_stReleases.m_ulCount = 0;
    pstContext->m_stAddSlots.m_ulCount = 0;
    pstContext->m_stReleaseSlots.m_ulCount = 0;
}

// A slot moved to a set whose count refused the slot's holder must not point
// at it: a slot that still does goes without a set; one that moved on from it
// within the step must not give back the holder it never took.
void PutRightRefusedMove(ANI_st_WorkerTable* pstTable, ANI_st_AnimSet** ppstSlot, ANI_st_AnimSet* pstSet)
{
    // The slot list was shorter than the set list, so there is no slot to correct.
    if (!ppstSlot)
        return;
    if (*ppstSlot == pstSet) {
        *ppstSlot = nullptr;
        return;
    }
    // Here the slot went from the refused set to another one, say A to S to B with S refused. The
    // second move queued a release of S for this slot, possibly on another worker, and that
    // release has no holder behind it.
    for (ANI_st_WorkerRecord* pstWorker : pstTable->m_apstWorkers) {
        if (!pstWorker)
            continue;
        ANI_st_EvalContext* c = pstWorker->m_pstContext;
        auto** ppstSets = ENG_fn_pArrayData<ANI_st_AnimSet*>(&c->m_stReleases);
        auto** pppstSlots = ENG_fn_pArrayData<ANI_st_AnimSet**>(&c->m_stReleaseSlots);
        for (u32 i = 0; i < c->m_stReleases.m_ulCount && i < c->m_stReleaseSlots.m_ulCount; ++i)
            if (ppstSets[i] == pstSet && pppstSlots[i] == ppstSlot) {
                // The entry is nulled rather than removed, so the set and slot lists keep matching
                // indexes. One refusal cancels one release.
                ppstSets[i] = nullptr;
                return;
            }
    }
}

// Also takes a worker that was only partly made, where the context or the graph record may be
// null. The graph record merely points at the context, which is freed once, through the worker.
void FreeWorker(ANI_st_WorkerRecord* pstWorker)
{
    if (!pstWorker)
        return;
    if (ANI_st_EvalContext* pstContext = pstWorker->m_pstContext) {
        // What the context owns is reached through it, so it goes before the context itself.
        ANI_fn_vFreeWorkRecord(pstContext);
        ANI_fn_vFreeDeferredMoves(pstContext);
        ANI_fn_vModuleFree(pstContext);
    }
    ANI_fn_vModuleFree(pstWorker->m_pstGraphEval);
    ANI_fn_vModuleFree(pstWorker);
}

}  // namespace

// ---------------------------------------------------------------- workers

ANI_st_EvalContext* ANI_fn_pInitEvalContext(ANI_st_EvalContext* pstContext)
{
    ClearMoves(pstContext);
    // Readers such as the track code take a null entry to mean that there is no actor or access
    // record.
    for (void*& p : pstContext->m_apPointers)
        p = nullptr;
    pstContext->m_ucPaletteWrite = 1;
    pstContext->m_ucSkeleton = 1;
    ANI_fn_pResetPoseContext(&pstContext->m_stResult);
    ClearMoves(pstContext);
    return pstContext;
}

void ANI_fn_vCreateWorkers(ANI_st_WorkerTable* pstTable)
{
    // Stored before the null test, so passing null leaves the tasks without a table to work on.
    s_pstTable = pstTable;
    if (!pstTable)
        return;
    // Three processors give two workers; one or two give a single worker.
    const u32 c = ENG_fn_ulGetProcessorCount() > 2 ? 2 : 1;
    pstTable->m_lCollected = 0;
    pstTable->m_lWorkerCount = 0;
    // Both places are nulled before any worker is made, because the other functions walk the full
    // array and test for null even if creation stops early.
    for (ANI_st_WorkerRecord*& pstSlot : pstTable->m_apstWorkers)
        pstSlot = nullptr;
    for (u32 i = 0; i < c; ++i) {
        auto* pstWorker = NewRecord<ANI_st_WorkerRecord>();
        if (!pstWorker)
            break;
        pstWorker->m_pstContext = NewRecord<ANI_st_EvalContext>();
        pstWorker->m_pstGraphEval = NewRecord<ANI_st_GraphEval>();
        if (!pstWorker->m_pstContext || !pstWorker->m_pstGraphEval) {
            // A worker that cannot be made whole is not made; the ones
            // before it share the list between them.
            FreeWorker(pstWorker);
            break;
        }
        ANI_fn_pInitEvalContext(pstWorker->m_pstContext);
        // The graph record and its worker must share one context: the actor update receives only
        // the graph record, while swaps are queued on the worker's context.
        ANI_fn_pInitGraphEval(pstWorker->m_pstGraphEval)->m_pstContext = pstWorker->m_pstContext;
        pstTable->m_apstWorkers[i] = pstWorker;
        // Raised only once the worker is whole and in place, so indexes below the count are
        // usable. If the second worker fails the count stays 1 and worker 0 gets the entire list.
        pstTable->m_lWorkerCount = s32(i + 1);
    }
}

void ANI_fn_vFreeWorkers()
{
    ANI_st_WorkerTable* pstTable = s_pstTable;
    if (!pstTable)
        return;
    for (ANI_st_WorkerRecord*& pstWorker : pstTable->m_apstWorkers) {
        FreeWorker(pstWorker);
        pstWorker = nullptr;
    }
    // The pointer is dropped before the table is freed, so a second call finds nothing to do.
    s_pstTable = nullptr;
    ANI_fn_vModuleFree(pstTable);
}

ANI_st_WorkerTable* ANI_fn_pstGetWorkerTable()
{
    return s_pstTable;
}

void ANI_fn_vClearWorkerSlices()
{
    if (!s_pstTable)
        return;
    for (ANI_st_WorkerRecord* pstWorker : s_pstTable->m_apstWorkers) {
        if (!pstWorker)
            continue;
        // A slice is only a view into the collected list, so forgetting it frees nothing.
        pstWorker->m_ppstSlice = nullptr;
        pstWorker->m_lSliceCount = 0;
        pstWorker->m_fDt = 0.0f;
    }
}

// ---------------------------------------------------------------- eligibility

bool ANI_fn_bIsActorEligible(GAO_st_GameObject* pstObject, u8 ucWorldFilter)
{
    // The object must have an actor. Besides answering, the function updates the actor's
    // pose-finalised bit and, on some refusals, its requests.
    ANI_st_Actor* pstActor = pstObject->m_pstActor;
    // An inactive object or held actor is turned away with its bits and requests untouched.
    if (!(pstObject->m_ucActivityFlags & GAO_C_ucActive) || (pstActor->m_ucStateBits & ANI_C_ucActorHeld))
        return false;
    pstActor->m_ucStateBits &= u8(~ANI_C_ucActorPoseFinalised);
    const bool bFiltered = ucWorldFilter != 0 && !(pstObject->m_ucModeFlags & kModeAnimatedUnderFilter);
    // State 0001 overrides both reasons that follow: with it set, neither a failed visibility test
    // nor state 2000 leaves the object out, and visibility is not even computed.
    const bool bInactive = !(pstObject->m_uwStateFlags & GAO_C_uwState0001) &&
                           (((pstObject->m_ucModeFlags & kModeVisibilityTest) && !ANI_fn_bIsActorVisible(pstObject)) ||
                            (pstObject->m_uwStateFlags & GAO_C_uwState2000));
    if (bFiltered || bInactive || (pstActor->m_uwFlags & ANI_C_uwActorExcluded)) {
        // Unlike the inactive or held case above, an actor left out here also loses its request
        // head and tail.
        pstActor->m_uwRequestHead = 0xFFFF;
        pstActor->m_uwRequestTail = 0xFFFF;
        return false;
    }
    // The bit was cleared above and is derived afresh from the full-evaluation flag, so it cannot
    // linger from an earlier frame.
    if (pstActor->m_uwFlags & ANI_C_uwActorFullEvaluation)
        pstActor->m_ucStateBits |= ANI_C_ucActorPoseFinalised;
    return true;
}

// ---------------------------------------------------------------- tasks

bool ANI_fn_bIsStepRunning()
{
    return s_ucStepFlag.load(std::memory_order_acquire) != 0;
}

void ANI_fn_vTaskBegin(WOR_st_World* pstWorld, f32 fDt)
{
    ANI_st_WorkerTable* pstTable = s_pstTable;
    // Raised even without a table, and before any collecting, so that set swaps are deferred from
    // here on.
    s_ucStepFlag.store(1, std::memory_order_release);
    if (!pstTable)
        return;
    for (ANI_st_WorkerRecord* pstWorker : pstTable->m_apstWorkers) {
        if (!pstWorker)
            continue;
        ClearMoves(pstWorker->m_pstContext);
    }
    ANI_fn_vPurgeEmptyGroups();
    // Advanced before the walk because the due test reads it; as a byte it goes from 255 back to
    // 0.
    ++pstTable->m_ucFrameCounter;
    // Without a world nothing is walked and the collected count becomes 0.
    Collect c = {pstTable, pstWorld ? pstWorld->m_ucAnimationFilter : u8(0), fDt, 0};
    if (pstWorld)
        WOR_fn_vForEachInCategoryOf(pstWorld, GAO_C_eCategoryAnim, &CollectObject, &c);
    pstTable->m_lCollected = s32(c.k);
}

s32 ANI_fn_lSliceEnd(const ANI_st_WorkerTable* pstTable, s32 lWorker)
{
    // Each main task computes its bounds alone from the same unchanged list, so the end of worker
    // 0 equals the start of worker 1 without any exchange. With 5 objects and 2 workers the middle
    // bound is 5 x 1 / 2 = 2; if object 2 is a follower it moves to 3, giving [0, 3) and [3, 5).
    const s64 n = pstTable->m_lCollected;
    // At least 1, so the division holds before any worker exists.
    const s64 c = pstTable->m_lWorkerCount > 0 ? pstTable->m_lWorkerCount : 1;
    s64 k = n * lWorker / c;
    // The outer bounds 0 and n are never moved, so the slices together cover the list exactly.
    while (k > 0 && k < n) {
        const GAO_st_GameObject* pstObject = pstTable->m_apstCollected[k];
        const ANI_st_Actor* pstActor =
            pstObject && (pstObject->m_ulIdentityFlags & GAO_C_ulActor) ? pstObject->m_pstActor : nullptr;
        if (!pstActor || !ANI_fn_bIsFollower(pstActor, pstObject))
            break;
        ++k;
    }
    return s32(k);
}

void ANI_fn_vTaskMain(u32 ulWorker, f32 fDt)
{
    ANI_st_WorkerTable* pstTable = s_pstTable;
    // With a single worker the second main task returns here.
    if (!pstTable || ulWorker >= ANI_C_ulMaxWorkers || s32(ulWorker) >= pstTable->m_lWorkerCount)
        return;
    ANI_st_WorkerRecord* pstWorker = pstTable->m_apstWorkers[ulWorker];
    const s32 lo = ANI_fn_lSliceEnd(pstTable, s32(ulWorker));
    const s32 hi = ANI_fn_lSliceEnd(pstTable, s32(ulWorker) + 1);
    // A slice can be empty: when four objects form one group, the middle bound moves from 2 to 4
    // and worker 1 has nothing.
    if (!pstWorker || hi - lo <= 0)
        return;
    pstWorker->m_ppstSlice = &pstTable->m_apstCollected[lo];
    pstWorker->m_lSliceCount = hi - lo;
    pstWorker->m_fDt = fDt;
    ANI_fn_vUpdateActorSlice(pstWorker);
}

void ANI_fn_vUpdateActorSlice(ANI_st_WorkerRecord* pstWorker)
{
    ANI_tdpfnActorUpdate pfnUpdate = s_pfnUpdate.load(std::memory_order_acquire);
    if (!pfnUpdate)
        pfnUpdate = &ANI_fn_vUpdateActor;
    // Lets a set swap made inside the update find this worker's lists without being handed the
    // context.
    t_pstContext = pstWorker->m_pstContext;
    for (s32 i = 0; i < pstWorker->m_lSliceCount; ++i) {
        GAO_st_GameObject* pstObject = *pstWorker->m_ppstSlice++;
        // Checked again because group leaders and members were listed without this test.
        if (pstObject && (pstObject->m_ulIdentityFlags & GAO_C_ulActor) && pstObject->m_pstActor)
            pfnUpdate(pstObject->m_pstActor, pstWorker->m_fDt, pstWorker->m_pstGraphEval, pstObject);
    }
    pstWorker->m_lSliceCount = 0;
    // The thread may go on to other work, which must not queue moves on this context.
    t_pstContext = nullptr;
}

void ANI_fn_vTaskEnd()
{
    // Lowered first, so a swap made from here on is applied at once instead of joining lists that
    // are being emptied.
    s_ucStepFlag.store(0, std::memory_order_release);
    ANI_st_WorkerTable* pstTable = s_pstTable;
    if (!pstTable)
        return;
    // Every reference is added before any is released: a set one actor
    // dropped and another took in the same step stays alive.
    for (ANI_st_WorkerRecord* pstWorker : pstTable->m_apstWorkers) {
        if (!pstWorker)
            continue;
        ENG_st_Array& stAdds = pstWorker->m_pstContext->m_stAddRefs;
        const ENG_st_Array& stSlots = pstWorker->m_pstContext->m_stAddSlots;
        auto** ppstSets = ENG_fn_pArrayData<ANI_st_AnimSet*>(&stAdds);
        auto** pppstSlots = ENG_fn_pArrayData<ANI_st_AnimSet**>(&stSlots);
        for (u32 i = 0; i < stAdds.m_ulCount; ++i)
            if (!ANI_fn_bHoldAnimSet(ppstSets[i]))
                PutRightRefusedMove(pstTable, i < stSlots.m_ulCount ? pppstSlots[i] : nullptr, ppstSets[i]);
        stAdds.m_ulCount = 0;
        pstWorker->m_pstContext->m_stAddSlots.m_ulCount = 0;
    }
    // A second pass over the workers, after every add: refusals in the first pass may have nulled
    // releases in any worker's list.
    for (ANI_st_WorkerRecord* pstWorker : pstTable->m_apstWorkers) {
        if (!pstWorker)
            continue;
        ENG_st_Array& stReleases = pstWorker->m_pstContext->m_stReleases;
        auto** ppstSets = ENG_fn_pArrayData<ANI_st_AnimSet*>(&stReleases);
        for (u32 i = 0; i < stReleases.m_ulCount; ++i)
            ANI_fn_vReleaseAnimSet(ppstSets[i]);
        stReleases.m_ulCount = 0;
        pstWorker->m_pstContext->m_stReleaseSlots.m_ulCount = 0;
    }
    pstTable->m_lCollected = 0;
}

// ---------------------------------------------------------------- set swaps

void ANI_fn_vSetSlotAnimList(ANI_st_AnimSet** ppstSlot, ANI_st_AnimSet* pstNew)
{
    // Read before the slot is overwritten, as the old set still has to be released.
    ANI_st_AnimSet* pstOld = *ppstSlot;
    if (!ANI_fn_bIsStepRunning()) {
        // A set whose count is full is not taken: the slot keeps the one it had.
        if (pstNew && !ANI_fn_bHoldAnimSet(pstNew))
            return;
        *ppstSlot = pstNew;
        // Released after the new set was taken, so swapping a set for itself takes a count of 1 to
        // 2 and back, never through 0.
        ANI_fn_vReleaseAnimSet(pstOld);
        return;
    }
    ANI_st_EvalContext* pstContext = t_pstContext;
    // A caller outside a slice has no context of its own and uses worker 0's lists.
    if (!pstContext && s_pstTable && s_pstTable->m_apstWorkers[0])
        pstContext = s_pstTable->m_apstWorkers[0]->m_pstContext;
    if (pstContext && ANI_fn_bDeferSetMove(pstContext, ppstSlot, pstNew))
        *ppstSlot = pstNew;
}

bool ANI_fn_bDeferSetMove(ANI_st_EvalContext* pstContext, ANI_st_AnimSet** ppstSlot, ANI_st_AnimSet* pstNew)
{
    // The old set is taken from the slot itself, so this must run before the caller writes the new
    // one.
    ANI_st_AnimSet* pstOld = *ppstSlot;
    // Each list and its slots grow together, or the move is not made.
    auto Push = [ppstSlot](ENG_st_Array* pSets, ENG_st_Array* pSlots, ANI_st_AnimSet* pstSet) {
        if (!ENG_fn_bArrayPushPointer(pSets, pstSet))
            return false;
        if (ENG_fn_bArrayPushPointer(pSlots, ppstSlot))
            return true;
        // The slot could not be stored, so the set just pushed is withdrawn and the two lists stay
        // the same length.
        --pSets->m_ulCount;
        return false;
    };
    if (pstNew && !Push(&pstContext->m_stAddRefs, &pstContext->m_stAddSlots, pstNew))
        return false;
    if (pstOld && !Push(&pstContext->m_stReleases, &pstContext->m_stReleaseSlots, pstOld)) {
        if (pstNew) {
            // The add already queued is withdrawn too: a half-queued move would take a holder for
            // a set the slot never gets.
            --pstContext->m_stAddRefs.m_ulCount;
            --pstContext->m_stAddSlots.m_ulCount;
        }
        return false;
    }
    return true;
}

void ANI_fn_vFreeDeferredMoves(ANI_st_EvalContext* pstContext)
{
    ENG_fn_vArrayFree(&pstContext->m_stAddRefs);
    ENG_fn_vArrayFree(&pstContext->m_stReleases);
    ENG_fn_vArrayFree(&pstContext->m_stAddSlots);
    ENG_fn_vArrayFree(&pstContext->m_stReleaseSlots);
}

void ANI_fn_vSetActorUpdate(ANI_tdpfnActorUpdate pfnUpdate)
{
    s_pfnUpdate.store(pfnUpdate, std::memory_order_release);
}

// ---------------------------------------------------------------- world reset

void ANI_fn_vResetForWorld()
{
    // Clears state the workers use without a lock, so it must not be called while an update task
    // is running.
    if (ANI_st_MaskEditing* pstEditing = ANI_fn_pstGetMaskEditing()) {
        pstEditing->m_ucEditing = 0;
        pstEditing->m_ucValuesEdited = 0;
    }
    ANI_fn_vClearWorkerSlices();
    if (ANI_st_MaskSetBlock* pstBlock = ANI_fn_pstGetMaskSetBlock())
        ANI_fn_vInitMasks(pstBlock);
    ANI_fn_vResetGraphManager(ANI_fn_pstGetGraphManager(), 1, 0);
    SKL_fn_vClearRequestCounts();
    if (ENG_st_Array* pstGroups = ANI_fn_pstGetActorGroups())
        ENG_fn_vArrayFree(pstGroups);
}
