/*
 * Serves the library's file requests from a map in memory and records what its textures do. The
 * file factory registers itself with the library and hands out keys and readers that point into
 * its own store, so it must outlive them. A key carries a name, and a reader looks that name up in
 * the store and copies bytes out. The creator registry is set up and torn down by a separate
 * object with the same lifetime pattern.
 */
#include "ExternLibs/kelst/support/kelst_files.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace kelst_test {

using namespace kelst;

namespace {

// Set while a MemoryFileFactory lives, so that MakeKey can reach it. It holds one factory at a
// time.
MemoryFileFactory* g_factory = nullptr;

// Lower case with "/" for every separator.
std::string Canonical(std::string name)
{
    // The cast keeps bytes above 127 from reaching tolower as negative values, for which its
    // behaviour is undefined.
    for (char& c : name)
        c = c == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

}  // namespace

MemoryFileKey::~MemoryFileKey()
{
    if (m_store->m_log)
        m_store->m_log->push_back("key " + m_name);
}

void MemoryFileKey::SetFromRoot(const FileKey* root, const char* name)
{
    // Keeps the root's folder and its separator: root "menus/main.pkg" with "a.dds" gives
    // "menus/a.dds". A null root, or one with no separator, leaves just the name.
    std::string base = root ? std::string(root->GetName().c_str()) : std::string();
    const size_t cut = base.find_last_of("/\\");
    base = cut == std::string::npos ? std::string() : base.substr(0, cut + 1);
    m_name = base + (name ? name : "");
}

void MemoryFileKey::SetFromName(const char* name)
{
    m_name = name ? name : "";
}

void MemoryFileKey::GetName(String* name) const
{
    *name = m_name.c_str();
}

Int32 MemoryFileKey::GetKind() const
{
    // Matches the name exactly as spelled, unlike IsSameFile, which ignores case and the kind of
    // slash.
    auto it = m_store->m_kinds.find(m_name);
    return it == m_store->m_kinds.end() ? 0 : it->second;
}

bool MemoryFileKey::IsSameFile(const char* name) const
{
    return Canonical(m_name) == Canonical(name ? name : "");
}

bool MemoryFileReader::Open(const FileKey* fileKey)
{
    auto it = fileKey ? m_store->m_files.find(fileKey->GetName().c_str()) : m_store->m_files.end();
    // Points at the vector inside the map, which stays put when other files are added but not when
    // this one is erased.
    m_file = it == m_store->m_files.end() ? nullptr : &it->second;
    m_pos = 0;
    return m_file != nullptr;
}

void MemoryFileReader::Close()
{
    m_file = nullptr;
}

UInt32 MemoryFileReader::Read(void* data, UInt32 dataSize)
{
    // Logged before the check for an open file, so refused reads are recorded too, with the size
    // asked rather than the size delivered.
    if (m_reads)
        m_reads->push_back(dataSize);
    if (!m_file)
        return 0;
    // Reads stop at the end of the file: with 10 bytes stored and the position at 8, asking for 4
    // gives 2, and the next read gives 0.
    const size_t count = std::min<size_t>(dataSize, m_file->size() - m_pos);
    if (count)
        std::memcpy(data, m_file->data() + m_pos, count);
    m_pos += count;
    return UInt32(count);
}

UInt32 MemoryFileReader::GetSize()
{
    return m_file ? UInt32(m_file->size()) : 0;
}

MemoryFileFactory::MemoryFileFactory()
{
    FileFactory::Set(this);
    g_factory = this;
}

MemoryFileFactory::~MemoryFileFactory()
{
    FileFactory::Unset();
    g_factory = nullptr;
}

FileKey* MemoryFileFactory::CreateFileKey(Int32 kind)
{
    // The requested kind is only noted here. The key's own GetKind looks its name up in the store.
    m_keyKinds.push_back(kind);
    return new MemoryFileKey(&m_store);
}

FileReader* MemoryFileFactory::CreateHostFileReader(Int32)
{
    return new MemoryFileReader(&m_store, &m_reads);
}

FileKey* MakeKey(const std::string& name)
{
    // Needs a living MemoryFileFactory, since the pointer is used directly.
    FileKey* key = g_factory->CreateFileKey(FILE_KIND_PACKAGE);
    key->SetFromName(name.c_str());
    return key;
}

CountingTexture::CountingTexture(TextureRecord* record, UInt32 width, UInt32 height)
    : m_record(record), m_width(width), m_height(height)
{
    ++m_record->m_created;
}

CountingTexture::~CountingTexture()
{
    ++m_record->m_destroyed;
}

bool CountingTexture::Load(const FileKey* fileKey)
{
    // Notes the name and succeeds without opening anything, so the file need not be in the store.
    m_record->m_loads.push_back(fileKey->GetName().c_str());
    return true;
}

Texture* CountingWidgetFactory::CreateTexture()
{
    return new CountingTexture(m_record, 256, 128);
}

LibraryFactories::LibraryFactories(TextureRecord* record, WidgetFactory* widgetFactory, AreaFactory* areaFactory,
                                   VisitorFactory* visitorFactory)
{
    // The texture record is used only when the caller passes no widget factory of its own.
    Factory::CreateSingleton(new PackageFactory, areaFactory ? areaFactory : new AreaFactory, new ElementFactory,
                             new KeyframeFactory, new StateFactory,
                             widgetFactory ? widgetFactory : new CountingWidgetFactory(record),
                             visitorFactory ? visitorFactory : new VisitorFactory,
                             new ActionFactory, new SerializerFactory, new TextCommandFactory, new StringFactory,
                             new LoadingPostProcessFactory);
}

LibraryFactories::~LibraryFactories()
{
    Factory::DestroySingleton();
}

}  // namespace kelst_test
