/*
 * Implements the widgets an element shows: images, rectangles, plain and rich text, and the link
 * between a scrollable widget and its slider. A widget owns its current state, and geometry, hit
 * tests and drawing read that state after checking its kind. Drawing goes through the shared
 * Render, MatrixStack and DisplayStack, and each pushed transform is popped once the content has
 * been sent. Text widgets fill a TextInfo from the state, reshape and measure a copy of the text,
 * and then run their commands over it. Input calls are turned into events for the element's
 * handlers.
 */
#include "ExternLibs/kelst/Include/Common/kelst/widget.h"

#include <cmath>
#include <cstdint>
#include <new>

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/displaystack.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/font.h"
#include "ExternLibs/kelst/Include/Common/kelst/handler.h"
#include "ExternLibs/kelst/Include/Common/kelst/material.h"
#include "ExternLibs/kelst/Include/Common/kelst/matrixstack.h"
#include "ExternLibs/kelst/Include/Common/kelst/render.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "ExternLibs/kelst/Include/Common/kelst/stringserver.h"
#include "ExternLibs/kelst/Include/Common/kelst/stringtable.h"
#include "ExternLibs/kelst/common/src/typedefinitions.h"

namespace kelst {

namespace {

constexpr const char* kWidgetSource = "widget";

// The input slots: an element must be given; its handlers get the event.
bool Raise(Element* pElement, const ElementEvent& event)
{
    KELST_ASSERT(kWidgetSource, pElement);
    return pElement && RaiseEvent(pElement, event);
}

// The host objects the drawing goes through, all present or none.
struct DrawTargets {
    // Each host object is looked up anew for every draw and may be absent, so Present must be
    // asked before any of them is used.
    Render* render = Render::Exists() ? Render::Get() : nullptr;
    MatrixStack* matrices = MatrixStack::Exists() ? MatrixStack::Get() : nullptr;
    DisplayStack* display = DisplayStack::Exists() ? DisplayStack::Get() : nullptr;

    bool Present() const { return render && matrices && display; }
};

// Moves the transform to the drawn rectangle's corner and rotates about the
// state's pivot; the caller pops.
void PushRectTransform(MatrixStack* matrices, const Rect& rect, const RotationStateProperties& rotation)
{
    matrices->Push();
    // Translating first makes the corner the origin, so vertices and the pivot are both given
    // relative to the rectangle.
    matrices->Translate(Float32(rect.xMin), Float32(rect.yMin), 0.0f);
    if (std::fabs(rotation.m_angle) > FLOAT_EPSILON)
        matrices->Rotate(Float32(rotation.m_pivot.x), Float32(rotation.m_pivot.y), 0.0f, rotation.m_angle);
}

// A vertex position relative to the corner that PushRectTransform moved to.
struct Corner {
    Float32 x;
    Float32 y;
};

// One quad of four corners in vertex order, one colour for all.
void EmitFlatQuad(Render* render, const Corner (&corners)[4], Float32 z, UInt32 color)
{
    for (UInt32 i = 0; i < 4; ++i) {
        render->SetVertexPosition(i, corners[i].x, corners[i].y, z);
        render->SetVertexColor(i, &color);
    }
    render->EmitQuad();
}

}  // namespace

Widget::~Widget()
{
    delete m_state;
}

// Takes ownership of the state and deletes the one held before; null leaves the widget without a
// state.
void Widget::SetCurrentState(State* state)
{
    // Without this test, setting the current state again would delete it and keep a dangling
    // pointer.
    if (state == m_state)
        return;
    delete m_state;
    m_state = state;
}

// Asserts on a missing state but still returns null, so callers have to test the result.
State* Widget::CheckedState() const
{
    KELST_ASSERT(kWidgetSource, m_state != 0);
    return m_state;
}

// Copies values into the state this widget already has, so the two widgets never share one. The
// source must be a Widget, because the cast is unchecked.
void Widget::CopyFrom(const EngineObject* from)
{
    KELST_ASSERT(kWidgetSource, from);
    if (!from)
        return;
    const State* other = static_cast<const Widget*>(from)->m_state;
    KELST_ASSERT(kWidgetSource, m_state && other);
    if (m_state && other)
        m_state->CopyFrom(other);
}

void Widget::Draw() {}

bool Widget::IsKindOf(const WidgetType&) const
{
    return false;
}

// Answers the size as a rectangle with its corner at zero. A state that is neither a rectangle nor
// a scale state leaves the default rectangle.
void Widget::GetSize(Rect* size) const
{
    if (!size)
        return;
    *size = Rect();
    const State* state = CheckedState();
    if (!state)
        return;
    if (state->IsKindOf(StateType::RECT_STATE)) {
        const Rect& rect = static_cast<const RectState*>(state)->GetRect();
        // Only the extent is kept: x from 10 to 110 becomes 0 to 100.
        size->xMax = Int16(rect.xMax - rect.xMin);
        size->yMax = Int16(rect.yMax - rect.yMin);
    } else if (state->IsKindOf(StateType::SCALE_STATE)) {
        GetRect(size);
    }
}

// Answers the four corners of the widget's size after the state's transform.
void Widget::GetQuad(Quad* quad) const
{
    if (!quad)
        return;
    *quad = Quad();
    const State* state = CheckedState();
    if (!state)
        return;
    Rect size;
    GetSize(&size);
    // The corners go row by row, so the third is below the first. This is not the outline order
    // used for the vertices in Image::DrawQuad.
    const Point corners[4] = {{size.xMin, size.yMin}, {size.xMax, size.yMin}, {size.xMin, size.yMax}, {size.xMax, size.yMax}};
    for (Int32 i = 0; i < 4; ++i) {
        quad->m_points[i] = corners[i];
        state->TransformPoint(&quad->m_points[i]);
    }
}

// Moves the packed point back through the state's transform and tests it against the untransformed
// size, so a rotated widget needs no test against a slanted quad.
bool Widget::HitTest(const UInt32* point) const
{
    const State* state = CheckedState();
    if (!state || !point)
        return false;
    Rect size;
    GetSize(&size);
    Point local = Point::Unpack(*point);
    state->InverseTransformPoint(&local);
    // Accepts bounds in either order and includes both edges, so a mirrored size still works: -20
    // lies within 0 and -50.
    const auto within = [](Int16 value, Int16 a, Int16 b) { return a <= b ? a <= value && value <= b : b <= value && value <= a; };
    return within(local.x, size.xMin, size.xMax) && within(local.y, size.yMin, size.yMax);
}

// Needs a rectangle state; with any other kind it asserts and leaves the default rectangle.
void Widget::GetRect(Rect* rect) const
{
    if (!rect)
        return;
    *rect = Rect();
    const State* state = CheckedState();
    if (!state)
        return;
    const bool isRect = state->IsKindOf(StateType::RECT_STATE);
    KELST_ASSERT_AS(kWidgetSource, isRect, "GetCurrentState()->IsKindOf(StateType::RECT_STATE)");
    if (isRect)
        *rect = static_cast<const RectState*>(state)->GetRect();
}

void Widget::SetPlaying(bool, bool) {}
void Widget::Update(UInt32, UInt32) {}
void Widget::SetTime(UInt32, bool) {}

void Widget::Interpolate(const InterpolationInfo* info)
{
    if (State* state = CheckedState())
        state->Interpolate(info);
}

bool Widget::OnKeyDown(Element* pElement, const KeyEvent* key)
{
    // The event's fields are filled by position: the key comes third, the mouse data fourth and
    // the plain value fifth.
    return Raise(pElement, {EVENT_KEY_DOWN, pElement, key});
}

bool Widget::OnKeyUp(Element* pElement, const KeyEvent* key)
{
    return Raise(pElement, {EVENT_KEY_UP, pElement, key});
}

bool Widget::OnMouseDown(Element* pElement, const MouseEvent* mouse)
{
    // The null fills the key's place so that the mouse data lands in its own field.
    return Raise(pElement, {EVENT_MOUSE_DOWN, pElement, nullptr, mouse});
}

bool Widget::OnMouseUp(Element* pElement, const MouseEvent* mouse)
{
    return Raise(pElement, {EVENT_MOUSE_UP, pElement, nullptr, mouse});
}

bool Widget::OnMouseDblClick(Element* pElement, UInt32 value)
{
    // A double click carries a plain value and no mouse data, so both pointers before it are null.
    return Raise(pElement, {EVENT_MOUSE_DBLCLICK, pElement, nullptr, nullptr, value});
}

bool Widget::OnMouseMove(Element* pElement, const MouseEvent* mouse)
{
    return Raise(pElement, {EVENT_MOUSE_MOVE, pElement, nullptr, mouse});
}

bool Widget::OnMouseEnter(Element* pElement)
{
    return Raise(pElement, {EVENT_MOUSE_ENTER, pElement});
}

bool Widget::OnMouseLeave(Element* pElement)
{
    return Raise(pElement, {EVENT_MOUSE_LEAVE, pElement});
}

void Widget::OnFocusableChanged(Focusable*) {}

bool Widget::CapturesMouse() const
{
    return false;
}

// Answers a point in the box around the transformed quad: the middle across and three quarters of
// the way from yMin to yMax. Bounds of 0 to 100 and 0 to 40 give (50, 30).
void Widget::GetAnchorPoint(Point* point) const
{
    if (!point)
        return;
    Quad quad;
    GetQuad(&quad);
    const Rect bounds = Rect::Bounding(quad);
    point->x = Int16(bounds.xMin + (bounds.xMax - bounds.xMin) / 2);
    point->y = Int16(bounds.yMax - (bounds.yMax - bounds.yMin) / 4);
}

// Null for a missing state or one of another kind, which lets the callers make one test for both.
const ImageState* Image::GetImageState() const
{
    const State* state = CheckedState();
    return state && state->IsKindOf(StateType::IMAGE_STATE) ? static_cast<const ImageState*>(state) : nullptr;
}

void Image::CopyFrom(const EngineObject* from)
{
    Widget::CopyFrom(from);
    if (!from)
        return;
    m_properties = static_cast<const Image*>(from)->m_properties;
    m_keptMaterial = CopyKeptName(static_cast<const Image*>(from)->m_keptMaterial);
}

// Answers the material's size with its corner at zero, not the state's rectangle. Without a
// material the default rectangle stays.
void Image::GetRect(Rect* rect) const
{
    if (!rect)
        return;
    *rect = Rect();
    if (const Material* material = m_properties.m_material) {
        const Rect& source = material->GetRect();
        rect->xMax = Int16(source.xMax - source.xMin);
        rect->yMax = Int16(source.yMax - source.yMin);
    }
}

void Image::GetSize(Rect* size) const
{
    const ImageState* state = GetImageState();
    // An image shown at actual size is as large as its material, whatever rectangle its state
    // holds.
    if (size && state && state->GetImageProperties().m_actualSize)
        GetRect(size);
    else
        Widget::GetSize(size);
}

// Blends two keyframe states. One shown at actual size ignores the extent of its stored rectangle,
// so that rectangle is first replaced by the material's size to give the blend a true start or
// end.
void Image::Interpolate(const InterpolationInfo* info)
{
    if (!info) {
        Widget::Interpolate(info);
        return;
    }
    // Blends copies, so the keyframe states stay as loaded.
    ImageState from;
    ImageState to;
    // A copy of the request, whose two state pointers can be turned to the local states without
    // touching the caller's. Those states live only until this call returns.
    InterpolationInfo resolved = *info;
    const State* const originals[2] = {info->m_from, info->m_to};
    ImageState* const copies[2] = {&from, &to};
    const State** targets[2] = {&resolved.m_from, &resolved.m_to};
    for (Int32 i = 0; i < 2; ++i) {
        const State* original = originals[i];
        // A state of another kind, or one that already uses its own rectangle, goes into the blend
        // as it is.
        if (!original || !original->IsKindOf(StateType::IMAGE_STATE) ||
            !static_cast<const ImageState*>(original)->GetImageProperties().m_actualSize)
            continue;
        copies[i]->CopyFrom(original);
        // The copy now carries the real size in its rectangle, so the flag is turned off and the
        // blend works with that rectangle.
        copies[i]->GetImageProperties().m_actualSize = false;
        Rect& rect = copies[i]->GetRectProperties().m_rect;
        // The position is saved first because GetRect overwrites the whole rectangle. With a
        // corner at (30, 40) and a material of 64 by 32, GetRect leaves 0 to 64 and 0 to 32, and
        // the rectangle is then moved to (30, 40).
        const Rect own = rect;
        GetRect(&rect);
        rect.MoveTo(own.xMin, own.yMin);
        *targets[i] = copies[i];
    }
    Widget::Interpolate(&resolved);
}

void Image::Draw()
{
    const ImageState* state = GetImageState();
    const DrawTargets targets;
    if (!state || !targets.Present())
        return;
    // A material on the display stack goes before the image's own; with neither, nothing is drawn.
    Material* material = targets.display->GetMaterial();
    if (!material)
        material = m_properties.m_material;
    if (!material)
        return;
    const ImageStateProperties& image = state->GetImageProperties();
    const Rect& rect = state->GetRect();
    // The shadow is drawn first so that the image covers it.
    if (image.m_shadowOffsetX != 0 || image.m_shadowOffsetY != 0) {
        Rect shadow = rect;
        shadow.xMin = Int16(shadow.xMin + image.m_shadowOffsetX);
        shadow.xMax = Int16(shadow.xMax + image.m_shadowOffsetX);
        shadow.yMin = Int16(shadow.yMin + image.m_shadowOffsetY);
        shadow.yMax = Int16(shadow.yMax + image.m_shadowOffsetY);
        // The shadow colour is used as it stands, while the image's four corner colours below are
        // modulated by the display stack.
        const UInt32 shadowColors[4] = {image.m_shadowColor, image.m_shadowColor, image.m_shadowColor, image.m_shadowColor};
        DrawQuad(shadow, material, BLEND_ONLY_ALPHA, shadowColors);
    }
    UInt32 colors[4];
    for (Int32 colorIdx = 0; colorIdx < 4; ++colorIdx)
        colors[colorIdx] = targets.display->GetModulatedColor(state->GetColor(colorIdx));
    DrawQuad(rect, material, m_properties.m_blendMode, colors);
}

// Answers where the texture coordinates start and how far they run, with a negative extent for a
// flipped axis.
Image::TextureSpan Image::GetTextureSpan(const ImageStateProperties& image, const Material& material)
{
    Float32 uOffset = image.m_uOffset;
    Float32 vOffset = image.m_vOffset;
    Float32 uScale = image.m_uScale;
    Float32 vScale = image.m_vScale;
    // Flipping starts at the far edge and runs back: a material at 0.25 with a span of 0.5 starts
    // at 0.75 and extends by -0.5. It replaces the offset and scale of the state for that axis.
    if (image.m_flipU) {
        uScale = -1.0f;
        uOffset = material.GetUSpan();
    }
    if (image.m_flipV) {
        vScale = -1.0f;
        vOffset = material.GetVSpan();
    }
    return {material.GetU() + uOffset, material.GetV() + vOffset, material.GetUSpan() * uScale,
            material.GetVSpan() * vScale};
}

void Image::DrawQuad(const Rect& rect, Material* material, UInt8 blendMode, const UInt32 colors[4]) const
{
    const ImageState* state = GetImageState();
    const DrawTargets targets;
    // Everything is checked before the transform is pushed, so this early return leaves the matrix
    // stack balanced.
    if (!state || !targets.Present() || !material || !material->GetTexture())
        return;
    Render* render = targets.render;
    render->BeginWidget(&Image::GetType());
    render->SetBlendMode(blendMode);
    render->SetTextureAddressing(m_properties.m_uAddressing, m_properties.m_vAddressing);
    render->SetMaskMode(targets.display->GetMaskMode());
    // A shadow turns about the pivot at its own corner.
    PushRectTransform(targets.matrices, rect, state->GetRotationProperties());
    render->Begin();

    const ImageStateProperties& image = state->GetImageProperties();
    Float32 w = Float32(rect.xMax - rect.xMin);
    Float32 h = Float32(rect.yMax - rect.yMin);
    // At actual size the rectangle gives only the position, and width and height come from the
    // material.
    if (image.m_actualSize) {
        const Rect& source = material->GetRect();
        w = Float32(source.xMax - source.xMin);
        h = Float32(source.yMax - source.yMin);
    }
    render->SetMaterial(material);
    const Float32 z = targets.display->GetDepth();
    // The corners run round the outline from the rectangle's corner. The colours and the texture
    // coordinates below use the same numbering, so the three must change together.
    const Corner corners[4] = {{0.0f, 0.0f}, {w, 0.0f}, {w, h}, {0.0f, h}};
    for (UInt32 i = 0; i < 4; ++i)
        render->SetVertexPosition(i, corners[i].x, corners[i].y, z);
    for (UInt32 i = 0; i < 4; ++i)
        render->SetVertexColor(i, &colors[i]);

    const TextureSpan span = GetTextureSpan(image, *material);
    // Vertices 0 and 3 share the starting u, and vertices 0 and 1 the starting v, matching the
    // left and upper edges of the corners above.
    render->SetVertexUV(0, span.m_u, span.m_v);
    render->SetVertexUV(1, span.m_u + span.m_du, span.m_v);
    render->SetVertexUV(2, span.m_u + span.m_du, span.m_v + span.m_dv);
    render->SetVertexUV(3, span.m_u, span.m_v + span.m_dv);

    render->EmitQuad();
    render->End();
    targets.matrices->Pop();
}

void RectShape::CopyFrom(const EngineObject* from)
{
    Widget::CopyFrom(from);
    if (from)
        m_properties = static_cast<const RectShape*>(from)->m_properties;
}

void RectShape::Draw()
{
    const State* current = CheckedState();
    const DrawTargets targets;
    if (!current || !current->IsKindOf(StateType::RECTSHAPE_STATE) || !targets.Present())
        return;
    RectShapeState state;
    state.CopyFrom(current);
    Render* render = targets.render;
    render->BeginWidget(&RectShape::GetType());
    render->SetBlendMode(m_properties.m_blendMode);
    render->SetMaskMode(targets.display->GetMaskMode());
    PushRectTransform(targets.matrices, state.GetRect(), state.GetRotationProperties());
    render->Begin();

    const Rect& rect = state.GetRect();
    const Float32 w = Float32(rect.xMax - rect.xMin);
    const Float32 h = Float32(rect.yMax - rect.yMin);
    const Float32 z = targets.display->GetDepth();
    const bool border = (m_properties.m_flags & RectShapeProperties::FLAG_BORDER) != 0;
    // Without the border flag the width counts as zero, so the fill reaches the edges even if the
    // state holds a border width.
    const Float32 bw = border ? Float32(state.GetRectShapeProperties().m_borderWidth) : 0.0f;
    if (m_properties.m_flags & RectShapeProperties::FLAG_FILL) {
        render->SetMaterial(nullptr);
        // The fill is drawn inside the border, not beneath it. A shape of 100 by 50 with a border
        // of 2 is filled from (2, 2) to (98, 48).
        const Corner fill[4] = {{bw, bw}, {w - bw, bw}, {w - bw, h - bw}, {bw, h - bw}};
        EmitFlatQuad(render, fill, z, targets.display->GetModulatedColor(state.GetStateProperties().m_color));
    }
    if (border) {
        // The border colour is used unmodulated, unlike the fill colour.
        const UInt32 color = state.GetRectShapeProperties().m_borderColor;
        // Top and bottom take the full width and the sides fit between them, so no corner is
        // painted twice, which would show with a translucent colour. For 100 by 50 and a border of
        // 2, the right strip covers x 98 to 100 and y 2 to 48.
        const Corner strips[4][4] = {
            {{0, 0}, {w, 0}, {w, bw}, {0, bw}},                    // top
            {{w - bw, bw}, {w, bw}, {w, h - bw}, {w - bw, h - bw}},  // right
            {{0, h - bw}, {w, h - bw}, {w, h}, {0, h}},            // bottom
            {{0, h - bw}, {bw, h - bw}, {bw, bw}, {0, bw}},        // left
        };
        for (const auto& strip : strips) {
            EmitFlatQuad(render, strip, z, color);
            render->SetMaterial(nullptr);
        }
    }
    render->End();
    targets.matrices->Pop();
}

// Detaches from the slider so that it is not left with a pointer to a destroyed object. A linked
// focusable must still exist at this point, because it is asked for its widget.
IScrollable::~IScrollable()
{
    if (Slider* slider = GetSliderWidget())
        slider->Detach(this);
}

Id IScrollable::GetScrollSliderId() const
{
    return m_sliderId;
}

// Stores the identifier only; the link itself changes when ResolveScrollLinks or another caller
// passes the element to SetScrollSlider.
void IScrollable::SetScrollSliderId(Id sliderId)
{
    m_sliderId = sliderId;
}

Focusable* IScrollable::GetScrollSlider() const
{
    return m_slider;
}

// Links to a new slider or, with null, removes the link. A focusable whose widget is not a slider
// is refused and the old link stays.
void IScrollable::SetScrollSlider(Focusable* slider)
{
    const bool isSlider = !slider || (slider->GetWidget() && slider->GetWidget()->IsKindOf(WidgetType::SLIDER));
    KELST_ASSERT_AS(kWidgetSource, isSlider, "slider->GetWidget()->IsKindOf(WidgetType::SLIDER)");
    // Whoever scrolls through it takes it for a slider.
    if (!isSlider || slider == m_slider)
        return;
    // The old slider must be detached before m_slider changes, because GetSliderWidget finds it
    // through that pointer.
    if (Slider* old = GetSliderWidget())
        old->Detach(this);
    m_slider = slider;
    if (Slider* now = GetSliderWidget())
        now->Attach(this);
}

// The widget is looked up and its kind checked on each call, so a focusable that no longer holds a
// slider gives null instead of a wrong cast.
Slider* IScrollable::GetSliderWidget() const
{
    Widget* widget = m_slider ? m_slider->GetWidget() : nullptr;
    return widget && widget->IsKindOf(WidgetType::SLIDER) ? static_cast<Slider*>(widget) : nullptr;
}

void IScrollable::OnScrollValue(Int32) {}

void IScrollable::ResetScrollRange()
{
    // TextBase::Draw reads the slider's value in the same thousandths.
    if (Slider* slider = GetSliderWidget())
        slider->SetRange(0, 1000);
}

// TextBase gets no type value here; the classes named below get one along with the accept and pool
// definitions.
KELST_DEFINE_ACCEPT(TextBase)
KELST_DEFINE_POOL(TextBase)

#define KELST_WIDGET(Class, Base, value) \
    KELST_DEFINE_ACCEPT(Class)           \
    KELST_DEFINE_TYPE(Class, Base, WidgetType, value) \
    KELST_DEFINE_POOL(Class)

KELST_WIDGET(Image, Widget, WidgetType::IMAGE)
KELST_WIDGET(RectShape, Widget, WidgetType::RECTSHAPE)
KELST_WIDGET(Text, TextBase, WidgetType::TEXT)
KELST_WIDGET(Placeholder, Widget, WidgetType::PLACEHOLDER)
// A rich text is not a kind of text: its chain skips TEXT.
KELST_WIDGET(RichText, TextBase, WidgetType::RICHTEXT)

// ---- text widgets ----

namespace {

// Appends the text to a buffer of its own, since the ellipsis and wrap passes edit the characters
// and the source must stay as it is.
void CopyText(const WideString& source, TextBuffer* text)
{
    text->reserve(UInt32(source.size()));
    for (char16_t character : source)
        text->push_back(UInt16(character));
}

}  // namespace

const TextBaseState* TextBase::CheckedTextState() const
{
    const State* state = CheckedState();
    if (!state)
        return nullptr;
    // Either kind of text state will do here; code that needs one of them checks again before
    // casting further.
    const bool text = state->IsKindOf(StateType::TEXT_STATE) || state->IsKindOf(StateType::RICHTEXT_STATE);
    KELST_ASSERT_AS(kWidgetSource, text, "GetCurrentState()->IsKindOf(StateType::RECT_STATE)");
    return text ? static_cast<const TextBaseState*>(state) : nullptr;
}

namespace {

// The label an area instance gives the text being drawn, or null.
const DisplayLabel* CurrentLabel()
{
    const DisplayStack* display = DisplayStack::Exists() ? DisplayStack::Get() : nullptr;
    // The pointer leads into the display stack, so it is for use at once and not for keeping.
    return display && display->GetLabel().m_text ? &display->GetLabel() : nullptr;
}

}  // namespace

// The label of an area instance goes first, then the string from the server, then the widget's own
// text. The reference belongs to whichever supplied it.
const WideString& TextBase::GetSourceText() const
{
    if (const DisplayLabel* label = CurrentLabel())
        return *label->m_text;
    return m_stringResource ? m_stringResource->GetText() : m_text;
}

FirstLineCache* TextBase::GetFirstLineCache() const
{
    // A label brings its own cache, so measurements of its text do not end up in the cache kept
    // for the widget's text.
    if (const DisplayLabel* label = CurrentLabel())
        return label->m_cache;
    return &m_firstLine;
}

// Once the slider is gone the scroll position goes back to the start, as nothing would be left to
// move it.
void TextBase::SetScrollSlider(Focusable* slider)
{
    IScrollable::SetScrollSlider(slider);
    if (GetScrollSlider())
        return;
    State* state = GetCurrentState();
    if (state && (state->IsKindOf(StateType::TEXT_STATE) || state->IsKindOf(StateType::RICHTEXT_STATE)))
        static_cast<TextBaseState*>(state)->m_textBaseValue = 0.0f;
}

void TextBase::SetStringFromServer(Id tableId, Id stringId)
{
    StringServer* server = StringServer::Exists() ? StringServer::Get() : nullptr;
    // Without a server, or when the string is not found, the pointer becomes null and
    // GetSourceText falls back to the widget's own text.
    m_stringResource = server ? server->GetString(tableId, stringId) : nullptr;
    if (m_stringResource)
        m_text.clear();
    // The cached first line was measured from the previous text.
    m_firstLine = FirstLineCache();
}

void TextBase::SetText(const WideString& text)
{
    // Memory running out keeps the text shown until now.
    try {
        m_text = text;
    } catch (const std::bad_alloc&) {
        KELST_ASSERT_AS(kWidgetSource, false, "out of memory");
        // Returns before the cache is cleared, because the cache still fits the text that was
        // kept.
        return;
    }
    m_firstLine = FirstLineCache();
}

// Fills in the layout settings and answers whether a slider is linked. Without a text state the
// info is left untouched and the answer is false.
bool TextBase::SetupTextInfo(TextInfo* info) const
{
    const TextBaseState* state = CheckedTextState();
    if (!info || !state)
        return false;
    const bool scrolled = GetScrollSlider() != nullptr;
    info->m_rect = state->GetRect();
    info->m_scrollRatio = state->m_textBaseValue;
    info->m_scrollOffset = state->m_textBaseOffset;
    info->m_clip = (m_textFlags & FLAG_CLIP) != 0;
    info->m_originMode = (m_textFlags & FLAG_QUAD_BY_ALIGNMENT) != 0;
    info->m_alignmentX = m_horizontalAlignment;
    // A scrolled text starts at the top of its rectangle.
    info->m_alignmentY = scrolled ? Int32(TextInfo::E_TOP) : Int32(m_verticalAlignment);
    return scrolled;
}

void TextBase::Measure(const UInt16*, UInt32, TextInfo*, bool) const {}

UInt32 TextBase::GetCommandCount() const
{
    return 0;
}

TextCommand* TextBase::GetCommand(UInt32, UInt32) const
{
    return nullptr;
}

// Runs the commands over the text once, either wrapping or shortening it in place, and answers the
// line count. The wrap state and the width are declared outside the loop so that a line can go on
// from one command to the next.
UInt32 TextBase::RunPass(TextBuffer* text, bool wrap) const
{
    TextInfo info;
    SetupTextInfo(&info);
    WordWrapState wrapState;
    Int32 width = 0;
    for (UInt32 i = 0; i < GetCommandCount(); ++i) {
        // The size is read again for each command because the one before may have changed the
        // text.
        const TextCommand* command = GetCommand(i, text->size());
        if (!command)
            continue;
        // A command that returns false ends the pass, and the commands after it do not see the
        // text.
        if (wrap ? !command->WordWrap(text, &info, &wrapState) : !command->Ellipsis(text, &info, &width))
            break;
    }
    return info.m_lineCount;
}

UInt32 TextBase::ApplyEllipsis(TextBuffer* text) const
{
    return text ? RunPass(text, false) : 0;
}

UInt32 TextBase::ApplyWordWrap(TextBuffer* text) const
{
    return text ? RunPass(text, true) : 0;
}

// Keeps the caller's xMin and yMin and sets the far edges from the measured text, so the rectangle
// must be initialised before the call.
void TextBase::GetTextExtent(Rect* rect) const
{
    KELST_ASSERT(kWidgetSource, rect != 0);
    if (!rect)
        return;
    TextInfo info;
    SetupTextInfo(&info);
    TextBuffer text;
    CopyText(GetSourceText(), &text);
    // The text is measured as it stands, without ellipsis or wrapping, so the cached first line
    // may be used.
    Measure(text.begin(), text.size(), &info, true);
    // The sum is made in 64 bits so that it cannot overflow before it is narrowed to Int16.
    rect->xMax = SaturateToInt16(std::int64_t(rect->xMin) + info.m_maxLineWidth);
    rect->yMax = SaturateToInt16(std::int64_t(rect->yMin) + info.m_totalHeight);
}

void TextBase::GetSize(Rect* size) const
{
    // Only a text whose quad follows its alignment is as large as its characters; any other uses
    // the size of its state.
    if (!size || !(m_textFlags & FLAG_QUAD_BY_ALIGNMENT)) {
        Widget::GetSize(size);
        return;
    }
    *size = Rect();
    GetTextExtent(size);
}

void TextBase::CopyFrom(const EngineObject* from)
{
    Widget::CopyFrom(from);
    if (!from)
        return;
    const TextBase* other = static_cast<const TextBase*>(from);
    m_text = other->m_text;
    m_horizontalAlignment = other->m_horizontalAlignment;
    m_verticalAlignment = other->m_verticalAlignment;
    // The low four bits come from the source and the high four stay: 0x35 with a source of 0x0A
    // gives 0x3A.
    m_textFlags = UInt8((m_textFlags & ~0x0F) | (other->m_textFlags & 0x0F));
    m_stringId = other->m_stringId;
    // Goes through the setter so that this widget is detached from its old slider and attached to
    // the new one.
    SetScrollSlider(other->GetScrollSlider());
    m_firstLine = FirstLineCache();
}

void TextBase::Draw()
{
    const TextBaseState* state = CheckedTextState();
    if (!state)
        return;
    const Rect& rect = state->GetRect();
    const RotationStateProperties& rotation = state->GetRotationProperties();
    MatrixStack* matrices = MatrixStack::Exists() ? MatrixStack::Get() : nullptr;
    // Decides both the push here and the pop at the end, which have to agree or the matrix stack
    // is left unbalanced.
    const bool moved = rect.xMin != 0 || rect.yMin != 0 || std::fabs(rotation.m_angle) > FLOAT_EPSILON;
    if (matrices && moved)
        PushRectTransform(matrices, rect, rotation);

    TextInfo info;
    const bool scrolled = SetupTextInfo(&info);
    TextBuffer text;
    CopyText(GetSourceText(), &text);
    const bool origin = (m_textFlags & FLAG_QUAD_BY_ALIGNMENT) != 0;
    bool useCache = true;
    // Ellipsis goes before wrapping when both flags are set, and neither is applied to a text
    // whose quad follows its alignment.
    if ((m_textFlags & FLAG_ELLIPSIS) && !origin) {
        ApplyEllipsis(&text);
        // The buffer may no longer match the source text that the cached first line belongs to.
        useCache = false;
    } else if ((m_textFlags & FLAG_WORD_WRAP) && !origin) {
        ApplyWordWrap(&text);
        useCache = false;
    }
    // Has to follow the edits above, as the scrolling below and the drawing rely on the size of
    // the final text.
    Measure(text.begin(), text.size(), &info, useCache);

    Slider* slider = scrolled ? GetSliderWidget() : nullptr;
    if (slider) {
        // A text that fits has nothing to scroll, so the slider's range collapses to zero.
        if (rect.yMax - rect.yMin >= info.m_totalHeight) {
            slider->SetRange(0, 0);
        } else {
            slider->SetRange(0, 1000);
            // The value is rounded to a whole thousandth first: 499.7 becomes 500 and gives a
            // ratio of 0.5.
            const Float32 ratio = Float32(TruncateToInt32(slider->GetValue() + 0.5f)) / 1000.0f;
            if (ratio != 0.0f) {
                info.m_scrollRatio += ratio;
                // Negative, since the text moves up as the slider advances: a rectangle 200 high
                // at a ratio of 0.5 gives -100. This replaces the state's offset, whereas the
                // ratio is added to the state's own.
                info.m_scrollOffset = TruncateToInt16(Float32(rect.yMin - rect.yMax) * ratio);
            }
        }
    }

    for (UInt32 i = 0; i < GetCommandCount(); ++i) {
        const TextCommand* command = GetCommand(i, text.size());
        if (command && !command->Draw(text.begin(), text.size(), &info))
            break;
    }
    // Read after the commands have run, as they are handed the same info. Both result flags are
    // cleared first so that nothing remains from an earlier draw.
    m_textFlags = UInt8((m_textFlags & ~(FLAG_LAST_LINE_REACHED | FLAG_TEXT_OVERFLOWS)) |
                        (info.m_lastLineReached ? FLAG_LAST_LINE_REACHED : 0) |
                        (info.m_textOverflows ? FLAG_TEXT_OVERFLOWS : 0));
    if (matrices && moved)
        matrices->Pop();
}

void Text::Draw()
{
    // Without a font there is nothing to measure or draw with, so the slider and the result flags
    // also keep their earlier values.
    if (m_fontFamily && m_fontFamily->GetFont())
        TextBase::Draw();
}

void Text::GetTextExtent(Rect* rect) const
{
    // Without a font family the caller's rectangle is left unchanged.
    if (m_fontFamily)
        TextBase::GetTextExtent(rect);
}

void Text::CopyFrom(const EngineObject* from)
{
    TextBase::CopyFrom(from);
    if (!from)
        return;
    const Text* other = static_cast<const Text*>(from);
    m_fontFamily = other->m_fontFamily;
    m_keptFontFamily = CopyKeptName(other->m_keptFontFamily);
    m_bold = other->m_bold;
    m_italic = other->m_italic;
    m_underline = other->m_underline;
}

// Answers one command object held by the widget, reset to the given length on each call, so a
// pointer from an earlier call sees the new count.
TextCommand* Text::GetCommand(UInt32, UInt32 length) const
{
    // The count is a 16-bit field: a length of 70000 is held at 65535 instead of wrapping to 4464.
    m_command.m_characterCount = UInt16(length < 0xFFFFu ? length : 0xFFFFu);
    return &m_command;
}

// Adds font, style, colour and spacing to what the base class filled in. With another kind of
// state it leaves these at their defaults and still passes on the base's answer.
bool Text::SetupTextInfo(TextInfo* info) const
{
    const bool scrolled = TextBase::SetupTextInfo(info);
    const TextBaseState* base = CheckedTextState();
    if (!info || !base || !base->IsKindOf(StateType::TEXT_STATE))
        return scrolled;
    const TextState* state = static_cast<const TextState*>(base);
    info->m_fontFamily = m_fontFamily;
    info->SetStyle(TextInfo::STYLE_BOLD, m_bold);
    info->SetStyle(TextInfo::STYLE_UNDERLINE, m_underline);
    info->SetStyle(TextInfo::STYLE_ITALIC, m_italic);
    info->m_color = state->GetStateProperties().m_color;
    info->m_fontHeight = TruncateToInt16(state->m_fontHeight);
    info->m_shadowColor = state->m_shadowColor;
    info->m_shadowOffsetX = state->m_shadowOffsetX;
    info->m_shadowOffsetY = state->m_shadowOffsetY;
    info->m_tracking = state->m_tracking;
    info->m_lineSpacing = state->m_lineSpacing;
    info->m_drawListener = m_drawListener;
    return scrolled;
}

Float32 Text::GetScale() const
{
    TextInfo info;
    SetupTextInfo(&info);
    return info.GetScale();
}

Float32 Text::GetTrackingPx() const
{
    TextInfo info;
    SetupTextInfo(&info);
    return info.GetTrackingPx();
}

// Adds up the width of one line and lets TextInfo work out the horizontal offset for the
// alignment. Without a font or text the offset is 0.
Int32 Text::GetTextAlignOffset(const UInt16* text, UInt32 length) const
{
    TextInfo info;
    SetupTextInfo(&info);
    const Font* font = info.GetFont();
    if (!font || !text)
        return 0;
    std::int64_t sum = 0;
    for (UInt32 i = 0; i < length; ++i)
        sum += font->GetCharWidth(text[i]);
    // Tracking goes between characters, hence one less than the length. Widths of 10, 12 and 8 at
    // a scale of 0.5 with a tracking of 2 give 15 + 4 = 19. The signed cast keeps a length of 0
    // from wrapping round.
    info.SetLineWidth(
        TruncateToInt16(Float32(sum) * info.GetScale() + Float32(std::int64_t(length) - 1) * info.GetTrackingPx()));
    return info.GetAlignOffsetX();
}

void Text::Measure(const UInt16* text, UInt32 length, TextInfo* info, bool useCache) const
{
    // A null cache makes the measurement work from the characters given, which is needed once the
    // text has been edited.
    if (info)
        info->MeasurePlain(text, length, useCache ? GetFirstLineCache() : nullptr);
}

const RichTextState* RichText::CheckedRichState() const
{
    const State* state = CheckedState();
    const bool rich = state && state->IsKindOf(StateType::RICHTEXT_STATE);
    KELST_ASSERT_AS(kWidgetSource, rich, "state");
    return rich ? static_cast<const RichTextState*>(state) : nullptr;
}

// The commands belong to the state, so giving the widget another state also changes what it draws.
UInt32 RichText::GetCommandCount() const
{
    const RichTextState* state = CheckedRichState();
    return state ? state->GetCommandCount() : 0;
}

TextCommand* RichText::GetCommand(UInt32 index, UInt32) const
{
    const RichTextState* state = CheckedRichState();
    if (!state)
        return nullptr;
    KELST_ASSERT_AS(kWidgetSource, index < state->GetCommandCount(), "index < state->GetCommandCount()");
    return state->GetCommand(index);
}

// Lets each command add to one running measurement and stops at the first that returns false. The
// cache flag is ignored.
void RichText::Measure(const UInt16* text, UInt32 length, TextInfo* info, bool) const
{
    if (!info)
        return;
    // The commands work on a TextInfo of their own, and the caller's receives the result only
    // through CopyLayout at the end.
    TextInfo layout;
    SetupTextInfo(&layout);
    MeasureState state;
    for (UInt32 i = 0; i < GetCommandCount(); ++i) {
        const TextCommand* command = GetCommand(i, length);
        if (command && !command->Measure(text, length, &layout, &state))
            break;
    }
    info->CopyLayout(layout);
}

// Passes the time on to the state's commands; empty command slots are skipped, and without a rich
// text state nothing is updated.
void RichText::Update(UInt32 time, UInt32 elapsed)
{
    Widget::Update(time, elapsed);
    const RichTextState* state = CheckedRichState();
    for (UInt32 i = 0; state && i < state->GetCommandCount(); ++i)
        if (TextCommand* command = state->GetCommand(i))
            command->Update(time, elapsed);
}

}  // namespace kelst
