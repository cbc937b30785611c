// The back-to-front order of the particle holders of a render context.
#include "engine/foundation/eng_array.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/ren_effect_passes.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kova_test {
namespace {

// A holder of the fake particle module: its system stands for itself.
struct FakeHolder {
    // Handed on as the position's y, which the identity view turns into the camera depth.
    f32 fY;
    s32 lBias;
    u8 ucFlags;
    u32 ulDefinition;  // 0: no definition
};

// The result is a tag to compare sort items with. It does not point to a real particle system and
// must not be dereferenced.
PAR_cl_ParticleSystemInstance* SystemOf(const FakeHolder* p)
{
    return reinterpret_cast<PAR_cl_ParticleSystemInstance*>(const_cast<FakeHolder*>(p));
}

// Fixture that feeds fake holders through the describe callback into the sort. A test collects
// holders, sorts, and then reads the result with Order.
class EffectOrder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Static, so that the table is still there when the sorts run after SetUp has returned.
        static constexpr REN_st_EffectDrawCalls kCalls{
            .m_pfnDescribeHolder =
                [](const void* pHolder, REN_st_EffectHolderInfo* pstInfo) {
                    const auto* p = static_cast<const FakeHolder*>(pHolder);
                    pstInfo->m_poSystem = SystemOf(p);
                    pstInfo->m_stPosition = {0.0f, p->fY, 0.0f};
                    pstInfo->m_lSortBias = p->lBias;
                    pstInfo->m_bHasDefinition = p->ulDefinition != 0;
                    pstInfo->m_ulDefinitionFlags = p->ulDefinition;
                    pstInfo->m_ucHolderFlags = p->ucFlags;
                },
        };
        REN_fn_vSetEffectDrawCalls(&kCalls);
        m_pstState = std::make_unique<REN_st_RendererState>();
        MTH_fn_vSetIdentity(&m_pstState->m_mView);  // camera depth = y
    }
    void TearDown() override
    {
        // The holders belonged to a vector of the test and are gone by now; the array is freed
        // without looking at them. The callbacks are then unhooked so that the next test starts
        // without them.
        ENG_fn_vArrayFree(&m_pstState->m_ParticleObjects);
        REN_fn_vSetEffectDrawCalls(nullptr);
    }
    // Appends pointers to the vector's own elements, so the vector must not grow or go away before
    // the sort, and a second collection needs the count set back first.
    void Collect(std::vector<FakeHolder>& v)
    {
        for (FakeHolder& h : v)
            ASSERT_TRUE(ENG_fn_bArrayPushPointer(&m_pstState->m_ParticleObjects, &h));
    }
    // The items point into the renderer's own list, so the order has to be fetched again after
    // each sort.
    std::vector<const REN_st_EffectSortItem*> Order() const
    {
        u32 ulCount = 0;
        const REN_st_EffectSortItem* p = REN_fn_pstGetEffectSortItems(&ulCount);
        std::vector<const REN_st_EffectSortItem*> v;
        for (u32 i = 0; i < ulCount; ++i)
            v.push_back(&p[i]);
        return v;
    }
    std::unique_ptr<REN_st_RendererState> m_pstState;
};

TEST_F(EffectOrder, TheFarthestComesFirstAndTheSmallerBiasBeforeTheLarger)
{
    // The bias lowers the depth by 0.0001 per unit: 5 turns 15 into 14.9995. The depths 10, 20,
    // 14.9995 and 15 therefore sort as holders 1, 3, 2, 0.
    std::vector<FakeHolder> v = {{10.0f, 0, 0, 0}, {20.0f, 0, 0, 0}, {15.0f, 5, 0, 0}, {15.0f, 0, 0, 0}};
    Collect(v);
    REN_fn_vSortEffectHolders(m_pstState.get());
    const auto o = Order();
    ASSERT_EQ(o.size(), 4u);
    EXPECT_EQ(o[0]->m_poSystem, SystemOf(&v[1]));
    EXPECT_EQ(o[1]->m_poSystem, SystemOf(&v[3]));
    EXPECT_EQ(o[2]->m_poSystem, SystemOf(&v[2]));
    EXPECT_FLOAT_EQ(o[2]->m_fDepth, 15.0f - 0.0005f);
    EXPECT_EQ(o[3]->m_poSystem, SystemOf(&v[0]));
}

// The cut goes by the order of collection and not by depth. Of the depths 0 to 2999 the holders 0
// to 2046 are kept, so 2046 leads although farther ones were collected.
TEST_F(EffectOrder, OnlyTheFirst2047HoldersAreOrdered)
{
    std::vector<FakeHolder> v(3000);
    for (u32 i = 0; i < v.size(); ++i)
        v[i] = {static_cast<f32>(i), 0, 0, 0};
    Collect(v);
    REN_fn_vSortEffectHolders(m_pstState.get());
    const auto o = Order();
    ASSERT_EQ(o.size(), 2047u);
    EXPECT_EQ(o.front()->m_poSystem, SystemOf(&v[2046]));
    EXPECT_EQ(o.back()->m_poSystem, SystemOf(&v[0]));
}

TEST_F(EffectOrder, AMovedCameraOrdersTheSameHoldersAgain)
{
    std::vector<FakeHolder> v = {{10.0f, 0, 0, 0}, {20.0f, 0, 0, 0}};
    Collect(v);
    REN_fn_vSortEffectHolders(m_pstState.get());
    EXPECT_EQ(Order()[0]->m_poSystem, SystemOf(&v[1]));
    // The camera turns round: what was nearer is now farther.
    m_pstState->m_mView.m[1][1] = -1.0f;
    // The depths are now -10 and -20, and the larger still comes first. Nothing was collected
    // again, so the sort has to take its depths from the current view.
    REN_fn_vSortEffectHolders(m_pstState.get());
    EXPECT_EQ(Order()[0]->m_poSystem, SystemOf(&v[0]));
    EXPECT_FLOAT_EQ(Order()[0]->m_fDepth, -10.0f);
}

TEST_F(EffectOrder, TheFlagsComeFromTheDefinitionAndTheHolder)
{
    struct Case {
        u8 ucHolder;
        u32 ulDefinition;
        u32 ulFlags;
    };
    // Bit 0x1 comes from the holder's 0x1 or the definition's 0x400, bit 0x2 from the holder's 0x2
    // or the definition's 0x800, and bit 0x4 from the holder. A definition of 0x1 adds no bit and
    // merely says that there is one.
    const Case aCases[] = {
        {0x1, 0x1, 0x1}, {0x0, 0x400, 0x1}, {0x2, 0x1, 0x2}, {0x0, 0x800, 0x2},
        {0x4, 0x1, 0x4}, {0x7, 0x0, 0x0},  // without a definition nothing is copied
    };
    for (const Case& c : aCases) {
        std::vector<FakeHolder> v = {{1.0f, 0, c.ucHolder, c.ulDefinition}};
        // Collect appends, and the pointer of the round before leads to a vector that no longer
        // exists.
        m_pstState->m_ParticleObjects.m_ulCount = 0;
        Collect(v);
        REN_fn_vSortEffectHolders(m_pstState.get());
        EXPECT_EQ(Order().at(0)->m_ulFlags, c.ulFlags) << int(c.ucHolder) << " " << c.ulDefinition;
    }
}

TEST_F(EffectOrder, AHolderWithoutASystemSortsAtDepthZeroAndNoStateMeansNoOrder)
{
    // A table without a describe callback: the holder still gets an item, but its y of 5 is never
    // asked for and the depth stays 0.
    static constexpr REN_st_EffectDrawCalls kNone{};
    REN_fn_vSetEffectDrawCalls(&kNone);
    std::vector<FakeHolder> v = {{5.0f, 0, 0, 0}};
    Collect(v);
    REN_fn_vSortEffectHolders(m_pstState.get());
    ASSERT_EQ(Order().size(), 1u);
    EXPECT_EQ(Order()[0]->m_poSystem, nullptr);
    EXPECT_EQ(Order()[0]->m_fDepth, 0.0f);
    // The list still holds the item of the sort before, so this call has to empty it and not just
    // return.
    REN_fn_vSortEffectHolders(nullptr);
    EXPECT_TRUE(Order().empty());
}

}  // namespace
}  // namespace kova_test
