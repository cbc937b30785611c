/*
 * Builds small package descriptions and runs package bytes through the library's loader. Load
 * stores the bytes, has the factory make a package and a visitor, and copies the visitor's
 * counters into a LoadOutcome. Kept packages stay in m_bank, which each later load hands to its
 * visitor, and they are deleted before the singletons they were loaded with.
 */
#include "ExternLibs/kelst/support/kelst_packages.h"

#include <cstdio>

#include "ExternLibs/kelst/Include/Common/kelst/duplicateareamanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/materialmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/timingstrategymanager.h"

using namespace kelst;

namespace kelst_test {

namespace {

// Reports success without reading anything, so a package can name a font that the file store does
// not hold.
class LoadablePixmapFont : public PixmapFont {
public:
    bool Load(const FileKey*, const char*, Package*) override { return true; }
};

class LoadableExternalFont : public ExternalFont {
public:
    bool Load(const FileKey*, const char*, Package*) override { return true; }
};

}  // namespace

KovaTools::KpbElement MakeKpbElement(std::int32_t type, const std::string& name)
{
    KovaTools::KpbElement element;
    element.type = type;
    element.id = KovaTools::KpbId(name);
    element.keyframes.push_back(KovaTools::KpbKeyframe{});
    return element;
}

KovaTools::KpbArea MakeKpbArea(std::int32_t type, const std::string& name, std::vector<KovaTools::KpbElement> elements)
{
    KovaTools::KpbArea area;
    area.type = type;
    area.id = KovaTools::KpbId(name);
    area.elements = std::move(elements);
    return area;
}

std::string LinkLoopReport(const std::vector<std::string>& areas)
{
    std::string text = "link loop cut: areas";
    // Goes one step past the last area so that the remainder wraps to the first: areas A and B
    // print as A -> B -> A. The empty test stops the loop before a division by zero, leaving the
    // bare prefix.
    for (size_t i = 0; i <= areas.size() && !areas.empty(); ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "0x%08x", KovaTools::KpbId(areas[i % areas.size()]));
        text += std::string(i ? " -> " : " ") + id;
    }
    return text;
}

Font* LoadableFontFactory::CreateFont(const FontType& type)
{
    switch (type.GetValue()) {
    case FontType::PIXMAP: return new LoadablePixmapFont;
    case FontType::EXTERNAL: return new LoadableExternalFont;
    default: return nullptr;
    }
}

PackageHost::PackageHost() : m_factories(new LibraryFactories(&m_textures))
{
    MaterialManager::Create();
    TimingStrategyManager::Create();
    FontServer::Create();
    FontServer::Get()->SetFontFactory(new LoadableFontFactory);
    DuplicateAreaManager::Create();
}

PackageHost::~PackageHost()
{
    // Testing before decrementing keeps the unsigned index from wrapping on an empty bank. Newest
    // go first, so a package is deleted before the earlier ones it may link into.
    for (UInt32 i = m_bank.size(); i-- > 0;)
        delete m_bank[i];
    m_bank.clear();
    DuplicateAreaManager::Destroy();
    FontServer::Destroy();
    TimingStrategyManager::Destroy();
    MaterialManager::Destroy();
    m_factories.reset();
}

LoadOutcome PackageHost::Load(const std::string& name, const KovaTools::Bytes& bytes, bool keep)
{
    m_files.m_store.m_files[name] = std::vector<UInt8>(bytes.begin(), bytes.end());
    LoadOutcome outcome;
    Factory* factory = Factory::GetSingleton();
    Package* package = factory->CreatePackage();
    FileKey* fileKey = MakeKey(name);
    BinaryLoadVisitor* loader = factory->CreateVisitor(package, fileKey, &m_bank);
    outcome.m_result = loader->Load(fileKey);
    // This result covers the header. The contents are read by Accept, so a failure there shows in
    // m_failed while the package is still returned, and banked if kept.
    if (outcome.m_result == PACKAGE_LOADED) {
        package->Accept(*loader);
        loader->Close();
        outcome.m_package = package;
        // Added after Accept, so the bank holds just the earlier packages while this one loads.
        if (keep)
            m_bank.push_back(package);
    } else {
        delete package;
    }
    // Read before the visitor is deleted, and for refused packages too.
    outcome.m_unresolved = loader->GetUnresolvedLinksCount();
    outcome.m_invalid = loader->GetInvalidLinksCount();
    outcome.m_failed = loader->IsLoadFailed();
    outcome.m_bufferSize = loader->GetBufferSize();
    delete loader;
    delete fileKey;
    return outcome;
}

void PackageHost::Unload(Package* package)
{
    // A package loaded with keep false is not found here and is simply deleted.
    for (UInt32 i = 0; i < m_bank.size(); ++i)
        if (m_bank[i] == package) {
            m_bank.erase(i);
            break;
        }
    delete package;
}

}  // namespace kelst_test
