#pragma once
// What the package reader, the link solvers, the duplication passes and the
// widgets share: the tag vocabulary, look-ups in areas, packages and the
// package bank, the resolution of focus neighbours and scroll links, unique
// names of copies, a formatting buffer and text helpers.
#include "ExternLibs/kelst/Include/Common/kelst/id.h"
#include "ExternLibs/kelst/Include/Common/kelst/package.h"
#include "ExternLibs/kelst/Include/Common/kelst/string.h"

namespace kelst {

class Area;
class Element;
class FileKey;
class Focusable;
class FontFamily;
class Material;

// The editor's names for enumerated values: 23 types, each an ordered list
// whose index is the value.
enum TagType : Int32 {
    TAG_AREA_TYPES = 0,
    TAG_INTERPOLATION_CURVES,
    TAG_WIDGET_TYPES,
    TAG_HORIZONTAL_ALIGNMENT,
    TAG_DIRECTIONS,
    TAG_BUTTON_STATES,
    TAG_CHECKBOX_STATES,
    TAG_ACTION_TYPES,
    TAG_FONT_TYPES,
    TAG_PLACEMENT_PAIRS,
    TAG_ORIENTATIONS,
    TAG_SORT_ORDERS,
    TAG_TIMING_STRATEGIES,
    TAG_BLEND_MODES,
    TAG_TEXTURE_ADDRESSING,
    TAG_MASK_MODES,
    TAG_TEXTURE_FORMATS,
    TAG_EVENT_HANDLER_TYPES,
    TAG_EVENTS,
    TAG_BUTTON_STATE_LABELS,
    TAG_CHECKBOX_STATE_LABELS,
    TAG_TEXT_COMMAND_TYPES,
    TAG_VERTICAL_ALIGNMENT,
    NB_TAG_TYPES
};

// The index of the name in the type's list, ignoring case; -1 (after the
// report "false") for a name not there, and (after
// "eTagType >= 0 && eTagType < NB_TAG_TYPES") for a type outside the table.
Int32 GetTagIndex(Int32 eTagType, const char* name);

// Whether the two texts are equal when ASCII letters are folded to one case.
bool EqualsIgnoringCase(const char* a, const char* b);

Element* FindElement(const Area* area, Id id);
// Null, after "found == 0 || found->IsKindOf(ElementType::FOCUSABLE)", for
// an element that cannot take the focus.
Focusable* FindFocusable(const Area* area, Id id);
Material* FindMaterialByName(const Package* package, const char* name);
// The preferred package when it holds the object, else the first other
// package of the bank that does.
Package* FindPackageOfFontFamily(const PackageBank& packageBank, Package* preferred, const FontFamily* fontFamily);
Package* FindPackageOfMaterial(const PackageBank& packageBank, Package* preferred, const Material* material);
// The first package whose file the key designates.
Package* FindPackageByFileName(const PackageBank& packageBank, const FileKey* fileName);

// Every focusable's valid neighbour identifiers become pointers (null for
// an identifier the area does not hold).
void ResolveFocusNeighbours(Area* area);
// Reports "!FindElement(element->GetId())" for each element whose valid
// identifier an earlier one of the area holds, as Area::AddElement does
// one by one; answers how many.
UInt32 ReportDuplicateElementIds(const Area* area);
// Every text, rich text and list box naming a scroll bar gets its
// focusable.
void ResolveScrollLinks(Area* area);

// The digits at the end of the name taken off: the prefix, and their value
// (0 without digits).
String SplitTrailingNumber(const char* name, UInt32* number);
// The desired name when no other object of its class in the package has
// its identifier; else the prefix with the next free number.
String MakeUniqueAreaName(const Package* package, const char* desiredName, const Area* self);
String MakeUniqueMaterialName(const Package* package, const char* desiredName, const Material* self);
// The unique name's identifier becomes the object's; answers the name.
String SetUniqueAreaName(Area* area, const Package* parentPackage, const char* desiredName);
String SetUniqueMaterialName(Material* material, const Package* parentPackage, const char* desiredName);

// printf-style into one shared buffer of 8192 bytes (at most 8191
// characters, always terminated); each call overwrites the last result.
const char* Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The units of a zero-terminated UTF-16 string.
WideString MakeWideString(const char16_t* text);
// The units before the first one below 0x20 (a line break or the end).
Int32 CountFirstLineCharacters(const char16_t* text);

}  // namespace kelst
