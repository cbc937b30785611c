// The text commands: visited and typed here; what each does is the rich
// text's own.
#include "ExternLibs/kelst/Include/Common/kelst/textcommand.h"
#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "typedefinitions.h"

namespace kelst {

namespace {

// The other command as the copying class, when it has the class's type.
template <class T>
const T* CopySource(const EngineObject* from, const T* self)
{
    const TextCommand* command = static_cast<const TextCommand*>(from);
    const bool sameType = command && command->GetType() == self->GetType();
    KELST_ASSERT_AS("textcommand", sameType, "from");
    return sameType ? static_cast<const T*>(command) : nullptr;
}

}  // namespace

#define KELST_COPY_FIELDS(Class, ...)                        \
    void Class::CopyFrom(const EngineObject* from)           \
    {                                                        \
        if (const Class* command = CopySource(from, this)) { \
            __VA_ARGS__                                      \
        }                                                    \
    }

KELST_COPY_FIELDS(FontTextCommand, m_fontFamily = command->m_fontFamily;)
KELST_COPY_FIELDS(ColorTextCommand, m_color = command->m_color;)
KELST_COPY_FIELDS(OpacityTextCommand, m_opacity = command->m_opacity;)
KELST_COPY_FIELDS(BoldTextCommand, m_on = command->m_on;)
KELST_COPY_FIELDS(ItalicTextCommand, m_on = command->m_on;)
KELST_COPY_FIELDS(UnderlineTextCommand, m_on = command->m_on;)
KELST_COPY_FIELDS(TextStringTextCommand, m_characterCount = command->m_characterCount;)
KELST_COPY_FIELDS(FontHeightTextCommand, m_fontHeight = command->m_fontHeight;)
KELST_COPY_FIELDS(ShadowColorTextCommand, m_color = command->m_color;)
KELST_COPY_FIELDS(ShadowOffsetXTextCommand, m_offset = command->m_offset;)
KELST_COPY_FIELDS(ShadowOffsetYTextCommand, m_offset = command->m_offset;)
KELST_COPY_FIELDS(OffsetXTextCommand, m_offset = command->m_offset;)
KELST_COPY_FIELDS(OffsetYTextCommand, m_offset = command->m_offset;)
KELST_COPY_FIELDS(TrackingTextCommand, m_tracking = command->m_tracking;)
KELST_COPY_FIELDS(AreaInstanceTextCommand, m_areaLink.CopyFrom(&command->m_areaLink); m_value = command->m_value;
                  m_value1 = command->m_value1; m_value2 = command->m_value2;)
KELST_COPY_FIELDS(InterpolationTextCommand, m_value = command->m_value;)

#undef KELST_COPY_FIELDS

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
