/*
 * Checks the states that hold a widget's colour, angle, rectangle, position, scale, image and text
 * fields. A blend reads a from state and a to state at a time between 0 and 1 and writes a third,
 * with the to state's masks choosing the fields that move. The curve comes from shared tables,
 * which must exist before a state blends, so the fixture creates them for each test and destroys
 * them after. Other tests take points through a state's transform and back, and expect misuse to
 * be reported without changing the state. Rich text states add command lists, built through the
 * library's factory.
 */
#include "ExternLibs/kelst/Include/Common/kelst/state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/factory.h"
#include "ExternLibs/kelst/Include/Common/kelst/interpolationtables.h"
#include "ExternLibs/kelst/Include/Common/kelst/textcommand.h"
#include "ExternLibs/kelst/support/kelst_files.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace kelst;

class KelstStateTest : public ::testing::Test {
protected:
    void SetUp() override { InterpolationTables::Create(); }
    void TearDown() override { InterpolationTables::Destroy(); }

    // Stores the addresses of both states, not copies, so they must outlive the returned record.
    static InterpolationInfo Info(Float32 t, UInt32 curve, const State& from, const State& to)
    {
        return {t, curve, &from, &to};
    }
    const InterpolationTables& Tables() const { return *InterpolationTables::Get(); }

    kelst_test::RecordingAssertManager m_asserts;
};

TEST_F(KelstStateTest, FieldsBlendAsTheirWidthAndTheToStatesMaskSay)
{
    // The result is wrapped in a function so that it is computed in the loop at the end, and
    // widened to long so that coordinates, angles and colours share one table.
    struct Case {
        const char* name;
        std::function<long()> actual;
        long expected;
    };
    // One bit, one field of each level.
    RectState from, to, halfway;
    to.GetRotationProperties().m_angle = 90.0f;
    to.GetRectProperties().m_rect = {100, 300, 50, 60};
    // This bit covers the angle at one level and xMin at the next. From the defaults, the angle
    // goes from 0 to 45 and xMin from 0 to 50 at t = 0.5, while xMax keeps its 20 instead of
    // heading for 300.
    to.GetStateProperties().m_mask = 0x2;
    const InterpolationInfo rectInfo = Info(0.5f, InterpolationTables::E_LINEAR, from, to);
    halfway.Interpolate(&rectInfo);

    // Steps are cut toward zero, so in the colour row the falling byte is 255 - 127 = 0x80 and the
    // rising one 0 + 127 = 0x7F.
    const std::vector<Case> cases = {
        {"s16 10 to 0 at 0.55, linear: 10 + trunc(-5.5)",
         [&] { return long(Tables().Interpolate(Int16(10), Int16(0), {0.55f, InterpolationTables::E_LINEAR})); }, 5},
        {"colour: top byte 255 to 0, second 0 to 255, at 0.5",
         [&] { return long(Tables().InterpolateColor(0xFF000000u, 0x00FF0000u, {0.5f, InterpolationTables::E_LINEAR})); },
         0x807F0000L},
        {"a colour whose bit is clear in the to mask keeps the from value near t = 1",
         [&] {
             RotationState from, to, result;
             from.GetStateProperties().m_color = 0x11223344u;
             to.GetStateProperties().m_color = 0xFFFFFFFFu;
             to.GetStateProperties().m_mask = 0x2;
             // So near the end of the blend a masked-in colour would be almost white; keeping the
             // exact from value shows that the bit, not the time, decides.
             const InterpolationInfo info = Info(0.999f, InterpolationTables::E_LINEAR, from, to);
             result.Interpolate(&info);
             return long(result.GetStateProperties().m_color);
         },
         0x11223344L},
        {"rectangle state, mask 0x2: the angle moves", [&] { return long(halfway.GetRotationProperties().m_angle); }, 45},
        {"rectangle state, mask 0x2: so does xMin", [&] { return long(halfway.GetRect().xMin); }, 50},
        {"rectangle state, mask 0x2: xMax keeps the from value", [&] { return long(halfway.GetRect().xMax); }, 20},
        {"image corner colour under the second mask, square curve",
         [&] {
             ImageState from, to, result;
             from.GetImageProperties().m_colors[2] = 0x00000000u;
             // The low byte 0xC8 is 200, and the square curve turns 0.5 into 0.25, which gives 50.
             // A linear blend would give 100.
             to.GetImageProperties().m_colors[2] = 0x000000C8u;
             to.GetImageProperties().m_mask2 = 0x10;
             const InterpolationInfo info = Info(0.5f, InterpolationTables::E_SQUARE, from, to);
             result.Interpolate(&info);
             return long(result.GetImageProperties().m_colors[2]);
         },
         50},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual(), c.expected) << c.name;
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

TEST_F(KelstStateTest, TheCurvesStartAtTheFromValueExceptTheDeceleratingCircle)
{
    // The loop stops at E_CIRCLE, so the decelerating circle is left to the checks on its first
    // entry below.
    for (UInt32 curve = InterpolationTables::E_LINEAR; curve <= InterpolationTables::E_CIRCLE; ++curve)
        EXPECT_EQ(Tables().Interpolate(3.25f, 9.0f, {0.0f, curve}), 3.25f) << "curve " << curve;
    const Float32 first = InterpolationTables::Get()->GetTable(InterpolationTables::E_CIRCLE_DECEL)[0];
    const double n = InterpolationTables::TABLE_SIZE;
    // The first entry is built as if the time were 1/n and not 0, so this curve starts a little
    // above the from value.
    EXPECT_NEAR(first, 1.0 - std::sqrt(1.0 - (1.0 / n) * (1.0 / n)), 1e-6);
    EXPECT_GT(first, 0.0f);
    // The other tables as built: the middle entries of each curve.
    InterpolationTables* tables = InterpolationTables::Get();
    // Entry 150 stands for the time 0.5 and entry 75 for 0.25: 0.5 squared is 0.25, and the root
    // of 0.25 is 0.5. At the same halfway point the sine has run an eighth of a turn, and the
    // circle gives the root of 1 - 0.25.
    EXPECT_FLOAT_EQ(tables->GetTable(InterpolationTables::E_SQUARE)[150], 0.25f);
    EXPECT_FLOAT_EQ(tables->GetTable(InterpolationTables::E_ROOT)[75], 0.5f);
    EXPECT_NEAR(tables->GetTable(InterpolationTables::E_SIN)[150], std::sin(3.14159265 / 4), 1e-6);
    EXPECT_NEAR(tables->GetTable(InterpolationTables::E_CIRCLE)[150], std::sqrt(0.75), 1e-6);
}

TEST_F(KelstStateTest, APointGoesThereAndBackWithinTruncation)
{
    RotationState rotation;
    rotation.GetRotationProperties().m_angle = 30.0f;
    rotation.GetRotationProperties().m_pivot = {5, 5};
    PosState position;
    position.GetRotationProperties().m_angle = -15.0f;
    position.GetPosProperties().m_position = {100, -40};
    ScaleState scale;
    scale.GetScaleProperties().m_scaleX = 2.0f;
    scale.GetScaleProperties().m_scaleY = 0.5f;
    scale.GetPosProperties().m_position = {7, 9};
    RectState rect;
    rect.GetRectProperties().m_rect = {20, 60, 10, 40};
    rect.GetRotationProperties().m_angle = 45.0f;
    rect.GetRotationProperties().m_pivot = {20, 15};

    const struct {
        const char* name;
        const State* state;
    } cases[] = {{"rotation", &rotation}, {"position", &position}, {"scale", &scale}, {"rectangle", &rect}};
    for (const auto& c : cases) {
        for (const Point start : {Point{13, 7}, Point{-30, 44}, Point{0, 0}}) {
            Point point = start;
            c.state->TransformPoint(&point);
            // A transform that did nothing would pass the way back trivially, so the point must
            // move first.
            EXPECT_FALSE(point.x == start.x && point.y == start.y) << c.name;
            c.state->InverseTransformPoint(&point);
            // Coordinates are cut to integers, so the way back may miss slightly. Under the scale
            // state, y = 7 becomes 3.5, cut to 3, plus 9 is 12; back again it is 3 / 0.5 = 6, one
            // off.
            EXPECT_LE(std::abs(point.x - start.x), 2) << c.name << " from " << start.x << "," << start.y;
            EXPECT_LE(std::abs(point.y - start.y), 2) << c.name << " from " << start.x << "," << start.y;
        }
    }
}

TEST_F(KelstStateTest, TransformsFollowTheirOrderAndAngleZeroMovesNothing)
{
    RotationState still;
    Point point{123, -45};
    still.TransformPoint(&point);
    EXPECT_EQ(point.x, 123);
    EXPECT_EQ(point.y, -45);

    // 90 degrees about the pivot (10, 0): (20, 0) goes to (10, 10) (y grows
    // downward), before the corner is added.
    RectState rect;
    rect.GetRectProperties().m_rect = {100, 200, 50, 80};
    rect.GetRotationProperties().m_angle = 90.0f;
    rect.GetRotationProperties().m_pivot = {10, 0};
    point = {20, 0};
    rect.TransformPoint(&point);
    // The rotated point (10, 10) plus the rectangle's corner (100, 50).
    EXPECT_EQ(point.x, 110);
    EXPECT_EQ(point.y, 60);

    // Scale first, then the position.
    ScaleState scale;
    scale.GetScaleProperties().m_scaleX = 1.5f;
    scale.GetScaleProperties().m_scaleY = -2.0f;
    scale.GetPosProperties().m_position = {3, 4};
    point = {5, 5};
    scale.TransformPoint(&point);
    EXPECT_EQ(point.x, 10);  // trunc(7.5) + 3
    // 5 * -2 + 4. Adding the position before scaling would give 9 * -2 = -18.
    EXPECT_EQ(point.y, -6);
}

TEST_F(KelstStateTest, AZeroScaleLeavesItsCoordinateOnTheWayBack)
{
    ScaleState scale;
    // The way back divides by the scale. A zero cannot be undone, so x keeps its 17, while y is 40
    // / 4 = 10.
    scale.GetScaleProperties().m_scaleX = 0.0f;
    scale.GetScaleProperties().m_scaleY = 4.0f;
    Point point{17, 40};
    scale.InverseTransformPoint(&point);
    EXPECT_EQ(point.x, 17);
    EXPECT_EQ(point.y, 10);
}

// A package may hold any float: a scale or an angle that is not a number,
// or one that throws the point past every integer, gives a point all the
// same (0 for NaN, the extreme for an infinite product, cut to 16 bits).
TEST_F(KelstStateTest, APointUnderANonNumberOrInfiniteScaleOrAngleStaysAnInteger)
{
    const Float32 nan = std::numeric_limits<Float32>::quiet_NaN();
    const Float32 inf = std::numeric_limits<Float32>::infinity();
    struct Case {
        const char* m_name;
        Float32 m_scaleX;
        Float32 m_angle;
        Point m_transformed;
    };
    // An infinite x product becomes the largest Int32, whose low 16 bits read as -1; a minus
    // infinite one becomes the lowest, whose low 16 bits are 0. A NaN angle spoils both sine and
    // cosine, so both coordinates fall to 0.
    const Case cases[] = {
        {"scale NaN", nan, 0.0f, Point{0, 5}},
        {"scale infinite", inf, 0.0f, Point{-1, 5}},
        {"scale minus infinite", -inf, 0.0f, Point{0, 5}},
        {"angle NaN", 1.0f, nan, Point{0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_name);
        ScaleState scale;
        scale.GetScaleProperties().m_scaleX = c.m_scaleX;
        scale.GetRotationProperties().m_angle = c.m_angle;
        Point point{3, 5};
        scale.TransformPoint(&point);
        EXPECT_EQ(point.x, c.m_transformed.x);
        EXPECT_EQ(point.y, c.m_transformed.y);
        // No result is expected of the way back; it runs the inverse with the same extreme scale
        // or angle.
        scale.InverseTransformPoint(&point);
    }
}

TEST_F(KelstStateTest, PositionsAreTheRectanglesCornerOrThePositionAndARotationStateHasNone)
{
    RectState rect;
    rect.GetRectProperties().m_rect = {10, 40, 5, 25};
    const Point corner{-3, 7};
    rect.SetPosition(&corner);
    // Moving the corner keeps the size: 30 wide and 20 high, so xMax is -3 + 30 and yMax is 7 +
    // 20.
    EXPECT_TRUE(rect.GetRect() == (Rect{-3, 27, 7, 27}));
    Point read;
    rect.GetPosition(&read);
    EXPECT_EQ(read.x, -3);
    EXPECT_EQ(read.y, 7);

    RotationState rotation;
    const Point somewhere{50, 60};
    rotation.SetPosition(&somewhere);
    // Values other than zero show that GetPosition leaves the caller's point alone instead of
    // clearing it. Neither call counts as misuse, so no report is expected.
    Point untouched{1, 2};
    rotation.GetPosition(&untouched);
    EXPECT_EQ(untouched.x, 1);
    EXPECT_EQ(untouched.y, 2);
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

TEST_F(KelstStateTest, CopyAndResetCoverEveryLevel)
{
    // Sets a field at each level, from the base state to the image, so a level left out of the
    // copy would show up as a default value.
    ImageState from;
    from.GetStateProperties().m_mask = 0x7;
    from.GetStateProperties().m_color = 0x80402010u;
    from.GetRotationProperties().m_angle = 12.0f;
    from.GetRectProperties().m_rect = {1, 2, 3, 4};
    from.GetImageProperties().m_mask2 = 0x1FF;
    from.GetImageProperties().m_flipV = true;
    from.GetImageProperties().m_shadowOffsetX = -3;
    ImageState copy;
    copy.CopyFrom(&from);
    EXPECT_EQ(copy.GetStateProperties().m_mask, 0x7);
    EXPECT_EQ(copy.GetStateProperties().m_color, 0x80402010u);
    EXPECT_EQ(copy.GetRotationProperties().m_angle, 12.0f);
    EXPECT_TRUE(copy.GetRect() == (Rect{1, 2, 3, 4}));
    EXPECT_EQ(copy.GetImageProperties().m_mask2, 0x1FF);
    EXPECT_TRUE(copy.GetImageProperties().m_flipV);
    EXPECT_EQ(copy.GetImageProperties().m_shadowOffsetX, -3);

    copy.Reset();
    // The defaults are opaque white, angle 0 and a 20 by 20 rectangle at the origin.
    EXPECT_EQ(copy.GetStateProperties().m_color, 0xFFFFFFFFu);
    EXPECT_EQ(copy.GetRotationProperties().m_angle, 0.0f);
    EXPECT_TRUE(copy.GetRect() == (Rect{0, 20, 0, 20}));
    EXPECT_FALSE(copy.GetImageProperties().m_flipV);

    EXPECT_TRUE(m_asserts.GetReports().empty());

    // A state of another kind is no source: reported, nothing copied.
    RectShapeState shape;
    shape.GetRectShapeProperties().m_borderWidth = 9;
    // Both kinds have a rectangle, yet not even that shared part is taken over: the source is
    // refused as a whole, with the same expression that a null source reports.
    shape.CopyFrom(&from);
    EXPECT_TRUE(shape.GetRect() == (Rect{0, 20, 0, 20}));
    EXPECT_EQ(shape.GetRectShapeProperties().m_borderWidth, 9);
    EXPECT_EQ(shape.GetStateProperties().m_color, 0xFFFFFFFFu);
    ASSERT_EQ(m_asserts.GetReports().size(), 1u);
    EXPECT_EQ(m_asserts.GetReports()[0].m_expression, "from");
}

TEST_F(KelstStateTest, AReportedCallChangesNothingAndReadsNothingOutside)
{
    RectState state;
    state.GetRectProperties().m_rect = {1, 2, 3, 4};
    RectState to;
    // With these mask bits set a blend would move the rectangle, so the unchanged one at the end
    // shows that the call stopped early.
    to.GetStateProperties().m_mask = 0xFFFF;
    ImageState image;
    image.GetImageProperties().m_colors[3] = 0x12345678u;
    const struct {
        const char* expression;
        std::function<void()> call;
    } cases[] = {
        {"ii", [&] { state.Interpolate(nullptr); }},
        {"from",
         [&] {
             const InterpolationInfo info{0.5f, InterpolationTables::E_LINEAR, nullptr, &to};
             state.Interpolate(&info);
         }},
        {"from", [&] { state.CopyFrom(nullptr); }},
        {"colorIdx >= 0 && colorIdx <= 3", [&] { EXPECT_EQ(image.GetColor(4), 0u); }},
        {"colorIdx >= 0 && colorIdx <= 3", [&] { EXPECT_EQ(image.GetColor(-1), 0u); }},
        {"tableIndex != E_NONE",
         [&] {
             RotationState from;
             RotationState target;
             RotationState rotated;
             // Only the angle is asked to move, so the missing curve is reported once and the
             // angle stays 0 instead of heading for 90.
             rotated.GetStateProperties().m_mask = 0x2;
             rotated.GetRotationProperties().m_angle = 90.0f;
             const InterpolationInfo info{0.5f, InterpolationTables::E_NONE, &from, &rotated};
             target.Interpolate(&info);
             EXPECT_EQ(target.GetRotationProperties().m_angle, 0.0f);
         }},
    };
    for (const auto& c : cases) {
        // Emptied before each call, because each one must make exactly one report.
        m_asserts.Clear();
        c.call();
        ASSERT_EQ(m_asserts.GetReports().size(), 1u) << c.expression;
        EXPECT_EQ(m_asserts.GetReports()[0].m_expression, c.expression);
    }
    EXPECT_TRUE(state.GetRect() == (Rect{1, 2, 3, 4}));
    EXPECT_EQ(image.GetColor(3), 0x12345678u);
}

TEST_F(KelstStateTest, ATextStateBlendsItsFieldsUnderTheTextMask)
{
    TextState from, to, blended;
    // The text fields have a mask of their own beside the base state's; both are read from the to
    // state.
    to.m_textMask = 0x1 | 0x4 | 0x8;
    to.GetStateProperties().m_mask = 0x1 | 0x8;
    from.m_fontHeight = 10.0f;
    to.m_fontHeight = 20.0f;
    // Line heights 10 and 30.
    to.m_lineSpacing = 10;
    from.GetStateProperties().m_color = 0x80FFFFFFu;
    to.GetStateProperties().m_color = 0x80FFFFFFu;
    from.m_shadowColor = 0x00000000u;
    to.m_shadowColor = 0xFF0000C8u;
    from.m_shadowOffsetX = -4;
    to.m_shadowOffsetX = 4;
    to.m_shadowOffsetY = 6;
    to.m_tracking = 100;
    const InterpolationInfo ii = Info(0.5f, InterpolationTables::E_LINEAR, from, to);
    blended.Interpolate(&ii);
    EXPECT_EQ(blended.m_fontHeight, 15.0f);
    // What is blended is the line height, font height plus spacing: halfway between 10 and 30 is
    // 20. Taking off the blended font height of 15 leaves a spacing of 5.
    EXPECT_EQ(blended.m_lineSpacing, 20 - 15);
    EXPECT_EQ(blended.m_shadowColor & 0xFFu, 100u);
    // The shadow's alpha is the state colour's.
    EXPECT_EQ(blended.m_shadowColor >> 24, 0x80u);
    EXPECT_EQ(blended.m_shadowOffsetX, 0);
    // Not under the mask: the from values.
    EXPECT_EQ(blended.m_shadowOffsetY, 0);
    EXPECT_EQ(blended.m_tracking, 0);
    blended.Reset();
    EXPECT_EQ(blended.m_fontHeight, 10.0f);
    EXPECT_EQ(blended.m_shadowColor, 0xFFFFFFFFu);
}

// Rich text states: command lists made alike, reset and blended.
class KelstRichTextStateTest : public KelstStateTest {
protected:
    // Lists the type values of a state's commands in order, so that two lists compare in one
    // expectation, length included.
    static std::vector<Int32> Types(const RichTextState& state)
    {
        std::vector<Int32> types;
        for (UInt32 i = 0; i < state.GetCommandCount(); ++i)
            types.push_back(state.GetCommand(i)->GetType().GetValue());
        return types;
    }
    // Appends commands made by the factory singleton, so the fixture's factories must be in place
    // first.
    void Fill(RichTextState* state, std::initializer_list<Int32> types)
    {
        for (Int32 type : types)
            state->AddCommand(Factory::GetSingleton()->CreateTextCommand(TextCommandType(type)));
    }
    // The cast is unchecked: the caller must know that the command at this index is a colour.
    static ColorTextCommand* ColorAt(const RichTextState& state, UInt32 i)
    {
        return static_cast<ColorTextCommand*>(state.GetCommand(i));
    }

    // Declared before the factories, which are given its address.
    kelst_test::TextureRecord m_textures;
    kelst_test::LibraryFactories m_factories{&m_textures};
};

TEST_F(KelstRichTextStateTest, CopyMakesTheListOfTheSourcesTypesAndLength)
{
    RichTextState source, target;
    Fill(&source, {TextCommandType::COLOR, TextCommandType::TEXT_STRING, TextCommandType::BOLD});
    // Against the source this list agrees at 0 and 2, differs at 1 and is two commands too long,
    // so the copy has to replace, keep and shorten.
    Fill(&target, {TextCommandType::COLOR, TextCommandType::OPACITY, TextCommandType::BOLD, TextCommandType::TRACKING,
                   TextCommandType::TEXT_STRING});
    ColorAt(source, 0)->m_color = {1, 2, 3};
    static_cast<TextStringTextCommand*>(source.GetCommand(1))->m_characterCount = 9;
    target.CopyFrom(&source);
    EXPECT_EQ(Types(target), Types(source));
    EXPECT_EQ(ColorAt(target, 0)->m_color.m_blue, 3);
    EXPECT_EQ(static_cast<TextStringTextCommand*>(target.GetCommand(1))->m_characterCount, 9);

    // Reset leaves the string's run alone.
    target.Reset();
    // Reset puts the commands' values back and keeps the list itself, so the colour is still found
    // at index 0.
    EXPECT_EQ(ColorAt(target, 0)->m_color.m_blue, 0xFF);
    EXPECT_EQ(static_cast<TextStringTextCommand*>(target.GetCommand(1))->m_characterCount, 9);
}

TEST_F(KelstRichTextStateTest, BlendingFollowsTheListsCurveAndRefusesAMismatchedPair)
{
    RichTextState from, to, blended;
    Fill(&from, {TextCommandType::INTERPOLATION, TextCommandType::COLOR, TextCommandType::COLOR});
    Fill(&to, {TextCommandType::INTERPOLATION, TextCommandType::COLOR, TextCommandType::BOLD,
               TextCommandType::TEXT_STRING});
    // Filled with four commands that fit neither list, to show that the result takes its types and
    // its length of three from the from state.
    Fill(&blended, {TextCommandType::BOLD, TextCommandType::BOLD, TextCommandType::BOLD, TextCommandType::BOLD});
    // The interpolation command sets the curve for the colours after it and overrides the linear
    // curve passed in below. At 0.5 the sine gives about 0.707, so red lands near 141 and not at
    // 100.
    static_cast<InterpolationTextCommand*>(to.GetCommand(0))->m_value = InterpolationTables::E_SIN;
    ColorAt(from, 1)->m_color = {0, 0, 0};
    ColorAt(to, 1)->m_color = {200, 0, 0};
    ColorAt(from, 2)->m_color = {7, 8, 9};

    const InterpolationInfo ii = Info(0.5f, InterpolationTables::E_LINEAR, from, to);
    blended.Interpolate(&ii);
    EXPECT_EQ(Types(blended), (std::vector<Int32>{TextCommandType::INTERPOLATION, TextCommandType::COLOR,
                                                  TextCommandType::COLOR}));
    InterpolationRecord sin{0.5f, InterpolationTables::E_SIN};
    EXPECT_EQ(ColorAt(blended, 1)->m_color.m_red, Tables().Interpolate(UInt8(0), UInt8(200), sin));
    // Colour against Bold: reported, the from value kept.
    EXPECT_TRUE(m_asserts.Has("fromState->GetCommand(i)->GetType() == toState->GetCommand(i)->GetType()"));
    // The mismatch stops only this pair: the colour keeps the from value, while the pair before it
    // was blended.
    EXPECT_EQ(ColorAt(blended, 2)->m_color.m_green, 8);
}

}  // namespace
