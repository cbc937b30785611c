// The font server's least form: fonts of the library's factory, shared fonts
// loaded once, and the purge that drops those only the server holds.
#include "ExternLibs/kelst/Include/Common/kelst/fontserver.h"

#include <gtest/gtest.h>

#include <string>

#include "ExternLibs/kelst/support/kelst_files.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace kelst;

// Loads when its file is stored; logs the file it was asked for.
class StoredFont : public PixmapFont {
public:
    StoredFont(kelst_test::MemoryStore* store, std::vector<std::string>* loads) : m_store(store), m_loads(loads) {}
    bool Load(const FileKey* fileKey, const char*, Package*) override
    {
        const std::string name = fileKey->GetName().c_str();
        // Logged before the check, so a failed load leaves an entry too.
        m_loads->push_back(name);
        // Only the presence of the file counts, so one dummy byte is enough as its content.
        return m_store->m_files.count(name) != 0;
    }

private:
    kelst_test::MemoryStore* m_store;
    std::vector<std::string>* m_loads;
};

class StoredFontFactory : public FontFactory {
public:
    StoredFontFactory(kelst_test::MemoryStore* store, std::vector<std::string>* loads) : m_store(store), m_loads(loads)
    {
    }
    // Ignores the requested type and makes a new font on each call, so that a repeated load would
    // show as a second entry in the log.
    Font* CreateFont(const FontType&) override { return new StoredFont(m_store, m_loads); }

private:
    kelst_test::MemoryStore* m_store;
    std::vector<std::string>* m_loads;
};

class KelstFontServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Get hands out the instance that Create makes, so the order matters. Each test starts
        // with a new server and no shared fonts.
        FontServer::Create();
        m_server = FontServer::Get();
    }
    // Runs before the fixture's members are destroyed, so the store and the log that the fonts
    // point to outlive the server.
    void TearDown() override { FontServer::Destroy(); }

    kelst_test::RecordingAssertManager m_asserts;
    kelst_test::MemoryFileFactory m_files;
    FontServer* m_server = nullptr;
    std::vector<std::string> m_loads;
};

TEST_F(KelstFontServerTest, TheLibrarysFactoryMakesOnlyPixmapFonts)
{
    RefPtr<Font> pixmap(m_server->CreateFont(FontType::PIXMAP));
    ASSERT_NE(pixmap.GetPtr(), nullptr);
    EXPECT_EQ(pixmap->GetType(), FontType(FontType::PIXMAP));
    // The library's factory refuses this type with a report and a null, not with a substitute
    // font.
    EXPECT_EQ(m_server->CreateFont(FontType::EXTERNAL), nullptr);
    ASSERT_EQ(m_asserts.GetReports().size(), 1u);
    EXPECT_EQ(m_asserts.GetReports()[0].m_expression, "false");
    EXPECT_EQ(m_asserts.GetReports()[0].m_file, "fontfactory");
    FontFamily* family = m_server->CreateFontFamily();
    EXPECT_NE(family, nullptr);
    // The caller owns the family it asked for.
    delete family;
}

TEST_F(KelstFontServerTest, ASharedFontIsLoadedOnceRelativeToTheRootAndPurgedWhenOnlyTheServerHoldsIt)
{
    m_files.m_store.m_files["fonts/title.fnt"] = {0};
    m_server->SetFontFactory(new StoredFontFactory(&m_files.m_store, &m_loads));
    // The directory of this name is put before the font files requested later: title.fnt is loaded
    // as fonts/title.fnt.
    m_server->SetRootFileName("fonts/root.cfg");
    EXPECT_EQ(m_files.m_keyKinds.front(), FILE_KIND_FONT);

    RefPtr<Font> held(m_server->GetSharedFont("Title", "title.fnt", FontType::PIXMAP, nullptr));
    ASSERT_NE(held.GetPtr(), nullptr);
    // The second request finds the font by its name and returns the same object, so the load log
    // keeps a single entry.
    EXPECT_EQ(m_server->GetSharedFont("Title", "title.fnt", FontType::PIXMAP, nullptr), held.GetPtr());
    EXPECT_EQ(m_loads, (std::vector<std::string>{"fonts/title.fnt"}));
    // The reference in held protects the font, so the count stays at 1. Once held is reset, the
    // server has the last reference and the next purge drops the font.
    m_server->Purge();
    EXPECT_EQ(m_server->GetSharedFontCount(), 1u);
    held.Reset();
    m_server->Purge();
    EXPECT_EQ(m_server->GetSharedFontCount(), 0u);
}

TEST_F(KelstFontServerTest, AFontThatCannotLoadOrATooLongNameAnswersNull)
{
    m_server->SetFontFactory(new StoredFontFactory(&m_files.m_store, &m_loads));
    EXPECT_EQ(m_server->GetSharedFont("Missing", "missing.fnt", FontType::PIXMAP, nullptr), nullptr);
    // A font that failed to load is not kept among the shared ones.
    EXPECT_EQ(m_server->GetSharedFontCount(), 0u);
    // Long enough to exceed MAX_NAME_STRLEN. Here a long name is refused with a report, whereas
    // ExternalFont::Load cuts it.
    const std::string longName(65, 'n');
    EXPECT_EQ(m_server->GetSharedFont(longName.c_str(), "x.fnt", FontType::PIXMAP, nullptr), nullptr);
    EXPECT_TRUE(m_asserts.Has("strlen(fontName) <= Font::MAX_NAME_STRLEN"));
}

}  // namespace
