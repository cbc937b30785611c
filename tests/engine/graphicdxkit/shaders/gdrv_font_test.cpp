// Bitmap fonts and the text context: the font resource, the font slots a
// world writes, the glyph cache and the layout of strings into glyph quads.
// They sit with the shaders: a font's glyph material is read through the
// material calls the shaders' connect fills.
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_font.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/tex_texture_manager.h"
#include "platform/d3d9/d3d9_machine.h"
#include "tests/engine/graphicdxkit/font_fixture.h"
#include "tests/common/full_count_cases.h"
#include "tools/lib/geometry_writer.h"
#include "tools/lib/material_writer.h"
#include "tools/lib/texture_writer.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace KovaTools;

// These keys join the ones the fixture brings (kFont, kMaterial, kTexture). AddEntries gives each
// its entry, and all but kSecondFont and kCounted name fonts that are meant to fail to load.
constexpr BIG_Key kSecondFont = 0x301;
constexpr BIG_Key kNoMaterialFont = 0x302;
constexpr BIG_Key kShortFont = 0x303;
constexpr BIG_Key kUnlinkedFont = 0x304;
constexpr BIG_Key kCounted = 0x305;
// AddEntries registers LoadCounted for this type, so objects of it are known to the key manager
// but have no release the font code could call.
constexpr LOA_TypeId kTypeCounted = 0x7A7C;
// Tolerance for positions and sizes, which come out of float arithmetic. Texture coordinates are
// compared exactly instead: they are sixteenths, which a float holds without rounding.
constexpr f32 kNear = 1e-6f;

// One glyph's rectangle as Quads reads it back. The text stands upright, so top is the larger
// value: a single line of height kGlyph centred on the origin runs from top kGlyph / 2 to bottom
// -kGlyph / 2.
struct Quad {
    f32 left, right, top, bottom, u0, v0, u1, v1;
};

// Adds broken and foreign entries to the font fixture, and reads laid-out text back from the
// locked vertex and index buffers, so the tests judge what would be drawn and not only the counts
// in the layout.
class GDRV_Font : public kova_test::FontTest {
protected:
    // Four distinct values make a misplaced read visible: the first test expects the last of them,
    // index 3, to come back as 4.
    KovaTools::FontResource FontData() const override
    {
        KovaTools::FontResource f = MakeGridFont(kMaterial);
        f.values = {1, 2, 3, 4};
        return f;
    }
    // Each broken font differs from a good one in a single respect, so a load that fails can only
    // have failed for that reason.
    void AddEntries(BigFileWriter& w) override
    {
        const KovaTools::FontResource f = FontData();
        w.Add(kSecondFont, GDRV_C_uwTypeFont, MakeFontEntry(MakeGridFont(kMaterial)));
        w.Add(kNoMaterialFont, GDRV_C_uwTypeFont, MakeFontEntry(MakeGridFont(kTexture)));
        // The reference list stays correct here; only the payload loses its last byte.
        Bytes shortPayload = MakeFontPayload(f);
        shortPayload.pop_back();
        EntryOptions o;
        o.references = {kMaterial};
        w.Add(kShortFont, GDRV_C_uwTypeFont, MakeEntry(shortPayload, o));
        // The payload is whole, but without options the entry carries no references, so the font
        // has no way to its material.
        w.Add(kUnlinkedFont, GDRV_C_uwTypeFont, MakeEntry(MakeFontPayload(f)));
        w.Add(kCounted, kTypeCounted, MakeEntry(Bytes(4, 0)));
        LOA_fn_lRegisterType(&LoadCounted, kTypeCounted);
    }
    // A counted record of a kind the font code knows nothing of.
    static void* LoadCounted(s32 lIndex, void*, u32, u32)
    {
        // The count is the first u16 of the zeroed block, so it starts at 0 and a load with a
        // reference makes it 1. The block must go back through ENG_fn_vAlignedFree16, which the
        // test using it does itself.
        BIG_fn_ulOpenEntry(lIndex);
        auto* p = static_cast<u16*>(ENG_fn_pAlignedAlloc16(16));
        std::memset(p, 0, 16);
        return p;
    }
    // Reads the glyph rectangles in drawing order. An empty layout or a failed lock gives an empty
    // vector, so a test that indexes the result has to check its size first.
    std::vector<Quad> Quads(const GDRV_st_TextLayout& st)
    {
        std::vector<Quad> quads;
        void* p = nullptr;
        // Only the characters laid out are locked, four vertices each, because the entry may have
        // room for more: a text of 10 can sit in an entry made for 12.
        const u32 ulBytes = st.m_ulCharacters * 4 * GDRV_C_ulGlyphVertexSize;
        // The character count is tested first: a layout without characters may have no entry to
        // follow.
        if (!st.m_ulCharacters || !GDRV_fn_bLockBuffer(st.m_pstEntry->m_pstVertices, &p, 0, ulBytes, 1))
            return quads;
        const u8* pb = static_cast<const u8*>(p);
        // Reads the float at a byte offset in vertex v of character k; F(1, 2, 0) reads the start
        // of vertex 6. The copy avoids reading raw bytes through a float pointer.
        auto F = [&](u32 k, u32 v, u32 offset) {
            f32 f;
            std::memcpy(&f, pb + (k * 4 + v) * GDRV_C_ulGlyphVertexSize + offset, 4);
            return f;
        };
        for (u32 k = 0; k < st.m_ulCharacters; ++k) {
            // Vertex 0 is the top left corner, 1 the bottom left, 2 the top right and 3 the bottom
            // right. Offsets 0 and 8 hold the horizontal and vertical position, 12 and 16 the
            // texture coordinates, so corners 0 and 3 give the whole cell.
            quads.push_back({F(k, 0, 0), F(k, 2, 0), F(k, 0, 8), F(k, 1, 8), F(k, 0, 12), F(k, 0, 16), F(k, 3, 12),
                             F(k, 3, 16)});
            // Every layout read here also has its colour checked, on the first vertex of each
            // glyph.
            u32 ulColour = 0;
            std::memcpy(&ulColour, pb + k * 4 * GDRV_C_ulGlyphVertexSize + 36, 4);
            EXPECT_EQ(ulColour, 0xFFFFFFFFu);
        }
        // The lock was taken on the Direct3D buffer inside the wrapper, so it is released there;
        // it must be gone before another text is written into the same entry.
        static_cast<IDirect3DVertexBuffer9*>(st.m_pstEntry->m_pstVertices->m_pBuffer)->Unlock();
        return quads;
    }
    // Six 16-bit indices a character. The emptiness test comes first for the same reason as in
    // Quads, and a failed lock gives an empty vector.
    std::vector<u16> Indices(const GDRV_st_TextLayout& st)
    {
        std::vector<u16> v(st.m_ulCharacters * 6);
        void* p = nullptr;
        if (v.empty() || !GDRV_fn_bLockBuffer(st.m_pstEntry->m_pstIndices, &p, 0, v.size() * 2, 1))
            return {};
        std::memcpy(v.data(), p, v.size() * 2);
        static_cast<IDirect3DIndexBuffer9*>(st.m_pstEntry->m_pstIndices->m_pBuffer)->Unlock();
        return v;
    }
    // Needs a current font, or the expectation fails. The glyph entry behind the result stays
    // taken until GDRV_fn_vGiveBackGlyphEntry gets its vertex buffer, so a test laying out several
    // texts either returns it or uses up another entry.
    GDRV_st_TextLayout LayOut(const char* sz, f32 fWidth = 0, f32 fHeight = 0)
    {
        GDRV_st_TextLayout st{};
        EXPECT_TRUE(GDRV_fn_bLayOutString(m_pstContext, sz, fWidth, fHeight, &st));
        return st;
    }

};

TEST_F(GDRV_Font, AFontReadsItsValuesGlyphsAndMaterial)
{
    UseFont();
    GDRV_st_Font* pst = m_pstContext->m_pstFont;
    EXPECT_EQ(pst->m_aulValues[3], 4u);
    // 'A' is code 65 = 4 * 16 + 1, so its cell is column 1, row 4 of the sixteen by sixteen grid.
    EXPECT_EQ(pst->m_astGlyphs['A'].m_fLeft, 1.0f / 16);
    EXPECT_EQ(pst->m_astGlyphs['A'].m_fTop, 4.0f / 16);
    // The font points at the very material the key manager holds, not at a copy.
    EXPECT_EQ(pst->m_pstMaterial, BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kMaterial)));
    u32 ulWidth = 0, ulHeight = 0;
    GDRV_fn_vGetFontTextureSize(pst, &ulWidth, &ulHeight);
    EXPECT_EQ(ulWidth, 64u);
    EXPECT_EQ(ulHeight, 48u);
    // The context holds it too: two references.
    EXPECT_EQ(pst->m_uwRefCount, 2);
}

TEST_F(GDRV_Font, EntriesThatCannotMakeAFontGiveNone)
{
    EXPECT_EQ(Font(kNoMaterialFont), nullptr) << "the material key names a texture";
    EXPECT_EQ(Font(kShortFont), nullptr) << "one byte short of the glyphs";
    EXPECT_EQ(Font(kUnlinkedFont), nullptr) << "no key list";
}

TEST_F(GDRV_Font, TheLastReferenceAWorldDropsFreesTheFontAndItsMaterial)
{
    // The test's own reference keeps the material alive past the font, so its count can still be
    // read: 2 while the font holds it, 1 once the font is gone.
    auto* pstMaterial = static_cast<MAT_st_Material*>(Load(kMaterial, 1));
    ASSERT_NE(pstMaterial, nullptr);
    // This font is not made current, so the reference taken here is its only one and the release
    // of the key below frees it.
    ASSERT_NE(Load(kSecondFont, 1), nullptr);
    EXPECT_EQ(pstMaterial->m_uwRefCount, 2);
    GDRV_fn_vReleaseFontKey(kSecondFont);
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kSecondFont)), nullptr);
    EXPECT_EQ(pstMaterial->m_uwRefCount, 1);
    MAT_fn_lReleaseMaterial(pstMaterial);
}

// A world's font key may name a material (its data names keys, not kinds):
// the release lets the material go through its own door, so the last
// reference frees it rather than leaving it live with no holder.
TEST_F(GDRV_Font, AFontKeyNamingAMaterialLetsItGoThroughItsDoor)
{
    // The load takes the only reference, which makes the release below the last.
    auto* pstMaterial = static_cast<MAT_st_Material*>(Load(kMaterial, 1));
    ASSERT_NE(pstMaterial, nullptr);
    ASSERT_TRUE(MAT_fn_bIsLiveMaterial(pstMaterial));
    GDRV_fn_vReleaseFontKey(kMaterial);
    EXPECT_FALSE(MAT_fn_bIsLiveMaterial(pstMaterial)) << "its last holder let it go";
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kMaterial)), nullptr);
}

// A texture named as a world's font: its last reference frees it through
// the texture's door (its lock, its live set), as a material's does.
TEST_F(GDRV_Font, AFontKeyNamingATextureLetsItGoThroughItsDoor)
{
    auto* pstTexture = static_cast<TEX_st_Texture*>(Load(kTexture, 1));
    ASSERT_NE(pstTexture, nullptr);
    ASSERT_TRUE(TEX_fn_bIsLiveTexture(pstTexture));
    // A second load returns the same object and adds a holder. With two holders the first release
    // has to leave the texture live and only the second may free it.
    ASSERT_EQ(Load(kTexture, 1), pstTexture);
    GDRV_fn_vReleaseFontKey(kTexture);
    ASSERT_TRUE(TEX_fn_bIsLiveTexture(pstTexture)) << "one holder is left";
    EXPECT_EQ(pstTexture->m_uwRefCount, 1);
    GDRV_fn_vReleaseFontKey(kTexture);
    EXPECT_FALSE(TEX_fn_bIsLiveTexture(pstTexture)) << "its last holder let it go";
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kTexture)), nullptr);
}

// A texture just loaded has no holder (count 0): whichever door takes it
// first makes the count 1, so in any order of holders the texture stays while
// one holds it and goes with the last.
TEST_F(GDRV_Font, ATextureFreesWithItsLastHolderInAnyOrder)
{
    // Textures get their own function for adding a reference, which the loads with a reference
    // below depend on for their count.
    ASSERT_TRUE(LOA_fn_bSetAddReference(TEX_C_uwTypeTexture, &TEX_fn_bAddTextureReference));
    // Five ways to hold a texture. The loader and the font key take it by the same load but let go
    // differently: the key through GDRV_fn_vReleaseFontKey, the loader through
    // TEX_fn_vReleaseTexture, as do Draw and the outside handle. The slot lets go by being
    // replaced with null.
    enum Door { kLoader, kFontKey, kDraw, kOutside, kSlot };
    static const char* const kNames[] = {"the loader's holder", "a world's font key", "Draw's hold",
                                         "a handle from outside", "a holder's slot"};
    // Both lists of a row must name the same doors, each once, or the count would not return to
    // zero. Between them the rows let every door be the first to take the fresh texture.
    struct Row {
        std::vector<Door> take;
        std::vector<Door> release;
    } rows[] = {
        {{kDraw, kLoader, kFontKey}, {kLoader, kFontKey, kDraw}},
        {{kOutside, kSlot}, {kSlot, kOutside}},
        {{kSlot, kDraw}, {kSlot, kDraw}},
        {{kLoader, kDraw, kOutside}, {kDraw, kOutside, kLoader}},
        {{kFontKey, kSlot, kLoader}, {kSlot, kLoader, kFontKey}},
        {{kDraw}, {kDraw}},
    };
    for (const Row& r : rows) {
        std::string sWhat;
        for (Door e : r.take)
            sWhat += std::string(kNames[e]) + "; ";
        SCOPED_TRACE(sWhat);
        // Loading without a reference gives the count of 0 each row starts from. It works only if
        // the row before freed its texture, since a live one would be handed out again.
        auto* pstTexture = static_cast<TEX_st_Texture*>(Load(kTexture));
        ASSERT_NE(pstTexture, nullptr);
        ASSERT_EQ(pstTexture->m_uwRefCount, 0) << "a texture just loaded has no holder";
        // The slot starts empty, so the first replacement only takes a holder and has none to
        // release.
        TEX_st_Texture* pstSlot = nullptr;
        for (Door e : r.take) {
            switch (e) {
            case kLoader:
            case kFontKey:
                ASSERT_EQ(Load(kTexture, 1), pstTexture);
                break;
            case kDraw:
                ASSERT_TRUE(TEX_fn_bHoldTexture(pstTexture));
                break;
            case kOutside:
                ASSERT_TRUE(TEX_fn_bHoldIfLive(pstTexture));
                break;
            case kSlot:
                TEX_fn_vReplaceTexture(pstTexture, &pstSlot);
                break;
            }
        }
        // One count for each taker, so the first taker's 0 to 1 is neither skipped nor doubled.
        EXPECT_EQ(pstTexture->m_uwRefCount, r.take.size());
        for (size_t i = 0; i < r.release.size(); ++i) {
            // Checked before each release: after i releases, size - i holders are left and the
            // texture must still be there.
            ASSERT_TRUE(TEX_fn_bIsLiveTexture(pstTexture)) << "freed under " << r.release.size() - i << " holder(s)";
            switch (r.release[i]) {
            case kFontKey:
                GDRV_fn_vReleaseFontKey(kTexture);
                break;
            case kSlot:
                TEX_fn_vReplaceTexture(nullptr, &pstSlot);
                break;
            default:
                TEX_fn_vReleaseTexture(pstTexture);
                break;
            }
        }
        EXPECT_FALSE(TEX_fn_bIsLiveTexture(pstTexture)) << "its last holder let it go";
        EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kTexture)), nullptr);
        // Reached only when an expectation above failed. Forcing the count to 1 lets a single
        // release free the texture, so the next row still begins with a fresh load.
        if (TEX_fn_bIsLiveTexture(pstTexture)) {
            pstTexture->m_uwRefCount = 1;
            TEX_fn_vReleaseTexture(pstTexture);
        }
    }
}

// A key of a kind whose owner the font code cannot reach: its count is not
// the font code's to change, so the world's release leaves it as it was.
TEST_F(GDRV_Font, AFontKeyOfAnotherKindNeverChangesItsCount)
{
    auto* puwCount = static_cast<u16*>(Load(kCounted, 1));
    ASSERT_NE(puwCount, nullptr);
    ASSERT_EQ(*puwCount, 1);
    GDRV_fn_vReleaseFontKey(kCounted);
    EXPECT_EQ(*puwCount, 1);
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kCounted)), puwCount);
    // The release left the object alone, so the test cleans up. It is forgotten first, so that the
    // key manager never holds a pointer to freed memory.
    BIG_fn_bForgetObject(puwCount);
    ENG_fn_vAlignedFree16(puwCount);
}

TEST_F(GDRV_Font, AWorldsFontSlotsReachTheTextContext)
{
    ASSERT_NE(Font(kFont), nullptr);
    ASSERT_NE(Font(kSecondFont), nullptr);
    // Clearing the current font first proves that the selections below set it.
    GDRV_fn_vSetCurrentFont(m_pstContext, BIG_C_ulNoKey);
    ASSERT_EQ(m_pstContext->m_pstFont, nullptr);
    // What a world's after-load initialisation writes.
    GDRV_st_FontSlots* pstSlots = GDRV_fn_pstGetFontSlots();
    // The slots are shared state that the context points to, so the old contents are kept and put
    // back at the end; otherwise these keys would stay in them.
    const GDRV_st_FontSlots stSaved = *pstSlots;
    pstSlots->m_ulFontKey = kFont;
    // A slot pairs the id that GDRV_fn_vSelectFont looks for with a font key: id 66 leads to the
    // second font.
    pstSlots->m_stSeventh = {66, kSecondFont};
    pstSlots->m_astStyles[2] = {77, BIG_C_ulNoKey};
    // The context reads these same slots, not a copy, so what is written here counts at once.
    EXPECT_EQ(m_pstContext->m_pstSlots, pstSlots);
    GDRV_fn_vSelectFont(66);
    EXPECT_EQ(m_pstContext->m_pstFont, BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kSecondFont)));
    GDRV_fn_vSelectFont(77);  // a slot without a font gives the default
    EXPECT_EQ(m_pstContext->m_pstFont, BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kFont)));
    *pstSlots = stSaved;
}

TEST_F(GDRV_Font, ALineBreakPairStartsASecondLineAndDrawsNothing)
{
    UseFont();
    // The break is a backslash followed by the letter n, two ordinary characters in the string and
    // not a newline. Of the six characters four are drawn.
    const GDRV_st_TextLayout st = LayOut("AB\\nCD");
    EXPECT_EQ(st.m_ulCharacters, 4u);
    EXPECT_NEAR(st.m_fWidth, 2 * kGlyph, kNear);
    EXPECT_NEAR(st.m_fHeight, 2 * kGlyph, kNear);
    const std::vector<Quad> q = Quads(st);
    ASSERT_EQ(q.size(), 4u);
    // The block is centred on the origin: two lines of two glyphs reach from -kGlyph to kGlyph
    // both ways, so the first line hangs from kGlyph and the second from 0.
    EXPECT_NEAR(q[0].top, kGlyph, kNear);
    EXPECT_NEAR(q[1].top, kGlyph, kNear);
    EXPECT_NEAR(q[2].top, 0.0f, kNear);
    EXPECT_NEAR(q[3].bottom, -kGlyph, kNear);
    EXPECT_NEAR(q[0].left, -kGlyph, kNear);
    EXPECT_NEAR(q[1].left, 0.0f, kNear);
    EXPECT_NEAR(q[2].left, -kGlyph, kNear);
    EXPECT_NEAR(q[3].right, kGlyph, kNear);
    // 'C' is glyph 67: column 3, row 4 of the grid.
    EXPECT_EQ(q[2].u0, 3.0f / 16);
    EXPECT_EQ(q[2].v0, 4.0f / 16);
    EXPECT_EQ(q[2].u1, 4.0f / 16);
    EXPECT_EQ(q[2].v1, 5.0f / 16);
}

TEST_F(GDRV_Font, WordsWrapInsideTheBoxAndLongWordsAreCut)
{
    UseFont();
    // Three glyphs wide: "AB CD" wraps before " CD", whose space is dropped;
    // "ABCDEFG" is cut after three glyphs, and again after six.
    const struct {
        const char* text;
        u32 characters;
        // The line each drawn character belongs to, in order. Dropped spaces and the break pair
        // have no place in it.
        std::vector<u32> lines;
    } cases[] = {
        {"AB CD", 4, {0, 0, 1, 1}},
        {"ABCDEFG", 7, {0, 0, 0, 1, 1, 1, 2}},
        {"AB  \\nC", 3, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The small margin keeps rounding from pushing out the third glyph or the third line,
        // which "ABCDEFG" needs: it fills lines of 3, 3 and 1. It is far larger than kNear, but
        // the expected positions rest on the text's own height, not the box's.
        const GDRV_st_TextLayout st = LayOut(c.text, 3 * kGlyph + 1e-4f, 3 * kGlyph + 1e-4f);
        ASSERT_EQ(st.m_ulCharacters, c.characters);
        const std::vector<Quad> q = Quads(st);
        // Lines step down by one glyph from the top of the centred block. With three lines the
        // height is 3 glyphs, so the tops lie at 1.5, 0.5 and -0.5 glyphs.
        for (u32 k = 0; k < q.size(); ++k)
            EXPECT_NEAR(q[k].top, st.m_fHeight / 2 - c.lines[k] * kGlyph, kNear) << k;
        // Returns the entry, which is found by its vertex buffer, so the next case can reuse it.
        GDRV_fn_vGiveBackGlyphEntry(m_pstContext, st.m_pstEntry->m_pstVertices);
    }
    // A box shorter than a line holds nothing.
    EXPECT_EQ(LayOut("AB", 1.0f, kGlyph * 0.5f).m_ulCharacters, 0u);
}

TEST_F(GDRV_Font, ARampGrowsTheGlyphsOnACommonBottom)
{
    UseFont();
    // The scale runs evenly from the first glyph to the last: for three glyphs, 1 + k * (2 - 1) /
    // 2 gives 1, 1.5 and 2.
    m_pstContext->m_ucRampMode = 1;
    m_pstContext->m_fRampStart = 1.0f;
    m_pstContext->m_fRampEnd = 2.0f;
    const GDRV_st_TextLayout st = LayOut("abc", 1.0f, 1.0f);
    const std::vector<Quad> q = Quads(st);
    ASSERT_EQ(q.size(), 3u);
    const f32 afScales[3] = {1.0f, 1.5f, 2.0f};
    for (u32 k = 0; k < 3; ++k) {
        EXPECT_NEAR(q[k].right - q[k].left, kGlyph * afScales[k], kNear) << k;
        EXPECT_NEAR(q[k].top - q[k].bottom, kGlyph * afScales[k], kNear) << k;
        EXPECT_NEAR(q[k].bottom, q[0].bottom, kNear) << k;
    }
    // Each glyph starts where the scaled one before it ends, so the steps are 1 and then 1.5 glyph
    // widths.
    EXPECT_NEAR(q[1].left, q[0].left + kGlyph, kNear);
    EXPECT_NEAR(q[2].left, q[1].left + 1.5f * kGlyph, kNear);
    EXPECT_EQ(m_pstContext->m_fLargestScale, 2.0f);
}

TEST_F(GDRV_Font, ALeadingSpaceDrawsOneSpace)
{
    UseFont();
    // Without a box, a string that begins with a space yields that single space; the letters after
    // it get no quads.
    const GDRV_st_TextLayout st = LayOut(" AB");
    EXPECT_EQ(st.m_ulCharacters, 1u);
    const std::vector<Quad> q = Quads(st);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].u0, 0.0f);
    EXPECT_EQ(q[0].v0, 2.0f / 16);  // glyph 32: row 2
}

TEST_F(GDRV_Font, EachCharacterTakesSixIndicesOfItsFourVertices)
{
    UseFont();
    const GDRV_st_TextLayout st = LayOut("ABC");
    // Character k uses 4k plus 0, 1, 2 and 1, 3, 2: two triangles sharing the edge from bottom
    // left to top right and winding the same way. For the third character the base is 8.
    EXPECT_EQ(Indices(st), (std::vector<u16>{0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6, 8, 9, 10, 9, 11, 10}));
}

TEST_F(GDRV_Font, AStringTakesAFreeEntryOfItsSizeElseALargerOneElseANewOne)
{
    GDRV_st_GlyphCacheEntry* pst12 = GDRV_fn_pstCreateGlyphBuffers(m_pstContext, 12);
    ASSERT_NE(pst12, nullptr);
    // Buffers are sized by characters: 12 give 3072 bytes of vertices and 72 indices.
    EXPECT_EQ(pst12->m_pstVertices->m_ulSize, 12u * 256);
    EXPECT_EQ(pst12->m_pstIndices->m_ulCapacity, 12u * 6);
    // The entry array has room for 16 at once, so the second entry below is added without growing
    // it.
    EXPECT_EQ(m_pstContext->m_stGlyphCache.m_ulCapacity, 16u);
    GDRV_fn_vGiveBackGlyphEntry(m_pstContext, pst12->m_pstVertices);
    // The free entry of 12 serves a text of 10, since no entry of exactly 10 exists yet.
    GDRV_st_GlyphCacheEntry* pstTaken = GDRV_fn_pstFindGlyph(m_pstContext, 10);
    EXPECT_EQ(pstTaken, pst12);
    EXPECT_EQ(pstTaken->m_uwFlags & GDRV_C_uwGlyphEntryTaken, GDRV_C_uwGlyphEntryTaken);
    // The larger entry is now taken, so the same request has to make a new one, of exactly the
    // size asked for.
    GDRV_st_GlyphCacheEntry* pstNew = GDRV_fn_pstFindGlyph(m_pstContext, 10);
    ASSERT_NE(pstNew, nullptr);
    EXPECT_EQ(pstNew->m_uwCapacity, 10);
    EXPECT_EQ(m_pstContext->m_stGlyphCache.m_ulCount, 2u);
    // A free entry of the very size wins over a larger one before it.
    GDRV_fn_vGiveBackGlyphEntry(m_pstContext, pst12->m_pstVertices);
    // Entry 1 is the one of capacity 10. The count is checked so that a failure above does not
    // read past the entries in use.
    GDRV_fn_vGiveBackGlyphEntry(m_pstContext, m_pstContext->m_stGlyphCache.m_ulCount > 1
                                                  ? ENG_fn_pArrayData<GDRV_st_GlyphCacheEntry>(
                                                        &m_pstContext->m_stGlyphCache)[1]
                                                        .m_pstVertices
                                                  : nullptr);
    // Both entries are free now and the one of 12 comes first in the array, so a search that
    // stopped at the first fit would return 12 here.
    EXPECT_EQ(GDRV_fn_pstFindGlyph(m_pstContext, 10)->m_uwCapacity, 10);
}

TEST_F(GDRV_Font, WithoutACurrentFontNothingIsLaidOut)
{
    GDRV_fn_vSetCurrentFont(m_pstContext, BIG_C_ulNoKey);
    GDRV_st_TextLayout st{};
    EXPECT_FALSE(GDRV_fn_bLayOutString(m_pstContext, "AB", 0, 0, &st));
    // A failed layout leaves no trace: the result names no entry, and the cache has not grown.
    EXPECT_EQ(st.m_pstEntry, nullptr);
    EXPECT_EQ(m_pstContext->m_stGlyphCache.m_ulCount, 0u);
}

TEST_F(GDRV_Font, AThousandRelayoutsOfATextKeepTheCacheSize)
{
    UseFont();
    GDRV_st_Geometry* pst = GDRV_fn_pstCreateTextObject("AB", 0, 0);
    ASSERT_NE(pst, nullptr);
    GDRV_st_Mesh* pstMesh = pst->m_astElements[0].m_pstMesh;
    ASSERT_NE(pstMesh, nullptr);
    ASSERT_EQ(pst->m_astElements[0].m_ucMaterialCount, 1);
    EXPECT_EQ(pst->m_astElements[0].m_ppstMaterials[0], nullptr);
    // Two glyphs make 8 vertices and 4 triangles.
    EXPECT_EQ(pstMesh->m_astSubMeshes[0].m_uwVertexCount, 8);
    EXPECT_EQ(pstMesh->m_astSubMeshes[0].m_uwPrimitiveCount, 4);
    EXPECT_EQ(pstMesh->m_astSubMeshes[0].m_ucPrimitiveType, 4);
    // The mesh box follows the centred text: two glyphs wide, so it ends at kGlyph, and one line
    // high, so it begins half a glyph below the origin.
    EXPECT_NEAR(pstMesh->m_afBoxMax[0], kGlyph, kNear);
    EXPECT_NEAR(pstMesh->m_afBoxMin[2], -kGlyph * 0.5f, kNear);
    // The lengths go up and down, so the text keeps changing entries; one not given back on a
    // change would make the cache grow with every round.
    const char* aszTexts[] = {"ABCD", "A", "ABCDEFGHIJ", "AB\\nCD"};
    for (u32 i = 0; i < 1000; ++i)
        GDRV_fn_vSetTextString(pst, aszTexts[i % 4], 0, 0);
    // One entry for each length the text took, none more.
    EXPECT_LE(m_pstContext->m_stGlyphCache.m_ulCount, 4u);
    // Once each text has been seen, a further thousand changes must find all they need among the
    // free entries.
    const u32 ulEntries = m_pstContext->m_stGlyphCache.m_ulCount;
    for (u32 i = 0; i < 1000; ++i)
        GDRV_fn_vSetTextString(pst, aszTexts[i % 4], 0, 0);
    EXPECT_EQ(m_pstContext->m_stGlyphCache.m_ulCount, ulEntries);
    // Its last entry goes back with the text.
    EXPECT_EQ(GDRV_fn_sReleaseGeometry(pst), 0);
    // The array is fetched only now, after the last layout, since adding entries can move it.
    const auto* pstEntries = ENG_fn_pArrayData<GDRV_st_GlyphCacheEntry>(&m_pstContext->m_stGlyphCache);
    for (u32 i = 0; i < m_pstContext->m_stGlyphCache.m_ulCount; ++i)
        EXPECT_EQ(pstEntries[i].m_uwFlags & GDRV_C_uwGlyphEntryTaken, 0) << i;
}

// A text takes both buffers of its glyph entry or neither: one whose count
// is full leaves the text drawing nothing, as with no layout, rather than
// indices of more glyphs over the vertices of the two it had, and the entry
// goes back for another text.
TEST_F(GDRV_Font, ATextWhoseEntryHasABufferAtAFullCountDrawsNothingAndTheOthersKeepIt)
{
    UseFont();
    // Each run lays out one glyph more, so that the free entry of its length
    // is the one just made, not one an earlier run left.
    std::string sText = "ABC";
    for (const bool bIndicesFull : {false, true})
        kova_test::CheckFullCount(bIndicesFull ? "the entry's indices" : "the entry's vertices", [&](u16 uwStart) {
            // The text starts out holding an entry of two glyphs. That is the entry whose vertices
            // must not be left under the indices of a longer text.
            GDRV_st_Geometry* pst = GDRV_fn_pstCreateTextObject("AB", 0, 0);
            GDRV_st_Mesh* pstMesh = pst->m_astElements[0].m_pstMesh;
            sText += 'A';
            GDRV_st_GlyphCacheEntry* pstEntry = GDRV_fn_pstCreateGlyphBuffers(m_pstContext, sText.size());
            GDRV_st_Buffer* pstVertices = pstEntry->m_pstVertices;
            GDRV_st_Buffer* pstIndices = pstEntry->m_pstIndices;
            // The new entry has to be free, so that GDRV_fn_vSetTextString finds it by its exact
            // length and meets the count set below.
            GDRV_fn_vGiveBackGlyphEntry(m_pstContext, pstVertices);
            GDRV_st_Buffer* pstFull = bIndicesFull ? pstIndices : pstVertices;
            GDRV_st_Buffer* pstOther = bIndicesFull ? pstVertices : pstIndices;
            // The count is set by hand on one buffer only; the other keeps the cache's single
            // reference, which shows whether the text took it alone.
            pstFull->m_uwRefCount = uwStart;
            GDRV_fn_vSetTextString(pst, sText.c_str(), 0, 0);
            GDRV_st_Buffer* pstHeld = bIndicesFull ? pstMesh->m_pstIndexBuffer : pstMesh->m_pstVertexBuffer;
            // Records whether the mesh took the buffer and the count right after. The last field
            // is filled in once the text is released.
            kova_test::Seen st{pstFull, pstHeld == pstFull ? pstFull : nullptr, pstFull->m_uwRefCount, 0};
            if (st.m_pHeld) {
                EXPECT_EQ(pstMesh->m_astSubMeshes[0].m_uwPrimitiveCount, 2 * sText.size());
            } else {
                EXPECT_EQ(pstMesh->m_astSubMeshes[0].m_uwPrimitiveCount, 0) << "it draws nothing";
                EXPECT_EQ(pstMesh->m_pstVertexBuffer, nullptr);
                EXPECT_EQ(pstMesh->m_pstIndexBuffer, nullptr);
                EXPECT_EQ(pstOther->m_uwRefCount, 1) << "the other buffer is not held either";
                // This covers the old entry of two glyphs as well: the text gave it up before
                // failing to take the new one.
                for (u32 i = 0; i < m_pstContext->m_stGlyphCache.m_ulCount; ++i)
                    EXPECT_EQ(ENG_fn_pArrayData<GDRV_st_GlyphCacheEntry>(&m_pstContext->m_stGlyphCache)[i].m_uwFlags &
                                  GDRV_C_uwGlyphEntryTaken,
                              0)
                        << "every entry is free for another text, " << i;
            }
            // Releasing the text gives back whatever it took, so the count read next can be
            // compared with the one it started from.
            GDRV_fn_sReleaseGeometry(pst);
            st.m_uwAfter = pstFull->m_uwRefCount;
            EXPECT_EQ(pstOther->m_uwRefCount, 1);
            pstFull->m_uwRefCount = 1;  // the cache's own
            return st;
        });
}

TEST_F(GDRV_Font, ATextWithoutAFontDrawsNothing)
{
    GDRV_fn_vSetCurrentFont(m_pstContext, BIG_C_ulNoKey);
    // The object is made even without a font, complete with its element and mesh; only the buffers
    // are missing and nothing is drawn.
    GDRV_st_Geometry* pst = GDRV_fn_pstCreateTextObject("AB", 0, 0);
    ASSERT_NE(pst, nullptr);
    const GDRV_st_Mesh* pstMesh = pst->m_astElements[0].m_pstMesh;
    EXPECT_EQ(pstMesh->m_astSubMeshes[0].m_uwPrimitiveCount, 0);
    EXPECT_EQ(pstMesh->m_pstVertexBuffer, nullptr);
    GDRV_fn_sReleaseGeometry(pst);
}

}  // namespace
