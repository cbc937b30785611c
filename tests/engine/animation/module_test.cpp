// The animation module's start and close, its mask sets and its world reset.
#include "engine/animation/ani_bank.h"
#include "engine/animation/ani_graph.h"
#include "engine/animation/ani_requests.h"
#include "engine/animation/skl_requests.h"
#include "engine/animation/skl_skeleton.h"
#include "engine/foundation/loa_loader.h"
#include "tests/engine/animation/animation_fixture.h"
#include "tests/engine/animation/tasks_fixture.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// The five group counts add up to 300, and 23 fixed values in front of them make 323. The counts
// are stored in memory order, E first and A last, which is the reverse of the layout call's
// arguments.
void ExpectStandard(const ANI_st_MaskSet& s)
{
    EXPECT_EQ(s.m_alCounts[0], 12);
    EXPECT_EQ(s.m_alCounts[1], 128);
    EXPECT_EQ(s.m_alCounts[2], 64);
    EXPECT_EQ(s.m_alCounts[3], 64);
    EXPECT_EQ(s.m_alCounts[4], 32);
    EXPECT_EQ(s.m_lTotal, 323);
    // Counts the ones and checks once, so a badly filled set gives one failure and not hundreds.
    u32 ones = 0;
    for (s32 i = 0; i < s.m_lTotal; ++i)
        ones += s.m_afData[i] == 1.0f;
    EXPECT_EQ(ones, 323u);
    // The first group starts at the data's start and the last group's 32 values end exactly at
    // 323, so no space is lost at either end.
    EXPECT_EQ(s.m_apfGroups[ANI_C_ulMaskP0], s.m_afData);
    EXPECT_EQ(s.m_apfGroups[ANI_C_ulMaskA] + 32, s.m_afData + 323);
}

// Storage that counts the module's live records and can refuse one size.
struct CountingStorage {
    // The state is static because the module takes plain function pointers, which can't carry an
    // object along.
    static inline std::map<void*, u32> live;
    static inline u32 refuse = 0;
    static inline u32 spare = 0;  // allocations of that size still granted
    static inline u32 refused = 0;
    static void* Alloc(u32 bytes)
    {
        // The spare count goes down only when the size matches, since && stops early otherwise.
        // With spare at 1, the first request of that size is granted and the second refused. The
        // unsigned count then wraps round, so later requests of that size are granted again.
        if (bytes == refuse && spare-- == 0) {
            ++refused;
            return nullptr;
        }
        void* p = ENG_fn_pAlignedAlloc16(bytes);
        live[p] = bytes;
        return p;
    }
    static void Free(void* p)
    {
        // Erasing gives 1 only for a block that came from Alloc and is still live, so a double
        // free or a foreign pointer fails the test here.
        EXPECT_EQ(live.erase(p), 1u);
        ENG_fn_vAlignedFree16(p);
    }
};

class AnimationModule : public kova_test::AnimationStepTest {
protected:
    void TearDown() override
    {
        // The base teardown comes first, while the counting storage is still installed, so
        // whatever it frees goes back through the matching Free.
        AnimationStepTest::TearDown();
        ANI_fn_vSetModuleStorage(nullptr);
        CountingStorage::live.clear();
        CountingStorage::refuse = 0;
        CountingStorage::spare = 0;
        CountingStorage::refused = 0;
    }
    static void UseCountingStorage(u32 refuse, u32 spare = 0)
    {
        // Static, so the address handed to the module stays good after this function returns. Call
        // this before the module starts, so that its records come from here.
        static const ANI_st_ModuleStorage storage = {&CountingStorage::Alloc, &CountingStorage::Free};
        CountingStorage::refuse = refuse;
        CountingStorage::spare = spare;
        ANI_fn_vSetModuleStorage(&storage);
    }
};

TEST_F(AnimationModule, StartLaysEveryMaskSetOutInTheStandardLayout)
{
    Start(2);
    ANI_st_MaskSetBlock* block = ANI_fn_pstGetMaskSetBlock();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
    EXPECT_EQ(block->m_ucHighestIndex, 254);
    for (u32 i = 0; i < ANI_C_ulMaskSets; ++i) {
        SCOPED_TRACE(i);
        ExpectStandard(block->m_astSets[i]);
    }
    ASSERT_NE(ANI_fn_pstGetWorkingMaskSet(), nullptr);
    ExpectStandard(*ANI_fn_pstGetWorkingMaskSet());
    // The weights are written four at a time: the float after the last value too.
    EXPECT_EQ(ANI_fn_pstGetWorkingMaskSet()->m_afData[323], 1.0f);

    const ANI_st_GraphManager* manager = ANI_fn_pstGetGraphManager();
    ASSERT_NE(manager, nullptr);
    // The request graph is the only one: root, 5 layers, 25 slots.
    EXPECT_EQ(manager->m_pstNodes->m_ulCapacity, 2048u);
    // 1 root, 5 layers and 25 slots make 31 nodes. Each node but the root hangs on one link, which
    // makes 30.
    EXPECT_EQ(manager->m_pstNodes->m_ulFreeCount, 2048u - 31);
    EXPECT_EQ(manager->m_pstLinks->m_ulFreeCount, 2048u - 30);
    const ANI_st_RequestContext* context = ANI_fn_pstGetRequestContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->m_hGraph, 0);
    EXPECT_EQ(context->m_pstActor, nullptr);
    ASSERT_NE(ANI_fn_pstGetActorGroups(), nullptr);
    EXPECT_EQ(ANI_fn_pstGetActorGroups()->m_ulCount, 0u);
}

TEST_F(AnimationModule, CopyingAMaskSetLaysItOutInItsOwnData)
{
    ANI_st_MaskSet source = {};
    // The counts are given for A to E, so the total is 1 + 2 + 3 + 4 + 5 plus the 23 fixed values,
    // 38.
    ANI_fn_vLayoutMaskSet(&source, 1, 2, 3, 4, 5);
    EXPECT_EQ(source.m_lTotal, 38);
    for (s32 i = 0; i < source.m_lTotal; ++i)
        source.m_afData[i] = f32(i);
    ANI_st_MaskSet dest = {};
    // The destination first gets other group sizes, so the copy has to lay it out again and not
    // just take over the total.
    ANI_fn_vLayoutMaskSet(&dest, 32, 64, 64, 128, 12);
    for (f32& f : dest.m_afData)
        f = -1.0f;
    EXPECT_EQ(ANI_fn_pCopyMaskSet(&dest, &source), &dest);
    EXPECT_EQ(dest.m_lTotal, 38);
    // The group pointers must lead into the destination's own data; copied as they are, they would
    // still point into the source.
    for (f32* p : dest.m_apfGroups) {
        EXPECT_GE(p, dest.m_afData);
        EXPECT_LT(p, dest.m_afData + ANI_C_ulMaskRoom);
    }
    // E (5 values) starts after the 23 fixed ones, then D (4), C, B, A.
    EXPECT_EQ(dest.m_apfGroups[ANI_C_ulMaskE], dest.m_afData + 23);
    EXPECT_EQ(dest.m_apfGroups[ANI_C_ulMaskD], dest.m_afData + 28);
    EXPECT_EQ(dest.m_apfGroups[ANI_C_ulMaskA], dest.m_afData + 37);
    EXPECT_EQ(dest.m_afData[0], -1.0f);  // values are not copied

    ANI_fn_vCopyMaskValues(&dest, &source);
    for (s32 i = 0; i < 38; ++i)
        EXPECT_EQ(dest.m_afData[i], f32(i)) << i;

    // A destination with smaller groups takes each group's first values, packed.
    ANI_st_MaskSet small = {};
    ANI_fn_vLayoutMaskSet(&small, 1, 1, 1, 1, 1);
    ANI_fn_vCopyMaskValues(&small, &source);
    const f32 expected[] = {23, 28, 32, 35, 37};  // the first value of E, D, C, B, A
    for (u32 g = 0; g < 5; ++g)
        EXPECT_EQ(small.m_afData[23 + g], expected[g]) << g;

    // Counts the set cannot hold leave it as it was.
    ANI_fn_vLayoutMaskSet(&small, 300, 1, 1, 1, 1);
    ANI_fn_vLayoutMaskSet(&small, -1, 1, 1, 1, 1);
    // Still the 23 fixed values and five groups of one. A group of 300 would have needed 327
    // floats, and a refused layout changes nothing, not even the total.
    EXPECT_EQ(small.m_lTotal, 28);
}

TEST_F(AnimationModule, CloseAfterAFailedWorkerTableFreesTheRest)
{
    UseCountingStorage(sizeof(ANI_st_WorkerTable));
    // The count is set before ENG_fn_vInitProcessorCount reads it, and both come before the module
    // starts.
    ENG_fn_vSetReportedProcessorCount(4);
    ENG_fn_vInitProcessorCount();
    ANI_fn_vInitModule();
    // One refusal shows that the table was asked for once and that the start went on without it.
    EXPECT_EQ(CountingStorage::refused, 1u);
    EXPECT_EQ(ANI_fn_pstGetWorkerTable(), nullptr);
    EXPECT_NE(ANI_fn_pstGetMaskSetBlock(), nullptr);
    EXPECT_FALSE(CountingStorage::live.empty());
    // Frames run without a table and do nothing.
    ANI_fn_vTaskBegin(nullptr, 0.02f);
    ANI_fn_vTaskMain(0, 0.02f);
    ANI_fn_vTaskEnd();
    ANI_fn_vCloseModule();
    // An empty map means each record that was granted has been given back, although the start was
    // incomplete.
    EXPECT_TRUE(CountingStorage::live.empty());
    EXPECT_EQ(ANI_fn_pstGetMaskSetBlock(), nullptr);
    EXPECT_EQ(ANI_fn_pstGetGraphManager(), nullptr);
    EXPECT_EQ(ANI_fn_pstGetRequestContext(), nullptr);
    EXPECT_EQ(ANI_fn_pstGetActorGroups(), nullptr);
}

TEST_F(AnimationModule, AWorkerThatCannotBeMadeLeavesTheListToTheOther)
{
    // The second worker's evaluation context cannot be had.
    UseCountingStorage(sizeof(ANI_st_EvalContext), 1);
    // The first worker gets its evaluation context and the second doesn't, so the table counts one
    // worker and the second place stays null.
    Start(4);
    EXPECT_EQ(CountingStorage::refused, 1u);
    EXPECT_EQ(ANI_fn_pstGetWorkerTable()->m_lWorkerCount, 1);
    EXPECT_EQ(ANI_fn_pstGetWorkerTable()->m_apstWorkers[1], nullptr);
    Actors(3);
    World();
    Frame();
    // The remaining worker has to take all three actors, with none left over for the missing one.
    EXPECT_EQ(Indexes(0), (std::vector<int>{0, 1, 2}));
    ANI_fn_vSetActorUpdate(nullptr);
    // Closed inside the test, because TearDown clears the map and the check for leftover records
    // has to come before that.
    ANI_fn_vCloseModule();
    EXPECT_TRUE(CountingStorage::live.empty());
}

TEST_F(AnimationModule, WorldResetPutsTheSharedStateBack)
{
    Start(4);
    ANI_st_MaskSetBlock* block = ANI_fn_pstGetMaskSetBlock();
    // From here on each piece of shared state is moved off its starting value, so that a piece the
    // reset skips shows up below.
    block->m_astSets[17].m_afData[40] = 0.25f;
    // This set gets another layout and not just other values, so the reset has to lay the sets out
    // again as well as fill them.
    ANI_fn_vLayoutMaskSet(&block->m_astSets[254], 1, 1, 1, 1, 1);
    ANI_fn_pstGetMaskEditing()->m_ucEditing = 1;
    ANI_fn_pstGetMaskEditing()->m_ucValuesEdited = 1;
    ANI_st_GraphManager* manager = ANI_fn_pstGetGraphManager();
    // One node more than the request graph's 31; the free count below shows that it is gone and
    // that the request graph is back.
    ANI_fn_lCreateNode(2, 0);
    SKL_fn_vInitSkeletonModule();
    SKL_fn_pstGetSkeletonModule()->m_uwRequestCount = 4;
    SKL_fn_pstGetSkeletonModule()->m_uwObjectCount = 5;
    ANI_st_WorkerRecord* worker = ANI_fn_pstGetWorkerTable()->m_apstWorkers[1];
    worker->m_lSliceCount = 9;
    worker->m_fDt = 1.0f;
    // A null entry is enough to make the array allocate, which lets the test see that the reset
    // gives up the storage and not only the count.
    ENG_fn_bArrayPushPointer(ANI_fn_pstGetActorGroups(), nullptr);
    ANI_st_RequestContext* context = ANI_fn_pstGetRequestContext();

    ANI_fn_vResetForWorld();
    EXPECT_EQ(block->m_astSets[17].m_afData[40], 1.0f);
    ExpectStandard(block->m_astSets[254]);
    EXPECT_EQ(ANI_fn_pstGetMaskEditing()->m_ucEditing, 0);
    EXPECT_EQ(ANI_fn_pstGetMaskEditing()->m_ucValuesEdited, 0);
    EXPECT_EQ(manager->m_pstNodes->m_ulFreeCount, 2048u - 31);
    EXPECT_EQ(SKL_fn_pstGetSkeletonModule()->m_uwRequestCount, 0);
    EXPECT_EQ(SKL_fn_pstGetSkeletonModule()->m_uwObjectCount, 0);
    // The test started the skeleton module itself, so it also frees it.
    SKL_fn_vFreeSkeletonModule();
    EXPECT_EQ(worker->m_lSliceCount, 0);
    EXPECT_EQ(worker->m_fDt, 0.0f);
    EXPECT_EQ(worker->m_ppstSlice, nullptr);
    EXPECT_EQ(ANI_fn_pstGetActorGroups()->m_ulCount, 0u);
    EXPECT_EQ(ANI_fn_pstGetActorGroups()->m_pData, nullptr);
    // The records stay.
    EXPECT_EQ(ANI_fn_pstGetMaskSetBlock(), block);
    EXPECT_EQ(ANI_fn_pstGetRequestContext(), context);
    EXPECT_EQ(ANI_fn_pstGetWorkerTable()->m_apstWorkers[1], worker);
}

class AnimationTypes : public kova_test::AnimationTest {
protected:
    // The test starts the module directly, so it is closed here, before the base class takes down
    // its own state.
    void TearDown() override
    {
        ANI_fn_vCloseModule();
        AnimationTest::TearDown();
    }
};

// Does nothing; only its address is needed, to take up hook slots.
void OtherHook(void*, void*) {}

TEST_F(AnimationTypes, StartRegistersTheTypesAndTheirHooks)
{
    // Eight hooks of other types fill the bucket of type 1140.
    const u32 bucket = LOA_fn_ulTypeBucket(ANI_C_uwTypeAnimSet);
    u32 filled = 0;
    // Looks for other type ids that fall into the same bucket until its slots are used up. The set
    // type's own id is skipped, since a hook under that id would be found by the lookup below.
    for (u32 id = 1; id < 0xFFFF && filled < LOA_C_ulSlotsPerBucket; ++id) {
        if (LOA_fn_ulTypeBucket(LOA_TypeId(id)) != bucket || id == ANI_C_uwTypeAnimSet)
            continue;
        LOA_fn_vRegisterLoadedHook(&OtherHook, LOA_TypeId(id));
        ++filled;
    }
    // Without a full bucket the missing hook below would prove nothing.
    ASSERT_EQ(filled, LOA_C_ulSlotsPerBucket);
    ANI_fn_vInitModule();
    LOA_cl_Loader* loader = LOA_fn_pGetLoader();
    for (u16 type : {ANI_C_uwTypeAnimSet, ANI_C_uwTypeAnimList, ANI_C_uwTypeAnimBank, ANI_C_uwTypeAnimation,
                     ANI_C_uwTypeRefPair})
        EXPECT_TRUE(LOA_fn_bHasLoadCallback(type)) << type;
    // With no slot left, the set type's hook isn't registered, and the start carries on with the
    // other types. Its load callback is there all the same, because callbacks are kept in a table
    // of their own.
    EXPECT_EQ(LOA_fn_pFindTypeSlot(ANI_C_uwTypeAnimSet, loader->m_aastHooks), nullptr);
    ASSERT_NE(LOA_fn_pFindTypeSlot(ANI_C_uwTypeAnimList, loader->m_aastHooks), nullptr);
    EXPECT_EQ(LOA_fn_pFindTypeSlot(ANI_C_uwTypeAnimList, loader->m_aastHooks)->m_pfnHook, &ANI_fn_vRefreshAnimList);
    EXPECT_EQ(LOA_fn_pFindTypeSlot(ANI_C_uwTypeAnimBank, loader->m_aastHooks)->m_pfnHook, &ANI_fn_vRefreshBank);
    EXPECT_EQ(LOA_fn_pFindTypeSlot(ANI_C_uwTypeAnimation, loader->m_aastCallbacks)->m_pfnCallback,
              &ANI_fn_pLoadAnimation);
}

}  // namespace
