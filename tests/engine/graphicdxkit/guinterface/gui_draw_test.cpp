// The menu drawing on the headless device's draw log: the frame bracket,
// the projection, the render states it leaves as it found them, the ring of
// buffers, and the quads of rectangle shapes.
#include "engine/graphicdxkit/guinterface/gui_draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/graphicdxkit/gdrv_buffer.h"
#include "ExternLibs/kelst/Include/Common/kelst/fontserver.h"
#include "ExternLibs/kelst/Include/Common/kelst/element.h"
#include "ExternLibs/kelst/Include/Common/kelst/handler.h"
#include "ExternLibs/kelst/Include/Common/kelst/widget.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/guinterface/gui_pooled_objects.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "engine/graphicdxkit/guinterface/gui_events.h"
#include "engine/graphicdxkit/guinterface/gui_frame.h"
#include "engine/graphicdxkit/guinterface/gui_script_services.h"
#include "engine/graphicdxkit/gdrv_back_buffer.h"
#include "gui_draw_fixture.h"
#include "tests/trov/filesystem/fs_test_support.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "platform/d3d9/d3d9_machine.h"
#include "platform/d3d9/d3d9_objects.h"

namespace {

using namespace gui_test;

TEST_F(GuiDrawTest, TheRingHoldsThreeTrackedDynamicBuffersThatADeviceLossReleasesAndRestores)
{
    u32 ulTracked = 0;
    const ENG_st_Array& stEntries = GDRV_g_stTrackingTable.m_stEntries;
    for (u32 i = 0; i < stEntries.m_ulCount; ++i) {
        const GDRV_st_TrackedResource& st = ENG_fn_pArrayData<GDRV_st_TrackedResource>(&stEntries)[i];
        ulTracked += st.m_ulSize == GUI_C_ulRingBufferBytes &&
                     std::strcmp(st.m_szLabel, "GDRV_cl_Driver::hCreateVertexBuffer") == 0;
    }
    EXPECT_EQ(ulTracked, 3u);
    for (GDRV_st_Buffer* pst : m_apstBuffers) {
        ASSERT_NE(pst, nullptr);
        EXPECT_TRUE(pst->m_ucFlags & GDRV_C_ucBufferDynamic);
    }
    GUI_fn_vReleaseVertexBuffers(m_apstBuffers);
    for (GDRV_st_Buffer* pst : m_apstBuffers)
        EXPECT_EQ(pst, nullptr);
    GUI_fn_vCreateVertexBuffers(m_apstBuffers);
    ShowShapes();
    EXPECT_EQ(Draws(Frame()).size(), 1u);
}

TEST_F(GuiDrawTest, DrawEventsOfAFrameAreReadInTheNextOneAndTheWidgetsStillDraw)
{
    ASSERT_TRUE(GUI_fn_bAttachDrawRecorder(GUI_fn_ulGetPackageRef(kShapes, false)));
    ShowShapes();
    EXPECT_EQ(Draws(Frame()).size(), 1u);
    // The AI task of the drawn frame does not see them.
    EXPECT_EQ(GUI_fn_uwGetMenuEventCount(), 0u);
    GUI_fn_vUpdateMenus(0.0f);
    std::vector<std::pair<s32, u32>> aEvents;
    for (u16 i = 0; i < GUI_fn_uwGetMenuEventCount(); ++i) {
        EXPECT_EQ(GUI_fn_lGetMenuEventValueType(i), 0);
        aEvents.emplace_back(GUI_fn_lGetMenuEventKind(i), GUI_fn_ulGetMenuEventElement(i));
    }
    const u32 ulFirst = IdOf("shape0");
    const u32 ulSecond = IdOf("shape1");
    EXPECT_EQ(aEvents, (std::vector<std::pair<s32, u32>>{{GUI_e_EventBeforeDraw, ulFirst},
                                                         {GUI_e_EventAfterDraw, ulFirst},
                                                         {GUI_e_EventBeforeDraw, ulSecond},
                                                         {GUI_e_EventAfterDraw, ulSecond}}));
    GUI_fn_vUpdateMenus(0.0f);
    EXPECT_EQ(GUI_fn_uwGetMenuEventCount(), 0u);
    ASSERT_TRUE(GUI_fn_bDetachDrawRecorders(GUI_fn_ulGetPackageRef(kShapes, false)));
    Frame();
    GUI_fn_vUpdateMenus(0.0f);
    EXPECT_EQ(GUI_fn_uwGetMenuEventCount(), 0u);
}

TEST_F(GuiDrawTest, TheMenuTraceListsAPagesWidgetsTheFirstTimeItIsDrawn)
{
    ::setenv("KOVA_TRACE_MENUS", "1", 1);
    GUI_fn_vResetMenuTrace();
    kova_test::LogCapture oLog;
    ShowShapes();
    Frame();
    Frame();
    std::vector<std::string> aTrace;
    for (const std::string& oLine : oLog.Lines())
        if (oLine.find("draws widget") != std::string::npos)
            aTrace.push_back(oLine);
    char szFirst[128];
    std::snprintf(szFirst, sizeof szFirst, "kova: menu page %08x draws widget 7, element %08x, (100, 200) to (300, 260)\n",
                  IdOf("page"), IdOf("shape0"));
    ASSERT_EQ(aTrace.size(), 2u);
    EXPECT_EQ(aTrace[0], szFirst);
    ::unsetenv("KOVA_TRACE_MENUS");
    GUI_fn_vResetMenuTrace();
    oLog.Clear();
    m_poEngine->poGetDisplayStack(1)->Push(GUI_fn_poResolvePage(GUI_fn_ulGetPackageRef(kImagePage, false)), true, 0);
    Frame();
    EXPECT_FALSE(oLog.Contains("draws widget"));
}

// A script unloads the package another one's page shows and loads it again
// by its key: the page's link finds the area once more and draws it.
TEST_F(GuiDrawTest, APackageReloadedByItsKeyIsShownAgainByTheOthersLinks)
{
    kelst::Package* poTarget = GUI_fn_poGetPackageOfId(GUI_fn_ulGetPackageRef(kLinkTarget, false));
    kelst::Package* poShower = GUI_fn_poGetPackageOfId(GUI_fn_ulGetPackageRef(kLinkShower, false));
    ASSERT_NE(poTarget, nullptr);
    ASSERT_NE(poShower, nullptr);
    kelst::Page* poPage = static_cast<kelst::Page*>(poShower->GetArea(0));
    m_poEngine->poGetDisplayStack(0)->Push(poPage, true, 0);
    GUI_fn_vUpdateMenus(0.0f);
    const std::vector<D3D9_st_LoggedCall> aBefore = Draws(Frame());
    ASSERT_EQ(aBefore.size(), 1u);

    m_poEngine->UnloadPackage(poTarget);
    EXPECT_TRUE(Draws(Frame()).empty());
    poTarget = GUI_fn_poGetPackageOfId(GUI_fn_ulGetPackageRef(kLinkTarget, false));
    ASSERT_NE(poTarget, nullptr);
    const kelst::AreaLink& oLink =
        static_cast<kelst::AreaInstance*>(poPage->GetElement(0)->GetWidget())->GetAreaLink();
    EXPECT_EQ(oLink.GetArea(), poTarget->GetArea(0));
    const std::vector<D3D9_st_LoggedCall> aAfter = Draws(Frame());
    ASSERT_EQ(aAfter.size(), 1u);
    EXPECT_EQ(aAfter[0].m_aulArguments[5], aBefore[0].m_aulArguments[5]);
}

// "borrower"'s image and text draw with "lender"'s material and font. A
// script unloads "lender" (the queued unload) and loads it again by its
// key: the image's material and the family's font are found again, the
// page draws as before, and the scripts' texture and material calls on the
// image answer true again.
TEST_F(GuiDrawTest, AMaterialAndAFontOfAPackageReloadedByItsKeyAreFoundAgain)
{
    const GUI_st_ElementRef ulLender = GUI_fn_ulGetPackageRef(kLender, false);
    const GUI_st_ElementRef ulImage = GUI_fn_ulGetPackageRef(kBorrower, false);
    kelst::Package* poBorrower = GUI_fn_poGetPackageOfId(ulImage);
    ASSERT_NE(GUI_fn_poGetPackageOfId(ulLender), nullptr);
    ASSERT_NE(poBorrower, nullptr);
    kelst::FontFamily* poFamily = poBorrower->FindFontFamily(kelst::Id(IdOf("Sans")));
    ASSERT_NE(poFamily, nullptr);
    ASSERT_NE(poFamily->GetFont(), nullptr);
    kelst::Image* poImage = static_cast<kelst::Image*>(GUI_fn_poResolveElement(ulImage)->GetWidget());
    ASSERT_NE(poImage->GetMaterial(), nullptr);
    m_poEngine->poGetDisplayStack(0)->Push(static_cast<kelst::Page*>(poBorrower->GetArea(0)), true, 0);
    GUI_fn_vUpdateMenus(0.0f);
    const size_t ulBefore = Draws(Frame()).size();
    // Each call on the image with a texture the test holds one count of.
    const auto Calls = [ulImage]() {
        TEX_st_Texture* pstTexture = TEX_fn_pstCreateEmptyTexture();
        pstTexture->m_ucFlags |= TEX_C_ucFlagNotRegistered;
        pstTexture->m_uwRefCount = 1;
        const bool bTexture = GUI_fn_bSetImageTexture(ulImage, pstTexture);
        GUI_fn_vReleaseImageTextures();
        GUI_fn_vReleaseImageTexture(pstTexture);
        const bool bSaved = GUI_fn_bSaveImageRenderMaterial(ulImage);
        const bool bRestored = GUI_fn_bRestoreImageRenderMaterial(ulImage);
        return std::vector<bool>{bTexture, bSaved, bRestored};
    };
    ASSERT_EQ(Calls(), std::vector<bool>(3, true));

    ASSERT_TRUE(GUI_fn_bQueuePackageUnload(ulLender));
    GUI_fn_vFlushMenuCommands();
    ASSERT_EQ(GUI_fn_poGetPackageOfId(ulLender), nullptr);
    EXPECT_EQ(poFamily->GetFont(), nullptr);
    EXPECT_EQ(poImage->GetMaterial(), nullptr);
    EXPECT_EQ(Calls(), std::vector<bool>(3, false));
    EXPECT_LT(Draws(Frame()).size(), ulBefore);

    kelst::Package* poLender = GUI_fn_poGetPackageOfId(GUI_fn_ulGetPackageRef(kLender, false));
    ASSERT_NE(poLender, nullptr);
    EXPECT_EQ(poFamily->GetFont(), poLender->FindFont("Body"));
    EXPECT_EQ(poImage->GetMaterial(), poLender->FindMaterial(kelst::Id(IdOf("mat"))));
    EXPECT_EQ(Calls(), std::vector<bool>(3, true));
    GUI_fn_vUpdateMenus(0.0f);
    EXPECT_EQ(Draws(Frame()).size(), ulBefore);
    EXPECT_EQ(GUI_fn_ulSavedRenderMaterialCount(), 0u);
}

// A script piles "lender"'s cursor on "borrower"'s page; "lender" leaves by
// the queued unload, and the page's cursor draws nothing while it is away.
// Loaded again by its key, the new load's cursor is back on the pile, and
// the frame draws as before.
TEST_F(GuiDrawTest, ACursorOfAPackageReloadedByItsKeyIsBackOnThePile)
{
    // The big file holds no texture for "mat": each load of "lender" gets
    // one, so that the images showing it, the cursor's among them, draw.
    const auto Textured = [](kelst::Package* poLender) {
        kelst::Material* poMaterial = poLender ? poLender->FindMaterial(kelst::Id(IdOf("mat"))) : nullptr;
        auto* poTexture = poMaterial ? dynamic_cast<GUI_cl_Texture*>(poMaterial->GetTexture()) : nullptr;
        if (!poTexture)
            return false;
        TEX_st_Texture* pstTexture = TEX_fn_pstCreateEmptyTexture();
        pstTexture->m_ucFlags |= TEX_C_ucFlagNotRegistered;
        pstTexture->m_uwRefCount = 1;
        return poTexture->bTakeTexture(pstTexture);
    };
    const GUI_st_ElementRef ulLender = GUI_fn_ulGetPackageRef(kLender, false);
    const GUI_st_ElementRef ulBorrower = GUI_fn_ulGetPackageRef(kBorrower, false);
    kelst::Package* poBorrower = GUI_fn_poGetPackageOfId(ulBorrower);
    ASSERT_TRUE(Textured(GUI_fn_poGetPackageOfId(ulLender)));
    ASSERT_NE(poBorrower, nullptr);
    auto* poPage = static_cast<kelst::Page*>(poBorrower->GetArea(0));
    ASSERT_TRUE(GUI_fn_bQueueCursorPush(GUI_fn_ulGetAreaRef(ulBorrower, poPage->GetId()),
                                        GUI_fn_ulGetAreaRef(ulLender, kelst::Id(IdOf("arrow"))), true));
    GUI_fn_vFlushMenuCommands();
    ASSERT_NE(poPage->GetTopCursor(), nullptr);
    m_poEngine->poGetDisplayStack(0)->Push(poPage, true, 0);
    // The pointer on the screen, where the cursor draws.
    GUI_fn_vSendMenuCursorEvent(GUI_e_CursorMove, 20, 20);
    // Triangles drawn in a frame: the cursor's image may share a batch.
    const auto Triangles = [this]() {
        GUI_fn_vUpdateMenus(0.0f);
        u64 ullTriangles = 0;
        for (const D3D9_st_LoggedCall& c : Draws(Frame()))
            ullTriangles += c.m_aulArguments[5];
        return ullTriangles;
    };
    const u64 ullWithCursor = Triangles();
    // The cursor's own image: two triangles.
    poPage->PopCursor();
    ASSERT_EQ(Triangles() + 2, ullWithCursor);
    ASSERT_TRUE(GUI_fn_bQueueCursorPush(GUI_fn_ulGetAreaRef(ulBorrower, poPage->GetId()),
                                        GUI_fn_ulGetAreaRef(ulLender, kelst::Id(IdOf("arrow"))), true));
    GUI_fn_vFlushMenuCommands();
    ASSERT_EQ(Triangles(), ullWithCursor);

    ASSERT_TRUE(GUI_fn_bQueuePackageUnload(ulLender));
    GUI_fn_vFlushMenuCommands();
    ASSERT_EQ(GUI_fn_poGetPackageOfId(ulLender), nullptr);
    EXPECT_EQ(poPage->GetTopCursor(), nullptr);
    EXPECT_LT(Triangles(), ullWithCursor);

    kelst::Package* poLender = GUI_fn_poGetPackageOfId(GUI_fn_ulGetPackageRef(kLender, false));
    ASSERT_TRUE(Textured(poLender));
    EXPECT_EQ(poPage->GetCursorCount(), 1u);
    EXPECT_EQ(poPage->GetTopCursor(), poLender->GetAreaById(kelst::Id(IdOf("arrow"))));
    EXPECT_EQ(Triangles(), ullWithCursor);
}

// A script put a texture into "borrower"'s image while it drew with
// "lender"'s material; "lender" leaves and comes back by its key, and the
// image draws with the new load's material. The world's end gives back the
// script's texture only: the reloaded material keeps what it shows.
TEST_F(GuiDrawTest, ATextureAScriptGaveBeforeAReloadLeavesTheReloadedMaterialAlone)
{
    const GUI_st_ElementRef ulLender = GUI_fn_ulGetPackageRef(kLender, false);
    const GUI_st_ElementRef ulImage = GUI_fn_ulGetPackageRef(kBorrower, false);
    ASSERT_NE(GUI_fn_poGetPackageOfId(ulLender), nullptr);
    kelst::Image* poImage = static_cast<kelst::Image*>(GUI_fn_poResolveElement(ulImage)->GetWidget());
    const auto NewTexture = []() {
        TEX_st_Texture* pstTexture = TEX_fn_pstCreateEmptyTexture();
        pstTexture->m_ucFlags |= TEX_C_ucFlagNotRegistered;
        pstTexture->m_uwRefCount = 1;
        return pstTexture;
    };
    TEX_st_Texture* pstScript = NewTexture();
    ASSERT_TRUE(GUI_fn_bSetImageTexture(ulImage, pstScript));

    ASSERT_TRUE(GUI_fn_bQueuePackageUnload(ulLender));
    GUI_fn_vFlushMenuCommands();
    kelst::Package* poLender = GUI_fn_poGetPackageOfId(GUI_fn_ulGetPackageRef(kLender, false));
    ASSERT_NE(poLender, nullptr);
    ASSERT_EQ(poImage->GetMaterial(), poLender->FindMaterial(kelst::Id(IdOf("mat"))));
    auto* poTexture = dynamic_cast<GUI_cl_Texture*>(poImage->GetMaterial()->GetTexture());
    ASSERT_NE(poTexture, nullptr);
    // What the new load's material shows (its file's texture, had the big
    // file held one): the material holds its one count.
    TEX_st_Texture* pstOwn = NewTexture();
    ASSERT_TRUE(poTexture->bTakeTexture(pstOwn));

    GUI_fn_vReleaseImageTextures();
    EXPECT_EQ(poTexture->pstGetTexture(), pstOwn);
    GUI_fn_vReleaseImageTexture(pstScript);
}

// A script unloads "loopa" and loads it again by its key: the re-solve
// closes the loop "X" -> "Y" -> "X" across the two packages, which the load
// check cuts at "loopb"'s links and reports; the page then draws each of
// the two areas once, not without end.
TEST_F(GuiDrawTest, ALoopAReloadByKeyClosesAcrossPackagesIsCutAndReported)
{
    kelst::Package* poA = GUI_fn_poGetPackageOfId(GUI_fn_ulGetPackageRef(kLoopA, false));
    kelst::Package* poB = GUI_fn_poGetPackageOfId(GUI_fn_ulGetPackageRef(kLoopB, false));
    ASSERT_TRUE(poA && poB);
    m_poEngine->poGetDisplayStack(0)->Push(static_cast<kelst::Page*>(poB->GetArea(0)), true, 0);
    m_poEngine->UnloadPackage(poA);
    kova_test::LogCapture oLog;
    poA = GUI_fn_poGetPackageOfId(GUI_fn_ulGetPackageRef(kLoopA, false));
    ASSERT_NE(poA, nullptr);
    char szCut[160];
    std::snprintf(szCut, sizeof szCut,
                  "link loop cut: area 0x%08x shows 0x%08x, which shows it again through another package", IdOf("Y"),
                  IdOf("X"));
    EXPECT_TRUE(oLog.Contains(szCut));
    const kelst::Area* poX = poA->GetArea(0);
    const kelst::Area* poY = poB->GetArea(1);
    const auto Shown = [](const kelst::Area* poArea, u32 ulElement) {
        return static_cast<kelst::AreaInstance*>(poArea->GetElement(ulElement)->GetWidget())->GetAreaLink().GetArea();
    };
    for (u32 i = 1; i <= 3; ++i) {
        EXPECT_EQ(Shown(poX, i), poY) << i;
        EXPECT_EQ(Shown(poY, i), nullptr) << i;
    }
    GUI_fn_vUpdateMenus(0.0f);
    Frame();
}

// Three packages in a chain, each showing the next kChainFan times: loaded
// in order, the load check of "chain1" cuts its page's links past the
// budget. Loaded out of order (the last unloaded by the script's queue and
// loaded again by its key once the first is in), the re-solve of "chain2"'s
// links into "chain3" makes "chain1"'s page reach further: it is checked
// again, the cut is said once, and a frame draws no more than in order.
// Counts the draws of the elements it is given to.
class DrawCounter : public kelst::DrawHandler {
public:
    bool BeforeDraw(kelst::Element*) override
    {
        ++m_ullDraws;
        return false;
    }
    u64 m_ullDraws = 0;
};

TEST_F(GuiDrawTest, AChainReloadedOutOfOrderIsCutAsLoadedInOrder)
{
    // The images of "chain3"'s area drawn in one frame of "chain1"'s page.
    const auto ImagesDrawn = [this](kelst::Package* poFirst, kelst::Package* poLast) {
        const kelst::RefPtr<DrawCounter> poCounter(new DrawCounter);
        const kelst::Area* poImages = poLast->GetArea(0);
        for (u32 i = 0; i < poImages->GetElementCount(); ++i)
            poImages->GetElement(i)->AddDrawHandler(kelst::RefPtr<kelst::DrawHandler>(poCounter.GetPtr()));
        m_poEngine->poGetDisplayStack(0)->Push(static_cast<kelst::Page*>(poFirst->GetArea(0)), true, 0);
        GUI_fn_vUpdateMenus(0.0f);
        Frame();
        return poCounter->m_ullDraws;
    };
    const auto Load = [](BIG_Key ulKey) { return GUI_fn_poGetPackageOfId(GUI_fn_ulGetPackageRef(ulKey, false)); };
    const auto Unload = [](BIG_Key ulKey) {
        ASSERT_TRUE(GUI_fn_bQueuePackageUnload(GUI_fn_ulGetPackageRef(ulKey, false)));
        GUI_fn_vFlushMenuCommands();
    };
    char szCut[96];
    std::snprintf(szCut, sizeof szCut, "link cut: area 0x%08x would walk over", IdOf("page"));

    kova_test::LogCapture oLog;
    kelst::Package* poLast = Load(kChain3);
    ASSERT_NE(poLast, nullptr);
    ASSERT_NE(Load(kChain2), nullptr);
    kelst::Package* poFirst = Load(kChain1);
    ASSERT_NE(poFirst, nullptr);
    EXPECT_EQ(oLog.CountContaining(szCut), 1u);
    const u64 ullInOrder = ImagesDrawn(poFirst, poLast);
    EXPECT_GT(ullInOrder, u64(kChainFan * kChainFan));
    EXPECT_LT(ullInOrder, u64(kChainFan * kChainFan * kChainFan));
    for (BIG_Key ulKey : {kChain1, kChain2, kChain3})
        Unload(ulKey);

    oLog.Clear();
    ASSERT_NE(Load(kChain3), nullptr);
    ASSERT_NE(Load(kChain2), nullptr);
    Unload(kChain3);
    poFirst = Load(kChain1);
    ASSERT_NE(poFirst, nullptr);
    poLast = Load(kChain3);
    ASSERT_NE(poLast, nullptr);
    EXPECT_EQ(oLog.CountContaining(szCut), 1u);
    const u64 ullOutOfOrder = ImagesDrawn(poFirst, poLast);
    EXPECT_LE(ullOutOfOrder, ullInOrder);
    EXPECT_GT(ullOutOfOrder, u64(kChainFan * kChainFan));
}

// The chain loaded out of order ("chain3" away when "chain1" comes), then
// "chain3" loaded again by its key four times, the script's queue
// unloading it in between: the first reload's re-solve cuts "chain1"'s page
// and says so; the later ones find it cut already and say nothing, and
// every frame draws no more than the chain loaded in order.
TEST_F(GuiDrawTest, AChainsLastPackageReloadedAgainAndAgainSaysItsCutOnce)
{
    const auto Load = [](BIG_Key ulKey) { return GUI_fn_poGetPackageOfId(GUI_fn_ulGetPackageRef(ulKey, false)); };
    const auto Unload = [](BIG_Key ulKey) {
        ASSERT_TRUE(GUI_fn_bQueuePackageUnload(GUI_fn_ulGetPackageRef(ulKey, false)));
        GUI_fn_vFlushMenuCommands();
    };
    // The images of "chain3"'s area drawn in one frame of the page shown.
    const auto ImagesDrawn = [this](kelst::Package* poLast) {
        const kelst::RefPtr<DrawCounter> poCounter(new DrawCounter);
        const kelst::Area* poImages = poLast->GetArea(0);
        for (u32 i = 0; i < poImages->GetElementCount(); ++i)
            poImages->GetElement(i)->AddDrawHandler(kelst::RefPtr<kelst::DrawHandler>(poCounter.GetPtr()));
        GUI_fn_vUpdateMenus(0.0f);
        Frame();
        return poCounter->m_ullDraws;
    };
    char szCut[96];
    std::snprintf(szCut, sizeof szCut, "link cut: area 0x%08x would walk over", IdOf("page"));
    kova_test::LogCapture oLog;
    kelst::Package* poLast = Load(kChain3);
    ASSERT_NE(Load(kChain2), nullptr);
    kelst::Package* poFirst = Load(kChain1);
    ASSERT_TRUE(poFirst && poLast);
    ASSERT_EQ(oLog.CountContaining(szCut), 1u);
    m_poEngine->poGetDisplayStack(0)->Push(static_cast<kelst::Page*>(poFirst->GetArea(0)), true, 0);
    const u64 ullInOrder = ImagesDrawn(poLast);
    m_poEngine->poGetDisplayStack(0)->Pop(true, 0);
    for (BIG_Key ulKey : {kChain1, kChain2, kChain3})
        Unload(ulKey);

    oLog.Clear();
    ASSERT_NE(Load(kChain3), nullptr);
    ASSERT_NE(Load(kChain2), nullptr);
    Unload(kChain3);
    poFirst = Load(kChain1);
    ASSERT_NE(poFirst, nullptr);
    m_poEngine->poGetDisplayStack(0)->Push(static_cast<kelst::Page*>(poFirst->GetArea(0)), true, 0);
    std::vector<size_t> aSaid;
    for (int i = 0; i < 4; ++i) {
        const size_t ulBefore = oLog.CountContaining(szCut);
        poLast = Load(kChain3);
        ASSERT_NE(poLast, nullptr);
        aSaid.push_back(oLog.CountContaining(szCut) - ulBefore);
        const u64 ullDrawn = ImagesDrawn(poLast);
        EXPECT_LE(ullDrawn, ullInOrder) << i;
        EXPECT_GT(ullDrawn, u64(kChainFan * kChainFan)) << i;
        Unload(kChain3);
    }
    EXPECT_EQ(aSaid, (std::vector<size_t>{1, 0, 0, 0}));
}

TEST_F(GuiDrawTest, DoNotDrawDrawsNothingAndChangesNoState)
{
    ShowShapes();
    m_poEngine->m_bDoNotDraw = 1;
    DWORD ulCull = 0;
    Device()->GetRenderState(D3DRS_CULLMODE, &ulCull);
    Device()->SetRenderState(D3DRS_FOGENABLE, TRUE);
    EXPECT_TRUE(Frame().empty());
    DWORD ulFog = 0;
    Device()->GetRenderState(D3DRS_FOGENABLE, &ulFog);
    EXPECT_EQ(ulFog, static_cast<DWORD>(TRUE));
}

TEST_F(GuiDrawTest, TheProjectionMapsTheReferenceWidthAndTheScreenOffset)
{
    ShowShapes();
    struct Case {
        s32 m_lWidth;
        s32 m_lOffset;
        f32 m_afRow0[4];
    };
    for (const Case& stCase : {Case{1280, 0, {2.0f / 1280, 0, 0, -1}}, Case{960, 0, {2.0f / 960, 0, 0, -1}},
                               Case{1280, 64, {2.0f / 1280, 0, 0, 64 * 2.0f / 1280 - 1}}}) {
        m_poEngine->m_lReferenceWidth = stCase.m_lWidth;
        m_poEngine->m_lScreenOffsetX = stCase.m_lOffset;
        const std::vector<D3D9_st_LoggedCall> aDraws = Draws(Frame());
        ASSERT_FALSE(aDraws.empty());
        const f32* pf = aDraws[0].m_afVertexConstants;
        for (u32 k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(pf[k], stCase.m_afRow0[k]) << stCase.m_lWidth << " " << k;
        EXPECT_FLOAT_EQ(pf[5], -0.0027777778f);
        EXPECT_FLOAT_EQ(pf[7], 1.0f);
        // x = W lands on the right edge.
        EXPECT_FLOAT_EQ(stCase.m_lWidth * pf[0] + pf[3], 1.0f + stCase.m_lOffset * 2.0f / stCase.m_lWidth);
    }
}

TEST_F(GuiDrawTest, TheSavedRenderStatesAreAsTheyWereAfterTheDraw)
{
    ShowShapes();
    const D3DRENDERSTATETYPE aeStates[] = {D3DRS_CULLMODE,        D3DRS_ZENABLE,       D3DRS_ZWRITEENABLE,
                                           D3DRS_ZFUNC,           D3DRS_ALPHATESTENABLE, D3DRS_STENCILENABLE,
                                           D3DRS_BLENDOP,         D3DRS_COLORWRITEENABLE};
    const DWORD aulValues[] = {D3DCULL_CW, TRUE, TRUE, D3DCMP_GREATER, TRUE, TRUE, D3DBLENDOP_ADD, 7};
    for (u32 i = 0; i < 8; ++i)
        Device()->SetRenderState(aeStates[i], aulValues[i]);
    const std::vector<D3D9_st_LoggedCall> aDraws = Draws(Frame());
    ASSERT_FALSE(aDraws.empty());
    EXPECT_EQ(aDraws[0].m_aulRenderStates[D3DRS_CULLMODE], static_cast<DWORD>(D3DCULL_NONE));
    for (u32 i = 0; i < 8; ++i) {
        DWORD ulValue = 0;
        Device()->GetRenderState(aeStates[i], &ulValue);
        EXPECT_EQ(ulValue, aulValues[i]) << aeStates[i];
    }
}

TEST_F(GuiDrawTest, FramesUseTheBuffersInTurnAndABorderFramesItsRectangle)
{
    ShowShapes();
    for (u32 ulFrame = 0; ulFrame < 4; ++ulFrame) {
        SCOPED_TRACE(ulFrame);
        const std::vector<D3D9_st_LoggedCall> aDraws = Draws(Frame());
        ASSERT_EQ(aDraws.size(), 1u);
        const D3D9_st_LoggedCall& c = aDraws[0];
        EXPECT_EQ(c.m_astStreams[0].m_pBuffer, m_apstBuffers[ulFrame % 3]->m_pBuffer);
        EXPECT_EQ(c.m_astStreams[0].m_ulStride, 16u);
        // Batch 4 from its first vertex: the border's four strips and the
        // fill, five quads.
        EXPECT_EQ(c.m_aulArguments[0], static_cast<DWORD>(D3DPT_TRIANGLELIST));
        EXPECT_EQ(c.m_aulArguments[1], 18432u);
        EXPECT_EQ(c.m_aulArguments[3], 20u);
        EXPECT_EQ(c.m_aulArguments[5], 10u);
        EXPECT_EQ(c.m_aulRenderStates[D3DRS_SRCBLEND], static_cast<DWORD>(D3DBLEND_SRCALPHA));
    }
    const std::vector<GUI_st_ScreenVertex> aVertices = Vertices(0, 18432, 20);
    s32 lXMin = 10000, lXMax = -10000, lYMin = 10000, lYMax = -10000;
    for (u32 i = 0; i < 16; ++i) {
        lXMin = std::min<s32>(lXMin, aVertices[i].m_wX);
        lXMax = std::max<s32>(lXMax, aVertices[i].m_wX);
        lYMin = std::min<s32>(lYMin, aVertices[i].m_wY);
        lYMax = std::max<s32>(lYMax, aVertices[i].m_wY);
    }
    // Width 4: 8 units more in height than the rectangle, none in width.
    EXPECT_EQ(lXMin, 100);
    EXPECT_EQ(lXMax, 300);
    EXPECT_EQ(lYMin, 196);
    EXPECT_EQ(lYMax, 264);
    // The border colour times the display colour (255: one less a byte),
    // its first and third bytes exchanged.
    EXPECT_EQ(aVertices[0].m_ulColor, 0x7F322110u);
    EXPECT_EQ(aVertices[0].m_wW, 1);
}

TEST_F(GuiDrawTest, AFrameLocksItsBufferWithDiscardAndAgainWithNoOverwriteAfterEachBatchDraw)
{
    // The flags of the last lock of the buffer.
    const auto LockFlags = [this](u32 ulBuffer) {
        return static_cast<D3D9::VertexBuffer*>(static_cast<IDirect3DVertexBuffer9*>(m_apstBuffers[ulBuffer]->m_pBuffer))
            ->m_stStore.m_ulLockFlags;
    };
    // Nothing shown: only the frame's own lock.
    EXPECT_TRUE(Draws(Frame()).empty());
    EXPECT_EQ(LockFlags(0), static_cast<DWORD>(D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK));
    ShowShapes();
    EXPECT_EQ(Draws(Frame()).size(), 1u);
    EXPECT_EQ(LockFlags(1), static_cast<DWORD>(D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK));
    // The next frame starts its buffer over.
    m_poEngine->poGetDisplayStack(0)->Pop(true, 0);
    Frame();
    EXPECT_EQ(LockFlags(2), static_cast<DWORD>(D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK));
    EXPECT_EQ(D3D9_fn_stGetCounters(Device()).m_ulInvalidCalls, 0u);
}

TEST_F(GuiDrawTest, TheShakeDrawsItsOffsetsFromTheSeededSourceWithinTheAmplitude)
{
    ShowShapes();
    m_poEngine->m_bShakeOn = 1;
    GUI_fn_vSeedMenuShake(7);
    Frame();
    EXPECT_EQ(m_poEngine->m_lShakeX, 0);
    EXPECT_EQ(m_poEngine->m_lShakeY, 1);
    for (int i = 0; i < 50; ++i) {
        Frame();
        EXPECT_LE(std::abs(m_poEngine->m_lShakeX), 2);
        EXPECT_LE(std::abs(m_poEngine->m_lShakeY), 2);
    }
    m_poEngine->m_uwShakeAmplitude = 0;
    Frame();
    EXPECT_EQ(m_poEngine->m_lShakeX, 0);
    EXPECT_EQ(m_poEngine->m_lShakeY, 0);
}

TEST_F(GuiDrawTest, TheUntexturedRegionRefusesItsThousandAndTwentyFourthQuadAndEveryLaterShape)
{
    kelst::Package* poMany = GUI_fn_poGetPackageOfId(GUI_fn_ulGetPackageRef(kManyShapes, false));
    ASSERT_NE(poMany, nullptr);
    ASSERT_EQ(poMany->GetArea(0)->GetElementCount(), 1030u);
    m_poEngine->poGetDisplayStack(0)->Push(static_cast<kelst::Page*>(poMany->GetArea(0)), true, 0);
    GUI_fn_vUpdateMenus(0.0f);
    // Drawn in pieces of the shared quad indices, one after another.
    u32 ulVertices = 0;
    for (const D3D9_st_LoggedCall& c : Draws(Frame())) {
        EXPECT_EQ(c.m_aulArguments[1], 18432u + ulVertices);
        EXPECT_EQ(c.m_aulArguments[5], c.m_aulArguments[3] / 2);
        ulVertices += c.m_aulArguments[3];
    }
    EXPECT_EQ(ulVertices, 4u * 1023);
}

}  // namespace

namespace {

class GuiImageDrawTest : public GuiDrawTest {
protected:
    void SetUp() override
    {
        GuiDrawTest::SetUp();
        if (HasFatalFailure())
            return;
        kelst::Package* poPackage = GUI_fn_poGetPackageOfId(GUI_fn_ulGetPackageRef(kImagePage, false));
        ASSERT_NE(poPackage, nullptr);
        kelst::Page* poPage = static_cast<kelst::Page*>(poPackage->GetArea(0));
        m_poImage = dynamic_cast<GUI_cl_Image*>(poPage->GetElement(0)->GetWidget());
        ASSERT_NE(m_poImage, nullptr);
        ASSERT_NE(m_poImage->GetMaterial(), nullptr);
        GUI_cl_Texture* poTexture = dynamic_cast<GUI_cl_Texture*>(m_poImage->GetMaterial()->GetTexture());
        ASSERT_NE(poTexture, nullptr);
        ASSERT_TRUE(poTexture->bTakeTexture(TEX_fn_pstCreateFilledTexture(64, 64, TEX_C_ucFormatA8R8G8B8, 0)));
        m_poEngine->poGetDisplayStack(0)->Push(poPage, true, 0);
        GUI_fn_vUpdateMenus(0.0f);
    }
    GUI_cl_Image* m_poImage = nullptr;
};

TEST_F(GuiImageDrawTest, AnImageDrawsWithItsBlendModeAndItsCornersInQuadOrder)
{
    struct Case {
        u8 m_ucBlend;
        DWORD m_ulSource;
        DWORD m_ulDest;
    };
    for (const Case& stCase : {Case{17, D3DBLEND_ONE, D3DBLEND_ONE}, Case{200, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
                               Case{0xF0, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
                               Case{3, D3DBLEND_ONE, D3DBLEND_INVSRCALPHA}}) {
        SCOPED_TRACE(int(stCase.m_ucBlend));
        m_poImage->GetProperties().m_blendMode = stCase.m_ucBlend;
        const std::vector<D3D9_st_LoggedCall> aDraws = Draws(Frame());
        ASSERT_EQ(aDraws.size(), 1u);
        const D3D9_st_LoggedCall& c = aDraws[0];
        EXPECT_EQ(c.m_aulArguments[1], 8192u);
        EXPECT_EQ(c.m_aulArguments[3], 4u);
        EXPECT_EQ(c.m_aulRenderStates[D3DRS_SRCBLEND], stCase.m_ulSource);
        EXPECT_EQ(c.m_aulRenderStates[D3DRS_DESTBLEND], stCase.m_ulDest);
        EXPECT_NE(c.m_apTextures[0], nullptr);
    }
    // Frame 4 used buffer 0 again.
    const std::vector<GUI_st_ScreenVertex> aVertices = Vertices(0, 8192, 4);
    // Top-left, bottom-left, bottom-right, top-right; corner colour 1 lands
    // bottom-left and 3 top-right (their bytes exchanged, times 255).
    EXPECT_EQ(aVertices[0].m_wX, 100);
    EXPECT_EQ(aVertices[0].m_wY, 100);
    EXPECT_EQ(aVertices[1].m_wY, 132);
    EXPECT_EQ(aVertices[2].m_wX, 164);
    EXPECT_EQ(aVertices[1].m_ulColor, 0xFE010000u);
    EXPECT_EQ(aVertices[3].m_ulColor, 0xFE030000u);
    // The left half of the texture.
    EXPECT_EQ(aVertices[0].m_uwU, 0);
    EXPECT_EQ(aVertices[2].m_uwU, 512);
    EXPECT_EQ(aVertices[2].m_uwV, 1024);
}

TEST_F(GuiImageDrawTest, ARenderMaterialDrawsTheTextureItsLastLayerShows)
{
    GUI_cl_Material* poMaterial = dynamic_cast<GUI_cl_Material*>(m_poImage->GetMaterial());
    ASSERT_NE(poMaterial, nullptr);
    const IDirect3DBaseTexture9* pOwn = nullptr;
    {
        const std::vector<D3D9_st_LoggedCall> aDraws = Draws(Frame());
        ASSERT_EQ(aDraws.size(), 1u);
        pOwn = aDraws[0].m_apTextures[0];
    }
    MAT_st_Material* pstRender = MAT_fn_pstCreateMaterial(2);
    ASSERT_NE(pstRender, nullptr);
    poMaterial->m_pstRenderMaterial = pstRender;
    TEX_st_Texture* pstShown = TEX_fn_pstCreateFilledTexture(8, 8, TEX_C_ucFormatA8R8G8B8, 0);
    ASSERT_NE(pstShown, nullptr);
    struct Case {
        u32 m_ulLayer;
        const IDirect3DBaseTexture9* m_pExpected;
    };
    // A texture in the first layer only leaves the image its own; one in
    // the last layer is what the image shows.
    for (const Case& stCase : {Case{0, pOwn}, Case{1, pstShown->m_pTexture}}) {
        SCOPED_TRACE(stCase.m_ulLayer);
        ASSERT_GE(MAT_fn_cSetLayerTexture(pstShown, &pstRender->m_pstLayers[stCase.m_ulLayer], 0, 0, D3DTADDRESS_WRAP,
                                          D3DTADDRESS_WRAP, 1),
                  0);
        const std::vector<D3D9_st_LoggedCall> aDraws = Draws(Frame());
        ASSERT_EQ(aDraws.size(), 1u);
        EXPECT_EQ(aDraws[0].m_apTextures[0], stCase.m_pExpected);
    }
    // The layers' holders keep the texture; the last one frees it with
    // the render material.
}

TEST_F(GuiImageDrawTest, PendingOverridesApplyOnceAtTheNextDraw)
{
    m_poImage->m_ulPendingMask = GUI_C_ulImageOverridePosition | GUI_C_ulImageOverrideWidth;
    m_poImage->m_wX = 10;
    m_poImage->m_wY = 20;
    m_poImage->m_wWidth = 100;
    Frame();
    EXPECT_EQ(m_poImage->m_ulPendingMask, 0u);
    const std::vector<GUI_st_ScreenVertex> aVertices = Vertices(0, 8192, 4);
    EXPECT_EQ(aVertices[0].m_wX, 10);
    EXPECT_EQ(aVertices[0].m_wY, 20);
    EXPECT_EQ(aVertices[2].m_wX, 110);
}

}  // namespace

namespace {

// Draws a text with the shared pixmap font after its page.
class TextWriter : public kelst::PageHandler {
public:
    bool OnAfterDraw(kelst::Page*) override
    {
        if (m_poFont)
            m_poFont->DrawString(m_aText.data(), m_lX, 20, m_stStyle, 0.0f, static_cast<kelst::UInt32>(m_aText.size()));
        return false;
    }
    kelst::Font* m_poFont = nullptr;
    kelst::Int32 m_lX = 10;
    std::vector<kelst::UInt16> m_aText = {'a', 'b'};
    kelst::FontDrawStyle m_stStyle;
};

class GuiFontDrawTest : public GuiDrawTest {
protected:
    void SetUp() override
    {
        GuiDrawTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NE(GUI_fn_ulGetPackageRef(kWithFont, false), GUI_C_ulFailedPackageRef);
        m_poWriter = new TextWriter;
        m_poWriter->m_poFont = kelst::FontServer::Get()->GetSharedFont("Letters", "    3001", kelst::FontType::PIXMAP, nullptr);
        ASSERT_NE(dynamic_cast<GUI_cl_PixmapFont*>(m_poWriter->m_poFont), nullptr);
        m_poPage->AddHandler(kelst::RefPtr<kelst::PageHandler>(m_poWriter));
        ShowShapes();
    }
    // The batch-0 draw of a frame: the glyphs (and the underline).
    D3D9_st_LoggedCall GlyphDraw()
    {
        for (const D3D9_st_LoggedCall& c : Draws(Frame()))
            if (c.m_aulArguments[1] < 4096)
                return c;
        ADD_FAILURE() << "no draw of batch 0";
        return {};
    }
    TextWriter* m_poWriter = nullptr;
};

TEST_F(GuiFontDrawTest, GlyphsGoToTheirPagesBatchAndItalicShearsTheirTops)
{
    m_poWriter->m_stStyle.m_color = 0xFF102030u;
    EXPECT_EQ(GlyphDraw().m_aulArguments[3], 8u);
    const std::vector<GUI_st_ScreenVertex> aUpright = Vertices(0, 0, 8);
    // 'a' at the pen, 6 wide; 'b' after its advance of 5; y from the
    // display height down.
    EXPECT_EQ(aUpright[0].m_wX, 10);
    EXPECT_EQ(aUpright[2].m_wX, 16);
    EXPECT_EQ(aUpright[4].m_wX, 15);
    EXPECT_EQ(aUpright[0].m_ulColor, 0xFF302010u);

    m_poWriter->m_stStyle.m_flags = kelst::FontDrawStyle::ITALIC;
    GlyphDraw();
    const std::vector<GUI_st_ScreenVertex> aItalic = Vertices(1, 0, 8);
    // A quarter of the space's advance of 8 on the top corners only.
    EXPECT_EQ(aItalic[0].m_wX, aUpright[0].m_wX + 2);
    EXPECT_EQ(aItalic[3].m_wX, aUpright[3].m_wX + 2);
    EXPECT_EQ(aItalic[1].m_wX, aUpright[1].m_wX);
    EXPECT_EQ(aItalic[2].m_wX, aUpright[2].m_wX);
}

// What the library's text layout hands the font without bound (a pen at
// either end of the integer range behind a far offset, the scale of an area
// command) places glyph corners past the screen's 16 bits: they are held at
// its edge (a scale that makes them no number at all places them at 0), and
// nothing is converted outside its range.
TEST_F(GuiFontDrawTest, GlyphsPlacedPastTheScreensRangeStayAtItsEdge)
{
    struct Case {
        const char* m_szName;
        kelst::Int32 m_lX;
        kelst::Float32 m_fScale;
    };
    const kelst::Float32 fInf = std::numeric_limits<kelst::Float32>::infinity();
    for (const Case& stCase : {Case{"far pen", 0x7FFFFFFF, 1.0f}, Case{"far back", -0x7FFFFFFF - 1, 1.0f},
                               Case{"huge scale", 10, 1e30f}, Case{"infinite scale", 10, fInf},
                               Case{"NaN scale", 10, std::numeric_limits<kelst::Float32>::quiet_NaN()}}) {
        SCOPED_TRACE(stCase.m_szName);
        m_poWriter->m_lX = stCase.m_lX;
        m_poWriter->m_stStyle.m_scale = stCase.m_fScale;
        ASSERT_EQ(GlyphDraw().m_aulArguments[3], 8u);
        const s16 wX = Vertices(0, 0, 1)[0].m_wX;
        if (std::isfinite(stCase.m_fScale)) {
            EXPECT_TRUE(wX == 0x7FFF || wX == -0x8000) << wX;
        }
    }
}

TEST_F(GuiFontDrawTest, UnderlineAddsOneQuadAndBoldASecondPerGlyph)
{
    struct Case {
        kelst::UInt32 m_ulFlags;
        u32 m_ulQuads;
    };
    for (const Case& stCase : {Case{0, 2}, Case{kelst::FontDrawStyle::UNDERLINE, 3}, Case{kelst::FontDrawStyle::BOLD, 4}}) {
        SCOPED_TRACE(stCase.m_ulFlags);
        m_poWriter->m_stStyle.m_flags = stCase.m_ulFlags;
        u32 ulVertices = 0;
        for (const D3D9_st_LoggedCall& c : Draws(Frame()))
            if (c.m_aulArguments[1] < 4096)
                ulVertices += c.m_aulArguments[3];
        EXPECT_EQ(ulVertices, 4 * stCase.m_ulQuads);
    }
    // A transparent style draws nothing.
    m_poWriter->m_stStyle.m_color = 0x00FFFFFFu;
    for (const D3D9_st_LoggedCall& c : Draws(Frame()))
        EXPECT_GE(c.m_aulArguments[1], 4096u);
}

}  // namespace

namespace {

class GuiDrawPixels : public GuiDrawTest {
protected:
    void SetUp() override
    {
        if (!GDRV_fn_bTestDrawsPixels())
            GTEST_SKIP() << "pixels are drawn only through OpenGL";
        GuiDrawTest::SetUp();
    }
    void TearDown() override
    {
        if (GDRV_fn_bTestDrawsPixels())
            GuiDrawTest::TearDown();
    }
    u32 Pixel(u32 ulX, u32 ulY) { return GDRV_fn_ulBackBufferPixel(Device(), ulX, ulY); }
};

TEST_F(GuiDrawPixels, AFilledShapeColoursItsRectangleOfTheMenuSpace)
{
    ShowShapes();
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    GUI_fn_vDrawMenus();
    GDRV_g_poDriver->vEndScene();
    GDRV_g_poDriver->vBeginScene();
    // The fill, (10, 30) to (20, 40) of 1280 x 720, is pixels (5, 20) to
    // (10, 26) of 640 x 480; its colour 0x445566 times the display's white.
    const u32 ulInside = Pixel(7, 23);
    EXPECT_NEAR((ulInside >> 16) & 0xFF, 0x43u, 2u) << std::hex << ulInside;
    EXPECT_NEAR((ulInside >> 8) & 0xFF, 0x54u, 2u) << std::hex << ulInside;
    EXPECT_NEAR(ulInside & 0xFF, 0x65u, 2u) << std::hex << ulInside;
    EXPECT_EQ(Pixel(30, 60), 0u);
}

// Draws a game text widget after its page.
class TextWidgetWriter : public kelst::PageHandler {
public:
    bool OnAfterDraw(kelst::Page*) override
    {
        m_oText.Draw();
        return false;
    }
    kelst::FontFamily m_oFamily;
    GUI_cl_Text m_oText;
};

TEST_F(GuiFontDrawTest, ATextWidgetWrapsItsWordsIntoLinesOfGlyphs)
{
    kelst::Font* poFont = m_poWriter->m_poFont;
    m_poWriter->m_poFont = nullptr;
    TextWidgetWriter* poWriter = new TextWidgetWriter;
    poWriter->m_oFamily.SetFont(poFont);
    GUI_cl_Text& roText = poWriter->m_oText;
    roText.m_fontFamily = &poWriter->m_oFamily;
    kelst::TextState* poState = new kelst::TextState;
    poState->m_fontHeight = poFont->GetNativeHeight();
    // "ab " and one more letter overflow: the break follows the space.
    poState->GetRectProperties().m_rect = {0, 20, 0, 100};
    roText.SetCurrentState(poState);
    roText.m_text = u"ab ab";
    roText.m_textFlags = kelst::TextBase::FLAG_WORD_WRAP;
    m_poPage->AddHandler(kelst::RefPtr<kelst::PageHandler>(poWriter));

    u32 ulVertices = 0;
    for (const D3D9_st_LoggedCall& c : Draws(Frame()))
        if (c.m_aulArguments[1] < 4096)
            ulVertices += c.m_aulArguments[3];
    EXPECT_EQ(ulVertices, 16u);
    const std::vector<GUI_st_ScreenVertex> aVertices = Vertices(0, 0, 16);
    // The second line's glyphs stand one line lower, at the same x.
    EXPECT_EQ(aVertices[8].m_wX, aVertices[0].m_wX);
    EXPECT_EQ(aVertices[8].m_wY - aVertices[0].m_wY, poFont->GetNativeHeight());
    EXPECT_EQ(roText.m_text, kelst::WideString(u"ab ab"));

    // Without a font nothing of it is drawn.
    poWriter->m_oFamily.SetFont(nullptr);
    for (const D3D9_st_LoggedCall& c : Draws(Frame()))
        EXPECT_GE(c.m_aulArguments[1], 4096u);
}

}  // namespace
