// Materials: the texture they hold is counted by the MaterialManager, and
// their rectangle is read and moved in fractions of the texture.
#include "ExternLibs/kelst/Include/Common/kelst/material.h"

#include <gtest/gtest.h>

#include <memory>

#include "ExternLibs/kelst/Include/Common/kelst/materialmanager.h"
#include "ExternLibs/kelst/support/kelst_files.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace kelst;

// The recorders and factories are members, so they exist before SetUp creates the manager and are
// still there when TearDown destroys it.
class KelstMaterialTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MaterialManager::Create();
        // The key is freed when SetUp returns, while the texture found with it goes on being used.
        std::unique_ptr<FileKey> key(kelst_test::MakeKey("ui/buttons.tga"));
        m_texture = MaterialManager::Get()->GetTexture(key.get(), true);
    }
    void TearDown() override { MaterialManager::Destroy(); }

    // The count is that of the materials holding the texture; GetTexture itself adds none. A
    // texture the manager no longer holds gives -1.
    Int32 Count(const Texture* texture) const { return MaterialManager::Get()->GetReferenceCount(texture); }

    kelst_test::RecordingAssertManager m_asserts;
    kelst_test::MemoryFileFactory m_files;
    kelst_test::TextureRecord m_textures;
    kelst_test::LibraryFactories m_factories{&m_textures};
    Texture* m_texture = nullptr;
};

TEST_F(KelstMaterialTest, SettingTheCurrentTextureAgainChangesNoCountAndAnotherMovesTheReference)
{
    Material material;
    material.SetTexture(m_texture);
    EXPECT_EQ(Count(m_texture), 1);
    material.SetTexture(m_texture);
    EXPECT_EQ(Count(m_texture), 1);

    std::unique_ptr<FileKey> otherKey(kelst_test::MakeKey("ui/other.tga"));
    Texture* other = MaterialManager::Get()->GetTexture(otherKey.get(), true);
    // The material was the only holder of the first texture, so taking another one releases and
    // destroys it. That is why its count reads -1 and not 0.
    material.SetTexture(other);
    EXPECT_EQ(Count(m_texture), -1);
    EXPECT_EQ(m_textures.m_destroyed, 1);
    EXPECT_EQ(Count(other), 1);
    material.SetTexture(nullptr);
    EXPECT_EQ(MaterialManager::Get()->GetTextureCount(), 0u);
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

TEST_F(KelstMaterialTest, FractionsAreOfTheTexturesSizeAndSettersTruncateTowardsZero)
{
    Material material;
    material.SetTexture(m_texture);  // 256 x 128
    // A rectangle is left, right, top, bottom. The fractions come to 10 / 256, 32 / 128, (74 - 10)
    // / 256 and (96 - 32) / 128.
    material.SetRect({10, 74, 32, 96});
    EXPECT_FLOAT_EQ(material.GetU(), 10.0f / 256);
    EXPECT_FLOAT_EQ(material.GetV(), 0.25f);
    EXPECT_FLOAT_EQ(material.GetUSpan(), 0.25f);
    EXPECT_FLOAT_EQ(material.GetVSpan(), 0.5f);

    // A span setter keeps the near edge and moves the far one: half of 256 is 128, so the right
    // edge goes to 10 + 128 = 138.
    material.SetUSpan(0.5f);
    EXPECT_EQ(material.GetRect(), (Rect{10, 138, 32, 96}));
    // A position setter moves both edges and keeps the size: 25.6 becomes 25, and 25 + 128 gives
    // 153. SetV likewise takes 32 to 96 down to 64 to 128.
    material.SetU(0.1f);  // 25.6 pixels
    EXPECT_EQ(material.GetRect(), (Rect{25, 153, 32, 96}));
    material.SetV(0.5f);
    EXPECT_EQ(material.GetRect(), (Rect{25, 153, 64, 128}));
    material.SetVSpan(0.25f);
    EXPECT_EQ(material.GetRect(), (Rect{25, 153, 64, 96}));
}

TEST_F(KelstMaterialTest, WithoutATextureTheFractionsAre0AndTheSettersChangeNothing)
{
    Material material;
    // There is no texture size to divide or multiply by, so the rectangle has to come through the
    // four setters as it was.
    material.SetRect({10, 20, 30, 40});
    EXPECT_EQ(material.GetU(), 0.0f);
    EXPECT_EQ(material.GetV(), 0.0f);
    EXPECT_EQ(material.GetUSpan(), 0.0f);
    EXPECT_EQ(material.GetVSpan(), 0.0f);
    material.SetU(0.5f);
    material.SetV(0.5f);
    material.SetUSpan(0.5f);
    material.SetVSpan(0.5f);
    EXPECT_EQ(material.GetRect(), (Rect{10, 20, 30, 40}));
}

TEST_F(KelstMaterialTest, CopyFromTakesTheIdentifierTheCountedTextureAndTheRectangle)
{
    Material from;
    from.SetId(Id::Hash("from"));
    from.SetTexture(m_texture);
    from.SetRect({1, 2, 3, 4});
    {
        Material copy;
        copy.CopyFrom(&from);
        EXPECT_EQ(copy.GetId(), Id::Hash("from"));
        EXPECT_EQ(copy.GetTexture(), m_texture);
        EXPECT_EQ(copy.GetRect(), (Rect{1, 2, 3, 4}));
        // The copy counts as a holder in its own right, and its end gives back just its own
        // reference.
        EXPECT_EQ(Count(m_texture), 2);
    }
    EXPECT_EQ(Count(m_texture), 1);
    Material nothing;
    nothing.CopyFrom(nullptr);
    EXPECT_TRUE(m_asserts.Has("from != 0"));
}

TEST_F(KelstMaterialTest, LoadTextureResolvesTheNameAgainstTheOwnersFileOrTakesTheOwnersOwn)
{
    std::unique_ptr<FileKey> owner(kelst_test::MakeKey("menus/main.pkg"));
    Texture* named = LoadTexture(owner.get(), "title.tga", true);
    Texture* own = LoadTexture(owner.get(), "", false);
    EXPECT_NE(named, own);
    // The second texture was requested with loading off, so it is missing from the loads although
    // it exists.
    EXPECT_EQ(m_textures.m_loads, (std::vector<std::string>{"ui/buttons.tga", "menus/title.tga"}));
    // A separate key object with the same name finds the same texture: the lookup goes by what the
    // key names.
    std::unique_ptr<FileKey> ownKey(kelst_test::MakeKey("menus/main.pkg"));
    EXPECT_EQ(MaterialManager::Get()->GetTexture(ownKey.get(), true), own);
    EXPECT_EQ(m_files.m_keyKinds[2], FILE_KIND_TEXTURE);

    // Giving each new texture to a material and taking it away again releases it. The texture from
    // SetUp is set last and released when the material ends, so the manager holds none at
    // TearDown.
    Material a, b;
    a.SetTexture(named);
    b.SetTexture(own);
    a.SetTexture(nullptr);
    b.SetTexture(nullptr);
    a.SetTexture(m_texture);
}

}  // namespace
