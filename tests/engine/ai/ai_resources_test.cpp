// Resources that AI data holds: their release through their owners.
#include "engine/ai/ai_fixture.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/foundation/loa_loader.h"
#include "engine/graphicdxkit/gdrv_font.h"
#include "engine/graphicdxkit/gdrv_geometry_materials.h"

#include <vector>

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
    ASSERT_TRUE(LOA_fn_bSetAddReference(AI_C_uwTypeMaterial, &MAT_fn_bHoldIfLive));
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

// A copy of AI data naming any other counted resource is refused at a full
// count too (the copy then names nothing), rather than wrap it to 0.
TEST_F(Resources, AFullCountOfAnotherCountedTypeRefusesTheCopy)
{
    LOA_fn_vAddTypeId(AI_C_uwTypeViewSettings);
    AddThing(0x42, AI_C_uwTypeViewSettings);
    Open();
    const s32 lIndex = BIG_fn_lKeyToIndex(0x42);
    struct Counted {
        u16 m_uwRefCount;
        u16 m_uwPad;
    } stObject{0xFFFE, 0};
    ASSERT_TRUE(BIG_fn_bSetLoadedObject(lIndex, &stObject));
    EXPECT_TRUE(AI_fn_bAddResourceReference(&stObject)) << "one short of full still takes it";
    EXPECT_EQ(stObject.m_uwRefCount, 0xFFFF);
    EXPECT_FALSE(AI_fn_bAddResourceReference(&stObject));
    EXPECT_EQ(stObject.m_uwRefCount, 0xFFFF);
    BIG_fn_bSetLoadedObject(lIndex, nullptr);
}

// A material the loader just made has no holder (its table holds none): the
// loader's first holder is its only one, and that holder's release frees it.
TEST_F(Resources, TheLoadersFirstHolderOfALoadedMaterialIsItsOnlyOne)
{
    AddThing(0x41, AI_C_uwTypeMaterial);
    Open();
    AI_fn_vSetResourceRelease(AI_C_uwTypeMaterial, nullptr);
    ASSERT_TRUE(LOA_fn_bSetAddReference(AI_C_uwTypeMaterial, &MAT_fn_bHoldIfLive));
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

// A count of 0 means no holder at every door (the loader's, a copy of AI
// data, Draw's holders, a world's font key): whatever the order in which
// they take and let go of a material the loader made, it lives while one of
// them holds it and goes, out of the loader's table, with the last one.
TEST_F(Resources, ALoadedMaterialLivesWhileAnyHolderHoldsItAndGoesWithTheLast)
{
    AddThing(0x41, AI_C_uwTypeMaterial);
    Open();
    AI_fn_vSetResourceRelease(AI_C_uwTypeMaterial, nullptr);
    ASSERT_TRUE(LOA_fn_bSetAddReference(AI_C_uwTypeMaterial, &MAT_fn_bHoldIfLive));
    // As the material module connects itself: a font key lets go through it.
    const GDRV_st_MaterialCalls stWas = GDRV_fn_stMaterialCalls();
    GDRV_st_MaterialCalls stCalls{};
    stCalls.m_pfnRelease = &MAT_fn_lReleaseMaterial;
    stCalls.m_pfnAddReference = &MAT_fn_bAddMaterialReference;
    GDRV_fn_vSetMaterialCalls(&stCalls);
    const s32 lIndex = BIG_fn_lKeyToIndex(0x41);
    enum Holder { Loader, Copy, Draw, Font, kHolders };
    static constexpr const char* kNames[kHolders] = {"loader", "copy", "draw", "font"};
    struct Step {
        Holder eHolder;
        bool bTake;
    };
    struct Row {
        const char* szOrder;
        std::vector<Step> vSteps;
    };
    const Row kRows[] = {
        {"the loader alone", {{Loader, true}, {Loader, false}}},
        {"a copy taken and let go before the loader's holder exists", {{Copy, true}, {Copy, false}}},
        {"Draw alone", {{Draw, true}, {Draw, false}}},
        {"a copy first, out first", {{Copy, true}, {Loader, true}, {Copy, false}, {Loader, false}}},
        {"the loader first, a copy outliving it", {{Loader, true}, {Copy, true}, {Loader, false}, {Copy, false}}},
        {"Draw before the loader, out last", {{Draw, true}, {Loader, true}, {Loader, false}, {Draw, false}}},
        {"a font key with Draw and a copy",
         {{Font, true}, {Draw, true}, {Copy, true}, {Font, false}, {Copy, false}, {Draw, false}}},
        {"all four, let go in the order taken",
         {{Loader, true}, {Copy, true}, {Draw, true}, {Font, true},
          {Loader, false}, {Copy, false}, {Draw, false}, {Font, false}}},
        {"all four, let go in reverse",
         {{Draw, true}, {Font, true}, {Copy, true}, {Loader, true},
          {Loader, false}, {Copy, false}, {Font, false}, {Draw, false}}},
    };
    for (const Row& stRow : kRows) {
        SCOPED_TRACE(stRow.szOrder);
        MAT_st_Material* pMaterial = MAT_fn_pstCreateMaterial(1);
        ASSERT_NE(pMaterial, nullptr);
        ASSERT_EQ(pMaterial->m_uwRefCount, 0);  // as the load callback leaves it
        ASSERT_TRUE(BIG_fn_bSetLoadedObject(lIndex, pMaterial));
        u32 ulHeld = 0;
        for (const Step& stStep : stRow.vSteps) {
            SCOPED_TRACE(std::string(stStep.bTake ? "takes: " : "lets go: ") + kNames[stStep.eHolder]);
            if (stStep.bTake) {
                void* pSlot = nullptr;
                switch (stStep.eHolder) {
                case Loader:
                    ASSERT_TRUE(LOA_fn_bResolveReference(0x41, &pSlot, 1));
                    break;
                case Copy:
                    ASSERT_TRUE(AI_fn_bAddResourceReference(pMaterial));
                    pSlot = pMaterial;
                    break;
                case Draw:
                    ASSERT_TRUE(MAT_fn_bAddMaterialReference(pMaterial));
                    pSlot = pMaterial;
                    break;
                default:  // a world's font key is requested with a reference and no slot
                    ASSERT_TRUE(LOA_fn_bRequestKey(0x41, 1, nullptr));
                    pSlot = pMaterial;
                    break;
                }
                ASSERT_EQ(pSlot, pMaterial);
                ++ulHeld;
                EXPECT_EQ(MAT_fn_uwMaterialReferences(pMaterial), ulHeld);
                continue;
            }
            switch (stStep.eHolder) {
            case Loader:
            case Copy:
                EXPECT_EQ(AI_fn_lReleaseResourceReference(pMaterial), 1);
                break;
            case Draw:
                MAT_fn_lReleaseMaterial(pMaterial);
                break;
            default:
                GDRV_fn_vReleaseFontKey(0x41);
                break;
            }
            --ulHeld;
            if (ulHeld) {
                ASSERT_TRUE(MAT_fn_bIsLiveMaterial(pMaterial)) << "freed under a holder";
                EXPECT_EQ(MAT_fn_uwMaterialReferences(pMaterial), ulHeld);
            } else {
                EXPECT_FALSE(MAT_fn_bIsLiveMaterial(pMaterial))
                    << "kept by a holder nobody has: " << MAT_fn_uwMaterialReferences(pMaterial);
                EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(lIndex), nullptr);
            }
        }
        while (MAT_fn_bIsLiveMaterial(pMaterial) && MAT_fn_lReleaseMaterial(pMaterial) != 0) {
        }
        BIG_fn_bSetLoadedObject(lIndex, nullptr);
    }
    GDRV_fn_vSetMaterialCalls(&stWas);
}

}  // namespace
}  // namespace kova_test
