#pragma once
// The two double-dispatch interfaces every pass over a document is written
// against. Slot 0 is the destructor; slots 1 to 73 visit one class each, in
// this fixed order, which is the contract between every document class and
// every visitor. The base visits do nothing: a visitor overrides the classes
// it cares about and calls its base-class visits itself when it wants them.

// X(slot, class) for every visited class, in slot order.
#define KELST_VISITED_CLASSES(X)                                            \
    X(1, NamedObject) X(2, Package) X(3, Widget) X(4, TextBase) X(5, Text) \
    X(6, RichText) X(7, Image) X(8, RectShape) X(9, ListBox) X(10, EditBox) \
    X(11, Placeholder) X(12, Slider) X(13, AreaInstance)                   \
    X(14, AutonomousAreaInstance) X(15, ButtonInstance)                    \
    X(16, CheckBoxInstance) X(17, RadioButtonInstance) X(18, PageInstance) \
    X(19, Area) X(20, AreaLinkTags) X(21, Page) X(22, Button)              \
    X(23, CheckBox) X(24, Cursor) X(25, Element) X(26, Keyframe)           \
    X(27, State) X(28, RotationState) X(29, PosState) X(30, ScaleState)    \
    X(31, RectState) X(32, TextBaseState) X(33, TextState)                 \
    X(34, RichTextState) X(35, ImageState) X(36, RectShapeState)           \
    X(37, Focusable) X(38, PageFocusable) X(39, Checkable)                 \
    X(40, Radioable) X(41, AreaLink) X(42, Material) X(43, Texture)        \
    X(44, ActionArea) X(45, ActionGotoFrame) X(46, ActionContinue)         \
    X(47, ActionStop) X(48, ActionPushPage) X(49, ActionPopPage)           \
    X(50, ActionEventHandler) X(51, Font) X(52, PixmapFont)                \
    X(53, ExternalFont) X(54, FontFamily) X(55, TextCommand)               \
    X(56, FontTextCommand) X(57, ColorTextCommand)                         \
    X(58, OpacityTextCommand) X(59, BoldTextCommand)                       \
    X(60, ItalicTextCommand) X(61, UnderlineTextCommand)                   \
    X(62, TextStringTextCommand) X(63, FontHeightTextCommand)              \
    X(64, ShadowColorTextCommand) X(65, ShadowOffsetXTextCommand)          \
    X(66, ShadowOffsetYTextCommand) X(67, OffsetXTextCommand)              \
    X(68, OffsetYTextCommand) X(69, TrackingTextCommand)                   \
    X(70, AreaInstanceTextCommand) X(71, InterpolationTextCommand)         \
    X(72, StringTable) X(73, StringResource)

namespace kelst {

#define KELST_FORWARD_DECLARE(slot, Class) class Class;
KELST_VISITED_CLASSES(KELST_FORWARD_DECLARE)
#undef KELST_FORWARD_DECLARE

class Visitor {
public:
    virtual ~Visitor();
#define KELST_VISIT(slot, Class) \
    virtual void Visit##Class(Class*) {}
    KELST_VISITED_CLASSES(KELST_VISIT)
#undef KELST_VISIT
};

class ConstVisitor {
public:
    virtual ~ConstVisitor();
#define KELST_VISIT(slot, Class) \
    virtual void Visit##Class(const Class*) {}
    KELST_VISITED_CLASSES(KELST_VISIT)
#undef KELST_VISIT
};

}  // namespace kelst
