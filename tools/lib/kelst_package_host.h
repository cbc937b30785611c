#pragma once
// Loads menu packages held in memory outside the tests (the fuzz target,
// the benchmarks): a file factory over named byte strings, the library's
// creator factories with plain textures, and the singletons a load needs,
// made while the host lives. Header only: the tools library does not link
// the menu library.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "ExternLibs/kelst/Include/Common/kelst/binaryloadvisitor.h"
#include "ExternLibs/kelst/Include/Common/kelst/duplicateareamanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/factory.h"
#include "ExternLibs/kelst/Include/Common/kelst/filefactory.h"
#include "ExternLibs/kelst/Include/Common/kelst/fontserver.h"
#include "ExternLibs/kelst/Include/Common/kelst/material.h"
#include "ExternLibs/kelst/Include/Common/kelst/materialmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/timingstrategymanager.h"
#include "tools/lib/big_writer.h"

namespace KovaTools {

class KelstMemoryFiles : public kelst::FileFactory {
public:
    static constexpr kelst::Int32 LOADABLE_PACKAGE_KIND = 2;

    class Key : public kelst::FileKey {
    public:
        void SetFromRoot(const kelst::FileKey* root, const char* name) override
        {
            std::string base = root ? std::string(root->GetName().c_str()) : std::string();
            const size_t cut = base.find_last_of('/');
            m_name = (cut == std::string::npos ? std::string() : base.substr(0, cut + 1)) + (name ? name : "");
        }
        void SetFromName(const char* name) override { m_name = name ? name : ""; }
        void GetName(kelst::String* name) const override { *name = m_name.c_str(); }
        // Every key names a loadable package: the kind the game's big-file
        // entries of menu packages report, which the library engine
        // accepts (it refuses kind 1).
        kelst::Int32 GetKind() const override { return LOADABLE_PACKAGE_KIND; }
        bool IsSameFile(const char* name) const override { return m_name == (name ? name : ""); }
        using kelst::FileKey::GetName;

    private:
        std::string m_name;
    };

    class Reader : public kelst::FileReader {
    public:
        explicit Reader(const std::map<std::string, Bytes>* files) : m_files(files) {}
        bool Open(const kelst::FileKey* key) override
        {
            const auto it = key ? m_files->find(key->GetName().c_str()) : m_files->end();
            m_file = it == m_files->end() ? nullptr : &it->second;
            m_pos = 0;
            return m_file != nullptr;
        }
        void Close() override { m_file = nullptr; }
        kelst::UInt32 Read(void* data, kelst::UInt32 size) override
        {
            if (!m_file)
                return 0;
            const size_t count = std::min<size_t>(size, m_file->size() - m_pos);
            std::memcpy(data, m_file->data() + m_pos, count);
            m_pos += count;
            return kelst::UInt32(count);
        }
        kelst::UInt32 GetSize() override { return m_file ? kelst::UInt32(m_file->size()) : 0; }

    private:
        const std::map<std::string, Bytes>* m_files;
        const Bytes* m_file = nullptr;
        size_t m_pos = 0;
    };

    kelst::FileKey* CreateFileKey(kelst::Int32) override { return new Key; }
    kelst::FileReader* CreateHostFileReader(kelst::Int32) override { return new Reader(&m_files); }

    std::map<std::string, Bytes> m_files;
};

class KelstPackageHost {
public:
    // The serializers come from the factory given (owned from now on), the
    // library's by default.
    explicit KelstPackageHost(kelst::SerializerFactory* serializers = nullptr)
    {
        kelst::FileFactory::Set(&m_files);
        kelst::Factory::CreateSingleton(
            new kelst::PackageFactory, new kelst::AreaFactory, new kelst::ElementFactory, new kelst::KeyframeFactory,
            new kelst::StateFactory, new Textures, new kelst::VisitorFactory, new kelst::ActionFactory,
            serializers ? serializers : new kelst::SerializerFactory, new kelst::TextCommandFactory,
            new kelst::StringFactory, new kelst::LoadingPostProcessFactory);
        kelst::MaterialManager::Create();
        kelst::TimingStrategyManager::Create();
        kelst::FontServer::Create();
        kelst::DuplicateAreaManager::Create();
    }
    ~KelstPackageHost()
    {
        kelst::DuplicateAreaManager::Destroy();
        kelst::FontServer::Destroy();
        kelst::TimingStrategyManager::Destroy();
        kelst::MaterialManager::Destroy();
        kelst::Factory::DestroySingleton();
        kelst::FileFactory::Unset();
    }
    KelstPackageHost(const KelstPackageHost&) = delete;
    KelstPackageHost& operator=(const KelstPackageHost&) = delete;

    // The package of the stored file as the library engine would have it
    // (the caller deletes it), or null when the header was refused; `failed`
    // tells a body that could not be read.
    kelst::Package* Load(const std::string& name, bool* failed = nullptr)
    {
        kelst::Factory* factory = kelst::Factory::GetSingleton();
        kelst::Package* package = factory->CreatePackage();
        Key key;
        key.SetFromName(name.c_str());
        kelst::BinaryLoadVisitor* loader = factory->CreateVisitor(package, &key, &m_bank);
        if (loader->Load(&key) == kelst::PACKAGE_LOADED) {
            package->Accept(*loader);
            loader->Close();
        } else {
            delete package;
            package = nullptr;
        }
        if (failed)
            *failed = loader->IsLoadFailed();
        delete loader;
        return package;
    }

    KelstMemoryFiles m_files;
    kelst::PackageBank m_bank;

private:
    using Key = KelstMemoryFiles::Key;
    class Textures : public kelst::WidgetFactory {
    public:
        kelst::Texture* CreateTexture() override { return new kelst::Texture; }
    };
};

}  // namespace KovaTools
