#pragma once
// The creator-factory registry: the library never names a concrete class
// when it builds a document. The host hands the registry twelve creator
// factories at start-up; each slot's default is the library's own creator
// (pooled classes from their pool while it is enabled, else from the library
// allocator), so a host overrides only the classes it replaces.
#include "ExternLibs/kelst/Include/Common/kelst/memory.h"
#include "ExternLibs/kelst/Include/Common/kelst/package.h"
#include "ExternLibs/kelst/Include/Common/kelst/typeclasses.h"

namespace kelst {

class Action;
class ActionContinue;
class ActionGotoFrame;
class ActionPopPage;
class ActionPushPage;
class ActionStop;
class Area;
class AreaInstance;
class AutonomousAreaInstance;
class BinaryLoadVisitor;
class Button;
class ButtonInstance;
class CheckBox;
class CheckBoxInstance;
class Cursor;
class EditBox;
class Element;
class EventHandler;
class FileKey;
class Focusable;
class Image;
class ImageState;
class Keyframe;
class ListBox;
class LoadingPostProcess;
class Material;
class Page;
class PageInstance;
class Placeholder;
class RadioButtonInstance;
class ReadSerializer;
class RectShape;
class RectShapeState;
class RectState;
class RichText;
class RichTextState;
class ScaleState;
class Slider;
class State;
class StringResource;
class StringTable;
class Text;
class TextCommand;
class TextState;
class Texture;
class Visitor;
class Widget;

#define KELST_CREATOR_FACTORY(Class)      \
    KELST_LIBRARY_ALLOCATED               \
public:                                   \
    Class() = default;                    \
    Class(const Class&) = delete;         \
    Class& operator=(const Class&) = delete; \
    virtual ~Class();

class PackageFactory {
    KELST_CREATOR_FACTORY(PackageFactory)
    virtual Package* CreatePackage();  // slot 1
};

class AreaFactory {
    KELST_CREATOR_FACTORY(AreaFactory)
    virtual Area* CreateArea();          // slot 1
    virtual Button* CreateButton();      // slot 2
    virtual Cursor* CreateCursor();      // slot 3
    virtual Page* CreatePage();          // slot 4
    virtual CheckBox* CreateCheckBox();  // slot 5
};

// Each given the element's widget, which the element then owns.
class ElementFactory {
    KELST_CREATOR_FACTORY(ElementFactory)
    virtual Element* CreateElement(Widget* widget);          // slot 1
    virtual Element* CreateFocusable(Widget* widget);        // slot 2
    virtual Element* CreatePageFocusable(Widget* widget);    // slot 3
    virtual Element* CreateCheckable(Widget* widget);        // slot 4
    virtual Element* CreateRadioable(Widget* widget);        // slot 5
};

class KeyframeFactory {
    KELST_CREATOR_FACTORY(KeyframeFactory)
    virtual Keyframe* CreateKeyframe(State* state);  // slot 1
};

class StateFactory {
    KELST_CREATOR_FACTORY(StateFactory)
    virtual State* CreateImageState();      // slot 1
    virtual State* CreateTextState();       // slot 2
    virtual State* CreateRectShapeState();  // slot 3
    virtual State* CreateScaleState();      // slot 4
    virtual State* CreateRectState();       // slot 5
    virtual State* CreateRichTextState();   // slot 6
};

// Textures are always the host's.
class WidgetFactory {
    KELST_CREATOR_FACTORY(WidgetFactory)
    virtual Widget* CreateImage();                   // slot 1
    virtual Widget* CreateText();                    // slot 2
    virtual Widget* CreateRectShape();               // slot 3
    virtual Widget* CreatePlaceholder();             // slot 4
    virtual Material* CreateMaterial();              // slot 5
    virtual Texture* CreateTexture() = 0;            // slot 6
    virtual Widget* CreateRichText();                // slot 7
    virtual Widget* CreateButtonInstance();          // slot 8
    virtual Widget* CreateCheckBoxInstance();        // slot 9
    virtual Widget* CreateRadioButtonInstance();     // slot 10
    virtual Widget* CreateAreaInstance();            // slot 11
    virtual Widget* CreateAutonomousAreaInstance();  // slot 12
    virtual Widget* CreatePageInstance();            // slot 13
    virtual Widget* CreateListBox();                 // slot 14
    virtual Widget* CreateEditBox();                 // slot 15
    virtual Widget* CreateSlider();                  // slot 16
};

// Slot 1 makes the package reader. Slots 2 to 8 name visitor kinds nobody
// makes: they report "false" and answer null.
class VisitorFactory {
    KELST_CREATOR_FACTORY(VisitorFactory)
    virtual BinaryLoadVisitor* CreateBinaryLoadVisitor(Package* package, const FileKey* rootFileName,
                                                       PackageBank* packageBank);  // slot 1
    virtual Visitor* CreateVisitor2();
    virtual Visitor* CreateVisitor3();
    virtual Visitor* CreateVisitor4();
    virtual Visitor* CreateVisitor5();
    virtual Visitor* CreateVisitor6();
    virtual Visitor* CreateVisitor7();
    virtual Visitor* CreateVisitor8();
};

class ActionFactory {
    KELST_CREATOR_FACTORY(ActionFactory)
    // The slot of the type; another type reports "false" and answers null.
    virtual Action* CreateAction(const ActionType& type);  // slot 1
    virtual Action* CreateActionGotoFrame();               // slot 2
    virtual Action* CreateActionContinue();                // slot 3
    virtual Action* CreateActionStop();                    // slot 4
    virtual Action* CreateActionPushPage();                // slot 5
    virtual Action* CreateActionPopPage();                 // slot 6
};

class SerializerFactory {
    KELST_CREATOR_FACTORY(SerializerFactory)
    virtual ReadSerializer* CreateBinaryReadSerializer();        // slot 1
    virtual ReadSerializer* CreateBinaryInvertReadSerializer();  // slot 2
};

class TextCommandFactory {
    KELST_CREATOR_FACTORY(TextCommandFactory)
    // Slot 1: the command of the type (the slot 2 plus its value); null for
    // a type outside 0 to 15.
    virtual TextCommand* CreateTextCommand(const TextCommandType& type);
    // Slots 2 to 17, one per type in type order.
    virtual TextCommand* CreateFontTextCommand();
    virtual TextCommand* CreateColorTextCommand();
    virtual TextCommand* CreateOpacityTextCommand();
    virtual TextCommand* CreateBoldTextCommand();
    virtual TextCommand* CreateItalicTextCommand();
    virtual TextCommand* CreateUnderlineTextCommand();
    virtual TextCommand* CreateTextStringTextCommand();
    virtual TextCommand* CreateFontHeightTextCommand();
    virtual TextCommand* CreateShadowColorTextCommand();
    virtual TextCommand* CreateShadowOffsetXTextCommand();
    virtual TextCommand* CreateShadowOffsetYTextCommand();
    virtual TextCommand* CreateOffsetXTextCommand();
    virtual TextCommand* CreateOffsetYTextCommand();
    virtual TextCommand* CreateTrackingTextCommand();
    virtual TextCommand* CreateAreaInstanceTextCommand();
    virtual TextCommand* CreateInterpolationTextCommand();
};

class StringFactory {
    KELST_CREATOR_FACTORY(StringFactory)
    virtual StringTable* CreateStringTable();        // slot 1
    virtual StringResource* CreateStringResource();  // slot 2
};

// No post-process object exists in this system: both slots answer null.
class LoadingPostProcessFactory {
    KELST_CREATOR_FACTORY(LoadingPostProcessFactory)
    virtual LoadingPostProcess* CreatePostProcess1();  // slot 1, kind 1
    virtual LoadingPostProcess* CreatePostProcess0();  // slot 2, kind 0
};

#undef KELST_CREATOR_FACTORY

class Factory {
    KELST_LIBRARY_ALLOCATED
public:
    // Takes the twelve factories (each reported when null and stored
    // anyway); the registry owns them. A second registry reports
    // "ms_singleton == 0" and the factories stay the caller's.
    static void CreateSingleton(PackageFactory* packageFactory, AreaFactory* areaFactory,
                                ElementFactory* elementFactory, KeyframeFactory* keyframeFactory,
                                StateFactory* stateFactory, WidgetFactory* widgetFactory,
                                VisitorFactory* visitorFactory, ActionFactory* actionFactory,
                                SerializerFactory* serializerFactory, TextCommandFactory* textCommandFactory,
                                StringFactory* stringFactory, LoadingPostProcessFactory* postProcessFactory);
    // Reports "ms_singleton != 0" without one.
    static Factory* GetSingleton();
    static void DestroySingleton();

    Factory(const Factory&) = delete;
    Factory& operator=(const Factory&) = delete;
    virtual ~Factory();  // destroys the twelve

    // Each answers the new object or null; a missing factory answers null.
    Package* CreatePackage();
    // A type outside 0 to 4 answers null without a report.
    Area* CreateArea(const AreaType& type);
    // Types 0 and 1 have no creator: those and the unknown ones report
    // "false".
    State* CreateState(const StateType& type);
    // The state class of the widget type; above 13 reports "false".
    State* CreateStateForWidget(const WidgetType& type);
    // With its state.
    Widget* CreateWidget(const WidgetType& type);
    // The element kind of the widget type, holding a new widget.
    Element* CreateElement(const WidgetType& type);
    Keyframe* CreateKeyframe(const WidgetType& type);
    // Only type 1 has a creator; another reports "false".
    EventHandler* CreateEventHandler(const EventHandlerType& type);
    Action* CreateAction(const ActionType& type);
    TextCommand* CreateTextCommand(const TextCommandType& type);
    ReadSerializer* CreateSerializer();
    StringTable* CreateStringTable();
    StringResource* CreateStringResource();
    // Kinds 0 and 1; another reports "false".
    LoadingPostProcess* CreatePostProcess(Int32 kind);
    BinaryLoadVisitor* CreateVisitor(Package* package, const FileKey* rootFileName, PackageBank* packageBank);
    Material* CreateMaterial();
    Texture* CreateTexture();

private:
    Factory() = default;

    PackageFactory* m_packageFactory = nullptr;
    AreaFactory* m_areaFactory = nullptr;
    ElementFactory* m_elementFactory = nullptr;
    KeyframeFactory* m_keyframeFactory = nullptr;
    StateFactory* m_stateFactory = nullptr;
    WidgetFactory* m_widgetFactory = nullptr;
    VisitorFactory* m_visitorFactory = nullptr;
    ActionFactory* m_actionFactory = nullptr;
    SerializerFactory* m_serializerFactory = nullptr;
    TextCommandFactory* m_textCommandFactory = nullptr;
    StringFactory* m_stringFactory = nullptr;
    LoadingPostProcessFactory* m_postProcessFactory = nullptr;

    static inline Factory* ms_singleton = nullptr;
};

}  // namespace kelst
