// Resources that AI data holds: their release through their owners.
#include "engine/ai/ai_fixture.h"
#include "engine/graphicdxkit/shaders/mat_material.h"

namespace kova_test {
namespace {

using Resources = AiLoadTest;

// A material AI data holds goes back to the material module: its last
// reference frees it, and the loader forgets it.
TEST_F(Resources, AMaterialIsReleasedThroughItsOwner)
{
    AddThing(0x41, AI_C_uwTypeMaterial);
    Open();
    AI_fn_vSetResourceRelease(AI_C_uwTypeMaterial, nullptr);
    const s32 lIndex = BIG_fn_lKeyToIndex(0x41);
    MAT_st_Material* pMaterial = MAT_fn_pstCreateMaterial(1);
    ASSERT_NE(pMaterial, nullptr);
    pMaterial->m_uwRefCount = 1;
    ASSERT_TRUE(BIG_fn_bSetLoadedObject(lIndex, pMaterial));
    AI_fn_vAddResourceReference(pMaterial);
    EXPECT_EQ(pMaterial->m_uwRefCount, 2);
    EXPECT_EQ(AI_fn_lReleaseResourceReference(pMaterial), 1);
    EXPECT_EQ(pMaterial->m_uwRefCount, 1);
    EXPECT_EQ(AI_fn_lReleaseResourceReference(pMaterial), 1);
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(lIndex), nullptr);
}

}  // namespace
}  // namespace kova_test
