// Pixmap fonts read from their files, version by version, the damaged files
// they refuse, their page textures and their measures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <string>

#include "ExternLibs/kelst/Include/Common/kelst/displaystack.h"
#include "ExternLibs/kelst/Include/Common/kelst/factory.h"
#include "ExternLibs/kelst/Include/Common/kelst/font.h"
#include "ExternLibs/kelst/Include/Common/kelst/fontserver.h"
#include "ExternLibs/kelst/Include/Common/kelst/materialmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/package.h"
#include "ExternLibs/kelst/Include/Common/kelst/render.h"
#include "ExternLibs/kelst/Include/Common/kelst/widget.h"
#include "ExternLibs/kelst/support/kelst_files.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"
#include "tests/fuzz_seeds.h"
#include "tools/lib/kelst_font_writer.h"

namespace {

using namespace kelst;
using KovaTools::KfnFont;
using KovaTools::KfnGlyph;

KfnGlyph MakeGlyph(UInt16 code, UInt8 advance, float uMin = 0.0f, UInt16 page = 0)
{
    KfnGlyph glyph;
    glyph.code = code;
    glyph.width = 6;
    glyph.height = 10;
    glyph.advance = advance;
    glyph.uMin = uMin;
    glyph.uMax = uMin + 0.1f;
    glyph.vMax = 0.1f;
    glyph.page = page;
    return glyph;
}

// A font of the version with glyphs for 'a' to 'd' (advances 5 to 8) and a
// glyph index 9 for 'z', which the font does not hold.
KfnFont LetterFont(Int16 version)
{
    KfnFont font;
    font.version = version;
    font.name = "Letters";
    for (UInt16 i = 0; i < 4; ++i)
        font.glyphs.push_back(MakeGlyph(UInt16('a' + i), UInt8(5 + i)));
    auto block = KovaTools::MakeKfnBlock('a', 'd', 0);
    block['z'] = 9;
    font.blocks[0] = block;
    return font;
}

class KelstPixmapFontTest : public ::testing::Test {
protected:
    KelstPixmapFontTest() : m_factories(&m_textures)
    {
        MaterialManager::Create();
        m_package.reset(Factory::GetSingleton()->CreatePackage());
        m_package->SetName("menus");
    }
    ~KelstPixmapFontTest() override
    {
        m_font.Reset();
        m_package.reset();
        MaterialManager::Destroy();
    }

    // Stores the file as "fonts/f.fnt" and loads a new font from it.
    bool Load(const KfnFont& file) { return LoadBytes(KovaTools::MakeKelstFont(file)); }
    bool LoadBytes(const KovaTools::Bytes& bytes)
    {
        m_files.m_store.m_files["fonts/f.fnt"] = bytes;
        m_font = RefPtr<PixmapFont>(new PixmapFont);
        std::unique_ptr<FileKey> key(kelst_test::MakeKey("fonts/f.fnt"));
        return m_font->Load(key.get(), "Asked", m_package.get());
    }
    static std::string Name(const FileKey* key) { return key ? key->GetName().c_str() : "(none)"; }

    kelst_test::RecordingAssertManager m_asserts;
    kelst_test::MemoryFileFactory m_files;
    kelst_test::TextureRecord m_textures;
    kelst_test::LibraryFactories m_factories;
    std::unique_ptr<Package> m_package;
    RefPtr<PixmapFont> m_font;
};

TEST_F(KelstPixmapFontTest, Version110MapsTheLatinCharactersOntoItsFixedGlyphs)
{
    KfnFont file;
    file.version = 110;
    for (UInt16 i = 0; i < 224; ++i)
        file.glyphs.push_back(MakeGlyph(UInt16(32 + i), 4));
    ASSERT_TRUE(Load(file));
    EXPECT_EQ(m_font->GetGlyphCount(), 224);
    EXPECT_EQ(m_font->GetPageCount(), 1);
    EXPECT_EQ(m_font->GetGlyphIndex(32), 0);
    EXPECT_EQ(m_font->GetGlyphIndex('A'), 'A' - 32);
    EXPECT_EQ(m_font->GetGlyphIndex(255), 223);
    EXPECT_EQ(m_font->GetGlyphIndex(31), 0);
    EXPECT_EQ(m_font->GetGlyphIndex(0x100), 0);
    EXPECT_EQ(std::string(m_font->GetName().c_str()), "Font");
    // No texture type and no textures before 130; the page is named after
    // the font.
    EXPECT_EQ(m_font->GetTextureFileType(), TEXTURE_FILE_TGA32);
    EXPECT_EQ(Name(m_font->FindPage(*m_font->FindGlyph('A'))->m_fileName), "fonts/Font 0.tga");
    EXPECT_TRUE(m_textures.m_loads.empty());
}

TEST_F(KelstPixmapFontTest, EveryVersionReadsItsOwnFields)
{
    for (Int16 version = PixmapFont::MIN_VERSION + 1; version <= PixmapFont::MAX_VERSION; ++version) {
        SCOPED_TRACE(version);
        KfnFont file = LetterFont(version);
        file.text = "made by hand";
        file.coloured = true;
        file.height = 12;
        file.padding = {1, 2, 3, 4};
        file.underlinePosition = -2.5f;
        file.glyphs[1].uMin = 2.75f;
        file.glyphs[1].page = 1;
        file.pageFiles = {"p0.tga", "p1.tga", "p2.tga"};
        file.textureType = "dxt3";
        ASSERT_TRUE(Load(file));
        EXPECT_EQ(std::string(m_font->GetName().c_str()), "Letters");
        EXPECT_EQ(m_font->GetGlyphCount(), 4);
        EXPECT_EQ(m_font->GetPageCount(), 3);
        EXPECT_EQ(m_font->GetNativeHeight(), 12);
        EXPECT_EQ(m_font->GetPadding()[3], version >= 140 ? 4 : 0);
        EXPECT_EQ(m_font->HasColouredGlyphs(), version >= 142);
        EXPECT_EQ(m_font->GetUnderlinePosition(), -2.5f);
        EXPECT_EQ(m_font->GetTextureFileType(), version >= 130 ? TEXTURE_FILE_DXT3 : TEXTURE_FILE_TGA32);
        // The page: the integer part of uMin until 147 reads it.
        EXPECT_EQ(m_font->FindGlyph('b')->m_page, version >= 147 ? 1 : 2);
        const std::string page1 = Name(m_font->GetPage(1)->m_fileName);
        EXPECT_EQ(page1, version >= 144 ? "fonts/p1.tga" : version >= 130 ? "fonts/Letters 1.dds" : "fonts/Letters 1.tga");
        // From 130 each page holds a material with its texture.
        const Material* material = m_font->GetPage(1)->m_material;
        if (version >= 130) {
            ASSERT_NE(material, nullptr);
            ASSERT_NE(material->GetTexture(), nullptr);
            EXPECT_NE(std::find(m_textures.m_loads.begin(), m_textures.m_loads.end(), page1), m_textures.m_loads.end());
        } else {
            EXPECT_EQ(material, nullptr);
        }
    }
}

TEST_F(KelstPixmapFontTest, ADamagedFileLeavesTheFontUnloaded)
{
    struct Damage {
        const char* m_what;
        void (*m_apply)(KfnFont& file);
    };
    const Damage aDamages[] = {
        {"a wrong signature", [](KfnFont& f) { f.signature = "Kelst Fonx"; }},
        {"version 148", [](KfnFont& f) { f.version = 148; }},
        {"version 109", [](KfnFont& f) { f.version = 109; }},
        {"141 without its byte-order word", [](KfnFont& f) { f.version = 141; f.byteOrder = 0; }},
        {"a byte-order word not of 0xAB", [](KfnFont& f) { f.byteOrder = 0x12AB; }},
        {"no page", [](KfnFont& f) { f.pageCount = 0; }},
        {"a text longer than the file", [](KfnFont& f) { f.textLength = 0xFFFFFFF0u; }},
        {"a page name longer than the file", [](KfnFont& f) { f.pageFileLength = 4096; }},
        {"more glyphs than the file holds", [](KfnFont& f) { f.glyphCount = 60000; }},
        {"more pages than the file holds", [](KfnFont& f) { f.pageCount = 9; }},
    };
    for (const Damage& stDamage : aDamages) {
        SCOPED_TRACE(stDamage.m_what);
        KfnFont file = LetterFont(147);
        stDamage.m_apply(file);
        EXPECT_FALSE(Load(file));
        EXPECT_EQ(m_font->GetGlyphCount(), 0);
        EXPECT_EQ(m_font->GetPageCount(), 0);
        EXPECT_EQ(m_font->GetPage(0), nullptr);
    }
    // A file cut anywhere is refused, and nothing is read past its end.
    const KovaTools::Bytes whole = KovaTools::MakeKelstFont(LetterFont(147));
    for (size_t cut = 0; cut < whole.size(); cut += 97) {
        SCOPED_TRACE(cut);
        m_asserts.Clear();
        EXPECT_FALSE(LoadBytes(KovaTools::Bytes(whole.begin(), whole.begin() + long(cut))));
        for (const auto& report : m_asserts.GetReports())
            EXPECT_NE(report.m_expression, "m_posInFile < m_fileSize");
    }
    EXPECT_TRUE(LoadBytes(whole));
}

// The library's blocks through hooks that can refuse one, from before the
// package and the fonts are made until after they go.
struct RefusableFontBlocks {
    kelst_test::CountingAllocator m_memory;
};
class KelstPixmapFontMemory : public RefusableFontBlocks, public KelstPixmapFontTest {};

// Memory running out at any block of a load: the font is left empty when
// the load is refused, "out of memory" is reported where a name could not
// be had, and the next load reads the font.
TEST_F(KelstPixmapFontMemory, MemoryRunningOutAtAnyBlockOfALoadLeavesTheFontEmptyAndTheNextLoadReadsIt)
{
    m_files.m_store.m_files["fonts/f.fnt"] = KovaTools::MakeKelstFont(LetterFont(147));
    const std::unique_ptr<FileKey> key(kelst_test::MakeKey("fonts/f.fnt"));
    int refusals = 0;
    int outOfMemory = 0;
    for (long n = 0; n < 512; ++n) {
        SCOPED_TRACE("refusing block " + std::to_string(n));
        m_font = RefPtr<PixmapFont>(new PixmapFont);
        m_asserts.Clear();
        m_memory.RefuseFrom(n);
        const bool loaded = m_font->Load(key.get(), "A font name longer than a string holds in place", m_package.get());
        m_memory.Disarm();
        if (!m_memory.Refused()) {
            EXPECT_TRUE(loaded);
            break;
        }
        ++refusals;
        if (!loaded) {
            EXPECT_EQ(m_font->GetGlyphCount(), 0);
            EXPECT_EQ(m_font->GetPageCount(), 0);
        }
        outOfMemory += m_asserts.Has("out of memory") ? 1 : 0;
        EXPECT_TRUE(m_font->Load(key.get(), "Asked", m_package.get()));
    }
    EXPECT_GT(refusals, 0);
    EXPECT_GT(outOfMemory, 0);
}

TEST_F(KelstPixmapFontTest, TheByteOrderWordIsOptionalBefore141)
{
    KfnFont file = LetterFont(140);
    file.byteOrder = 0;
    EXPECT_TRUE(Load(file));
}

TEST_F(KelstPixmapFontTest, MeasuresStopAtControlCharactersAndSkipGlyphsTheFontLacks)
{
    ASSERT_TRUE(Load(LetterFont(147)));
    const UInt16 abTabCd[] = {'a', 'b', '\t', 'c', 'd', 0};
    EXPECT_EQ(m_font->GetStringWidth(abTabCd), 5 + 6);
    // 'z' maps to glyph 9 of 4: it has no width and no glyph to draw.
    const UInt16 azc[] = {'a', 'z', 'c', 0};
    EXPECT_EQ(m_font->GetStringWidth(azc), 5 + 7);
    EXPECT_EQ(m_font->FindGlyph('z'), nullptr);
    EXPECT_EQ(m_font->GetCharWidth('d'), 8);
    m_asserts.Clear();
    EXPECT_EQ(m_font->GetCharWidth('z'), 0);
    ASSERT_EQ(m_asserts.GetReports().size(), 1u);
    EXPECT_EQ(m_asserts.GetReports()[0].m_expression, "m_glyphTable.GetGlyphIndex(c) <= m_nbGlyph");
}

TEST_F(KelstPixmapFontTest, AGlyphPastThePageCountHasNoPage)
{
    KfnFont file = LetterFont(147);
    file.glyphs[2].page = 7;
    ASSERT_TRUE(Load(file));
    const Glyph* glyph = m_font->FindGlyph('c');
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(m_font->FindPage(*glyph), nullptr);
}

TEST_F(KelstPixmapFontTest, TwoPackagesNamingOneFontInAnyCaseShareIt)
{
    m_files.m_store.m_files["fonts/letters.fnt"] = KovaTools::MakeKelstFont(LetterFont(147));
    FontServer::Create();
    FontServer* server = FontServer::Get();
    server->SetRootFileName("fonts/menus.kpb");
    {
        RefPtr<Font> first(server->GetSharedFont("Letters", "letters.fnt", FontType::PIXMAP, m_package.get()));
        ASSERT_NE(first.GetPtr(), nullptr);
        {
            RefPtr<Font> second(server->GetSharedFont("LETTERS", "letters.fnt", FontType::PIXMAP, m_package.get()));
            EXPECT_EQ(second.GetPtr(), first.GetPtr());
        }
        server->Purge();
        EXPECT_EQ(server->GetSharedFontCount(), 1u);
    }
    server->Purge();
    EXPECT_EQ(server->GetSharedFontCount(), 0u);
    FontServer::Destroy();
}

// Keeps each emitted quad's corners exactly; installed while it lives.
class QuadRender : public Render {
public:
    struct Quad {
        std::array<Float32, 8> m_corners;
        bool m_textured;
    };
    QuadRender() { Render::Set(this); }
    ~QuadRender() override { Render::Unset(); }
    void SetMaskMode(Int32) override {}
    void SetBlendMode(UInt8 blendMode) override { m_blendMode = blendMode; }
    void SetTextureAddressing(UInt8, UInt8) override {}
    void Begin() override { ++m_begins; }
    void End() override { ++m_ends; }
    void SetMaterial(Material* material) override { m_material = material; }
    void EmitQuad() override { m_quads.push_back({m_corners, m_material != nullptr}); }
    void SetVertexPosition(UInt32 vertex, Float32 x, Float32 y, Float32) override
    {
        m_corners[vertex * 2] = x;
        m_corners[vertex * 2 + 1] = y;
    }
    void SetVertexColor(UInt32, const UInt32*) override {}
    void SetVertexUV(UInt32, Float32, Float32) override {}

    std::vector<Quad> m_quads;
    std::array<Float32, 8> m_corners = {};
    Material* m_material = nullptr;
    int m_blendMode = -1;
    int m_begins = 0;
    int m_ends = 0;
};

TEST_F(KelstPixmapFontTest, DrawsOneQuadPerGlyphScaledFromTheBaselineAndUnderlinesTheRun)
{
    KfnFont file = LetterFont(147);
    file.glyphs[0].xOffset = 1;
    file.glyphs[0].yOffset = 8;
    ASSERT_TRUE(Load(file));
    DisplayStack::Create();
    const Float32 baseline = Float32(DisplayStack::Get()->GetDisplayHeight()) - 100.0f;
    QuadRender render;
    FontDrawStyle style;
    style.m_scale = 2.0f;
    style.m_tracking = 1.0f;
    style.m_flags = FontDrawStyle::UNDERLINE;
    // The line feed neither draws nor moves; 'z' has no glyph to draw.
    const UInt16 text[] = {'a', '\n', 'z', 'b'};
    m_font->DrawString(text, 10, 100, style, 0.0f, 4);
    ASSERT_EQ(render.m_quads.size(), 3u);
    EXPECT_EQ(render.m_blendMode, BLEND_ONLY_ALPHA);
    const std::array<Float32, 8> a = {11.5f, baseline - 16.5f, 23.5f, baseline - 16.5f,
                                      23.5f, baseline + 3.5f,  11.5f, baseline + 3.5f};
    EXPECT_EQ(render.m_quads[0].m_corners, a);
    EXPECT_TRUE(render.m_quads[0].m_textured);
    // 'b' starts after 'a's advance (5 x 2) and the tracking.
    EXPECT_EQ(render.m_quads[1].m_corners[0], 21.0f - 0.5f);
    EXPECT_EQ(render.m_quads[1].m_corners[1], baseline - 0.5f);
    // The underline: from the first glyph's offset to the pen before the
    // last tracking, its thickness (1 x 2) about 2 x 2 below the baseline.
    const std::array<Float32, 8> line = {11.5f, baseline - 3.5f, 32.5f, baseline - 3.5f,
                                         32.5f, baseline - 5.5f, 11.5f, baseline - 5.5f};
    EXPECT_EQ(render.m_quads[2].m_corners, line);
    EXPECT_FALSE(render.m_quads[2].m_textured);

    // Bold draws every glyph twice; nothing to draw still brackets the run.
    render.m_quads.clear();
    style.m_flags = FontDrawStyle::BOLD;
    m_font->DrawString(text, 10, 100, style, 0.0f, 1);
    EXPECT_EQ(render.m_quads.size(), 2u);
    render.m_quads.clear();
    m_font->DrawString(text, 10, 100, style, 0.0f, 0);
    EXPECT_TRUE(render.m_quads.empty());
    EXPECT_EQ(render.m_begins, render.m_ends);
    DisplayStack::Destroy();
}

// The seeds of the font reader's fuzz target (fuzz/corpus/kelst_pixmap_font_fuzz):
// fonts of the first, a middle and the last version, damaged ones and one
// whose glyphs' places name pages that are not there.
TEST_F(KelstPixmapFontTest, SavedFuzzSeedsAreWhatTheWriterMakesAndEachLoadsOrIsRefused)
{
    std::vector<KovaTools::Bytes> seeds;
    KfnFont old;
    old.version = 110;
    for (UInt16 i = 0; i < 224; ++i)
        old.glyphs.push_back(MakeGlyph(UInt16(32 + i), 4, float(i % 2)));
    seeds.push_back(KovaTools::MakeKelstFont(old));
    KfnFont middle = LetterFont(135);
    middle.pageFiles = {"a", "b"};
    seeds.push_back(KovaTools::MakeKelstFont(middle));
    KfnFont last = LetterFont(147);
    last.text = "seed";
    last.blocks[1] = KovaTools::MakeKfnBlock(0, 255, 0, 3);
    seeds.push_back(KovaTools::MakeKelstFont(last));
    KfnFont noPage = LetterFont(147);
    noPage.pageCount = 0;
    seeds.push_back(KovaTools::MakeKelstFont(noPage));
    KovaTools::Bytes cut = KovaTools::MakeKelstFont(last);
    cut.resize(cut.size() / 2);
    seeds.push_back(cut);
    // A version that takes each glyph's page from the integer part of its
    // U: values that name no page (not finite, out of range, past the two
    // pages there are) beside one that does.
    KfnFont unbounded = LetterFont(135);
    unbounded.pageFiles = {"a", "b"};
    const float inf = std::numeric_limits<float>::infinity();
    const float us[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30f, -1.0f, 65535.0f, 3.5f, 1.5f};
    unbounded.glyphs.clear();
    for (UInt16 i = 0; i < 8; ++i)
        unbounded.glyphs.push_back(MakeGlyph(UInt16('a' + i), 4, us[i]));
    unbounded.blocks[0] = KovaTools::MakeKfnBlock('a', 'h', 0);
    seeds.push_back(KovaTools::MakeKelstFont(unbounded));
    kova_test::ExpectSavedSeeds(seeds, "kelst_pixmap_font_fuzz", "fnt");
    for (size_t i = 0; i < seeds.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(LoadBytes(seeds[i]), i < 3 || i == 5);
    }
}

}  // namespace
