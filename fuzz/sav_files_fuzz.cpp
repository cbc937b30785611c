// Arbitrary bytes as each of the saves' own formats: a saved-game file of the
// documents folder (its header, payload and checks), a ".sav" file of the
// local save folder (listed, then loaded), and a save-data blob split by the
// container, whose world-state records are then applied. Every damaged input
// must be refused with its status, never read past its end.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include "engine/foundation/eng_crc.h"
#include "engine/foundation/sav_disk_device.h"
#include "engine/foundation/sav_save_data.h"
#include "engine/foundation/sav_save_file.h"
#include "engine/foundation/sav_world_state.h"
#include "tools/lib/big_writer.h"

namespace {

struct Home {
    Home()
    {
        char pattern[] = "/tmp/kova-sav-fuzz-XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        dir = pattern;
        // The local save folder is the current folder's "SavedGame".
        if (chdir(dir.c_str()) != 0)
            std::abort();
        std::filesystem::create_directories(dir + "/SavedGame");
        ENG_fn_vInitCrc32Table();
    }
    ~Home()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string dir;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    static Home home;
    const KovaTools::Bytes bytes(data, data + size);

    // The saved-game file, with room for any payload it may announce.
    const std::string game = home.dir + "/game.bin";
    if (!KovaTools::WriteFileBytes(game, bytes))
        std::abort();
    SAV_st_SaveFileHeader header;
    std::vector<u8> payload(1u << 16);
    SAV_fn_bReadSaveFile(game.c_str(), &header, payload.data(), static_cast<u32>(payload.size()));
    SAV_fn_bReadSaveFile(game.c_str(), &header, nullptr, 0);

    // The local save file.
    const std::string local = home.dir + "/SavedGame/fuzz.sav";
    if (!KovaTools::WriteFileBytes(local, bytes))
        std::abort();
    {
        SAV_cl_DiskSaveDevice device;
        if (device.lEnumerate() == SAV_C_lDiskDone && device.ulGetCount() != 0)
            device.lLoad(0, 0, 0, 3);
    }

    // The container's blob and the world-state record set.
    {
        SAV_cl_SaveData container;
        container.lParse(static_cast<u32>(bytes.size()), bytes.data());
        u32 chunk = 0;
        container.pGetWorldChunk(0, &chunk);
        container.pGetWorldChunk(0xFFFFFFFFu, &chunk);
    }
    SAV_fn_bApplyRecordSet(bytes.data(), static_cast<u32>(bytes.size()));
    return 0;
}
