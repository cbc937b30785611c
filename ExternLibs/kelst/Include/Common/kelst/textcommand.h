#pragma once
// The sixteen inline commands of rich texts; each visits the slot 56 plus its
// type.
#include "ExternLibs/kelst/Include/Common/kelst/acceptor.h"
#include "ExternLibs/kelst/Include/Common/kelst/arealink.h"
#include "ExternLibs/kelst/Include/Common/kelst/keptname.h"
#include "ExternLibs/kelst/Include/Common/kelst/memorypool.h"
#include "ExternLibs/kelst/Include/Common/kelst/textinfo.h"
#include "ExternLibs/kelst/Include/Common/kelst/typeclasses.h"

namespace kelst {

class TextCommand;

// A command between the same command of two states: the position between
// them (0 at `from`), the interpolator curve, the two commands.
struct TextCommandInterpolation {
    Float32 m_position;
    UInt32 m_curve;
    const TextCommand* m_from;
    const TextCommand* m_to;
};

// One flag per command type, for a walk over a command list.
typedef UInt16 TextCommandTypeSet;

class TextCommand : public EngineObject {
public:
    virtual const TextCommandType& GetType() const = 0;        // slot 5
    virtual bool IsKindOf(const TextCommandType& type) const;  // slot 6
    bool IsExactType(const TextCommandType& type) const { return GetType() == type; }

    // Back to the type's default value.
    virtual void Reset() = 0;
    // Sets the command's attribute of the record's style (a string command
    // moves the character position); true.
    virtual bool Apply(TextInfo* info) const = 0;
    // Whether the command changes nothing at this point of the list; when it
    // does change something it is applied.
    virtual bool ApplyIfChanged(TextInfo* info, bool* interpolationChanged) const = 0;
    // The layout passes over the command list, in list order: a property
    // command applies itself so the style is current for the object
    // commands after it. Draw, Ellipsis and Measure answer false to stop
    // their pass; WordWrap answers false when the text could not grow.
    virtual bool Draw(const UInt16* text, UInt32 length, TextInfo* info) const = 0;
    virtual bool WordWrap(TextBuffer* text, TextInfo* info, WordWrapState* state) const = 0;
    virtual bool Ellipsis(TextBuffer* text, TextInfo* info, Int32* width) const = 0;
    virtual bool Measure(const UInt16* text, UInt32 length, TextInfo* info, MeasureState* state) const = 0;
    // Moves the position past the command's characters; whether `index`
    // lies at or past the new position.
    virtual bool Advance(UInt32 index, TextInfo* info) const = 0;
    // Whether the type was already marked since the last object command of
    // a type it affects; marks it.
    virtual bool MarkType(TextCommandTypeSet* seen) const;
    // Copies the `from` command, then blends towards `to` on the record's
    // curve; an Interpolation command sets the curve for those after it.
    virtual void Interpolate(TextCommandInterpolation* params);
    virtual void Update(UInt32 time, UInt32 elapsed);

protected:
    TextCommand() = default;
};

// Commands that change a text property, and those that insert an object.
class TextPropertyCommand : public TextCommand {
public:
    bool Draw(const UInt16* text, UInt32 length, TextInfo* info) const override;
    bool WordWrap(TextBuffer* text, TextInfo* info, WordWrapState* state) const override;
    bool Ellipsis(TextBuffer* text, TextInfo* info, Int32* width) const override;
    bool Measure(const UInt16* text, UInt32 length, TextInfo* info, MeasureState* state) const override;
    bool Advance(UInt32 index, TextInfo* info) const override;
};
class TextObjectCommand : public TextCommand {
public:
    bool MarkType(TextCommandTypeSet* seen) const override;
};

#define KELST_TEXT_OBJECT_PASSES                                                                   \
    bool Draw(const UInt16* text, UInt32 length, TextInfo* info) const override;                   \
    bool WordWrap(TextBuffer* text, TextInfo* info, WordWrapState* state) const override;          \
    bool Ellipsis(TextBuffer* text, TextInfo* info, Int32* width) const override;                  \
    bool Measure(const UInt16* text, UInt32 length, TextInfo* info, MeasureState* state) const override; \
    bool Advance(UInt32 index, TextInfo* info) const override;

class FontFamily;

// Each command copies its own values from another of its type (slot 3);
// another type or null is reported ("from") and copies nothing.
#define KELST_TEXT_COMMAND(Class, Base)      \
    class Class : public Base {              \
        KELST_DECLARE_ACCEPT                 \
        KELST_DECLARE_TYPE(TextCommandType)  \
        KELST_POOLED                         \
    public:                                  \
        void CopyFrom(const EngineObject* from) override; \
        void Reset() override;               \
        bool Apply(TextInfo* info) const override; \
        bool ApplyIfChanged(TextInfo* info, bool* interpolationChanged) const override; \
        void Interpolate(TextCommandInterpolation* params) override;

// Colour bytes 0 to 2 of a text colour.
struct TextColor {
    UInt8 m_red = 0xFF;
    UInt8 m_green = 0xFF;
    UInt8 m_blue = 0xFF;
};

KELST_TEXT_COMMAND(FontTextCommand, TextPropertyCommand)
    FontFamily* m_fontFamily = nullptr;
    // The family's name while its package is away; null otherwise.
    KeptNamePtr m_keptFontFamily;
};
KELST_TEXT_COMMAND(ColorTextCommand, TextPropertyCommand)
    TextColor m_color;
};
KELST_TEXT_COMMAND(OpacityTextCommand, TextPropertyCommand)
    UInt8 m_opacity = 0xFF;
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
    KELST_TEXT_OBJECT_PASSES
    bool MarkType(TextCommandTypeSet* seen) const override;

    UInt16 m_characterCount = 0;
};
KELST_TEXT_COMMAND(FontHeightTextCommand, TextPropertyCommand)
    Float32 m_fontHeight = 10.0f;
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
    KELST_TEXT_OBJECT_PASSES
    AreaLink& GetAreaLink() { return m_areaLink; }
    const AreaLink& GetAreaLink() const { return m_areaLink; }

    bool MarkType(TextCommandTypeSet* seen) const override;
    // The linked area's timing, through the link's strategy.
    void Update(UInt32 time, UInt32 elapsed) override;

    // Kept and copied; nothing reads it.
    Int32 m_value = 1;
    // The inline area's scale.
    Float32 m_value1 = 1.0f;
    Float32 m_value2 = 1.0f;

private:
    // The area's width and height at the command's scale.
    Int32 ScaledWidth() const;
    Int32 ScaledHeight() const;

    AreaLink m_areaLink;
};
KELST_TEXT_COMMAND(InterpolationTextCommand, TextPropertyCommand)
    Int32 m_value = 0;
};

#undef KELST_TEXT_COMMAND
#undef KELST_TEXT_OBJECT_PASSES

}  // namespace kelst
