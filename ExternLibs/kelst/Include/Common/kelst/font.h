#pragma once
// Fonts (shared, reference counted) and the families that group them. Fonts
// are visited through their own slots 8 and 9.
#include "ExternLibs/kelst/Include/Common/kelst/keptname.h"
#include "ExternLibs/kelst/Include/Common/kelst/namedobject.h"
#include "ExternLibs/kelst/Include/Common/kelst/refcounted.h"
#include "ExternLibs/kelst/Include/Common/kelst/string.h"
#include "ExternLibs/kelst/Include/Common/kelst/typeclasses.h"
#include "ExternLibs/kelst/Include/Common/kelst/vector.h"
#include "ExternLibs/kelst/Include/Common/kelst/visitor.h"

namespace kelst {

class FileKey;
class Material;
class Package;

// How a text run is drawn: its scale from the native height, colour,
// tracking (added after every drawn character) and flags.
struct FontDrawStyle {
    enum Flag : UInt32 { BOLD = 1u << 0, ITALIC = 1u << 1, UNDERLINE = 1u << 2 };

    Float32 m_scale = 1.0f;
    UInt32 m_color = 0xFFFFFFFFu;
    Float32 m_tracking = 0.0f;
    UInt32 m_flags = 0;
};

class Font : public RefCounted {
public:
    static constexpr UInt32 MAX_NAME_STRLEN = 64;
    static constexpr UInt32 NB_PADDINGS = 4;

    // Slot 1: reads the font from the file the key names (null for a
    // package's own fonts). Whether it could; the base reads nothing.
    virtual bool Load(const FileKey* fileKey, const char* name, Package* package);
    // Draws `count` UTF-16 characters with the pen starting at (x, y) in
    // display coordinates; spaceExtra widens every space.
    virtual void DrawString(const UInt16* text, Int32 x, Int32 y, const FontDrawStyle& style, Float32 spaceExtra,
                            UInt32 count) = 0;
    // Advance of one character in native pixels.
    virtual Int32 GetCharWidth(UInt16 character) const = 0;
    // Sum of the advances of a text.
    virtual Int32 GetStringWidth(const UInt16* text) const = 0;
    // Drawn scaled from the native height to the requested text height; a
    // font that is not is drawn at scale 1.
    virtual bool IsScalable() const = 0;
    virtual const FontType& GetType() const = 0;        // slot 6
    virtual bool IsKindOf(const FontType& type) const;  // slot 7
    bool IsExactType(const FontType& type) const { return GetType() == type; }
    virtual void Accept(ConstVisitor& visitor) const;   // slot 8
    virtual void Accept(Visitor& visitor);              // slot 9

    const String& GetName() const { return m_name; }
    void SetName(const char* name) { m_name = name ? name : ""; }
    // The glyph cell's pixel height, the vertical padding (the third and
    // fourth values) included.
    UInt8 GetNativeHeight() const { return m_nativeHeight; }
    const UInt8* GetPadding() const { return m_padding; }
    // The native height becomes the height and the vertical padding.
    void SetHeight(UInt8 height, const UInt8 (&padding)[NB_PADDINGS]);

protected:
    Font() = default;
    // As a file stores them: the height already holds the padding.
    void SetNativeHeight(UInt8 nativeHeight, const UInt8 (&padding)[NB_PADDINGS]);

private:
    String m_name;
    UInt8 m_nativeHeight = 0;
    UInt8 m_padding[NB_PADDINGS] = {};
};

// Visited as a Font.
class GlyphFont : public Font {
protected:
    GlyphFont() = default;
};

// The glyph textures' file formats, by their index in the texture format
// tags.
enum TextureFileType : Int32 { TEXTURE_FILE_TGA = 0, TEXTURE_FILE_TGA32 = 1, TEXTURE_FILE_DXT3 = 2 };

// One glyph: its rectangle on its page (texture), where it sits against the
// pen and how far it moves the pen.
struct Glyph {
    UInt16 m_character = 0;
    UInt8 m_width = 0;
    UInt8 m_height = 0;
    Int8 m_xOffset = 0;
    Int8 m_yOffset = 0;
    UInt8 m_advance = 0;
    Float32 m_uMin = 0, m_vMin = 0, m_uMax = 0, m_vMax = 0;
    UInt16 m_page = 0;
};

// From a 16-bit character to a glyph index: a block of 256 indices per high
// byte, made on first use; a character of a missing block maps to 0.
class GlyphTable {
public:
    GlyphTable() = default;
    GlyphTable(const GlyphTable&) = delete;
    GlyphTable& operator=(const GlyphTable&) = delete;
    ~GlyphTable() { Clear(); }

    UInt16 GetGlyphIndex(UInt16 character) const;
    // A new block starts with every entry at the default; makeDefault makes
    // the index the default first.
    bool SetGlyphIndex(UInt16 character, UInt16 index, bool makeDefault);
    void Clear();

private:
    UInt16* m_blocks[256] = {};
    UInt16 m_default = 0;
};

// A bitmap font read from a pixmap font file ("Kelst Font", versions 110 to
// 147); its glyphs sit on one or more textures, its pages.
class PixmapFont : public GlyphFont {
    KELST_DECLARE_TYPE(FontType)
public:
    static constexpr Int16 MIN_VERSION = 110;
    static constexpr Int16 MAX_VERSION = 147;

    struct Page {
        FileKey* m_fileName = nullptr;  // owned
        Material* m_material = nullptr;  // owned
    };

    ~PixmapFont() override;
    void Accept(ConstVisitor& visitor) const override;
    void Accept(Visitor& visitor) override;

    // Reads the file through the FileFactory's font reader; from version 130
    // also loads the page textures into materials named after the package
    // and the font. A file that breaks any rule of its format, or whose
    // lengths reach past its end, leaves the font unloaded: false.
    bool Load(const FileKey* fileKey, const char* name, Package* package) override;
    // Through the host Render, one quad per glyph (two when bold), at the
    // display stack's depth; a glyph the font lacks or on no page is not
    // drawn, carriage returns and line feeds neither move nor draw.
    void DrawString(const UInt16* text, Int32 x, Int32 y, const FontDrawStyle& style, Float32 spaceExtra,
                    UInt32 count) override;

    // Advance of one character in native pixels; 0 for a glyph index the
    // font does not hold.
    Int32 GetCharWidth(UInt16 character) const override;
    // Sum of the advances up to the first character below 32.
    Int32 GetStringWidth(const UInt16* text) const override;
    bool IsScalable() const override { return true; }
    // The character's glyph, null when the map names a glyph that is not
    // there (such a character is not drawn).
    const Glyph* FindGlyph(UInt16 character) const;
    UInt16 GetGlyphIndex(UInt16 character) const { return m_glyphTable.GetGlyphIndex(character); }
    UInt16 GetGlyphCount() const { return m_nbGlyph; }
    // Null past the page count.
    const Page* GetPage(UInt32 index) const { return index < m_pages.size() ? &m_pages[index] : nullptr; }
    // The glyph's page, null past the page count.
    const Page* FindPage(const Glyph& glyph) const { return GetPage(glyph.m_page); }
    UInt8 GetPageCount() const { return m_pageCount; }
    bool HasColouredGlyphs() const { return m_colouredGlyphs; }
    Int32 GetTextureFileType() const { return m_textureFileType; }
    Float32 GetUnderlinePosition() const { return m_underlinePosition; }
    Float32 GetUnderlineThickness() const { return m_underlineThickness; }
    // The texture name of a file older than 144: "<font> <page>." and the
    // type's extension, relative to the font file.
    static void MakeTextureFileName(const char* fontName, Int32 page, const FileKey* fontFileName,
                                    Int32 textureFileType, FileKey* pageFileName);

private:
    class Reader;
    friend class Reader;

    void Clear();
    bool LoadTextures(const FileKey* fileKey, Package* package);

    UInt16 m_nbGlyph = 0;
    Glyph* m_glyphs = nullptr;
    GlyphTable m_glyphTable;
    Float32 m_underlinePosition = 0;
    Float32 m_underlineThickness = 0;
    Int32 m_textureFileType = TEXTURE_FILE_TGA32;
    Vector<Page> m_pages;
    UInt8 m_pageCount = 0;
    bool m_colouredGlyphs = false;
};

// A font whose glyphs the host supplies.
class ExternalFont : public Font {
    KELST_DECLARE_TYPE(FontType)
public:
    // Its glyphs are the host's: only the name is taken (at most
    // MAX_NAME_STRLEN characters); a missing name reports "fontName".
    bool Load(const FileKey* fileKey, const char* name, Package* package) override;
    // The host's subclass draws and measures; the library has no glyphs.
    void DrawString(const UInt16*, Int32, Int32, const FontDrawStyle&, Float32, UInt32) override {}
    Int32 GetCharWidth(UInt16) const override { return 0; }
    Int32 GetStringWidth(const UInt16*) const override { return 0; }
    bool IsScalable() const override { return false; }
    void Accept(ConstVisitor& visitor) const override;
    void Accept(Visitor& visitor) override;

    // The host's own.
    Int32 m_hostValue = 0;
};

class FontFamily : public NamedObject {
    KELST_DECLARE_ACCEPT
public:
    const String& GetName() const { return m_name; }
    void SetName(const char* name) { m_name = name ? name : ""; }
    // One of the fonts a package registered; not owned.
    Font* GetFont() const { return m_font; }
    void SetFont(Font* font)
    {
        m_font = font;
        m_keptFont.reset();
    }
    // The font's registered name while its package is away; null otherwise.
    KeptNamePtr& GetKeptFont() { return m_keptFont; }

private:
    String m_name;
    Font* m_font = nullptr;
    KeptNamePtr m_keptFont;
};

}  // namespace kelst
