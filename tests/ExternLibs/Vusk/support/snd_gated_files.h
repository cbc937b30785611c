#pragma once
// Memory files on a device prefix whose reads of one name wait (at most
// 10 s) while held, so that a test sees the sound engine's stream transfers
// wait for their file. A file's bytes can be replaced or cut short while it
// is open, as another program may do to a file on disk: a reader sees the
// bytes of the moment it reads.
#include "trov/filesystem/fs_test_support.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>

namespace snd_fake {

class GatedDevice : public kova_test::MemoryDevice {
public:
    GatedDevice(const char* szPrefix, std::string heldName)
        : MemoryDevice("SoundFiles", Trov::BigFileMode, szPrefix), m_HeldName(std::move(heldName))
    {
    }
    ~GatedDevice() override { Hold(false); }

    void Hold(bool bHold)
    {
        std::lock_guard<std::mutex> lock(m_Gate);
        m_bHeld = bHold;
        m_Released.notify_all();
    }
    // Reads waiting at the hold now.
    u32 Waiting()
    {
        std::lock_guard<std::mutex> lock(m_Gate);
        return m_ulWaiting;
    }

    // The bytes of a file, while files over it may be open; Cut keeps the
    // first ulSize bytes.
    void Replace(const std::string& name, std::string bytes)
    {
        std::lock_guard<std::mutex> lock(m_Bytes);
        m_Files[name] = std::move(bytes);
    }
    // The next reads of the held name fail without a byte, as a disk may
    // fail a read once and serve it the next time.
    void FailReads(u32 ulCount) { m_ulFailing = ulCount; }
    void Cut(const std::string& name, u64 ulSize)
    {
        std::lock_guard<std::mutex> lock(m_Bytes);
        std::string& bytes = m_Files[name];
        if (ulSize < bytes.size())
            bytes.resize(ulSize);
    }

    Trov::File* Open(const char* szPath, u32 ulPrefix, u32 ulMode) override
    {
        std::map<std::string, std::string>::iterator it;
        {
            std::lock_guard<std::mutex> lock(m_Bytes);
            it = m_Files.find(szPath + ulPrefix);
        }
        if (it == m_Files.end() || (ulMode & ~m_ulCapabilities)) {
            ReportError(it == m_Files.end() ? Trov::FileNotFound : Trov::Unsupported);
            return nullptr;
        }
        GatedFile* pFile = NewFile<GatedFile>(this, ulMode, &it->second, it->first == m_HeldName);
        if (pFile)
            AddOpenFile(pFile);
        return pFile;
    }

private:
    void WaitGate()
    {
        std::unique_lock<std::mutex> lock(m_Gate);
        ++m_ulWaiting;
        m_Released.wait_for(lock, std::chrono::seconds(10), [this] { return !m_bHeld; });
        --m_ulWaiting;
    }

    class GatedFile : public kova_test::MemoryFile {
    public:
        GatedFile(GatedDevice* pDevice, u32 ulMode, std::string* pData, bool bGated)
            : MemoryFile(pDevice, ulMode, pData), m_pGate(pDevice), m_bGated(bGated)
        {
        }
        bool Read(void* pBuffer, u32 ulSize, u32* pRead) override
        {
            if (m_bGated)
                m_pGate->WaitGate();
            for (u32 ulLeft = m_bGated ? m_pGate->m_ulFailing.load() : 0; ulLeft;)
                if (m_pGate->m_ulFailing.compare_exchange_weak(ulLeft, ulLeft - 1)) {
                    *pRead = 0;
                    return false;
                }
            std::lock_guard<std::mutex> lock(m_pGate->m_Bytes);
            // A position past a cut reads nothing.
            u64 ulHere = 0;
            MemoryFile::GetPosition(&ulHere);
            if (ulHere > MemoryFile::GetSize()) {
                *pRead = 0;
                return false;
            }
            return MemoryFile::Read(pBuffer, ulSize, pRead);
        }
        bool GetRemaining(u64* pRemaining) override
        {
            std::lock_guard<std::mutex> lock(m_pGate->m_Bytes);
            u64 ulHere = 0;
            MemoryFile::GetPosition(&ulHere);
            const u64 ulSize = MemoryFile::GetSize();
            *pRemaining = ulHere < ulSize ? ulSize - ulHere : 0;
            return true;
        }
        bool SetPosition(u64* pPosition) override
        {
            std::lock_guard<std::mutex> lock(m_pGate->m_Bytes);
            return MemoryFile::SetPosition(pPosition);
        }
        u64 GetSize() override
        {
            std::lock_guard<std::mutex> lock(m_pGate->m_Bytes);
            return MemoryFile::GetSize();
        }
        bool IsEndOfFile() override
        {
            std::lock_guard<std::mutex> lock(m_pGate->m_Bytes);
            u64 ulHere = 0;
            MemoryFile::GetPosition(&ulHere);
            return ulHere >= MemoryFile::GetSize();
        }

    private:
        GatedDevice* m_pGate;
        bool m_bGated;
    };

    std::string m_HeldName;
    // Held over every use of a file's bytes.
    std::mutex m_Bytes;
    std::mutex m_Gate;
    std::condition_variable m_Released;
    bool m_bHeld = false;
    u32 m_ulWaiting = 0;
    std::atomic<u32> m_ulFailing{0};
};

}  // namespace snd_fake
