// The light record's life: its creation values, the flag rules, the copy
// and the cube-map holder a chain of linked kind-4 lights shares.
#include "engine/effects/lgt_light.h"
#include "engine/foundation/eng_array.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/foundation/eng_curve.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "trov/core/trov_memory.h"

#include <gtest/gtest.h>

#include "tests/common/full_count_cases.h"

#include <functional>

namespace kova_test {
namespace {

// Checks how a light is created, how its flags depend on its kind, how the cube-map holder is
// found along a chain of links, and what a copy takes over. LightOwner frees its light at the end
// of a scope, but first drops the linked object without releasing it, so a test that gave the
// light a counted object must release that itself. Objects and curves are lent to a source light
// by plain pointer and taken back before it is freed. Tests that create objects set up the store
// first and free it last.
struct LightOwner {
    LGT_st_Light* pLight = LGT_fn_pstCreateLight();
    ~LightOwner()
    {
        // Linked objects here are the test's own, not the store's.
        if (pLight)
            pLight->m_pstLinkedObject = nullptr;
        LGT_fn_vFreeLight(pLight);
    }
};

TEST(Light, CreationValues)
{
    LightOwner o;
    ASSERT_NE(o.pLight, nullptr);
    const LGT_st_Light& l = *o.pLight;
    EXPECT_EQ(l.m_ucGroup, 2);
    // A new light has no frame row yet; LGT_fn_vPrepareLight hands it one.
    EXPECT_EQ(l.m_uwFrameRow, LGT_C_uwNoFrameRow);
    EXPECT_FLOAT_EQ(l.m_fIntensity, 1.0f);
    EXPECT_FLOAT_EQ(l.m_fRangeEnd, 4.0f);
    EXPECT_FLOAT_EQ(l.m_fBoundsRange, 4.0f);
    EXPECT_FLOAT_EQ(l.m_fShadowFadeEnd, 800.0f);
    EXPECT_FLOAT_EQ(l.m_fFadeEnd, 600000.0f);
    EXPECT_EQ(l.m_uwInitMark, 0xAAAA);
    EXPECT_EQ(l.m_uwPackedIntensity, 0x7C00);  // 1.0 packed
    EXPECT_EQ(l.m_uwShadowMapParam, 256);
    EXPECT_EQ(l.m_lCubeMapParam, -1);
    EXPECT_EQ(l.m_ucMask, 15);
}

// Each block uses a light of its own, because the outcome depends on the kind and on the flags set
// before.
TEST(Light, FlagRules)
{
    {
        LightOwner o;
        o.pLight->m_ucKind = LGT_C_ucKindSpot;
        // A spot light cannot be the sun: that flag is dropped and the other one kept, and the
        // group and the shadow distance stay as created.
        LGT_fn_vSetLightFlags(o.pLight, LGT_C_uwSun | LGT_C_uwBackLists);
        EXPECT_EQ(o.pLight->m_uwFlags, LGT_C_uwBackLists);
        EXPECT_EQ(o.pLight->m_ucGroup, 2);
        EXPECT_EQ(o.pLight->m_uwShadowDistance, 0);
    }
    {
        LightOwner o;
        o.pLight->m_ucKind = LGT_C_ucKindDirectional;
        // On a directional light the same function does more than store the flags: it moves the
        // light to group 1 and sets both shadow distances to a packed 200.
        LGT_fn_vSetLightFlags(o.pLight, LGT_C_uwShadowSun);
        u16 uwPacked200 = 0;
        // Packing the expected value with the engine's own function allows the words to be
        // compared exactly.
        MTH_fn_vFloatToUFloat16(&uwPacked200, 200.0f);
        EXPECT_EQ(o.pLight->m_uwFlags, LGT_C_uwShadowSun);
        EXPECT_EQ(o.pLight->m_ucGroup, 1);
        EXPECT_EQ(o.pLight->m_uwShadowDistance, uwPacked200);
        EXPECT_EQ(o.pLight->m_uwBaseShadowDistance, uwPacked200);
    }
    {
        LightOwner o;
        o.pLight->m_ucKind = LGT_C_ucKindPoint;
        LGT_fn_vSetLightFlags(o.pLight, LGT_C_uwBackLists | LGT_C_uwDrawMarked);
        int a = 0, b = 0;
        // Both lists need an entry so that emptying them can be seen. They store bare pointers, so
        // two local ints will do.
        ASSERT_TRUE(ENG_fn_bArrayPushPointer(&o.pLight->m_stVisuals, &a));
        ASSERT_TRUE(ENG_fn_bArrayPushPointer(&o.pLight->m_stValues, &b));
        // The back lists are no longer asked for, so both arrays are emptied. DrawMarked is asked
        // for again, yet it does not stay without them.
        LGT_fn_vSetLightFlags(o.pLight, LGT_C_uwDrawMarked | LGT_C_uwEnabled);
        EXPECT_EQ(o.pLight->m_uwFlags, LGT_C_uwEnabled);
        EXPECT_EQ(o.pLight->m_stVisuals.m_pData, nullptr);
        EXPECT_EQ(o.pLight->m_stValues.m_ulCount, 0u);
    }
}

// Links first to middle to last through the objects' extended blocks. The holder wanted is the one
// at the end of the chain.
TEST(Light, CubeMapHolderFollowsLinkedKind4Lights)
{
    LightOwner first, middle, last;
    for (LGT_st_Light* p : {first.pLight, middle.pLight, last.pLight})
        p->m_ucKind = LGT_C_ucKindSearched;
    last.pLight->m_pstCubeMapHolder = LGT_fn_pstCreateCubeMapHolder();
    // The middle light gets a holder as well, to show that the search passes over it.
    middle.pLight->m_pstCubeMapHolder = LGT_fn_pstCreateCubeMapHolder();
    GAO_st_ExtendedBlock stMiddleExt{}, stLastExt{};
    stMiddleExt.m_pstLight = middle.pLight;
    stLastExt.m_pstLight = last.pLight;
    GAO_st_GameObject stMiddle{}, stLast{};
    stMiddle.m_pstExtended = &stMiddleExt;
    stLast.m_pstExtended = &stLastExt;
    first.pLight->m_pstLinkedObject = &stMiddle;
    middle.pLight->m_pstLinkedObject = &stLast;

    // From the first light two links are followed. The last light has no link and so answers with
    // its own holder.
    EXPECT_EQ(LGT_fn_pstGetCubeMapSet(first.pLight), last.pLight->m_pstCubeMapHolder);
    EXPECT_EQ(LGT_fn_pstGetCubeMapSet(last.pLight), last.pLight->m_pstCubeMapHolder);
    // With a point light at the end there is no result, although that light still has a holder and
    // so does the middle one.
    last.pLight->m_ucKind = LGT_C_ucKindPoint;
    EXPECT_EQ(LGT_fn_pstGetCubeMapSet(first.pLight), nullptr);
    // A chain that loops back has no last light.
    last.pLight->m_ucKind = LGT_C_ucKindSearched;
    GAO_st_ExtendedBlock stFirstExt{};
    stFirstExt.m_pstLight = first.pLight;
    GAO_st_GameObject stFirst{};
    stFirst.m_pstExtended = &stFirstExt;
    // This closes the ring first, middle, last, first, in which following the links alone would go
    // on forever.
    last.pLight->m_pstLinkedObject = &stFirst;
    EXPECT_EQ(LGT_fn_pstGetCubeMapSet(first.pLight), nullptr);
    // The objects were declared after the lights' owners and so are destroyed before them;
    // clearing the links leaves no light pointing at a dead object.
    first.pLight->m_pstLinkedObject = middle.pLight->m_pstLinkedObject = last.pLight->m_pstLinkedObject = nullptr;
}

TEST(Light, CopyTakesTheRecordsValuesNotItsSlot)
{
    LightOwner src, dst;
    src.pLight->m_ucKind = LGT_C_ucKindSpot;
    src.pLight->m_fOuterAngle = 1.5f;
    src.pLight->m_astDayKey[4].m_fIntensity = 3.0f;
    // The source's 3 must not arrive: the destination keeps the 15 it was created with.
    src.pLight->m_ucMask = 3;
    // A row belongs to one light's place in the table, so the destination's 7 has to survive the
    // copy.
    dst.pLight->m_uwFrameRow = 7;
    MTH_st_Matrix stSrcPlace{}, stDstPlace{};
    stSrcPlace.m[3][0] = 5.0f;
    // Both lights have a placement, which separates the pointer from the matrix behind it: the
    // destination keeps its own pointer, and the 5.0 is copied into its matrix.
    src.pLight->m_pPlacement = &stSrcPlace;
    dst.pLight->m_pPlacement = &stDstPlace;
    LGT_fn_pstCopyLight(nullptr, dst.pLight, src.pLight);
    EXPECT_EQ(dst.pLight->m_ucKind, LGT_C_ucKindSpot);
    EXPECT_FLOAT_EQ(dst.pLight->m_fOuterAngle, 1.5f);
    EXPECT_FLOAT_EQ(dst.pLight->m_astDayKey[4].m_fIntensity, 3.0f);
    EXPECT_EQ(dst.pLight->m_ucMask, 15);
    EXPECT_EQ(dst.pLight->m_uwFrameRow, 7);
    EXPECT_EQ(dst.pLight->m_pPlacement, &stDstPlace);
    EXPECT_FLOAT_EQ(stDstPlace.m[3][0], 5.0f);
}

// A copy whose linked object or intensity curve has a full count goes
// without it: the count stays where it was (never 0, which the next release
// would free under every other holder), the others keep what they held, and
// the last release still frees it.
TEST(Light, ACopyTakesNoHolderPastAFullCount)
{
    GAO_fn_vInitStore();
    using kova_test::Case;
    using kova_test::Seen;
    // Builds a case for an object that reaches the copy in one of two ways: linked to the source,
    // or passed as the first argument for a searched light. The inner function takes the starting
    // count and reports what it saw.
    auto objectCase = [](bool bSearched) {
        return [bSearched](u16 uwStart) {
            GAO_st_GameObject* o = GAO_fn_pstNewGameObject();
            // Setting the count directly stands in for having that many real holders.
            o->m_uwRefCount = uwStart;
            Seen stSeen{o, nullptr, 0, 0};
            {
                LightOwner src, dst;
                if (bSearched)
                    src.pLight->m_ucKind = LGT_C_ucKindSearched;
                else
                    src.pLight->m_pstLinkedObject = o;  // lent
                LGT_fn_pstCopyLight(bSearched ? o : nullptr, dst.pLight, src.pLight);
                stSeen.m_pHeld = dst.pLight->m_pstLinkedObject;
                stSeen.m_uwWhileHeld = o->m_uwRefCount;
                // The source had the object on loan and took no count for it, so its pointer is
                // cleared without a release.
                src.pLight->m_pstLinkedObject = nullptr;
                // LightOwner would drop this link without giving the count back, so a reference
                // the copy took is released here. At a full count the copy took none, and there is
                // nothing to release.
                if (dst.pLight->m_pstLinkedObject)
                    GAO_fn_lRelease(dst.pLight->m_pstLinkedObject, 0);
                dst.pLight->m_pstLinkedObject = nullptr;
            }
            stSeen.m_uwAfter = o->m_uwRefCount;
            EXPECT_TRUE(GAO_fn_bIsValidObject(o));
            // Whatever the starting count was, one holder is left now, so the next release must
            // free the object.
            o->m_uwRefCount = 1;
            GAO_fn_lRelease(o, 0);
            EXPECT_FALSE(GAO_fn_bIsValidObject(o)) << "the last release frees it";
            return stSeen;
        };
    };
    const Case cases[] = {
        {"its linked object", objectCase(false)},
        {"the object a searched light is given", objectCase(true)},
        {"its intensity curve",
         [](u16 uwStart) {
             auto* v = ENG_fn_pNewZeroed16<MTH_st_SharedAnimValue>();
             v->m_uwRefCount = uwStart;
             Seen stSeen{v, nullptr, 0, 0};
             {
                 LightOwner src, dst;
                 src.pLight->m_pstIntensityCurve = v;  // lent
                 LGT_fn_pstCopyLight(nullptr, dst.pLight, src.pLight);
                 // Taken back before the source is freed, or its release would count against a
                 // curve it had on loan. The destination keeps its link, and its reference goes
                 // when its owner frees the light.
                 src.pLight->m_pstIntensityCurve = nullptr;
                 stSeen.m_pHeld = dst.pLight->m_pstIntensityCurve;
                 stSeen.m_uwWhileHeld = v->m_uwRefCount;
             }
             stSeen.m_uwAfter = v->m_uwRefCount;
             v->m_uwRefCount = 1;
             MTH_fn_lReleaseAnimValue(v);  // the last holder frees it
             return stSeen;
         }},
    };
    kova_test::CheckFullCounts(cases);
    // The store is freed after the last case, since the object cases create and release their
    // objects in it.
    GAO_fn_vFreeStore();
}

// A light copied from one whose linked object and intensity curve have full
// counts: a destination that already holds them keeps them, one that holds
// others keeps its own, and every count stays where it was.
TEST(Light, ACopyKeepsWhatTheDestinationAlreadyHeldAtAFullCount)
{
    GAO_fn_vInitStore();
    for (const bool bSame : {true, false}) {
        SCOPED_TRACE(bSame ? "the same object and curve" : "its own object and curve");
        GAO_st_GameObject* o = GAO_fn_pstNewGameObject();
        auto* v = ENG_fn_pNewZeroed16<MTH_st_SharedAnimValue>();
        // With bSame set, these are second names for the object and the curve the source holds.
        GAO_st_GameObject* pOwnObject = bSame ? o : GAO_fn_pstNewGameObject();
        auto* pOwnCurve = bSame ? v : ENG_fn_pNewZeroed16<MTH_st_SharedAnimValue>();
        // 0xFFFF is the most a 16-bit count can hold; one more would wrap it to 0.
        o->m_uwRefCount = 0xFFFF;
        v->m_uwRefCount = 0xFFFF;
        // In the shared case these writes would overwrite the full counts set just above.
        if (!bSame) {
            pOwnObject->m_uwRefCount = 1;  // the destination's
            pOwnCurve->m_uwRefCount = 1;
        }
        {
            LightOwner src, dst;
            src.pLight->m_pstLinkedObject = o;  // lent
            src.pLight->m_pstIntensityCurve = v;
            dst.pLight->m_pstLinkedObject = pOwnObject;  // one of the holders
            dst.pLight->m_pstIntensityCurve = pOwnCurve;
            LGT_fn_pstCopyLight(nullptr, dst.pLight, src.pLight);
            EXPECT_EQ(dst.pLight->m_pstLinkedObject, pOwnObject) << "the destination held the object before the copy";
            EXPECT_EQ(dst.pLight->m_pstIntensityCurve, pOwnCurve) << "the destination held the curve before the copy";
            EXPECT_EQ(o->m_uwRefCount, 0xFFFF);
            EXPECT_EQ(v->m_uwRefCount, 0xFFFF);
            // (A count is read only while the destination still holds its thing.)
            if (dst.pLight->m_pstLinkedObject == pOwnObject) {
                // A destination that kept its own object leaves its count at 1; a shared one stays
                // at 0xFFFF, with nothing added or taken off.
                EXPECT_EQ(pOwnObject->m_uwRefCount, bSame ? 0xFFFF : 1);
            }
            if (dst.pLight->m_pstIntensityCurve == pOwnCurve) {
                EXPECT_EQ(pOwnCurve->m_uwRefCount, bSame ? 0xFFFF : 1);
            }
            src.pLight->m_pstLinkedObject = nullptr;
            src.pLight->m_pstIntensityCurve = nullptr;
            // In the shared case the object and the curve are released by hand further down, so
            // the destination must let go of them here or freeing it would release the curve as
            // well.
            if (bSame) {
                dst.pLight->m_pstLinkedObject = nullptr;
                dst.pLight->m_pstIntensityCurve = nullptr;
            }
        }  // the destination's curve goes with it
        // LightOwner drops the object without releasing it, so the destination's own one is
        // released here. The validity check comes first in case the copy has already let it go.
        if (!bSame && GAO_fn_bIsValidObject(pOwnObject))
            GAO_fn_lRelease(pOwnObject, 0);
        // The full count is set to 1 so that a single release is the last one; the object below is
        // handled the same way.
        v->m_uwRefCount = 1;
        MTH_fn_lReleaseAnimValue(v);
        o->m_uwRefCount = 1;
        GAO_fn_lRelease(o, 0);
    }
    GAO_fn_vFreeStore();
}

}  // namespace
}  // namespace kova_test
