// Arbitrary bytes as a menu package: the header, the body and the link
// solving must end in a package or a refusal, and destroying the package
// must give every pool and block back.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/binaryloadvisitor.h"
#include "ExternLibs/kelst/Include/Common/kelst/duplicateareamanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/factory.h"
#include "ExternLibs/kelst/Include/Common/kelst/filefactory.h"
#include "ExternLibs/kelst/Include/Common/kelst/fontserver.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/material.h"
#include "ExternLibs/kelst/Include/Common/kelst/materialmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "ExternLibs/kelst/Include/Common/kelst/stringtable.h"
#include "ExternLibs/kelst/Include/Common/kelst/textcommand.h"
#include "ExternLibs/kelst/Include/Common/kelst/timingstrategymanager.h"

using namespace kelst;

namespace {

// The one file of the run and the other names, all of them empty.
std::vector<UInt8> g_file;
const char* const kFileName = "menus/fuzz.kpb";

class FuzzKey : public FileKey {
public:
    void SetFromRoot(const FileKey* root, const char* name) override
    {
        m_name = (root ? root->GetName().c_str() : std::string()) + "/" + (name ? name : "");
    }
    void SetFromName(const char* name) override { m_name = name ? name : ""; }
    void GetName(String* name) const override { *name = m_name.c_str(); }
    Int32 GetKind() const override { return FILE_KIND_PACKAGE; }
    bool IsSameFile(const char* name) const override { return m_name == (name ? name : ""); }
    using FileKey::GetName;

private:
    std::string m_name;
};

class FuzzReader : public FileReader {
public:
    bool Open(const FileKey* key) override
    {
        m_pos = 0;
        return key && key->GetName() == kFileName;
    }
    void Close() override {}
    UInt32 Read(void* data, UInt32 size) override
    {
        const UInt32 count = std::min<UInt32>(size, UInt32(g_file.size() - m_pos));
        std::memcpy(data, g_file.data() + m_pos, count);
        m_pos += count;
        return count;
    }
    UInt32 GetSize() override { return UInt32(g_file.size()); }

private:
    size_t m_pos = 0;
};

class FuzzFiles : public FileFactory {
public:
    FileKey* CreateFileKey(Int32) override { return new FuzzKey; }
    FileReader* CreateHostFileReader(Int32) override { return new FuzzReader; }
};

class FuzzTextures : public WidgetFactory {
public:
    Texture* CreateTexture() override { return new Texture; }
};

struct Host {
    Host()
    {
        FileFactory::Set(&m_files);
        Factory::CreateSingleton(new PackageFactory, new AreaFactory, new ElementFactory, new KeyframeFactory,
                                 new StateFactory, new FuzzTextures, new VisitorFactory, new ActionFactory,
                                 new SerializerFactory, new TextCommandFactory, new StringFactory,
                                 new LoadingPostProcessFactory);
        MaterialManager::Create();
        TimingStrategyManager::Create();
        FontServer::Create();
        DuplicateAreaManager::Create();
    }
    FuzzFiles m_files;
    PackageBank m_bank;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    static Host host;
    g_file.assign(data, data + size);
    Package* package = Factory::GetSingleton()->CreatePackage();
    FuzzKey key;
    key.SetFromName(kFileName);
    BinaryLoadVisitor* loader = Factory::GetSingleton()->CreateVisitor(package, &key, &host.m_bank);
    if (loader->Load(&key) == PACKAGE_LOADED) {
        package->Accept(*loader);
        loader->Close();
    }
    delete loader;
    delete package;
    // Everything the load took is back: no pool keeps a chunk.
#define KELST_FUZZ_CHECK_POOL(Class)                  \
    if (Class::GetPool().GetChunkCount() != 0)        \
        std::abort();
    KELST_LOADED_POOLS(KELST_FUZZ_CHECK_POOL)
#undef KELST_FUZZ_CHECK_POOL
    return 0;
}
