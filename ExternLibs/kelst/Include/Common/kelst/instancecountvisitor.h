#pragma once
// Counts objects per type, in the order of a package body's object counts:
// each visit adds one to the counter of its class. A keyframe with actions
// and each event of a handler with actions count one action list too.
#include "ExternLibs/kelst/Include/Common/kelst/binaryloadvisitor.h"
#include "ExternLibs/kelst/Include/Common/kelst/visitor.h"

namespace kelst {

// X(index, class) for every class with a counter of its own.
#define KELST_COUNTED_CLASSES(X)                                                                         \
    X(0, Area) X(1, Page) X(2, Button) X(3, CheckBox) X(4, Cursor) X(5, Element) X(6, Focusable)          \
    X(7, Checkable) X(8, Radioable) X(9, RotationState) X(10, PosState) X(11, ScaleState)                \
    X(12, RectState) X(13, TextState) X(14, RichTextState) X(15, ImageState) X(16, RectShapeState)       \
    X(17, Image) X(18, Text) X(19, RichText) X(20, RectShape) X(21, EditBox) X(22, ListBox)              \
    X(23, Slider) X(24, Placeholder) X(25, AreaInstance) X(26, AutonomousAreaInstance)                   \
    X(27, ButtonInstance) X(28, CheckBoxInstance) X(29, RadioButtonInstance) X(30, ActionGotoFrame)     \
    X(31, ActionStop) X(32, ActionContinue) X(33, ActionPushPage) X(34, ActionPopPage)                  \
    X(39, FontTextCommand) X(40, ColorTextCommand) X(41, OpacityTextCommand) X(42, BoldTextCommand)     \
    X(43, ItalicTextCommand) X(44, UnderlineTextCommand) X(45, TextStringTextCommand)                   \
    X(46, FontHeightTextCommand) X(47, ShadowColorTextCommand) X(48, ShadowOffsetXTextCommand)          \
    X(49, ShadowOffsetYTextCommand) X(50, OffsetXTextCommand) X(51, OffsetYTextCommand)                 \
    X(52, TrackingTextCommand) X(53, AreaInstanceTextCommand) X(54, InterpolationTextCommand)           \
    X(55, StringResource) X(56, PageInstance) X(57, PageFocusable)

class InstanceCountVisitor : public ConstVisitor {
public:
    enum : Int32 {
        ACTION_EVENT_HANDLER_COUNT = 35,
        KEYFRAME_COUNT = 36,
        ACTION_LIST_COUNT = 37,
        KEYFRAME_LIST_COUNT = 38,
        STRING_RESOURCE_COUNT = 55
    };

    UInt32 GetCount(Int32 index) const { return index >= 0 && index < NB_PACKAGE_OBJECT_COUNTS ? m_counts[index] : 0; }
    void AddCount(Int32 index, UInt32 count) { m_counts[index] += count; }

#define KELST_COUNT_VISIT(index, Class) \
    void Visit##Class(const Class*) override { ++m_counts[index]; }
    KELST_COUNTED_CLASSES(KELST_COUNT_VISIT)
#undef KELST_COUNT_VISIT
    void VisitKeyframe(const Keyframe* keyframe) override;
    void VisitActionEventHandler(const ActionEventHandler* eventHandler) override;

private:
    UInt32 m_counts[NB_PACKAGE_OBJECT_COUNTS] = {};
};

}  // namespace kelst
