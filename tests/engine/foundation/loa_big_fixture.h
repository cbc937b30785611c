#pragma once
// Fixture of the big-file and loader tests: a fresh folder (KOVA_HOME) with
// drive C, the file system with the disk and asynchronous devices over it,
// and the engine's key manager and loader made as the engine base makes them.
// Archives are written with the big-file writer of tools/lib.
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/big_packs.h"
#include "engine/foundation/eng_clock.h"
#include "engine/foundation/loa_loader.h"
#include "tools/lib/big_writer.h"
#include "trov/asynch/trov_asynch_device.h"
#include "trov/core/trov_error.h"
#include "trov/filesystem/trov_disk_device.h"
#include "trov/filesystem/trov_filesystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace kova_test {

// An entry whose payload is the text.
inline KovaTools::Bytes Text(const std::string& text)
{
    return KovaTools::MakeEntry(KovaTools::ByteWriter().Raw(text.data(), text.size()).Data());
}

// The object of the test resource types: a reference count first, as every
// reference-counted resource has, then what the entry held.
struct BlobObject {
    u16 m_uwRefCount = 0;
    BIG_Key m_ulKey = 0;
    std::string m_Payload;
    std::vector<BIG_Key> m_References;
};

// Load callback of the test types: the payload as text and the referenced
// keys. Every object made is kept by the fixture, which frees them.
struct Blobs {
    static std::vector<std::unique_ptr<BlobObject>>& Made()
    {
        static std::vector<std::unique_ptr<BlobObject>> s;
        return s;
    }
    static u32& Calls()
    {
        static u32 s = 0;
        return s;
    }
    static void* Load(s32 index, void*, u32, u32)
    {
        ++Calls();
        const u32 size = BIG_fn_ulOpenEntry(index);
        LOA_st_LoadBuffer* buffer = BIG_fn_pGetLoadBuffer();
        if (!buffer->m_pstRecord)
            return nullptr;
        auto object = std::make_unique<BlobObject>();
        object->m_ulKey = BIG_fn_ulIndexToKey(index);
        object->m_Payload.assign(reinterpret_cast<const char*>(buffer->m_pData), size);
        for (u32 i = 0, n = LOA_fn_ulReferenceCount(buffer); i < n; ++i)
            object->m_References.push_back(LOA_fn_ulReadReference(buffer));
        Made().push_back(std::move(object));
        return Made().back().get();
    }
};

class BigFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kova-big-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_Root = pattern;
        ::setenv("KOVA_HOME", m_Root.c_str(), 1);
        m_Drives = m_Root + "/drives";
        std::filesystem::create_directories(m_Drives + "/C/Game");
        ASSERT_TRUE(Trov::MountFileSystem());
        static const char prefixes[] = "C:\\\0";
        m_pDisk = new Trov::DiskDevice(prefixes, m_Drives.c_str());
        m_pAsynch = new Trov::AsynchDevice(prefixes, m_Drives.c_str(), Trov::AsynchDeviceConfig());
        BIG_fn_vSetPackRoot("C:\\Game\\");
        BIG_fn_vCreate();
        ASSERT_NE(BIG_fn_poGetKeyManager(), nullptr);
        ASSERT_NE(LOA_fn_pGetLoader(), nullptr);
        Trov::ReportError(Trov::Ok);
    }
    void TearDown() override
    {
        BIG_fn_vDestroy();
        Blobs::Made().clear();
        Blobs::Calls() = 0;
        ENG_fn_vSetTimeSource(nullptr, 0);
        ENG_fn_vInitClock();
        BIG_fn_vSetPackRoot(nullptr);
        delete m_pAsynch;
        delete m_pDisk;
        Trov::UnmountFileSystem();
        std::error_code ec;
        std::filesystem::remove_all(m_Root, ec);
    }

    // Host path of a file under C:\Game ("a/b.big").
    std::string Host(const std::string& relative) const { return m_Drives + "/C/Game/" + relative; }
    static std::string Engine(const std::string& relative)
    {
        std::string path = "C:\\Game\\" + relative;
        for (char& c : path)
            if (c == '/')
                c = '\\';
        return path;
    }

    bool Write(const std::string& relative, const KovaTools::Bytes& bytes)
    {
        return KovaTools::WriteFileBytes(Host(relative), bytes);
    }
    // Writes the archive as Game/main.big and opens it as the engine does.
    bool OpenMain(const KovaTools::BigFileWriter& writer)
    {
        return Write("main.big", writer.Build()) && OpenMainFile();
    }
    bool OpenMainFile()
    {
        BIG_cl_KeyManager* km = BIG_fn_poGetKeyManager();
        return km->bOpen(Engine("main.big").c_str()) && km->bReadKeyTable();
    }

    static BlobObject* AsBlob(void* object) { return static_cast<BlobObject*>(object); }

    // Requests a key into a slot and runs the loader until everything is in.
    void* Load(BIG_Key key, u8 addRef = 0)
    {
        void* slot = reinterpret_cast<void*>(1);
        LOA_fn_pGetLoader()->bLoadIndex(BIG_fn_lKeyToIndex(key), addRef, nullptr, &slot);
        LOA_fn_vWaitForAllLoads();
        return slot;
    }

    std::string m_Root;
    std::string m_Drives;
    Trov::DiskDevice* m_pDisk = nullptr;
    Trov::AsynchDevice* m_pAsynch = nullptr;
};

}  // namespace kova_test
