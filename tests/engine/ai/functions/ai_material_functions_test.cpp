// The material-change functions through the typed call: what each queues on
// the safe-data change list (kind, shader lists, payload), what they do at
// once, what a full list and a bad mode leave; and the fixed answers that
// push their records.
#include "engine/ai/functions/ai_material_functions.h"

#include "engine/foundation/eng_array.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/mat_material_flags.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/world/gao_safe_data.h"
#include "engine/world/gao_store.h"
#include "tests/engine/ai/functions/ai_engine_call.h"
#include "tests/engine/ai/functions/ai_pooled_target.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace kova_test {
namespace {

// Drives the material functions by id, with the material as the first cell and the other arguments
// as raw 32-bit words. Most tests then read the records each call left in the shared safe-data
// change list, while a few look at the material, its layer or the answer stack directly. One
// material and one list are set up per test. Applying the list empties it and drops the references
// its records hold, so tests that make several calls apply between them to start from an empty
// list.
constexpr u8 W = AI_C_ucKindWord;
using E = EngineCall;


class MaterialFunctions : public EngineCallTest {
protected:
    // The asserts stop a test body from running with a null list or material.
    void SetUp() override
    {
        EngineCallTest::SetUp();
        GAO_fn_vInitStore();
        ASSERT_TRUE(GAO_fn_bCreateSafeData());
        p = GAO_fn_pstGetSafeData();
        GAO_fn_vResetSafeData();
        m = MAT_fn_pstCreateMaterial(1);
        ASSERT_TRUE(m);
        // The baseline for the reference checks: 1 means no queued change holds the material, 2
        // means one does.
        m->m_uwRefCount = 1;  // the test's
    }
    void TearDown() override
    {
        // Must come first: queued records point at the material and live in the safe data, and
        // both are released below.
        GAO_fn_vApplyElementMaterials();  // gives the queue's references back
        MAT_fn_lReleaseMaterial(m);
        GAO_fn_vFreeSafeData();
        GAO_fn_vFreeStore();
        EngineCallTest::TearDown();
    }
    // The changes queued so far, each with its payload's words.
    struct Queued {
        GAO_st_SafeChange stChange;
        std::vector<u32> aulPayload;
    };
    // Walks the list by byte offset, as records vary in length. m_lPayload counts from the start
    // of the list, not from its record, and the next record starts where the payload ends: a
    // 16-byte payload at offset 32 puts it at 48. The bytes are copied out, so the result stays
    // valid after the list is applied.
    std::vector<Queued> Changes() const
    {
        std::vector<Queued> a;
        for (u32 ul = 0; ul < p->m_ulChangeUsed;) {
            Queued q;
            std::memcpy(&q.stChange, p->m_pChanges + ul, sizeof q.stChange);
            // Relies on payload sizes being whole words: the vector gets size / 4 elements, but
            // the copy below writes the full byte size.
            q.aulPayload.resize(q.stChange.m_uwPayloadSize / 4);
            std::memcpy(q.aulPayload.data(), p->m_pChanges + q.stChange.m_lPayload, q.stChange.m_uwPayloadSize);
            ul = u32(q.stChange.m_lPayload) + q.stChange.m_uwPayloadSize;
            a.push_back(q);
        }
        return a;
    }
    GAO_st_SafeData* p = nullptr;
    MAT_st_Material* m = nullptr;
};

TEST_F(MaterialFunctions, OpacityQueuesTheColourFactorAndMarksTranslucentMaterialsAtOnce)
{
    struct Case {
        f32 fAlpha;
        bool bBlended;
    };
    // 0.9883 is below 1 and must still leave the flag clear, so the blended test is not simply
    // "alpha under 1".
    for (const Case& c : {Case{1.0f, false}, Case{0.9883f, false}, Case{0.5f, true}}) {
        m->m_ucFlags = 0;
        EXPECT_EQ(Call()(1150, W, {E::Cell(m), E::Float(c.fAlpha)}).Word(), 1u) << c.fAlpha;
        const std::vector<Queued> a = Changes();
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(a[0].stChange.m_ucKind, GAO_C_ucChangeVertexW);
        EXPECT_EQ(a[0].stChange.m_ucFlags, 2);
        EXPECT_EQ(a[0].stChange.m_pstMaterial, m);
        EXPECT_EQ(a[0].aulPayload, (std::vector<u32>{E::Float(1), E::Float(1), E::Float(1), E::Float(c.fAlpha)}));
        // Checked before the list is applied, which shows that the call itself sets the flag and
        // not the queued change.
        EXPECT_EQ((m->m_ucFlags & MAT_C_ucBlended) != 0, c.bBlended) << c.fAlpha;
        GAO_fn_vApplyElementMaterials();
    }
}

TEST_F(MaterialFunctions, AChangeThatDoesNotFitIsDroppedWithItsReference)
{
    // Fakes a full list by moving only the used mark. There are no real records behind it, so
    // Changes() must not be called until the mark is reset.
    p->m_ulChangeUsed = p->m_ulChangeCapacity;
    EXPECT_EQ(Call()(1150, W, {E::Cell(m), E::Float(1.0f)}).Word(), 0u);
    EXPECT_EQ(m->m_uwRefCount, 1);
    EXPECT_EQ(p->m_ulChangeUsed, p->m_ulChangeCapacity);
    // Needed before the null case, since a full list would also answer 0 and hide the reason. It
    // also keeps TearDown from applying records that were never written.
    p->m_ulChangeUsed = 0;
    // A null material queues nothing.
    EXPECT_EQ(Call()(1151, W, {0, 1, 2, 3, 4}).Word(), 0u);
    EXPECT_EQ(p->m_ulChangeUsed, 0u);
}

TEST_F(MaterialFunctions, EachChangeQueuesItsKindListsAndPayload)
{
    struct Case {
        u16 uwId;
        std::vector<u32> aulArguments;
        u8 ucKind, ucFlags;
        std::vector<u32> aulPayload;
    };
    // Some payloads differ from their arguments: 1156 gets 0x301 and queues 1, dropping the higher
    // bits; 1160 adds a fourth word of 1.0; 1157 adds a 0 after its two words.
    const Case aCases[] = {
        {1151, {5, 6, 7, 8}, GAO_C_ucChangeParam2, 2, {5, 6, 7, 8}},
        {1152, {5, 6, 7, 8}, GAO_C_ucChangeColour, 3, {5, 6, 7, 8}},
        {1160, {5, 6, 7}, GAO_C_ucChangeParam6, 1, {5, 6, 7, E::Float(1.0f)}},
        {1156, {0x301, 9, 10}, GAO_C_ucChangeUVOffset, 0, {1, 9, 10}},
        {1157, {2, 9}, GAO_C_ucChangeUVRotation, 0, {2, 9, 0}},
        {1158, {3, 9, 10}, GAO_C_ucChangeUVScale, 0, {3, 9, 10}},
    };
    for (const Case& c : aCases) {
        std::vector<u32> aulCells{E::Cell(m)};
        aulCells.insert(aulCells.end(), c.aulArguments.begin(), c.aulArguments.end());
        Call()(c.uwId, W, aulCells);
        std::vector<Queued> a = Changes();
        ASSERT_EQ(a.size(), 1u) << c.uwId;
        EXPECT_EQ(a[0].stChange.m_ucKind, c.ucKind) << c.uwId;
        EXPECT_EQ(a[0].stChange.m_ucFlags, c.ucFlags) << c.uwId;
        // Has to precede the resize, which would pad a short payload with zeros: 1157 queuing only
        // {2, 9} would grow to {2, 9, 0} and pass.
        ASSERT_GE(a[0].aulPayload.size(), c.aulPayload.size()) << c.uwId;
        a[0].aulPayload.resize(c.aulPayload.size());  // the rest is the rounding's
        EXPECT_EQ(a[0].aulPayload, c.aulPayload) << c.uwId;
        // The queued record holds one reference beside the test's own; applying the list gives it
        // back.
        EXPECT_EQ(m->m_uwRefCount, 2) << c.uwId;
        GAO_fn_vApplyElementMaterials();
        EXPECT_EQ(m->m_uwRefCount, 1) << c.uwId;
    }
}

TEST_F(MaterialFunctions, RenderTargetBindingMapsItsModeAndRefusesUnknownOnes)
{
    // Mode 3 binds as 6, with the flag in bit 31; no pool: no target.
    EXPECT_TRUE(Call()(1155, W, {E::Cell(m), 7, 3, 1}).Bool());
    std::vector<Queued> a = Changes();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].stChange.m_ucKind, GAO_C_ucChangeLayerTexture);
    GAO_st_SafeTexturePayload st;
    std::memcpy(&st, a[0].aulPayload.data(), sizeof st);
    EXPECT_EQ(st.m_pstTexture, nullptr);
    EXPECT_EQ(st.m_ulSlot, 0x80000006u);
    // Empties the list, so that the last check sees only what the refused mode 4 might have
    // queued.
    GAO_fn_vApplyElementMaterials();
    EXPECT_FALSE(Call()(1155, W, {E::Cell(m), 0, 4, 0}).Bool());
    EXPECT_TRUE(Changes().empty());
}

// A material bound to a script's target holds it, queued and then in its
// layer: the script's give-back is taken but waits, the target staying out
// of the pool, until the layer is given another texture or the material goes.
TEST_F(MaterialFunctions, AScriptsTargetIsGivenBackOnlyOnceTheMaterialLetsGoOfIt)
{
    struct Case {
        const char* name;
        void (*letGo)(EngineCall&, MAT_st_Material*);
    };
    // Each function must end by releasing the material, as the loop does not. Index 300 lies
    // outside the pool of one target, which is how the first case clears the layer.
    static constexpr Case kCases[] = {
        {"its layer given no texture", [](EngineCall& c, MAT_st_Material* mm) {
             EXPECT_TRUE(c(1155, W, {E::Cell(mm), 300, 0, 0}).Bool());
             GAO_fn_vApplyElementMaterials();
             MAT_fn_lReleaseMaterial(mm);
         }},
        {"the material released", [](EngineCall&, MAT_st_Material* mm) { MAT_fn_lReleaseMaterial(mm); }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        GDRV_st_RenderTargetPool* pstPool = nullptr;
        TEX_st_RenderTarget* pstTarget = nullptr;
        // An ASSERT failing inside the helper only returns from the helper; this wrapper ends the
        // test too, before the null pointers are used.
        ASSERT_NO_FATAL_FAILURE(kova_test::MakePoolOfOneTarget(&pstPool, &pstTarget));
        GDRV_fn_vLendToScript(0);
        MAT_st_Material* mm = MAT_fn_pstCreateMaterial(1);
        ASSERT_TRUE(mm);
        mm->m_uwRefCount = 1;  // the test's
        const auto inPool = [pstPool] { return kova_test::IndexBackInPool(pstPool, 0); };
        EXPECT_TRUE(Call()(1155, W, {E::Cell(mm), 0, 0, 0}).Bool());
        EXPECT_EQ(Call()(1980, W, {0}).Word(), 1u) << "a give-back that waits answered as refused";
        EXPECT_FALSE(inPool()) << "given back under the queued change";
        // Moves the hold on the target from the queued change to the material's layer, the second
        // place that must keep it out of the pool.
        GAO_fn_vApplyElementMaterials();
        EXPECT_EQ(Call()(1980, W, {0}).Word(), 1u);
        EXPECT_FALSE(inPool()) << "given back under the material's layer";
        c.letGo(Call(), mm);
        // The pool is looked at only after this repeated give-back, so the test does not settle
        // whether letting go or this call returns the target.
        EXPECT_EQ(Call()(1980, W, {0}).Word(), 1u) << "refused after the material let go of it";
        EXPECT_TRUE(inPool()) << "not given back after the material let go of it";
        GDRV_fn_vReleaseRenderTargetPool(pstPool);
    }
}

// An index a script gave back names a target nobody draws into for the
// layer, and the next acquire of its size would hand it on: the binding is
// refused and nothing is queued.
TEST_F(MaterialFunctions, ALayerIsNotBoundToATargetTheScriptGaveBack)
{
    GDRV_st_RenderTargetPool* pstPool = nullptr;
    TEX_st_RenderTarget* pstTarget = nullptr;
    ASSERT_NO_FATAL_FAILURE(kova_test::MakePoolOfOneTarget(&pstPool, &pstTarget));
    GDRV_fn_vLendToScript(0);
    // Nothing holds the target yet, so this give-back takes effect at once; the refusal below
    // depends on it.
    ASSERT_EQ(Call()(1980, W, {0}).Word(), 1u);
    MAT_st_Material* mm = MAT_fn_pstCreateMaterial(1);
    ASSERT_TRUE(mm);
    mm->m_uwRefCount = 1;  // the test's
    EXPECT_FALSE(Call()(1155, W, {E::Cell(mm), 0, 0, 0}).Bool());
    EXPECT_EQ(TEX_fn_uwTextureHolders(&pstTarget->m_stTexture), 1u) << "a queued change holds a target given back";
    // Clears a change queued by mistake before the material and the pool it would name are
    // released.
    GAO_fn_vApplyElementMaterials();
    MAT_fn_lReleaseMaterial(mm);
    GDRV_fn_vReleaseRenderTargetPool(pstPool);
}

TEST_F(MaterialFunctions, PointTablesWriteBothParametersOfTheFirstLayer)
{
    // The last entries are divisors: 2 and 4 for the first table, 0.5 for the second. Entry 0
    // becomes 1 / 2 = 0.5, entry 13 becomes 14 / 4 = 3.5, and entry 6 of the second becomes 7 /
    // 0.5 = 14. The divisors themselves are stored unchanged.
    std::vector<f32> afA(16), afB(8);
    for (u32 i = 0; i < 14; ++i)
        afA[i] = f32(i + 1);
    afA[14] = 2.0f;
    afA[15] = 4.0f;
    for (u32 i = 0; i < 7; ++i)
        afB[i] = f32(i + 1);
    afB[7] = 0.5f;
    // A non-zero mark, so that the 0 an accepted call writes can be told from a field left alone.
    m->m_pstLayers[0].m_aulExtra[1] = 9;
    Call()(1161, W, {E::Cell(m), E::Cell(Call().Block(afA)), E::Cell(Call().Block(afB))});
    const MAT_st_ParamEntry* pVS = MAT_fn_pstFindVSParam(&m->m_pstLayers[0], 8);
    const MAT_st_ParamEntry* pPS = MAT_fn_pstFindPSParam(&m->m_pstLayers[0], 7);
    ASSERT_TRUE(pVS && pVS->m_pfRaw && pPS && pPS->m_pfRaw);
    EXPECT_EQ(pVS->m_pfRaw[0], 0.5f);   // 1 / w
    EXPECT_EQ(pVS->m_pfRaw[13], 3.5f);  // 14 / h
    EXPECT_EQ(pVS->m_pfRaw[14], 2.0f);
    EXPECT_EQ(pVS->m_pfRaw[15], 4.0f);
    EXPECT_EQ(pPS->m_pfRaw[6], 14.0f);  // 7 / c
    EXPECT_EQ(pPS->m_pfRaw[7], 0.5f);
    EXPECT_EQ(m->m_pstLayers[0].m_ulFlags, 1u << 24);
    EXPECT_EQ(m->m_pstLayers[0].m_aulExtra[1], 0u);
    EXPECT_TRUE(Changes().empty());
    // Tables shorter than 16 and 8 numbers would be read past their blocks.
    m->m_pstLayers[0].m_aulExtra[1] = 9;
    // Seven numbers is too short for either table. Each call below passes one short table and one
    // good one, so both lengths must be checked for the mark of 9 to survive.
    const std::vector<f32> afShort(7, 1.0f);
    Call()(1161, W, {E::Cell(m), E::Cell(Call().Block(afShort)), E::Cell(Call().Block(afB))});
    Call()(1161, W, {E::Cell(m), E::Cell(Call().Block(afA)), E::Cell(Call().Block(afShort))});
    EXPECT_EQ(m->m_pstLayers[0].m_aulExtra[1], 9u) << "refused";
}

TEST_F(MaterialFunctions, CloneMakesANewInstance)
{
    auto* pClone = static_cast<MAT_st_Material*>(Trov::CellToPointer(Call()(1159, W, {E::Cell(m)}).Word()));
    ASSERT_NE(pClone, nullptr);
    EXPECT_NE(pClone, m);
    EXPECT_EQ(pClone->m_ucLayerCount, m->m_ucLayerCount);
    // The clone is a separate instance that TearDown does not know of, so it is released here.
    MAT_fn_lReleaseMaterial(pClone);
    EXPECT_EQ(Call()(1159, W, {0}).Word(), 0u);
}

TEST_F(MaterialFunctions, FixedAnswersPushTheirRecords)
{
    struct Case {
        u16 uwId;
        std::vector<u32> aulRecord;
    };
    const Case aCases[] = {
        {2709, {0, 0}},
        {2720, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
        {2742, {1, 0, 1}},
    };
    for (const Case& c : aCases) {
        // The answer is a record on the stack with its size in bytes on top: {1, 0, 1} is followed
        // by 12. Word() reads that size, and popping it leaves the record alone to compare.
        CallResult r = Call()(c.uwId, W, {});
        EXPECT_EQ(r.Word(), c.aulRecord.size() * 4) << c.uwId;
        r.m_aulStack.pop_back();
        EXPECT_EQ(r.m_aulStack, c.aulRecord) << c.uwId;
    }
    CallResult r = Call()(2735, W, {});
    // Seven record words and the size, 7 * 4 = 28. The seventh word is a pointer cell, so it is
    // followed rather than compared as a number.
    ASSERT_EQ(r.m_aulStack.size(), 8u);
    EXPECT_EQ(r.Word(), 28u);
    EXPECT_EQ(std::vector<u32>(r.m_aulStack.begin(), r.m_aulStack.begin() + 6), (std::vector<u32>{0, 0, 1, 0, 1, 0}));
    const char* sz = static_cast<const char*>(Trov::CellToPointer(r.m_aulStack[6]));
    ASSERT_NE(sz, nullptr);
    EXPECT_EQ(std::memcmp(sz, std::vector<char>(16, 0).data(), 16), 0);
}

TEST_F(MaterialFunctions, StoredValueStartsAsNoneAgainAfterTheNoneRecord)
{
    // The stored value outlives the call that sets it. Reading 5 back first proves that the later
    // 0xFFFF comes from 2720 resetting it, and not from a store that never happened.
    Call()(2722, W, {5});
    EXPECT_EQ(Call()(2723, W, {}).Word(), 5u);
    Call()(2720, W, {});
    EXPECT_EQ(Call()(2723, W, {}).Word(), 0xFFFFu);
    EXPECT_EQ(Call()(2725, W, {}).Word(), 6u);
}

}  // namespace
}  // namespace kova_test
