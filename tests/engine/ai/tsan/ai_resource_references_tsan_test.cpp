// A material named by AI data is counted by the data's copies on the AI task
// while Draw's holders take and let go of it on theirs: every step on the
// shared count goes through the material's own door.
#include "engine/ai/ai_fixture.h"
#include "engine/ai/ai_resources.h"
#include "engine/graphicdxkit/shaders/mat_material.h"

#include <atomic>
#include <thread>

namespace kova_test {
namespace {

using ResourceReferencesTsan = AiLoadTest;

TEST_F(ResourceReferencesTsan, CopiesOfAIDataCountAMaterialThroughItsLockWhileDrawHoldsIt)
{
    AddThing(0x41, AI_C_uwTypeMaterial);
    Open();
    AI_fn_vSetResourceRelease(AI_C_uwTypeMaterial, nullptr);
    MAT_st_Material* pMaterial = MAT_fn_pstCreateMaterial(1);
    ASSERT_NE(pMaterial, nullptr);
    pMaterial->m_uwRefCount = 1;
    ASSERT_TRUE(BIG_fn_bSetLoadedObject(BIG_fn_lKeyToIndex(0x41), pMaterial));
    std::atomic<bool> bGo{false};
    std::thread oDraw([&] {
        while (!bGo.load()) {
        }
        for (int i = 0; i < 20000; ++i)
            if (MAT_fn_bAddMaterialReference(pMaterial))
                MAT_fn_lReleaseMaterial(pMaterial);
    });
    bGo.store(true);
    for (int i = 0; i < 20000; ++i) {
        if (AI_fn_bAddResourceReference(pMaterial))
            AI_fn_lReleaseResourceReference(pMaterial);
    }
    oDraw.join();
    ASSERT_TRUE(MAT_fn_bIsLiveMaterial(pMaterial));
    EXPECT_EQ(MAT_fn_uwMaterialReferences(pMaterial), 1);
    MAT_fn_lReleaseMaterial(pMaterial);
}

}  // namespace
}  // namespace kova_test
