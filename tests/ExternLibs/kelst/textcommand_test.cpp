// The text commands: the style each sets, the commands a list holds to no
// purpose, the type marks of a walk, and the interpolation of a list on its
// curves.
#include "ExternLibs/kelst/Include/Common/kelst/textcommand.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/factory.h"
#include "ExternLibs/kelst/Include/Common/kelst/interpolationtables.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

using namespace kelst;

namespace {

// Builds one command by its type number. The factory lives just for this call, so the command must
// not depend on it, and the caller owns the result. A number with no creator gives a null pointer.
std::unique_ptr<TextCommand> Make(Int32 type)
{
    TextCommandFactory factory;
    return std::unique_ptr<TextCommand>(factory.CreateTextCommand(TextCommandType(type)));
}

// The cast is unchecked, so T must be the class the factory makes for that type number; a mismatch
// would read and write the wrong fields. Ownership moves from the base pointer to the typed one
// through release.
template <class T>
std::unique_ptr<T> MakeAs(Int32 type)
{
    return std::unique_ptr<T>(static_cast<T*>(Make(type).release()));
}

TEST(KelstTextCommands, EveryTypeHasACreatorWithItsDefaultAndOthersNone)
{
    // Must exist before the call with type 16, so that a complaint about the unknown type is
    // recorded here.
    kelst_test::RecordingAssertManager asserts;
    for (Int32 type = 0; type < 16; ++type) {
        std::unique_ptr<TextCommand> command = Make(type);
        // Stops the test on null, since the next line dereferences the command.
        ASSERT_NE(command, nullptr) << type;
        EXPECT_EQ(command->GetType().GetValue(), type);
    }
    // The creators cover 0 to 15, which makes 16 the first number past them.
    EXPECT_EQ(Make(16), nullptr);

    // The defaults, and Reset back to them.
    auto color = MakeAs<ColorTextCommand>(TextCommandType::COLOR);
    auto height = MakeAs<FontHeightTextCommand>(TextCommandType::FONT_HEIGHT);
    auto area = MakeAs<AreaInstanceTextCommand>(TextCommandType::AREA_INSTANCE);
    EXPECT_EQ(color->m_color.m_green, 0xFF);
    EXPECT_EQ(MakeAs<OpacityTextCommand>(TextCommandType::OPACITY)->m_opacity, 0xFF);
    EXPECT_EQ(area->m_value, 1);
    EXPECT_EQ(area->m_value2, 1.0f);
    // A height other than the default, so that getting 10 back proves Reset wrote it.
    height->m_fontHeight = 3.0f;
    height->Reset();
    EXPECT_EQ(height->m_fontHeight, 10.0f);
}

// One layout record takes all the commands in turn, so each expectation also shows that the
// earlier settings survived.
TEST(KelstTextCommands, EachPropertySetsItsPartOfTheStyle)
{
    TextInfo info;
    info.m_color = 0x80102030u;
    info.m_shadowColor = 0x40405060u;

    auto color = MakeAs<ColorTextCommand>(TextCommandType::COLOR);
    // Red, green, blue. Red lands in the lowest byte, so 1, 2, 3 become 030201 under the alpha 80.
    color->m_color = {0x01, 0x02, 0x03};
    EXPECT_TRUE(color->Apply(&info));
    // The colour bytes change; the alpha stays.
    EXPECT_EQ(info.m_color, 0x80030201u);

    auto opacity = MakeAs<OpacityTextCommand>(TextCommandType::OPACITY);
    // Opacity replaces the alpha of both the text and the shadow colour: 80 and 40 each become 7F,
    // and the colour bytes below stay.
    opacity->m_opacity = 0x7F;
    opacity->Apply(&info);
    EXPECT_EQ(info.m_color, 0x7F030201u);
    EXPECT_EQ(info.m_shadowColor, 0x7F405060u);

    auto height = MakeAs<FontHeightTextCommand>(TextCommandType::FONT_HEIGHT);
    // The height is cut to a whole number, not rounded: 12.9 gives 12.
    height->m_fontHeight = 12.9f;
    height->Apply(&info);
    EXPECT_EQ(info.m_fontHeight, 12);

    auto italic = MakeAs<ItalicTextCommand>(TextCommandType::ITALIC);
    italic->m_on = true;
    italic->Apply(&info);
    EXPECT_TRUE(info.HasStyle(TextInfo::STYLE_ITALIC));
    EXPECT_FALSE(info.HasStyle(TextInfo::STYLE_BOLD));

    auto run = MakeAs<TextStringTextCommand>(TextCommandType::TEXT_STRING);
    // Applying a run moves the text position by its character count without looking at any text,
    // so two applications of 5 reach 10.
    run->m_characterCount = 5;
    run->Apply(&info);
    run->Apply(&info);
    EXPECT_EQ(info.m_position, 10u);
}

// ApplyIfChanged returns true when the command changes nothing. In the first case the second red
// finds red already set. In the second case the sine curve raises the flag, so the same red counts
// again, because it now belongs to a different curve. Runs are not redundant in these lists even
// when repeated, as each moves the position.
TEST(KelstTextCommands, ARepeatedValueIsRedundantUnlessANewCurveCameBefore)
{
    auto red = MakeAs<ColorTextCommand>(TextCommandType::COLOR);
    red->m_color = {0xFF, 0, 0};
    auto five = MakeAs<TextStringTextCommand>(TextCommandType::TEXT_STRING);
    five->m_characterCount = 5;
    auto sine = MakeAs<InterpolationTextCommand>(TextCommandType::INTERPOLATION);
    sine->m_value = InterpolationTables::E_SIN;

    struct Case {
        const char* m_what;
        // Borrowed pointers: the same command object may stand in a list several times, while the
        // unique pointers above keep ownership.
        std::vector<const TextCommand*> m_list;
        std::vector<bool> m_redundant;
    };
    const Case cases[] = {
        {"colour, run, colour, run", {red.get(), five.get(), red.get(), five.get()}, {false, false, true, false}},
        {"a curve between", {red.get(), sine.get(), red.get(), five.get()}, {false, false, false, false}},
        {"the same curve twice", {sine.get(), sine.get(), five.get()}, {false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_what);
        TextInfo info;
        // Carried from call to call through one list, as the record is. Both start fresh for each
        // case, or a style left by the previous list would make a first command look redundant.
        bool interpolationChanged = false;
        for (size_t i = 0; i < c.m_list.size(); ++i)
            EXPECT_EQ(c.m_list[i]->ApplyIfChanged(&info, &interpolationChanged), c.m_redundant[i]) << i;
    }
}

TEST(KelstTextCommands, ATypeMarkedTwiceBeforeARunIsSeenAgain)
{
    auto bold = MakeAs<BoldTextCommand>(TextCommandType::BOLD);
    auto offset = MakeAs<OffsetXTextCommand>(TextCommandType::OFFSET_X);
    auto run = MakeAs<TextStringTextCommand>(TextCommandType::TEXT_STRING);
    auto area = MakeAs<AreaInstanceTextCommand>(TextCommandType::AREA_INSTANCE);
    // MarkType returns whether the type was already in this set, then adds it. Here bold gives
    // false, then true. The inline area drops the offset but keeps bold, so bold is still seen
    // while the offset counts as new.
    TextCommandTypeSet seen = 0;
    EXPECT_FALSE(bold->MarkType(&seen));
    EXPECT_TRUE(bold->MarkType(&seen));
    // An inline area forgets only the offsets and the curve.
    EXPECT_FALSE(offset->MarkType(&seen));
    EXPECT_FALSE(area->MarkType(&seen));
    EXPECT_TRUE(bold->MarkType(&seen));
    EXPECT_FALSE(offset->MarkType(&seen));
    // A run forgets every property; a second run in a row is seen.
    EXPECT_FALSE(run->MarkType(&seen));
    EXPECT_TRUE(run->MarkType(&seen));
    EXPECT_FALSE(bold->MarkType(&seen));
}

// An inline area whose area is absent (cut, or of a package not loaded)
// has nothing to time and says nothing, however many frames it is updated.
TEST(KelstTextCommands, AnInlineAreaWithoutAnAreaSaysNothingOnUpdate)
{
    kelst_test::RecordingAssertManager asserts;
    auto absent = MakeAs<AreaInstanceTextCommand>(TextCommandType::AREA_INSTANCE);
    // Drops whatever was reported while the command was being made, so that the check below judges
    // the updates alone.
    asserts.Clear();
    for (UInt32 frame = 0; frame < 60; ++frame)
        absent->Update(frame * 16, 16);
    EXPECT_TRUE(asserts.GetReports().empty());
}

// The curve tables are a shared instance that Interpolate reads, so they must exist before a test
// body runs. The constructor and destructor give each test its own set.
class KelstTextInterpolation : public ::testing::Test {
protected:
    KelstTextInterpolation() { InterpolationTables::Create(); }
    ~KelstTextInterpolation() override { InterpolationTables::Destroy(); }
};

TEST_F(KelstTextInterpolation, ACurveCommandSetsTheCurveOfTheCommandsAfterIt)
{
    auto linear = MakeAs<InterpolationTextCommand>(TextCommandType::INTERPOLATION);
    auto sine = MakeAs<InterpolationTextCommand>(TextCommandType::INTERPOLATION);
    sine->m_value = InterpolationTables::E_SIN;
    auto from = MakeAs<ColorTextCommand>(TextCommandType::COLOR);
    auto to = MakeAs<ColorTextCommand>(TextCommandType::COLOR);
    from->m_color = {0, 0, 0};
    to->m_color = {200, 100, 0};
    auto blended = MakeAs<ColorTextCommand>(TextCommandType::COLOR);
    auto curve = MakeAs<InterpolationTextCommand>(TextCommandType::INTERPOLATION);

    // The fields are the fraction, the curve in force, and the pair to blend between. The curve
    // command takes its curve from the second of the pair, here the sine.
    TextCommandInterpolation params = {0.25f, InterpolationTables::E_LINEAR, linear.get(), sine.get()};
    curve->Interpolate(&params);
    EXPECT_EQ(params.m_curve, UInt32(InterpolationTables::E_SIN));
    // The curve command keeps its own value.
    EXPECT_EQ(curve->m_value, 0);
    // The same parameters go on to the colours, so the curve just stored in them governs this
    // blend. A fresh set would lose it.
    params.m_from = from.get();
    params.m_to = to.get();
    blended->Interpolate(&params);
    const InterpolationRecord sin = {0.25f, InterpolationTables::E_SIN};
    EXPECT_EQ(blended->m_color.m_red, InterpolationTables::Get()->Interpolate(UInt8(0), UInt8(200), sin));
    // A linear blend would give 0 + 0.25 * 200 = 50, so any other value shows that the sine was
    // used.
    EXPECT_NE(blended->m_color.m_red, 50);

    // With no curve the from value is taken as it is.
    params.m_curve = InterpolationTables::E_NONE;
    // The target still holds the red of the sine blend, so a result of 0 shows that the from value
    // was written over it.
    blended->Interpolate(&params);
    EXPECT_EQ(blended->m_color.m_red, 0);
}

// Blending tracking with an offset has no meaning, so the from value of 40 is copied whole, with
// no half step towards the other command, and the mismatch is reported.
TEST_F(KelstTextInterpolation, APairOfDifferentTypesKeepsTheFromValue)
{
    kelst_test::RecordingAssertManager asserts;
    auto from = MakeAs<TrackingTextCommand>(TextCommandType::TRACKING);
    from->m_tracking = 40;
    auto other = MakeAs<OffsetXTextCommand>(TextCommandType::OFFSET_X);
    auto blended = MakeAs<TrackingTextCommand>(TextCommandType::TRACKING);
    TextCommandInterpolation params = {0.5f, InterpolationTables::E_LINEAR, from.get(), other.get()};
    blended->Interpolate(&params);
    EXPECT_EQ(blended->m_tracking, 40);
    EXPECT_FALSE(asserts.GetReports().empty());
}

}  // namespace
