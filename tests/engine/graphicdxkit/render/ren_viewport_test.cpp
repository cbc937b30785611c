// Cameras and viewports: their records, rectangles and projection scales,
// projection and unprojection with anchors, colour curves and the remap
// textures across a device reset.
#include "engine/graphicdxkit/gdrv_fixture.h"
#include "engine/graphicdxkit/render/ren_render.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Tests cameras and viewports on the headless device. SetUp creates the device, a test usually
// makes its one viewport through Sized, and TearDown frees that viewport before the base fixture
// goes, as its remap textures belong to the device. The tests follow the numbers through: relative
// values and base size give the pixel rectangle, applying the viewport carries it to the target
// stack and the device, and the colour curves reach the remap textures only when these are filled.
// A test that frees the viewport itself must set m_pViewport to null, and one that made none
// leaves it null for TearDown.
class REN_Viewport : public GDRV_Test {
protected:
    void SetUp() override
    {
        GDRV_Test::SetUp();
        ASSERT_TRUE(Create());
    }
    void TearDown() override
    {
        REN_fn_vFreeViewport(m_pViewport);
        GDRV_Test::TearDown();
    }
    REN_st_Viewport* Sized(u16 uwWidth, u16 uwHeight)
    {
        m_pViewport = REN_fn_pstCreateSizedViewport(uwWidth, uwHeight, 0, 0);
        EXPECT_NE(m_pViewport, nullptr);
        return m_pViewport;
    }
    // Texel bytes of a remap texture (b, g, r, a each).
    static std::vector<u8> Texels(IDirect3DTexture9* p)
    {
        D3DLOCKED_RECT st;
        std::vector<u8> auc(1024);
        if (SUCCEEDED(p->LockRect(0, &st, nullptr, D3DLOCK_READONLY))) {
            std::memcpy(auc.data(), st.pBits, 1024);
            p->UnlockRect(0);
        }
        return auc;
    }
    REN_st_Viewport* m_pViewport = nullptr;
};

TEST(REN_Camera, ANewCameraHasNoHolderAndTheLastHolderFreesIt)
{
    // Needs no device, hence no fixture. The count starts at 0, so each holder, a viewport
    // included, has to add its own reference.
    REN_st_Camera* p = REN_fn_pstCreateCamera();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_uwRefCount, 0);
    EXPECT_EQ(p->m_pstTransform, &p->m_stOwnTransform);
    EXPECT_EQ(p->m_stOwnTransform.m[1][1], 1.0f);
    EXPECT_FLOAT_EQ(p->m_fFieldOfView, 1.5707964f);
    EXPECT_EQ(p->m_fNear, 0.25f);
    EXPECT_EQ(p->m_fFar, 2100.0f);
    EXPECT_EQ(p->m_fViewDistance, 100.0f / REN_g_fCameraViewDistanceScale);
    p->m_uwRefCount = 2;  // two holders
    REN_fn_vReleaseCamera(p);
    EXPECT_EQ(p->m_uwRefCount, 1);
    REN_fn_vReleaseCamera(p);  // the last one frees it (the sanitizer sees a leak otherwise)
}

TEST_F(REN_Viewport, ANewViewportHasItsCreationValues)
{
    REN_st_Viewport* p = Sized(800, 600);
    EXPECT_EQ(p->m_ucRenderTarget, 255);
    EXPECT_EQ(p->m_ucSourceTarget, 255);
    EXPECT_EQ(p->m_ucTag, 255);
    EXPECT_EQ(p->m_ulViewFlags, 0x2u);
    // A new viewport's curves are the identity in five points, 63.75 apart from 0 to 255; the
    // fourth is 3 * 63.75 = 191.25.
    EXPECT_EQ(p->m_aafCurves[2][3], 191.25f);
    EXPECT_EQ(p->m_fFogDensity, 0.0075f);
    EXPECT_EQ(p->m_ucFrameInterval, 1);
    EXPECT_EQ(p->m_uwLayerMask, 1);
    EXPECT_EQ(p->m_fRelativeHeight, 1.0f);
    EXPECT_EQ(p->m_ucCurvesChanged, 1);
    ASSERT_NE(p->m_pstCamera, nullptr);
    // The one reference is the viewport's own, taken on a camera that is created with a count of
    // 0.
    EXPECT_EQ(p->m_pstCamera->m_uwRefCount, 1);
    EXPECT_NE(p->m_pstBlender, nullptr);
    EXPECT_NE(p->m_apRemapTextures[0], nullptr);
    EXPECT_NE(p->m_apRemapTextures[1], nullptr);
    // The field of view is a quarter turn, so the tangent is that of an eighth of pi, about
    // 0.4142. Divided by 300, half the height of 600, it gives about 0.00138.
    EXPECT_FLOAT_EQ(p->m_fProjectionScale, std::tan(1.5707964f * 0.25f) / 300.0f);
}

TEST_F(REN_Viewport, OnlyTheFirstViewportOfTheProcessCarriesFlags0xa)
{
    // A fresh process, so that no earlier test made a viewport first.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the threadsafe style the child process runs this test again from its start, SetUp
    // included, so it has a device but no viewport yet. The answer comes back as the exit code,
    // and _Exit ends the child without any cleanup of the two viewports.
    EXPECT_EXIT(
        {
            REN_st_Viewport* pFirst = REN_fn_pstCreateViewport();
            REN_st_Viewport* pSecond = REN_fn_pstCreateViewport();
            std::_Exit(pFirst && pSecond && pFirst->m_uwFlags == 0xa && pSecond->m_uwFlags == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(REN_Viewport, TheRelativeRectangleCutsThePixelRectangleFromTheBase)
{
    REN_st_Viewport* p = Sized(800, 600);
    p->m_fRelativeX = 0.25f;
    p->m_fRelativeY = 0.5f;
    p->m_fRelativeWidth = 0.5f;
    p->m_fRelativeHeight = 0.5f;
    u16 uwLeft, uwTop, uwWidth, uwHeight;
    REN_fn_vGetViewportPixelRect(p, &uwLeft, &uwTop, &uwWidth, &uwHeight);
    // 0.25 of 800 is 200 and 0.5 of 600 is 300; the sizes are half of each side.
    EXPECT_EQ(uwLeft, 200);
    EXPECT_EQ(uwTop, 300);
    EXPECT_EQ(uwWidth, 400);
    EXPECT_EQ(uwHeight, 300);
    // Applied (on the 640 x 480 back buffer), it reaches the target stack and
    // the device.
    REN_fn_vSetViewportRect(p, 0, 0, 640, 480);
    REN_fn_vApplyViewport(p, p->m_pstCamera);
    // The current target is the last entry of the stack. The relative values outlive the change of
    // base, so 0.25 of 640 gives 160 and half of 480 gives 240.
    const GDRV_st_TargetEntry& stTop = Driver()->m_astTargets[Driver()->m_ulTargetCount - 1];
    EXPECT_EQ(stTop.m_uwX, 160);
    EXPECT_EQ(stTop.m_uwHeight, 240);
    D3DVIEWPORT9 stDevice = {};
    Device()->GetViewport(&stDevice);
    EXPECT_EQ(stDevice.Y, 240u);
    EXPECT_EQ(stDevice.Width, 320u);
}

TEST_F(REN_Viewport, ARelativeCornerOrCurveThatIsNotANumberStartsAtZero)
{
    REN_st_Viewport* p = Sized(800, 600);
    p->m_fRelativeX = std::numeric_limits<f32>::quiet_NaN();
    p->m_fRelativeY = -std::numeric_limits<f32>::infinity();
    u16 uwLeft, uwTop, uwWidth, uwHeight;
    REN_fn_vGetViewportPixelRect(p, &uwLeft, &uwTop, &uwWidth, &uwHeight);
    // Converting a NaN to an integer is undefined in C++, so the corner must be caught before the
    // cast to u16.
    EXPECT_EQ(uwLeft, 0);
    f32 afValues[15];
    for (f32& f : afValues)
        f = std::numeric_limits<f32>::quiet_NaN();
    REN_fn_vSetViewportColorCurves(p, 0.5f, afValues);
    IDirect3DTexture9* pTexture = p->m_apRemapTextures[0];
    ASSERT_NE(pTexture, nullptr);
    PFX_fn_vFillRemapTexture(&p->m_aafCurves[0][0], pTexture);
    // Byte 40 is the blue of texel 10, which the identity curves would have set to 9.
    EXPECT_EQ(Texels(pTexture)[4 * 10], 0);
}

TEST_F(REN_Viewport, AnOrthographicCameraHasAProjectionScaleOfExactlyOne)
{
    // The odd size and the relative height of 0.37 would leave a rounding error in a computed
    // quotient; the exact comparison holds only if the scale does not depend on them.
    REN_st_Viewport* p = Sized(333, 217);
    p->m_pstCamera->m_ucOrthographic = 1;
    p->m_fRelativeHeight = 0.37f;
    REN_fn_vUpdateViewportScale(p);
    EXPECT_EQ(p->m_fProjectionScale, 1.0f);
}

TEST_F(REN_Viewport, APointOnTheCameraPlaneFallsBackInBothProjections)
{
    REN_st_Viewport* p = Sized(800, 600);
    const f32 afPoint[3] = {3.0f, 0.0f, 2.0f};  // camera space y = 0
    f32 af[3];
    REN_fn_vProjectToViewport(p, af, afPoint);
    // Depth runs along y, so this point has nothing to divide by. The first function answers with
    // the middle of the viewport and depth -1.
    EXPECT_EQ(af[0], 400.0f);
    EXPECT_EQ(af[1], 300.0f);
    EXPECT_EQ(af[2], -1.0f);
    // This one returns true even though it fell back, so a caller has to look for the -1 values
    // and cannot rely on the answer alone.
    EXPECT_TRUE(REN_fn_bWorldToViewportPixels(p, af, afPoint, 0, 0));
    EXPECT_EQ(af[0], -1.0f);
    EXPECT_EQ(af[1], -1.0f);
    EXPECT_EQ(af[2], -1.0f);
    // A point straight ahead lands in the middle and inside.
    const f32 afAhead[3] = {0.0f, 10.0f, 0.0f};
    EXPECT_TRUE(REN_fn_bWorldToViewportPixels(p, af, afAhead, 0, 0));
    EXPECT_NEAR(af[0], 400.0f, 1e-3f);
    EXPECT_NEAR(af[1], 300.0f, 1e-3f);
    const f32 afAside[3] = {100.0f, 10.0f, 0.0f};
    // The point lies ten times as far aside as ahead, well outside the view. The result stays
    // false although x is brought back to the right edge, 800.
    EXPECT_FALSE(REN_fn_bWorldToViewportPixels(p, af, afAside, 0, 1));
    EXPECT_EQ(af[0], 800.0f);  // clamped after the answer
}

TEST_F(REN_Viewport, ScreenAndWorldGoBackAndForthOverEveryAnchor)
{
    REN_st_Viewport* p = Sized(800, 600);
    // A new camera's transform pointer leads to its own matrix, so writing here moves the camera.
    // Seen from it, the point below lies at (1.5, 23, 1), with its depth between the near and far
    // planes.
    MTH_st_Matrix& m = p->m_pstCamera->m_stOwnTransform;
    m.m[3][0] = 5.0f;
    m.m[3][1] = -3.0f;
    m.m[3][2] = 2.0f;
    p->m_pstCamera->m_fNear = 1.0f;  // depth precision within reach of 1e-4
    p->m_pstCamera->m_fFar = 100.0f;
    const f32 afPoint[3] = {6.5f, 20.0f, 3.0f};
    for (u8 ucAnchor = 0; ucAnchor < 9; ++ucAnchor) {
        f32 afScreen[3], afBack[3];
        ASSERT_TRUE(REN_fn_bWorldToScreen(p, afScreen, afPoint, 0, ucAnchor, 0));
        // Both directions must be given the same anchor. Failure is fatal here, as the screen
        // values feed the way back.
        ASSERT_TRUE(REN_fn_bScreenToWorld(ucAnchor, p, afBack, afScreen[0], afScreen[1], afScreen[2], 0));
        for (u32 j = 0; j < 3; ++j)
            EXPECT_NEAR(afBack[j], afPoint[j], 1e-4f) << int(ucAnchor) << " " << j;
    }
    // Anchors move the screen position by half a unit.
    f32 afCentre[3], afCorner[3];
    // Anchor 4 is the centre and anchor 0 a corner, half a unit further on both axes.
    REN_fn_bWorldToScreen(p, afCentre, afPoint, 0, 4, 0);
    REN_fn_bWorldToScreen(p, afCorner, afPoint, 0, 0, 0);
    EXPECT_NEAR(afCorner[0] - afCentre[0], 0.5f, 1e-5f);
    EXPECT_NEAR(afCorner[1] - afCentre[1], 0.5f, 1e-5f);
}

TEST_F(REN_Viewport, TheRemapTextureFollowsTheCurves)
{
    REN_st_Viewport* p = Sized(64, 64);
    IDirect3DTexture9* pTexture = p->m_apRemapTextures[0];
    ASSERT_NE(pTexture, nullptr);
    PFX_fn_vFillRemapTexture(&p->m_aafCurves[0][0], pTexture);
    std::vector<u8> auc = Texels(pTexture);
    u32 ulWrong = 0;
    for (u32 i = 0; i < 256; ++i) {
        // Even the identity curves give one less than the index: texel 2 holds 1 and texel 255
        // holds 254, while texel 0 stays at 0.
        const u8 ucExpected = i == 0 ? 0 : static_cast<u8>(i - 1);
        ulWrong += auc[4 * i] != ucExpected || auc[4 * i + 1] != ucExpected || auc[4 * i + 2] != ucExpected ||
                   auc[4 * i + 3] != 255;
    }
    EXPECT_EQ(ulWrong, 0u);

    // Above 4 saturates at 255, below 0 gives 0; red first, then green, then blue.
    f32 afValues[15];
    // Five values for each colour: red is 5 throughout, green -1, and blue runs from 0 to 4, which
    // is the identity again.
    for (u32 i = 0; i < 15; ++i)
        afValues[i] = i < 5 ? 5.0f : i < 10 ? -1.0f : static_cast<f32>(i - 10);
    REN_fn_vSetViewportColorCurves(p, 0.5f, afValues);
    EXPECT_EQ(p->m_fCurveKey, 0.5f);
    // The stored curve keeps 318.75 as it is; the limit of 255 is applied when the texture is
    // filled.
    EXPECT_EQ(p->m_aafCurves[0][0], 5.0f * 63.75f);
    PFX_fn_vFillRemapTexture(&p->m_aafCurves[0][0], pTexture);
    auc = Texels(pTexture);
    EXPECT_EQ(auc[4 * 10 + 2], 255);  // red
    EXPECT_EQ(auc[4 * 10 + 1], 0);    // green
    EXPECT_EQ(auc[4 * 10 + 0], 9);    // blue: identity

    // A lock that is refused leaves the texture as it was.
    D3DLOCKED_RECT stHeld;
    // Direct3D refuses a second lock on a level that is already locked, so holding this one makes
    // the fill fail. The all-zero curves would change the texels if anything were written.
    ASSERT_EQ(pTexture->LockRect(0, &stHeld, nullptr, 0), D3D_OK);
    const f32 afZero[15] = {};
    PFX_fn_vFillRemapTexture(afZero, pTexture);
    pTexture->UnlockRect(0);
    EXPECT_EQ(Texels(pTexture), auc);
}

TEST_F(REN_Viewport, TheRemapTexturesGoWithTheDeviceAndComeBack)
{
    // Taken before the viewport exists, so the checks count only its own two textures, whatever
    // the device already tracks.
    const u32 ulTracked = GDRV_fn_ulTrackedCount();
    REN_st_Viewport* p = Sized(64, 64);
    EXPECT_EQ(GDRV_fn_ulTrackedCount(), ulTracked + 2);
    D3D9_fn_vLoseDevice(Device());
    D3D9_fn_vRegainDevice(Device());
    Driver()->vRecoverDevice();  // release callback, reset, restore callback
    EXPECT_NE(p->m_apRemapTextures[0], nullptr);
    EXPECT_NE(p->m_apRemapTextures[1], nullptr);
    // The same count as before the loss: recovery neither dropped a texture from the list nor
    // entered one twice.
    EXPECT_EQ(GDRV_fn_ulTrackedCount(), ulTracked + 2);
    REN_fn_vReleaseViewportTextures(p);
    EXPECT_EQ(p->m_apRemapTextures[0], nullptr);
    EXPECT_EQ(GDRV_fn_ulTrackedCount(), ulTracked);
    REN_fn_vRestoreViewportTextures(p);
    EXPECT_NE(p->m_apRemapTextures[1], nullptr);
    // The textures were restored just before, so the final count shows that freeing the viewport
    // also removes them from tracking.
    REN_fn_vFreeViewport(p);
    // TearDown frees whatever m_pViewport holds, so without this the viewport would be freed
    // twice.
    m_pViewport = nullptr;
    EXPECT_EQ(GDRV_fn_ulTrackedCount(), ulTracked);
}

}  // namespace
