/*
 * Draws, measures, copies and updates widgets and compares what they did with exact expectations.
 * Three fixtures share the work: one logs the render and matrix calls of shapes and images as
 * strings, one collects the text runs handed to a recording font, and one reads an area's time
 * after a rich text update. The widgets find their surroundings through singletons such as the
 * DisplayStack, so a fixture creates these before the first call on a widget and destroys them in
 * TearDown. Failed engine assertions are recorded rather than fatal, which lets tests check both
 * their text and their absence.
 */
#include "ExternLibs/kelst/Include/Common/kelst/widget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/displaystack.h"
#include "ExternLibs/kelst/Include/Common/kelst/factory.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/font.h"
#include "ExternLibs/kelst/Include/Common/kelst/stringserver.h"
#include "ExternLibs/kelst/Include/Common/kelst/stringtable.h"
#include "ExternLibs/kelst/Include/Common/kelst/textcommand.h"
#include "ExternLibs/kelst/Include/Common/kelst/timingstrategymanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/interpolationtables.h"
#include "ExternLibs/kelst/Include/Common/kelst/material.h"
#include "ExternLibs/kelst/Include/Common/kelst/materialmanager.h"
#include "ExternLibs/kelst/support/kelst_files.h"
#include "ExternLibs/kelst/support/kelst_host.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace kelst;
using kelst_test::Address;
using kelst_test::CallLog;

// Shapes and images over recorders. A test builds a widget, clears m_log if earlier calls have
// filled it, draws, and then compares entries or counts them.
class KelstWidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DisplayStack::Create();
        MaterialManager::Create();
        InterpolationTables::Create();
        // 256 x 128; the source rectangle is a quarter of the width and half
        // of the height: u 0.25, v 0, spans 0.25 and 0.5.
        m_material.SetTexture(&m_texture);
        // A Rect lists xMin, xMax, yMin, yMax. On the 256 x 128 texture this gives u = 64 / 256 =
        // 0.25, a u span of 64 / 256 and a v span of 64 / 128, numbers the texture coordinate test
        // depends on.
        m_material.SetRect({64, 128, 0, 64});
        m_otherMaterial.SetTexture(&m_texture);
        m_otherMaterial.SetRect({0, 32, 0, 32});
        // The texture is no manager's: its reference counting is not
        // what these tests are about.
        m_asserts.Clear();
    }
    void TearDown() override
    {
        // The materials are members and outlive TearDown, so they let go of the texture here,
        // while the MaterialManager still exists.
        m_material.SetTexture(nullptr);
        m_otherMaterial.SetTexture(nullptr);
        InterpolationTables::Destroy();
        MaterialManager::Destroy();
        DisplayStack::Destroy();
    }

    // Returns a widget the caller has to own; the tests wrap it in a unique_ptr. The state is a
    // RectShapeState, which callers count on when they cast GetCurrentState back.
    static RectShape* Shape(Rect rect, UInt8 flags, UInt8 borderWidth)
    {
        RectShape* shape = new RectShape;
        RectShapeState* state = new RectShapeState;
        state->GetRectProperties().m_rect = rect;
        state->GetRectShapeProperties().m_borderWidth = borderWidth;
        shape->SetCurrentState(state);
        shape->GetProperties().m_flags = flags;
        return shape;
    }
    // The material may be null, and the image then starts without one. As with Shape, the caller
    // owns the result.
    Image* MakeImage(Rect rect, Material* material) const
    {
        Image* image = new Image;
        ImageState* state = new ImageState;
        state->GetRectProperties().m_rect = rect;
        image->SetCurrentState(state);
        image->SetMaterial(material);
        return image;
    }
    // An unchecked downcast, valid because MakeImage installs an ImageState. It returns a
    // reference, so changes made through it affect the next draw.
    static ImageState& StateOf(Image* image) { return *static_cast<ImageState*>(image->GetCurrentState()); }
    // The log between Begin and End of the first quad drawn.
    std::vector<std::string> BetweenBeginAndEnd() const
    {
        // If there is no Begin, the second search starts at the end and finds nothing, and the
        // test on begin keeps begin + 1 from stepping past the end. The result is then empty, just
        // as for a Begin directly followed by End.
        const auto begin = std::find(m_log.begin(), m_log.end(), "render 4");
        const auto end = std::find(begin, m_log.end(), "render 5");
        return begin == m_log.end() ? std::vector<std::string>{} : std::vector<std::string>(begin + 1, end);
    }
    std::string Reports() const
    {
        std::string all;
        for (const auto& report : m_asserts.GetReports())
            all += report.m_file + ": " + report.m_expression + "; ";
        return all;
    }
    // Counts whole entries, not prefixes, so an expected string has to carry its arguments and,
    // for vertices, the depth.
    long Count(const std::string& entry) const { return std::count(m_log.begin(), m_log.end(), entry); }
    // The depth as the vertex entries print it. It is read from the DisplayStack instead of being
    // written into the expectations, so these do not depend on its value.
    std::string Z() const { return std::to_string(long(DisplayStack::Get()->GetDepth())); }

    kelst_test::RecordingAssertManager m_asserts;
    // Declared ahead of the two recorders that keep its address, so it is constructed before them
    // and destroyed after them. m_textures stands before m_texture for the same reason.
    CallLog m_log;
    kelst_test::RecordingRender m_render{&m_log};
    kelst_test::RecordingMatrixStack m_matrices{&m_log};
    kelst_test::TextureRecord m_textures;
    kelst_test::CountingTexture m_texture{&m_textures, 256, 128};
    Material m_material;
    Material m_otherMaterial;
};

TEST_F(KelstWidgetTest, ARectShapeFillsWithTheModulatedColourAndFramesWithTheBorderColour)
{
    std::unique_ptr<RectShape> shape(Shape({10, 40, 20, 30}, RectShapeProperties::FLAG_BORDER | RectShapeProperties::FLAG_FILL, 2));
    RectShapeState& state = *static_cast<RectShapeState*>(shape->GetCurrentState());
    // Each channel comes out as if multiplied by FF with the low eight bits dropped: 80 * FF =
    // 7F80 gives 7F, and FF * FF = FE01 gives FE, hence 7FFEFEFE below. The border colour is
    // expected unchanged.
    state.GetStateProperties().m_color = 0x80FFFFFFu;
    state.GetRectShapeProperties().m_borderColor = 0xFF00FF00u;
    shape->GetProperties().m_blendMode = 17;
    shape->Draw();

    const std::string z = Z();
    // The matrix is moved to the rectangle's corner (10, 20) before Begin, so the vertices that
    // follow are relative to that corner.
    const std::vector<std::string> opening(m_log.begin(), m_log.begin() + 6);
    EXPECT_EQ(opening, (std::vector<std::string>{"render 12 7", "render 2 17", "render 1 0", "matrix push",
                                                 "matrix translate 10 20 0", "render 4"}));
    // The fill is drawn inside the border: 30 x 10 less 2 on each side runs from (2, 2) to (28,
    // 8). Ten entries make up the quad: the null material, four pairs of position and colour, and
    // the closing entry.
    const std::vector<std::string> fill(m_log.begin() + 6, m_log.begin() + 16);
    EXPECT_EQ(fill, (std::vector<std::string>{"render 10 null", "render 13 0 2 2 " + z, "render 14 0 7FFEFEFE",
                                              "render 13 1 28 2 " + z, "render 14 1 7FFEFEFE", "render 13 2 28 8 " + z,
                                              "render 14 2 7FFEFEFE", "render 13 3 2 8 " + z, "render 14 3 7FFEFEFE",
                                              "render 11"}));
    // The right strip, second of four, in the border colour.
    const auto right = std::find(m_log.begin() + 16, m_log.end(), "render 13 0 28 2 " + z);
    // This strip takes x from 28 on and y from 2 to 8, leaving the corners to the top and bottom
    // strips. Each vertex has two entries, so right + 1 is the first colour and right + 6 the
    // position of vertex 3.
    ASSERT_NE(right, m_log.end());
    EXPECT_EQ(*(right + 1), "render 14 0 FF00FF00");
    EXPECT_EQ(*(right + 6), "render 13 3 28 8 " + z);
    // One fill and four border strips, each selecting the null material for itself.
    EXPECT_EQ(Count("render 11"), 5);
    EXPECT_EQ(Count("render 10 null"), 5);
    EXPECT_EQ(m_log.back(), "matrix pop");
    EXPECT_EQ(m_log[m_log.size() - 2], "render 5");
    EXPECT_TRUE(m_asserts.GetReports().empty()) << Reports();
}

TEST_F(KelstWidgetTest, ABorderOfWidthZeroStillEmitsFourQuadsAndNoFlagsEmitNothing)
{
    std::unique_ptr<RectShape> thin(Shape({0, 10, 0, 10}, RectShapeProperties::FLAG_BORDER, 0));
    thin->Draw();
    EXPECT_EQ(Count("render 11"), 4);
    EXPECT_EQ(Count("render 13 0 0 0 " + Z()), 1);  // the top strip has no height

    m_log.clear();
    std::unique_ptr<RectShape> bare(Shape({0, 10, 0, 10}, 0, 3));
    bare->Draw();
    EXPECT_TRUE(BetweenBeginAndEnd().empty());
    // An empty list alone would also result from a draw that never began, so Begin and End are
    // counted separately.
    EXPECT_EQ(Count("render 4"), 1);
    EXPECT_EQ(Count("render 5"), 1);
}

TEST_F(KelstWidgetTest, OnlyAnAngleBeyondTheSinglePrecisionEpsilonRotates)
{
    const struct {
        Float32 angle;
        bool rotates;
    } cases[] = {{0.0f, false}, {1.1920929e-07f, false}, {-1.1920929e-07f, false}, {2.5e-07f, true}, {-30.0f, true}};
    for (const auto& c : cases) {
        std::unique_ptr<RectShape> shape(Shape({0, 10, 0, 10}, RectShapeProperties::FLAG_BORDER, 1));
        static_cast<RectState*>(shape->GetCurrentState())->GetRotationProperties().m_angle = c.angle;
        std::unique_ptr<Image> image(MakeImage({0, 10, 0, 10}, &m_material));
        StateOf(image.get()).GetRotationProperties().m_angle = c.angle;
        m_log.clear();
        shape->Draw();
        image->Draw();
        const long rotations = std::count_if(m_log.begin(), m_log.end(), [](const std::string& entry) {
            return entry.rfind("matrix rotate", 0) == 0;
        });
        // One rotation comes from the shape and one from the image, which shows that both kinds
        // apply the same limit.
        EXPECT_EQ(rotations, c.rotates ? 2 : 0) << c.angle;
    }
}

TEST_F(KelstWidgetTest, AnImageDrawsTheDisplayStacksMaterialEvenWithoutItsOwn)
{
    // The stack's material wins in both rounds: with an own material it replaces it, and with none
    // it stands in for it.
    for (Material* own : {&m_material, static_cast<Material*>(nullptr)}) {
        std::unique_ptr<Image> image(MakeImage({0, 10, 0, 10}, own));
        DisplayStack::Get()->SetMaterial(&m_otherMaterial);
        m_log.clear();
        image->Draw();
        EXPECT_EQ(Count("render 10 " + Address(&m_otherMaterial)), 1);
        EXPECT_EQ(Count("render 11"), 1);
        // Cleared so that the image after the loop really has no material from either source.
        DisplayStack::Get()->SetMaterial(nullptr);
    }
    // Neither: nothing at all, and nothing reported.
    std::unique_ptr<Image> bare(MakeImage({0, 10, 0, 10}, nullptr));
    m_log.clear();
    bare->Draw();
    EXPECT_TRUE(m_log.empty());
    EXPECT_TRUE(m_asserts.GetReports().empty()) << Reports();
}

TEST_F(KelstWidgetTest, AnImageQuadCarriesItsCornerColoursAndTextureCoordinates)
{
    std::unique_ptr<Image> image(MakeImage({5, 25, 7, 17}, &m_material));
    ImageState& state = StateOf(image.get());
    // Colour 1 belongs to vertex 1, the top right corner. It is modulated like a shape's colour,
    // 80FF0000 to 7FFE0000, while the three corners left at their defaults give FEFEFEFE.
    state.GetImageProperties().m_colors[1] = 0x80FF0000u;
    image->GetProperties().m_uAddressing = 2;
    image->GetProperties().m_vAddressing = 1;
    image->Draw();
    const std::string z = Z();
    // Vertices run round the quad from the top left, and positions, colours and texture
    // coordinates are sent as three groups of four. A shape, in contrast, alternates position and
    // colour.
    const std::vector<std::string> expected = {
        "render 12 6", "render 2 0", "render 3 2 1", "render 1 0", "matrix push", "matrix translate 5 7 0", "render 4",
        "render 10 " + Address(&m_material), "render 13 0 0 0 " + z, "render 13 1 20 0 " + z, "render 13 2 20 10 " + z,
        "render 13 3 0 10 " + z, "render 14 0 FEFEFEFE", "render 14 1 7FFE0000", "render 14 2 FEFEFEFE",
        "render 14 3 FEFEFEFE", "render 15 0 0.250 0.000", "render 15 1 0.500 0.000", "render 15 2 0.500 0.500",
        "render 15 3 0.250 0.500", "render 11", "render 5", "matrix pop"};
    EXPECT_EQ(m_log, expected);

    // Flipped along u: from the span's end back to the start.
    state.GetImageProperties().m_flipU = true;
    m_log.clear();
    image->Draw();
    EXPECT_EQ(Count("render 15 0 0.500 0.000"), 1);
    EXPECT_EQ(Count("render 15 1 0.250 0.000"), 1);
}

TEST_F(KelstWidgetTest, AShadowOffsetDrawsTheShadowFirstInOnlyAlpha)
{
    // One nonzero offset is enough for a shadow, as the last row shows; with both at zero the
    // image is drawn once.
    const struct {
        Int8 x;
        Int8 y;
        long quads;
    } cases[] = {{0, 0, 1}, {3, -2, 2}, {0, 1, 2}};
    for (const auto& c : cases) {
        std::unique_ptr<Image> image(MakeImage({10, 20, 30, 40}, &m_material));
        StateOf(image.get()).GetImageProperties().m_shadowOffsetX = c.x;
        StateOf(image.get()).GetImageProperties().m_shadowOffsetY = c.y;
        StateOf(image.get()).GetImageProperties().m_shadowColor = 0x40000000u;
        image->GetProperties().m_blendMode = 5;
        m_log.clear();
        image->Draw();
        EXPECT_EQ(Count("render 11"), c.quads) << int(c.x) << "," << int(c.y);
        if (c.quads == 2) {
            // The log has to open with the shadow's blend mode, because the image is drawn over
            // its shadow.
            const std::vector<std::string> first(m_log.begin(), m_log.begin() + 2);
            EXPECT_EQ(first, (std::vector<std::string>{"render 12 6", "render 2 " + std::to_string(BLEND_ONLY_ALPHA)}));
            // The offset is added to the image's corner: (3, -2) moves the shadow from (10, 30) to
            // (13, 28).
            EXPECT_EQ(Count("matrix translate " + std::to_string(10 + c.x) + " " + std::to_string(30 + c.y) + " 0"), 1);
            // Modulation would have turned the alpha of 40 into 3F.
            EXPECT_EQ(Count("render 14 0 40000000"), 1);  // not modulated
            EXPECT_EQ(Count("render 2 5"), 1);
        }
    }
}

TEST_F(KelstWidgetTest, HitTestIncludesTheEdgesAndFollowsTheRotation)
{
    std::unique_ptr<Image> image(MakeImage({10, 30, 20, 50}, &m_material));
    const struct {
        Point point;
        bool hit;
    } straight[] = {{{10, 20}, true}, {{30, 50}, true}, {{20, 35}, true}, {{31, 20}, false}, {{10, 51}, false}, {{9, 35}, false}};
    for (const auto& c : straight) {
        // HitTest takes a pointer to the packed coordinates, so the value needs a named variable
        // to point at.
        const UInt32 packed = c.point.Pack();
        EXPECT_EQ(image->HitTest(&packed), c.hit) << c.point.x << "," << c.point.y;
    }
    // Turned a quarter about its corner, the 20 x 30 quad lies left of x 10:
    // (25, 22) was inside and now misses, (-5, 22) now hits.
    StateOf(image.get()).GetRotationProperties().m_angle = 90.0f;
    const UInt32 formerlyInside = Point{25, 22}.Pack();
    const UInt32 nowInside = Point{-5, 22}.Pack();
    EXPECT_FALSE(image->HitTest(&formerlyInside));
    EXPECT_TRUE(image->HitTest(&nowInside));
}

TEST_F(KelstWidgetTest, QuadAnchorAndActualSize)
{
    std::unique_ptr<Image> image(MakeImage({100, 140, 50, 60}, &m_material));
    Quad quad;
    image->GetQuad(&quad);
    // The points go row by row, top left, top right, bottom left, bottom right, which is not the
    // round order of the vertices when drawing.
    const Point expected[4] = {{100, 50}, {140, 50}, {100, 60}, {140, 60}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(quad.m_points[i].x, expected[i].x) << i;
        EXPECT_EQ(quad.m_points[i].y, expected[i].y) << i;
    }
    Point anchor;
    image->GetAnchorPoint(&anchor);
    // Halfway between 100 and 140 across; the height of 10 gives a quarter of 2.5, cut to 2, so y
    // is 60 - 2.
    EXPECT_EQ(anchor.x, 120);
    EXPECT_EQ(anchor.y, 58);  // bottom - trunc(10 / 4)

    // The actual-size flag takes the material's 64 x 64 source rectangle.
    StateOf(image.get()).GetImageProperties().m_actualSize = true;
    Rect rect;
    image->GetRect(&rect);
    // GetRect and GetSize give the size from the origin, whereas GetQuad keeps the state's corner:
    // 100 + 64 = 164 and 50 + 64 = 114.
    EXPECT_TRUE(rect == (Rect{0, 64, 0, 64}));
    image->GetSize(&rect);
    EXPECT_TRUE(rect == (Rect{0, 64, 0, 64}));
    image->GetQuad(&quad);
    EXPECT_EQ(quad.m_points[3].x, 164);
    EXPECT_EQ(quad.m_points[3].y, 114);
    image->SetMaterial(nullptr);
    image->GetRect(&rect);
    // With the flag set but no material there is no size to take, and the result is an empty
    // rectangle without a report.
    EXPECT_TRUE(rect == Rect());
    EXPECT_TRUE(m_asserts.GetReports().empty()) << Reports();
}

TEST_F(KelstWidgetTest, AnActualSizeKeyframeBlendsAsTheMaterialsSizeAndStaysAsLoaded)
{
    std::unique_ptr<Image> image(MakeImage({0, 20, 0, 20}, &m_material));
    ImageState from;
    from.GetRectProperties().m_rect = {0, 10, 0, 10};
    // The blend must start from the material's width of 64, not from the 10 in the rectangle.
    // Starting from 10 would put xMax at 155 instead of 182.
    from.GetImageProperties().m_actualSize = true;
    ImageState to;
    to.GetRectProperties().m_rect = {100, 300, 0, 10};
    to.GetStateProperties().m_mask = 0x2 | 0x4;
    const InterpolationInfo info{0.5f, InterpolationTables::E_LINEAR, &from, &to};
    image->Interpolate(&info);
    const ImageState& result = StateOf(image.get());
    EXPECT_EQ(result.GetRect().xMin, 50);
    EXPECT_EQ(result.GetRect().xMax, 182);  // 64 + trunc(0.5 * 236)
    // The result holds a blended rectangle, so the flag has to be off; left on, the widget would
    // go back to the material's size. The source keyframe keeps both its flag and its rectangle
    // for later blends.
    EXPECT_FALSE(result.GetImageProperties().m_actualSize);
    EXPECT_TRUE(from.GetImageProperties().m_actualSize);
    EXPECT_TRUE(from.GetRect() == (Rect{0, 10, 0, 10}));
    EXPECT_TRUE(m_asserts.GetReports().empty()) << Reports();
}

TEST_F(KelstWidgetTest, WithoutAStateEveryReaderReportsOnceAndDoesNothing)
{
    Image image;
    image.SetMaterial(&m_material);
    RectShape shape;
    const UInt32 point = 0;
    Rect rect{1, 2, 3, 4};
    Quad quad;
    // Both keyframes are null, yet a single report about the widget's state is expected, so that
    // check has to come before any complaint about them.
    const InterpolationInfo info{0.5f, 1, nullptr, nullptr};
    const struct {
        const char* name;
        std::function<void()> call;
    } cases[] = {
        {"image draw", [&] { image.Draw(); }},
        {"shape draw", [&] { shape.Draw(); }},
        {"hit test", [&] { EXPECT_FALSE(shape.HitTest(&point)); }},
        {"quad", [&] { shape.GetQuad(&quad); }},
        {"rect", [&] { shape.GetRect(&rect); }},
        {"interpolate", [&] { shape.Interpolate(&info); }},
    };
    for (const auto& c : cases) {
        // Cleared for each call, so that exactly one report can be pinned on the reader just run.
        m_asserts.Clear();
        c.call();
        ASSERT_EQ(m_asserts.GetReports().size(), 1u) << c.name;
        EXPECT_EQ(m_asserts.GetReports()[0].m_expression, "m_state != 0") << c.name;
    }
    EXPECT_TRUE(m_log.empty());
    // GetRect resets its output even without a state, so a caller does not go on with the old 1,
    // 2, 3, 4.
    EXPECT_TRUE(rect == Rect());

    m_asserts.Clear();
    shape.CopyFrom(nullptr);
    EXPECT_TRUE(m_asserts.Has("from"));
    EXPECT_EQ(m_asserts.GetReports().size(), 1u);
}

TEST_F(KelstWidgetTest, CopyFromTakesTheStateAndTheKindsOwnValues)
{
    std::unique_ptr<Image> from(MakeImage({1, 2, 3, 4}, &m_material));
    from->GetProperties().m_blendMode = 9;
    std::unique_ptr<Image> to(MakeImage({0, 0, 0, 0}, nullptr));
    to->CopyFrom(from.get());
    EXPECT_TRUE(StateOf(to.get()).GetRect() == (Rect{1, 2, 3, 4}));
    EXPECT_EQ(to->GetMaterial(), &m_material);
    EXPECT_EQ(to->GetProperties().m_blendMode, 9);
    // The state is copied into an object of its own, so later changes to one image leave the other
    // alone; the material pointer is shared.
    EXPECT_NE(to->GetCurrentState(), from->GetCurrentState());
}

// Text widgets over the recording font on a display 600 high.
class KelstTextWidget : public ::testing::Test {
protected:
    void SetUp() override
    {
        DisplayStack::Create();
        DisplayStack::Get()->SetDisplaySize(800, 600);
        m_font = new kelst_test::RecordingFont;
        m_family.SetFont(m_font.GetPtr());
        m_text.m_fontFamily = &m_family;
        m_state = new TextState;
        m_state->m_fontHeight = 16.0f;
        // The widget goes on using this very object, so tests change m_state directly and see the
        // effect on the next draw.
        m_text.SetCurrentState(m_state);
    }
    void TearDown() override { DisplayStack::Destroy(); }

    // Overwrites the widget's own text, flags and rectangle and drops earlier runs before drawing.
    // Tests that need the text left as it is call Draw themselves.
    void Show(const char16_t* text, Rect rect, UInt8 flags)
    {
        m_text.m_text = text;
        m_text.m_textFlags = flags;
        m_state->GetRectProperties().m_rect = rect;
        m_font->m_runs.clear();
        m_text.Draw();
    }
    std::vector<std::string> Runs() const
    {
        std::vector<std::string> runs;
        for (const auto& run : m_font->m_runs)
            runs.push_back(run.m_text);
        return runs;
    }

    // A reference of the fixture's own, which keeps the font readable after a test has taken it
    // away from the family.
    RefPtr<kelst_test::RecordingFont> m_font;
    FontFamily m_family;
    Text m_text;
    TextState* m_state = nullptr;
};

TEST_F(KelstTextWidget, WrapAndEllipsisDrawACopyAndLeaveTheOwnTextAlone)
{
    struct Case {
        const char16_t* m_text;
        Int16 m_width;
        UInt8 m_flags;
        std::vector<std::string> m_runs;
    };
    for (const Case& c : {
             // The seven characters need 70 of the 45 available, so the line breaks at the space,
             // and the space ends up in neither run.
             Case{u"abc def", 45, TextBase::FLAG_WORD_WRAP, {"abc", "def"}},
             Case{u"abcdefghij", 50, TextBase::FLAG_ELLIPSIS, {"abc..."}},
             // Ellipsis goes before word wrap.
             Case{u"abc def", 45, TextBase::FLAG_ELLIPSIS | TextBase::FLAG_WORD_WRAP, {"abc..."}},
             // In origin mode neither runs.
             Case{u"abc def", 45, TextBase::FLAG_WORD_WRAP | TextBase::FLAG_QUAD_BY_ALIGNMENT, {"abc def"}},
         }) {
        Show(c.m_text, {0, c.m_width, 0, 200}, c.m_flags);
        EXPECT_EQ(Runs(), c.m_runs);
        // Shortening or wrapping the stored text itself would lose characters for good, and a
        // later, wider rectangle could not show them again.
        EXPECT_EQ(m_text.m_text, WideString(c.m_text));
    }
}

TEST_F(KelstTextWidget, ATextWithoutAFontDrawsNothing)
{
    // The font can be missing in two ways: a family that holds none, and no family at all.
    m_family.SetFont(nullptr);
    Show(u"abc", {0, 100, 0, 100}, 0);
    m_text.m_fontFamily = nullptr;
    Show(u"abc", {0, 100, 0, 100}, 0);
    EXPECT_TRUE(Runs().empty());
    Rect extent{5, 0, 7, 0};
    m_text.GetTextExtent(&extent);
    EXPECT_EQ(extent.xMax, 0);
}

TEST_F(KelstTextWidget, AScrolledTextIsTopAlignedAndSetsItsSlidersRange)
{
    Focusable scrollBar;
    Slider* slider = new Slider;
    scrollBar.SetWidget(slider);
    m_text.SetScrollSlider(&scrollBar);
    // Bottom alignment is set on purpose: with a slider attached the first line must still start
    // at the top.
    m_text.m_verticalAlignment = TextInfo::E_BOTTOM;

    // It fits: nothing to scroll.
    slider->SetRange(5, 9);
    Show(u"a\nb", {0, 100, 0, 200}, 0);
    EXPECT_EQ(slider->GetMin(), 0);
    EXPECT_EQ(slider->GetMax(), 0);
    ASSERT_EQ(m_font->m_runs.size(), 2u);
    // The y of a run counts upwards from the bottom of the display, so the first 16 high line at
    // the top lies at 584.
    EXPECT_EQ(m_font->m_runs[0].m_y, 600 - 16);

    // Five lines in two: half way scrolls by half of the 48 hidden pixels.
    slider->SetValue(500.0f);
    Show(u"a\nb\nc\nd\ne", {0, 100, 0, 32}, 0);
    EXPECT_EQ(slider->GetMax(), 1000);
    ASSERT_EQ(m_font->m_runs.size(), 5u);
    EXPECT_EQ(m_font->m_runs[0].m_y, 600 - 16 + 24);
    // The scroll bar is local and goes before the fixture's text, so the text is detached first.
    m_text.SetScrollSlider(nullptr);
}

TEST_F(KelstTextWidget, AStringReferenceReplacesTheOwnTextOnlyWhenItNamesAString)
{
    StringServer::Create();
    StringTable table;
    table.SetId(Id(7));
    StringResource* hello = new StringResource;
    hello->SetId(Id(1));
    hello->SetText(u"hello");
    table.Add(hello);
    StringServer::Get()->AddTable(&table);

    m_text.m_text = u"own";
    // Table 7 exists but holds no string 2, so the lookup fails and the own text stays in use.
    m_text.SetStringFromServer(Id(7), Id(2));
    Show(u"own", {0, 100, 0, 100}, 0);
    EXPECT_EQ(Runs(), std::vector<std::string>{"own"});
    m_text.SetStringFromServer(Id(7), Id(1));
    // Draws without Show, which would assign the own text again and hide that a successful lookup
    // empties it.
    m_font->m_runs.clear();
    m_text.Draw();
    EXPECT_EQ(Runs(), std::vector<std::string>{"hello"});
    EXPECT_TRUE(m_text.m_text.empty());

    // The table is local, so it leaves the server before either of them is destroyed.
    StringServer::Get()->RemoveTable(&table);
    StringServer::Destroy();
}

TEST_F(KelstTextWidget, ALabelOnTheDisplayStackIsDrawnAndMeasuredInsteadOfTheOwnText)
{
    const WideString label = u"label";
    FirstLineCache cache;
    DisplayStack* display = DisplayStack::Get();
    // The push comes before SetLabel so that the pop takes away exactly this label. The stack is
    // given pointers to the string and the cache, which therefore have to live until then.
    display->PushLabel();
    display->SetLabel({&label, &cache, nullptr});
    Show(u"own", {0, 100, 0, 100}, 0);
    EXPECT_EQ(Runs(), std::vector<std::string>{"label"});
    // The cache receives the first line's length, the five characters of the label rather than the
    // three of the own text.
    EXPECT_EQ(cache.m_charCount, 5);
    display->PopLabel();

    m_font->m_runs.clear();
    m_text.Draw();
    EXPECT_EQ(Runs(), std::vector<std::string>{"own"});
}

TEST_F(KelstTextWidget, TheScrollBarLearnsOfItsTextsAndLeavingItScrollsBackToTheStart)
{
    Focusable scrollBar;
    Slider* slider = new Slider;
    scrollBar.SetWidget(slider);
    m_text.SetScrollSlider(&scrollBar);
    // Attaching the same scroll bar twice must register the text once; the count of 1 below checks
    // this.
    m_text.SetScrollSlider(&scrollBar);
    EXPECT_EQ(slider->GetScrollableCount(), 1u);
    m_text.ResetScrollRange();
    EXPECT_EQ(slider->GetMax(), 1000);
    // A text scrolled halfway would stay there with no slider left to bring it back, so detaching
    // sets the value to 0.
    m_state->m_textBaseValue = 0.5f;
    m_text.SetScrollSlider(nullptr);
    EXPECT_EQ(slider->GetScrollableCount(), 0u);
    EXPECT_EQ(m_state->m_textBaseValue, 0.0f);

    // A slider going first leaves its texts without it.
    m_text.SetScrollSlider(&scrollBar);
    scrollBar.SetWidget(nullptr);
    // The slider has to clear the link in its texts as it goes, or the draw below would follow a
    // pointer to a slider that is no longer there.
    EXPECT_EQ(m_text.GetScrollSlider(), nullptr);
    Show(u"a", {0, 100, 0, 100}, 0);
    EXPECT_EQ(Runs(), std::vector<std::string>{"a"});
}

TEST_F(KelstTextWidget, TheEditBoxPlacesItsCursorByTheTextsAlignment)
{
    m_state->m_fontHeight = 32.0f;
    m_state->m_tracking = 250;
    m_state->GetRectProperties().m_rect = {0, 100, 0, 50};
    m_text.m_horizontalAlignment = TextInfo::E_RIGHT;
    // The scale is the font height over the font's own 16, here 32 / 16. The tracking of 250 works
    // out as thousandths of the height: 0.25 * 32 = 8.
    EXPECT_EQ(m_text.GetScale(), 2.0f);
    EXPECT_EQ(m_text.GetTrackingPx(), 8.0f);
    // "ab": 20 at scale 2 and one tracking step: 48.
    const UInt16 ab[] = {'a', 'b'};
    EXPECT_EQ(m_text.GetTextAlignOffset(ab, 2), 100 - 48);
    m_text.m_fontFamily = nullptr;
    // With no font there is nothing to measure, and the offset falls back to 0 instead of the full
    // width.
    EXPECT_EQ(m_text.GetTextAlignOffset(ab, 2), 0);
}

TEST_F(KelstTextWidget, OriginModeSizesTheWidgetByItsText)
{
    m_text.m_text = u"ab\nabcd";
    m_text.m_textFlags = TextBase::FLAG_QUAD_BY_ALIGNMENT;
    m_state->GetRectProperties().m_rect = {0, 10, 0, 10};
    Rect size;
    m_text.GetSize(&size);
    // The widest line counts, four letters of 10, and the two lines of 16 give 32. The state's 10
    // x 10 rectangle has no say.
    EXPECT_EQ(size.xMax, 40);
    EXPECT_EQ(size.yMax, 32);
}

TEST_F(KelstTextWidget, CopyTakesTheTextOptionsAndFontButNotTheDrawingsResults)
{
    m_text.m_text = u"copied";
    m_text.m_horizontalAlignment = TextInfo::E_RIGHT;
    m_text.m_textFlags = TextBase::FLAG_CLIP | TextBase::FLAG_TEXT_OVERFLOWS;
    m_text.m_bold = true;
    Text copy;
    copy.SetCurrentState(new TextState);
    // The target starts with a result flag of its own, which shows that the copy merges flags
    // instead of assigning them: FLAG_CLIP comes over, the source's overflow result does not, and
    // the target's result stays.
    copy.m_textFlags = TextBase::FLAG_LAST_LINE_REACHED;
    copy.CopyFrom(&m_text);
    EXPECT_EQ(copy.m_text, WideString(u"copied"));
    EXPECT_EQ(copy.m_horizontalAlignment, TextInfo::E_RIGHT);
    EXPECT_EQ(copy.m_textFlags, TextBase::FLAG_CLIP | TextBase::FLAG_LAST_LINE_REACHED);
    EXPECT_EQ(copy.m_fontFamily, &m_family);
    EXPECT_TRUE(copy.m_bold);
    EXPECT_EQ(static_cast<TextState*>(copy.GetCurrentState())->m_fontHeight, 16.0f);
}

// A rich text's update reaches the commands of its state: an inline area
// moves as its link's timing strategy says.
class KelstRichTextUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        TimingStrategyManager::Create();
        // The area plays under every strategy, so differing times in the cases come from the
        // strategy alone.
        m_area.SetPlaying(true, false);
    }
    void TearDown() override { TimingStrategyManager::Destroy(); }

    // [Color, the inline area, TextString]: the property and string
    // commands around it take no part in the timing.
    RichTextState* StateShowingTheArea(TimingStrategyType::Enum strategy)
    {
        // Returns a new state whose link points at the fixture's one area, so every state built
        // here moves the same clock.
        RichTextState* state = new RichTextState;
        for (Int32 type : {TextCommandType::COLOR, TextCommandType::AREA_INSTANCE, TextCommandType::TEXT_STRING})
            state->AddCommand(m_factory.CreateTextCommand(TextCommandType(type)));
        // Index 1 is the area command's place in the list above; the cast is unchecked, so
        // reordering that list means changing the index too.
        AreaLink& link = static_cast<AreaInstanceTextCommand*>(state->GetCommand(1))->GetAreaLink();
        link.SetArea(&m_area);
        link.SetTimingStrategy(strategy);
        return state;
    }

    kelst_test::RecordingAssertManager m_asserts;
    TextCommandFactory m_factory;
    Area m_area;
};

TEST_F(KelstRichTextUpdate, AnInlineAreaMovesAsItsLinksTimingStrategySays)
{
    struct Case {
        const char* m_name;
        TimingStrategyType::Enum m_strategy;
        UInt32 m_areaTime;
    };
    // The update passes an outer time of 500 and 30 elapsed. From 100, TICK adds the 30,
    // NO_TIME_CHANGE ignores both numbers, and SYNC takes the 500 whatever the area showed before.
    for (const Case& c : {
             Case{"its own clock runs on by the elapsed time", TimingStrategyType::TICK, 100 + 30},
             Case{"no time change keeps the area where it stands", TimingStrategyType::NO_TIME_CHANGE, 100},
             Case{"synchronized, it shows the outer time", TimingStrategyType::SYNC, 500},
         }) {
        SCOPED_TRACE(c.m_name);
        RichText text;
        text.SetCurrentState(StateShowingTheArea(c.m_strategy));
        // The area is shared between the cases, so its time is put back to 100 before each update.
        m_area.SetTime(100, false, false);
        // The links were made without a file factory; only the update counts.
        m_asserts.Clear();
        text.Update(500, 30);
        EXPECT_EQ(m_area.GetTime(), c.m_areaTime);
        EXPECT_TRUE(m_asserts.GetReports().empty());
    }
}

TEST_F(KelstRichTextUpdate, WithoutARichStateTheUpdateIsReportedAndMovesNothing)
{
    m_area.SetTime(100, false, false);
    RichText text;
    text.Update(500, 30);
    // The two failures are told apart by their expressions: no state at all fails on m_state, a
    // state of the wrong kind on the converted pointer.
    EXPECT_TRUE(m_asserts.Has("m_state != 0"));

    // A state of another kind has no commands to pass the update to.
    m_asserts.Clear();
    text.SetCurrentState(new TextState);
    text.Update(500, 30);
    EXPECT_TRUE(m_asserts.Has("state"));

    // Nothing moved; given a rich state, the same widget moves its area.
    EXPECT_EQ(m_area.GetTime(), 100u);
    // The counter-check: the same widget and area do move once the state fits, so the unchanged
    // 100 above was due to the states and not to the setup.
    text.SetCurrentState(StateShowingTheArea(TimingStrategyType::TICK));
    text.Update(500, 30);
    EXPECT_EQ(m_area.GetTime(), 130u);
}

}  // namespace
