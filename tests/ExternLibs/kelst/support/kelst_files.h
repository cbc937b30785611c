#pragma once
// A host for the menu library's files and documents: a file factory over an
// in-memory store of named files, file keys whose kind comes from a table
// the test sets and that take "\" and "/" and the case of letters as alike,
// textures that count their loads, and the registry of creator factories
// with the library's creators and these textures behind them.
#include <map>
#include <string>
#include <vector>

#include "ExternLibs/kelst/Include/Common/kelst/factory.h"
#include "ExternLibs/kelst/Include/Common/kelst/filefactory.h"
#include "ExternLibs/kelst/Include/Common/kelst/material.h"
#include "ExternLibs/kelst/support/kelst_host.h"

namespace kelst_test {

// The files and the kinds of the host's storage.
struct MemoryStore {
    std::map<std::string, std::vector<kelst::UInt8>> m_files;
    // By file name as written; unlisted files are kind 0.
    std::map<std::string, kelst::Int32> m_kinds;
    // Every key's destruction logs "key <name>" here when set.
    CallLog* m_log = nullptr;
};

class MemoryFileKey : public kelst::FileKey {
public:
    explicit MemoryFileKey(MemoryStore* store) : m_store(store) {}
    ~MemoryFileKey() override;

    // The name after the root's last separator replaced.
    void SetFromRoot(const kelst::FileKey* root, const char* name) override;
    void SetFromName(const char* name) override;
    void GetName(kelst::String* name) const override;
    kelst::Int32 GetKind() const override;
    bool IsSameFile(const char* name) const override;
    using kelst::FileKey::GetName;

private:
    MemoryStore* m_store;
    std::string m_name;
};

// Reads a stored file; logs the size of every read the library asks of it.
class MemoryFileReader : public kelst::FileReader {
public:
    explicit MemoryFileReader(MemoryStore* store, std::vector<kelst::UInt32>* reads = nullptr)
        : m_store(store), m_reads(reads)
    {
    }

    bool Open(const kelst::FileKey* fileKey) override;
    void Close() override;
    kelst::UInt32 Read(void* data, kelst::UInt32 dataSize) override;
    kelst::UInt32 GetSize() override;

private:
    MemoryStore* m_store;
    std::vector<kelst::UInt32>* m_reads;
    const std::vector<kelst::UInt8>* m_file = nullptr;
    size_t m_pos = 0;
};

// Installed while it lives.
class MemoryFileFactory : public kelst::FileFactory {
public:
    MemoryFileFactory();
    ~MemoryFileFactory() override;

    kelst::FileKey* CreateFileKey(kelst::Int32 kind) override;
    kelst::FileReader* CreateHostFileReader(kelst::Int32 kind) override;

    MemoryStore m_store;
    // The kinds asked of CreateFileKey, in order.
    std::vector<kelst::Int32> m_keyKinds;
    // The sizes the host readers were asked to read.
    std::vector<kelst::UInt32> m_reads;
};

// A key of the factory's store already set to the name.
kelst::FileKey* MakeKey(const std::string& name);

// What the textures of one test did.
struct TextureRecord {
    int m_created = 0;
    int m_destroyed = 0;
    // The names the textures were loaded from, in order.
    std::vector<std::string> m_loads;
};

class CountingTexture : public kelst::Texture {
public:
    CountingTexture(TextureRecord* record, kelst::UInt32 width, kelst::UInt32 height);
    ~CountingTexture() override;

    bool Load(const kelst::FileKey* fileKey) override;
    kelst::UInt32 GetWidth() const override { return m_width; }
    kelst::UInt32 GetHeight() const override { return m_height; }

private:
    TextureRecord* m_record;
    kelst::UInt32 m_width;
    kelst::UInt32 m_height;
};

// The library's widgets and materials; counting textures of 256 x 128.
class CountingWidgetFactory : public kelst::WidgetFactory {
public:
    explicit CountingWidgetFactory(TextureRecord* record) : m_record(record) {}
    kelst::Texture* CreateTexture() override;

private:
    TextureRecord* m_record;
};

// The creator registry with the library's twelve factories (the widget
// factory counting) while it lives.
class LibraryFactories {
public:
    explicit LibraryFactories(TextureRecord* record, kelst::WidgetFactory* widgetFactory = nullptr,
                              kelst::AreaFactory* areaFactory = nullptr,
                              kelst::VisitorFactory* visitorFactory = nullptr);
    ~LibraryFactories();
};

}  // namespace kelst_test
