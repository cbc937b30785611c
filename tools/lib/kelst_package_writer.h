#pragma once
// Writer of menu packages (".kpb"): the 14-byte header, then the body record
// by record in the order the menu library reads it. A package is described
// as plain values (KpbPackage) and written whole; the 58 object counts are
// computed from what the body creates unless the description gives its own.
// Tests, fuzz seeds and benchmarks build their packages with it, including
// damaged ones (header variants, wrong counts, files cut short).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/lib/big_writer.h"

namespace KovaTools {

// Indexes of the object counts.
enum KpbCount : int {
    kKpbCountArea = 0,
    kKpbCountPage = 1,
    kKpbCountButton = 2,
    kKpbCountCheckBox = 3,
    kKpbCountCursor = 4,
    kKpbCountElement = 5,
    kKpbCountFocusable = 6,
    kKpbCountCheckable = 7,
    kKpbCountRadioable = 8,
    kKpbCountScaleState = 11,
    kKpbCountRectState = 12,
    kKpbCountTextState = 13,
    kKpbCountRichTextState = 14,
    kKpbCountImageState = 15,
    kKpbCountRectShapeState = 16,
    kKpbCountImage = 17,
    kKpbCountActionGotoFrame = 30,
    kKpbCountActionEventHandler = 35,
    kKpbCountKeyframe = 36,
    kKpbCountActionList = 37,
    kKpbCountKeyframeList = 38,
    kKpbCountFirstTextCommand = 39,  // one per type 0 to 14
    kKpbCountInterpolationCommand = 54,
    kKpbCountStringResource = 55,
    kKpbCountPageInstance = 56,
    kKpbCountPageFocusable = 57,
    kKpbCountNumber = 58
};
using KpbCounts = std::array<std::int32_t, kKpbCountNumber>;

// Element (widget) types, area types and the other numbers a body stores.
enum KpbWidget : std::int32_t {
    kKpbAreaInstance = 0, kKpbAutonomousAreaInstance = 1, kKpbPageInstance = 2, kKpbButtonInstance = 3,
    kKpbCheckBoxInstance = 4, kKpbRadioButtonInstance = 5, kKpbImage = 6, kKpbRectShape = 7, kKpbText = 8,
    kKpbEditBox = 9, kKpbListBox = 10, kKpbPlaceholder = 11, kKpbSlider = 12, kKpbRichText = 13
};
enum KpbAreaType : std::int32_t { kKpbPage = 0, kKpbArea = 1, kKpbButton = 2, kKpbCheckBox = 3, kKpbCursor = 4 };
enum KpbFontType : std::int32_t { kKpbPixmapFont = 0, kKpbVectorFont = 1, kKpbExternalFont = 2 };

// The CRC-32 of a name: the identifier the body stores for it.
std::uint32_t KpbId(const std::string& name);

struct KpbAreaLink {
    std::int32_t timing = 0;
    std::string package;  // empty: the package being read
    std::optional<std::uint32_t> area;
    bool duplicate = false;
};

struct KpbMaterialRef {
    std::uint32_t id = 0;
    std::string package;
};

// Font and font-family references: an empty name writes the name alone.
struct KpbNameRef {
    std::string name;
    std::string package;
};

struct KpbTextCommand {
    std::int32_t type = 0;  // 0 to 15; another writes the type alone
    KpbNameRef font;                      // 0
    std::array<std::uint8_t, 3> rgb{};    // 1, 8
    std::uint8_t byteValue = 0;           // 2 opacity; 3 to 5 the flag byte
    std::uint16_t u16Value = 0;           // 6 character count, 7 font height
    std::int8_t s8Value = 0;              // 9, 10
    float floatValue = 0;                 // 11, 12
    std::int16_t s16Value = 0;            // 13
    std::optional<KpbAreaLink> link;      // 14, with the next three
    std::int32_t s32Value = 0;            // 14, 15
    float value1 = 0, value2 = 0;         // 14
};

// Every state field; the element's widget type picks those written.
struct KpbState {
    std::uint16_t mask = 0;
    std::uint32_t color = 0xFFFFFFFFu;
    float angle = 0;
    std::int16_t pivotX = 0, pivotY = 0;
    std::int16_t x = 0, y = 0;            // position states
    float scaleX = 1, scaleY = 1;
    std::array<std::int16_t, 4> rect{};   // xMin, xMax, yMin, yMax
    float textBaseValue = 0;
    std::int16_t textBaseOffset = 0;
    std::uint16_t textMask = 0;           // text states
    std::uint32_t shadowColor = 0;
    std::uint16_t fontHeight = 0;
    std::int8_t shadowOffsetX = 0, shadowOffsetY = 0;
    std::int16_t lineHeight = 0, tracking = 0;
    std::vector<KpbTextCommand> commands;  // rich-text states
    std::uint16_t imageMask = 0;          // image states
    std::uint32_t imageColorValue = 0;
    std::int8_t imageValueA = 0, imageValueB = 0;
    std::array<float, 4> imageValues{};
    std::array<std::uint8_t, 3> imageFlags{};
    std::array<std::uint32_t, 4> cornerColors{};
    std::uint8_t shapeValue = 0;          // rectangle-shape states
    std::uint32_t shapeColor = 0;
};

struct KpbAction {
    std::int32_t type = 0;  // 0 to 4; another writes the type alone
    KpbAreaLink link;
    std::int32_t targetFrame = 0;
    std::uint8_t modal = 0;
    std::int8_t layer = 0;
};

struct KpbKeyframe {
    std::int32_t frame = 0;
    std::int32_t curve = 0;
    KpbState state;
    std::vector<KpbAction> actions;
};

struct KpbHandler {
    std::int32_t type = 1;  // another writes the type alone
    std::array<std::vector<KpbAction>, 12> events;
};

// Every widget field; the element type picks those written.
struct KpbWidgetRecord {
    std::optional<KpbMaterialRef> material;  // image, instances
    std::int32_t effect = 0, addressingU = 0, addressingV = 0;
    std::uint8_t shapeFlagA = 0, shapeFlagB = 0;
    std::int32_t shapeValue = 0;
    std::u16string text;                     // text base
    std::int32_t horizontalAlignment = 0, verticalAlignment = 0;
    std::array<std::uint8_t, 4> textFlags{};
    std::optional<std::uint32_t> scrollSlider;  // text base, list box
    KpbNameRef fontFamily;                   // text
    std::array<std::uint8_t, 3> style{};     // bold, italic, underline
    std::int32_t maxLength = 0;              // edit box
    std::optional<std::uint16_t> maskCharacter;
    std::int8_t listValue = 0;               // list box
    std::array<std::uint8_t, 4> listFlags{};
    std::uint8_t listByte = 0;
    std::int32_t listInteger = 0;
    std::array<std::int32_t, 5> sliderValues{};  // min, max, C, D, E
    std::uint8_t wholeNumbers = 0;
    // Edit box 2, list box 3, slider 4, instances 1, in record order.
    std::array<std::optional<KpbAreaLink>, 4> links;
    std::u16string label;                    // instances
    std::uint32_t instanceValue = 0;
    std::array<std::optional<std::uint32_t>, 4> elementRefs;  // page instance
};

struct KpbElement {
    std::int32_t type = kKpbImage;
    std::uint32_t id = 0;
    std::uint8_t hidden = 0, clone = 0;
    std::int32_t maskMode = 0;
    std::uint8_t isStatic = 0;
    // Written instead of the number of keyframes when set.
    std::optional<std::int32_t> keyframeCount;
    std::vector<KpbKeyframe> keyframes;
    KpbWidgetRecord widget;
    // Focusable kinds only.
    std::array<std::optional<std::uint32_t>, 4> neighbours;
    std::uint8_t isDefault = 0;
    std::vector<KpbHandler> handlers;
};

struct KpbArea {
    std::int32_t type = kKpbArea;
    std::uint32_t id = 0;
    std::int32_t frameRate = 25;
    std::int32_t startFrame = 0;
    std::vector<KpbElement> elements;
    std::array<std::int16_t, 4> fixedRect{};
    std::array<std::int32_t, 10> stateFrames{};  // button 5, check box 10
    std::int16_t hotSpotX = 0, hotSpotY = 0;     // cursor
};

struct KpbMaterial {
    std::uint32_t id = 0;
    std::string texture;
    std::int16_t left = 0, top = 0, right = 0, bottom = 0;
};

// The external record is written when set: the reader expects it only
// where its font server made an external font.
struct KpbExternalRecord {
    std::int32_t nominalHeight = 0;
    std::int32_t hostValue = 0;
};

struct KpbFont {
    std::int32_t type = kKpbPixmapFont;
    std::string source;
    std::optional<KpbExternalRecord> external;
    std::string registration;
};

struct KpbSharedFont {
    std::int32_t type = kKpbPixmapFont;
    std::string name;
    std::string file;
    std::optional<KpbExternalRecord> external;
};

struct KpbFontFamily {
    std::uint32_t id = 0;
    std::string name;
    KpbNameRef font;
};

struct KpbStringTable {
    std::uint32_t id = 0;
    std::vector<std::pair<std::uint32_t, std::u16string>> resources;
};

struct KpbHeader {
    std::string signature = "KELST";  // five bytes are written
    std::uint32_t byteOrder = 0xAB000000u;
    std::uint32_t version = 21;
    std::uint8_t dataAsserts = 0;
};

struct KpbPackage {
    KpbHeader header;
    std::string name = "package";
    std::array<std::int16_t, 4> display{640, 480, 0, 0};
    std::vector<KpbMaterial> materials;
    // Written instead of the number of textured materials when set.
    std::optional<std::uint32_t> textureCount;
    std::vector<KpbFont> fonts;
    std::vector<KpbSharedFont> sharedFonts;
    std::vector<KpbFontFamily> fontFamilies;
    // Written instead of KpbObjectCounts when set.
    std::optional<KpbCounts> counts;
    std::vector<KpbArea> areas;
    std::optional<KpbStringTable> stringTable;
    std::string defaultMaterial;
};

// The counts a reader needs for the body: every object it creates, by
// class (a static element's keyframe, with its state, commands and
// actions, left out).
KpbCounts KpbObjectCounts(const KpbPackage& package);
bool KpbIsFocusable(std::int32_t elementType);

Bytes MakeKelstPackage(const KpbPackage& package);

// The minimal package: its name, 640 x 480, nothing else.
KpbPackage KpbMinimalPackage(const std::string& name = "minimal");

}  // namespace KovaTools
