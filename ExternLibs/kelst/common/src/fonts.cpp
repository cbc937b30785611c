// Fonts and font families: visited and typed here; what they load is the
// text code's own.
#include "ExternLibs/kelst/Include/Common/kelst/font.h"
#include "typedefinitions.h"

namespace kelst {

bool Font::Load(const FileKey*, const char*, Package*)
{
    return false;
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
