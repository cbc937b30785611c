// The particle record and the packed curves: evaluation of the four key
// sizes, clearing and copying around the draw copy, and forgetting a parent
// through a tree of systems.
#include "tests/engine/effects/par_particle_fixture.h"

namespace kova_test {
namespace {

// The four views are chosen for their widths of 1, 2, 3 and 4 components, so one table serves all
// four evaluators. The slopes are 5 and 20 per unit of time: at 0.1 the first segment gives 1 -
// 0.1 * 5 = 0.5, and at 1.4 the last gives 11 + 0.4 * 20 = 19. Clamping to the end keys would give
// 1 and 11 there.
TEST_F(PAR_ParticleTest, EveryKeySizeInterpolatesAndExtrapolatesWithoutClamping)
{
    // Keys at 0.2, 0.6 and 1.0 of 1, 3 and 11 (times c + 1 on component c).
    struct Case {
        f32 t;
        f32 expected;
        const char* what;
    };
    const Case cases[] = {
        {0.1f, 0.5f, "before the first key: the first segment extended"},
        {0.2f, 1.0f, "on the first key: between keys 0 and 1"},
        {0.4f, 2.0f, "between keys 0 and 1"},
        {0.6f, 3.0f, "on a later key: the walk stops there"},
        {0.8f, 7.0f, "between keys 1 and 2"},
        {1.4f, 19.0f, "after the last key: the last segment extended"},
    };
    const u32 aulViews[4] = {PAR_e_ViewAlphaA, PAR_e_ViewSizeA, PAR_e_ViewVelocityA, PAR_e_ViewColorA};
    for (u32 ulView : aulViews) {
        const u32 n = Components(ulView);
        // Each component gets its own multiple, so a lane read from its neighbour fails the check.
        auto Value = [n](f32 f) {
            std::vector<f32> v;
            for (u32 c = 0; c < n; ++c)
                v.push_back(f * f32(c + 1));
            return v;
        };
        SetView(ulView, {{0.2f, Value(1.0f)}, {0.6f, Value(3.0f)}, {1.0f, Value(11.0f)}});
        const PAR_st_CurveView* pView = &Gen().m_ast_Views[ulView];
        for (const Case& c : cases) {
            PAR_st_Vector4 v{};
            switch (n) {
            case 1:
                v.x = PAR_fn_fEvalScalarView(pView, c.t);
                break;
            case 2:
                PAR_fn_vEvalVec2View(pView, c.t, &v);
                EXPECT_EQ(v.z, 0.0f);
                break;
            case 3:
                PAR_fn_vEvalVec3View(pView, c.t, &v);
                break;
            default:
                PAR_fn_vEvalColorView(pView, c.t, &v);
                break;
            }
            const f32 af[4] = {v.x, v.y, v.z, v.w};
            for (u32 k = 0; k < n; ++k)
                EXPECT_NEAR(af[k], c.expected * f32(k + 1), 1e-4f) << "view " << ulView << ", " << c.what;
            // A three-component key is four floats with its time last. Interpolating the times by
            // the same ratio returns the time asked for, beyond the keys too: at 1.4 the ratio in
            // the last segment is 2, and 0.6 + 2 * 0.4 = 1.4.
            if (n == 3) {  // the fourth lane is the time word, interpolated alike
                EXPECT_NEAR(v.w, c.t, 1e-5f) << c.what;
            }
        }
    }
}

// Both keys lie at 0.5, so the segment has no length to form a ratio from. The later value, 4, is
// expected on either side of that time.
TEST_F(PAR_ParticleTest, TwoKeysAtOneTimeHoldTheLaterInsteadOfDividingByZero)
{
    SetView(PAR_e_ViewSpinA, {{0.5f, {2.0f}}, {0.5f, {4.0f}}});
    EXPECT_EQ(PAR_fn_fEvalScalarView(&Gen().m_ast_Views[PAR_e_ViewSpinA], 0.9f), 4.0f);
    EXPECT_EQ(PAR_fn_fEvalScalarView(&Gen().m_ast_Views[PAR_e_ViewSpinA], 0.1f), 4.0f);
    // A single key has no segment and yields its own value; a null view yields 0.
    SetView(PAR_e_ViewSpinA, {{0.5f, {2.0f}}});
    EXPECT_EQ(PAR_fn_fEvalScalarView(&Gen().m_ast_Views[PAR_e_ViewSpinA], 0.9f), 2.0f);
    EXPECT_EQ(PAR_fn_fEvalScalarView(nullptr, 0.9f), 0.0f);
}

TEST_F(PAR_ParticleTest, ClearingAndCopyingLeaveTheDrawCopyAlone)
{
    PAR_st_Particle a{}, b{};
    Spawn(&a, {1.0f, 2.0f, 3.0f});
    a.m_fSettleAngle = 0.5f;
    PAR_fn_vTakeDrawCopy(&a);
    EXPECT_EQ(a.m_stDrawState.m_vWorldPos.z, 3.0f);
    EXPECT_EQ(a.m_fDrawSettleAngle, 0.5f);

    // Marks that differ from the draw copy of a: were the whole record copied, the 7 would turn
    // into 0.5.
    b.m_stDrawState.m_fSizeX = 42.0f;
    b.m_fDrawSettleAngle = 7.0f;
    PAR_fn_vCopyParticle(&b, &a);
    EXPECT_EQ(b.m_stState.m_vWorldPos.y, 2.0f);
    EXPECT_EQ(b.m_fSettleAngle, 0.5f);
    EXPECT_EQ(b.m_ucFlags, a.m_ucFlags);
    EXPECT_EQ(b.m_stDrawState.m_fSizeX, 42.0f);
    EXPECT_EQ(b.m_fDrawSettleAngle, 7.0f);

    PAR_fn_vClearParticle(&a);
    EXPECT_EQ(a.m_ucFlags, 0);
    EXPECT_EQ(a.m_stState.m_vWorldPos.z, 0.0f);
    EXPECT_EQ(a.m_fSettleAngle, 0.0f);
    EXPECT_EQ(a.m_stDrawState.m_vWorldPos.z, 3.0f);
    EXPECT_EQ(a.m_fDrawSettleAngle, 0.5f);
}

// The call gets the root's reference alone and must reach the child system through slot 5. Links
// are matched by address: those to the parent become null in both arrays, while the link to
// another particle stays.
TEST_F(PAR_ParticleTest, ATreeForgetsAParentParticleInEverySystem)
{
    PAR_st_Particle parent{};
    PAR_st_Particle aRoot[2] = {}, aChild[3] = {};
    PAR_cl_ParticleSystemInstance oRoot, oChild;
    PAR_st_GeneratorRef stRootRef{}, stChildRef{};
    stRootRef.m_po_System = &oRoot;
    stChildRef.m_po_System = &oChild;
    oRoot.m_pst_Particles = aRoot;
    oRoot.m_lCapacity = 2;
    oRoot.m_apst_Children[5] = &stChildRef;
    oChild.m_pst_Particles = aChild;
    oChild.m_lCapacity = 3;
    PAR_st_Particle other{};
    aRoot[1].m_pstParent = &parent;
    aChild[0].m_pstParent = &parent;
    aChild[2].m_pstParent = &other;
    PAR_fn_vForgetParticleInTree(&stRootRef, &parent);
    EXPECT_EQ(aRoot[1].m_pstParent, nullptr);
    EXPECT_EQ(aChild[0].m_pstParent, nullptr);
    EXPECT_EQ(aChild[2].m_pstParent, &other);
}

}  // namespace
}  // namespace kova_test
