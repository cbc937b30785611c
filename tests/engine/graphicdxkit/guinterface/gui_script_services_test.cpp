// Textures and render materials scripts put into menu images: what each
// holds a count of, and when they are given back.
#include "engine/graphicdxkit/guinterface/gui_script_services.h"

#include <gtest/gtest.h>

#include <string>

#include "ExternLibs/kelst/Include/Common/kelst/element.h"
#include "ExternLibs/kelst/Include/Common/kelst/widget.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/guinterface/gui_commands.h"
#include "engine/graphicdxkit/guinterface/gui_menus.h"
#include "engine/graphicdxkit/guinterface/gui_pooled_objects.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "gui_menu_fixture.h"

namespace {

using namespace gui_test;

// Loads one package whose first element is an image and another with a text element. The counts in
// the tests start from one that the test itself holds, so an expected value is that one plus
// whatever the image, the texture list or the saved materials hold at that moment.
class GuiScriptServicesTest : public MenusFixture {
protected:
    void SetUp() override
    {
        MenusFixture::SetUp();
        if (HasFatalFailure())
            return;
        // A package reference has zero area and element bits, so it resolves directly to the first
        // element of the first area, which has to be the image.
        m_ulImage = GUI_fn_ulGetPackageRef(kImagePage, false);
        m_poImage = dynamic_cast<GUI_cl_Image*>(GUI_fn_poResolveElement(m_ulImage)->GetWidget());
        ASSERT_NE(m_poImage, nullptr);
        const GUI_st_ElementRef ulControls = GUI_fn_ulGetPackageRef(kControls, false);
        m_ulText = GUI_fn_ulGetElementRef(ulControls, kelst::Id(IdOf("caption")));
        ASSERT_NE(m_ulText, GUI_C_ulNoRef);
    }
    void TearDown() override
    {
        // Closing the draw state gives back the saved render materials, so whatever a test left
        // saved is gone before the count is checked and the menus are torn down.
        GUI_fn_vCloseDrawState();
        EXPECT_EQ(GUI_fn_ulSavedRenderMaterialCount(), 0u);
        MenusFixture::TearDown();
    }
    // A texture that the test holds one count of.
    static TEX_st_Texture* Texture(bool bRenderTarget)
    {
        // A render target's texture is a member of the pooled object, while the other kind comes
        // from the texture manager. The flag set next records which kind it is.
        TEX_st_Texture* pst = bRenderTarget ? &TEX_fn_pstAllocRenderTarget()->m_stTexture : TEX_fn_pstCreateEmptyTexture();
        pst->m_ucFlags |= bRenderTarget ? TEX_C_ucFlagRenderTarget : TEX_C_ucFlagNotRegistered;
        // The count is set by hand to stand for the test's own hold. Each test gives it back
        // through GUI_fn_vReleaseImageTexture once the image and the list have let go.
        pst->m_uwRefCount = 1;
        return pst;
    }
    TEX_st_Texture* Shown() const
    {
        // Relies on the image's material holding a GUI_cl_Texture. That object stays when its
        // texture is released and then returns null, which is what the world change test compares
        // with.
        return dynamic_cast<const GUI_cl_Texture*>(m_poImage->GetMaterial()->GetTexture())->pstGetTexture();
    }
    MAT_st_Material* RenderMaterial() const
    {
        return dynamic_cast<const GUI_cl_Material*>(m_poImage->GetMaterial())->m_pstRenderMaterial;
    }

    GUI_st_ElementRef m_ulImage = GUI_C_ulNoRef;
    // A valid reference to an element that is no image, for the refusals.
    GUI_st_ElementRef m_ulText = GUI_C_ulNoRef;
    // Belongs to the loaded image package, so Shown() and RenderMaterial() are for use while that
    // package is loaded.
    GUI_cl_Image* m_poImage = nullptr;
};

TEST_F(GuiScriptServicesTest, ATextureReplacedInAnImageIsReleasedOnceAndTheWorldChangeReleasesBoth)
{
    // A render target goes back to its pool's count as a texture does to
    // the texture manager's.
    for (const bool bRenderTarget : {false, true}) {
        SCOPED_TRACE(bRenderTarget);
        TEX_st_Texture* pstFirst = Texture(bRenderTarget);
        TEX_st_Texture* pstSecond = Texture(bRenderTarget);
        ASSERT_TRUE(GUI_fn_bSetImageTexture(m_ulImage, pstFirst));
        EXPECT_EQ(Shown(), pstFirst);
        // One count for the test, one for the image and one for the list: 1 + 1 + 1 = 3.
        EXPECT_EQ(pstFirst->m_uwRefCount, 3u);
        ASSERT_TRUE(GUI_fn_bSetImageTexture(m_ulImage, pstSecond));
        EXPECT_EQ(Shown(), pstSecond);
        // Replacing gives back the image's count of the first texture but not the list's, so 3
        // becomes 2. The list therefore has two entries although the image shows one texture.
        EXPECT_EQ(pstFirst->m_uwRefCount, 2u);
        EXPECT_EQ(pstSecond->m_uwRefCount, 3u);
        EXPECT_EQ(GUI_fn_ulImageTextureCount(), 2u);

        GUI_fn_vReleaseImageTextures();
        EXPECT_EQ(GUI_fn_ulImageTextureCount(), 0u);
        // The release has to empty the image as well as the list, or the image would go on showing
        // a texture it holds no count of.
        EXPECT_EQ(Shown(), nullptr);
        EXPECT_EQ(pstFirst->m_uwRefCount, 1u);
        EXPECT_EQ(pstSecond->m_uwRefCount, 1u);
        GUI_fn_vReleaseImageTexture(pstFirst);
        GUI_fn_vReleaseImageTexture(pstSecond);
    }
}

// An image takes two counts of a texture (its own and the list's that gives
// it back): a texture that cannot give both refuses the image, which keeps
// what it shows, and no count is left changed.
TEST_F(GuiScriptServicesTest, ATextureWhoseCountCannotTakeTwoMoreRefusesTheImage)
{
    // 0xFFFE has room for one more count but not for two: the second would wrap the 16-bit value
    // to 0. Room for both must be established before either is taken.
    for (const u16 uwCount : {u16(0xFFFF), u16(0xFFFE)}) {
        SCOPED_TRACE(uwCount);
        TEX_st_Texture* pstShown = Texture(false);
        ASSERT_TRUE(GUI_fn_bSetImageTexture(m_ulImage, pstShown));
        TEX_st_Texture* pstFull = Texture(false);
        pstFull->m_uwRefCount = uwCount;
        EXPECT_FALSE(GUI_fn_bSetImageTexture(m_ulImage, pstFull));
        // The refusal has to come before the old texture is let go, so the shown one keeps its 3
        // counts and its single list entry.
        EXPECT_EQ(Shown(), pstShown);
        EXPECT_EQ(pstShown->m_uwRefCount, 3u);
        EXPECT_EQ(pstFull->m_uwRefCount, uwCount);
        EXPECT_EQ(GUI_fn_ulImageTextureCount(), 1u);
        GUI_fn_vReleaseImageTextures();
        EXPECT_EQ(pstShown->m_uwRefCount, 1u);
        GUI_fn_vReleaseImageTexture(pstShown);
        // The high count had no real holders behind it; setting it to 1 makes the release below
        // the last one.
        pstFull->m_uwRefCount = 1;
        GUI_fn_vReleaseImageTexture(pstFull);
    }
}

TEST_F(GuiScriptServicesTest, UnloadingAPackageTakesItsImagesTexturesOutOfTheList)
{
    TEX_st_Texture* pst = Texture(false);
    ASSERT_TRUE(GUI_fn_bSetImageTexture(m_ulImage, pst));
    // An empty put is no entry.
    ASSERT_TRUE(GUI_fn_bSetImageTexture(m_ulImage, nullptr));
    // The empty put gave back the image's count, but the entry made for the first texture is still
    // listed and holds its own until the unload.
    EXPECT_EQ(GUI_fn_ulImageTextureCount(), 1u);
    GUI_fn_lUnloadMenuPackage(GUI_fn_poGetPackageOfId(m_ulImage));
    EXPECT_EQ(GUI_fn_ulImageTextureCount(), 0u);
    EXPECT_EQ(pst->m_uwRefCount, 1u);
    // The world change after it has nothing left to walk.
    GUI_fn_vReleaseImageTextures();
    EXPECT_EQ(pst->m_uwRefCount, 1u);
    GUI_fn_vReleaseImageTexture(pst);
}

// A copy goes at its maker's unload while its package stays: what a script
// put into the copy's image goes with the copy, and the world change after
// it walks nothing of it.
TEST_F(GuiScriptServicesTest, ACopysImageLetsGoOfWhatScriptsPutIntoItWhenTheCopyGoes)
{
    // The package that owns the original page is loaded before the one that makes a copy of it.
    // The copy is then looked up as an area of the owner, not of its maker.
    const GUI_st_ElementRef ulCopied = GUI_fn_ulGetPackageRef(kImgCopied, false);
    kelst::Package* poCopier = GUI_fn_poGetPackageOfId(GUI_fn_ulGetPackageRef(kImgCopier, false));
    ASSERT_NE(poCopier, nullptr);
    // The copy's name is the identifier of "P" written in decimal with "_copy" appended, and that
    // text is turned into an identifier in its turn.
    const std::string oCopyName = std::to_string(IdOf("P")) + "_copy";
    const GUI_st_ElementRef ulCopy = GUI_fn_ulGetAreaRef(ulCopied, kelst::Id(IdOf(oCopyName.c_str())));
    const GUI_st_ElementRef ulImage = GUI_fn_ulGetElementRef(ulCopy, kelst::Id(IdOf("image")));
    ASSERT_NE(ulImage, GUI_C_ulNoRef);
    // The copy must have an image element of its own here; with a shared one the unload below
    // would have to keep the texture.
    ASSERT_NE(GUI_fn_poResolveElement(ulImage),
              GUI_fn_poResolveElement(GUI_fn_ulGetElementRef(ulCopied, kelst::Id(IdOf("image")))));
    TEX_st_Texture* pst = Texture(false);
    MAT_st_Material* pstMaterial = MAT_fn_pstCreateMaterial(1);
    // The new material starts without a count, so this one is the test's. The image's material and
    // the saved entry add one each, which gives the 3 expected below.
    ++pstMaterial->m_uwRefCount;
    ASSERT_TRUE(GUI_fn_bSetImageTexture(ulImage, pst));
    ASSERT_TRUE(GUI_fn_bSetImageRenderMaterial(ulImage, pstMaterial));
    ASSERT_TRUE(GUI_fn_bSaveImageRenderMaterial(ulImage));
    EXPECT_EQ(pst->m_uwRefCount, 3u);
    EXPECT_EQ(pstMaterial->m_uwRefCount, 3u);

    // Only the maker is unloaded. The texture drops from 3 to 1 because both the copy's image and
    // its list entry go.
    GUI_fn_lUnloadMenuPackage(poCopier);
    ASSERT_NE(GUI_fn_poGetPackageOfId(ulCopied), nullptr);
    EXPECT_EQ(GUI_fn_ulImageTextureCount(), 0u);
    EXPECT_EQ(GUI_fn_ulSavedRenderMaterialCount(), 0u);
    EXPECT_EQ(pst->m_uwRefCount, 1u);
    // The kept one went; the image's material is its package's, which
    // keeps its render material.
    EXPECT_EQ(pstMaterial->m_uwRefCount, 2u);
    GUI_fn_vReleaseImageTextures();
    GUI_fn_vReleaseSavedRenderMaterials();
    EXPECT_EQ(pst->m_uwRefCount, 1u);
    GUI_fn_vReleaseImageTexture(pst);
    MAT_fn_lReleaseMaterial(pstMaterial);
}

TEST_F(GuiScriptServicesTest, ASavedRenderMaterialComesBackAndRestoringWithoutOneChangesNothing)
{
    MAT_st_Material* pstFirst = MAT_fn_pstCreateMaterial(1);
    MAT_st_Material* pstSecond = MAT_fn_pstCreateMaterial(1);
    ++pstFirst->m_uwRefCount;
    ++pstSecond->m_uwRefCount;
    // Restoring with nothing saved still answers true; false is the answer for a reference that
    // names no image.
    EXPECT_TRUE(GUI_fn_bRestoreImageRenderMaterial(m_ulImage));
    EXPECT_EQ(RenderMaterial(), nullptr);

    ASSERT_TRUE(GUI_fn_bSetImageRenderMaterial(m_ulImage, pstFirst));
    // Setting the material already shown must not add a count: the test's and the image's still
    // make 2.
    ASSERT_TRUE(GUI_fn_bSetImageRenderMaterial(m_ulImage, pstFirst));
    EXPECT_EQ(pstFirst->m_uwRefCount, 2u);
    ASSERT_TRUE(GUI_fn_bSaveImageRenderMaterial(m_ulImage));
    EXPECT_EQ(pstFirst->m_uwRefCount, 3u);
    ASSERT_TRUE(GUI_fn_bSetImageRenderMaterial(m_ulImage, pstSecond));
    // The image has let go of the first material, but the saved entry still holds it beside the
    // test.
    EXPECT_EQ(pstFirst->m_uwRefCount, 2u);
    // The first material stays at 2 since the saved hold is gone and the image has one again. The
    // second loses the image's count and falls to 1.
    ASSERT_TRUE(GUI_fn_bRestoreImageRenderMaterial(m_ulImage));
    EXPECT_EQ(RenderMaterial(), pstFirst);
    EXPECT_EQ(pstFirst->m_uwRefCount, 2u);
    EXPECT_EQ(pstSecond->m_uwRefCount, 1u);
    EXPECT_EQ(GUI_fn_ulSavedRenderMaterialCount(), 0u);

    // What stays saved is released at the graphics close.
    ASSERT_TRUE(GUI_fn_bSaveImageRenderMaterial(m_ulImage));
    GUI_fn_vCloseDrawState();
    EXPECT_EQ(pstFirst->m_uwRefCount, 2u);
    // Takes the image's count away, so that the test's own is the last when the material is
    // released.
    ASSERT_TRUE(GUI_fn_bSetImageRenderMaterial(m_ulImage, nullptr));
    MAT_fn_lReleaseMaterial(pstFirst);
    MAT_fn_lReleaseMaterial(pstSecond);
}

// An image keeps one saved material: a later save replaces it, so a script
// that saves every frame holds one count of what it saved last, and the
// restore puts that one back.
TEST_F(GuiScriptServicesTest, ASaveReplacesWhatTheImageKeptBefore)
{
    MAT_st_Material* pstFirst = MAT_fn_pstCreateMaterial(1);
    MAT_st_Material* pstSecond = MAT_fn_pstCreateMaterial(1);
    ++pstFirst->m_uwRefCount;
    ++pstSecond->m_uwRefCount;
    ASSERT_TRUE(GUI_fn_bSetImageRenderMaterial(m_ulImage, pstFirst));
    ASSERT_TRUE(GUI_fn_bSaveImageRenderMaterial(m_ulImage));
    ASSERT_TRUE(GUI_fn_bSetImageRenderMaterial(m_ulImage, pstSecond));
    // The first pass replaces the saved first material, the later ones replace the second with
    // itself. If each save added a count, the second would stand at 5 instead of 3.
    for (u32 i = 0; i < 3; ++i)
        ASSERT_TRUE(GUI_fn_bSaveImageRenderMaterial(m_ulImage));
    EXPECT_EQ(GUI_fn_ulSavedRenderMaterialCount(), 1u);
    EXPECT_EQ(pstFirst->m_uwRefCount, 1u) << "the first save still keeps it";
    EXPECT_EQ(pstSecond->m_uwRefCount, 3u) << "the image's count and one kept";

    // The image now shows the first material while the second is the one saved. The restore swaps
    // them back: the first falls from 2 to 1, the second stays at 2.
    ASSERT_TRUE(GUI_fn_bSetImageRenderMaterial(m_ulImage, pstFirst));
    ASSERT_TRUE(GUI_fn_bRestoreImageRenderMaterial(m_ulImage));
    EXPECT_EQ(RenderMaterial(), pstSecond);
    EXPECT_EQ(GUI_fn_ulSavedRenderMaterialCount(), 0u);
    EXPECT_EQ(pstFirst->m_uwRefCount, 1u);
    EXPECT_EQ(pstSecond->m_uwRefCount, 2u);
    ASSERT_TRUE(GUI_fn_bSetImageRenderMaterial(m_ulImage, nullptr));
    MAT_fn_lReleaseMaterial(pstFirst);
    MAT_fn_lReleaseMaterial(pstSecond);
}

TEST_F(GuiScriptServicesTest, ServicesOnAnElementThatIsNoImageAnswerFalse)
{
    TEX_st_Texture* pst = Texture(false);
    MAT_st_Material* pstMaterial = MAT_fn_pstCreateMaterial(1);
    ++pstMaterial->m_uwRefCount;
    // Two ways to be no image: a reference to a text element, and one that names nothing. The
    // counts after the loop show that a refusal takes no hold.
    for (const GUI_st_ElementRef ulRef : {m_ulText, GUI_C_ulNoRef}) {
        SCOPED_TRACE(ulRef);
        EXPECT_FALSE(GUI_fn_bSetImageTexture(ulRef, pst));
        EXPECT_FALSE(GUI_fn_bSetImageRenderMaterial(ulRef, pstMaterial));
        EXPECT_FALSE(GUI_fn_bSaveImageRenderMaterial(ulRef));
        EXPECT_FALSE(GUI_fn_bRestoreImageRenderMaterial(ulRef));
    }
    EXPECT_EQ(pst->m_uwRefCount, 1u);
    EXPECT_EQ(pstMaterial->m_uwRefCount, 1u);
    EXPECT_EQ(GUI_fn_ulImageTextureCount(), 0u);
    GUI_fn_vReleaseImageTexture(pst);
    MAT_fn_lReleaseMaterial(pstMaterial);
}

// A copy shares its original's image (not cloned): what a script puts into
// it through the copy's reference shows in the original too, stays when the
// copy goes while the original stays, and goes with the original.
TEST_F(GuiScriptServicesTest, ASharedImageKeepsWhatScriptsPutIntoItUntilTheOriginalGoes)
{
    const GUI_st_ElementRef ulShared = GUI_fn_ulGetPackageRef(kShared, false);
    kelst::Package* poSharer = GUI_fn_poGetPackageOfId(GUI_fn_ulGetPackageRef(kSharer, false));
    ASSERT_NE(poSharer, nullptr);
    const std::string oCopyName = std::to_string(IdOf("P")) + "_copy";
    const GUI_st_ElementRef ulCopy = GUI_fn_ulGetAreaRef(ulShared, kelst::Id(IdOf(oCopyName.c_str())));
    const GUI_st_ElementRef ulViaCopy = GUI_fn_ulGetElementRef(ulCopy, kelst::Id(IdOf("image")));
    const GUI_st_ElementRef ulViaOriginal = GUI_fn_ulGetElementRef(ulShared, kelst::Id(IdOf("image")));
    ASSERT_NE(ulViaCopy, GUI_C_ulNoRef);
    kelst::Element* poImage = GUI_fn_poResolveElement(ulViaOriginal);
    // Two references with different areas lead to one element, so whatever is recorded for the
    // image has to follow the element and not the reference used to reach it.
    ASSERT_EQ(GUI_fn_poResolveElement(ulViaCopy), poImage);
    // Hides the fixture's Shown(), which looks at the image of another package. A material without
    // a GUI_cl_Texture gives null here.
    const auto Shown = [poImage]() {
        const auto* poTexture = dynamic_cast<const GUI_cl_Texture*>(
            static_cast<kelst::Image*>(poImage->GetWidget())->GetMaterial()->GetTexture());
        return poTexture ? poTexture->pstGetTexture() : nullptr;
    };
    TEX_st_Texture* pst = Texture(false);
    MAT_st_Material* pstMaterial = MAT_fn_pstCreateMaterial(1);
    ++pstMaterial->m_uwRefCount;
    ASSERT_TRUE(GUI_fn_bSetImageTexture(ulViaCopy, pst));
    ASSERT_TRUE(GUI_fn_bSetImageRenderMaterial(ulViaCopy, pstMaterial));
    ASSERT_TRUE(GUI_fn_bSaveImageRenderMaterial(ulViaCopy));
    EXPECT_EQ(pst->m_uwRefCount, 3u);

    // The copy goes with its maker, but the image still belongs to the original page. Dropping the
    // entries at this point would take the texture from a page that is still loaded.
    GUI_fn_lUnloadMenuPackage(poSharer);
    ASSERT_NE(GUI_fn_poGetPackageOfId(ulShared), nullptr);
    EXPECT_EQ(Shown(), pst) << "the original's image lost the texture with the copy";
    EXPECT_EQ(GUI_fn_ulImageTextureCount(), 1u);
    EXPECT_EQ(GUI_fn_ulSavedRenderMaterialCount(), 1u);
    EXPECT_EQ(pst->m_uwRefCount, 3u);

    GUI_fn_lUnloadMenuPackage(GUI_fn_poGetPackageOfId(ulShared));
    EXPECT_EQ(GUI_fn_ulImageTextureCount(), 0u);
    EXPECT_EQ(GUI_fn_ulSavedRenderMaterialCount(), 0u);
    EXPECT_EQ(pst->m_uwRefCount, 1u);
    // Unlike the cloned case, the package that owns the image's material is gone too, so its count
    // is given back along with the saved one and the test's remains.
    EXPECT_EQ(pstMaterial->m_uwRefCount, 1u);
    GUI_fn_vReleaseImageTexture(pst);
    MAT_fn_lReleaseMaterial(pstMaterial);
}

// An unload takes the package's own pages off the stacks; a page of another
// package that stands above one of them stays.
TEST_F(GuiScriptServicesTest, AnUnloadLeavesOtherPackagesPagesAboveItsOwn)
{
    kelst::Page* poBelow = GUI_fn_poResolvePage(GUI_fn_ulGetAreaRef(m_ulImage, kelst::Id(IdOf("page"))));
    kelst::Package* poControls = GUI_fn_poGetPackageOfId(GUI_fn_ulGetPackageRef(kControls, false));
    ASSERT_TRUE(poBelow && poControls);
    // Takes the first area whose exact type is PAGE; that check is what makes the static cast
    // valid.
    kelst::Page* poAbove = nullptr;
    for (u32 i = 0; i < poControls->GetAreaCount() && !poAbove; ++i)
        if (poControls->GetArea(i)->IsExactType(kelst::AreaType::PAGE))
            poAbove = static_cast<kelst::Page*>(poControls->GetArea(i));
    ASSERT_NE(poAbove, nullptr);
    kelst::PageStack* poStack = GUI_fn_poGetMenuEngine()->poGetDisplayStack(0);
    // The page to be unloaded goes in first and lies under the other one. Popping from the top
    // until it is gone would take the foreign page with it, so the unload has to remove it from
    // the middle of the stack.
    poStack->Push(poBelow, true, 0);
    poStack->Push(poAbove, true, 0);
    GUI_fn_lUnloadMenuPackage(GUI_fn_poGetPackageOfId(m_ulImage));
    ASSERT_EQ(poStack->GetPageCount(), 1u) << "the other package's page was popped too";
    EXPECT_EQ(poStack->GetEntry(0).m_page, poAbove);
    // The remaining page is taken off while its package is still loaded, so the stack does not
    // carry it into the teardown.
    poStack->Pop(true, INT8_MAX);
}

}  // namespace
