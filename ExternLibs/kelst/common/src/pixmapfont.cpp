// Pixmap fonts: the font file's reader, the character map and the measures.
// A font file is outside input: every length and count is checked against
// what is left of the file before anything is read or allocated for it, and
// the character map's indices and the glyphs' pages are kept as read but
// bounded where they are used.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/displaystack.h"
#include "ExternLibs/kelst/Include/Common/kelst/factory.h"
#include "ExternLibs/kelst/Include/Common/kelst/filefactory.h"
#include "ExternLibs/kelst/Include/Common/kelst/font.h"
#include "ExternLibs/kelst/Include/Common/kelst/material.h"
#include "ExternLibs/kelst/Include/Common/kelst/readfilearchive.h"
#include "ExternLibs/kelst/Include/Common/kelst/render.h"
#include "ExternLibs/kelst/Include/Common/kelst/util.h"
#include "ExternLibs/kelst/Include/Common/kelst/typeclasses.h"
#include "ExternLibs/kelst/Include/Common/kelst/widget.h"

namespace kelst {

namespace {

constexpr const char* kPixmapfontSource = "pixmapfont";
// The array's 11 bytes include the terminating zero, so the comparison in ReadDescription expects
// that zero in the file too.
constexpr char kSignature[11] = "Kelst Font";
constexpr UInt32 kNameBytes = 64;
constexpr UInt32 kTextureTypeBytes = 10;
// Version 110 has neither a glyph count nor a page count.
constexpr UInt16 kOldGlyphCount = 224;
// With 224 glyphs the old layout covers characters 32 to 255, one glyph each and in order.
constexpr UInt16 kOldFirstCharacter = 32;
// Bytes in the file, not sizeof(Glyph): 2 for the character, 5 for the one-byte measures and 16
// for the four floats. The longer entry adds a 2-byte page. ReadGlyphs must read exactly this much
// per glyph, or its size check no longer matches.
constexpr UInt32 kGlyphBytes = 23;
constexpr UInt32 kGlyphBytesWithPage = 25;
// A glyph whose page could not be derived; past every page count.
constexpr UInt16 kNoPage = 0xFFFF;
constexpr UInt8 kBlendNormal = 0;
constexpr UInt8 kAddressWrap = 0;
// Pixel centres sit half a pixel in.
constexpr Float32 kHalfPixel = 0.5f;

struct GlyphQuad {
    Float32 left, right, top, bottom;
};

// Emits corners in the order top left, top right, bottom right, bottom left. The skew moves only
// the two top corners, which slants the quad and leaves its foot in place. Without a glyph no
// texture coordinates are set, as for the underline.
void EmitQuad(Render* render, const GlyphQuad& quad, Float32 skew, Float32 z, UInt32 color, const Glyph* glyph)
{
    render->SetVertexPosition(0, quad.left + skew - kHalfPixel, quad.top - kHalfPixel, z);
    render->SetVertexPosition(1, quad.right + skew - kHalfPixel, quad.top - kHalfPixel, z);
    render->SetVertexPosition(2, quad.right - kHalfPixel, quad.bottom - kHalfPixel, z);
    render->SetVertexPosition(3, quad.left - kHalfPixel, quad.bottom - kHalfPixel, z);
    if (glyph) {
        render->SetVertexUV(0, glyph->m_uMin, glyph->m_vMin);
        render->SetVertexUV(1, glyph->m_uMax, glyph->m_vMin);
        render->SetVertexUV(2, glyph->m_uMax, glyph->m_vMax);
        render->SetVertexUV(3, glyph->m_uMin, glyph->m_vMax);
    }
    for (UInt32 i = 0; i < 4; ++i)
        render->SetVertexColor(i, &color);
    render->EmitQuad();
}

// A u of 3.25 lies on page 3, and -0.5 truncates to page 0. The range is tested before the
// conversion, and 65535 is excluded because it is kNoPage itself.
UInt16 PageOfU(Float32 uMin)
{
    // The integer part, truncated toward zero; what does not fit a page
    // number names no page.
    if (!std::isfinite(uMin) || uMin <= -1.0f || uMin >= 65535.0f)
        return kNoPage;
    return UInt16(TruncateToInt32(uMin));
}

}  // namespace

// --- The character map -------------------------------------------------------

UInt16 GlyphTable::GetGlyphIndex(UInt16 character) const
{
    // Two levels: the high byte picks a block and the low byte an entry, so 0x20AC is entry 0xAC
    // of block 0x20. A block never allocated answers 0, which FindGlyph takes as the first glyph.
    const UInt16* block = m_blocks[character >> 8];
    return block ? block[character & 0xFF] : 0;
}

// Allocates the character's block on first use and fails only when that allocation does. A new
// default is stored before the block is filled, so it reaches this block and later ones, while
// blocks that already exist keep their entries.
bool GlyphTable::SetGlyphIndex(UInt16 character, UInt16 index, bool makeDefault)
{
    if (makeDefault)
        m_default = index;
    UInt16*& block = m_blocks[character >> 8];
    if (!block) {
        block = static_cast<UInt16*>(Alloc(256 * sizeof(UInt16)));
        if (!block)
            return false;
        for (UInt32 i = 0; i < 256; ++i)
            block[i] = m_default;
    }
    block[character & 0xFF] = index;
    return true;
}

// Nulling each pointer lets the table be filled again and keeps a second Clear from freeing a
// block twice.
void GlyphTable::Clear()
{
    for (UInt16*& block : m_blocks) {
        Free(block);
        block = nullptr;
    }
    m_default = 0;
}

// --- The file ----------------------------------------------------------------

// Reads the file front to back, never past its size: a read that the rest of
// the file cannot hold fails the whole read and reads nothing more.
class PixmapFont::Reader {
public:
    Reader(PixmapFont& font, ReadFileArchive& archive, UInt32 fileSize, const FileKey* fileKey)
        : m_font(font), m_archive(archive), m_fileSize(fileSize), m_fileKey(fileKey)
    {
    }

    // Fills the font in place, in the file's order, and may leave it half filled when it returns
    // false; Load then clears it.
    bool ReadDescription(Int16& version);
    // Why the read failed (the first reason met); null while it has not.
    const char* Why() const { return m_why; }

private:
    // Returns false so that a caller can return the refusal directly. The first reason is kept
    // because later failures usually just follow from it, and the flag makes every later read
    // fail.
    bool Refuse(const char* why)
    {
        if (!m_why)
            m_why = why;
        m_failed = true;
        return false;
    }
    bool Bytes(void* data, UInt32 len)
    {
        // Compares with what is left rather than adding len to m_pos, since that sum could wrap.
        // m_pos never passes m_fileSize, so the subtraction cannot wrap either.
        if (m_failed || len > m_fileSize - m_pos)
            return Refuse("the file ends inside what it announces");
        if (len)
            m_archive.Read(data, len);
        m_pos += len;
        return true;
    }
    // A failed read yields zero, because the value is cleared first and Bytes leaves it untouched.
    // Callers can therefore read several fields in a row and test m_failed once, before they act
    // on the values.
    template <class T>
    T Get()
    {
        T value{};
        Bytes(&value, sizeof value);
        return value;
    }
    // Asks without failing the read. The length is 64 bits wide so that a count times an entry
    // size can be passed without wrapping.
    bool Fits(UInt64 len) const { return !m_failed && len <= m_fileSize - m_pos; }
    bool Skip(UInt32 len);
    bool ReadGlyphs(Int16 version);
    bool ReadCharacterMap(Int16 version);
    bool ReadPages(Int16 version);

    PixmapFont& m_font;
    ReadFileArchive& m_archive;
    UInt32 m_fileSize;
    const FileKey* m_fileKey;
    UInt32 m_pos = 0;
    bool m_failed = false;
    const char* m_why = nullptr;
};

bool PixmapFont::Reader::Skip(UInt32 len)
{
    // Bytes refuses a length that does not fit before it touches the pointer, so null is enough
    // here.
    if (!Fits(len))
        return Bytes(nullptr, len);
    UInt8 scratch[256];
    // Skipping is reading into a scratch buffer: 600 bytes go as 256, 256 and 88. m_pos thus stays
    // in step with the archive.
    while (len && !m_failed) {
        const UInt32 part = len < sizeof scratch ? len : UInt32(sizeof scratch);
        Bytes(scratch, part);
        len -= part;
    }
    return !m_failed;
}

bool PixmapFont::Reader::ReadDescription(Int16& version)
{
    char signature[sizeof kSignature];
    if (!Bytes(signature, sizeof signature) || std::memcmp(signature, kSignature, sizeof kSignature) != 0)
        return Refuse("no pixmap font's signature");
    version = Get<Int16>();
    const UInt16 byteOrder = Get<UInt16>();
    if (m_failed)
        return false;
    // Only the high byte counts, so 0xABCD passes and 0xCDAB is refused. Zero passes here, but the
    // next test accepts it only below version 141.
    if (byteOrder != 0 && (byteOrder >> 8) != 0xAB)
        return Refuse("a byte order mark of neither 0 nor 0xAB..");
    if (byteOrder == 0 && version >= 141)
        return Refuse("no byte order mark in a file of version 141 or above");
    if (version < MIN_VERSION || version > MAX_VERSION)
        return Refuse("a version it does not read");

    // The extra byte ends the name when all 64 bytes of the field are used. The name must be set
    // before the end of this method, where older files derive their texture names from it.
    char name[kNameBytes + 1] = {};
    Bytes(name, kNameBytes);
    m_font.SetName(name);
    if (version >= 143)
        Skip(Get<UInt32>());
    // These five values are read and dropped to keep the following fields aligned.
    if (version >= 145)
        for (int i = 0; i < 5; ++i)
            Get<Int32>();
    if (version >= 142)
        m_font.m_colouredGlyphs = Get<UInt8>() == 1;
    const UInt8 nativeHeight = Get<UInt8>();
    // Stays all zero for files below 140, which carry no paddings.
    UInt8 padding[Font::NB_PADDINGS] = {};
    if (version >= 140)
        Bytes(padding, sizeof padding);
    m_font.SetNativeHeight(nativeHeight, padding);
    const UInt32 uiFontType = Get<UInt32>();
    KELST_ASSERT(kPixmapfontSource, uiFontType == static_cast<UInt32>(m_font.GetType().GetValue()));
    // The m_failed test covers all the reads above, whose zeros would otherwise pass for real
    // values.
    if (m_failed || !ReadGlyphs(version) || !ReadCharacterMap(version))
        return false;
    m_font.m_underlinePosition = Get<Float32>();
    m_font.m_underlineThickness = Get<Float32>();
    if (!ReadPages(version))
        return false;

    if (version < 130) {
        // No texture type before 130: the font keeps its own.
        KELST_ASSERT(kPixmapfontSource, false);
    } else {
        char typeName[kTextureTypeBytes + 1] = {};
        if (!Bytes(typeName, kTextureTypeBytes))
            return false;
        m_font.m_textureFileType = GetTagIndex(TAG_TEXTURE_FORMATS, typeName);
    }
    // Files below 144 store no page file names, so they are built here. This has to wait for the
    // texture type, which decides the extension, and for the pages, whose keys are filled in.
    if (version < 144)
        for (UInt32 page = 0; page < m_font.m_pages.size(); ++page)
            MakeTextureFileName(m_font.GetName().c_str(), Int32(page), m_fileKey, m_font.m_textureFileType,
                                m_font.m_pages[page].m_fileName);
    return !m_failed;
}

bool PixmapFont::Reader::ReadGlyphs(Int16 version)
{
    const UInt16 count = version >= 111 ? Get<UInt16>() : kOldGlyphCount;
    const UInt32 entryBytes = version >= 147 ? kGlyphBytesWithPage : kGlyphBytes;
    // Checked before allocating, so a short file cannot ask for a large array. 100 glyphs need
    // 2300 bytes left below version 147, and 2500 from then on. A count that could not be read
    // also ends here.
    if (!Fits(UInt64(count) * entryBytes))
        return Refuse("more glyphs than the rest of the file holds");
    // With no glyphs m_glyphs stays null and m_nbGlyph 0, and FindGlyph then finds nothing.
    if (count) {
        m_font.m_glyphs = static_cast<Glyph*>(Alloc(UInt32(count * sizeof(Glyph))));
        if (!m_font.m_glyphs)
            return Refuse("no memory for its glyphs");
        m_font.m_nbGlyph = count;
    }
    for (UInt16 i = 0; i < count; ++i) {
        // Alloc returns raw memory, so each glyph is constructed in place before its fields are
        // set.
        Glyph& glyph = *new (&m_font.m_glyphs[i]) Glyph;
        glyph.m_character = Get<UInt16>();
        glyph.m_width = Get<UInt8>();
        glyph.m_height = Get<UInt8>();
        glyph.m_xOffset = Get<Int8>();
        glyph.m_yOffset = Get<Int8>();
        glyph.m_advance = Get<UInt8>();
        glyph.m_uMin = Get<Float32>();
        glyph.m_vMin = Get<Float32>();
        glyph.m_uMax = Get<Float32>();
        glyph.m_vMax = Get<Float32>();
        // Before 147 the page number is the whole part of u. The glyph's own u values are stored
        // as read, whole part included.
        glyph.m_page = version >= 147 ? Get<UInt16>() : PageOfU(glyph.m_uMin);
    }
    return !m_failed;
}

bool PixmapFont::Reader::ReadCharacterMap(Int16 version)
{
    GlyphTable& table = m_font.m_glyphTable;
    if (version < 111) {
        // The old map is implied, not stored: 'A' (65) gets glyph 33. Characters below 32 are not
        // set explicitly.
        for (UInt16 c = kOldFirstCharacter; c < 256; ++c)
            if (!table.SetGlyphIndex(c, UInt16(c - kOldFirstCharacter), false))
                return Refuse("a character map it cannot hold");
        return true;
    }
    // One flag byte for each high byte, followed, when it is not zero, by 256 two-byte indices. A
    // zero flag allocates nothing. A failed flag read also gives zero, and the loop condition then
    // ends the walk.
    for (UInt32 high = 0; high < 256 && !m_failed; ++high) {
        if (Get<Int8>() == 0)
            continue;
        UInt16 indices[256];
        if (!Bytes(indices, sizeof indices))
            return false;
        for (UInt32 low = 0; low < 256; ++low)
            if (!table.SetGlyphIndex(UInt16(high << 8 | low), indices[low], false))
                return Refuse("a character map it cannot hold");
    }
    return !m_failed;
}

// Works in two passes: first a page with an empty key for each announced page, then the data for
// each from the file. Files below 111 have exactly one page.
bool PixmapFont::Reader::ReadPages(Int16 version)
{
    const UInt8 count = version >= 111 ? Get<UInt8>() : 1;
    if (m_failed)
        return false;
    if (count == 0)
        return Refuse("no pages");
    FileFactory* files = FileFactory::Exists() ? FileFactory::Get() : nullptr;
    for (UInt32 i = 0; i < count; ++i) {
        FileKey* textureFileName = files ? files->CreateFileKey(FILE_KIND_TEXTURE) : nullptr;
        KELST_ASSERT(kPixmapfontSource, textureFileName != 0);
        if (!textureFileName)
            return false;
        Page page;
        page.m_fileName = textureFileName;
        // Once pushed, the key belongs to the font and Clear deletes it. If the push fails, nobody
        // else holds it, so it is deleted here.
        if (!m_font.m_pages.push_back(page)) {
            delete textureFileName;
            return false;
        }
    }
    m_font.m_pageCount = count;
    for (Page& page : m_font.m_pages) {
        if (version >= 144) {
            const UInt32 len = Get<UInt32>();
            // Tested before the string is made, since the length comes from the file and sizes an
            // allocation.
            if (!Fits(len))
                return Refuse("a page's file name longer than the rest of the file");
            String fileName(len, '\0');
            if (len)
                Bytes(fileName.data(), len);
            // The stored name is resolved against the font file's own key.
            page.m_fileName->SetFromRoot(m_fileKey, fileName.c_str());
        }
        // Two values per page that are read only to reach the next page.
        if (version < 146) {
            Get<UInt16>();
            Get<UInt16>();
        }
        if (m_failed)
            return false;
    }
    return true;
}

// --- The font ----------------------------------------------------------------

PixmapFont::~PixmapFont()
{
    Clear();
}

// Returns the font to having no pages, glyphs or map. The pages own their keys and materials, so
// these are deleted before the list is emptied. Glyph pointers from FindGlyph are dead afterwards.
void PixmapFont::Clear()
{
    for (Page& page : m_pages) {
        delete page.m_fileName;
        delete page.m_material;
    }
    m_pages.clear();
    m_pageCount = 0;
    Free(m_glyphs);
    m_glyphs = nullptr;
    m_nbGlyph = 0;
    m_glyphTable.Clear();
}

// Opens the file, lets Reader fill the font, then gives each page a material. Null arguments
// return before anything changes, but any later failure has already discarded the previous
// contents.
bool PixmapFont::Load(const FileKey* fileKey, const char* name, Package* package)
{
    if (!fileKey || !name)
        return false;
    KELST_ASSERT(kPixmapfontSource, package);
    Clear();
    // Memory running out (a name that cannot be had) leaves the font empty,
    // as a file that cannot be read does.
    try {
        // A provisional name: ReadDescription replaces it with the one stored in the file.
        SetName(name);
        const std::unique_ptr<FileReader> reader(
            FileFactory::Exists() ? FileFactory::Get()->CreateFileReader(FILE_KIND_FONT) : nullptr);
        if (!reader)
            return false;
        // Declared after the reader it points to, so it is destroyed first.
        const std::unique_ptr<ReadFileArchive> archive(new ReadFileArchive(fileKey, reader.get()));
        bool read = false;
        Int16 version = 0;
        // The caller only learns false: the refusal is reported once, with why.
        const char* why = "the font file cannot be opened";
        if (archive && archive->Open()) {
            Reader fileReader(*this, *archive, reader->GetSize(), fileKey);
            read = fileReader.ReadDescription(version);
            // The reasons are string literals, so the pointer stays valid after fileReader goes
            // out of scope.
            why = fileReader.Why() ? fileReader.Why() : "the font file cannot be read";
            archive->Close();
        }
        if (!read) {
            KELST_ASSERT_AS(kPixmapfontSource, false, why);
            Clear();
            return false;
        }
        // Below 130 the file names no texture type, so loading succeeds without creating
        // materials.
        return version < 130 || LoadTextures(fileKey, package);
    } catch (const std::bad_alloc&) {
        KELST_ASSERT_AS(kPixmapfontSource, false, "out of memory");
        Clear();
        return false;
    }
}

// Makes one material per page, owned by that page. A page whose material cannot be made is skipped
// and the result is still true, so the font's measures remain usable. Without a package the
// material just gets no unique name.
bool PixmapFont::LoadTextures(const FileKey*, Package* package)
{
    KELST_ASSERT(kPixmapfontSource, package);
    Factory* factory = Factory::GetSingleton();
    for (Page& page : m_pages) {
        Material* material = factory ? factory->CreateMaterial() : nullptr;
        KELST_ASSERT(kPixmapfontSource, material);
        if (!material)
            continue;
        if (package)
            SetUniqueMaterialName(material, package, GetName().c_str());
        material->SetTexture(LoadTexture(page.m_fileName, "", true));
        page.m_material = material;
    }
    return true;
}

// Font "Menu", page 0 and a TGA type give "Menu 0.tga"; a type with no known extension gives "Menu
// 0.". The buffer has room for a full 64-byte name, the number and the extension, and snprintf
// cuts anything longer.
void PixmapFont::MakeTextureFileName(const char* fontName, Int32 page, const FileKey* fontFileName,
                                     Int32 textureFileType, FileKey* pageFileName)
{
    if (!pageFileName)
        return;
    const char* extension = "";
    if (textureFileType == TEXTURE_FILE_TGA || textureFileType == TEXTURE_FILE_TGA32)
        extension = "tga";
    else if (textureFileType == TEXTURE_FILE_DXT3)
        extension = "dds";
    char name[kNameBytes + 32];
    std::snprintf(name, sizeof name, "%s %d.%s", fontName ? fontName : "", int(page), extension);
    pageFileName->SetFromRoot(fontFileName, name);
}

// Draws one line from left to right, one quad per glyph and a second for bold, then the underline.
// Every early return comes before Begin, so Begin and End stay paired. Null text is accepted when
// count is 0.
void PixmapFont::DrawString(const UInt16* text, Int32 x, Int32 y, const FontDrawStyle& style, Float32 spaceExtra,
                            UInt32 count)
{
    Render* render = Render::Exists() ? Render::Get() : nullptr;
    DisplayStack* display = DisplayStack::Exists() ? DisplayStack::Get() : nullptr;
    if (!render || !display || (!text && count))
        return;
    static const WidgetType s_textType(WidgetType::TEXT);
    render->BeginWidget(&s_textType);
    render->SetBlendMode(m_colouredGlyphs ? kBlendNormal : BLEND_ONLY_ALPHA);
    render->SetTextureAddressing(kAddressWrap, kAddressWrap);
    render->SetMaskMode(display->GetMaskMode());
    render->Begin();

    const Float32 scale = style.m_scale;
    Float32 pen = Float32(x);
    // y is counted from the opposite edge to the vertices: with a display height of 600, y 20
    // gives a baseline of 580.
    const Float32 baseline = Float32(display->GetDisplayHeight()) - Float32(y);
    const Float32 z = display->GetDepth();
    const Glyph* space = FindGlyph(' ');
    // The slant is a quarter of the space's scaled advance, the same for every glyph: advance 8 at
    // scale 2 shifts the tops by 4. A font without a space glyph is drawn upright.
    const Float32 skew = (style.m_flags & FontDrawStyle::ITALIC) && space ? 0.25f * space->m_advance * scale : 0.0f;
    const Glyph* first = count ? FindGlyph(text[0]) : nullptr;
    for (UInt32 i = 0; i < count; ++i) {
        const UInt16 c = text[i];
        // Line breaks neither draw nor move the pen, so the text stays on one line. A character
        // without a glyph or page is passed over the same way below.
        if (c == '\r' || c == '\n')
            continue;
        const Glyph* glyph = FindGlyph(c);
        const Page* page = glyph ? FindPage(*glyph) : nullptr;
        if (!glyph || !page)
            continue;
        // Set per glyph because neighbouring characters can lie on different pages.
        render->SetMaterial(page->m_material);
        const Float32 xOffset = glyph->m_xOffset;
        const Float32 yOffset = glyph->m_yOffset;
        // With baseline 580, offset 10, height 12 and scale 1, top is 570 and bottom 582.
        const GlyphQuad quad = {pen + xOffset * scale, pen + (xOffset + glyph->m_width) * scale,
                           baseline - yOffset * scale, baseline - (yOffset - glyph->m_height) * scale};
        EmitQuad(render, quad, skew, z, style.m_color, glyph);
        if (style.m_flags & FontDrawStyle::BOLD) {
            // The second copy reaches half a unit further up and down and from 0.5 to 1.5 units
            // further right, with the same texture coordinates. The pen does not move for it, so
            // bold text advances like plain text.
            const GlyphQuad bold = {pen + (xOffset + 0.5f) * scale, pen + (xOffset + glyph->m_width + 1.5f) * scale,
                               baseline - (yOffset + 0.5f) * scale,
                               baseline - (yOffset - glyph->m_height - 0.5f) * scale};
            EmitQuad(render, bold, skew, z, style.m_color, glyph);
        }
        // Only the advance is scaled. A space of advance 8 at scale 2, with 3 extra and tracking
        // 1, moves the pen by 20.
        pen += glyph->m_advance * scale + (c == ' ' ? spaceExtra : 0.0f) + style.m_tracking;
    }

    if (style.m_flags & FontDrawStyle::UNDERLINE) {
        const Float32 halfThickness = m_underlineThickness / 2.0f;
        // Runs from the first glyph's offset to the pen, less the tracking added after the last
        // glyph.
        GlyphQuad line = {Float32(x) + (first ? first->m_xOffset : 0) * scale, pen - style.m_tracking,
                     baseline - (m_underlinePosition - halfThickness) * scale,
                     baseline - (m_underlinePosition + halfThickness) * scale};
        if (line.top - line.bottom < 1.0f)
            line.bottom = line.top + 1.0f;
        render->SetMaterial(nullptr);
        EmitQuad(render, line, 0.0f, z, style.m_color, nullptr);
    }
    render->End();
}

// The one place where a mapped index meets the glyph count: in a font of 5 glyphs, index 5 gives
// null. The drawing and measuring methods go through here instead of indexing m_glyphs.
const Glyph* PixmapFont::FindGlyph(UInt16 character) const
{
    const UInt16 index = m_glyphTable.GetGlyphIndex(character);
    return index < m_nbGlyph ? &m_glyphs[index] : nullptr;
}

Int32 PixmapFont::GetCharWidth(UInt16 character) const
{
    // Equality is let through, so an empty font, where index and count are both 0, passes and
    // measures 0.
    KELST_ASSERT_AS(kPixmapfontSource, m_glyphTable.GetGlyphIndex(character) <= m_nbGlyph,
                    "m_glyphTable.GetGlyphIndex(c) <= m_nbGlyph");
    const Glyph* glyph = FindGlyph(character);
    return glyph ? glyph->m_advance : 0;
}

// Stops at the first character below 32, which covers the terminating zero as well as tabs and
// line breaks, so it measures a single line. Text without such a character would be read past its
// end. The sum is in unscaled units, without the tracking or extra space DrawString adds. Null
// text measures 0.
Int32 PixmapFont::GetStringWidth(const UInt16* text) const
{
    Int32 width = 0;
    for (; text && *text >= 32; ++text)
        if (const Glyph* glyph = FindGlyph(*text))
            width += glyph->m_advance;
    return width;
}

}  // namespace kelst
