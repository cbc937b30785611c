/*
 * Owns a package's areas, materials, font families, fonts, string table and file key and deletes
 * them when it goes, while external fonts are held by counted reference. Areas sit in an ordered
 * array and in an index by identifier; AttachArea and the removal methods change both together,
 * and an area's config pointer tells whether this package holds it. Removed areas are handed back
 * undeleted. Hints and freed numbers, kept per name prefix, let a search for an unused area name
 * start close to its goal and take up the numbers of areas that have left.
 */
#include "ExternLibs/kelst/Include/Common/kelst/package.h"

#include <algorithm>
#include <functional>
#include <new>

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/duplicateareamanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/filefactory.h"
#include "ExternLibs/kelst/Include/Common/kelst/font.h"
#include "ExternLibs/kelst/Include/Common/kelst/fontserver.h"
#include "ExternLibs/kelst/Include/Common/kelst/material.h"
#include "ExternLibs/kelst/Include/Common/kelst/stringtable.h"
#include "ExternLibs/kelst/Include/Common/kelst/util.h"

namespace kelst {

namespace {

constexpr const char* kPackageSource = "package";

// Deletes every object of the array, then empties it.
template <class T>
void DeleteAll(Vector<T*>& objects)
{
    for (T* object : objects)
        delete object;
    objects.clear();
}

}  // namespace

DisplayConfiguration::~DisplayConfiguration() = default;

KELST_DEFINE_ACCEPT(Package)

Package::Package()
{
    // Without a file factory m_fileName stays null, which SetFileName allows for.
    if (FileFactory::Exists())
        m_fileName = FileFactory::Get()->CreateFileKey(FILE_KIND_PACKAGE);
    KELST_ASSERT(kPackageSource, m_fileName != 0);
}

Package::~Package()
{
    // Copies share their originals' elements: they leave before any area
    // goes, both those this package's load made and those it holds for
    // another's.
    if (DuplicateAreaManager::Exists()) {
        DuplicateAreaManager::Get()->RemoveDuplicates(this);
        DuplicateAreaManager::Get()->RemoveDuplicatesIn(this);
    }
    // The index only points at the areas, so it is emptied before they are deleted.
    m_areasById.clear();
    DeleteAll(m_areas);
    DeleteAll(m_materials);
    DeleteAll(m_fontFamilies);
    // This drops the package's references only; an external font lives on while others hold it.
    m_externalFonts.clear();
    if (FontServer::Exists())
        FontServer::Get()->Purge();
    for (auto& entry : m_fonts)
        delete entry.second;
    m_fonts.clear();
    delete m_stringTable;
    m_stringTable = nullptr;
    delete m_fileName;
    m_fileName = nullptr;
}

void Package::SetFileName(const char* fullName)
{
    if (m_fileName)
        m_fileName->SetFromName(fullName ? fullName : "");
}

// Takes ownership only when it returns true. After a failure the area is in neither the array nor
// the index, its config is unchanged and the caller still has to delete it.
bool Package::AttachArea(Area* area)
{
    KELST_ASSERT(kPackageSource, area);
    if (!area)
        return false;
    KELST_ASSERT(kPackageSource, area->GetId().IsValid());
    // An invalid identifier skips the lookup, which would assert on it a second time. A duplicate
    // is reported but still attached, and the index counts it.
    KELST_ASSERT_AS(kPackageSource, !area->GetId().IsValid() || !GetAreaById(area->GetId()),
                    "!GetAreaById(area->GetId())");
    if (!m_areas.push_back(area))
        return false;
    if (!IndexArea(area)) {
        // The area was just added at the end, so taking off the last entry undoes it.
        m_areas.erase(m_areas.size() - 1);
        return false;
    }
    area->SetConfig(this);
    return true;
}

bool Package::IndexArea(Area* area)
{
    try {
        // Only making the entry can throw, and that comes before any change to it, so a failure
        // leaves no area half counted.
        AreaEntry& entry = m_areasById[area->GetId().GetValue()];
        if (!entry.m_first)
            entry.m_first = area;
        ++entry.m_count;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Expects the area's config to be cleared already, or the search below could choose the leaving
// area again. If A and B share an identifier, removing A lowers the count from 2 to 1 and makes B
// the first; removing B then drops the entry.
void Package::UnindexArea(const Area* area)
{
    const auto entry = m_areasById.find(area->GetId().GetValue());
    if (entry == m_areasById.end())
        return;
    if (--entry->second.m_count == 0) {
        m_areasById.erase(entry);
        return;
    }
    if (entry->second.m_first != area)
        return;
    // The next of the identifier in m_areas' order. RemoveAreas calls this
    // halfway through its compaction: the areas it took out already have no
    // config, and those it moved forward are met first where they now are.
    entry->second.m_first = nullptr;
    for (Area* held : m_areas)
        if (HoldsArea(held) && held->GetId() == area->GetId()) {
            entry->second.m_first = held;
            break;
        }
}

// Returns the area to the caller, who now owns it, or null when this package does not hold it.
Area* Package::RemoveArea(Area* area)
{
    KELST_ASSERT(kPackageSource, area);
    const Int32 index = GetAreaIndex(area);
    if (index < 0)
        return nullptr;
    m_areas.erase(UInt32(index));
    LetGoOf(area);
    return area;
}

// The list must be sorted in std::less order of the pointers, since it is searched by bisection.
// The areas are not deleted; the caller has to see to them.
void Package::RemoveAreas(const Vector<const Area*>& areas)
{
    if (areas.empty())
        return;
    UInt32 kept = 0;
    for (UInt32 i = 0; i < m_areas.size(); ++i) {
        Area* area = m_areas[i];
        if (std::binary_search(areas.begin(), areas.end(), area, std::less<const Area*>()))
            LetGoOf(area);
        else
            m_areas[kept++] = area;
    }
    while (m_areas.size() > kept)
        m_areas.erase(m_areas.size() - 1);
}

void Package::LetGoOf(Area* area)
{
    // The config goes first because UnindexArea tells held areas from leaving ones by it.
    area->SetConfig(nullptr);
    UnindexArea(area);
    // Its number is free again for its name's next copy (one past the hint
    // is where the search starts anyway). Memory running out loses the
    // number only: the names stay unique.
    const auto named = m_numberedAreaNames.find(area->GetId().GetValue());
    if (named != m_numberedAreaNames.end()) {
        const auto numbers = m_areaNameHints.find(named->second.m_prefix);
        const UInt32 number = named->second.m_number;
        if (numbers != m_areaNameHints.end() && number <= numbers->second.m_hint) {
            Vector<UInt32>& freed = numbers->second.m_freed;
            // The freed numbers form a heap with the smallest in front, so the lowest is reused
            // first.
            if (freed.push_back(number))
                std::push_heap(freed.begin(), freed.end(), std::greater<UInt32>());
        }
        m_numberedAreaNames.erase(named);
    }
}

UInt32 Package::GetAreaNameHint(const String& prefix) const
{
    const auto it = m_areaNameHints.find(prefix);
    if (it == m_areaNameHints.end())
        return 0;
    // The result is the number after which to start looking. With a hint of 5 and the numbers 2
    // and 3 freed it is 1, so the search comes to 2 first.
    return it->second.m_freed.empty() ? it->second.m_hint : it->second.m_freed[0] - 1;
}

void Package::SetAreaNameHint(const String& prefix, UInt32 number) const
{
    try {
        m_areaNameHints[prefix].m_hint = number;
    } catch (const std::bad_alloc&) {
        // Losing the hints costs only time and the reuse of freed numbers: later searches start
        // from 0 again.
        m_areaNameHints.clear();
    }
}

// Gives the smallest freed number greater than above, or 0 when there is none. Numbers passed over
// are discarded: with 2 and 3 freed and above at 2, the 2 is dropped and 3 returned.
UInt32 Package::TakeFreedAreaNumber(const String& prefix, UInt32 above) const
{
    const auto it = m_areaNameHints.find(prefix);
    if (it == m_areaNameHints.end())
        return 0;
    Vector<UInt32>& freed = it->second.m_freed;
    while (!freed.empty()) {
        const UInt32 number = freed[0];
        std::pop_heap(freed.begin(), freed.end(), std::greater<UInt32>());
        freed.erase(freed.size() - 1);
        if (number > above)
            return number;
    }
    return 0;
}

// Remembers which number an area's name uses, so that LetGoOf can free it. An area without such a
// record simply frees no number, which is why running out of memory may be ignored.
void Package::NoteNumberedAreaName(Id areaId, const String& prefix, UInt32 number) const
{
    try {
        m_numberedAreaNames[areaId.GetValue()] = NumberedName{prefix, number};
    } catch (const std::bad_alloc&) {
    }
}

bool Package::HoldsArea(const Area* area) const
{
    // This reads the area itself, so the pointer must be to a living area; GetAreaIndex compares
    // addresses only.
    return area && area->GetConfig() == this;
}

Area* Package::GetAreaById(Id areaId) const
{
    KELST_ASSERT(kPackageSource, areaId.IsValid());
    const auto entry = m_areasById.find(areaId.GetValue());
    // When areas share an identifier, this is the first of them.
    return entry == m_areasById.end() ? nullptr : entry->second.m_first;
}

Int32 Package::GetAreaIndex(const Area* area) const
{
    KELST_ASSERT(kPackageSource, area);
    for (UInt32 i = 0; i < m_areas.size(); ++i)
        if (m_areas[i] == area)
            return Int32(i);
    return -1;
}

void Package::AddMaterial(Material* material)
{
    KELST_ASSERT(kPackageSource, material);
    // Ownership passes in at the call, even on failure: a material that cannot be stored is
    // deleted, and the caller must not use it afterwards.
    if (material && !m_materials.push_back(material))
        delete material;
}

Material* Package::FindMaterial(Id materialId) const
{
    KELST_ASSERT(kPackageSource, materialId.IsValid());
    for (Material* material : m_materials)
        if (material->GetId() == materialId)
            return material;
    return nullptr;
}

bool Package::ContainsMaterial(const Material* material) const
{
    for (const Material* held : m_materials)
        if (held == material)
            return true;
    return false;
}

bool Package::AddFont(const char* name, Font* pSubstitute)
{
    KELST_ASSERT(kPackageSource, pSubstitute);
    if (!pSubstitute)
        return false;
    // A name already taken keeps its font and gives false, and the new font then stays with the
    // caller. Register a font under one name only, because the destructor deletes once per entry.
    return m_fonts.emplace(String(name ? name : ""), pSubstitute).second;
}

Font* Package::FindFont(const char* name) const
{
    auto it = m_fonts.find(String(name ? name : ""));
    return it == m_fonts.end() ? nullptr : it->second;
}

Font* Package::FindFontOrExternal(const char* name) const
{
    // The package's own fonts come first and are looked up by the name they were added under;
    // external ones are compared by their own name, ignoring case.
    if (Font* font = FindFont(name))
        return font;
    if (!name)
        return nullptr;
    for (const RefPtr<Font>& font : m_externalFonts)
        if (EqualsIgnoringCase(font->GetName().c_str(), name))
            return font.GetPtr();
    return nullptr;
}

bool Package::OwnsFont(const Font* font) const
{
    for (const auto& entry : m_fonts)
        if (entry.second == font)
            return true;
    return false;
}

const String* Package::FindFontName(const Font* font) const
{
    for (const auto& entry : m_fonts)
        if (entry.second == font)
            return &entry.first;
    return nullptr;
}

bool Package::HoldsExternalFont(const Font* font) const
{
    for (const RefPtr<Font>& held : m_externalFonts)
        if (held.GetPtr() == font)
            return true;
    return false;
}

void Package::AddExternalFont(Font* font)
{
    KELST_ASSERT(kPackageSource, font);
    // The RefPtr keeps the font alive for as long as the package lists it.
    if (font)
        m_externalFonts.push_back(RefPtr<Font>(font));
}

void Package::AddFontFamily(FontFamily* fontFamily)
{
    KELST_ASSERT(kPackageSource, fontFamily != 0);
    if (!fontFamily)
        return;
    // The lookup is skipped for an invalid identifier, on which it would assert. A family with a
    // duplicate identifier is still added, but lookups by identifier go on finding the earlier
    // one.
    KELST_ASSERT_AS(kPackageSource, !fontFamily->GetId().IsValid() || FindFontFamily(fontFamily->GetId()) == 0,
                    "FindFontFamily(fontFamily->GetId()) == 0");
    // As with materials, a family that cannot be stored is deleted here.
    if (!m_fontFamilies.push_back(fontFamily))
        delete fontFamily;
}

FontFamily* Package::GetFontFamily(Int32 fontFamilyIndex) const
{
    // Both ends are checked while the index is signed; cast to UInt32, -1 would become 4294967295.
    const bool inRange = fontFamilyIndex >= 0 && fontFamilyIndex < Int32(m_fontFamilies.size());
    KELST_ASSERT_AS(kPackageSource, inRange, "fontFamilyIndex >= 0 && fontFamilyIndex < Int32(m_fontFamilies.size())");
    return inRange ? m_fontFamilies[UInt32(fontFamilyIndex)] : nullptr;
}

FontFamily* Package::FindFontFamily(Id fontFamilyId) const
{
    KELST_ASSERT(kPackageSource, fontFamilyId.IsValid());
    for (FontFamily* fontFamily : m_fontFamilies)
        if (fontFamily->GetId() == fontFamilyId)
            return fontFamily;
    return nullptr;
}

FontFamily* Package::FindFontFamily(const char* fontFamilyName) const
{
    // A null or empty name is reported and finds nothing, even if a family has no name.
    const bool named = fontFamilyName && fontFamilyName[0];
    KELST_ASSERT_AS(kPackageSource, named, "!fontFamilyName.empty()");
    if (!named)
        return nullptr;
    for (FontFamily* fontFamily : m_fontFamilies)
        if (fontFamily->GetName() == fontFamilyName)
            return fontFamily;
    return nullptr;
}

bool Package::ContainsFontFamily(const FontFamily* fontFamily) const
{
    for (const FontFamily* held : m_fontFamilies)
        if (held == fontFamily)
            return true;
    return false;
}

}  // namespace kelst
