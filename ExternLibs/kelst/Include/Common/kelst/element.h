#pragma once
// One animated item of an area: its widget and the keyframes that drive the
// widget's state over the area's time, its draw handlers and mask mode.
#include "ExternLibs/kelst/Include/Common/kelst/handler.h"
#include "ExternLibs/kelst/Include/Common/kelst/keyframe.h"
#include "ExternLibs/kelst/Include/Common/kelst/memorypool.h"
#include "ExternLibs/kelst/Include/Common/kelst/namedobject.h"
#include "ExternLibs/kelst/Include/Common/kelst/refcounted.h"
#include "ExternLibs/kelst/Include/Common/kelst/typeclasses.h"
#include "ExternLibs/kelst/Include/Common/kelst/vector.h"
#include "ExternLibs/kelst/Include/Common/kelst/widget.h"

namespace kelst {

class Element : public NamedObject {
    KELST_DECLARE_ACCEPT
    KELST_POOLED
public:
    // The current-keyframe values that are not indexes.
    static constexpr Int32 NO_KEYFRAME = -1;
    static constexpr Int32 STATIC_KEYFRAME = -2;

    Element();
    // Deletes the widget, releases the draw handlers, deletes the keyframes
    // and their list.
    ~Element() override;

    // Copies identifier, current keyframe, visible and copy-with-instance
    // flags and mask mode; never the widget, keyframes or handlers. A null
    // element reports "element != 0".
    void CopyFrom(const EngineObject* from) override;

    virtual const ElementType& GetType() const;            // slot 4
    virtual bool IsKindOf(const ElementType& type) const;  // slot 5
    bool IsExactType(const ElementType& type) const { return GetType() == type; }

    Widget* GetWidget() const { return m_widget; }
    // The element owns the widget; a new one replaces (and deletes) the old.
    void SetWidget(Widget* widget);
    // Of the widget; reports "m_widget" without one and answers -1.
    WidgetType GetWidgetType() const;
    bool IsWidgetExactType(const WidgetType& type) const { return GetWidgetType() == type; }

    UInt32 GetKeyframeCount() const { return m_keyframes ? m_keyframes->size() : 0; }
    Keyframe* GetKeyframe(UInt32 i) const { return i < GetKeyframeCount() ? (*m_keyframes)[i] : nullptr; }
    Keyframe* FindKeyframe(UInt32 frameIdx) const;
    void ReserveKeyframes(Int32 n);
    // Keeps the list sorted; a keyframe whose index is already there reports
    // "(*it)->GetFrameIdx() != keyframe->GetFrameIdx()" and goes after it.
    // False when the list cannot be had or grow: the keyframe stays the
    // caller's then.
    bool AddKeyframe(Keyframe* keyframe);
    // A static element keeps its state in the widget and has no keyframes
    // (reports "!m_keyframes" otherwise).
    void SetStatic();
    bool IsStatic() const { return m_currentKeyframe == STATIC_KEYFRAME; }
    Int32 GetCurrentKeyframe() const { return m_currentKeyframe; }

    void AddDrawHandler(const RefPtr<DrawHandler>& handler);
    void ClearDrawHandlers();
    UInt32 GetDrawHandlerCount() const { return m_drawHandlers ? m_drawHandlers->size() : 0; }

    bool IsVisible() const { return (m_flags & FLAG_VISIBLE) != 0; }
    void SetVisible(bool visible) { SetFlag(FLAG_VISIBLE, visible); }
    bool IsCopiedWithInstance() const { return (m_flags & FLAG_COPY_WITH_INSTANCE) != 0; }
    void SetCopiedWithInstance(bool copied) { SetFlag(FLAG_COPY_WITH_INSTANCE, copied); }
    // 0 no mask, 1 sets the mask, 2 uses it.
    Int32 GetMaskMode() const { return m_maskMode; }
    void SetMaskMode(Int32 maskMode) { m_maskMode = maskMode; }

    // The index of the keyframe current at `time` (frame index times
    // `frameDuration` ms is a keyframe's start), -1 before the first or
    // without keyframes.
    Int32 FindCurrentKeyframe(UInt32 time, UInt16 frameDuration) const;
    // Brings the widget to `time` with no elapsed time (running the actions
    // of a keyframe starting exactly then when asked), then sets the
    // widget's time. Only a visible element moves.
    void SetTime(UInt32 time, UInt16 frameDuration, bool runActions, bool force);
    // One frame: brings the widget to `time`, running the actions of the
    // keyframes passed in the last `elapsed` ms while playing, then updates
    // the widget. Only a visible element moves.
    void Update(UInt32 time, UInt32 elapsed, UInt16 frameDuration, bool playing);
    // Sets the mask mode on the DisplayStack, calls the draw handlers around
    // the widget's draw and skips the widget under a fully transparent colour.
    void Draw();

private:
    enum : UInt8 { FLAG_VISIBLE = 1, FLAG_COPY_WITH_INSTANCE = 2 };

    void SetFlag(UInt8 flag, bool on) { m_flags = UInt8(on ? (m_flags | flag) : (m_flags & ~flag)); }
    // Both false once an action made the element go (its package unloaded):
    // nothing of it is touched after.
    bool ApplyKeyframes(UInt32 time, UInt32 elapsed, UInt16 frameDuration, bool runActions);
    bool RunKeyframeActions(UInt32 time, UInt32 elapsed, UInt16 frameDuration);
    // From the last handler to the first; the first true stops the walk.
    void WalkDrawHandlers(bool (DrawHandler::*call)(Element*));

    Widget* m_widget = nullptr;
    KeyframeList* m_keyframes = nullptr;
    Vector<RefPtr<DrawHandler>>* m_drawHandlers = nullptr;
    // One word: the current keyframe (12 bits, signed), the mask mode (3
    // bits, signed); the rest untouched here.
    Int32 m_currentKeyframe : 12;
    Int32 m_maskMode : 3;
    Int32 m_reservedBits : 17;
    UInt8 m_flags = FLAG_VISIBLE;
};

}  // namespace kelst
