#pragma once
// Recording host objects for the menu library: the renderer, the transform
// stack, page handlers, widgets with fixed quads and focusables that write
// every call the library makes into one shared log, so that tests can check
// the order of calls across objects. Kept for every menu test.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/action.h"
#include "ExternLibs/kelst/Include/Common/kelst/displayconfiguration.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/matrixstack.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "ExternLibs/kelst/Include/Common/kelst/pagehandler.h"
#include "ExternLibs/kelst/Include/Common/kelst/render.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "ExternLibs/kelst/Include/Common/kelst/widget.h"

namespace kelst_test {

using CallLog = std::vector<std::string>;

// Installed while it lives. Every slot logs "render <slot>" and its
// arguments; slot 8 adds the DisplayStack's size and offset
// ("render 8 <w> <h> <x> <y>"), slot 10 the material's Address, slot 12 the
// widget type's value, slot 13 whole positions, slot 14 the colour in hex,
// slot 15 the texture coordinates to three decimals.
class RecordingRender : public kelst::Render {
public:
    explicit RecordingRender(CallLog* log);
    ~RecordingRender() override;

    void SetMaskMode(kelst::Int32 maskMode) override;
    void SetBlendMode(kelst::UInt8 blendMode) override;
    void SetTextureAddressing(kelst::UInt8 u, kelst::UInt8 v) override;
    void Begin() override;
    void End() override;
    void BeginPageStack() override;
    void EndPageStack() override;
    void BeginPage() override;
    void EndPage() override;
    void SetMaterial(kelst::Material* material) override;
    void EmitQuad() override;
    void BeginWidget(const kelst::WidgetType* type) override;
    void SetVertexPosition(kelst::UInt32 vertex, kelst::Float32 x, kelst::Float32 y, kelst::Float32 z) override;
    void SetVertexColor(kelst::UInt32 vertex, const kelst::UInt32* color) override;
    void SetVertexUV(kelst::UInt32 vertex, kelst::Float32 u, kelst::Float32 v) override;

private:
    CallLog* m_log;
};

// Installed while it lives; logs "matrix push", "matrix pop",
// "matrix translate <x> <y> <z>" (whole numbers) and so on.
class RecordingMatrixStack : public kelst::MatrixStack {
public:
    explicit RecordingMatrixStack(CallLog* log);
    ~RecordingMatrixStack() override;

    void GetTop(const kelst::Matrix** top) const override;
    void Push() override;
    void Pop() override;
    void Translate(kelst::Float32 x, kelst::Float32 y, kelst::Float32 z) override;
    void Scale(kelst::Float32 x, kelst::Float32 y, kelst::Float32 z) override;
    void Rotate(kelst::Float32 x, kelst::Float32 y, kelst::Float32 z, kelst::Float32 angle) override;

private:
    CallLog* m_log;
    kelst::Matrix m_identity = {{{1, 0, 0}, {0, 1, 0}}};
};

// Logs "<name> <slot>" for every slot, with the key ("<name> 8 <key>"), the
// pointer event's button and point ("<name> 10 <button> <x> <y>"), the
// elapsed time or the page above. Answers true from the slots in m_answers.
class RecordingPageHandler : public kelst::PageHandler {
public:
    RecordingPageHandler(CallLog* log, std::string name, bool enabled = true);

    bool OnActivated(kelst::Page* page) override;
    bool OnDeactivated(kelst::Page* page) override;
    bool OnCovered(kelst::Page* page, kelst::Page* above) override;
    bool OnUncovered(kelst::Page* page, kelst::Page* above) override;
    bool OnUpdate(kelst::Page* page, kelst::UInt32 elapsed) override;
    bool OnBeforeDraw(kelst::Page* page) override;
    bool OnAfterDraw(kelst::Page* page) override;
    bool OnKeyDown(kelst::Page* page, const kelst::KeyEvent* key) override;
    bool OnKeyUp(kelst::Page* page, const kelst::KeyEvent* key) override;
    bool OnMouseDown(kelst::Page* page, const kelst::MouseEvent* mouse) override;
    bool OnMouseUp(kelst::Page* page, const kelst::MouseEvent* mouse) override;
    bool OnMouseMove(kelst::Page* page, const kelst::MouseEvent* mouse) override;
    bool OnMouseEnter(kelst::Page* page) override;
    bool OnMouseLeave(kelst::Page* page) override;

    std::set<int> m_answers;

private:
    bool Record(int slot, const std::string& detail = "");

    CallLog* m_log;
    std::string m_name;
};

std::string Describe(const kelst::MouseEvent* mouse);
// "null" or the pointer as printf's %p writes it.
std::string Address(const void* object);

// A widget with a fixed quad (the rectangle's corners) that holds the points
// of that rectangle. Logs "<name> draw", "<name> update <time> <elapsed>",
// "<name> playing <0|1>", and its input slots as "<name> keydown <key>",
// "keyup", "down", "up" and "move" with the event, "enter" and "leave".
// Answers true from the input slots named in m_answers; captures the
// pointer when m_captures is set.
class QuadWidget : public kelst::Image {
public:
    QuadWidget(CallLog* log, std::string name, kelst::Rect rect);

    void Draw() override;
    void GetQuad(kelst::Quad* quad) const override;
    bool HitTest(const kelst::UInt32* point) const override;
    void SetPlaying(bool playing, bool propagate) override;
    void Update(kelst::UInt32 time, kelst::UInt32 elapsed) override;
    bool OnKeyDown(kelst::Element* pElement, const kelst::KeyEvent* key) override;
    bool OnKeyUp(kelst::Element* pElement, const kelst::KeyEvent* key) override;
    bool OnMouseDown(kelst::Element* pElement, const kelst::MouseEvent* mouse) override;
    bool OnMouseUp(kelst::Element* pElement, const kelst::MouseEvent* mouse) override;
    bool OnMouseMove(kelst::Element* pElement, const kelst::MouseEvent* mouse) override;
    bool OnMouseEnter(kelst::Element* pElement) override;
    bool OnMouseLeave(kelst::Element* pElement) override;
    bool CapturesMouse() const override { return m_captures; }

    std::set<std::string> m_answers;
    bool m_captures = false;

private:
    bool Record(const std::string& what, const std::string& detail = "");

    CallLog* m_log;
    std::string m_name;
    kelst::Rect m_rect;
};

// Moves points by minus its offset: the linked page's origin lies at the
// offset in the outer page.
class OffsetState : public kelst::PosState {
public:
    OffsetState(kelst::Int16 x, kelst::Int16 y) : m_x(x), m_y(y) {}
    void InverseTransformPoint(kelst::Point* point) const override;

private:
    kelst::Int16 m_x;
    kelst::Int16 m_y;
};

// Shows the linked page with its origin at (x, y); logs its input slots
// like QuadWidget.
class RecordingPageInstance : public kelst::PageInstance {
public:
    RecordingPageInstance(CallLog* log, std::string name, kelst::Page* linked, kelst::Int16 x = 0,
                          kelst::Int16 y = 0);

    bool OnKeyDown(kelst::Element* pElement, const kelst::KeyEvent* key) override;
    bool OnMouseDown(kelst::Element* pElement, const kelst::MouseEvent* mouse) override;
    bool OnMouseMove(kelst::Element* pElement, const kelst::MouseEvent* mouse) override;
    bool OnMouseEnter(kelst::Element* pElement) override;
    bool OnMouseLeave(kelst::Element* pElement) override;

private:
    CallLog* m_log;
    std::string m_name;
};

// Logs "<name> select <direction> <previous> <instance>" (slot 17, the
// pointers as 0 or 1) and "<name> unselect" (slot 18) before the base's
// work.
class RecordingFocusable : public kelst::Focusable {
public:
    RecordingFocusable(CallLog* log, std::string name);

    bool SetFocus(kelst::Int32 direction, kelst::Focusable* previous, kelst::PageInstance* instance) override;
    bool KillFocus() override;

private:
    CallLog* m_log;
    std::string m_name;
};

class FixedDisplayConfiguration : public kelst::DisplayConfiguration {
public:
    FixedDisplayConfiguration(kelst::Int16 width, kelst::Int16 height, kelst::Int16 x, kelst::Int16 y)
        : m_width(width), m_height(height), m_x(x), m_y(y)
    {
    }
    kelst::Int16 GetDisplayWidth() const override { return m_width; }
    kelst::Int16 GetDisplayHeight() const override { return m_height; }
    kelst::Int16 GetDisplayOffsetX() const override { return m_x; }
    kelst::Int16 GetDisplayOffsetY() const override { return m_y; }

private:
    kelst::Int16 m_width, m_height, m_x, m_y;
};

// An action that logs "<name> <time> <keyframe>" when a keyframe fires it
// and "<name>" from a handler, then runs m_effect when set.
class LoggingAction : public kelst::ActionStop {
public:
    LoggingAction(CallLog* log, std::string name);

    void Execute(kelst::Element* element, kelst::UInt32 time, kelst::Int32 keyframeIdx) override;
    void Execute() override;

    std::function<void()> m_effect;

private:
    CallLog* m_log;
    std::string m_name;
};

// Element builders: each gives the element the name's identifier and a
// widget, adds it to the area and answers it.
RecordingFocusable* AddFocusable(kelst::Area* area, CallLog* log, const std::string& name, kelst::Rect rect);
kelst::Element* AddElement(kelst::Area* area, CallLog* log, const std::string& name, kelst::Rect rect);
// A page-focusable element showing `linked` at (x, y).
RecordingFocusable* AddPageInstance(kelst::Area* area, CallLog* log, const std::string& name, kelst::Page* linked,
                                    kelst::Int16 x = 0, kelst::Int16 y = 0);
QuadWidget* QuadOf(const kelst::Element* element);

kelst::MouseEvent Pointer(kelst::Int16 x, kelst::Int16 y, kelst::UInt32 button = kelst::MouseEvent::LEFT);

}  // namespace kelst_test
