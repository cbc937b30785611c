// The creator-factory registry and the library's creators behind the
// factories' slots.
#include "ExternLibs/kelst/Include/Common/kelst/factory.h"

#include "ExternLibs/kelst/Include/Common/kelst/action.h"
#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/handler.h"
#include "ExternLibs/kelst/Include/Common/kelst/keyframe.h"
#include "ExternLibs/kelst/Include/Common/kelst/material.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "ExternLibs/kelst/Include/Common/kelst/readserializer.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "ExternLibs/kelst/Include/Common/kelst/stringtable.h"
#include "ExternLibs/kelst/Include/Common/kelst/textcommand.h"
#include "ExternLibs/kelst/Include/Common/kelst/widget.h"

namespace kelst {

namespace {

// Supplies the objects that make up a package through one Factory, which owns a set of
// sub-factories and forwards each request to the slot that answers for it. CreateSingleton must
// have filled the slots before GetSingleton gives anything useful; Engine fetches its package and
// load visitor this way. Type values are turned into classes by member-pointer tables or switches,
// and composite requests are built from the inside out: a state goes into a widget, the widget
// into an element. A null result is the ordinary sign of a missing slot, an unhandled type or a
// failed allocation, so callers have to test for it.
constexpr const char* kFactorySource = "factory";

// The element takes the widget it is made for.
template <class T>
Element* ElementHolding(Widget* widget)
{
    // Factory::CreateElement passes CreateWidget's result on untested, so a widget that could not
    // be made shows up here.
    KELST_ASSERT(kFactorySource, widget != 0);
    Element* element = new T;
    // The caller hands the widget over and keeps no pointer to it, so when the allocation yields
    // null this is the last place that can free it. Deleting a null widget does nothing.
    if (element)
        element->SetWidget(widget);
    else
        delete widget;
    return element;
}

}  // namespace

PackageFactory::~PackageFactory() = default;
AreaFactory::~AreaFactory() = default;
ElementFactory::~ElementFactory() = default;
KeyframeFactory::~KeyframeFactory() = default;
StateFactory::~StateFactory() = default;
WidgetFactory::~WidgetFactory() = default;
SerializerFactory::~SerializerFactory() = default;
TextCommandFactory::~TextCommandFactory() = default;
StringFactory::~StringFactory() = default;
LoadingPostProcessFactory::~LoadingPostProcessFactory() = default;

// Pooled classes come from their pool while it is enabled and from the
// library allocator otherwise; their delete gives them back to whichever
// holds them. The unpooled ones come from the library allocator.
Package* PackageFactory::CreatePackage() { return new Package; }

Area* AreaFactory::CreateArea() { return new Area; }
Button* AreaFactory::CreateButton() { return new Button; }
Cursor* AreaFactory::CreateCursor() { return new Cursor; }
Page* AreaFactory::CreatePage() { return new Page; }
CheckBox* AreaFactory::CreateCheckBox() { return new CheckBox; }

// This creator and the four after it differ only in the element class. The widget argument is
// consumed in either outcome: held by the new element, or deleted when there is none, so a caller
// must not delete it after the call.
Element* ElementFactory::CreateElement(Widget* widget) { return ElementHolding<Element>(widget); }
Element* ElementFactory::CreateFocusable(Widget* widget) { return ElementHolding<Focusable>(widget); }
Element* ElementFactory::CreatePageFocusable(Widget* widget) { return ElementHolding<PageFocusable>(widget); }
Element* ElementFactory::CreateCheckable(Widget* widget) { return ElementHolding<Checkable>(widget); }
Element* ElementFactory::CreateRadioable(Widget* widget) { return ElementHolding<Radioable>(widget); }

// Takes over the state in the same way as ElementHolding takes a widget: the keyframe receives it,
// or it is deleted when the keyframe allocation yields null. The state may itself be null, because
// CreateStateForWidget answers null for a type out of range or without a state factory; the
// keyframe is then built around null.
Keyframe* KeyframeFactory::CreateKeyframe(State* state)
{
    Keyframe* keyframe = new Keyframe(state);
    if (!keyframe)
        delete state;
    return keyframe;
}

State* StateFactory::CreateImageState() { return new ImageState; }
State* StateFactory::CreateTextState() { return new TextState; }
State* StateFactory::CreateRectShapeState() { return new RectShapeState; }
State* StateFactory::CreateScaleState() { return new ScaleState; }
State* StateFactory::CreateRectState() { return new RectState; }
State* StateFactory::CreateRichTextState() { return new RichTextState; }

// Widgets are expected to leave these creators without a current state; Factory::CreateWidget
// checks that and attaches the one matching the type. Code calling a creator directly has to do
// that step itself.
Widget* WidgetFactory::CreateImage() { return new Image; }
Widget* WidgetFactory::CreateText() { return new Text; }
Widget* WidgetFactory::CreateRectShape() { return new RectShape; }
Widget* WidgetFactory::CreatePlaceholder() { return new Placeholder; }
// Not a widget, although it shares this factory: it gets no state, and Factory::CreateMaterial
// reaches it directly instead of through the widget type table.
Material* WidgetFactory::CreateMaterial() { return new Material; }
Widget* WidgetFactory::CreateRichText() { return new RichText; }
Widget* WidgetFactory::CreateButtonInstance() { return new ButtonInstance; }
Widget* WidgetFactory::CreateCheckBoxInstance() { return new CheckBoxInstance; }
Widget* WidgetFactory::CreateRadioButtonInstance() { return new RadioButtonInstance; }
Widget* WidgetFactory::CreateAreaInstance() { return new AreaInstance; }
Widget* WidgetFactory::CreateAutonomousAreaInstance() { return new AutonomousAreaInstance; }
Widget* WidgetFactory::CreatePageInstance() { return new PageInstance; }
Widget* WidgetFactory::CreateListBox() { return new ListBox; }
Widget* WidgetFactory::CreateEditBox() { return new EditBox; }
Widget* WidgetFactory::CreateSlider() { return new Slider; }

ReadSerializer* SerializerFactory::CreateBinaryReadSerializer() { return new BinaryReadSerializer; }
// Factory::CreateSerializer does not choose this one; it has to be asked of the serializer factory
// itself.
ReadSerializer* SerializerFactory::CreateBinaryInvertReadSerializer() { return new BinaryInvertReadSerializer; }

TextCommand* TextCommandFactory::CreateTextCommand(const TextCommandType& type)
{
    // The position in the table is the type value, so the order of entries has to follow the
    // numbering of TextCommandType. Value 0 makes a font command, 6 a text string and 15, the
    // last, an interpolation. An entry inserted in the middle would shift the class made for each
    // value after it.
    typedef TextCommand* (TextCommandFactory::*Creator)();
    static constexpr Creator kCreators[] = {
        &TextCommandFactory::CreateFontTextCommand,         &TextCommandFactory::CreateColorTextCommand,
        &TextCommandFactory::CreateOpacityTextCommand,      &TextCommandFactory::CreateBoldTextCommand,
        &TextCommandFactory::CreateItalicTextCommand,       &TextCommandFactory::CreateUnderlineTextCommand,
        &TextCommandFactory::CreateTextStringTextCommand,   &TextCommandFactory::CreateFontHeightTextCommand,
        &TextCommandFactory::CreateShadowColorTextCommand,  &TextCommandFactory::CreateShadowOffsetXTextCommand,
        &TextCommandFactory::CreateShadowOffsetYTextCommand, &TextCommandFactory::CreateOffsetXTextCommand,
        &TextCommandFactory::CreateOffsetYTextCommand,      &TextCommandFactory::CreateTrackingTextCommand,
        &TextCommandFactory::CreateAreaInstanceTextCommand, &TextCommandFactory::CreateInterpolationTextCommand,
    };
    const Int32 value = type.GetValue();
    // The bound comes from the table, so it grows with an added entry: sixteen entries admit 0 to
    // 15, and 16 gives null. The cast keeps the comparison signed, and the test for negatives
    // stops an index before the table.
    if (value < 0 || value >= Int32(sizeof(kCreators) / sizeof(kCreators[0])))
        return nullptr;
    // Called on this object through a member pointer, which for a virtual creator still picks the
    // override of a derived factory.
    return (this->*kCreators[value])();
}

TextCommand* TextCommandFactory::CreateFontTextCommand() { return new FontTextCommand; }
TextCommand* TextCommandFactory::CreateColorTextCommand() { return new ColorTextCommand; }
TextCommand* TextCommandFactory::CreateOpacityTextCommand() { return new OpacityTextCommand; }
TextCommand* TextCommandFactory::CreateBoldTextCommand() { return new BoldTextCommand; }
TextCommand* TextCommandFactory::CreateItalicTextCommand() { return new ItalicTextCommand; }
TextCommand* TextCommandFactory::CreateUnderlineTextCommand() { return new UnderlineTextCommand; }
TextCommand* TextCommandFactory::CreateTextStringTextCommand() { return new TextStringTextCommand; }
TextCommand* TextCommandFactory::CreateFontHeightTextCommand() { return new FontHeightTextCommand; }
TextCommand* TextCommandFactory::CreateShadowColorTextCommand() { return new ShadowColorTextCommand; }
TextCommand* TextCommandFactory::CreateShadowOffsetXTextCommand() { return new ShadowOffsetXTextCommand; }
TextCommand* TextCommandFactory::CreateShadowOffsetYTextCommand() { return new ShadowOffsetYTextCommand; }
TextCommand* TextCommandFactory::CreateOffsetXTextCommand() { return new OffsetXTextCommand; }
TextCommand* TextCommandFactory::CreateOffsetYTextCommand() { return new OffsetYTextCommand; }
TextCommand* TextCommandFactory::CreateTrackingTextCommand() { return new TrackingTextCommand; }
TextCommand* TextCommandFactory::CreateAreaInstanceTextCommand() { return new AreaInstanceTextCommand; }
TextCommand* TextCommandFactory::CreateInterpolationTextCommand() { return new InterpolationTextCommand; }

StringTable* StringFactory::CreateStringTable() { return new StringTable; }
StringResource* StringFactory::CreateStringResource() { return new StringResource; }

// Both post-process creators answer null here, so with this base factory a null from
// Factory::CreatePostProcess is the normal result for kinds 0 and 1, not only a sign of an unknown
// kind.
LoadingPostProcess* LoadingPostProcessFactory::CreatePostProcess1() { return nullptr; }
LoadingPostProcess* LoadingPostProcessFactory::CreatePostProcess0() { return nullptr; }

// Hands the sub-factories over to the registry, whose destructor deletes them one by one; they
// must therefore be heap objects, and no object may fill two slots. If a singleton already exists,
// or the registry cannot be allocated, the call returns without taking any of them, and they
// remain the caller's. A null argument is asserted but still stored, which is why the forwarding
// methods test their slot.
void Factory::CreateSingleton(PackageFactory* packageFactory, AreaFactory* areaFactory,
                              ElementFactory* elementFactory, KeyframeFactory* keyframeFactory,
                              StateFactory* stateFactory, WidgetFactory* widgetFactory,
                              VisitorFactory* visitorFactory, ActionFactory* actionFactory,
                              SerializerFactory* serializerFactory, TextCommandFactory* textCommandFactory,
                              StringFactory* stringFactory, LoadingPostProcessFactory* postProcessFactory)
{
    KELST_ASSERT(kFactorySource, ms_singleton == 0);
    KELST_ASSERT(kFactorySource, packageFactory != 0);
    KELST_ASSERT(kFactorySource, areaFactory != 0);
    KELST_ASSERT(kFactorySource, elementFactory != 0);
    KELST_ASSERT(kFactorySource, keyframeFactory != 0);
    KELST_ASSERT(kFactorySource, stateFactory != 0);
    KELST_ASSERT(kFactorySource, widgetFactory != 0);
    KELST_ASSERT(kFactorySource, visitorFactory != 0);
    KELST_ASSERT(kFactorySource, actionFactory != 0);
    KELST_ASSERT(kFactorySource, serializerFactory != 0);
    KELST_ASSERT(kFactorySource, textCommandFactory != 0);
    KELST_ASSERT(kFactorySource, stringFactory != 0);
    KELST_ASSERT(kFactorySource, postProcessFactory != 0);
    if (ms_singleton)
        return;
    Factory* factory = new Factory;
    if (!factory)
        return;
    factory->m_packageFactory = packageFactory;
    factory->m_areaFactory = areaFactory;
    factory->m_elementFactory = elementFactory;
    factory->m_keyframeFactory = keyframeFactory;
    factory->m_stateFactory = stateFactory;
    factory->m_widgetFactory = widgetFactory;
    factory->m_visitorFactory = visitorFactory;
    factory->m_actionFactory = actionFactory;
    factory->m_serializerFactory = serializerFactory;
    factory->m_textCommandFactory = textCommandFactory;
    factory->m_stringFactory = stringFactory;
    factory->m_postProcessFactory = postProcessFactory;
    // Published last, once the slots are filled, so GetSingleton does not hand out a half-built
    // registry.
    ms_singleton = factory;
}

// Can return null after the assert, before CreateSingleton or after DestroySingleton;
// Engine::LoadIntoBank tests for that.
Factory* Factory::GetSingleton()
{
    KELST_ASSERT(kFactorySource, ms_singleton != 0);
    return ms_singleton;
}

// Deletes the sub-factories along with the registry, so pointers to them obtained earlier are dead
// afterwards. Clearing the pointer lets CreateSingleton install a new set; without it the next
// call would return early and leave a dangling singleton in use.
void Factory::DestroySingleton()
{
    KELST_ASSERT(kFactorySource, ms_singleton != 0);
    delete ms_singleton;
    ms_singleton = nullptr;
}

Factory::~Factory()
{
    delete m_packageFactory;
    delete m_areaFactory;
    delete m_elementFactory;
    delete m_keyframeFactory;
    delete m_stateFactory;
    delete m_widgetFactory;
    delete m_visitorFactory;
    delete m_actionFactory;
    delete m_serializerFactory;
    delete m_textCommandFactory;
    delete m_stringFactory;
    delete m_postProcessFactory;
}

// First step of a load: a null here makes Engine::LoadIntoBank give up before a file name is set
// or a visitor made.
Package* Factory::CreatePackage()
{
    return m_packageFactory ? m_packageFactory->CreatePackage() : nullptr;
}

Area* Factory::CreateArea(const AreaType& type)
{
    KELST_ASSERT(kFactorySource, m_areaFactory != 0);
    if (!m_areaFactory)
        return nullptr;
    switch (type.GetValue()) {
    case AreaType::PAGE: return m_areaFactory->CreatePage();
    case AreaType::AREA: return m_areaFactory->CreateArea();
    case AreaType::BUTTON: return m_areaFactory->CreateButton();
    case AreaType::CHECKBOX: return m_areaFactory->CreateCheckBox();
    case AreaType::CURSOR: return m_areaFactory->CreateCursor();
    // An unhandled area type gives null without an assert, unlike an unhandled state type in
    // CreateState.
    default: return nullptr;
    }
}

State* Factory::CreateState(const StateType& type)
{
    if (!m_stateFactory)
        return nullptr;
    switch (type.GetValue()) {
    case StateType::SCALE_STATE: return m_stateFactory->CreateScaleState();
    case StateType::RECT_STATE: return m_stateFactory->CreateRectState();
    case StateType::IMAGE_STATE: return m_stateFactory->CreateImageState();
    case StateType::RECTSHAPE_STATE: return m_stateFactory->CreateRectShapeState();
    case StateType::RICHTEXT_STATE: return m_stateFactory->CreateRichTextState();
    case StateType::TEXT_STATE: return m_stateFactory->CreateTextState();
    default: KELST_ASSERT(kFactorySource, false); return nullptr;
    }
}

// Chooses the state class a widget type needs, for both CreateWidget and CreateKeyframe, so a
// widget and the keyframes made for its type get the same class of state.
State* Factory::CreateStateForWidget(const WidgetType& type)
{
    switch (type.GetValue()) {
    case WidgetType::IMAGE: return CreateState(StateType::IMAGE_STATE);
    case WidgetType::RECTSHAPE: return CreateState(StateType::RECTSHAPE_STATE);
    case WidgetType::TEXT: return CreateState(StateType::TEXT_STATE);
    case WidgetType::PLACEHOLDER: return CreateState(StateType::RECT_STATE);
    case WidgetType::RICHTEXT: return CreateState(StateType::RICHTEXT_STATE);
    default:
        // Types that are in range but not listed above, such as the instances, edit box, list box
        // and slider, share the scale state. The range test relies on RICHTEXT being the highest
        // widget type: one numbered after it would be refused here and in CreateElement, even if
        // CreateWidget's table had an entry for it.
        if (type.GetValue() < 0 || type.GetValue() > WidgetType::RICHTEXT) {
            KELST_ASSERT(kFactorySource, false);
            return nullptr;
        }
        return CreateState(StateType::SCALE_STATE);
    }
}

// Makes the widget and gives it its first state. A missing state factory does not fail the call:
// the widget is returned with a null state.
Widget* Factory::CreateWidget(const WidgetType& type)
{
    if (!m_widgetFactory)
        return nullptr;
    typedef Widget* (WidgetFactory::*Creator)();
    // By widget type.
    static constexpr Creator kCreators[] = {
        &WidgetFactory::CreateAreaInstance,     &WidgetFactory::CreateAutonomousAreaInstance,
        &WidgetFactory::CreatePageInstance,     &WidgetFactory::CreateButtonInstance,
        &WidgetFactory::CreateCheckBoxInstance, &WidgetFactory::CreateRadioButtonInstance,
        &WidgetFactory::CreateImage,            &WidgetFactory::CreateRectShape,
        &WidgetFactory::CreateText,             &WidgetFactory::CreateEditBox,
        &WidgetFactory::CreateListBox,          &WidgetFactory::CreatePlaceholder,
        &WidgetFactory::CreateSlider,           &WidgetFactory::CreateRichText,
    };
    // The value indexes the table directly, so its fourteen entries must keep the numbering of
    // WidgetType: 0 gives an area instance, 6 an image and 13 a rich text. A new type needs an
    // entry here, and also a look at the state choice and the RICHTEXT bounds.
    const Int32 value = type.GetValue();
    if (value < 0 || value >= Int32(sizeof(kCreators) / sizeof(kCreators[0])))
        return nullptr;
    Widget* widget = (m_widgetFactory->*kCreators[value])();
    if (!widget)
        return nullptr;
    KELST_ASSERT_AS(kFactorySource, widget->GetCurrentState() == 0, "m_state == 0");
    widget->SetCurrentState(CreateStateForWidget(type));
    return widget;
}

// Builds the whole chain for a type: state, widget, then the element class that fits how the
// widget behaves. Types without a case of their own, such as images, texts and area instances, get
// a plain Element.
Element* Factory::CreateElement(const WidgetType& type)
{
    const Int32 value = type.GetValue();
    // The element factory is tested before the widget is made; tested later, a missing one would
    // leave a widget with no owner.
    if (value < 0 || value > WidgetType::RICHTEXT || !m_elementFactory)
        return nullptr;
    Widget* widget = CreateWidget(type);
    switch (value) {
    case WidgetType::PAGE_INSTANCE: return m_elementFactory->CreatePageFocusable(widget);
    case WidgetType::BUTTON_INSTANCE:
    case WidgetType::EDITBOX:
    case WidgetType::LISTBOX:
    case WidgetType::SLIDER: return m_elementFactory->CreateFocusable(widget);
    case WidgetType::CHECKBOX_INSTANCE: return m_elementFactory->CreateCheckable(widget);
    case WidgetType::RADIOBUTTON_INSTANCE: return m_elementFactory->CreateRadioable(widget);
    default: return m_elementFactory->CreateElement(widget);
    }
}

Keyframe* Factory::CreateKeyframe(const WidgetType& type)
{
    // The state is created only on the branch that has a keyframe factory, so none is made without
    // something to take it over.
    return m_keyframeFactory ? m_keyframeFactory->CreateKeyframe(CreateStateForWidget(type)) : nullptr;
}

EventHandler* Factory::CreateEventHandler(const EventHandlerType& type)
{
    if (type.GetValue() != EventHandlerType::ACTION) {
        KELST_ASSERT(kFactorySource, false);
        return nullptr;
    }
    // Made directly and not through a slot, so replacing a sub-factory does not change which
    // handler class is used.
    return new ActionEventHandler;
}

Action* Factory::CreateAction(const ActionType& type)
{
    return m_actionFactory ? m_actionFactory->CreateAction(type) : nullptr;
}

TextCommand* Factory::CreateTextCommand(const TextCommandType& type)
{
    return m_textCommandFactory ? m_textCommandFactory->CreateTextCommand(type) : nullptr;
}

ReadSerializer* Factory::CreateSerializer()
{
    return m_serializerFactory ? m_serializerFactory->CreateBinaryReadSerializer() : nullptr;
}

StringTable* Factory::CreateStringTable()
{
    return m_stringFactory ? m_stringFactory->CreateStringTable() : nullptr;
}

StringResource* Factory::CreateStringResource()
{
    return m_stringFactory ? m_stringFactory->CreateStringResource() : nullptr;
}

LoadingPostProcess* Factory::CreatePostProcess(Int32 kind)
{
    if (!m_postProcessFactory)
        return nullptr;
    switch (kind) {
    case 0: return m_postProcessFactory->CreatePostProcess0();
    case 1: return m_postProcessFactory->CreatePostProcess1();
    default: KELST_ASSERT(kFactorySource, false); return nullptr;
    }
}

// Here rootFileName is the owner key given to Engine::LoadPackage, not the file to read; that one
// goes to the visitor's Load later. The bank is passed by pointer and stays the engine's, while
// the visitor returned belongs to the caller, which deletes it when the load ends. A null result
// makes the engine refuse the package with PACKAGE_NO_LOADER.
BinaryLoadVisitor* Factory::CreateVisitor(Package* package, const FileKey* rootFileName, PackageBank* packageBank)
{
    return m_visitorFactory ? m_visitorFactory->CreateBinaryLoadVisitor(package, rootFileName, packageBank) : nullptr;
}

Material* Factory::CreateMaterial()
{
    return m_widgetFactory ? m_widgetFactory->CreateMaterial() : nullptr;
}

// Textures, like materials, come from the widget factory, so a host replacing that factory decides
// these classes too.
Texture* Factory::CreateTexture()
{
    return m_widgetFactory ? m_widgetFactory->CreateTexture() : nullptr;
}

}  // namespace kelst
