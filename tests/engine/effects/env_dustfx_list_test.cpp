// A world's dust-FX list: included worlds' volumes merged into the current
// world's list and taken out again, render lists and the renderer's pointer.
#include <gtest/gtest.h>

#include "tests/common/full_count_cases.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "engine/effects/env_connect.h"
#include "engine/effects/env_dustfx.h"
#include "engine/effects/env_environment.h"
#include "engine/effects/lgt_light.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_safe_data.h"
#include "engine/world/gao_store.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/world/wor_world.h"
#include "tests/engine/effects/par_fixture.h"
#include "tools/lib/terrain_writer.h"
#include "trov/core/trov_memory.h"

namespace {

template <class T>
std::vector<T*> Items(const ENG_st_Array& a)
{
    T** pp = ENG_fn_pArrayData<T*>(&a);
    return std::vector<T*>(pp, pp + a.m_ulCount);
}

class DustFXList : public ::testing::Test {
protected:
    void SetUp() override
    {
        ENV_fn_vConnect();  // an object's light is made through it
        m_pSavedWorld = WOR_g_CurrentWorld;
        WOR_g_CurrentWorld = &m_stWorld;
        m_pSavedState = REN_g_pstRendererState;
        m_pState = std::make_unique<REN_st_RendererState>();
        REN_g_pstRendererState = m_pState.get();
    }
    void TearDown() override
    {
        for (ENG_st_Array& a : m_astMerged)
            ENG_fn_vArrayFree(&a);
        ENV_fn_vFreeDustFX(m_stWorld.m_pDustEffects);
        m_stWorld.m_pDustEffects = nullptr;
        for (ENV_st_DustFXList* p : m_vLists)
            ENV_fn_vFreeDustFX(p);
        WOR_g_CurrentWorld = m_pSavedWorld;
        REN_g_pstRendererState = m_pSavedState;
    }
    // A list of n new volumes, each held by the list only.
    ENV_st_DustFXList* List(u32 n, bool bRenderList)
    {
        ENV_st_DustFXList* p = ENV_fn_pstCreateDustFXList(bRenderList);
        for (u32 i = 0; i < n; ++i) {
            ENV_st_DustFXVolume* v = ENV_fn_pstCreateDustFXVolume();
            ENV_fn_vAddDustFXVolume(p, v);
            ENV_fn_vFreeDustFXVolume(v);
        }
        m_vLists.push_back(p);
        return p;
    }
    ENV_st_DustFXList* Current() { return static_cast<ENV_st_DustFXList*>(m_stWorld.m_pDustEffects); }

    WOR_st_World m_stWorld{};
    WOR_st_World* m_pSavedWorld = nullptr;
    std::unique_ptr<REN_st_RendererState> m_pState;
    REN_st_RendererState* m_pSavedState = nullptr;
    // What each inclusion's merge noted, as an inclusion's record keeps it.
    ENG_st_Array m_astMerged[2]{};
    std::vector<ENV_st_DustFXList*> m_vLists;
};

// A holder that finds a full count goes without: the entry it would have made
// is not left in the list, the count stays where it was (never 0, which the
// next release would free under every other holder) and the others keep it.
TEST_F(DustFXList, AFullCountRefusesTheFurtherHolderAndTheOthersKeepIt)
{
    using kova_test::Case;
    using kova_test::Seen;
    auto Listed = [](const ENG_st_Array& a, const void* p) -> const void* {
        const auto v = Items<void>(a);
        return std::count(v.begin(), v.end(), p) == 1 ? p : nullptr;
    };
    const Case cases[] = {
        {"a list's volume",
         [&](u16 uwStart) {
             ENV_st_DustFXList* p = ENV_fn_pstCreateDustFXList(false);
             ENV_st_DustFXVolume* v = ENV_fn_pstCreateDustFXVolume();
             v->m_uwRefCount = uwStart;
             ENV_fn_vAddDustFXVolume(p, v);
             Seen st{v, Listed(p->m_stVolumes, v), v->m_uwRefCount, 0};
             ENV_fn_vFreeDustFX(p);
             st.m_uwAfter = v->m_uwRefCount;
             v->m_uwRefCount = 1;
             ENV_fn_vFreeDustFXVolume(v);  // the last holder frees it
             return st;
         }},
        {"a render list's object",
         [&](u16 uwStart) {
             ENV_st_DustFXList* p = ENV_fn_pstCreateDustFXList(true);
             ENV_st_DustFXVolume* v = ENV_fn_pstCreateDustFXVolume();
             ENV_st_DustFXRenderObject* o = v->m_pstRenderObject;
             o->m_uwRefCount = uwStart;
             ENV_fn_vAddDustFXVolume(p, v);
             Seen st{o, Listed(*p->m_pstRenderList, o), o->m_uwRefCount, 0};
             ENV_fn_vFreeDustFX(p);
             st.m_uwAfter = o->m_uwRefCount;
             o->m_uwRefCount = 1;
             ENV_fn_vFreeDustFXVolume(v);  // the volume was its last holder
             return st;
         }},
        {"a render object's part",
         [&](u16 uwStart) {
             ENV_st_DustFXRenderObject* o = ENV_fn_pstCreateDustFXRenderObject();
             auto* pPart = ENG_fn_pNewZeroed16<ENV_st_DustFXPart>();
             pPart->m_uwRefCount = uwStart;
             ENV_fn_vAddDustFXPart(pPart, o);
             Seen st{pPart, Listed(o->m_stParts, pPart), pPart->m_uwRefCount, 0};
             ENV_fn_vReleaseDustFXRenderObject(o);
             st.m_uwAfter = pPart->m_uwRefCount;
             pPart->m_uwRefCount = 1;
             ENV_fn_vReleaseDustFXPart(pPart);  // the last holder frees it
             return st;
         }},
    };
    kova_test::CheckFullCounts(cases);
}

TEST_F(DustFXList, MergingMakesTheCurrentListAndUnmergingTakesExactlyTheIncludedVolumes)
{
    ENV_st_DustFXList* pIncluded = List(2, false);
    const std::vector<ENV_st_DustFXVolume*> aIncluded = Items<ENV_st_DustFXVolume>(pIncluded->m_stVolumes);
    ENV_fn_vMergeDustFX(pIncluded, &m_astMerged[0]);
    ASSERT_NE(Current(), nullptr);
    ASSERT_NE(Current()->m_pstRenderList, nullptr);
    EXPECT_EQ(Items<ENV_st_DustFXVolume>(Current()->m_stVolumes), aIncluded);
    ASSERT_EQ(Current()->m_pstRenderList->m_ulCount, 2u);
    for (ENV_st_DustFXVolume* v : aIncluded) {
        EXPECT_EQ(v->m_uwRefCount, 2);
        EXPECT_EQ(v->m_pstRenderObject->m_uwRefCount, 2);  // the volume's and the render list's
    }
    // The included list's after-load step adds no render object twice and
    // hands the current world's render list to the renderer.
    UpdateAllDustFXObjectStructures(pIncluded);
    EXPECT_EQ(Current()->m_pstRenderList->m_ulCount, 2u);
    EXPECT_EQ(m_pState->m_pstDustVolumes, Current()->m_pstRenderList);

    // The current world's own volume stays when the included one leaves.
    ENV_st_DustFXVolume* pOwn = ENV_fn_pstCreateDustFXVolume();
    ENV_fn_vAddDustFXVolume(Current(), pOwn);
    ENV_fn_vFreeDustFXVolume(pOwn);
    ENV_fn_vUnmergeDustFX(pIncluded, &m_astMerged[0]);
    EXPECT_EQ(Items<ENV_st_DustFXVolume>(Current()->m_stVolumes), std::vector<ENV_st_DustFXVolume*>{pOwn});
    EXPECT_EQ(Items<ENV_st_DustFXRenderObject>(*Current()->m_pstRenderList),
              std::vector<ENV_st_DustFXRenderObject*>{pOwn->m_pstRenderObject});
    for (ENV_st_DustFXVolume* v : aIncluded) {
        EXPECT_EQ(v->m_uwRefCount, 1);
        EXPECT_EQ(v->m_pstRenderObject->m_uwRefCount, 1);
    }
}

// A volume the current list holds of its own that the included list names
// too: its entry and its render object's entry outlive the unmerge, whether
// the merge held it again or its full count refused that.
TEST_F(DustFXList, AVolumeBothListsNameKeepsTheCurrentListsEntries)
{
    m_stWorld.m_pDustEffects = ENV_fn_pstCreateDustFXList(true);
    for (const u16 uwStart : {u16(2), u16(0xFFFF)}) {
        SCOPED_TRACE(testing::Message() << "count " << uwStart);
        ENV_st_DustFXList* pIncluded = List(0, false);
        ENV_st_DustFXVolume* v = ENV_fn_pstCreateDustFXVolume();
        ENV_fn_vAddDustFXVolume(Current(), v);
        ENV_fn_vAddDustFXVolume(pIncluded, v);
        ENV_fn_vFreeDustFXVolume(v);
        v->m_uwRefCount = uwStart;
        const u16 uwObjectHeld = v->m_pstRenderObject->m_uwRefCount;

        ENV_fn_vMergeDustFX(pIncluded, &m_astMerged[0]);
        ENV_fn_vUnmergeDustFX(pIncluded, &m_astMerged[0]);
        EXPECT_EQ(Items<ENV_st_DustFXVolume>(Current()->m_stVolumes), std::vector<ENV_st_DustFXVolume*>{v});
        EXPECT_EQ(Items<ENV_st_DustFXRenderObject>(*Current()->m_pstRenderList),
                  std::vector<ENV_st_DustFXRenderObject*>{v->m_pstRenderObject});
        EXPECT_EQ(v->m_uwRefCount, uwStart);
        EXPECT_EQ(v->m_pstRenderObject->m_uwRefCount, uwObjectHeld);
        // What the two lists' frees give back, and a clean current list for the next case.
        ENV_fn_vRemoveDustFXRenderObject(Current()->m_pstRenderList, v->m_pstRenderObject);
        v->m_uwRefCount = u16(Current()->m_stVolumes.m_ulCount + 1);
        while (Current()->m_stVolumes.m_ulCount)
            ENV_fn_vRemoveDustFXVolume(Current(), v);
    }
}

// A list two inclusions merged keeps the entries of the one left when the
// other goes: each unmerge takes out what its own merge added.
TEST_F(DustFXList, AListMergedTwiceKeepsTheOtherMergesEntriesWhenOneGoes)
{
    ENV_st_DustFXList* pIncluded = List(2, false);
    const std::vector<ENV_st_DustFXVolume*> aIncluded = Items<ENV_st_DustFXVolume>(pIncluded->m_stVolumes);
    ENV_fn_vMergeDustFX(pIncluded, &m_astMerged[0]);
    ENV_fn_vMergeDustFX(pIncluded, &m_astMerged[1]);
    ASSERT_NE(Current(), nullptr);
    ASSERT_EQ(Current()->m_stVolumes.m_ulCount, 4u);

    ENV_fn_vUnmergeDustFX(pIncluded, &m_astMerged[0]);
    EXPECT_EQ(Items<ENV_st_DustFXVolume>(Current()->m_stVolumes), aIncluded);
    EXPECT_EQ(m_astMerged[0].m_ulCount, 0u);
    ASSERT_NE(Current()->m_pstRenderList, nullptr);
    EXPECT_EQ(Current()->m_pstRenderList->m_ulCount, 2u) << "the volumes left are still drawn";
    for (ENV_st_DustFXVolume* v : aIncluded)
        EXPECT_EQ(v->m_uwRefCount, 2);  // the included list's and the merge left's

    ENV_fn_vUnmergeDustFX(pIncluded, &m_astMerged[1]);
    EXPECT_EQ(Current()->m_stVolumes.m_ulCount, 0u);
    EXPECT_EQ(Current()->m_pstRenderList->m_ulCount, 0u);
    for (ENV_st_DustFXVolume* v : aIncluded)
        EXPECT_EQ(v->m_uwRefCount, 1);
}

TEST_F(DustFXList, MergingIntoAnExistingListKeepsItsRenderList)
{
    ENV_st_DustFXList* pMain = ENV_fn_pstCreateDustFXList(true);
    m_stWorld.m_pDustEffects = pMain;
    ENV_fn_vMergeDustFX(List(1, false), &m_astMerged[0]);
    EXPECT_EQ(Current(), pMain);
    EXPECT_EQ(pMain->m_stVolumes.m_ulCount, 1u);
    EXPECT_EQ(pMain->m_pstRenderList->m_ulCount, 1u);
}

TEST_F(DustFXList, FreeingTheListClearsTheRenderersPointer)
{
    ENV_st_DustFXList* p = ENV_fn_pstCreateDustFXList(true);
    m_stWorld.m_pDustEffects = p;
    ENV_st_DustFXVolume* v = ENV_fn_pstCreateDustFXVolume();
    ENV_fn_vAddDustFXVolume(p, v);
    ENV_fn_vFreeDustFXVolume(v);
    UpdateAllDustFXObjectStructures(p);
    EXPECT_EQ(m_pState->m_pstDustVolumes, p->m_pstRenderList);
    ENV_fn_vFreeDustFX(p);
    m_stWorld.m_pDustEffects = nullptr;
    EXPECT_EQ(m_pState->m_pstDustVolumes, nullptr);
}

}  // namespace

// The snapshot step names the snapshot's copies of a render object's
// lights; a light the snapshot did not store is left out.
TEST_F(DustFXList, TheSnapshotListNamesTheStoredCopies)
{
    GAO_fn_vInitStore();
    ASSERT_TRUE(GAO_fn_bCreateSafeData());
    GAO_fn_vResetSafeData();
    GAO_st_GameObject* apObjects[2];
    for (GAO_st_GameObject*& o : apObjects) {
        o = GAO_fn_pstNewGameObject();
        ASSERT_NE(o, nullptr);
        GAO_fn_lChangeIdentityFlags(o, GAO_C_ulLight | GAO_C_ulPlacement | GAO_C_ulMatrix);
        LGT_fn_vPrepareLight(o->m_pstExtended->m_pstLight);
    }
    EXPECT_NE(GAO_fn_lStoreObjectSafeData(apObjects[1]), GAO_C_ulSafeNone);
    ENV_st_DustFXList* p = List(1, false);
    ENV_st_DustFXRenderObject* o = Items<ENV_st_DustFXVolume>(p->m_stVolumes)[0]->m_pstRenderObject;
    for (GAO_st_GameObject* pObject : apObjects)
        ENG_fn_bArrayPushPointer(&o->m_stLights, pObject->m_pstExtended->m_pstLight);
    ENV_fn_vStoreDustFXLights(p);
    ASSERT_EQ(o->m_ulSnapshotLightCount, 1u);
    LGT_st_Light* pCopy = GAO_fn_pstSafeLight(apObjects[1]->m_pstExtended->m_pstLight->m_uwFrameRow);
    ASSERT_NE(pCopy, nullptr);
    EXPECT_NE(pCopy, apObjects[1]->m_pstExtended->m_pstLight);
    EXPECT_EQ(o->m_ppstSnapshotLights[0], pCopy);

    for (GAO_st_GameObject* pObject : apObjects)
        GAO_fn_lChangeIdentityFlags(pObject, 0);
    GAO_fn_vFreeSafeData();
    GAO_fn_vFreeStore();
    GAO_fn_vFreeExtendedPool();
    LGT_fn_vReleaseLightArrays();
}

// The frame tasks on the current world's list: the viewer is the camera of
// the first active viewport (an inactive one before it is passed over),
// only enabled volumes choose and upload, and without a camera nothing is
// chosen.
TEST_F(DustFXList, TheTasksTakeTheFirstActiveViewAndWorkOnEnabledVolumes)
{
    ENV_st_DustFXList* p = ENV_fn_pstCreateDustFXList(true);
    m_stWorld.m_pDustEffects = p;
    ENV_st_DustFXVolume* av[2];
    for (ENV_st_DustFXVolume*& v : av) {
        v = ENV_fn_pstCreateDustFXVolume();
        v->m_aulCounts[0] = 2;
        v->m_aulCounts[1] = v->m_aulCounts[2] = 1;
        v->m_ulCellSize = 10;
        ENV_fn_vAddDustFXVolume(p, v);
        ENV_fn_vFreeDustFXVolume(v);
    }
    av[0]->m_bEnabled = 1;
    av[1]->m_bEnabled = 0;
    UpdateAllDustFXObjectStructures(p);
    REN_st_Camera astCamera[2]{};
    REN_st_Viewport astViewport[2]{};
    WOR_st_ViewportEntry astEntry[2]{};
    for (u32 i = 0; i < 2; ++i) {
        MTH_fn_vSetIdentity(&astCamera[i].m_stOwnTransform);
        astCamera[i].m_stOwnTransform.m[3][0] = i == 0 ? 15.0f : 5.0f;  // cell 1, cell 0
        astViewport[i].m_uwFlags = i == 0 ? 0 : 0x1;
        astViewport[i].m_pstCamera = &astCamera[i];
        astEntry[i].m_pstViewport = &astViewport[i];
    }
    m_stWorld.m_stViewports.m_pData = astEntry;
    m_stWorld.m_stViewports.m_ulCount = 2;

    ENV_fn_vDustFXPreUpdateOn(&m_stWorld);
    EXPECT_EQ(av[0]->m_pstCurrentCell, ENG_fn_pArrayData<ENV_st_DustFXCell*>(&av[0]->m_stCells)[0]);
    EXPECT_EQ(av[1]->m_pstCurrentCell, nullptr);
    const u32 aulCurrent[2] = {av[0]->m_pstRenderObject->m_ulCurrent, av[1]->m_pstRenderObject->m_ulCurrent};
    ENV_fn_vDustFXVertexUpdateOn(&m_stWorld);
    EXPECT_EQ(av[0]->m_pstRenderObject->m_ulCurrent, 1u - aulCurrent[0]);
    EXPECT_EQ(av[1]->m_pstRenderObject->m_ulCurrent, aulCurrent[1]);

    // The active viewport without a camera: the volume keeps last frame's cell.
    astViewport[1].m_pstCamera = nullptr;
    ENV_fn_vDustFXPreUpdateOn(&m_stWorld);
    EXPECT_EQ(av[0]->m_pstCurrentCell, ENG_fn_pArrayData<ENV_st_DustFXCell*>(&av[0]->m_stCells)[0]);
    m_stWorld.m_stViewports.m_pData = nullptr;
    m_stWorld.m_stViewports.m_ulCount = 0;
}

// A light object that goes leaves the light lists of the volumes its
// channel reaches, when it is one the choice could have listed.
TEST_F(DustFXList, ALightObjectThatGoesLeavesTheVolumesItReaches)
{
    struct Case {
        u8 kind;
        u16 flags;
        u8 channel;
        bool removed;
    };
    const Case cases[] = {
        {LGT_C_ucKindPoint, LGT_C_uwEnabled, 1, true},
        {LGT_C_ucKindDirectional, LGT_C_uwEnabled, 0x81, true},  // bit 15 of the mask
        {LGT_C_ucKindPoint, LGT_C_uwEnabled, 2, false},          // another channel
        {LGT_C_ucKindPoint, 0, 1, false},                        // disabled
        {LGT_C_ucKindSearched, LGT_C_uwEnabled, 1, false},       // never listed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(&c - cases));
        ENV_st_DustFXList* p = List(1, false);
        ENV_st_DustFXVolume* v = Items<ENV_st_DustFXVolume>(p->m_stVolumes)[0];
        v->m_uwLightMask = 0x8001;
        LGT_st_Light stLight{}, stOther{};
        stLight.m_ucKind = c.kind;
        stLight.m_uwFlags = c.flags;
        stLight.m_ucGroup = c.channel;
        ENG_fn_bArrayPushPointer(&v->m_pstRenderObject->m_stLights, &stLight);
        ENG_fn_bArrayPushPointer(&v->m_pstRenderObject->m_stLights, &stOther);
        GAO_st_ExtendedBlock stExtended{};
        stExtended.m_pstLight = &stLight;
        GAO_st_GameObject stObject{};
        stObject.m_pstExtended = &stExtended;
        ENV_fn_vRemoveDustFX(p, &stObject);
        const std::vector<LGT_st_Light*> aLeft = Items<LGT_st_Light>(v->m_pstRenderObject->m_stLights);
        const std::vector<LGT_st_Light*> aWanted =
            c.removed ? std::vector<LGT_st_Light*>{&stOther} : std::vector<LGT_st_Light*>{&stLight, &stOther};
        EXPECT_EQ(aLeft, aWanted);
    }
    // An object without a light changes nothing.
    GAO_st_GameObject stPlain{};
    ENV_fn_vRemoveDustFX(List(1, false), &stPlain);
}

// ---- the stored list through the loader

namespace {

constexpr BIG_Key kList = 0x2275, kFirstVolume = 0x2290, kOther = 0x2299;

class DustFXListRead : public kova_test::PAR_Test {
protected:
    void TearDown() override
    {
        ENV_fn_vFreeDustFX(m_pList);
        PAR_Test::TearDown();
    }
    ENV_st_DustFXList* Read(const KovaTools::Bytes& entry, void* pData = nullptr)
    {
        KovaTools::DustFXVolume v;
        for (BIG_Key k = kFirstVolume; k < kFirstVolume + 2; ++k)
            m_oWriter.Add(k, ENV_C_uwTypeDustFXVolume, KovaTools::MakeDustFXVolumeEntry(v));
        m_oWriter.Add(kOther, MAT_C_uwTypeMaterial, KovaTools::MakeMaterialEntry(KovaTools::MaterialResource{}));
        m_oWriter.Add(kList, ENV_C_uwTypeDustFXList, entry);
        if (!Open())
            return nullptr;
        void* pSlot = nullptr;
        LOA_fn_pGetLoader()->bLoadIndex(BIG_fn_lKeyToIndex(kList), 1, pData, &pSlot);
        LOA_fn_vWaitForAllLoads();
        m_pList = static_cast<ENV_st_DustFXList*>(pSlot);
        return m_pList;
    }
    ENV_st_DustFXList* m_pList = nullptr;
};

TEST_F(DustFXListRead, VolumesLoadWithTheListAndOnlyAMainListGetsARenderList)
{
    for (void* pData : {static_cast<void*>(nullptr), reinterpret_cast<void*>(1)}) {
        SCOPED_TRACE(pData ? "included" : "main");
        // Another type in a volume's place leaves its slot empty.
        ENV_st_DustFXList* p = Read(KovaTools::MakeDustFXListEntry({kFirstVolume, kOther, kFirstVolume + 1}), pData);
        ASSERT_NE(p, nullptr);
        const std::vector<ENV_st_DustFXVolume*> a = Items<ENV_st_DustFXVolume>(p->m_stVolumes);
        ASSERT_EQ(a.size(), 3u);
        EXPECT_NE(a[0], nullptr);
        EXPECT_EQ(a[1], nullptr);
        EXPECT_NE(a[2], nullptr);
        EXPECT_EQ(a[0]->m_bEnabled, 1);
        EXPECT_EQ(p->m_pstRenderList != nullptr, pData == nullptr);
        // The after-load step puts both render objects in a main list's render list.
        UpdateAllDustFXObjectStructures(p);
        if (p->m_pstRenderList) {
            EXPECT_EQ(p->m_pstRenderList->m_ulCount, 2u);
        }
        ENV_fn_vFreeDustFX(m_pList);
        m_pList = nullptr;
        TearDown();
        SetUp();
    }
}

TEST_F(DustFXListRead, AListNamingMoreVolumesThanItsTableHoldsLoadsNothing)
{
    EXPECT_EQ(Read(KovaTools::MakeDustFXListEntry({kFirstVolume}, 2)), nullptr);
}

// A loaded list and its volumes are held only by those who asked for them:
// the one who asked for the list (the world) releasing it frees the list and
// every volume, whose keys then name no object. Each volume named twice is
// held twice and goes with the second release. A count left over from
// making them kept both for good (the dust-FX fuzz target's memory growing
// by a whole grid of cells per input).
TEST_F(DustFXListRead, TheHoldersReleaseFreesTheListAndItsVolumes)
{
    ENV_st_DustFXList* p = Read(KovaTools::MakeDustFXListEntry({kFirstVolume, kFirstVolume + 1, kFirstVolume}));
    ASSERT_NE(p, nullptr);
    const std::vector<ENV_st_DustFXVolume*> a = Items<ENV_st_DustFXVolume>(p->m_stVolumes);
    ASSERT_EQ(a.size(), 3u);
    ASSERT_NE(a[0], nullptr);
    EXPECT_EQ(a[0], a[2]);
    EXPECT_EQ(p->m_uwRefCount, 1);
    EXPECT_EQ(a[0]->m_uwRefCount, 2);
    EXPECT_EQ(a[1]->m_uwRefCount, 1);
    UpdateAllDustFXObjectStructures(p);
    ENV_fn_vFreeDustFX(p);
    m_pList = nullptr;
    for (BIG_Key k : {kList, kFirstVolume, kFirstVolume + 1}) {
        EXPECT_EQ(ObjectOf(k), nullptr) << std::hex << k;
    }
}

}  // namespace
