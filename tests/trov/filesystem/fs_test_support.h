/*
 * Gives each test a mounted file system on a throwaway folder, and devices that keep their files
 * in strings, so device rules can be checked without touching a disk. A MemoryDevice registers
 * itself on construction, and its Open hands out MemoryFile objects that point into the device's
 * own map. The fixture has to mount the file system before a device is built, and devices have to
 * be gone before it unmounts. Captured log lines sit in one static store guarded by a mutex,
 * shared by all LogCapture objects.
 */
#pragma once
// Helpers of the file-system and asynchronous-driver tests: a fresh temporary
// folder with a drive root inside, a mounted file system, captured log lines
// and small in-memory devices.
#include "trov/core/trov_delegate.h"
#include "trov/core/trov_error.h"
#include "trov/core/trov_log.h"
#include "trov/filesystem/trov_filesystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kova_test {

// Every log line, whatever its level.
class LogCapture {
public:
    // The store outlives each capture, so it is emptied first; otherwise lines from an earlier
    // test would be found.
    LogCapture()
    {
        Clear();
        Trov::AddLogSink(Sink());
    }
    // Sink() builds a new Delegate on each call, so removal relies on delegates of the same
    // function being equal.
    ~LogCapture() { Trov::RemoveLogSink(Sink()); }

    // Returns a copy made under the lock, so callers can walk it while other threads go on
    // logging.
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(Mutex());
        return Store();
    }
    bool Contains(const std::string& text) { return CountContaining(text) != 0; }
    // Counts lines, not occurrences: a line holding the text twice adds one.
    unsigned CountContaining(const std::string& text)
    {
        unsigned count = 0;
        for (const std::string& line : Lines())
            count += line.find(text) != std::string::npos;
        return count;
    }
    std::string Text()
    {
        std::string all;
        for (const std::string& line : Lines())
            all += line;
        return all;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Store().clear();
    }

private:
    static std::mutex& Mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& Store()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    // A null text is stored as an empty line, because a std::string must not be built from a null
    // pointer.
    static void OnLog(u32, const char* text)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Store().emplace_back(text ? text : "");
    }
    static Trov::Delegate Sink() { return Trov::Delegate::FromFunction(&OnLog); }
};

// A fresh folder under /tmp (KOVA_HOME points at it) with "drives/C" inside,
// and the library's file system mounted for the test.
class TempFileSystem : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, since mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/kova-fs-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_Root = pattern;
        ::setenv("KOVA_HOME", m_Root.c_str(), 1);
        m_Drives = m_Root + "/drives";
        std::filesystem::create_directories(m_Drives + "/C");
        // The environment variable and the drive folder are set up before the mount; keep that
        // order.
        ASSERT_TRUE(Trov::MountFileSystem());
        m_pFs = Trov::GetFileSystem();
        // Clears the last error, so a test does not see one left by mounting or by an earlier
        // test.
        Trov::ReportError(Trov::Ok);
    }
    void TearDown() override
    {
        Trov::UnmountFileSystem();
        // The error_code overloads keep a failed clean-up from throwing out of TearDown.
        std::error_code ec;
        // Read-only leftovers must not stop the clean-up.
        for (auto it = std::filesystem::recursive_directory_iterator(m_Root, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_Root, ec);
    }

    // Host path of a drive-C path given with '/' ("a/b.txt").
    std::string OnC(const std::string& relative) const { return m_Drives + "/C/" + relative; }

    void WriteHost(const std::string& path, const std::string& content)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path, std::ios::binary);
        out << content;
    }
    // A missing file reads as an empty string, the same as an empty file.
    std::string ReadHost(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string m_Root;
    std::string m_Drives;
    Trov::FileSystem* m_pFs = nullptr;
};

// A file over a string held by its device.
class MemoryFile : public Trov::File {
public:
    // The string is borrowed from the device's map. Map entries stay in place when others are
    // added, but erasing one while its file is open would leave the pointer dangling.
    MemoryFile(Trov::Device* device, u32 mode, std::string* data) : File(device, mode), m_pData(data) {}

    // Gives at most what is left and returns false once nothing is: "abc" at position 1 with size
    // 8 yields "bc", and the next call yields 0 and false.
    bool Read(void* buffer, u32 size, u32* read) override
    {
        const u64 left = m_ulPos < m_pData->size() ? m_pData->size() - m_ulPos : 0;
        const u32 n = left < size ? static_cast<u32>(left) : size;
        std::memcpy(buffer, m_pData->data() + m_ulPos, n);
        m_ulPos += n;
        *read = n;
        return n > 0;
    }
    bool Write(const void* buffer, u32 size, u32* written) override
    {
        // Overwrites from the position and grows the string where the data runs past its end:
        // "abcd" at 2 with "XYZ" becomes "abXYZ". A position beyond the end would throw, which
        // SetPosition prevents.
        m_pData->replace(m_ulPos, size, static_cast<const char*>(buffer), size);
        m_ulPos += size;
        *written = size;
        return true;
    }
    bool GetRemaining(u64* remaining) override
    {
        *remaining = m_pData->size() - m_ulPos;
        return true;
    }
    bool SetPosition(u64* position) override
    {
        // All bits set means the end of the file. The end itself is a valid position, and a
        // refused one leaves the old position unchanged.
        const u64 p = *position == ~0ull ? m_pData->size() : *position;
        if (p > m_pData->size()) {
            m_pDevice->ReportError(Trov::OutOfRange, this);
            return false;
        }
        m_ulPos = p;
        return true;
    }
    bool GetPosition(u64* position) override
    {
        *position = m_ulPos;
        return true;
    }
    u64 GetSize() override { return m_pData->size(); }
    bool IsEndOfFile() override { return m_ulPos == m_pData->size(); }

private:
    std::string* m_pData;
    u64 m_ulPos = 0;
};

// A device over named strings: "prefix" + name. Capabilities as given.
class MemoryDevice : public Trov::Device {
public:
    MemoryDevice(const char* name, u32 capabilities, const char* prefix)
        : Device(Trov::g_szDeviceTypeName, capabilities, name)
    {
        // At most 62 characters are copied into the zeroed array, so two zero bytes follow the
        // prefix: one ends the string, the other the list. Registration may fail, which a test
        // sees through IsRegistered.
        char list[64] = {};
        std::strncpy(list, prefix, sizeof list - 2);
        SetPrefixes(list);
        Register();
    }
    ~MemoryDevice() override
    {
        // Unregistering first keeps new opens away. The loop relies on Close taking the file off
        // the open list, and runs here while m_Files still exists.
        Unregister();
        while (Trov::File* f = GetOpenFile(0))
            Close(f);
    }

    bool GetFileMode(const char* path, u32 prefix, u32* mode) override
    {
        // prefix is a length to skip: "mem:f" with 4 looks up "f". Names must match exactly,
        // including case.
        if (!m_Files.count(path + prefix)) {
            ReportError(Trov::FileNotFound);
            *mode = 0xFF;
            return false;
        }
        *mode = m_ulCapabilities;
        return true;
    }
    s32 GetTypeId() override
    {
        static const s32 id = NewTypeId();
        return id;
    }
    Trov::File* Open(const char* path, u32 prefix, u32 mode) override
    {
        // Stored before the checks, so refused opens are recorded too.
        m_LastOpened = path;
        // Refuses a mode with any bit the device lacks: W (0x02) against 0x29 leaves 0x02.
        if ((mode & ~m_ulCapabilities) != 0) {
            ReportError(Trov::Unsupported);
            return nullptr;
        }
        auto it = m_Files.find(path + prefix);
        if (it == m_Files.end()) {
            // Create matters only for a missing name; an existing string keeps its content.
            if (!(mode & Trov::FileModeCreate)) {
                ReportError(Trov::FileNotFound);
                return nullptr;
            }
            it = m_Files.emplace(path + prefix, std::string()).first;
        }
        MemoryFile* f = NewFile<MemoryFile>(this, mode, &it->second);
        if (f)
            AddOpenFile(f);
        return f;
    }

    // Reports an error on the device (as a failing operation would).
    void Fail(u32 code) { ReportError(code); }

    std::map<std::string, std::string> m_Files;
    std::string m_LastOpened;
};

}  // namespace kova_test
