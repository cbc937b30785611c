#pragma once
// The sixteen inline commands of rich texts; each visits the slot 56 plus its
// type.
#include "ExternLibs/kelst/Include/Common/kelst/acceptor.h"
#include "ExternLibs/kelst/Include/Common/kelst/memorypool.h"
#include "ExternLibs/kelst/Include/Common/kelst/typeclasses.h"

namespace kelst {

class TextCommand : public EngineObject {
public:
    virtual const TextCommandType& GetType() const = 0;        // slot 5
    virtual bool IsKindOf(const TextCommandType& type) const;  // slot 6
    bool IsExactType(const TextCommandType& type) const { return GetType() == type; }

protected:
    TextCommand() = default;
};

// Commands that change a text property, and those that insert an object.
class TextPropertyCommand : public TextCommand {};
class TextObjectCommand : public TextCommand {};

#define KELST_TEXT_COMMAND(Class, Base)      \
    class Class : public Base {              \
        KELST_DECLARE_ACCEPT                 \
        KELST_DECLARE_TYPE(TextCommandType)  \
        KELST_POOLED                         \
    };

KELST_TEXT_COMMAND(FontTextCommand, TextPropertyCommand)
KELST_TEXT_COMMAND(ColorTextCommand, TextPropertyCommand)
KELST_TEXT_COMMAND(OpacityTextCommand, TextPropertyCommand)
KELST_TEXT_COMMAND(BoldTextCommand, TextPropertyCommand)
KELST_TEXT_COMMAND(ItalicTextCommand, TextPropertyCommand)
KELST_TEXT_COMMAND(UnderlineTextCommand, TextPropertyCommand)
KELST_TEXT_COMMAND(TextStringTextCommand, TextObjectCommand)
KELST_TEXT_COMMAND(FontHeightTextCommand, TextPropertyCommand)
KELST_TEXT_COMMAND(ShadowColorTextCommand, TextPropertyCommand)
KELST_TEXT_COMMAND(ShadowOffsetXTextCommand, TextPropertyCommand)
KELST_TEXT_COMMAND(ShadowOffsetYTextCommand, TextPropertyCommand)
KELST_TEXT_COMMAND(OffsetXTextCommand, TextPropertyCommand)
KELST_TEXT_COMMAND(OffsetYTextCommand, TextPropertyCommand)
KELST_TEXT_COMMAND(TrackingTextCommand, TextPropertyCommand)
KELST_TEXT_COMMAND(AreaInstanceTextCommand, TextObjectCommand)
KELST_TEXT_COMMAND(InterpolationTextCommand, TextPropertyCommand)

#undef KELST_TEXT_COMMAND

}  // namespace kelst
