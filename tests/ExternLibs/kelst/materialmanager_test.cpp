// One texture per texture file, shared by the materials of every package and
// destroyed with the last of them.
#include "ExternLibs/kelst/Include/Common/kelst/materialmanager.h"

#include <gtest/gtest.h>

#include <memory>

#include "ExternLibs/kelst/Include/Common/kelst/material.h"
#include "ExternLibs/kelst/Include/Common/kelst/package.h"
#include "ExternLibs/kelst/support/kelst_files.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace kelst;

// The manager lives from SetUp to TearDown, inside the lifetime of the recorders and factories
// below, which are members.
class KelstMaterialManagerTest : public ::testing::Test {
protected:
    void SetUp() override { MaterialManager::Create(); }
    void TearDown() override { MaterialManager::Destroy(); }

    // The key only serves the lookup and is freed on return. The texture comes back without a
    // reference, so a caller has to give it to a material for it to be released later.
    Texture* Get(const std::string& name, bool load = true)
    {
        std::unique_ptr<FileKey> key(kelst_test::MakeKey(name));
        return MaterialManager::Get()->GetTexture(key.get(), load);
    }

    // A material of the package showing the file's texture.
    void AddMaterial(Package* package, const std::string& textureName)
    {
        // The material is handed to the package, which destroys it at its own end; that is how
        // resetting a package gives back a reference.
        Material* material = new Material;
        material->SetId(Id::Hash(textureName.c_str()));
        material->SetTexture(Get(textureName));
        package->AddMaterial(material);
    }

    kelst_test::RecordingAssertManager m_asserts;
    kelst_test::MemoryFileFactory m_files;
    kelst_test::TextureRecord m_textures;
    kelst_test::LibraryFactories m_factories{&m_textures};
};

TEST_F(KelstMaterialManagerTest, MaterialsOfTwoPackagesShareATextureLoadedOnceThatOutlivesOnePackage)
{
    auto first = std::make_unique<Package>();
    auto second = std::make_unique<Package>();
    AddMaterial(first.get(), "ui/common.tga");
    AddMaterial(second.get(), "ui/common.tga");
    // Read while the first package exists, as the pointer is needed after that package has gone.
    Texture* shared = first->GetMaterial(0)->GetTexture();
    EXPECT_EQ(second->GetMaterial(0)->GetTexture(), shared);
    EXPECT_EQ(m_textures.m_loads, (std::vector<std::string>{"ui/common.tga"}));
    EXPECT_EQ(MaterialManager::Get()->GetReferenceCount(shared), 2);

    // The count drops from 2 to 1, so the texture must stay for the second package. Only the
    // second reset destroys it and empties the manager.
    first.reset();
    EXPECT_EQ(m_textures.m_destroyed, 0);
    EXPECT_EQ(MaterialManager::Get()->GetReferenceCount(shared), 1);
    second.reset();
    EXPECT_EQ(m_textures.m_destroyed, 1);
    EXPECT_EQ(MaterialManager::Get()->GetTextureCount(), 0u);
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

TEST_F(KelstMaterialManagerTest, NamesDifferingOnlyInCaseAreTwoTextures)
{
    Texture* lower = Get("ui/a.tga");
    Texture* upper = Get("UI/A.TGA");
    EXPECT_NE(lower, upper);
    // Asking again with the same spelling finds the first texture and adds no third.
    EXPECT_EQ(Get("ui/a.tga"), lower);
    EXPECT_EQ(MaterialManager::Get()->GetTextureCount(), 2u);
    // Both textures get a holder, so they are released when the materials end and not left for
    // TearDown.
    Material a, b;
    a.SetTexture(lower);
    b.SetTexture(upper);
}

TEST_F(KelstMaterialManagerTest, TheLastReleaseDestroysTheTextureAndALaterRequestLoadsItAgain)
{
    Texture* first = Get("ui/a.tga");
    {
        // The inner block ends the only holder, and its destructor makes the last release.
        Material material;
        material.SetTexture(first);
    }
    EXPECT_EQ(m_textures.m_destroyed, 1);
    Texture* again = Get("ui/a.tga");
    // Two creations and two loads of one file show that nothing of the destroyed texture was kept
    // for the later request.
    EXPECT_EQ(m_textures.m_created, 2);
    EXPECT_EQ(m_textures.m_loads, (std::vector<std::string>{"ui/a.tga", "ui/a.tga"}));
    Material material;
    material.SetTexture(again);
}

TEST_F(KelstMaterialManagerTest, WithTheLoadFlagClearTheTextureIsMadeButNotLoaded)
{
    Texture* texture = Get("ui/a.tga", false);
    EXPECT_NE(texture, nullptr);
    EXPECT_EQ(m_textures.m_created, 1);
    // The texture object is made by the factory all the same; just the load is left out.
    EXPECT_TRUE(m_textures.m_loads.empty());
    Material material;
    material.SetTexture(texture);
}

TEST_F(KelstMaterialManagerTest, ATextureNoSlotHoldsIsReportedAndLeftAlone)
{
    // Made here on the stack and never obtained from the manager, which therefore has no count for
    // it.
    kelst_test::CountingTexture stranger(&m_textures, 1, 1);
    MaterialManager::Get()->AddReference(&stranger);
    MaterialManager::Get()->ReleaseReference(&stranger);
    // One report for the add and one for the release, both with the expression "0".
    EXPECT_EQ(m_asserts.GetReports().size(), 2u);
    EXPECT_TRUE(m_asserts.Has("0"));
    // Checked while the stranger still exists: a release that took it for an unused texture would
    // have destroyed an object on the stack.
    EXPECT_EQ(m_textures.m_destroyed, 0);
}

}  // namespace
