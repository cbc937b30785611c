// Fonts and font families: visited and typed here; what they load is the
// text code's own.
#include "ExternLibs/kelst/Include/Common/kelst/font.h"

#include <cstring>

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/common/src/typedefinitions.h"

namespace kelst {

namespace {
constexpr const char* kFontsSource = "fonts";
}

// The base class loads nothing. FontServer::GetSharedFont discards a font whose Load returns
// false, so a shareable font type has to override this.
bool Font::Load(const FileKey*, const char*, Package*)
{
    return false;
}

void Font::SetHeight(UInt8 height, const UInt8 (&padding)[NB_PADDINGS])
{
    // The native height includes the last two paddings: a height of 20 with paddings 2 and 3 gives
    // 25. The sum must fit in a UInt8.
    SetNativeHeight(UInt8(height + padding[2] + padding[3]), padding);
}

void Font::SetNativeHeight(UInt8 nativeHeight, const UInt8 (&padding)[NB_PADDINGS])
{
    m_nativeHeight = nativeHeight;
    std::memcpy(m_padding, padding, sizeof m_padding);
}

// Reads no file. Just the name is kept, cut to MAX_NAME_STRLEN, with null treated as an empty
// name.
bool ExternalFont::Load(const FileKey*, const char* name, Package*)
{
    KELST_ASSERT_AS(kFontsSource, name, "fontName");
    const String text = name ? name : "";
    SetName(text.substr(0, MAX_NAME_STRLEN).c_str());
    return true;
}

bool Font::IsKindOf(const FontType&) const
{
    return false;
}

void Font::Accept(ConstVisitor& visitor) const
{
    visitor.VisitFont(this);
}

void Font::Accept(Visitor& visitor)
{
    visitor.VisitFont(this);
}

KELST_DEFINE_TYPE(PixmapFont, GlyphFont, FontType, FontType::PIXMAP)
KELST_DEFINE_ACCEPT(PixmapFont)
KELST_DEFINE_TYPE(ExternalFont, Font, FontType, FontType::EXTERNAL)
KELST_DEFINE_ACCEPT(ExternalFont)
KELST_DEFINE_ACCEPT(FontFamily)
}  // namespace kelst
