// Actor groups: followers draw with their leader's palette; groups end with
// their leader, and empty ones go at the next animation frame start.
#include "tests/engine/animation/actor_fixture.h"

using kova_test::Body;

namespace {

class ActorGroups : public kova_test::ActorTest {
protected:
    // A leader whose visual has its own palette part, and followers.
    Body& Leader()
    {
        Body& b = Make(2, 1);
        ANI_fn_vBeginActorFrame(&b.o, b.a());
        return b;
    }
};

TEST_F(ActorGroups, AFollowerDrawsWithItsLeadersPalette)
{
    Body& leader = Leader();
    Body& f1 = Make();
    Body& f2 = Make();
    ANI_fn_vCreateGroup(&leader.o, &f1.o);
    ASSERT_EQ(GroupCount(), 1u);
    ANI_st_ActorGroup* g = GroupAt(0);
    ANI_fn_vAddGroupFollower(&f2.o, g);
    ANI_fn_vAddGroupFollower(&f2.o, g);  // once only

    EXPECT_EQ(g->m_pstLeader, &leader.o);
    EXPECT_EQ(g->m_stMembers.m_ulCount, 2u);
    EXPECT_EQ(leader.a()->m_uwFlags & 0x30, 0x30);
    EXPECT_EQ(leader.a()->m_pGroup, g);
    for (Body* f : {&f1, &f2}) {
        EXPECT_EQ(f->a()->m_pGroup, g);
        EXPECT_EQ(f->v.m_pstExternalPalette, leader.v.m_pstPalette);
    }

    // A leader that draws from a shared source hands that one on.
    Body& shared = Leader();
    GAO_st_MatrixPalette source{};
    shared.v.m_pstExternalPalette = &source;
    Body& f3 = Make();
    ANI_fn_vCreateGroup(&shared.o, &f3.o);
    EXPECT_EQ(f3.v.m_pstExternalPalette, &source);
    shared.v.m_pstExternalPalette = nullptr;
}

// A limb let go of by one member of a group goes from that member only: a
// follower draws its own copy of the leader's pose with the limb shrunk, and
// a leader's let-go limb leaves its followers whole; each pose handed on
// later keeps it so.
TEST_F(ActorGroups, ALimbLetGoOfGoesFromThatMemberOnly)
{
    auto Shrunk = [](const GAO_st_Visual& v, u8 b) {
        const GAO_st_MatrixPalette* p = v.m_pstExternalPalette ? v.m_pstExternalPalette : v.m_pstPalette;
        return p && b < p->m_ucBoneCount && p->m_pstBoneMatrices[b].m[0][0] == 1e-4f;
    };
    Body& leader = Leader();
    Body& f1 = Make();
    Body& f2 = Make();
    ANI_fn_vCreateGroup(&leader.o, &f1.o);
    ANI_fn_vAddGroupFollower(&f2.o, GroupAt(0));

    ASSERT_TRUE(GAO_fn_bShrinkBonePose(&f1.v, 1));
    EXPECT_TRUE(Shrunk(f1.v, 1));
    EXPECT_FALSE(Shrunk(leader.v, 1));
    EXPECT_FALSE(Shrunk(f2.v, 1));
    EXPECT_EQ(f2.v.m_pstExternalPalette, leader.v.m_pstPalette);

    // The leader lets bone 0 go: its followers take their copy first.
    GAO_fn_vMarkShrunkBone(&leader.v, 0, true);
    ANI_fn_vHandOnGroupPose(&leader.o);
    GAO_fn_vHoldShrunkBones(&leader.v);
    EXPECT_TRUE(Shrunk(leader.v, 0));
    EXPECT_FALSE(Shrunk(f1.v, 0));
    EXPECT_FALSE(Shrunk(f2.v, 0));

    // Later poses: the leader's palette is written whole again and handed on.
    for (int frame = 0; frame < 3; ++frame) {
        for (u32 b = 0; b < 2; ++b) {
            Body::Identity(&leader.v.m_pstPalette->m_pstBoneMatrices[b]);
            leader.v.m_pstPalette->m_pstBoneMatrices[b].m[3][0] = f32(frame + 1);
        }
        ANI_fn_vHandOnGroupPose(&leader.o);
        GAO_fn_vHoldShrunkBones(&leader.v);
        EXPECT_TRUE(Shrunk(leader.v, 0)) << frame;
        EXPECT_FALSE(Shrunk(leader.v, 1)) << frame;
        EXPECT_FALSE(Shrunk(f1.v, 0)) << frame;
        EXPECT_TRUE(Shrunk(f1.v, 1)) << frame;
        EXPECT_FALSE(Shrunk(f2.v, 0)) << frame;
        EXPECT_FALSE(Shrunk(f2.v, 1)) << frame;
        const GAO_st_MatrixPalette* p2 = f2.v.m_pstExternalPalette ? f2.v.m_pstExternalPalette : f2.v.m_pstPalette;
        EXPECT_EQ(p2->m_pstBoneMatrices[1].m[3][0], f32(frame + 1)) << "the follower follows the pose, frame " << frame;
    }
    // Both kept again: the followers share the leader's palette once more.
    GAO_fn_vMarkShrunkBone(&leader.v, 0, false);
    GAO_fn_vMarkShrunkBone(&f1.v, 1, false);
    ANI_fn_vHandOnGroupPose(&leader.o);
    EXPECT_EQ(f1.v.m_pstExternalPalette, leader.v.m_pstPalette);
    EXPECT_EQ(f2.v.m_pstExternalPalette, leader.v.m_pstPalette);
}

TEST_F(ActorGroups, AGroupLeftEmptyGoesAtTheNextFrameStart)
{
    Body& leader = Leader();
    Body& f = Make();
    ANI_fn_vCreateGroup(&leader.o, &f.o);
    ANI_st_ActorGroup* g = GroupAt(0);
    ANI_fn_vRemoveGroupFollower(g, &f.o);
    EXPECT_EQ(f.a()->m_pGroup, nullptr);
    EXPECT_EQ(f.v.m_pstExternalPalette, nullptr);
    ASSERT_EQ(GroupCount(), 1u);
    EXPECT_EQ(leader.a()->m_pGroup, g);

    ANI_fn_vPurgeEmptyGroups();
    EXPECT_EQ(GroupCount(), 0u);
    EXPECT_EQ(leader.a()->m_pGroup, nullptr);
    EXPECT_EQ(leader.a()->m_uwFlags & 0x30, 0);
}

TEST_F(ActorGroups, ReleasingTheLeaderDissolvesTheGroup)
{
    auto leader = std::make_unique<Body>(2, 1);
    ANI_fn_vBeginActorFrame(&leader->o, leader->a());
    Body& f1 = Make();
    Body& f2 = Make();
    ANI_fn_vCreateGroup(&leader->o, &f1.o);
    ANI_fn_vAddGroupFollower(&f2.o, GroupAt(0));
    leader.reset();
    EXPECT_EQ(GroupCount(), 0u);
    for (Body* f : {&f1, &f2}) {
        EXPECT_EQ(f->a()->m_pGroup, nullptr);
        EXPECT_EQ(f->v.m_pstExternalPalette, nullptr);
    }
}

// Releasing a follower, resetting it, or linking it to another group takes
// it out of the group it was in.
TEST_F(ActorGroups, AFollowerLeavesItsGroupWhenReleasedResetOrRelinked)
{
    enum How { Release, Reset, Relink };
    for (How how : {Release, Reset, Relink}) {
        SCOPED_TRACE(how);
        Body& leader = Leader();
        Body& otherLeader = Leader();
        Body& other = Make();
        auto f = std::make_unique<Body>();
        ANI_fn_vCreateGroup(&leader.o, &f->o);
        ANI_fn_vCreateGroup(&otherLeader.o, &other.o);
        ANI_st_ActorGroup* g = GroupAt(0);
        GAO_st_GameObject* object = &f->o;
        switch (how) {
        case Release:
            f.reset();
            break;
        case Reset:
            ANI_fn_vResetActor(f->a(), &f->o);
            EXPECT_EQ(f->a()->m_pGroup, nullptr);
            EXPECT_EQ(f->v.m_pstExternalPalette, nullptr);
            break;
        case Relink:
            ANI_fn_vAddGroupFollower(&f->o, GroupAt(1));
            EXPECT_EQ(f->a()->m_pGroup, GroupAt(1));
            break;
        }
        auto** members = ENG_fn_pArrayData<GAO_st_GameObject*>(&g->m_stMembers);
        for (u32 i = 0; i < g->m_stMembers.m_ulCount; ++i)
            EXPECT_NE(members[i], object);
        EXPECT_EQ(leader.a()->m_pGroup, g);
        // The leaders still lead their groups, which go with them.
        f.reset();
        m_Bodies.clear();
        EXPECT_EQ(GroupCount(), 0u);
    }
}

TEST_F(ActorGroups, ResettingTheLeaderDissolvesItsGroup)
{
    Body& leader = Leader();
    Body& f = Make();
    ANI_fn_vCreateGroup(&leader.o, &f.o);
    ANI_fn_vResetActor(leader.a(), &leader.o);
    EXPECT_EQ(GroupCount(), 0u);
    EXPECT_EQ(leader.a()->m_pGroup, nullptr);
    EXPECT_EQ(f.a()->m_pGroup, nullptr);
}

// Storage that refuses the next allocation of a group's size.
struct RefusingStorage {
    static inline bool refuse = false;
    static void* Alloc(u32 bytes)
    {
        if (refuse && bytes == sizeof(ANI_st_ActorGroup))
            return nullptr;
        return ENG_fn_pAlignedAlloc16(bytes);
    }
    static void Free(void* p) { ENG_fn_vAlignedFree16(p); }
};

TEST_F(ActorGroups, AGroupThatCannotBeMadeLeavesTheListAsItWas)
{
    Body& leader = Leader();
    Body& f = Make();
    Body& g = Make();
    ANI_fn_vCreateGroup(&leader.o, &g.o);
    const ANI_st_ModuleStorage storage{&RefusingStorage::Alloc, &RefusingStorage::Free};
    ANI_fn_vSetModuleStorage(&storage);
    RefusingStorage::refuse = true;
    ANI_fn_vCreateGroup(&leader.o, &f.o);
    RefusingStorage::refuse = false;
    ASSERT_EQ(GroupCount(), 1u);
    EXPECT_NE(GroupAt(0), nullptr);
    EXPECT_EQ(f.a()->m_pGroup, nullptr);
    // Every frame start walks the list: it holds only groups.
    ANI_fn_vPurgeEmptyGroups();
    EXPECT_EQ(GroupCount(), 1u);
}

}  // namespace
