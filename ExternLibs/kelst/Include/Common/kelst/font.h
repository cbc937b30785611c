#pragma once
// Fonts (shared, reference counted) and the families that group them. Fonts
// are visited through their own slots 8 and 9.
#include "ExternLibs/kelst/Include/Common/kelst/namedobject.h"
#include "ExternLibs/kelst/Include/Common/kelst/refcounted.h"
#include "ExternLibs/kelst/Include/Common/kelst/string.h"
#include "ExternLibs/kelst/Include/Common/kelst/typeclasses.h"
#include "ExternLibs/kelst/Include/Common/kelst/visitor.h"

namespace kelst {

class FileKey;
class Package;

class Font : public RefCounted {
public:
    static constexpr UInt32 MAX_NAME_STRLEN = 64;

    // Slot 1: reads the font from the file the key names (null for a
    // package's own fonts). Whether it could; the base reads nothing.
    virtual bool Load(const FileKey* fileKey, const char* name, Package* package);
    virtual const FontType& GetType() const = 0;        // slot 6
    virtual bool IsKindOf(const FontType& type) const;  // slot 7
    bool IsExactType(const FontType& type) const { return GetType() == type; }
    virtual void Accept(ConstVisitor& visitor) const;   // slot 8
    virtual void Accept(Visitor& visitor);              // slot 9

    const String& GetName() const { return m_name; }
    void SetName(const char* name) { m_name = name ? name : ""; }

protected:
    Font() = default;

private:
    String m_name;
};

// Visited as a Font.
class GlyphFont : public Font {
protected:
    GlyphFont() = default;
};

class PixmapFont : public GlyphFont {
    KELST_DECLARE_TYPE(FontType)
public:
    void Accept(ConstVisitor& visitor) const override;
    void Accept(Visitor& visitor) override;
};

// A font whose glyphs the host supplies.
class ExternalFont : public Font {
    KELST_DECLARE_TYPE(FontType)
public:
    void Accept(ConstVisitor& visitor) const override;
    void Accept(Visitor& visitor) override;

    // Text heights scale against it.
    UInt8 m_nominalHeight = 0;
    UInt8 m_margins[4] = {};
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
    void SetFont(Font* font) { m_font = font; }

private:
    String m_name;
    Font* m_font = nullptr;
};

}  // namespace kelst
