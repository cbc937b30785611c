// Kind-4 lights and their cube-map sets: the set reader fills the slots of
// the holder that asked for the set, a second light naming the same set
// shares them, and each light shows the first slot that holds a cube.
#include "engine/effects/lgt_light.h"
#include "engine/foundation/loa_big_fixture.h"
#include "engine/foundation/loa_loader.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/tex_texture_manager.h"
#include "engine/world/gao_object.h"
#include "platform/d3d9/d3d9_machine.h"
#include "tools/lib/material_writer.h"

#include <cstdint>
#include <vector>

namespace {

using namespace KovaTools;

constexpr BIG_Key kSet = 0x300;

class LGT_CubeMaps : public kova_test::BigFileTest {
protected:
    void SetUp() override
    {
        BigFileTest::SetUp();
        D3D9_fn_vResetMachine();
        ASSERT_TRUE(GDRV_fn_bCreateDriver(reinterpret_cast<HWND>(std::uintptr_t(0x2000)), 640, 480, true));
        LOA_fn_lRegisterType(&TEX_fn_pstLoadCubeMapSet, TEX_C_uwTypeCubeMapSet);
        TEX_fn_vSetCubeMapRecordLookup(&LGT_fn_pstCubeMapRecord);
    }
    void TearDown() override
    {
        for (LGT_st_Light* p : m_apLights)
            LGT_fn_vFreeLight(p);
        TEX_fn_vSetCubeMapRecordLookup(nullptr);
        BigFileTest::TearDown();
        GDRV_fn_vDestroyDriver();
        EXPECT_EQ(D3D9_fn_ulLiveObjects(), 0u);
        D3D9_fn_vResetMachine();
    }
    // A light of the kind; kind 4 with a holder naming the set.
    LGT_st_Light* Light(u8 ucKind)
    {
        LGT_st_Light* p = LGT_fn_pstCreateLight();
        p->m_ucKind = ucKind;
        if (ucKind == LGT_C_ucKindSearched) {
            p->m_pstCubeMapHolder = LGT_fn_pstCreateCubeMapHolder();
            p->m_ulCubeMapKey = kSet;
        }
        m_apLights.push_back(p);
        return p;
    }
    std::vector<LGT_st_Light*> m_apLights;
};

TEST_F(LGT_CubeMaps, AKindFourLightShowsTheFirstFilledSlotOfItsSetAndASecondLightSharesIt)
{
    BigFileWriter w;
    // Slot 0 empty, slots 1 and 2 with cubes of different contents.
    w.Add(kSet, TEX_C_uwTypeCubeMapSet,
          MakeEntry(MakeCubeMapSetPayload({{}, MakeCubeBlob({4, 1, 32, 7}), MakeCubeBlob({4, 1, 32, 9})})));
    ASSERT_TRUE(OpenMain(w));

    LGT_st_Light* pFirst = Light(LGT_C_ucKindSearched);
    EXPECT_EQ(LGT_fn_pstGetCubeMapTexture(pFirst), nullptr);
    LGT_fn_vRequestCubeMapSet(pFirst);
    LOA_fn_vWaitForAllLoads();
    const LGT_st_CubeMapHolder* pHolder = pFirst->m_pstCubeMapHolder;
    ASSERT_NE(pHolder->m_apstSets[0], nullptr);
    EXPECT_EQ(pFirst->m_ulCubeMapKey, 0xFFFFFFFFu);
    EXPECT_EQ(pHolder->m_stSlots.m_ulPending, 0u);
    ASSERT_NE(pHolder->m_stSlots.m_apstSlots[1], nullptr);
    TEX_st_Texture* pstCube = pHolder->m_stSlots.m_apstSlots[1]->m_pstTexture;
    ASSERT_NE(pstCube, nullptr);
    EXPECT_EQ(pHolder->m_stSlots.m_apstSlots[0]->m_pstTexture, nullptr);
    EXPECT_EQ(LGT_fn_pstGetCubeMapTexture(pFirst), pstCube);
    EXPECT_EQ(pstCube->m_uwFlags2 & TEX_C_uwFlags2Cube, TEX_C_uwFlags2Cube);

    // The set is loaded already: the second light gets it without a read and
    // shows the same cube through the shared slots.
    LGT_st_Light* pSecond = Light(LGT_C_ucKindSearched);
    LGT_fn_vRequestCubeMapSet(pSecond);
    LOA_fn_vWaitForAllLoads();
    EXPECT_EQ(pSecond->m_pstCubeMapHolder->m_apstSets[0], pHolder->m_apstSets[0]);
    EXPECT_EQ(pSecond->m_pstCubeMapHolder->m_stSlots.m_apstSlots[1], pHolder->m_stSlots.m_apstSlots[1]);
    EXPECT_EQ(pHolder->m_stSlots.m_apstSlots[1]->m_uwCount, 2u);
    EXPECT_EQ(LGT_fn_pstGetCubeMapTexture(pSecond), pstCube);

    // The first light goes; the second keeps its cube.
    LGT_fn_vFreeLight(pFirst);
    m_apLights.erase(m_apLights.begin());
    EXPECT_EQ(LGT_fn_pstGetCubeMapTexture(pSecond), pstCube);
    EXPECT_EQ(pSecond->m_pstCubeMapHolder->m_stSlots.m_apstSlots[1]->m_uwCount, 1u);
    EXPECT_EQ(LGT_fn_pstCubeMapRecord(kSet), &pSecond->m_pstCubeMapHolder->m_stSlots);
}

TEST_F(LGT_CubeMaps, OnlyKindFourLightsShowACubeAndAnUnlistedKeyHasNoRecord)
{
    BigFileWriter w;
    w.Add(kSet, TEX_C_uwTypeCubeMapSet, MakeEntry(MakeCubeMapSetPayload({MakeCubeBlob({4, 1, 32, 7})})));
    ASSERT_TRUE(OpenMain(w));
    EXPECT_EQ(LGT_fn_pstCubeMapRecord(kSet), nullptr);
    LGT_st_Light* pCube = Light(LGT_C_ucKindSearched);
    LGT_fn_vRequestCubeMapSet(pCube);
    LOA_fn_vWaitForAllLoads();
    ASSERT_NE(LGT_fn_pstGetCubeMapTexture(pCube), nullptr);
    // Lights of the other kinds show none.
    for (u8 ucKind : {u8(1), u8(2), u8(3)}) {
        SCOPED_TRACE(ucKind);
        LGT_st_Light* p = Light(ucKind);
        EXPECT_EQ(LGT_fn_pstGetCubeMapTexture(p), nullptr);
    }
    EXPECT_EQ(LGT_fn_pstGetCubeMapTexture(nullptr), nullptr);
    EXPECT_EQ(LGT_fn_pstCubeMapRecord(0x999), nullptr);
}

}  // namespace
