// Controller sets and the Joint control pass: the table, the order of
// parents, which controllers are chosen, the weight steps, and what happens
// to sets whose actors or parents go away.
#include "engine/animation/ani_module.h"
#include "engine/animation/skl_controllers.h"
#include "engine/animation/skl_skeleton.h"
#include "engine/foundation/eng_thread.h"
#include "tests/engine/animation/skeleton_rig.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kova_test {
namespace {

// A controller that notes when it is marked and run, and moves its bone up
// by one when it runs.
class Probe : public SKL_cl_JointController {
public:
    Probe(std::vector<int>* runs, int id, u8 bone = 0) : m_Runs(runs), m_Id(id), m_Bone(bone) {}
    // The count is shared by all probes, including those a set destroys, which lets a test see a
    // deletion without touching the dead object. SetUp resets it.
    ~Probe() override { ++s_Destroyed; }
    void vMarkBones(SKL_st_PoseCache* c) override
    {
        if (m_Bone != SKL_C_ucNoBone)
            c->m_aucBoneFlags[m_Bone] |= SKL_C_ucBoneNeeded;
    }
    void vApply(SKL_st_PoseCache* c) override
    {
        // Noted before the bone check, so a probe without a bone still shows up in the run list.
        m_Runs->push_back(m_Id);
        if (m_Bone == SKL_C_ucNoBone)
            return;
        c->m_astModel[m_Bone].m[3][2] += 1.0f;
        c->m_aucBoneFlags[m_Bone] |= SKL_C_ucBoneModified | SKL_C_ucBonePositionSet;
    }
    void vUpdateWeight(f32 fDt) override
    {
        // The base class steps the weight first, so enabling sees this pass's value. A weight
        // raised without blend therefore makes the controller run in the same pass.
        SKL_cl_JointController::vUpdateWeight(fDt);
        if (m_bEnabledByWeight)
            vEnableFromWeight();
    }
    bool bRunsOnFollower() const override { return m_bFollower; }
    // Writes nothing when there is no room, and returns the number of entries written. A bone of
    // 255 is listed as it stands.
    u32 ulListBones(u8* pucBones, u32 ulRoom) const override
    {
        if (ulRoom)
            pucBones[0] = m_Bone;
        return ulRoom ? 1 : 0;
    }

    static inline int s_Destroyed = 0;
    // While this is false the probe runs whatever its weight is; most tests rely on that and leave
    // the weight at 0.
    bool m_bEnabledByWeight = false;
    bool m_bFollower = false;

private:
    std::vector<int>* m_Runs;
    int m_Id;
    u8 m_Bone;
};

class ControllerSets : public ::testing::Test {
protected:
    void SetUp() override
    {
        ANI_fn_vInitModule();
        SKL_fn_pInitJointControl();
        Probe::s_Destroyed = 0;
    }
    void TearDown() override
    {
        SKL_fn_vFreeJointControl();
        ANI_fn_vCloseModule();
        ANI_fn_vSetModuleStorage(nullptr);
    }
    static std::unique_ptr<Rig> OneBone() { return std::make_unique<Rig>(std::vector<u8>{255}, std::vector<MTH_st_Vector3>{{0, 0, 0}}); }
    // The object must already have a set, since the slot is looked up through it. The set owns the
    // probe from here on, so the returned pointer is good only until the set is destroyed or the
    // slot is filled again.
    Probe* Install(Rig& rig, u32 slot, int id, u8 bone = 0)
    {
        SKL_st_ControllerSet* s = SKL_fn_pstGetControllerSet(&rig.o);
        auto* p = new Probe(&m_Runs, id, bone);
        EXPECT_TRUE(SKL_fn_bInstallController(s, slot, p));
        return p;
    }
    // m_ulCount still includes freed entries, so they are taken off to get the sets in use.
    static u32 LiveSets() { return SKL_g_pstControllerSets->m_ulCount - SKL_g_pstControllerSets->m_ulFreeCount; }

    std::vector<int> m_Runs;
};

TEST_F(ControllerSets, ControllersWithoutWeightOrTargetSelectNothingAndLeaveThePalette)
{
    Rig rig(ArmParents(), ArmRest());
    SKL_fn_pstCreateControllerSet(&rig.o, 2);
    Install(rig, 0, 0, 1)->m_bEnabledByWeight = true;
    Install(rig, 1, 1, 2)->m_bEnabledByWeight = true;
    const std::vector<MTH_st_Matrix> before = rig.PaletteCopy();
    SKL_fn_vTaskJointControl(0.1f);
    EXPECT_TRUE(m_Runs.empty());
    EXPECT_TRUE(rig.PaletteIs(before));
    // Raised without blend: selectable in the same pass.
    SKL_fn_vSetControllerWeight(SKL_fn_pstGetControllerSet(&rig.o), 1, 1.0f, 0.0f);
    SKL_fn_vTaskJointControl(0.1f);
    EXPECT_EQ(m_Runs, (std::vector<int>{1}));
    EXPECT_NEAR(rig.Model(2).m[3][2], 1.0f, 1e-5f);
    // Bones 0 and 1 must be the same bit for bit: a pass that moves bone 2 may not rewrite them,
    // not even with rounding differences.
    EXPECT_EQ(std::memcmp(&before[0], &rig.Palette()[0], 2 * sizeof(MTH_st_Matrix)), 0);
}

TEST_F(ControllerSets, ParentsUpdateFirstAndEachSetOncePerPassEvenInARing)
{
    // a names b as its parent object, b names c: listed a, b, c, run c, b, a.
    auto a = OneBone(), b = OneBone(), c = OneBone();
    Rig* rigs[] = {a.get(), b.get(), c.get()};
    for (int i = 0; i < 3; ++i) {
        SKL_fn_pstCreateControllerSet(&rigs[i]->o, 1);
        Install(*rigs[i], 0, i);
    }
    SKL_fn_vSetParentObject(SKL_fn_pstGetControllerSet(&a->o), &b->o);
    SKL_fn_vSetParentObject(SKL_fn_pstGetControllerSet(&b->o), &c->o);
    SKL_fn_vTaskJointControl(0.1f);
    EXPECT_EQ(m_Runs, (std::vector<int>{2, 1, 0}));
    m_Runs.clear();
    // c names a: a ring. Every set still runs once and the pass ends.
    SKL_fn_vSetParentObject(SKL_fn_pstGetControllerSet(&c->o), &a->o);
    SKL_fn_vTaskJointControl(0.1f);
    ASSERT_EQ(m_Runs.size(), 3u);
    // In a ring no set has a parent that is clearly first, so the order is left open and the check
    // is that each id appears once.
    std::vector<int> sorted = m_Runs;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2}));
    // The sets hold their parent objects.
    EXPECT_EQ(a->o.m_uwRefCount, 2);
    SKL_fn_vSetParentObject(SKL_fn_pstGetControllerSet(&c->o), nullptr);
    EXPECT_EQ(a->o.m_uwRefCount, 1);
    // These objects are the test's, not the store's: no set may hold one
    // while the rigs go.
    for (Rig* r : rigs)
        SKL_fn_vSetParentObject(SKL_fn_pstGetControllerSet(&r->o), nullptr);
}

TEST_F(ControllerSets, WhoRunsOnFollowersUnfinalisedPosesAndSuspension)
{
    struct Case {
        const char* name;
        bool follower;      // the actor follows another actor's pose
        bool finalised;     // the animation gave a fresh pose this frame
        u8 extraFlags;      // on both controllers
        std::vector<int> runs;
    } cases[] = {
        {"plain", false, true, 0, {0, 1}},
        {"follower: only the one that runs on followers", true, true, 0, {1}},
        {"pose not finalised, bit 1 clear", false, false, 0, {}},
        {"pose not finalised, bit 1 set", false, false, SKL_cl_JointController::C_ucUnfinalised, {0, 1}},
        {"suspended", false, true, SKL_cl_JointController::C_ucSuspended, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_Runs.clear();
        auto rig = OneBone(), leader = OneBone();
        ANI_st_ActorGroup group = {&leader->o, {}};
        if (c.follower)
            rig->a()->m_pGroup = &group;
        if (!c.finalised)
            rig->a()->m_ucStateBits &= u8(~ANI_C_ucActorPoseFinalised);
        SKL_fn_pstCreateControllerSet(&rig->o, 2);
        // The first probe keeps m_bFollower false and the second sets it, so a case with a leader
        // must give {1}, while the flags that stop or allow a pass act on both alike.
        Install(*rig, 0, 0)->m_ucFlags |= c.extraFlags;
        Probe* p = Install(*rig, 1, 1);
        p->m_bFollower = true;
        p->m_ucFlags |= c.extraFlags;
        SKL_fn_vTaskJointControl(0.1f);
        EXPECT_EQ(m_Runs, c.runs);
        // group is declared after rig and so dies before it. Without this reset the actor would be
        // torn down with a pointer to a group that is gone.
        rig->a()->m_pGroup = nullptr;
    }
}

TEST_F(ControllerSets, AnObjectOutOfTheWorldIsNotUpdatedNotEvenItsWeights)
{
    auto rig = OneBone();
    SKL_fn_pstCreateControllerSet(&rig->o, 1);
    Probe* p = Install(*rig, 0, 0);
    // The blend runs from 0 to 1 in one second, so a single step of 0.5 would already leave 0.5. A
    // weight still at 0 shows that no step was made.
    p->vSetTargetWeight(1.0f, 1.0f);
    for (u8 flags : {u8(0x00), u8(0x01 | 0x08), u8(0x01 | 0x10)}) {
        rig->o.m_ucActivityFlags = flags;
        SKL_fn_vTaskJointControl(0.5f);
        EXPECT_EQ(p->m_fWeight, 0.0f) << int(flags);
    }
    EXPECT_TRUE(m_Runs.empty());
}

TEST_F(ControllerSets, DestroyingASetNamedAsParentClearsThatActorsPointer)
{
    auto a = OneBone(), b = OneBone();
    SKL_fn_pstCreateControllerSet(&a->o, 1);
    Install(*a, 0, 0);
    SKL_st_ControllerSet* sb = SKL_fn_pstCreateControllerSet(&b->o, 1);
    Install(*b, 0, 1);
    SKL_fn_vSetParentObject(SKL_fn_pstGetControllerSet(&a->o), &b->o);
    // The set of a still names object b, which now has no set of its own, and the next pass has to
    // get past that and run a.
    SKL_fn_vDestroyControllerSet(sb, SKL_g_pstControllerSets);
    EXPECT_EQ(b->a()->m_pControllerSet, nullptr);
    SKL_fn_vTaskJointControl(0.1f);
    EXPECT_EQ(m_Runs, (std::vector<int>{0}));
    EXPECT_EQ(b->o.m_uwRefCount, 2) << "still held by a's set";
    // This must happen before the rigs go: b is destroyed ahead of a, and the set of a would
    // otherwise still hold an object that no longer exists.
    SKL_fn_vDestroyControllerSet(SKL_fn_pstGetControllerSet(&a->o), SKL_g_pstControllerSets);
    EXPECT_EQ(b->o.m_uwRefCount, 1) << "released with the set";
}

TEST_F(ControllerSets, TheFrameCounterWrapsWithoutSkippingASet)
{
    auto rig = OneBone();
    SKL_g_pstControllerSets->m_uwFrameCounter = 65534;
    SKL_fn_pstCreateControllerSet(&rig->o, 1);
    Install(*rig, 0, 0);
    for (int i = 0; i < 3; ++i)
        SKL_fn_vTaskJointControl(0.1f);
    // Three passes from 65534 go through 65535 and 0 to 1. The set must run in each of them, the
    // one at 0 included.
    EXPECT_EQ(SKL_g_pstControllerSets->m_uwFrameCounter, 1);
    EXPECT_EQ(m_Runs.size(), 3u);
}

TEST_F(ControllerSets, TheWeightStepBlendsToTheTargetAndLandsOnIt)
{
    std::vector<int> runs;
    Probe p(&runs, 0);
    p.vSetTargetWeight(0.75f, 0.0f);
    EXPECT_EQ(p.m_fWeight, 0.75f) << "blend time 0: at once";
    p.vSetTargetWeight(0.25f, 1.0f);
    // A quarter of the one-second blend has passed, so the weight covers a quarter of the way from
    // 0.75 to 0.25: 0.75 - 0.125 = 0.625, with 0.75 seconds left. The next step of 2 seconds is
    // longer than that and ends on the target.
    p.vUpdateWeight(0.25f);
    EXPECT_NEAR(p.m_fWeight, 0.625f, 1e-6f);
    EXPECT_NEAR(p.m_fBlendTime, 0.75f, 1e-6f);
    p.vUpdateWeight(2.0f);
    EXPECT_EQ(p.m_fWeight, 0.25f) << "a step past the blend lands exactly";
    EXPECT_EQ(p.m_fBlendTime, 0.0f);
    // A second channel steps the same way and stays within [0, 1].
    f32 remaining = 1.0f, value = 0.9f;
    // Half of the time left takes the value halfway from 0.9 to 5, which is 2.95, and the clamp
    // brings it down to 1.
    SKL_fn_vStepWeight(&remaining, 5.0f, &value, 0.5f);
    EXPECT_EQ(value, 1.0f);
}

TEST_F(ControllerSets, ASecondSetDestroysTheFirstAndTheReleasedActorLeavesNone)
{
    {
        auto rig = OneBone();
        SKL_st_ControllerSet* first = SKL_fn_pstCreateControllerSet(&rig->o, 1);
        Install(*rig, 0, 0);
        SKL_st_ControllerSet* second = SKL_fn_pstCreateControllerSet(&rig->o, 1);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(rig->a()->m_pControllerSet, second);
        EXPECT_EQ(Probe::s_Destroyed, 1) << "the first set went with its controller";
        EXPECT_EQ(LiveSets(), 1u);
        (void)first;
        // The second set has empty slots, so an entry in the run list could come only from the
        // destroyed one.
        SKL_fn_vTaskJointControl(0.1f);
        EXPECT_TRUE(m_Runs.empty()) << "nothing of the first set runs on";
    }
    // The rig went out of scope above, and releasing its actor took the second set with it.
    EXPECT_EQ(LiveSets(), 0u);
    EXPECT_EQ(SKL_fn_pstCreateControllerSet(nullptr, 1), nullptr);
}

TEST_F(ControllerSets, OnlyThirtyTwoControllersRunInOnePass)
{
    auto rig = OneBone();
    SKL_fn_pstCreateControllerSet(&rig->o, 40);
    for (int i = 0; i < 40; ++i)
        Install(*rig, u32(i), i);
    SKL_fn_vTaskJointControl(0.1f);
    ASSERT_EQ(m_Runs.size(), 32u);
    // Slots are taken in rising order, so the controllers in slots 32 to 39 are the ones left out.
    EXPECT_EQ(m_Runs.back(), 31);
}

TEST_F(ControllerSets, InstallsOutsideTheSlotsOrTheSkeletonAreRefused)
{
    Rig rig(std::vector<u8>(30, 255), std::vector<MTH_st_Vector3>(30, {0, 0, 0}));
    SKL_st_ControllerSet* s = SKL_fn_pstCreateControllerSet(&rig.o, 2);
    struct Case {
        const char* name;
        u32 slot;
        u8 bone;
        bool installed;
    } cases[] = {
        {"slot at the count", 2, 0, false},
        {"slot far past it", 1000, 0, false},
        {"bone 200 of 30", 0, 200, false},
        {"bone 30 of 30", 0, 30, false},
        {"bone 29", 0, 29, true},
        {"no bone (255)", 1, 255, true},
    };
    int destroyed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SKL_fn_bInstallController(s, c.slot, new Probe(&m_Runs, 0, c.bone)), c.installed);
        // Keeps the expected count in step: four of the six cases are refused, so it ends at 4.
        // Replacing the bone 29 probe in slot 0 then makes it 5.
        destroyed += c.installed ? 0 : 1;
        EXPECT_EQ(Probe::s_Destroyed, destroyed) << "a refused controller is destroyed";
    }
    // Installing over an occupant destroys it.
    EXPECT_TRUE(SKL_fn_bInstallController(s, 0, new Probe(&m_Runs, 0, 1)));
    EXPECT_EQ(Probe::s_Destroyed, destroyed + 1);
    // Script bones given as indices are checked the same way.
    EXPECT_EQ(SKL_fn_ucControllerBone(&rig.o, 200, true), SKL_C_ucNoBone);
    EXPECT_EQ(SKL_fn_ucControllerBone(&rig.o, 29, true), 29);
    rig.s->m_astBones[7].m_ulKey = 0xABC;
    // With false the number is a key, not an index: 0xABC is 2748, far past the 30 bones, yet it
    // finds bone 7 by its m_ulKey.
    EXPECT_EQ(SKL_fn_ucControllerBone(&rig.o, 0xABC, false), 7);
}

TEST_F(ControllerSets, TheTableReusesFreedEntriesAndEmptiesOnClose)
{
    auto rig = OneBone();
    auto other = OneBone();
    SKL_fn_pstCreateControllerSet(&other->o, 1);
    for (int i = 0; i < 1000; ++i) {
        SKL_st_ControllerSet* s = SKL_fn_pstCreateControllerSet(&rig->o, 3);
        ASSERT_NE(s, nullptr);
        SKL_fn_vDestroyControllerSet(s, SKL_g_pstControllerSets);
    }
    // The other rig's set holds one entry all along, and each round of the loop needs one more.
    // Since freed entries stay in the count, it would climb past 1000 if they were not used again.
    EXPECT_LE(SKL_g_pstControllerSets->m_ulCount, 2u);
    SKL_fn_pstCreateControllerSet(&rig->o, 1);
    SKL_fn_vCloseJointControl();
    EXPECT_EQ(SKL_g_pstControllerSets->m_ulCount, 0u);
    EXPECT_EQ(rig->a()->m_pControllerSet, nullptr);
    EXPECT_EQ(other->a()->m_pControllerSet, nullptr);
    // The table stays usable after the close.
    EXPECT_NE(SKL_fn_pstCreateControllerSet(&rig->o, 1), nullptr);
}

TEST_F(ControllerSets, TheClassTableNamesEachClassByItsCreatingFunction)
{
    // The lookup returns null for a number it does not hold, as with 2470 below, so the result is
    // tested before a name is read through it.
    ASSERT_NE(SKL_fn_pstFindControllerClass(2497), nullptr);
    EXPECT_STREQ(SKL_fn_pstFindControllerClass(2497)->m_szName, "SKL_cl_AimController");
    EXPECT_STREQ(SKL_fn_pstFindControllerClass(3177)->m_szName, "SKL_cl_PoseSwapController");
    EXPECT_EQ(SKL_fn_pstFindControllerClass(2470), nullptr) << "2470 makes sets, not controllers";
}

// A controller that, like the bone attachment, builds a second cache for
// another object while the pass's own cache is live.
class SecondCache : public Probe {
public:
    SecondCache(std::vector<int>* runs, Rig* other) : Probe(runs, 7), m_Other(other) {}
    void vApply(SKL_st_PoseCache* c) override
    {
        SKL_st_PoseCache other;
        SKL_fn_pstBeginPoseCache(&m_Other->o, &other);
        // Bone 0 has to be marked between beginning the cache and sampling it, because the mark
        // asks for the bone whose model matrix is read afterwards.
        other.m_aucBoneFlags[0] = SKL_C_ucBoneNeeded;
        SKL_fn_vSamplePoseCache(&other);
        c->m_astModel[0] = other.m_astModel[0];
        c->m_aucBoneFlags[0] |= SKL_C_ucBoneModified | SKL_C_ucBoneRotationSet | SKL_C_ucBonePositionSet;
        // Runs last, so that its lift of one unit is added to the copied matrix; called earlier,
        // the copy would overwrite it.
        Probe::vApply(c);
    }

private:
    Rig* m_Other;
};

TEST_F(ControllerSets, AFrameWorkerRunsAPassThatHoldsTwoCaches)
{
    auto rig = OneBone(), target = OneBone();
    target->SetModel(0, Translation(3, 4, 5));
    SKL_st_ControllerSet* s = SKL_fn_pstCreateControllerSet(&rig->o, 1);
    ASSERT_TRUE(SKL_fn_bInstallController(s, 0, new SecondCache(&m_Runs, target.get())));
    // The frame graph's workers are engine threads: the pass runs on one.
    ENG_cl_Thread worker(1);
    ASSERT_TRUE(worker.bStart([](void*) { SKL_fn_vTaskJointControl(0.1f); }, nullptr, "JointTest"));
    // The join has to come before the checks, since the worker writes to m_Runs without a lock.
    worker.vJoin();
    EXPECT_EQ(m_Runs, (std::vector<int>{7}));
    // x comes straight from the target's (3, 4, 5). z would not show the copy so plainly, because
    // the probe's lift takes it from 5 to 6.
    EXPECT_NEAR(rig->Model(0).m[3][0], 3.0f, 1e-5f);
}

}  // namespace
}  // namespace kova_test
