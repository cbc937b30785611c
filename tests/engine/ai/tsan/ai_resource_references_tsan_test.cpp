// A material named by AI data is counted by the data's copies on the AI task
// while Draw's holders take and let go of it on theirs: every step on the
// shared count goes through the material's own door.
#include "engine/ai/ai_fixture.h"
#include "engine/ai/ai_resources.h"
#include "engine/graphicdxkit/gdrv_geometry_materials.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/shaders/mat_material.h"

#include <atomic>
#include <thread>
#include <vector>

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

// A mesh whose surface resource is a loaded material gives its reference back
// through the material's door when the mesh goes, while Draw takes and lets
// go of the same material on its task.
TEST_F(ResourceReferencesTsan, MeshesLettingGoOfTheirSurfaceMaterialCountThroughItsLockWhileDrawHoldsIt)
{
    AddThing(0x41, AI_C_uwTypeMaterial);
    Open();
    AI_fn_vSetResourceRelease(AI_C_uwTypeMaterial, nullptr);
    const GDRV_st_MaterialCalls stWas = GDRV_fn_stMaterialCalls();
    GDRV_st_MaterialCalls stCalls{};
    stCalls.m_pfnRelease = &MAT_fn_lReleaseMaterial;
    stCalls.m_pfnAddReference = &MAT_fn_bAddMaterialReference;
    GDRV_fn_vSetMaterialCalls(&stCalls);
    MAT_st_Material* pMaterial = MAT_fn_pstCreateMaterial(1);
    ASSERT_NE(pMaterial, nullptr);
    pMaterial->m_uwRefCount = 1;
    ASSERT_TRUE(BIG_fn_bSetLoadedObject(BIG_fn_lKeyToIndex(0x41), pMaterial));
    std::vector<GDRV_st_Mesh*> vMeshes;
    for (int i = 0; i < 2000; ++i) {
        GDRV_st_Mesh* pstMesh = GDRV_fn_pstAllocMesh(0);
        ASSERT_NE(pstMesh, nullptr);
        GDRV_fn_vInitMesh(pstMesh, 0);
        pstMesh->m_uwRefCount = 1;
        ASSERT_TRUE(MAT_fn_bAddMaterialReference(pMaterial));
        pstMesh->m_stSurface.m_pResource = pMaterial;
        vMeshes.push_back(pstMesh);
    }
    std::atomic<bool> bGo{false};
    std::thread oDraw([&] {
        while (!bGo.load()) {
        }
        for (int i = 0; i < 20000; ++i)
            if (MAT_fn_bAddMaterialReference(pMaterial))
                MAT_fn_lReleaseMaterial(pMaterial);
    });
    bGo.store(true);
    for (GDRV_st_Mesh* pstMesh : vMeshes)
        GDRV_fn_vReleaseMesh(pstMesh);
    oDraw.join();
    ASSERT_TRUE(MAT_fn_bIsLiveMaterial(pMaterial));
    EXPECT_EQ(MAT_fn_uwMaterialReferences(pMaterial), 1);
    MAT_fn_lReleaseMaterial(pMaterial);
    EXPECT_FALSE(MAT_fn_bIsLiveMaterial(pMaterial)) << "the meshes' references were not all given back";
    GDRV_fn_vSetMaterialCalls(&stWas);
}

}  // namespace
}  // namespace kova_test
