// The environment kind of an object's holder, which the world's link of its
// current environment goes by, and the dust trigger's answer.
#include "engine/effects/env_environment.h"
#include "engine/effects/par_generator_ref.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_containers.h"
#include "engine/world/wor_lights.h"
#include "engine/world/wor_module_calls.h"
#include "engine/world/wor_world.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The kind depends on the holder's word alone: the zeroed holder has no environment behind it and
// still gets an answer. A null holder counts as kind 0.
TEST(ENV_EnvironmentKind, TheHoldersOnByteMakesKindOne)
{
    GAO_st_EnvironmentHolder stHolder{};
    EXPECT_EQ(ENV_fn_ulGetEnvironmentKind(&stHolder), 0u);
    stHolder.m_ulWord = 1;
    EXPECT_EQ(ENV_fn_ulGetEnvironmentKind(&stHolder), ENV_C_ulKindWorldLink);
    EXPECT_EQ(ENV_fn_ulGetEnvironmentKind(nullptr), 0u);
}

class ENV_LinkEnvironment : public ::testing::Test {
protected:
    // The world code reaches the effects functions through this table, so the link needs both
    // entries set before it runs. The remaining entries stay null.
    void SetUp() override
    {
        WOR_st_EffectsCalls stCalls{};
        stCalls.m_pfnInitEnvironment = &ENV_fn_vInitEnvironment;
        stCalls.m_pfnGetEnvironmentKind = &ENV_fn_ulGetEnvironmentKind;
        WOR_fn_vSetEffectsCalls(&stCalls);
    }
    // The table is global to the world code, so it is cleared to keep these entries from reaching
    // other tests.
    void TearDown() override { WOR_fn_vSetEffectsCalls(nullptr); }
};

TEST_F(ENV_LinkEnvironment, TheFirstObjectWhoseOnByteWasOneGivesTheWorldItsEnvironment)
{
    // The on byte of each object's holder as the reader stores it; the
    // object whose environment the world takes (-1: its base environment).
    const struct {
        // With {0, 1, 1} two objects qualify and the earlier one, index 1, must win. With no word
        // set, or no object at all, the base environment is used.
        std::vector<u32> on;
        int linked;
    } cases[] = {{{0, 1, 1}, 1}, {{1}, 0}, {{0, 0}, -1}, {{}, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.linked);
        WOR_st_World stWorld{};
        GAO_st_EnvironmentHolder* pBase = GAO_fn_pstNewEnvironmentHolder();
        GAO_st_EnvironmentHolder* pCurrent = GAO_fn_pstNewEnvironmentHolder();
        ASSERT_TRUE(pBase && pCurrent);
        // The fog start serves as a label: -1 for the base and the object's index for the others.
        // The value found in the current environment then tells where it came from.
        pBase->m_pstEnvironment->m_fFogStart = -1.0f;
        stWorld.m_stSettings.m_pstBaseEnvironment = pBase;
        stWorld.m_stSettings.m_pstCurrentEnvironment = pCurrent;
        // Sized once, because the table and the objects keep pointers into these vectors.
        std::vector<GAO_st_GameObject> vObjects(c.on.size());
        std::vector<GAO_st_ExtendedBlock> vExt(c.on.size());
        for (size_t i = 0; i < c.on.size(); ++i) {
            GAO_st_EnvironmentHolder* p = GAO_fn_pstNewEnvironmentHolder();
            ASSERT_NE(p, nullptr);
            p->m_ulWord = c.on[i];
            p->m_pstEnvironment->m_fFogStart = static_cast<f32>(i);
            vExt[i].m_pstEnvironment = p;
            vObjects[i].m_ulIdentityFlags = GAO_C_ulEnvironment | GAO_C_ulExtended;
            vObjects[i].m_pstExtended = &vExt[i];
            // Objects enter the table in index order, which is what makes the lowest index the
            // first one.
            WOR_fn_lObjectSlotAdd(&stWorld.mo_AllGameObjectTable, &vObjects[i], vObjects[i].m_ulIdentityFlags, 0, 0);
        }
        WOR_fn_vLinkEnvironment(&stWorld);
        // Read through pCurrent, the holder made above, so the link has to fill that holder's
        // environment and not just point the world at another one.
        EXPECT_EQ(pCurrent->m_pstEnvironment->m_fFogStart, c.linked < 0 ? -1.0f : static_cast<f32>(c.linked));
        EXPECT_EQ(pCurrent->m_ulWord, c.linked < 0 ? 0u : 1u);
        // The extended blocks do not free their holders, so each one is released here, along with
        // the base and current ones.
        for (GAO_st_ExtendedBlock& e : vExt)
            GAO_fn_vReleaseEnvironmentHolder(e.m_pstEnvironment);
        GAO_fn_vReleaseEnvironmentHolder(pBase);
        GAO_fn_vReleaseEnvironmentHolder(pCurrent);
        WOR_fn_vFreeSlotTable(&stWorld.mo_AllGameObjectTable);
    }
}

TEST(ENV_DustTrigger, AnswersTheRootSystemOfTheObjectsDustEmitter)
{
    GAO_st_GameObject stObject{};
    GAO_st_ExtendedBlock stExt{};
    const MTH_st_Matrix stMatrix{};
    // The object has no extended block yet, and a null object is also answered with null.
    EXPECT_EQ(ENV_fn_pstTriggerDustEffect(&stObject, &stMatrix), nullptr);
    EXPECT_EQ(ENV_fn_pstTriggerDustEffect(nullptr, &stMatrix), nullptr);
    PAR_st_GeneratorRef* pRef = PAR_fn_pstCreateGeneratorRef(nullptr);
    ASSERT_NE(pRef, nullptr);
    stExt.m_pstGenerator = pRef;
    stObject.m_pstExtended = &stExt;
    // The block without the identity bit is not the object's.
    EXPECT_EQ(ENV_fn_pstTriggerDustEffect(&stObject, &stMatrix), nullptr);
    // Both bits are needed to reach the emitter: one for the extended block and one for the
    // particles in it.
    stObject.m_ulIdentityFlags = GAO_C_ulParticles | GAO_C_ulExtended;
    EXPECT_EQ(ENV_fn_pstTriggerDustEffect(&stObject, &stMatrix), pRef->m_po_System);
    // Without this check the comparison above would also pass if both sides were null.
    EXPECT_NE(pRef->m_po_System, nullptr);
    // The extended block only borrowed the reference, so the test destroys it.
    PAR_fn_vDestroyGeneratorRef(pRef);
}

}  // namespace
