/*
 * Checks the display stack, which keeps separate stacks for label, material, colour and mask mode.
 * A push starts a level as a copy of the one below, changes then touch the top level, and a pop
 * brings the earlier values back. The mask tests also follow the depth, which drops by a step when
 * a mask is set and switches to the mask's own depth while the mask is used. Misuse is observed
 * through recorded assert reports, so a test can go on after a refused call and check what state
 * was kept.
 */
#include "ExternLibs/kelst/Include/Common/kelst/displaystack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using kelst::DisplayStack;

// Members are built in order and destroyed in reverse, so the recorder is there before the stack
// is constructed and outlives it.
struct DisplayStackTest : ::testing::Test {
    kelst_test::RecordingAssertManager m_asserts;
    DisplayStack m_stack;
};

TEST_F(DisplayStackTest, StartsAt640By480WithoutOffsetAndOpaqueWhite)
{
    EXPECT_EQ(m_stack.GetDisplayWidth(), 640);
    EXPECT_EQ(m_stack.GetDisplayHeight(), 480);
    EXPECT_EQ(m_stack.GetDisplayOffsetX(), 0);
    EXPECT_EQ(m_stack.GetDisplayOffsetY(), 0);
    EXPECT_EQ(m_stack.GetColor(), 0xFFFFFFFFu);
    // Nine pushes climb from level 0 to level 9, the last of the ten, so none of them may report.
    for (int i = 0; i < 9; ++i) {
        m_stack.PushColor();
        EXPECT_EQ(m_stack.GetColor(), 0xFFFFFFFFu) << i;
    }
    EXPECT_TRUE(m_stack.IsChanged());
    EXPECT_FLOAT_EQ(m_stack.GetDepth(), 1.0f);
    for (kelst::UInt32 i = 0; i < DisplayStack::NB_RENDER_CACHE; ++i)
        EXPECT_EQ(m_stack.GetRenderCache(i), 0xFFFFFFFFu);
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

TEST_F(DisplayStackTest, UsingTheMaskOnALevelWithoutOneChangesNothing)
{
    // A new stack reads as changed, so the flag has to be cleared before it can show that the call
    // did nothing.
    m_stack.ClearChanged();
    // Mode 2 uses a mask that mode 1 must have set earlier on this level; without that the mode
    // stays 0.
    m_stack.SetMaskMode(2);
    EXPECT_EQ(m_stack.GetMaskMode(), 0);
    EXPECT_FLOAT_EQ(m_stack.GetDepth(), 1.0f);
    EXPECT_FALSE(m_stack.IsChanged());
}

TEST_F(DisplayStackTest, SettingTheMaskLowersTheDepthByTheLevelsStep)
{
    m_stack.SetMaskMode(1);
    // The step at level 0 is 0.01, so the depth goes from 1.0 to 0.99 while the mask keeps the 1.0
    // it was set at.
    EXPECT_FLOAT_EQ(m_stack.GetDepth(), 0.99f);
    EXPECT_FLOAT_EQ(m_stack.GetMaskDepth(), 1.0f);

    DisplayStack inner;
    // One level up the step is half as large, 0.005, and setting a mask there gives 1.0 - 0.005 =
    // 0.995.
    inner.PushMaskMode();
    inner.SetMaskMode(1);
    EXPECT_FLOAT_EQ(inner.GetDepthStep(), 0.005f);
    EXPECT_FLOAT_EQ(inner.GetDepth(), 0.995f);
}

TEST_F(DisplayStackTest, UsingTheMaskPlacesPrimitivesAtTheMaskDepth)
{
    m_stack.SetMaskMode(1);
    m_stack.SetMaskMode(2);
    EXPECT_EQ(m_stack.GetMaskMode(), 2);
    EXPECT_FLOAT_EQ(m_stack.GetDepth(), 1.0f);
    // Leaving the mask returns to the lowered depth, not to 1.0: the step taken when the mask was
    // set stays taken.
    m_stack.SetMaskMode(0);
    EXPECT_FLOAT_EQ(m_stack.GetDepth(), 0.99f);
}

TEST_F(DisplayStackTest, PushingAndPoppingAMaskLevelSavesAndRestoresTheDepth)
{
    m_stack.SetMaskMode(1);
    m_stack.SetMaskMode(2);  // depth 0.99, mask depth 1.0
    m_stack.PushMaskMode();
    EXPECT_EQ(m_stack.GetMaskModeDepth(), 1);
    EXPECT_EQ(m_stack.GetMaskMode(), 2);
    EXPECT_FLOAT_EQ(m_stack.GetDepthStep(), 0.005f);
    m_stack.PopMaskMode();
    EXPECT_EQ(m_stack.GetMaskModeDepth(), 0);
    EXPECT_FLOAT_EQ(m_stack.GetDepthStep(), 0.01f);
    // Mode 2 was in force again after the pop, so the depth it hides is read by switching to mode
    // 0. The 0.99 shows that the level kept its own value across the push.
    m_stack.SetMaskMode(0);
    EXPECT_FLOAT_EQ(m_stack.GetDepth(), 0.99f);
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

TEST_F(DisplayStackTest, ColourMultiplyScalesEachByteAndShiftsBy8)
{
    struct Case {
        kelst::UInt32 m_current;
        kelst::UInt32 m_by;
        kelst::UInt32 m_result;
    };
    // Each byte becomes a * b >> 8, with no carry between bytes. 255 * 255 >> 8 is 254, so even
    // white times white loses one step, and 255 * 0x80 >> 8 is 0x7F.
    const Case cases[] = {
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFEFEFEFEu},
        {0xFFFFFFFFu, 0x80402000u, 0x7F3F1F00u},
        {0xFFFFFFFFu, 0x00FFFFFFu, 0x00FEFEFEu},
    };
    for (const Case& c : cases) {
        DisplayStack stack;
        // A new stack is already white, and multiplying by white would darken it to 0xFEFEFEFE
        // before the real step.
        if (c.m_current != 0xFFFFFFFFu)
            stack.MultiplyColor(c.m_current);
        stack.MultiplyColor(c.m_by);
        EXPECT_EQ(stack.GetColor(), c.m_result) << std::hex << c.m_by;
    }
    m_stack.PushColor();
    m_stack.MultiplyColor(0x80808080u);
    m_stack.PopColor();
    EXPECT_EQ(m_stack.GetColor(), 0xFFFFFFFFu);
}

TEST_F(DisplayStackTest, APushCopiesTheLevelBelow)
{
    const kelst::WideString text = u"OK";
    int owner = 0;
    // The checks compare addresses, so they show that the same text and owner come back, not just
    // equal ones.
    m_stack.SetLabel({&text, nullptr, &owner});
    m_stack.PushLabel();
    EXPECT_EQ(m_stack.GetLabel().m_text, &text);
    m_stack.SetLabel({});
    m_stack.PopLabel();
    EXPECT_EQ(m_stack.GetLabel().m_text, &text);
    EXPECT_EQ(m_stack.GetLabel().m_owner, &owner);

    // Any distinct non-null address will do here, since the test just compares the pointer.
    kelst::Material* material = reinterpret_cast<kelst::Material*>(&m_stack);
    m_stack.SetMaterial(material);
    m_stack.PushMaterial();
    EXPECT_EQ(m_stack.GetMaterial(), material);
    m_stack.SetMaterial(nullptr);
    m_stack.PopMaterial();
    EXPECT_EQ(m_stack.GetMaterial(), material);
}

// Every stack stops at its ten levels: a push at the top level or a pop at
// the bottom reports and is ignored, so the top stays what it was.
TEST_F(DisplayStackTest, PushesBeyondTheTopAndPopsAtTheBottomReportAndAreIgnored)
{
    using Value = std::uintptr_t;
    // Member pointers let one loop drive all four stacks, and reading the top as an integer makes
    // pointers, colours and modes comparable alike.
    struct Case {
        const char* m_name;
        bool (DisplayStack::*m_push)();
        void (DisplayStack::*m_pop)();
        std::function<void(DisplayStack&)> m_markTop;
        std::function<Value(const DisplayStack&)> m_readTop;
        std::string m_pushReport;
        std::string m_popReport;
    };
    const Case cases[] = {
        {"label", &DisplayStack::PushLabel, &DisplayStack::PopLabel, [](DisplayStack& s) { s.SetLabel({nullptr, nullptr, &s}); },
         [](const DisplayStack& s) { return reinterpret_cast<Value>(s.GetLabel().m_owner); }, "m_currentLabel < MAX_STACK-1",
         "m_currentLabel > 0"},
        {"material", &DisplayStack::PushMaterial, &DisplayStack::PopMaterial,
         [](DisplayStack& s) { s.SetMaterial(reinterpret_cast<kelst::Material*>(&s)); },
         [](const DisplayStack& s) { return reinterpret_cast<Value>(s.GetMaterial()); },
         "m_currentMaterial < MAX_STACK-1", "m_currentMaterial > 0"},
        {"colour", &DisplayStack::PushColor, &DisplayStack::PopColor,
         [](DisplayStack& s) { s.MultiplyColor(0x80808080u); },
         [](const DisplayStack& s) { return Value(s.GetColor()); }, "m_currentColor < MAX_STACK-1",
         "m_currentColor > 0"},
        {"mask", &DisplayStack::PushMaskMode, &DisplayStack::PopMaskMode,
         [](DisplayStack& s) { s.SetMaskMode(1); },
         [](const DisplayStack& s) { return Value(s.GetMaskMode()); }, "m_currentMaskMode < MAX_STACK-1",
         "m_currentMaskMode > 0"},
    };
    for (const Case& c : cases) {
        DisplayStack stack;
        // The recorder is shared by all cases, so it is emptied to let the counts of 1 and 2 below
        // hold for each.
        m_asserts.Clear();
        const Value bottom = c.m_readTop(stack);
        (stack.*c.m_pop)();
        ASSERT_EQ(m_asserts.GetReports().size(), 1u) << c.m_name;
        EXPECT_EQ(m_asserts.GetReports()[0].m_expression, c.m_popReport) << c.m_name;
        for (int i = 0; i < 9; ++i)
            (stack.*c.m_push)();
        c.m_markTop(stack);
        const Value top = c.m_readTop(stack);
        // If the mark equalled the bottom value, the later checks could not tell the levels apart.
        // For colour the mark is 0x7F7F7F7F against white.
        ASSERT_NE(top, bottom) << c.m_name;
        EXPECT_FALSE((stack.*c.m_push)()) << c.m_name;
        ASSERT_EQ(m_asserts.GetReports().size(), 2u) << c.m_name;
        EXPECT_EQ(m_asserts.GetReports()[1].m_expression, c.m_pushReport) << c.m_name;
        EXPECT_EQ(c.m_readTop(stack), top) << c.m_name;
        // Nine pops undo the nine accepted pushes. Had the refused push counted, they would end at
        // level 1 instead of the bottom.
        for (int i = 0; i < 9; ++i)
            (stack.*c.m_pop)();
        EXPECT_EQ(c.m_readTop(stack), bottom) << c.m_name;
        // Still the two reports from the deliberate misuse, so the nine pops were all accepted.
        EXPECT_EQ(m_asserts.GetReports().size(), 2u) << c.m_name;
    }
}

TEST_F(DisplayStackTest, ResettingTheMaskAwayFromTheBottomReportsAndStillResets)
{
    m_stack.PushMaskMode();
    m_stack.SetMaskMode(1);
    // Before this call the level's step is 0.005 and the depth 0.995. The reset reports the level
    // but goes on, back to mode 0, depth 1.0 and the bottom level's step of 0.01.
    m_stack.ResetMaskMode();
    EXPECT_TRUE(m_asserts.Has("m_currentMaskMode == 0"));
    EXPECT_EQ(m_stack.GetMaskMode(), 0);
    EXPECT_FLOAT_EQ(m_stack.GetDepth(), 1.0f);
    EXPECT_FLOAT_EQ(m_stack.GetDepthStep(), 0.01f);
}

}  // namespace
