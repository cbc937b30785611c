#pragma once
// A loaded menu package: its areas and pages, materials, fonts and font
// families, its string table and the display settings its areas share.
// Deleting a package deletes everything it owns.
#include "ExternLibs/kelst/Include/Common/kelst/acceptor.h"
#include "ExternLibs/kelst/Include/Common/kelst/displayconfiguration.h"
#include "ExternLibs/kelst/Include/Common/kelst/id.h"
#include "ExternLibs/kelst/Include/Common/kelst/propertyobject.h"
#include "ExternLibs/kelst/Include/Common/kelst/refcounted.h"
#include "ExternLibs/kelst/Include/Common/kelst/string.h"
#include "ExternLibs/kelst/Include/Common/kelst/vector.h"

namespace kelst {

class Area;
class FileKey;
class Font;
class FontFamily;
class Material;
class StringTable;

class PackageProperties : public PropertyObject {};

class Package : public EngineObject, public DisplayConfiguration {
    KELST_DECLARE_ACCEPT
public:
    // Asks the FileFactory for its file key (package files); reports
    // "m_fileName != 0" when none is made.
    Package();
    // The copies its load made and those it holds first (they share
    // elements with their originals); areas, materials, font families; then
    // the external fonts are released and the font server purged; then the
    // fonts, the string table and the file key.
    ~Package() override;

    Int16 GetDisplayWidth() const override { return m_displayWidth; }
    Int16 GetDisplayHeight() const override { return m_displayHeight; }
    Int16 GetDisplayOffsetX() const override { return m_displayOffsetX; }
    Int16 GetDisplayOffsetY() const override { return m_displayOffsetY; }
    void SetDisplayConfiguration(Int16 width, Int16 height, Int16 offsetX, Int16 offsetY)
    {
        m_displayWidth = width;
        m_displayHeight = height;
        m_displayOffsetX = offsetX;
        m_displayOffsetY = offsetY;
    }

    const String& GetName() const { return m_name; }
    void SetName(const char* name) { m_name = name ? name : ""; }
    // The file the package was read from; null when the host made no key.
    const FileKey* GetFileName() const { return m_fileName; }
    void SetFileName(const char* fullName);

    // The package owns the area from now on and its config points here.
    // Reports "area", "area->GetId().IsValid()" and an identifier already
    // present ("!GetAreaById(area->GetId())", added all the same). False
    // when the list or the index by identifier cannot grow: the area stays
    // the caller's then.
    bool AttachArea(Area* area);
    // Takes it out keeping the others' order, clears its config and answers
    // it (not deleted); null, and the config untouched, when not held.
    Area* RemoveArea(Area* area);
    // Every area of `areas` (sorted by address) the package holds, taken
    // out as RemoveArea does, the others keeping their order: one walk of
    // the package however many go.
    void RemoveAreas(const Vector<const Area*>& areas);
    // Of an area alive, at the cost of one look: an area's config is its
    // package from AttachArea to RemoveArea, and nothing else sets it.
    bool HoldsArea(const Area* area) const;
    // The first area attached of the identifier still held; log N.
    Area* GetAreaById(Id areaId) const;
    Int32 GetAreaIndex(const Area* area) const;
    // Where the search for a free numbered area name ("<name><n>") goes on
    // from: every number up to the hint was taken when it was set. An area
    // named so that leaves the package gives its number back to its name
    // (the hint answers below the smallest number given back); the other
    // names keep theirs. 0 when there is none.
    UInt32 GetAreaNameHint(const String& prefix) const;
    // Memory running out only loses the hint.
    void SetAreaNameHint(const String& prefix, UInt32 number) const;
    // The smallest number given back to the name that is above `above`,
    // no longer given back; 0 when there is none. Those not above it are
    // dropped: the search from the hint passes them.
    UInt32 TakeFreedAreaNumber(const String& prefix, UInt32 above) const;
    // The numbered name answered for an area of the identifier, so that its
    // leaving frees the number. Memory running out loses the note only (the
    // number is then not given again).
    void NoteNumberedAreaName(Id areaId, const String& prefix, UInt32 number) const;
    UInt32 GetAreaCount() const { return m_areas.size(); }
    Area* GetArea(UInt32 i) const { return i < m_areas.size() ? m_areas[i] : nullptr; }

    // The package owns the material from now on.
    void AddMaterial(Material* material);
    Material* FindMaterial(Id materialId) const;
    UInt32 GetMaterialCount() const { return m_materials.size(); }
    Material* GetMaterial(UInt32 i) const { return i < m_materials.size() ? m_materials[i] : nullptr; }
    bool ContainsMaterial(const Material* material) const;
    Material* GetDefaultMaterial() const { return m_defaultMaterial; }
    void SetDefaultMaterial(Material* material) { m_defaultMaterial = material; }

    // Owned once stored. A name already present keeps its font: the new one
    // is neither stored nor deleted, and the answer is false.
    bool AddFont(const char* name, Font* pSubstitute);
    // Exact and case-sensitive.
    Font* FindFont(const char* name) const;
    // FindFont, else the first external font named so ignoring case.
    Font* FindFontOrExternal(const char* name) const;
    // A font of the host's font server; one reference is held.
    void AddExternalFont(Font* font);
    UInt32 GetExternalFontCount() const { return m_externalFonts.size(); }
    // Whether the package deletes the font when it goes (one of its own).
    bool OwnsFont(const Font* font) const;
    // The name the font is registered under here; null when it is not.
    const String* FindFontName(const Font* font) const;
    // Whether it holds a reference to the font of the host's font server.
    bool HoldsExternalFont(const Font* font) const;

    // Reports "fontFamily != 0" or an identifier already present and adds
    // it all the same.
    void AddFontFamily(FontFamily* fontFamily);
    Int32 GetFontFamilyCount() const { return Int32(m_fontFamilies.size()); }
    FontFamily* GetFontFamily(Int32 fontFamilyIndex) const;
    FontFamily* FindFontFamily(Id fontFamilyId) const;
    FontFamily* FindFontFamily(const char* fontFamilyName) const;
    bool ContainsFontFamily(const FontFamily* fontFamily) const;

    // Owned; its identifier is valid when present.
    StringTable* GetStringTable() const { return m_stringTable; }
    void SetStringTable(StringTable* stringTable) { m_stringTable = stringTable; }

private:
    Vector<Area*> m_areas;
    Vector<Material*> m_materials;
    Vector<RefPtr<Font>> m_externalFonts;
    Map<String, Font*> m_fonts;
    PackageProperties m_properties;
    Int16 m_displayWidth = 640;
    Int16 m_displayHeight = 480;
    Int16 m_displayOffsetX = 0;
    Int16 m_displayOffsetY = 0;
    String m_name;
    FileKey* m_fileName = nullptr;
    Material* m_defaultMaterial = nullptr;
    StringTable* m_stringTable = nullptr;
    Vector<FontFamily*> m_fontFamilies;
    struct NameNumbers {
        UInt32 m_hint = 0;
        // Numbers at or below the hint whose areas left, smallest on top
        // (a heap): a copy takes one at the cost of one look-up, however
        // many copies of the name other lists hold.
        Vector<UInt32> m_freed;
    };
    mutable Map<String, NameNumbers> m_areaNameHints;
    struct NumberedName {
        String m_prefix;
        UInt32 m_number;
    };
    mutable Map<UInt32, NumberedName> m_numberedAreaNames;

    // The areas by identifier, in step with m_areas (AttachArea,
    // RemoveArea, RemoveAreas, the destructor): a look-up or a new area's
    // check costs log N, not a walk of every copy. An identifier held twice
    // (reported at its attach) keeps the first in m_areas and counts the
    // others; m_areas is walked for the next one only when that first goes.
    // An area's identifier is set before its attach and not changed while
    // it is held. No room for an identifier's entry refuses the attach, as
    // no room in m_areas does.
    struct AreaEntry {
        Area* m_first = nullptr;
        UInt32 m_count = 0;
    };
    Map<UInt32, AreaEntry> m_areasById;

    // RemoveArea's bookkeeping once the area is out of m_areas.
    void LetGoOf(Area* area);
    bool IndexArea(Area* area);
    void UnindexArea(const Area* area);
};

// The library engine's loaded packages, in load order.
typedef Vector<Package*> PackageBank;

}  // namespace kelst
