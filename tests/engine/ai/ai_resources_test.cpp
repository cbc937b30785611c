// Resources that AI data holds: their release through their owners.
#include "engine/ai/ai_fixture.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/foundation/loa_loader.h"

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
    EXPECT_TRUE(AI_fn_bAddResourceReference(pMaterial));
    EXPECT_EQ(pMaterial->m_uwRefCount, 2);
    EXPECT_EQ(AI_fn_lReleaseResourceReference(pMaterial), 1);
    EXPECT_EQ(pMaterial->m_uwRefCount, 1);
    EXPECT_EQ(AI_fn_lReleaseResourceReference(pMaterial), 1);
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(lIndex), nullptr);
}

// Data that names a material takes its reference through the material's own
// door: a full count refuses the new holder, who then holds nothing, instead
// of wrapping to zero, where the next release would free it under its 65,535
// holders.
TEST_F(Resources, AFullMaterialRefusesAHolderFromCopiedDataAndFromTheLoader)
{
    AddThing(0x41, AI_C_uwTypeMaterial);
    KovaTools::AiModel stModel;
    stModel.objectSize = 12;
    stModel.objectFields = {
        {1, 4, 0, 0x81, 0, {}, {0xFFFFFFFFu}},                           // one material
        {2, 8, 4, 0x81, 0, {}, {0xFFFFFFFFu, 0xFFFFFFFFu}},             // an array of them
    };
    AddModel(0x100, stModel);
    Open();
    AI_fn_vSetResourceRelease(AI_C_uwTypeMaterial, nullptr);
    // As the graphics modules set it at start-up.
    ASSERT_TRUE(LOA_fn_bSetAddReference(AI_C_uwTypeMaterial, &MAT_fn_bAddLoadedMaterialReference));
    AI_st_Model* pstModel = LoadModel(0x100);
    ASSERT_NE(pstModel, nullptr);
    static const AI_st_MemoryDescriptor* s_pstFields;
    s_pstFields = pstModel->m_pstObjectDescriptor;
    const s32 lIndex = BIG_fn_lKeyToIndex(0x41);
    struct Row {
        const char* szHolder;
        // What the holder is left naming.
        void* (*pfnHold)(MAT_st_Material*);
    };
    // A value copied into an object's stored fields (by their index), as from
    // its model.
    static constexpr auto CopyInto = [](u16 uwField, MAT_st_Material* m) -> void* {
        void* apCells[2] = {m, m};
        AI_st_StoredEntry stFrom{};
        stFrom.m_uwField = uwField;
        stFrom.m_uwFlags = 0x81;
        if (uwField == 0)
            stFrom.m_unValue.m_pResource = m;
        else
            stFrom.m_unValue.m_ppResources = apCells;
        AI_st_StoredMemory stEmpty{};
        AI_st_StoredMemory* pstCopy = AI_fn_pCloneStoredMemory(&stEmpty, s_pstFields);
        AI_st_StoredEntry* pstEntry = AI_fn_pStoredMemoryEntry(pstCopy, uwField, s_pstFields);
        void* pNamed = reinterpret_cast<void*>(intptr_t(1));
        if (pstEntry && AI_fn_bSetStoredEntryValue(pstEntry, &stFrom, s_pstFields))
            pNamed = uwField == 0 ? pstEntry->m_unValue.m_pResource
                                  : (pstEntry->m_unValue.m_ppResources[0] ? pstEntry->m_unValue.m_ppResources[0]
                                                                          : pstEntry->m_unValue.m_ppResources[1]);
        // Freeing the copy lets go only of what it holds.
        AI_fn_vFreeStoredMemory(pstCopy, s_pstFields);
        return pNamed;
    };
    const Row astRows[] = {
        {"a copied AI value", [](MAT_st_Material* m) { return CopyInto(0, m); }},
        {"a copied AI array", [](MAT_st_Material* m) { return CopyInto(1, m); }},
        {"a reference the loader resolves",
         [](MAT_st_Material*) {
             void* pSlot = reinterpret_cast<void*>(intptr_t(1));
             LOA_fn_bResolveReference(0x41, &pSlot, 1);
             return pSlot;
         }},
    };
    for (const Row& stRow : astRows) {
        SCOPED_TRACE(stRow.szHolder);
        MAT_st_Material* pMaterial = MAT_fn_pstCreateMaterial(1);
        ASSERT_NE(pMaterial, nullptr);
        pMaterial->m_uwRefCount = 0xFFFF;
        ASSERT_TRUE(BIG_fn_bSetLoadedObject(lIndex, pMaterial));
        EXPECT_EQ(stRow.pfnHold(pMaterial), nullptr) << "a refused holder names nothing";
        EXPECT_EQ(MAT_fn_uwMaterialReferences(pMaterial), 0xFFFF);
        MAT_fn_lReleaseMaterial(pMaterial);
        EXPECT_TRUE(MAT_fn_bIsLiveMaterial(pMaterial)) << "freed under its other holders";
        if (MAT_fn_bIsLiveMaterial(pMaterial)) {
            pMaterial->m_uwRefCount = 1;
            MAT_fn_lReleaseMaterial(pMaterial);
        }
        BIG_fn_bSetLoadedObject(lIndex, nullptr);
    }
    AI_fn_vReleaseModel(pstModel);
}

// A material the loader just made has no holder (its table holds none): the
// loader's first holder is its only one, and that holder's release frees it.
TEST_F(Resources, TheLoadersFirstHolderOfALoadedMaterialIsItsOnlyOne)
{
    AddThing(0x41, AI_C_uwTypeMaterial);
    Open();
    AI_fn_vSetResourceRelease(AI_C_uwTypeMaterial, nullptr);
    ASSERT_TRUE(LOA_fn_bSetAddReference(AI_C_uwTypeMaterial, &MAT_fn_bAddLoadedMaterialReference));
    const s32 lIndex = BIG_fn_lKeyToIndex(0x41);
    MAT_st_Material* pMaterial = MAT_fn_pstCreateMaterial(1);
    ASSERT_NE(pMaterial, nullptr);
    ASSERT_EQ(pMaterial->m_uwRefCount, 0);  // as the load callback leaves it
    ASSERT_TRUE(BIG_fn_bSetLoadedObject(lIndex, pMaterial));
    void* pSlot = nullptr;
    ASSERT_TRUE(LOA_fn_bResolveReference(0x41, &pSlot, 1));
    EXPECT_EQ(pSlot, pMaterial);
    EXPECT_EQ(MAT_fn_uwMaterialReferences(pMaterial), 1);
    EXPECT_EQ(AI_fn_lReleaseResourceReference(pSlot), 1);
    EXPECT_FALSE(MAT_fn_bIsLiveMaterial(pMaterial)) << "kept by a holder nobody has";
    if (MAT_fn_bIsLiveMaterial(pMaterial))
        MAT_fn_lReleaseMaterial(pMaterial);
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(lIndex), nullptr);
}

}  // namespace
}  // namespace kova_test
