// The viewports the world makes, their cameras and views, through a
// recording stand-in of the renderer.
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/world/wor_module_calls.h"
#include "engine/world/wor_viewport.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_memory.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace kova_test {
namespace {

// A viewport as the stand-in renderer makes it.
struct FakeViewport {
    // The create service fills these members by position, so their order has to match its
    // initialiser list.
    const REN_st_Viewport* m_pParent;
    f32 m_fX, m_fY, m_fWidth, m_fHeight;
    u32 m_ulFlags;
    u8 m_ucByte;
    const MTH_st_Matrix* m_pCamera = nullptr;
    std::vector<std::pair<const MTH_st_Matrix*, const MTH_st_Matrix*>> m_aMoves;
    std::vector<f32> m_aUpdates;
    // Freeing only sets this mark. The record stays readable for the test, and TearDown deletes
    // it.
    bool m_bFreed = false;
};

// Keeps the viewports made, in order of creation, and can be told to refuse new ones.
struct FakeRenderer {
    std::vector<FakeViewport*> m_apMade;
    bool m_bRefuse = false;
};
// Set by SetUp and cleared by TearDown. The create service reads it unchecked, so it must be set
// whenever that service can be called.
FakeRenderer* g_pRenderer = nullptr;

// Turns a handle the world holds back into the record behind it. This is valid only for handles
// made by the create service below, whose addresses are those of FakeViewport objects.
FakeViewport* Fake(const REN_st_Viewport* p)
{
    return reinterpret_cast<FakeViewport*>(const_cast<REN_st_Viewport*>(p));
}

// The services are matched to the seam's members by position: create, free, flags, set camera, get
// camera, move and update.
const WOR_st_ViewportSeam kFakeServices{
    [](const REN_st_Viewport* pParent, f32 fX, f32 fY, f32 fW, f32 fH, u32 ulFlags, u8 ucByte) -> REN_st_Viewport* {
        // Returns before anything is recorded, so a refused request does not show up in m_apMade.
        if (g_pRenderer->m_bRefuse)
            return nullptr;
        auto* p = new FakeViewport{pParent, fX, fY, fW, fH, ulFlags, ucByte, nullptr, {}, {}, false};
        g_pRenderer->m_apMade.push_back(p);
        return reinterpret_cast<REN_st_Viewport*>(p);
    },
    [](REN_st_Viewport* p) { Fake(p)->m_bFreed = true; },
    [](const REN_st_Viewport* p) { return Fake(p)->m_ulFlags; },
    [](REN_st_Viewport* p, const MTH_st_Matrix* pCamera) { Fake(p)->m_pCamera = pCamera; },
    [](const REN_st_Viewport* p) { return Fake(p)->m_pCamera; },
    [](REN_st_Viewport* p, const MTH_st_Matrix* pOld, const MTH_st_Matrix* pNew) {
        Fake(p)->m_aMoves.emplace_back(pOld, pNew);
    },
    [](REN_st_Viewport* p, f32 fTime) { Fake(p)->m_aUpdates.push_back(fTime); },
};

class WorldViewportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_pRenderer = &m_stRenderer;
        WOR_fn_vSetViewportSeam(&kFakeServices);
        m_pWorld = WOR_fn_pstCreateWorld(0);
        ASSERT_NE(m_pWorld, nullptr);
        // Creating a viewport takes no world argument and works on the current one; without it the
        // answer is 255.
        WOR_g_CurrentWorld = m_pWorld;
    }
    void TearDown() override
    {
        // The order matters: the world still holds handles to the fakes, so it is destroyed while
        // the services are installed and the records are alive. The records go only afterwards.
        WOR_g_CurrentWorld = nullptr;
        WOR_fn_vDestroyWorld(m_pWorld);
        WOR_fn_vSetViewportSeam(nullptr);
        for (FakeViewport* p : m_stRenderer.m_apMade)
            delete p;
        g_pRenderer = nullptr;
    }
    // A viewport the test made, registered with the given flags.
    FakeViewport* Create(u32 ulFlags, WOR_st_ViewportRect stRect = {0.0f, 0.0f, 1.0f, 1.0f})
    {
        const u8 ucIndex = WOR_fn_ucCreateViewport(&stRect, ulFlags);
        // 255 means that no viewport was made. A function that returns a value cannot use ASSERT,
        // so the failure is noted here and null is returned.
        EXPECT_NE(ucIndex, 255);
        return ucIndex == 255 ? nullptr : Fake(WOR_fn_pstGetViewport(m_pWorld, ucIndex));
    }

    FakeRenderer m_stRenderer;
    WOR_st_World* m_pWorld = nullptr;
};

TEST_F(WorldViewportTest, CreateEndsExtentsAtTheFarEdge)
{
    struct Case {
        WOR_st_ViewportRect stAsked;
        f32 fWidth, fHeight;
    };
    // Width and height are cut to what is left after the origin, 1 - 0.5 = 0.5 and 1 - 0.75 = 0.25
    // in the third case. The origin itself is never changed.
    const Case aCases[] = {
        {{0.0f, 0.0f, 1.0f, 1.0f}, 1.0f, 1.0f},
        {{0.25f, 0.5f, 0.5f, 0.25f}, 0.5f, 0.25f},
        {{0.5f, 0.75f, 0.8f, 0.5f}, 0.5f, 0.25f},  // would reach 1.3 and 1.25
        {{0.0f, 0.0f, 3.0f, 1.5f}, 1.0f, 1.0f},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.stAsked.m_fWidth);
        const u8 ucIndex = WOR_fn_ucCreateViewport(&c.stAsked, 0);
        ASSERT_NE(ucIndex, 255);
        const FakeViewport* p = Fake(WOR_fn_pstGetViewport(m_pWorld, ucIndex));
        EXPECT_FLOAT_EQ(p->m_fX, c.stAsked.m_fX);
        EXPECT_FLOAT_EQ(p->m_fY, c.stAsked.m_fY);
        EXPECT_FLOAT_EQ(p->m_fWidth, c.fWidth);
        EXPECT_FLOAT_EQ(p->m_fHeight, c.fHeight);
    }
}

TEST_F(WorldViewportTest, CreateStoresIndexInHighNibbleAndUsesFirstInUseParent)
{
    FakeViewport* pIdle = Create(0);
    FakeViewport* pMain = Create(REN_C_ulViewportInUse);
    ASSERT_TRUE(pIdle && pMain);
    EXPECT_EQ(pIdle->m_pParent, nullptr);  // nothing in use yet: the whole screen
    EXPECT_EQ(pMain->m_pParent, nullptr);
    // Cleared so that the 1 expected below can only come from the next creation.
    m_pWorld->m_ucViewportsChanged = 0;
    const WOR_st_ViewportRect stRect{0.5f, 0.5f, 0.5f, 0.5f};
    const u8 ucIndex = WOR_fn_ucCreateViewport(&stRect, 0x40);
    ASSERT_EQ(ucIndex, 2);
    const FakeViewport* p = Fake(WOR_fn_pstGetViewport(m_pWorld, ucIndex));
    // Index 2 in the high nibble is 2 << 4 = 0x20.
    EXPECT_EQ(p->m_ucByte, 0x20);
    EXPECT_EQ(p->m_ulFlags, 0x40u);
    // Viewport 0 is passed over because it is not in use, which makes viewport 1 the parent.
    EXPECT_EQ(Fake(p->m_pParent), pMain);
    EXPECT_EQ(m_pWorld->m_ucViewportsChanged, 1);
    // A freed index is taken first and lands in the nibble too.
    ASSERT_TRUE(WOR_fn_bDeleteViewport(1, m_pWorld));
    EXPECT_TRUE(pMain->m_bFreed);
    // Indices 0 and 2 are still taken, so the new viewport gets 1 and its byte is 1 << 4 = 0x10.
    EXPECT_EQ(WOR_fn_ucCreateViewport(&stRect, 0), 1);
    EXPECT_EQ(Fake(WOR_fn_pstGetViewport(m_pWorld, 1))->m_ucByte, 0x10);
}

TEST_F(WorldViewportTest, CreateRefusalsLeaveTheTableUsable)
{
    const WOR_st_ViewportRect stRect{0.0f, 0.0f, 1.0f, 1.0f};
    // A refusal by the renderer must not use up an index: the full number of viewports can still
    // be made afterwards.
    m_stRenderer.m_bRefuse = true;
    EXPECT_EQ(WOR_fn_ucCreateViewport(&stRect, 0), 255);
    m_stRenderer.m_bRefuse = false;
    for (u32 i = 0; i < WOR_C_ulMaxViewports; ++i)
        ASSERT_NE(WOR_fn_ucCreateViewport(&stRect, 0), 255) << i;
    EXPECT_EQ(WOR_fn_ucCreateViewport(&stRect, 0), 255);  // the sixteenth
    // Neither failed attempt left a record: the first was refused by the renderer, and the one
    // over the limit never made a viewport there.
    EXPECT_EQ(m_stRenderer.m_apMade.size(), WOR_C_ulMaxViewports);
    EXPECT_EQ(WOR_fn_ucCreateViewport(nullptr, 0), 255);
    WOR_g_CurrentWorld = nullptr;
    EXPECT_EQ(WOR_fn_ucCreateViewport(&stRect, 0), 255);
}

TEST_F(WorldViewportTest, DeleteAllKeepsViewportsInUse)
{
    FakeViewport* pIdle = Create(0);
    FakeViewport* pUsed = Create(REN_C_ulViewportInUse);
    FakeViewport* pIdle2 = Create(0x40);
    EXPECT_EQ(Fake(WOR_fn_pFirstActiveViewport(m_pWorld)), pUsed);
    WOR_fn_vDeleteAllViewports(m_pWorld);
    EXPECT_TRUE(pIdle->m_bFreed);
    EXPECT_TRUE(pIdle2->m_bFreed);
    EXPECT_FALSE(pUsed->m_bFreed);
    // Deleting does not shift the table. The viewport in use keeps index 1, and index 0 is left
    // empty.
    EXPECT_EQ(Fake(WOR_fn_pstGetViewport(m_pWorld, 1)), pUsed);
    EXPECT_EQ(WOR_fn_pstGetViewport(m_pWorld, 0), nullptr);
    // The flags are asked of the renderer on each search, so clearing them here changes the answer
    // without the world being told.
    pUsed->m_ulFlags = 0;
    EXPECT_EQ(WOR_fn_pFirstActiveViewport(m_pWorld), nullptr);
}

TEST_F(WorldViewportTest, CamerasAreFoundByTransform)
{
    // The two matrices hold the same zeros, so telling them apart below shows that a camera is
    // found by its address and not by its contents.
    MTH_st_Matrix aCameras[2] = {};
    Create(0);
    Create(0);
    EXPECT_EQ(WOR_fn_lFindViewportOfCamera(&aCameras[0]), -1);
    WOR_fn_vSetViewportCamera(1, &aCameras[0]);
    WOR_fn_vSetViewportCamera(0, &aCameras[1]);
    WOR_fn_vSetViewportCamera(9, &aCameras[1]);  // no such viewport: nothing
    EXPECT_EQ(WOR_fn_lFindViewportOfCamera(&aCameras[0]), 1);
    EXPECT_EQ(WOR_fn_lFindViewportOfCamera(&aCameras[1]), 0);
    EXPECT_EQ(WOR_fn_lFindViewportOfCamera(nullptr), -1);
    ASSERT_TRUE(WOR_fn_bDeleteViewport(1, m_pWorld));
    // The camera went with its viewport; the other viewport still has its own.
    EXPECT_EQ(WOR_fn_lFindViewportOfCamera(&aCameras[0]), -1);
}

TEST_F(WorldViewportTest, ViewsFollowAMovingPlacementAndUpdate)
{
    MTH_st_Matrix astBlocks[2] = {};
    FakeViewport* a = Create(0);
    FakeViewport* b = Create(REN_C_ulViewportSuperTexture);
    // Every view is told of the move, old block and new.
    WOR_fn_vMoveViewsOfPlacement(m_pWorld, nullptr, &astBlocks[0], &astBlocks[1]);
    using Move = std::pair<const MTH_st_Matrix*, const MTH_st_Matrix*>;
    // Both views get the call, whatever their flags. Only the addresses of the blocks are
    // compared, so their contents do not matter.
    EXPECT_EQ(a->m_aMoves, (std::vector<Move>{{&astBlocks[0], &astBlocks[1]}}));
    EXPECT_EQ(b->m_aMoves, (std::vector<Move>{{&astBlocks[0], &astBlocks[1]}}));
    // An object that had no matrix gets one: the viewport whose entry names
    // it follows the new matrix, the other is left alone.
    // A token for the object, where the engine's objects live (it travels
    // in a 4-byte cell).
    void* pToken = ENG_fn_pAlignedAlloc16(16);
    ASSERT_NE(pToken, nullptr);
    const auto* pObject = static_cast<const GAO_st_GameObject*>(pToken);
    WOR_fn_vSetViewportObject(1, pObject);
    WOR_fn_vMoveViewsOfPlacement(m_pWorld, pObject, nullptr, &astBlocks[1]);
    // Still the one move from before: with no old block there is nothing to move from, and the new
    // matrix arrives through the camera service instead.
    EXPECT_EQ(a->m_aMoves.size(), 1u);
    EXPECT_EQ(a->m_pCamera, nullptr);
    EXPECT_EQ(b->m_pCamera, &astBlocks[1]);
    ENG_fn_vAlignedFree16(pToken);
    WOR_fn_vUpdateViewports(m_pWorld, 0.25f);
    EXPECT_EQ(a->m_aUpdates, std::vector<f32>{0.25f});
    EXPECT_EQ(b->m_aUpdates, std::vector<f32>{0.25f});
}

TEST(WorldViewportRenderer, WithoutRendererNoViewportIsMade)
{
    // No renderer module: the calls answer "not available", whatever an
    // earlier test of this process installed.
    WOR_fn_vSetRenderCalls(nullptr);
    // This test stands outside the fixture, so it makes its own world and sets the current one
    // itself.
    WOR_st_World* pWorld = WOR_fn_pstCreateWorld(0);
    ASSERT_NE(pWorld, nullptr);
    WOR_g_CurrentWorld = pWorld;
    const WOR_st_ViewportRect stRect{0.0f, 0.0f, 1.0f, 1.0f};
    EXPECT_EQ(WOR_fn_ucCreateViewport(&stRect, REN_C_ulViewportInUse), 255);
    // The failed creation leaves no entry behind in the table.
    EXPECT_EQ(WOR_fn_pstGetViewport(pWorld, 0), nullptr);
    // Cleared first, so the global never points at a destroyed world.
    WOR_g_CurrentWorld = nullptr;
    WOR_fn_vDestroyWorld(pWorld);
}

}  // namespace
}  // namespace kova_test
