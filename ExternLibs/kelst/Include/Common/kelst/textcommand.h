#pragma once
// The sixteen inline commands of rich texts; each visits the slot 56 plus its
// type.
#include "ExternLibs/kelst/Include/Common/kelst/acceptor.h"
#include "ExternLibs/kelst/Include/Common/kelst/arealink.h"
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

class FontFamily;

// Each command copies its own values from another of its type (slot 3);
// another type or null is reported ("from") and copies nothing.
#define KELST_TEXT_COMMAND(Class, Base)      \
    class Class : public Base {              \
        KELST_DECLARE_ACCEPT                 \
        KELST_DECLARE_TYPE(TextCommandType)  \
        KELST_POOLED                         \
    public:                                  \
        void CopyFrom(const EngineObject* from) override;

struct TextColor {
    UInt8 m_red = 0;
    UInt8 m_green = 0;
    UInt8 m_blue = 0;
};

KELST_TEXT_COMMAND(FontTextCommand, TextPropertyCommand)
    FontFamily* m_fontFamily = nullptr;
};
KELST_TEXT_COMMAND(ColorTextCommand, TextPropertyCommand)
    TextColor m_color;
};
KELST_TEXT_COMMAND(OpacityTextCommand, TextPropertyCommand)
    UInt8 m_opacity = 0;
};
KELST_TEXT_COMMAND(BoldTextCommand, TextPropertyCommand)
    bool m_on = false;
};
KELST_TEXT_COMMAND(ItalicTextCommand, TextPropertyCommand)
    bool m_on = false;
};
KELST_TEXT_COMMAND(UnderlineTextCommand, TextPropertyCommand)
    bool m_on = false;
};
// The run of the text's characters the command covers.
KELST_TEXT_COMMAND(TextStringTextCommand, TextObjectCommand)
    UInt16 m_characterCount = 0;
};
KELST_TEXT_COMMAND(FontHeightTextCommand, TextPropertyCommand)
    Float32 m_fontHeight = 0.0f;
};
KELST_TEXT_COMMAND(ShadowColorTextCommand, TextPropertyCommand)
    TextColor m_color;
};
KELST_TEXT_COMMAND(ShadowOffsetXTextCommand, TextPropertyCommand)
    Int8 m_offset = 0;
};
KELST_TEXT_COMMAND(ShadowOffsetYTextCommand, TextPropertyCommand)
    Int8 m_offset = 0;
};
KELST_TEXT_COMMAND(OffsetXTextCommand, TextPropertyCommand)
    Float32 m_offset = 0.0f;
};
KELST_TEXT_COMMAND(OffsetYTextCommand, TextPropertyCommand)
    Float32 m_offset = 0.0f;
};
KELST_TEXT_COMMAND(TrackingTextCommand, TextPropertyCommand)
    Int16 m_tracking = 0;
};
// Shows an area inside the text.
KELST_TEXT_COMMAND(AreaInstanceTextCommand, TextObjectCommand)
    AreaLink& GetAreaLink() { return m_areaLink; }
    const AreaLink& GetAreaLink() const { return m_areaLink; }

    Int32 m_value = 0;
    Float32 m_value1 = 0.0f;
    Float32 m_value2 = 0.0f;

private:
    AreaLink m_areaLink;
};
KELST_TEXT_COMMAND(InterpolationTextCommand, TextPropertyCommand)
    Int32 m_value = 0;
};

#undef KELST_TEXT_COMMAND

}  // namespace kelst
