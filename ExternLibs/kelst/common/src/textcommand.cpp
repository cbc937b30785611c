// The text commands: their values, how each sets the layout's style, and
// their share of the layout passes.
#include "ExternLibs/kelst/Include/Common/kelst/textcommand.h"
#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/displaystack.h"
#include "ExternLibs/kelst/Include/Common/kelst/matrixstack.h"
#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/interpolationtables.h"
#include "ExternLibs/kelst/Include/Common/kelst/timingstrategy.h"
#include "ExternLibs/kelst/common/src/typedefinitions.h"

#include <cmath>
#include <cstdint>

namespace kelst {

namespace {

// The other command as the copying class, when it has the class's type.
template <class T>
const T* CopySource(const EngineObject* from, const T* self)
{
    // GetType is read through TextCommand, so the cast comes before the type check; from must be a
    // text command or null.
    const TextCommand* command = static_cast<const TextCommand*>(from);
    const bool sameType = command && command->GetType() == self->GetType();
    // Null counts as a mismatch too: the assert reports it, and the null result makes CopyFrom
    // leave its fields as they were.
    KELST_ASSERT_AS("textcommand", sameType, "from");
    return sameType ? static_cast<const T*>(command) : nullptr;
}

}  // namespace

// The variadic part holds the assignments and reads the source through command. Commas inside it
// do no harm, because __VA_ARGS__ joins the pieces again.
#define KELST_COPY_FIELDS(Class, ...)                        \
    void Class::CopyFrom(const EngineObject* from)           \
    {                                                        \
        if (const Class* command = CopySource(from, this)) { \
            __VA_ARGS__                                      \
        }                                                    \
    }

KELST_COPY_FIELDS(FontTextCommand, m_fontFamily = command->m_fontFamily;
                  m_keptFontFamily = CopyKeptName(command->m_keptFontFamily);)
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
    // The base itself belongs to no type, so a chain of checks that reaches it ends with false.
    return false;
}

// MarkType uses the type's value as a bit index, so two classes sharing one value would mix up
// their marks.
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

// ---- style, redundancy, type marks and interpolation ----

namespace kelst {

namespace {

// The low three bytes hold the color, red lowest, and the top byte holds the alpha. Color and
// opacity commands write into the same word, so each must leave the other's bytes alone.
constexpr UInt32 kColorBytesMask = 0x00FFFFFFu;

// 0x80000000 with red 0x11, green 0x22 and blue 0x33 gives 0x80332211; the alpha 0x80 stays.
UInt32 WithColorBytes(UInt32 color, const TextColor& bytes)
{
    return (color & ~kColorBytesMask) | UInt32(bytes.m_red) | (UInt32(bytes.m_green) << 8) |
           (UInt32(bytes.m_blue) << 16);
}

// 0x80332211 with alpha 0xFF gives 0xFF332211. The alpha is widened to UInt32 before the shift, as
// 0xFF shifted by 24 would not fit a signed 32-bit int.
UInt32 WithAlpha(UInt32 color, UInt8 alpha)
{
    return (color & kColorBytesMask) | (UInt32(alpha) << 24);
}

// The flag of a type in a mark set.
TextCommandTypeSet Flag(Int32 type)
{
    // Type 3 gives 0x8. A type value must stay below the bit count of TextCommandTypeSet, or the
    // cast drops its mark.
    return TextCommandTypeSet(1u << type);
}

// The property types that change how a command of the type looks: all of
// them for a string, the offsets and the curve for an inline area.
TextCommandTypeSet AffectingTypes(Int32 objectType)
{
    if (objectType == TextCommandType::AREA_INSTANCE)
        return Flag(TextCommandType::OFFSET_X) | Flag(TextCommandType::OFFSET_Y) |
               Flag(TextCommandType::INTERPOLATION);
    // Inverting the two object flags leaves the bits of all other types set, so a property type
    // added later affects strings without a change here.
    return TextCommandTypeSet(~(Flag(TextCommandType::TEXT_STRING) | Flag(TextCommandType::AREA_INSTANCE)));
}

// Where the blend runs: null for the None curve (the command only copies).
const InterpolationTables* Blender(const TextCommandInterpolation* params, InterpolationRecord* record)
{
    // The record is written only when a table pointer is returned, so callers must test the
    // pointer before they use the record.
    if (!params || params->m_curve == InterpolationTables::E_NONE || !InterpolationTables::Exists())
        return nullptr;
    *record = {params->m_position, params->m_curve};
    return InterpolationTables::Get();
}

// The two ends of a blend as the command's class; null when either is
// missing or of another type (the from command's value is kept then).
template <class T>
bool Ends(const TextCommandInterpolation* params, const T* self, const T** from, const T** to)
{
    const bool valid = params && params->m_from && params->m_to && params->m_from->GetType() == self->GetType() &&
                       params->m_to->GetType() == self->GetType();
    // A missing to command is accepted without a report; the assert fires when to exists but from
    // is missing or a type differs.
    KELST_ASSERT_AS("textcommand", !params || !params->m_to || valid, "IsExactType(to)");
    // On false the two out pointers keep what the caller put there.
    if (!valid)
        return false;
    *from = static_cast<const T*>(params->m_from);
    *to = static_cast<const T*>(params->m_to);
    return true;
}

// The three channels share one record, thus one position and curve. Alpha takes no part:
// OpacityTextCommand blends it on its own.
TextColor Blend(const InterpolationTables& tables, const TextColor& a, const TextColor& b, const InterpolationRecord& r)
{
    return {tables.Interpolate(a.m_red, b.m_red, r), tables.Interpolate(a.m_green, b.m_green, r),
            tables.Interpolate(a.m_blue, b.m_blue, r)};
}

}  // namespace

// Tells whether the type was marked before, then marks it. Both object flags are dropped at each
// call, so they only speak of the command marked just before.
bool TextCommand::MarkType(TextCommandTypeSet* seen) const
{
    const Int32 type = GetType().GetValue();
    // Must be read before the set is rewritten, because the new set contains this type's flag in
    // any case.
    const bool marked = (*seen & Flag(type)) != 0;
    *seen = TextCommandTypeSet((*seen & ~(Flag(TextCommandType::TEXT_STRING) | Flag(TextCommandType::AREA_INSTANCE))) |
                               Flag(type));
    return marked;
}

// An object clears the marks of the properties that affect it. With COLOR marked, a string removes
// the mark and the next COLOR returns false; an area leaves it, and the next COLOR returns true.
bool TextObjectCommand::MarkType(TextCommandTypeSet* seen) const
{
    *seen = TextCommandTypeSet(*seen & ~AffectingTypes(GetType().GetValue()));
    return TextCommand::MarkType(seen);
}

// The string flag survives only while strings follow each other directly, so true means a string
// right next to another. The set is left unchanged then, and a third string in the row also gets
// true.
bool TextStringTextCommand::MarkType(TextCommandTypeSet* seen) const
{
    if (*seen & Flag(TextCommandType::TEXT_STRING))
        return true;
    return TextObjectCommand::MarkType(seen);
}

bool AreaInstanceTextCommand::MarkType(TextCommandTypeSet* seen) const
{
    // Called for its effect on the set alone. Its result would be true for the second of two
    // adjacent areas, yet each area is an object of its own.
    TextObjectCommand::MarkType(seen);
    return false;
}

// Without a from command the fields stay as they are. The blending overrides call this first, so
// when a blend cannot run the from value is what remains.
void TextCommand::Interpolate(TextCommandInterpolation* params)
{
    if (params && params->m_from)
        CopyFrom(params->m_from);
}

// The default for commands that do not run with time; AreaInstanceTextCommand overrides it.
void TextCommand::Update(UInt32, UInt32) {}

// A property only makes the style current for the object commands after it.
bool TextPropertyCommand::Draw(const UInt16*, UInt32, TextInfo* info) const
{
    return Apply(info);
}

// Wrapping, ellipsis, measuring and drawing all go through the same Apply. A property that acted
// in only some passes would let the measured lines differ from the drawn ones.
bool TextPropertyCommand::WordWrap(TextBuffer*, TextInfo* info, WordWrapState*) const
{
    return Apply(info);
}

bool TextPropertyCommand::Ellipsis(TextBuffer*, TextInfo* info, Int32*) const
{
    return Apply(info);
}

bool TextPropertyCommand::Measure(const UInt16*, UInt32, TextInfo* info, MeasureState*) const
{
    return Apply(info);
}

// Apply gives true here, the same answer a string gives for an index at or past its end, because a
// property covers no characters.
bool TextPropertyCommand::Advance(UInt32, TextInfo* info) const
{
    return Apply(info);
}

// Property commands: the value into the style; redundant when the style
// holds it already (unless a new curve came before, for the blended ones).
#define KELST_TEXT_PROPERTY(Class, Reset_, Has, Set, BlendsCurve)                               \
    void Class::Reset() { Reset_; }                                                             \
    bool Class::Apply(TextInfo* info) const                                                     \
    {                                                                                           \
        if (info) {                                                                             \
            Set;                                                                                \
        }                                                                                       \
        return true;                                                                            \
    }                                                                                           \
    bool Class::ApplyIfChanged(TextInfo* info, bool* interpolationChanged) const                \
    {                                                                                           \
        if (!info)                                                                              \
            return true;                                                                        \
        if (Has)                                                                                \
            return BlendsCurve ? !(interpolationChanged && *interpolationChanged) : true;       \
        Apply(info);                                                                            \
        return false;                                                                           \
    }

// The last argument says whether the value blends on the curve. The font and the three style
// switches do not, so an equal value is redundant even after a curve change. For the others an
// equal value then returns false, since the command still matters to the blend. Opacity writes
// both the text and the shadow alpha, so both must match to be redundant. Font height is compared
// after the same TruncateToInt16 that stores it, as the style holds no fraction.
KELST_TEXT_PROPERTY(FontTextCommand, (m_fontFamily = nullptr, m_keptFontFamily.reset()), info->m_fontFamily == m_fontFamily,
                    info->m_fontFamily = m_fontFamily, false)
KELST_TEXT_PROPERTY(ColorTextCommand, m_color = TextColor(),
                    info->m_color == WithColorBytes(info->m_color, m_color),
                    info->m_color = WithColorBytes(info->m_color, m_color), true)
KELST_TEXT_PROPERTY(OpacityTextCommand, m_opacity = 0xFF,
                    info->m_color == WithAlpha(info->m_color, m_opacity) &&
                        info->m_shadowColor == WithAlpha(info->m_shadowColor, m_opacity),
                    info->m_color = WithAlpha(info->m_color, m_opacity);
                    info->m_shadowColor = WithAlpha(info->m_shadowColor, m_opacity), true)
KELST_TEXT_PROPERTY(BoldTextCommand, m_on = false, info->HasStyle(TextInfo::STYLE_BOLD) == m_on,
                    info->SetStyle(TextInfo::STYLE_BOLD, m_on), false)
KELST_TEXT_PROPERTY(ItalicTextCommand, m_on = false, info->HasStyle(TextInfo::STYLE_ITALIC) == m_on,
                    info->SetStyle(TextInfo::STYLE_ITALIC, m_on), false)
KELST_TEXT_PROPERTY(UnderlineTextCommand, m_on = false, info->HasStyle(TextInfo::STYLE_UNDERLINE) == m_on,
                    info->SetStyle(TextInfo::STYLE_UNDERLINE, m_on), false)
KELST_TEXT_PROPERTY(FontHeightTextCommand, m_fontHeight = 10.0f, info->m_fontHeight == TruncateToInt16(m_fontHeight),
                    info->m_fontHeight = TruncateToInt16(m_fontHeight), true)
KELST_TEXT_PROPERTY(ShadowColorTextCommand, m_color = TextColor(),
                    info->m_shadowColor == WithColorBytes(info->m_shadowColor, m_color),
                    info->m_shadowColor = WithColorBytes(info->m_shadowColor, m_color), true)
KELST_TEXT_PROPERTY(ShadowOffsetXTextCommand, m_offset = 0, info->m_shadowOffsetX == m_offset,
                    info->m_shadowOffsetX = m_offset, true)
KELST_TEXT_PROPERTY(ShadowOffsetYTextCommand, m_offset = 0, info->m_shadowOffsetY == m_offset,
                    info->m_shadowOffsetY = m_offset, true)
KELST_TEXT_PROPERTY(OffsetXTextCommand, m_offset = 0.0f, info->m_offsetX == m_offset, info->m_offsetX = m_offset, true)
KELST_TEXT_PROPERTY(OffsetYTextCommand, m_offset = 0.0f, info->m_offsetY == m_offset, info->m_offsetY = m_offset, true)
KELST_TEXT_PROPERTY(TrackingTextCommand, m_tracking = 0, info->m_tracking == m_tracking,
                    info->m_tracking = m_tracking, true)

#undef KELST_TEXT_PROPERTY

void InterpolationTextCommand::Reset()
{
    m_value = 0;
}

bool InterpolationTextCommand::Apply(TextInfo* info) const
{
    if (info)
        info->m_curve = m_value;
    return true;
}

bool InterpolationTextCommand::ApplyIfChanged(TextInfo* info, bool* interpolationChanged) const
{
    // When the curve is unchanged the flag keeps its earlier value, so a change seen before stays
    // pending.
    if (!info || info->m_curve == m_value)
        return true;
    Apply(info);
    // The raised flag keeps the blended properties after it from counting as redundant until an
    // object command lowers it. After a switch from curve 1 to 2, a color equal to the current one
    // still returns false.
    if (interpolationChanged)
        *interpolationChanged = true;
    return false;
}

// Object commands: the string's run moves the character position; both
// end a run of redundant properties.
void TextStringTextCommand::Reset()
{
    m_characterCount = 0;
}

// The position counts characters over the whole text: starting at 0, runs of 4 and 3 leave it at
// 7.
bool TextStringTextCommand::Apply(TextInfo* info) const
{
    if (info)
        info->m_position += m_characterCount;
    return true;
}

// The command stores only a count. Where its run starts is held by info, so the commands must be
// visited in text order.
bool TextStringTextCommand::Draw(const UInt16* text, UInt32 length, TextInfo* info) const
{
    return !info || info->DrawRun(text, length, m_characterCount);
}

bool TextStringTextCommand::WordWrap(TextBuffer* text, TextInfo* info, WordWrapState* state) const
{
    return !info || info->WordWrapRun(text, m_characterCount, state);
}

bool TextStringTextCommand::Ellipsis(TextBuffer* text, TextInfo* info, Int32* width) const
{
    return !info || info->EllipsisRun(text, m_characterCount, width);
}

bool TextStringTextCommand::Measure(const UInt16* text, UInt32 length, TextInfo* info, MeasureState* state) const
{
    return !info || info->MeasureRun(text, length, m_characterCount, state);
}

bool TextStringTextCommand::Advance(UInt32 index, TextInfo* info) const
{
    if (!info)
        return false;
    Apply(info);
    // Apply has already moved the position to the run's end. From 4 with a count of 3 the end is
    // 7: index 7 gives true, while index 6 lies inside the run and gives false.
    return index >= info->m_position;
}

bool TextStringTextCommand::ApplyIfChanged(TextInfo* info, bool* interpolationChanged) const
{
    // The pending curve change ends at the object, so equal values after it can count as redundant
    // again.
    if (interpolationChanged)
        *interpolationChanged = false;
    Apply(info);
    // A string is not reported as redundant, even with a count of 0.
    return false;
}

void AreaInstanceTextCommand::Update(UInt32 time, UInt32 elapsed)
{
    // A command whose area is absent (cut, or its package not loaded) has
    // nothing to time: it is not drawn either, and a report at every update
    // would say the same thing each frame.
    if (!m_areaLink.GetArea())
        return;
    TimingStrategy* strategy = m_areaLink.GetTimingStrategy();
    // An area that is present but has no timing strategy is reported, then skipped.
    KELST_ASSERT_AS("textcommand", strategy, "m_areaLink.GetTimingStrategy()");
    if (strategy)
        strategy->Update(m_areaLink.GetArea(), time, elapsed);
}

void AreaInstanceTextCommand::Reset()
{
    // m_value1 scales the width and m_value2 the height; at 1.0 the area keeps its own size.
    m_value = 1;
    m_value1 = 1.0f;
    m_value2 = 1.0f;
}

namespace {

// An area's width added to a line's: an infinite scale makes the area as
// wide as an Int32 holds, and the line stops there instead of wrapping.
Int32 WidthSum(Int32 width, Int32 added)
{
    // The sum is built in 64 bits because two Int32 values can overflow. It then passes through
    // Float32, which drops low bits of large values: 16777217 becomes 16777216.
    return TruncateToInt32(Float32(std::int64_t(width) + added));
}

}  // namespace

// An absent area takes no room. With xMin 10, xMax 50 and m_value1 at 1.5 the result is 60.
Int32 AreaInstanceTextCommand::ScaledWidth() const
{
    const Area* area = m_areaLink.GetArea();
    if (!area)
        return 0;
    const Rect rect = area->GetRect(false);
    return TruncateToInt32(Float32(rect.xMax - rect.xMin) * m_value1);
}

// The counterpart on the other axis; Measure uses it to raise the line height.
Int32 AreaInstanceTextCommand::ScaledHeight() const
{
    const Area* area = m_areaLink.GetArea();
    if (!area)
        return 0;
    const Rect rect = area->GetRect(false);
    return TruncateToInt32(Float32(rect.yMax - rect.yMin) * m_value2);
}

// The area is drawn where the pen stands on a visible line, then the pen
// moves past it.
bool AreaInstanceTextCommand::Apply(TextInfo* info) const
{
    Area* area = m_areaLink.GetArea();
    // These exits leave the pen where it is, so an area on a hidden line does not advance it.
    if (!info || !area || !info->GetCurrentLineInfo() || !info->IsLineVisible(info->GetLineY()))
        return true;
    const Rect rect = area->GetRect(false);
    MatrixStack* matrices = MatrixStack::Exists() ? MatrixStack::Get() : nullptr;
    if (matrices) {
        // Line positions count down from the top, the translation up from the bottom: a display
        // height of 720, a line top of 100 and a line height of 30 give a y of 590, the line's
        // lower edge.
        const Float32 display = DisplayStack::Exists() ? Float32(DisplayStack::Get()->GetDisplayHeight()) : 0.0f;
        // Must stay paired with the Pop after Draw, or the translation and scale would carry over
        // into whatever is drawn next.
        matrices->Push();
        matrices->Translate(Float32(info->GetAlignOffsetX() + info->m_rect.xMin) + info->m_offsetX + info->m_penX,
                            display - info->m_lineTop - Float32(info->GetLineHeight()), 0.0f);
        // Scaling by 1 changes nothing, so the call is left out when both factors lie within
        // FLOAT_EPSILON of 1. If one differs, both are passed.
        if (std::fabs(m_value1 - 1.0f) > FLOAT_EPSILON || std::fabs(m_value2 - 1.0f) > FLOAT_EPSILON)
            matrices->Scale(m_value1, m_value2, 1.0f);
    }
    // Without a matrix stack the area is still drawn, but not moved or scaled by this command, and
    // the pen advances all the same.
    area->Draw();
    // The pen takes the width without truncation: 33 at a scale of 0.5 moves it by 16.5.
    info->m_penX += Float32(rect.xMax - rect.xMin) * m_value1;
    if (matrices)
        matrices->Pop();
    return true;
}

bool AreaInstanceTextCommand::Draw(const UInt16* text, UInt32 length, TextInfo* info) const
{
    // WordWrap and Ellipsis insert no break for an absent area, so there is none to step over
    // here.
    if (!info || !m_areaLink.GetArea())
        return true;
    // WordWrap and Ellipsis put the break directly before the area, where it belongs to the area
    // and not to a string's count. Unless it is stepped over here, later runs would start one
    // character early. The position is tested against length before the read.
    if (text && info->m_position < length && text[info->m_position] == TextInfo::SOFT_BREAK) {
        ++info->m_position;
        info->NewLine();
    }
    return Apply(info);
}

bool AreaInstanceTextCommand::WordWrap(TextBuffer* text, TextInfo* info, WordWrapState* state) const
{
    if (!text || !info || !state || !m_areaLink.GetArea())
        return true;
    const Int32 width = ScaledWidth();
    state->m_width = WidthSum(state->m_width, width);
    // Only a width above the limit breaks; an exact fit stays. With 180 used, an area of 40 and a
    // rectangle of 200, the 220 is too wide, so the area moves to a new line whose width starts at
    // 40.
    if (state->m_width > info->m_rect.xMax - info->m_rect.xMin) {
        // A position past the end is clamped, which appends the break: position 12 in a text of 10
        // gives 10.
        const UInt32 at = info->m_position < text->size() ? info->m_position : text->size();
        // When the insert fails, the return comes before position, line count and line start
        // change, so these still describe the unbroken text.
        if (!text->insert(at, TextInfo::SOFT_BREAK))
            return false;
        info->m_position = at + 1;
        ++info->m_lineCount;
        state->m_lineStart = info->m_position;
        state->m_width = width;
        // The old candidate lies on the line just finished; keeping it could break that line a
        // second time.
        state->m_breakCandidate = -1;
    } else {
        state->m_width = WidthSum(state->m_width, width);
    }
    return true;
}

bool AreaInstanceTextCommand::Ellipsis(TextBuffer* text, TextInfo* info, Int32* width) const
{
    if (!text || !info || !width || !m_areaLink.GetArea())
        return true;
    const Int32 areaWidth = ScaledWidth();
    *width = WidthSum(*width, areaWidth);
    // Without a font there is no ellipsis width to reserve, so the cut test is skipped.
    if (!info->GetFont())
        return true;
    // Room for the ellipsis is kept free: a rectangle 200 wide and an ellipsis of 12 allow 188, so
    // 189 is cut. The subtraction runs in 64 bits so that extreme edges cannot overflow.
    if (*width > std::int64_t(info->m_rect.xMax) - info->m_rect.xMin - info->GetEllipsisWidth()) {
        const UInt32 at = info->m_position < text->size() ? info->m_position : text->size();
        text->insert(at, TextInfo::SOFT_BREAK);
        // False comes only from this cut. The position is not moved past the break, so it still
        // points in front of the area.
        return false;
    }
    *width = WidthSum(*width, areaWidth);
    return true;
}

bool AreaInstanceTextCommand::Measure(const UInt16* text, UInt32 length, TextInfo* info, MeasureState*) const
{
    if (!info || !m_areaLink.GetArea())
        return true;
    Int32 width = info->GetLineWidth();
    if (text && info->m_position < length && text[info->m_position] == TextInfo::SOFT_BREAK) {
        // The next line's record has to exist before NewLine. On failure the position and line
        // count are still untouched.
        if (!info->EnsureNextLineInfo())
            return false;
        ++info->m_position;
        info->NewLine();
        ++info->m_lineCount;
        // The width read above belongs to the line just left.
        width = 0;
    }
    // With 100 already on the line and a scaled width of 60, the line becomes 160. The sum is made
    // in 64 bits and narrowed only when stored.
    info->SetLineWidth(TruncateToInt16(Float32(std::int64_t(width) + ScaledWidth())));
    const Int32 height = ScaledHeight();
    // The height can only grow here: an area 32 high lifts a line of 20 to 32, while one of 12
    // leaves it at 20.
    if (height > info->GetLineHeight())
        info->SetLineHeight(TruncateToInt16(Float32(height)));
    return true;
}

bool AreaInstanceTextCommand::Advance(UInt32, TextInfo*) const
{
    // An area covers no characters, so the position stays and the index is not compared. The
    // answer equals that of a string that contains the index.
    return false;
}

bool AreaInstanceTextCommand::ApplyIfChanged(TextInfo* info, bool* interpolationChanged) const
{
    // As with a string, a pending curve change ends here, and the false below keeps the area from
    // counting as redundant.
    if (interpolationChanged)
        *interpolationChanged = false;
    Apply(info);
    return false;
}

// Interpolation: each command copies its from command, then the blended
// ones move towards the to command on the record's curve.
#define KELST_TEXT_COPIES_ONLY(Class) \
    void Class::Interpolate(TextCommandInterpolation* params) { TextCommand::Interpolate(params); }

// These values are not blended, so the from value holds for the whole blend; even close to its end
// the to value is not read.
KELST_TEXT_COPIES_ONLY(FontTextCommand)
KELST_TEXT_COPIES_ONLY(BoldTextCommand)
KELST_TEXT_COPIES_ONLY(ItalicTextCommand)
KELST_TEXT_COPIES_ONLY(UnderlineTextCommand)
KELST_TEXT_COPIES_ONLY(TextStringTextCommand)

#undef KELST_TEXT_COPIES_ONLY

#define KELST_TEXT_BLENDS(Class, field, Blend_)                                           \
    void Class::Interpolate(TextCommandInterpolation* params)                           \
    {                                                                                   \
        TextCommand::Interpolate(params);                                               \
        InterpolationRecord record;                                                     \
        const InterpolationTables* tables = Blender(params, &record);                   \
        const Class* from = nullptr;                                                    \
        const Class* to = nullptr;                                                      \
        if (tables && Ends(params, this, &from, &to))                                   \
            field = Blend_;                                                             \
    }

KELST_TEXT_BLENDS(ColorTextCommand, m_color, Blend(*tables, from->m_color, to->m_color, record))
KELST_TEXT_BLENDS(ShadowColorTextCommand, m_color, Blend(*tables, from->m_color, to->m_color, record))
KELST_TEXT_BLENDS(OpacityTextCommand, m_opacity, tables->Interpolate(from->m_opacity, to->m_opacity, record))
KELST_TEXT_BLENDS(ShadowOffsetXTextCommand, m_offset, tables->Interpolate(from->m_offset, to->m_offset, record))
KELST_TEXT_BLENDS(ShadowOffsetYTextCommand, m_offset, tables->Interpolate(from->m_offset, to->m_offset, record))
KELST_TEXT_BLENDS(TrackingTextCommand, m_tracking, tables->Interpolate(from->m_tracking, to->m_tracking, record))
KELST_TEXT_BLENDS(FontHeightTextCommand, m_fontHeight, tables->Interpolate(from->m_fontHeight, to->m_fontHeight, record))
KELST_TEXT_BLENDS(OffsetXTextCommand, m_offset, tables->Interpolate(from->m_offset, to->m_offset, record))
KELST_TEXT_BLENDS(OffsetYTextCommand, m_offset, tables->Interpolate(from->m_offset, to->m_offset, record))

#undef KELST_TEXT_BLENDS

void AreaInstanceTextCommand::Interpolate(TextCommandInterpolation* params)
{
    // The copy comes first: the area link and m_value stay those of the from command, and so do
    // the scales when no blend runs.
    TextCommand::Interpolate(params);
    InterpolationRecord record;
    const InterpolationTables* tables = Blender(params, &record);
    const AreaInstanceTextCommand* from = nullptr;
    const AreaInstanceTextCommand* to = nullptr;
    if (!tables || !Ends(params, this, &from, &to))
        return;
    // Width and height blend separately, so an area can stretch in one direction while the other
    // stays constant.
    m_value1 = tables->Interpolate(from->m_value1, to->m_value1, record);
    m_value2 = tables->Interpolate(from->m_value2, to->m_value2, record);
}

// Neither copies nor blends: the commands after it blend on its curve.
void InterpolationTextCommand::Interpolate(TextCommandInterpolation* params)
{
    // Without a to command of this type the params keep their curve, and the blends after it go on
    // with the earlier one.
    if (!params || !params->m_to || params->m_to->GetType() != GetType())
        return;
    // Blender reads this curve for the commands that follow, so they must be interpolated in order
    // with the same params object. A value equal to E_NONE makes them copy only, until another
    // command of this type sets a new curve.
    params->m_curve = UInt32(static_cast<const InterpolationTextCommand*>(params->m_to)->m_value);
}

}  // namespace kelst
