// Instances brought up to date from their templates after load: what they
// take of the template by identity bit, their placement, their level of
// detail, the order along a chain of templates, and the case without the
// owner's record.
#include "engine/world/eng_state.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_instance_update.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "engine/world/gao_templates.h"
#include "engine/world/wor_match_table.h"
#include "engine/world/wor_module_calls.h"
#include "tests/engine/world/match_update_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

class InstanceUpdate : public kova_test::MatchUpdateTest {
protected:
    // The owner's record of a template.
    WOR_st_MatchShare* Owner(GAO_st_GameObject* pTemplate, u8 ucLevels = 1)
    {
        WOR_st_MatchShare* s = WOR_fn_pAddShareRecord(ENG_fn_pstGetEngineState());
        s->m_pstModel = pTemplate;
        ++pTemplate->m_uwRefCount;
        s->m_ucLengthPlusOne = ucLevels;
        return s;
    }
    static void Place(GAO_st_GameObject* o, f32 x)
    {
        const MTH_st_Vector3 p{x, 0, 0};
        GAO_fn_vSetGlobalPosition(o, &p);
    }
};

TEST_F(InstanceUpdate, WithoutTheOwnersRecordBothKeepOnlyTheInstanceBits)
{
    GAO_st_GameObject* t = New(GAO_C_ulPlacement | GAO_C_ulVisual | GAO_C_ulMaskBlock | GAO_C_ulAI);
    GAO_st_GameObject* i = New(GAO_C_ulPlacement | GAO_C_ulMaskBlock);
    WOR_st_MatchInstance* r = Instance(i, t);
    GAO_fn_vUpdateInstanceFromTemplate(i, r, nullptr);
    // (The AI keeps the extended block it lives in.)
    for (GAO_st_GameObject* o : {t, i})
        EXPECT_EQ(o->m_ulIdentityFlags & ~(GAO_C_ulInstanceIdentityMask | GAO_C_ulExtended), 0u)
            << std::hex << o->m_ulIdentityFlags;
    EXPECT_EQ(t->m_ulIdentityFlags & GAO_C_ulAI, GAO_C_ulAI);
    EXPECT_EQ(t->m_pstVisual, nullptr);
}

TEST_F(InstanceUpdate, PlacementByWhoIsPlaced)
{
    struct Case {
        const char* name;
        u32 instance, model;
        u32 placedAfter;  // the placement bits the instance ends with
    };
    const Case cases[] = {
        {"neither placed", GAO_C_ulMaskBlock, GAO_C_ulMaskBlock, 0},
        {"both, the template by a matrix", GAO_C_ulPlacement, GAO_C_ulPlacement | GAO_C_ulMatrix,
         GAO_C_ulPlacement | GAO_C_ulMatrix},
        {"only the template", 0, GAO_C_ulPlacement | GAO_C_ulSecondPlacement,
         GAO_C_ulPlacement | GAO_C_ulSecondPlacement},
        {"only the instance", GAO_C_ulPlacement, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GAO_st_GameObject* t = New(c.model);
        GAO_st_GameObject* i = New(c.instance);
        if (c.instance & GAO_C_ulPlacement)
            Place(i, 7.0f);
        WOR_st_MatchInstance* r = Instance(i, t);
        GAO_fn_vUpdateInstanceFromTemplate(i, r, Owner(t));
        EXPECT_EQ(i->m_ulIdentityFlags & GAO_C_ulPlacementBits, c.placedAfter);
        EXPECT_EQ(t->m_ulIdentityFlags & GAO_C_ulPlacementBits, c.model & GAO_C_ulPlacementBits);
        // Where both are placed the instance stays where it was.
        if ((c.instance & c.model & GAO_C_ulPlacement) != 0) {
            const MTH_st_Matrix* m = GAO_fn_pstGetMatrix(i);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->m[3][0], 7.0f);
        }
    }
}

TEST_F(InstanceUpdate, TheInstanceTakesTheTemplatesBlocksKindAndState)
{
    GAO_st_GameObject* t = New(GAO_C_ulPlacement | GAO_C_ulMaskBlock | GAO_C_ulDeflector);
    t->m_pstMaskBlock->m_uwMask = 0x1234;
    t->m_ucKind = 227;
    GAO_fn_vSetStateFlags(t, 0x0024);
    GAO_st_GameObject* i = New(GAO_C_ulPlacement);
    GAO_fn_vSetStateFlags(i, 0x8000);
    WOR_st_MatchInstance* r = Instance(i, t);
    GAO_fn_vUpdateInstanceFromTemplate(i, r, Owner(t));
    EXPECT_EQ(i->m_ulIdentityFlags & (GAO_C_ulMaskBlock | GAO_C_ulDeflector), GAO_C_ulMaskBlock | GAO_C_ulDeflector);
    ASSERT_NE(i->m_pstMaskBlock, nullptr);
    EXPECT_EQ(i->m_pstMaskBlock->m_uwMask, 0x1234);
    EXPECT_EQ(i->m_ucKind, 227);
    EXPECT_EQ(i->m_uwStateFlags & 0x8000, 0x8000) << "bit 15 stays the instance's";
    EXPECT_EQ(i->m_uwStateFlags & 0x0004, 0x0004);
}

// Effect lists made by the identity change are empty: the instance's is
// replaced by a clone of the template's list (which names the template
// whose elements the clone takes), and the empty one is freed.
namespace lists {
alignas(16) unsigned char s_aucLists[4][512];
u32 s_ulMade = 0;
const PAR_st_EffectList* s_pClonedFrom = nullptr;
std::vector<const PAR_st_EffectList*> s_vFreed;
PAR_st_EffectList* Make(u32)
{
    return reinterpret_cast<PAR_st_EffectList*>(s_aucLists[s_ulMade++ % 4]);
}
PAR_st_EffectList* Clone(PAR_st_EffectList* p)
{
    s_pClonedFrom = p;
    return Make(0);
}
void Free(PAR_st_EffectList* p)
{
    s_vFreed.push_back(p);
}
}  // namespace lists

TEST_F(InstanceUpdate, TheInstancesEffectListIsRebuiltFromTheTemplates)
{
    const WOR_st_EffectsCalls saved = WOR_g_stEffectsCalls;
    WOR_st_EffectsCalls effects = saved;
    effects.m_pfnCreateEffectList = &lists::Make;
    effects.m_pfnCloneEffectList = &lists::Clone;
    effects.m_pfnFreeEffectList = &lists::Free;
    WOR_fn_vSetEffectsCalls(&effects);
    GAO_st_GameObject* t = New(GAO_C_ulPlacement | GAO_C_ulEffectList);
    GAO_st_GameObject* i = New(GAO_C_ulPlacement | GAO_C_ulEffectList);
    ASSERT_NE(t->m_pstExtended, nullptr);
    ASSERT_NE(i->m_pstExtended, nullptr);
    const PAR_st_EffectList* pTemplates = t->m_pstExtended->m_pstEffectList;
    const PAR_st_EffectList* pEmpty = i->m_pstExtended->m_pstEffectList;
    ASSERT_NE(pTemplates, nullptr);
    ASSERT_NE(pEmpty, nullptr);
    WOR_st_MatchInstance* r = Instance(i, t);
    GAO_fn_vUpdateInstanceFromTemplate(i, r, Owner(t));
    EXPECT_EQ(lists::s_pClonedFrom, pTemplates);
    EXPECT_NE(i->m_pstExtended->m_pstEffectList, pEmpty);
    EXPECT_NE(i->m_pstExtended->m_pstEffectList, pTemplates);
    EXPECT_EQ(std::count(lists::s_vFreed.begin(), lists::s_vFreed.end(), pEmpty), 1);
    EXPECT_EQ(t->m_pstExtended->m_pstEffectList, pTemplates);
    // The stand-in lists are not the module's to free.
    t->m_pstExtended->m_pstEffectList = i->m_pstExtended->m_pstEffectList = nullptr;
    WOR_fn_vSetEffectsCalls(&saved);
}

TEST_F(InstanceUpdate, TheLevelOfDetailIsBroughtIntoTheTemplatesCount)
{
    struct Case {
        u8 levels, index, expected;
    };
    const Case cases[] = {{2, 0, 1}, {3, 0, 1}, {3, 2, 2}, {3, 3, 2}, {3, 9, 2}, {1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.levels) << " levels, index " << int(c.index));
        GAO_st_GameObject* t = New(GAO_C_ulPlacement | GAO_C_ulVisual);
        GAO_st_GameObject* i = New(GAO_C_ulPlacement);
        WOR_st_MatchInstance* r = Instance(i, t, c.index);
        GAO_fn_vUpdateInstanceFromTemplate(i, r, Owner(t, c.levels));
        EXPECT_EQ(r->m_ucLodIndex, c.expected);
        EXPECT_EQ(i->m_ulIdentityFlags & GAO_C_ulVisual, GAO_C_ulVisual);
    }
}

TEST_F(InstanceUpdate, ATemplateThatNeedsUpdatingIsUpdatedFirst)
{
    // a <- b <- c: b is an instance of a and the template of c.
    GAO_st_GameObject* a = New(GAO_C_ulPlacement | GAO_C_ulMaskBlock);
    a->m_pstMaskBlock->m_uwMask = 0x55;
    GAO_st_GameObject* b = New(GAO_C_ulPlacement);
    GAO_st_GameObject* c = New(GAO_C_ulPlacement);
    Owner(a);
    Instance(c, b);
    Instance(b, a);
    // The engine's after-load step meets c first.
    EXPECT_EQ(GAO_fn_lUpdateInstanceRecursive(c), 1);
    for (GAO_st_GameObject* o : {b, c}) {
        EXPECT_EQ(o->m_ucActivityFlags & GAO_C_ucNeedsUpdate, 0);
        ASSERT_NE(o->m_pstMaskBlock, nullptr);
        EXPECT_EQ(o->m_pstMaskBlock->m_uwMask, 0x55) << "c took it from b, which had it from a";
    }
    EXPECT_EQ(GAO_fn_lUpdateInstanceRecursive(c), 0) << "up to date";
}

}  // namespace
