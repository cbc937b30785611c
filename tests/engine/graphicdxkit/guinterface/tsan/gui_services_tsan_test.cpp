// Scripts change and read the menus in the AI task while the renderer draws
// them: the immediate services under the menu lock, the event list apart
// from the list the drawing records into.
#include "engine/graphicdxkit/guinterface/gui_events.h"
#include "engine/graphicdxkit/guinterface/gui_script_services.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "tests/engine/graphicdxkit/guinterface/gui_draw_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace gui_test;

class GuiServicesThreads : public GuiDrawTest {};

TEST_F(GuiServicesThreads, ServicesAndEventReadingBesideTheDrawing)
{
    const GUI_st_ElementRef ulShapes = GUI_fn_ulGetPackageRef(kShapes, false);
    const GUI_st_ElementRef ulImage = GUI_fn_ulGetPackageRef(kImagePage, false);
    const GUI_st_ElementRef ulShape = GUI_fn_ulGetElementRef(ulShapes, kelst::Id(IdOf("shape1")));
    ASSERT_NE(ulShape, GUI_C_ulNoRef);
    ASSERT_TRUE(GUI_fn_bAttachDrawRecorder(ulShapes));
    m_poEngine->poGetDisplayStack(0)->Push(m_poPage, true, 0);
    m_poEngine->poGetDisplayStack(1)->Push(GUI_fn_poResolvePage(ulImage), true, 0);
    TEX_st_Texture* pstTexture = TEX_fn_pstCreateEmptyTexture();
    pstTexture->m_ucFlags |= TEX_C_ucFlagNotRegistered;
    pstTexture->m_uwRefCount = 1;

    u32 ulRead = 0;
    for (int iFrame = 0; iFrame < 20; ++iFrame) {
        // The GUI task, then the drawing beside the AI task.
        GUI_fn_vUpdateMenus(0.016f);
        std::atomic<bool> bDrawing{true};
        std::thread oRenderer([&] {
            for (int i = 0; i < 3; ++i)
                GUI_fn_vDrawMenus();
            bDrawing = false;
        });
        do {
            GUI_fn_bSetImageField(ulImage, GUI_e_ImageUScale, 0.5f, 0, 0, GUI_C_lFrameCurrent);
            GUI_fn_bSetImageField(ulImage, GUI_e_ImagePosition, 0.0f, iFrame, 4, GUI_C_lFrameEvery);
            GUI_fn_bSetElementColour(ulShape, 1.0f, 0.5f, 0.0f, GUI_C_lFrameEvery, 0);
            GUI_fn_bSetElementVisible(ulShape, (iFrame & 1) != 0);
            GUI_fn_bSetImageTexture(ulImage, (iFrame & 1) ? pstTexture : nullptr);
            GUI_fn_vSetMenuShake(static_cast<u8>(iFrame & 1));
            // Reading takes no lock: these passes overlap a drawing.
            for (int iPass = 0; iPass < 200; ++iPass)
                for (u16 i = 0; i < GUI_fn_uwGetMenuEventCount(); ++i)
                    ulRead += GUI_fn_ulGetMenuEventElement(i) != 0;
        } while (bDrawing);
        oRenderer.join();
    }
    EXPECT_GT(ulRead, 0u);
    GUI_fn_vReleaseImageTextures();
    EXPECT_EQ(pstTexture->m_uwRefCount, 1u);
    TEX_fn_vReleaseTexture(pstTexture);
}

}  // namespace
