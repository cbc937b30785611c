// Arbitrary bytes as a core archive: mounting must end in an archive or a
// clean refusal, and every file of a mounted archive, opened by index and by
// name, must read to its end (forwards, then from its middle) in data or a
// clean failure, never outside a buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/trov/filesystem/bigfile_test_device.h"
#include "trov/core/trov_error.h"
#include "trov/filesystem/trov_bigfile_device.h"
#include "trov/filesystem/trov_filesystem.h"
#include "fuzz/fuzz_outcome.h"

namespace {

// The archive's bytes as a file of a small device ("fuzzmem:").
class BytesFile : public Trov::File {
public:
    BytesFile(Trov::Device* pDevice, const std::vector<uint8_t>* pBytes)
        : File(pDevice, Trov::FileModeRead | Trov::FileModePositionable), m_pBytes(pBytes)
    {
    }
    // A short read still counts as success, and only one that delivers nothing answers false. With
    // 10 bytes, the position at 8 and 4 asked for, left is 2, so 2 bytes are copied and the
    // position becomes 10; the next call gives 0 and false.
    bool Read(void* pBuffer, u32 ulSize, u32* pRead) override
    {
        const u64 left = m_ulPosition < m_pBytes->size() ? m_pBytes->size() - m_ulPosition : 0;
        const u32 n = left < ulSize ? static_cast<u32>(left) : ulSize;
        if (n)
            std::memcpy(pBuffer, m_pBytes->data() + m_ulPosition, n);
        m_ulPosition += n;
        *pRead = n;
        return n > 0;
    }
    bool Write(const void*, u32, u32* pWritten) override
    {
        *pWritten = 0;
        return false;
    }
    bool GetRemaining(u64* pRemaining) override
    {
        *pRemaining = m_pBytes->size() - m_ulPosition;
        return true;
    }
    bool SetPosition(u64* pPosition) override
    {
        // All bits set stands for the end of the data. A position equal to the size is accepted
        // and leaves nothing to read; a larger one is refused with the old position kept.
        const u64 p = *pPosition == ~0ull ? m_pBytes->size() : *pPosition;
        if (p > m_pBytes->size())
            return false;
        m_ulPosition = p;
        return true;
    }
    bool GetPosition(u64* pPosition) override
    {
        *pPosition = m_ulPosition;
        return true;
    }
    u64 GetSize() override { return m_pBytes->size(); }
    bool IsEndOfFile() override { return m_ulPosition >= m_pBytes->size(); }

private:
    // Not owned: this points at the device's m_Bytes, which must outlive the file.
    const std::vector<uint8_t>* m_pBytes;
    // Stays at or below the size while the bytes are unchanged, since Read adds at most what is
    // left and SetPosition refuses more. The unsigned subtraction in GetRemaining relies on that.
    u64 m_ulPosition = 0;
};

class BytesDevice : public Trov::Device {
public:
    BytesDevice() : Device(Trov::g_szDeviceTypeName, 0x29, "fuzzmem:")
    {
        SetPrefixes("fuzzmem:\0");
        Register();
    }
    ~BytesDevice() override { Unregister(); }
    bool GetFileMode(const char*, u32, u32* pMode) override
    {
        *pMode = 0x29;
        return true;
    }
    s32 GetTypeId() override
    {
        static const s32 id = NewTypeId();
        return id;
    }
    // The name and mode are ignored, so whatever path reaches this device opens the current
    // m_Bytes.
    Trov::File* Open(const char*, u32, u32) override
    {
        BytesFile* file = NewFile<BytesFile>(this, &m_Bytes);
        if (file)
            AddOpenFile(file);
        return file;
    }
    std::vector<uint8_t> m_Bytes;
};

// Built once and kept for later inputs. The file system is mounted before the devices are made,
// and teardown runs in reverse, with the archive deleted before the device whose file it reads.
struct Harness {
    Harness()
    {
        Trov::MountFileSystem();
        bytes = new BytesDevice();
        archive = new kova_test::IndexOrNameArchive("FuzzArchive", "fuzzbf:\0");
    }
    ~Harness()
    {
        delete archive;
        delete bytes;
        Trov::UnmountFileSystem();
    }
    BytesDevice* bytes;
    kova_test::IndexOrNameArchive* archive;
};

constexpr u32 kMaxFiles = 32;
// Checked before each read, so a total can pass it by less than one piece: at 4999 bytes a piece
// the loop stops after 53 reads, at 264947 of 262144.
constexpr u32 kMaxBytesPerFile = 1 << 18;

// Reads in pieces until the end, a failure or the byte budget.
void ReadThrough(Trov::File* file, std::vector<uint8_t>& buffer, u32 piece)
{
    u32 total = 0;
    while (total < kMaxBytesPerFile) {
        u32 got = 0;
        const bool ok = Trov::FileSystem::Read(file, piece, buffer.data(), &got);
        // The buffer must hold at least one piece; a reported count above the request would mean
        // the reader overran it.
        if (got > piece)
            std::abort();
        total += got;
        if (!ok || got == 0)
            break;
    }
}

void Exercise(Trov::File* file)
{
    std::vector<uint8_t> buffer(5000);
    ReadThrough(file, buffer, 4999);
    u64 middle = file->GetSize() / 2;
    if (Trov::FileSystem::SetPosition(file, &middle))
        ReadThrough(file, buffer, 333);
    u64 remaining = 0;
    Trov::FileSystem::GetRemaining(file, &remaining);
    // A remaining count that wrapped below zero shows up here as a huge value. If the query fails
    // without writing, the 0 set above passes.
    if (remaining > file->GetSize())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Harness harness;
    // Must come before the open and the mount, which read these bytes.
    harness.bytes->m_Bytes.assign(data, data + size);
    Trov::File* file = Trov::GetFileSystem()->Open("fuzzmem:a.big", Trov::FileModeRead | Trov::FileModePositionable);
    if (!file)
        return 0;
    kova_test::IndexOrNameArchive* archive = harness.archive;
    // The device answers false and leaves its reason as the last error.
    Trov::ReportError(Trov::Ok);
    const bool bMounted = archive->Mount(file, true);
    if (FuzzOutcomeListenerSlot()) {
        const Trov::ErrorCode code = Trov::GetLastError();
        FuzzOutcome("archive", bMounted, bMounted || code == Trov::Ok ? nullptr : Trov::GetErrorName(code));
    }
    if (!bMounted)
        return 0;
    const u32 count = archive->GetFileCount() < kMaxFiles ? archive->GetFileCount() : kMaxFiles;
    for (u32 i = 0; i < count; ++i) {
        if (Trov::File* entry = archive->OpenIndex(i)) {
            Exercise(entry);
            Trov::GetFileSystem()->Close(entry);
        }
        if (const char* name = archive->GetFileName(i)) {
            // The prefix is the one the harness gave the archive, so the lookup by name goes back
            // to it.
            const std::string path = std::string("fuzzbf:") + name;
            if (Trov::File* entry = Trov::GetFileSystem()->Open(path.c_str(), Trov::FileModeRead)) {
                Exercise(entry);
                Trov::GetFileSystem()->Close(entry);
            }
        }
        if (const u8* extra = archive->GetExtraRecord(i)) {
            // Being volatile, it keeps the loop's reads from being optimised away, so each byte of
            // the record is really touched.
            volatile u8 sink = 0;
            for (u32 b = 0; b < archive->GetExtraSize(); ++b)
                sink = sink ^ extra[b];
        }
    }
    // The archive object is reused, so it is unmounted before the next input is mounted.
    archive->Unmount();
    return 0;
}
