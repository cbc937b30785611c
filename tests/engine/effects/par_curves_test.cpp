// Stored curves of particle generators: the shared default block, short
// curves completed to two keys, scalar evaluation, and the packed views the
// simulation reads (their block, alignment and absence at capacity 0), the
// mode word and force flag derived after a read, and dropping the stored keys.
#include "tests/engine/effects/par_fixture.h"

#include <cmath>
#include <cstring>

namespace kova_test {
namespace {

using namespace KovaTools;

// Checks what a generator's curves become once read: stored keys, packed views, and the mode word
// and force flag worked out from them. Except for ScalarEvaluation, which builds a curve by hand,
// the tests fill a Generator description, load it with LoadOne and look at the resulting
// PAR_st_Generator. The stored keys and the packed views are separate copies, so the stored ones
// can be dropped while the views go on being read. PAR_g_stGeneratorStats is shared by all
// generators, so its key bytes are compared before and after a call.
TEST_F(PAR_Test, ACurveEqualToTheSharedDefaultPointsAtItAndFreesNothing)
{
    Generator g;
    g.materialRef = true;
    g.spinA = FlatCurve({}, 0, 0);  // the shared block byte for byte
    g.spinB = FlatCurve({}, 0, 0);
    g.spinB.keys[1].flags = 11;  // one bit away
    PAR_st_Generator* p = LoadOne(g, {.material = kMaterial});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_st_SpinA.m_pst_Keys, PAR_fn_pstSharedDefaultKeys());
    EXPECT_NE(p->m_st_SpinB.m_pst_Keys, PAR_fn_pstSharedDefaultKeys());
    const s64 llBytes = PAR_g_stGeneratorStats.m_llKeyBytes;
    PAR_fn_vFreeCurve(&p->m_st_SpinA);
    // SpinA only points at the shared block, so freeing it must neither lower the byte count nor
    // touch the block, which other curves may still use. The curve itself is emptied.
    EXPECT_EQ(PAR_g_stGeneratorStats.m_llKeyBytes, llBytes);
    EXPECT_EQ(p->m_st_SpinA.m_ucCount, 0);
    EXPECT_EQ(PAR_fn_pstSharedDefaultKeys()[1].m_fTime, 1.0f);
    PAR_fn_vFreeCurve(&p->m_st_SpinB);
    // SpinB differs by one flag and so owns its two keys; freeing it takes exactly their size off
    // the count.
    EXPECT_EQ(PAR_g_stGeneratorStats.m_llKeyBytes, llBytes - 2 * s64(sizeof(PAR_st_CurveKey)));
}

TEST_F(PAR_Test, CurvesStoredShortGetTwoKeys)
{
    Generator g;
    g.materialRef = true;
    g.sizeA.keys.clear();  // none: twice the size default (1, 1)
    // One key of value 0.25 at time 0.5. The reader adds a second with the same value and a later
    // time, so the curve is flat before, on, between and after its keys.
    g.alphaA.keys = {GeneratorKey{{0.25f}, 0, 0.5f, 6}};
    g.direction.keys = {GeneratorKey{{0, 1, 0}, 0, 0.0f, 0x30020}};
    PAR_st_Generator* p = LoadOne(g, {.material = kMaterial});
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->m_st_SizeA.m_ucCount, 2);
    for (u32 k = 0; k < 2; ++k) {
        EXPECT_EQ(p->m_st_SizeA.m_pst_Keys[k].m_af_Value[1], 1.0f);
        // The default keys lie at times 0 and 1.
        EXPECT_EQ(p->m_st_SizeA.m_pst_Keys[k].m_fTime, f32(k));
    }
    ASSERT_EQ(p->m_st_AlphaA.m_ucCount, 2);
    EXPECT_EQ(p->m_st_AlphaA.m_pst_Keys[1].m_af_Value[0], 0.25f);
    EXPECT_GT(p->m_st_AlphaA.m_pst_Keys[1].m_fTime, p->m_st_AlphaA.m_pst_Keys[0].m_fTime);
    for (f32 t : {0.0f, 0.5f, 0.9f, 2.0f})
        EXPECT_EQ(PAR_fn_fEvalCurveScalar(&p->m_st_AlphaA, t), 0.25f) << t;
    // The packed views follow: the simulation reads two keys of each.
    EXPECT_EQ(p->m_ast_Views[PAR_e_ViewAlphaA].m_ulCount, 2u);
    EXPECT_EQ(p->m_ast_Views[PAR_e_ViewSizeA].m_ulCount, 2u);
    // The mode word comes from the direction's only key.
    EXPECT_EQ(p->m_ulModeWord, 0x30020u);
}

TEST_F(PAR_Test, ScalarEvaluation)
{
    PAR_st_CurveKey astKeys[3] = {};
    // The first two keys share time 0.5, which makes a first segment of zero length, the case
    // where an unguarded division would give a NaN.
    const f32 kTimes[3] = {0.5f, 0.5f, 1.0f};
    const f32 kValues[3] = {1.0f, 3.0f, 5.0f};
    for (u32 k = 0; k < 3; ++k) {
        astKeys[k].m_fTime = kTimes[k];
        astKeys[k].m_af_Value[0] = kValues[k];
    }
    PAR_st_Curve stCurve = {astKeys, 3, 3, 0, 0};
    // On the first key the first segment is taken: its keys share their
    // time, and the division by 0.000001 gives key 0, not a NaN.
    const std::pair<f32, f32> kCases[] = {{0.5f, 1.0f}, {0.25f, 1.0f}, {0.75f, 4.0f}, {1.0f, 5.0f}, {3.0f, 5.0f}};
    for (auto [t, f] : kCases)
        EXPECT_EQ(PAR_fn_fEvalCurveScalar(&stCurve, t), f) << t;
    // Only the count changes while all three keys stay in the array, so the result has to follow
    // the count: one key gives its value at any time, none gives 0.
    stCurve.m_ucCount = 1;
    EXPECT_EQ(PAR_fn_fEvalCurveScalar(&stCurve, 0.9f), 1.0f);
    stCurve.m_ucCount = 0;
    EXPECT_EQ(PAR_fn_fEvalCurveScalar(&stCurve, 0.9f), 0.0f);
}

TEST_F(PAR_Test, PackedViewsShareOneBlockWithTheColourKeysAligned)
{
    Generator g;
    g.materialRef = true;
    g.sizeB.keys[1].value = {6, 7};
    g.colorA.keys[1].value = {0.1f, 0.2f, 0.3f, 0.4f};
    g.velocityA.keys[1].value = {1, 2, 3};
    g.spinB.keys[1].value = {9};
    // With every bit set in the stored flags, the mode word shows which ones the reader keeps:
    // 0x000F0020, that is bit 5 and bits 16 to 19.
    g.direction.keys[0].flags = 0xFFFFFFFF;
    PAR_st_Generator* p = LoadOne(g, {.material = kMaterial});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_ulPackedSize, 488u);
    auto* pucBlock = static_cast<const u8*>(p->m_pPackedKeys);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pucBlock) % 16, 0u);
    EXPECT_EQ(p->m_ast_Views[PAR_e_ViewSizeA].m_pKeys, pucBlock);
    // The 16-byte alignment is needed by the colour keys alone, but the block's start has it too,
    // since an aligned offset helps only from an aligned base.
    for (u32 v : {PAR_e_ViewColorA, PAR_e_ViewColorB})
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p->m_ast_Views[v].m_pKeys) % 16, 0u) << v;
    for (u32 v = 0; v < PAR_C_ulViewCount; ++v)
        EXPECT_EQ(p->m_ast_Views[v].m_ulCount, 2u) << v;
    // Second keys: values then time.
    const auto Key = [&](u32 ulView, u32 ulBytes) {
        return reinterpret_cast<const f32*>(static_cast<const u8*>(p->m_ast_Views[ulView].m_pKeys) + ulBytes);
    };
    // A key's stride depends on its view. A size key is 2 values and a time, 12 bytes; velocity
    // takes 16 and spin 8.
    const f32* pf = Key(PAR_e_ViewSizeB, 12);
    EXPECT_EQ((std::vector<f32>(pf, pf + 3)), (std::vector<f32>{6, 7, 1}));
    // A colour key has 4 values and a time, 20 bytes, but the next one starts at 32, which keeps
    // the second key on a 16-byte boundary as well.
    pf = Key(PAR_e_ViewColorA, 32);
    EXPECT_EQ((std::vector<f32>(pf, pf + 5)), (std::vector<f32>{0.1f, 0.2f, 0.3f, 0.4f, 1}));
    pf = Key(PAR_e_ViewVelocityA, 16);
    EXPECT_EQ((std::vector<f32>(pf, pf + 4)), (std::vector<f32>{1, 2, 3, 1}));
    pf = Key(PAR_e_ViewSpinB, 8);
    EXPECT_EQ((std::vector<f32>(pf, pf + 2)), (std::vector<f32>{9, 1}));
    // The block may be larger than the part filled, but never smaller.
    EXPECT_LE(p->m_ulPackedUsed, p->m_ulPackedSize);
    EXPECT_EQ(p->m_ulModeWord, 0x000F0020u);
}

TEST_F(PAR_Test, ACapacityOfZeroBuildsNoViews)
{
    Generator g;
    g.materialRef = true;
    g.capacity = 0;
    PAR_st_Generator* p = LoadOne(g, {.material = kMaterial});
    ASSERT_NE(p, nullptr);
    // A capacity of zero is no load failure: the generator is returned, but without a block and
    // with a count of 0 in every view, so readers have to check the count before the pointer.
    EXPECT_EQ(p->m_pPackedKeys, nullptr);
    EXPECT_EQ(p->m_ulPackedSize, 0u);
    for (const PAR_st_CurveView& st : p->m_ast_Views)
        EXPECT_EQ(st.m_ulCount, 0u);
}

TEST_F(PAR_Test, TheForceFlagFollowsTheForceScales)
{
    struct Case {
        f32 fA, fB;
        u32 ulStored, ulRead;
    };
    // Bit 0x2 is worked out from the scales and not taken from the record. A scale of -1 sets it,
    // as any non-zero one does, and two zero scales clear it even when it was stored (0x402
    // becomes 0x400). Bit 0x400 passes through.
    const Case kCases[] = {{0, 0, 0, 0}, {0.5f, 0, 0, 2}, {0, -1, 0x400, 0x402}, {0, 0, 0x402, 0x400}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.ulStored + c.fA + c.fB);
        // The fixture is taken down and set up again so that each case loads its generator into a
        // fresh one.
        PAR_Test::TearDown();
        PAR_Test::SetUp();
        Generator g;
        g.materialRef = true;
        g.forceScaleA = c.fA;
        g.forceScaleB = c.fB;
        g.flags2 = c.ulStored;
        PAR_st_Generator* p = LoadOne(g, {.material = kMaterial});
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->m_ulFlags2, c.ulRead);
    }
}

TEST_F(PAR_Test, DroppingTheStoredCurvesKeepsTheViewsAndTheOccupiedSlotsRates)
{
    Generator child;
    child.materialRef = true;
    // The child is added before the parent is loaded, so that the key in slot 1 can be resolved
    // during that load.
    AddGenerator(kFirstChild, child, {.material = kMaterial});
    Generator g;
    g.materialRef = true;
    g.children.resize(2);
    g.children[1].present = 1;
    g.children[1].key = kFirstChild;
    g.children[1].rateA = FlatCurve({4});
    PAR_st_Generator* p = LoadOne(g, {.material = kMaterial});
    ASSERT_NE(p, nullptr);
    PAR_st_Generator* pstChild = p->m_ast_Children[1].m_pst_Child;
    ASSERT_NE(pstChild, nullptr);
    // Copied before the drop, so the pointer can be compared with the one left afterwards.
    const PAR_st_CurveView stView = p->m_ast_Views[PAR_e_ViewColorA];

    PAR_fn_vDropStoredCurves(p);
    // The drop goes down into the children: the parent and the generator in slot 1 both lose their
    // stored colour keys and are marked as packed.
    for (PAR_st_Generator* pst : {p, pstChild}) {
        EXPECT_EQ(pst->m_bCurvesPacked, 1);
        EXPECT_EQ(pst->m_st_ColorA.m_pst_Keys, nullptr);
        EXPECT_EQ(pst->m_st_ColorA.m_ucCount, 0);
    }
    EXPECT_EQ(p->m_ast_Views[PAR_e_ViewColorA].m_pKeys, stView.m_pKeys);
    EXPECT_EQ(p->m_ast_Views[PAR_e_ViewColorA].m_ulCount, 2u);
    // Slot 0 has no child and keeps no rate curve. The rate of slot 1 keeps its two stored keys,
    // even after a second drop.
    EXPECT_EQ(p->m_ast_Children[0].m_st_RateA.m_ucCount, 0);
    EXPECT_EQ(p->m_ast_Children[1].m_st_RateA.m_ucCount, 2);
    // A second drop changes nothing.
    PAR_fn_vDropStoredCurves(p);
    EXPECT_EQ(p->m_ast_Children[1].m_st_RateA.m_ucCount, 2);
}

}  // namespace
}  // namespace kova_test
