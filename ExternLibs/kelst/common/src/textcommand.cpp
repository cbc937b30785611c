// The text commands: visited and typed here; what each does is the rich
// text's own.
#include "ExternLibs/kelst/Include/Common/kelst/textcommand.h"
#include "typedefinitions.h"

namespace kelst {

bool TextCommand::IsKindOf(const TextCommandType&) const
{
    return false;
}

#define KELST_TEXT_COMMAND(Class, value)                           \
    KELST_DEFINE_ACCEPT(Class)                                     \
    KELST_DEFINE_TYPE(Class, TextCommand, TextCommandType, value) \
    KELST_DEFINE_POOL(Class)

KELST_TEXT_COMMAND(FontTextCommand, TextCommandType::FONT)
KELST_TEXT_COMMAND(ColorTextCommand, TextCommandType::COLOR)
KELST_TEXT_COMMAND(OpacityTextCommand, TextCommandType::OPACITY)
KELST_TEXT_COMMAND(BoldTextCommand, TextCommandType::BOLD)
KELST_TEXT_COMMAND(ItalicTextCommand, TextCommandType::ITALIC)
KELST_TEXT_COMMAND(UnderlineTextCommand, TextCommandType::UNDERLINE)
KELST_TEXT_COMMAND(TextStringTextCommand, TextCommandType::TEXT_STRING)
KELST_TEXT_COMMAND(FontHeightTextCommand, TextCommandType::FONT_HEIGHT)
KELST_TEXT_COMMAND(ShadowColorTextCommand, TextCommandType::SHADOW_COLOR)
KELST_TEXT_COMMAND(ShadowOffsetXTextCommand, TextCommandType::SHADOW_OFFSET_X)
KELST_TEXT_COMMAND(ShadowOffsetYTextCommand, TextCommandType::SHADOW_OFFSET_Y)
KELST_TEXT_COMMAND(OffsetXTextCommand, TextCommandType::OFFSET_X)
KELST_TEXT_COMMAND(OffsetYTextCommand, TextCommandType::OFFSET_Y)
KELST_TEXT_COMMAND(TrackingTextCommand, TextCommandType::TRACKING)
KELST_TEXT_COMMAND(AreaInstanceTextCommand, TextCommandType::AREA_INSTANCE)
KELST_TEXT_COMMAND(InterpolationTextCommand, TextCommandType::INTERPOLATION)

}  // namespace kelst
