/*
 * Collects helpers for areas and packages: tag look-up by name, searches for elements, materials
 * and packages, unique names, and the passes that turn stored identifiers into pointers. Names are
 * compared through Id::Hash, so a name counts as taken when its identifier belongs to another
 * object. The passes over an area build a sorted index once and use it for each look-up. Bad
 * arguments are asserted where they are checked, and the functions then go on to return a neutral
 * value such as null, zero or an empty string.
 */
#include "ExternLibs/kelst/Include/Common/kelst/util.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/filekey.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/material.h"
#include "ExternLibs/kelst/Include/Common/kelst/widget.h"

namespace kelst {

namespace {

constexpr const char* kUtilSource = "util";
// Slots in each list; unused ones are null and end the search in GetTagIndex. The longest list
// holds 27 names. A list that filled all 30 would be ended by the bound instead.
constexpr UInt32 MAX_TAGS = 30;
constexpr UInt32 FORMAT_BUFFER_SIZE = 8192;

// Each list ends at the first null.
const char* const kTags[NB_TAG_TYPES][MAX_TAGS] = {
    {"Page", "Area", "Button", "CheckBox", "Cursor"},
    {"None", "Linear", "Square", "Root", "Sin", "Circle", "CircleDecel"},
    {"AREAINST", "AUTONOMOUSAREAINST", "PAGEINST", "BUTTONINST", "CHECKBOXINST", "RADIOBUTTONINST", "IMAGE",
     "RECTSHAPE", "TEXT", "EDITBOX", "LIST", "PLACEHOLDER", "SLIDER", "RICHTEXT"},
    {"LEFT", "CENTER", "RIGHT", "JUSTIFY"},
    {"UP", "DOWN", "LEFT", "RIGHT"},
    {"ENABLED", "PRESSED", "DISABLED", "SELECTED", "OVER"},
    {"ENABLED", "PRESSED", "DISABLED", "SELECTED", "OVER", "CHKENABLED", "CHKPRESSED", "CHKDISABLED",
     "CHKSELECTED", "CHKOVER"},
    {"GotoFrame", "Stop", "Continue", "PushPage", "PopPage"},
    {"Pixmap", "Vector", "External"},
    {"Top and Bottom", "Left and Right"},
    {"Horizontal", "Vertical"},
    {"Ascending", "Descending"},
    {"No time change", "Independent time", "Synchronized with page", "Event triggered"},
    {"Normal", "Negative", "Plain Color", "Plain Alpha", "Silhouette", "Burn", "Burn 2X", "Burn 4X", "Dodge",
     "Dodge 2X", "Dodge 4X", "Darken", "Darken 2X", "Darken 4X", "Lighten", "Lighten 2X", "Lighten 4X", "Add",
     "Ghost", "Invert", "Multiply", "Modulate", "Only Alpha", "Custom1", "Custom2", "Custom3", "Custom4"},
    {"Wrap", "Mirror", "Clamp", "Border"},
    {"NOMASK", "SETMASK", "USEMASK"},
    {"TGA", "TGA32", "DXT3"},
    {"CLIENTDEFINED", "ACTIONEVENTHANDLER"},
    {"SetFocus", "KillFocus", "Activate", "Escape", "KeyDown", "KeyUp", "MouseDown", "MouseUp", "MouseDblClick",
     "MouseMove", "MouseEnter", "MouseLeave"},
    {"Enabled", "Pressed", "Disabled", "Selected", "Over"},
    {"Unchecked - Enabled", "Unchecked - Pressed", "Unchecked - Disabled", "Unchecked - Selected",
     "Unchecked - Over", "Checked - Enabled", "Checked - Pressed", "Checked - Disabled", "Checked - Selected",
     "Checked - Over"},
    {"Font", "Color", "Opacity", "Bold", "Italic", "Underline", "TextString", "FontHeight", "ShadowColor",
     "ShadowOffsetX", "ShadowOffsetY", "OffsetX", "OffsetY", "Tracking", "AreaInstance", "Interpolation"},
    {"TOP", "CENTER", "BOTTOM"},
};

// Folds only A to Z and leaves other characters as they are, so the result does not depend on the
// locale.
char FoldCase(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The name's identifier names an object of the package other than self.
template <class T>
bool IsTaken(const Package* package, const String& name, const T* self,
             T* (Package::*find)(Id) const)
{
    // The test is made on the identifier, so two different names that hash alike count as the same
    // name.
    const Id id = Id::Hash(name.c_str());
    // An invalid identifier can name nothing and counts as free; SetUniqueAreaName and
    // SetUniqueMaterialName assert on it afterwards.
    if (!id.IsValid())
        return false;
    const T* found = (package->*find)(id);
    // Leaving out self lets an object keep the name it already has when it is named again.
    return found && found != self;
}

// Answers the desired name when it is free, otherwise its text without the trailing digits plus a
// number that gives a free name. If "Button7" is taken and nothing is remembered for "Button", the
// first try is "Button8". Areas pass hinted to use the numbers the package remembers.
template <class T>
String MakeUniqueName(const Package* package, const char* desiredName, const T* self,
                      T* (Package::*find)(Id) const, bool hinted)
{
    const String desired(desiredName ? desiredName : "");
    KELST_ASSERT_AS(kUtilSource, !desired.empty(), "!desiredName.empty()");
    // Without a package there is nothing to clash with, so the name is returned unchanged.
    if (!package || !IsTaken(package, desired, self, find))
        return desired;
    UInt32 number = 0;
    // Leading zeros are lost here: "Button007" splits into "Button" and 7, and the next candidate
    // is "Button8".
    const String prefix = SplitTrailingNumber(desired.c_str(), &number);
    // A number a copy of the name gave back is taken first, at one look-up.
    while (const UInt32 freed = hinted ? package->TakeFreedAreaNumber(prefix, number) : 0) {
        // A 32-bit number has at most 10 digits, so 16 characters hold it with its terminator.
        char digits[16];
        std::snprintf(digits, sizeof(digits), "%u", freed);
        String candidate = prefix + digits;
        // A freed number is only a suggestion: its name may be in use again, and then the loop
        // asks for another. Zero means none is left.
        if (!IsTaken(package, candidate, self, find)) {
            package->NoteNumberedAreaName(Id::Hash(candidate.c_str()), prefix, freed);
            return candidate;
        }
    }
    // Copies of one area are named one after another: the search goes on
    // from where the last one stopped instead of trying every number again.
    const UInt32 hint = hinted ? package->GetAreaNameHint(prefix) : 0;
    // The hint only ever raises the start. With "Button7" desired and a hint of 40, the first
    // number tried is 41; a hint of 3 is ignored.
    if (hint > number)
        number = hint;
    for (;;) {
        // Past the largest number the numbers start again; the identifiers
        // of a package run out long before.
        ++number;
        char digits[16];
        std::snprintf(digits, sizeof(digits), "%u", number);
        String candidate = prefix + digits;
        if (!IsTaken(package, candidate, self, find)) {
            // The name answered may never be taken: the next search
            // starts at it again.
            if (hinted) {
                package->SetAreaNameHint(prefix, number - 1);
                package->NoteNumberedAreaName(Id::Hash(candidate.c_str()), prefix, number);
            }
            return candidate;
        }
    }
}

// Shared search for fonts and materials, with the member function that answers whether a package
// holds the object. Null when no package does.
template <class T>
Package* FindPackageHolding(const PackageBank& packageBank, Package* preferred, const T* object,
                            bool (Package::*contains)(const T*) const)
{
    // The preferred package wins even when another one also holds the object, and it need not be
    // in the bank.
    if (preferred && (preferred->*contains)(object))
        return preferred;
    for (Package* package : packageBank)
        if (package != preferred && (package->*contains)(object))
            return package;
    return nullptr;
}

}  // namespace

bool EqualsIgnoringCase(const char* a, const char* b)
{
    // A null string equals only another null, never an empty string.
    if (!a || !b)
        return a == b;
    for (; *a && *b; ++a, ++b)
        if (FoldCase(*a) != FoldCase(*b))
            return false;
    // The loop stops at the end of the shorter string, so the strings match only if both have
    // ended: "Page" against "Pages" compares the terminator with 's' and fails.
    return *a == *b;
}

// Answers the position of the name in the list for its type, ignoring case: "button" in the first
// list gives 2. The order of kTags is therefore part of the result, and moving an entry changes
// the value callers get. An unknown type or name asserts and gives -1.
Int32 GetTagIndex(Int32 eTagType, const char* name)
{
    const bool known = eTagType >= 0 && eTagType < NB_TAG_TYPES;
    KELST_ASSERT(kUtilSource, eTagType >= 0 && eTagType < NB_TAG_TYPES);
    if (!known)
        return -1;
    for (UInt32 i = 0; i < MAX_TAGS && kTags[eTagType][i]; ++i)
        if (EqualsIgnoringCase(kTags[eTagType][i], name))
            return Int32(i);
    KELST_ASSERT(kUtilSource, false);
    return -1;
}

Element* FindElement(const Area* area, Id id)
{
    KELST_ASSERT(kUtilSource, area);
    return area ? area->FindElement(id) : nullptr;
}

// The kind is checked before the downcast. A missing element gives null without an assertion from
// this function, while one of the wrong kind asserts first.
Focusable* FindFocusable(const Area* area, Id id)
{
    Element* found = FindElement(area, id);
    const bool focusable = found == 0 || found->IsKindOf(ElementType::FOCUSABLE);
    KELST_ASSERT(kUtilSource, found == 0 || found->IsKindOf(ElementType::FOCUSABLE));
    return focusable ? static_cast<Focusable*>(found) : nullptr;
}

Material* FindMaterialByName(const Package* package, const char* name)
{
    KELST_ASSERT(kUtilSource, package);
    return package ? package->FindMaterial(Id::Hash(name)) : nullptr;
}

Package* FindPackageOfFontFamily(const PackageBank& packageBank, Package* preferred, const FontFamily* fontFamily)
{
    KELST_ASSERT(kUtilSource, fontFamily != 0);
    return FindPackageHolding(packageBank, preferred, fontFamily, &Package::ContainsFontFamily);
}

Package* FindPackageOfMaterial(const PackageBank& packageBank, Package* preferred, const Material* material)
{
    KELST_ASSERT(kUtilSource, material);
    return FindPackageHolding(packageBank, preferred, material, &Package::ContainsMaterial);
}

Package* FindPackageByFileName(const PackageBank& packageBank, const FileKey* fileName)
{
    if (!fileName)
        return nullptr;
    for (Package* package : packageBank) {
        const FileKey* packageFile = package->GetFileName();
        // A package that has no file name cannot match and is passed over.
        if (packageFile && fileName->IsSameFile(packageFile->GetName().c_str()))
            return package;
    }
    return nullptr;
}

namespace {

// Duplicate identifiers are the area's report, wherever they are found.
constexpr const char* kAreaSourceName = "area";

// The area's elements by identifier, for the many look-ups of one pass over
// it; an identifier held twice answers its first element, as
// Area::FindElement does. Without room for the index each is looked for in
// the area.
class ElementsById {
public:
    // The area must not be null, as it is used unchecked. The index stores positions, so elements
    // must not be added, removed or reordered while it is in use.
    explicit ElementsById(const Area* area) : m_area(area)
    {
        if (!m_sorted.reserve(area->GetElementCount()))
            return;
        for (UInt32 i = 0; i < area->GetElementCount(); ++i)
            m_sorted.push_back(Entry{area->GetElement(i)->GetId().GetValue(), i});
        std::sort(m_sorted.begin(), m_sorted.end(), [](const Entry& a, const Entry& b) {
            // Equal identifiers are ordered by position, which puts the area's first holder at the
            // front of its run, where lower_bound finds it.
            return a.m_id != b.m_id ? a.m_id < b.m_id : a.m_index < b.m_index;
        });
        // Set only after the sort, so a failed reserve leaves Find on the slow path.
        m_indexed = true;
    }

    // Elements whose valid identifier an earlier one holds; 0 without an
    // index.
    UInt32 CountRepeated() const
    {
        UInt32 repeated = 0;
        // Equal identifiers are neighbours after the sort, so comparing each entry with the one
        // before finds every repeat. Three elements sharing one identifier count as 2.
        for (UInt32 i = 1; i < m_sorted.size(); ++i)
            repeated += m_sorted[i].m_id == m_sorted[i - 1].m_id && Id(m_sorted[i].m_id).IsValid() ? 1 : 0;
        return repeated;
    }

    bool IsIndexed() const { return m_indexed; }

    Element* Find(Id id) const
    {
        if (!m_indexed)
            return FindElement(m_area, id);
        // lower_bound gives the first entry not below the identifier, which may be a larger one or
        // the end, so equality is tested before the entry is used.
        const Entry* at = std::lower_bound(m_sorted.begin(), m_sorted.end(), id.GetValue(),
                                           [](const Entry& entry, UInt32 value) { return entry.m_id < value; });
        return at != m_sorted.end() && at->m_id == id.GetValue() ? m_area->GetElement(at->m_index) : nullptr;
    }

private:
    struct Entry {
        UInt32 m_id;
        UInt32 m_index;
    };
    const Area* m_area;
    Vector<Entry> m_sorted;
    bool m_indexed = false;
};

}  // namespace

// Raises one assertion for each element that repeats an earlier identifier and answers how many
// there are. Invalid identifiers are not counted.
UInt32 ReportDuplicateElementIds(const Area* area)
{
    KELST_ASSERT(kUtilSource, area);
    if (!area)
        return 0;
    const ElementsById elements(area);
    UInt32 repeated = 0;
    if (elements.IsIndexed()) {
        repeated = elements.CountRepeated();
    } else {
        // Without room for the index, each against those before it.
        for (UInt32 i = 1; i < area->GetElementCount(); ++i) {
            const Id id = area->GetElement(i)->GetId();
            // An invalid identifier skips the inner loop altogether.
            for (UInt32 j = 0; j < i && id.IsValid(); ++j)
                if (area->GetElement(j)->GetId() == id) {
                    ++repeated;
                    // Stops at the first match so that an element counts once however many earlier
                    // ones share its identifier, which gives the same total as CountRepeated.
                    break;
                }
        }
    }
    for (UInt32 i = 0; i < repeated; ++i)
        KELST_ASSERT_AS(kAreaSourceName, false, "!FindElement(element->GetId())");
    return repeated;
}

// Turns the neighbour identifiers of each focusable into pointers. It has to run again after
// elements change, because the pointers are not updated by themselves.
void ResolveFocusNeighbours(Area* area)
{
    KELST_ASSERT(kUtilSource, area);
    if (!area)
        return;
    const ElementsById elements(area);
    for (UInt32 i = 0; i < area->GetElementCount(); ++i) {
        Element* element = area->GetElement(i);
        if (!element->IsKindOf(ElementType::FOCUSABLE))
            continue;
        Focusable* focusable = static_cast<Focusable*>(element);
        for (Int32 direction = Focusable::UP; direction < Focusable::NB_DIRECTIONS; ++direction) {
            const Id id = focusable->GetNeighbourId(direction);
            // A direction without an identifier keeps the neighbour it has; one whose identifier
            // finds nothing usable is set to null.
            if (!id.IsValid())
                continue;
            Element* neighbour = elements.Find(id);
            // Only a focusable can take the focus it is handed.
            focusable->SetNeighbour(direction, neighbour && neighbour->IsKindOf(ElementType::FOCUSABLE)
                                                   ? static_cast<Focusable*>(neighbour)
                                                   : nullptr);
        }
    }
}

// Links each text, rich text and list box to the slider its identifier names, and leaves widgets
// without a valid identifier as they are.
void ResolveScrollLinks(Area* area)
{
    KELST_ASSERT(kUtilSource, area);
    if (!area)
        return;
    const ElementsById elements(area);
    for (UInt32 i = 0; i < area->GetElementCount(); ++i) {
        Widget* widget = area->GetElement(i)->GetWidget();
        // The cast goes through the concrete class, since a Widget pointer cannot simply be taken
        // for an IScrollable: the compiler has to adjust it to that base.
        IScrollable* scrollable = nullptr;
        if (widget && (widget->IsKindOf(WidgetType::TEXT) || widget->IsKindOf(WidgetType::RICHTEXT)))
            scrollable = static_cast<TextBase*>(widget);
        else if (widget && widget->IsKindOf(WidgetType::LISTBOX))
            scrollable = static_cast<ListBox*>(widget);
        if (!scrollable || !scrollable->GetScrollSliderId().IsValid())
            continue;
        Element* found = elements.Find(scrollable->GetScrollSliderId());
        const bool focusable = !found || found->IsKindOf(ElementType::FOCUSABLE);
        KELST_ASSERT(kUtilSource, focusable);
        // An identifier that finds nothing clears the link. A focusable that is not a slider gets
        // this far and is refused by SetScrollSlider.
        scrollable->SetScrollSlider(focusable ? static_cast<Focusable*>(found) : nullptr);
    }
}

// Splits the decimal digits off the end of a name: "Item12" gives "Item" and 12, "Item" gives
// itself and 0, and "42" gives an empty text and 42. A null name is treated as empty, and number
// may be null.
String SplitTrailingNumber(const char* name, UInt32* number)
{
    const String text(name ? name : "");
    UInt32 start = UInt32(text.size());
    while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9')
        --start;
    UInt32 value = 0;
    // Unsigned arithmetic wraps when the digits exceed 32 bits, so "Item4294967297" yields 1.
    for (UInt32 i = start; i < text.size(); ++i)
        value = value * 10 + UInt32(text[i] - '0');
    if (number)
        *number = value;
    return text.substr(0, start);
}

// Areas use the numbers remembered by the package; materials, below, search upward from the number
// in the desired name each time.
String MakeUniqueAreaName(const Package* package, const char* desiredName, const Area* self)
{
    return MakeUniqueName(package, desiredName, self, &Package::GetAreaById, true);
}

String MakeUniqueMaterialName(const Package* package, const char* desiredName, const Material* self)
{
    return MakeUniqueName(package, desiredName, self, &Package::FindMaterial, false);
}

// The area receives only the identifier hashed from the chosen name. The text is returned, so a
// caller that needs it must keep it. Nothing is changed when the area or the package is null.
String SetUniqueAreaName(Area* area, const Package* parentPackage, const char* desiredName)
{
    KELST_ASSERT(kUtilSource, area);
    KELST_ASSERT(kUtilSource, parentPackage);
    if (!area || !parentPackage)
        return String();
    String name = MakeUniqueAreaName(parentPackage, desiredName, area);
    const Id id = Id::Hash(name.c_str());
    KELST_ASSERT(kUtilSource, id.IsValid());
    area->SetId(id);
    return name;
}

String SetUniqueMaterialName(Material* material, const Package* parentPackage, const char* desiredName)
{
    KELST_ASSERT(kUtilSource, material);
    KELST_ASSERT(kUtilSource, parentPackage);
    if (!material || !parentPackage)
        return String();
    String name = MakeUniqueMaterialName(parentPackage, desiredName, material);
    // Hashes the name actually chosen, which may differ from the desired one by its number.
    const Id id = Id::Hash(name.c_str());
    KELST_ASSERT(kUtilSource, id.IsValid());
    material->SetId(id);
    return name;
}

// The result lives in one shared static buffer: the next call overwrites it, so it must be copied
// to be kept, and calls from several threads would share it. Text longer than 8191 characters is
// cut off.
const char* Format(const char* format, ...)
{
    static char s_buffer[FORMAT_BUFFER_SIZE];
    va_list args;
    va_start(args, format);
    // A null format or a formatting error leaves an empty string instead of the text from an
    // earlier call.
    if (!format || std::vsnprintf(s_buffer, sizeof(s_buffer), format, args) < 0)
        s_buffer[0] = 0;
    va_end(args);
    return s_buffer;
}

WideString MakeWideString(const char16_t* text)
{
    return text ? WideString(text) : WideString();
}

// Counts up to the first code unit below 0x20, which covers the terminator, line breaks and also
// tabs. "ab", a line feed and "cd" give 2; null gives 0.
Int32 CountFirstLineCharacters(const char16_t* text)
{
    Int32 count = 0;
    if (text)
        while (text[count] >= 0x20)
            ++count;
    return count;
}

}  // namespace kelst
