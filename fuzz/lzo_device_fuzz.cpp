// Arbitrary bytes as the content of an "lzo:" file: every read must end in
// data or a clean failure, never outside its buffers. The same bytes written
// through the device as plain data must read back unchanged, and so must
// every prefix of that file end cleanly.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "fuzz/fuzz_outcome.h"
#include "trov/core/trov_error.h"
#include "trov/filesystem/fs_lzo_device.h"
#include "trov/filesystem/trov_disk_device.h"
#include "trov/filesystem/trov_filesystem.h"

namespace {

struct Harness {
    Harness()
    {
        Trov::MountFileSystem();
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kova-lzo-fuzz-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data()))
            std::abort();
        dir = buffer.data();
        disk = new Trov::DiskDevice("/\0", nullptr);
        lzo = new Trov::LzoFileDevice();
        lzo->SetPrefixes("lzo:\0");
        file = dir + "/input.bin";
    }
    ~Harness()
    {
        delete lzo;
        delete disk;
        Trov::UnmountFileSystem();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    void PutRaw(const uint8_t* data, size_t size) const
    {
        FILE* f = std::fopen(file.c_str(), "wb");
        if (!f)
            std::abort();
        if (size)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }

    // Reads the whole file through the device in pieces of the given size.
    std::vector<uint8_t> ReadLzo(const char* options, u32 piece, bool* pOk) const
    {
        std::vector<uint8_t> out;
        const std::string path = std::string("lzo:") + options + file;
        Trov::File* f = Trov::GetFileSystem()->Open(path.c_str(), Trov::FileModeRead);
        *pOk = f != nullptr;
        if (!f)
            return out;
        std::vector<uint8_t> buffer(piece);
        for (;;) {
            u32 got = 0;
            *pOk = Trov::FileSystem::Read(f, piece, buffer.data(), &got);
            if (got > piece)
                std::abort();
            out.insert(out.end(), buffer.begin(), buffer.begin() + got);
            if (!*pOk || got == 0)
                break;
        }
        Trov::GetFileSystem()->Close(f);
        return out;
    }

    void WriteLzo(const uint8_t* data, size_t size) const
    {
        const std::string path = "lzo:" + file;
        Trov::File* f = Trov::GetFileSystem()->Open(path.c_str(), Trov::FileModeWrite | Trov::FileModeCreate);
        if (!f)
            std::abort();
        u32 written = 0;
        if (size && !Trov::FileSystem::Write(f, u32(size), data, &written))
            std::abort();
        Trov::GetFileSystem()->Close(f);
    }

    std::string dir;
    std::string file;
    Trov::DiskDevice* disk;
    Trov::LzoFileDevice* lzo;
};

Harness& Get()
{
    static Harness s_harness;
    return s_harness;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Harness& h = Get();
    bool ok = false;

    // The bytes as a compressed file, read in small and in block-sized pieces:
    // the outcome of each is how much it reads and why it stops short.
    h.PutRaw(data, size);
    for (const auto& [options, piece] : {std::pair<const char*, u32>{"", 1000}, {"<SAFE>", 40000}}) {
        const std::size_t got = h.ReadLzo(options, piece, &ok).size();
        if (FuzzOutcomeListenerSlot()) {
            char what[64];
            std::snprintf(what, sizeof what, "read in %u-byte pieces, %zu bytes", piece, got);
            FuzzOutcome(what, ok, ok ? nullptr : Trov::GetErrorName(h.lzo->GetLastError()));
        }
    }

    // The bytes as plain data: they come back, and a cut file answers a
    // prefix of them (all its whole blocks) before it ends or fails.
    if (size > (1u << 20))
        return 0;
    h.WriteLzo(data, size);
    const std::vector<uint8_t> back = h.ReadLzo("", 4096, &ok);
    if (!ok || back.size() != size || (size && std::memcmp(back.data(), data, size) != 0))
        std::abort();
    const std::uintmax_t packed = std::filesystem::file_size(h.file);
    if (packed > 1) {
        std::filesystem::resize_file(h.file, packed - 1 - (size ? data[0] % packed : 0) % (packed - 1));
        const std::vector<uint8_t> cut = h.ReadLzo("", 4096, &ok);
        if (cut.size() >= size || (cut.size() && std::memcmp(cut.data(), data, cut.size()) != 0))
            std::abort();
    }
    return 0;
}
