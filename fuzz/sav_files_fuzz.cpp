// Arbitrary bytes as each of the saves' own formats: a saved-game file of the
// documents folder (its header, payload and checks, then the payload split by
// the container and applied), a ".sav" file of the local save folder (listed,
// then loaded with its persistent values and world state), a save-data blob
// split by the container and applied, and a bare world-state record set.
// Records apply to a small world of script objects whose keys the seeds use,
// so the readers get past "no such object" to the variables themselves.
// Every damaged input must be refused with its status, never read or written
// past its end.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "engine/foundation/eng_crc.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/sav_disk_device.h"
#include "engine/foundation/sav_persistent_store.h"
#include "engine/foundation/sav_save_data.h"
#include "engine/foundation/sav_save_file.h"
#include "engine/foundation/sav_world_state.h"
#include "tools/lib/big_writer.h"
#include "fuzz/fuzz_outcome.h"

namespace {

// Keys the seeds name: the world, its two script objects (the first is its
// main object), two models and one other resource a reference may name. The
// seeds are written from the same world by tests/engine/foundation/
// fuzz_seeds_test.cpp: keys and descriptors here and there agree.
constexpr u32 kWorldKey = 0x0A000001;
constexpr u32 kObjectKeys[2] = {0x10000001, 0x10000002};
constexpr u32 kModelKeys[2] = {0x20000001, 0x20000002};
constexpr u32 kOtherKey = 0x30000001;
constexpr u32 kDataBytes = 64;

struct Model {
    u16 m_uwNumber;
    u8 m_aucShared[kDataBytes];
};
struct Object {
    u8 m_aucData[2][kDataBytes];  // one instance per model
};

// Descriptors of both models: saved values of several sizes, references of
// whole and partial cells, and one variable that is not saved.
constexpr SAV_st_Variable kInstance[] = {
    {1, 4, 0, SAV_C_uwVariableSaved},
    {2, 8, 4, SAV_C_uwVariableSaved | SAV_C_uwVariableReference},
    {3, 6, 12, SAV_C_uwVariableSaved | SAV_C_uwVariableReference},
    {4, 4, 20, 0},
    {5, 40, 24, SAV_C_uwVariableSaved},
};
constexpr SAV_st_Variable kShared[] = {
    {1, 4, 0, SAV_C_uwVariableSaved},
    {2, 4, 60, SAV_C_uwVariableSaved | SAV_C_uwVariableReference},
};

// Static, so that the addresses fit the 32-bit cells references are kept in.
Model g_aoModels[2] = {{1, {}}, {2, {}}};
Object g_aoObjects[2];
u8 g_aucOther[16];
AI_st_PersistentStore g_stStore;
const int kWorldTag = 0;

class FuzzWorld final : public SAV_cl_WorldAccess {
public:
    static WOR_st_World* pWorld() { return reinterpret_cast<WOR_st_World*>(const_cast<int*>(&kWorldTag)); }
    static Object* poOf(const void* p) { return static_cast<Object*>(const_cast<void*>(p)); }

    u32 ulGetObjectCount(WOR_st_World*) override { return 2; }
    GAO_st_GameObject* pGetObject(WOR_st_World*, u32 i) override
    {
        return i < 2 ? reinterpret_cast<GAO_st_GameObject*>(&g_aoObjects[i]) : nullptr;
    }
    u32 ulGetWorldKey(WOR_st_World*) override { return kWorldKey; }
    u32 ulGetSaveKey(WOR_st_World*) override { return kObjectKeys[0]; }
    WOR_st_World* pGetCurrentWorld() override { return pWorld(); }
    u32 ulGetIdentityFlags(GAO_st_GameObject*) override { return SAV_C_ulGameObjectAI; }
    u16 uwGetStateFlags(GAO_st_GameObject*) override { return 0; }
    AI_st_ObjectAI* pGetObjectAI(GAO_st_GameObject* p) override { return reinterpret_cast<AI_st_ObjectAI*>(p); }
    u32 ulGetInstanceCount(AI_st_ObjectAI*) override { return 2; }
    AI_st_Model* pGetInstanceModel(AI_st_ObjectAI*, u32 i) override
    {
        return i < 2 ? reinterpret_cast<AI_st_Model*>(&g_aoModels[i]) : nullptr;
    }
    u8* pGetInstanceData(AI_st_ObjectAI* p, u32 i) override
    {
        return i < 2 ? poOf(p)->m_aucData[i] : nullptr;
    }
    u32 ulGetVariableCount(AI_st_Model*, bool bShared) override
    {
        return bShared ? std::size(kShared) : std::size(kInstance);
    }
    bool bGetVariable(AI_st_Model*, bool bShared, u32 i, SAV_st_Variable* pOut) override
    {
        if (i >= ulGetVariableCount(nullptr, bShared))
            return false;
        *pOut = bShared ? kShared[i] : kInstance[i];
        return true;
    }
    u8* pGetSharedValue(AI_st_Model* p, u32 ulOffset) override
    {
        return ulOffset < kDataBytes ? reinterpret_cast<Model*>(p)->m_aucShared + ulOffset : nullptr;
    }
    u16 uwGetModelNumber(AI_st_Model* p) override { return reinterpret_cast<Model*>(p)->m_uwNumber; }
    u32 ulGetKeyOfObject(const void* p) override
    {
        for (u32 i = 0; i < 2; ++i) {
            if (p == &g_aoObjects[i])
                return kObjectKeys[i];
            if (p == &g_aoModels[i])
                return kModelKeys[i];
        }
        return p == g_aucOther ? kOtherKey : BIG_C_ulNoKey;
    }
    void* pGetLoadedObject(u32 ulKey) override
    {
        for (u32 i = 0; i < 2; ++i) {
            if (ulKey == kObjectKeys[i])
                return &g_aoObjects[i];
            if (ulKey == kModelKeys[i])
                return &g_aoModels[i];
        }
        return ulKey == kOtherKey ? g_aucOther : nullptr;
    }
    GAO_st_GameObject* pGetLoadedGameObject(u32 ulKey) override
    {
        for (u32 i = 0; i < 2; ++i)
            if (ulKey == kObjectKeys[i])
                return reinterpret_cast<GAO_st_GameObject*>(&g_aoObjects[i]);
        return nullptr;
    }
    AI_st_PersistentStore* pGetPersistentStore() override { return &g_stStore; }
};

struct Home {
    Home()
    {
        char pattern[] = "/tmp/kova-sav-fuzz-XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        dir = pattern;
        std::filesystem::create_directories(dir + "/SavedGame");
        ENG_fn_vInitCrc32Table();
        SAV_fn_vSetWorldAccess(&world);
    }
    ~Home()
    {
        SAV_fn_vSetWorldAccess(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string dir;
    FuzzWorld world;
};

// The disk device takes its folder from the current folder when it is made.
// The fuzzer's own paths (corpus, artifacts) may be relative, so the current
// folder is the save home only while the device is being made.
struct DiskDeviceInHome {
    explicit DiskDeviceInHome(const std::string& dir)
    {
        const int back = open(".", O_RDONLY | O_DIRECTORY);
        if (back < 0 || chdir(dir.c_str()) != 0)
            std::abort();
        device.emplace();
        if (fchdir(back) != 0)
            std::abort();
        close(back);
    }
    std::optional<SAV_cl_DiskSaveDevice> device;
};

u32 ReadU32(const u8* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | u32(p[3]) << 24;
}

// The reason of a refusal that answered a status code, for the replay's
// listener only.
void CodeOutcome(const char* szWhat, bool bLoaded, const char* szAnswer, s32 lCode)
{
    if (!FuzzOutcomeListenerSlot())
        return;
    char why[64];
    std::snprintf(why, sizeof why, "%s %d", szAnswer, int(lCode));
    FuzzOutcome(szWhat, bLoaded, why);
}

// The container's parts, applied to the world, then every stream read out;
// answers what the parse answered.
s32 SplitAndApply(const u8* data, u32 size)
{
    SAV_cl_SaveData container;
    const s32 lParsed = container.lParse(size, data);
    if (lParsed != SAV_C_lDone)
        return lParsed;
    u32 chunk = 0;
    container.pGetWorldChunk(kWorldKey, &chunk);
    container.lApplyLoaded(FuzzWorld::pWorld());
    u8 value[64];
    for (u32 stream = 0; stream < SAV_e_StreamCount; ++stream)
        for (u32 n = 0; n < 4096 && container.lPopValue(stream, value) == 1; ++n) {
        }
    return lParsed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    static Home home;
    const KovaTools::Bytes bytes(data, data + size);

    // The saved-game file, with room for any payload it may announce; a
    // payload that passes its checks is what the container splits.
    const std::string game = home.dir + "/game.bin";
    if (!KovaTools::WriteFileBytes(game, bytes))
        std::abort();
    SAV_st_SaveFileHeader header;
    std::vector<u8> payload(1u << 16);
    const bool bGame = SAV_fn_bReadSaveFile(game.c_str(), &header, payload.data(), static_cast<u32>(payload.size()));
    FuzzOutcome("saved game", bGame);
    if (bGame)
        SplitAndApply(payload.data(), std::min<u32>(header.m_ulPayloadSize, static_cast<u32>(payload.size())));
    // The header alone, as the listing of saves reads it: its own outcome, so
    // that what it logs is not taken for the local save's.
    FuzzOutcome("saved game's header", SAV_fn_bReadSaveFile(game.c_str(), &header, nullptr, 0));

    // The local save file: its data block has a fixed size of over 500 KB,
    // so an input whose name field and data size agree is completed with
    // zeros up to that size (its other fields decide whether it is read).
    // The device loads a listed save from the file of the name stored in it,
    // so such an input is stored under that name (cleaned as the device
    // cleans it); any other under a name of its own.
    KovaTools::Bytes local = bytes;
    std::string localFile = "fuzz";
    if (size >= 4) {
        const u32 nameBytes = ReadU32(data);
        if (nameBytes <= SAV_C_ulDiskMaxName * 2 && size >= 8 + size_t(nameBytes) &&
            ReadU32(data + 4 + nameBytes) == SAV_C_ulDiskDataSize) {
            local.resize(std::max<size_t>(local.size(), 8 + size_t(nameBytes) + SAV_C_ulDiskDataSize));
            std::vector<char16_t> name(nameBytes / 2 + 1, 0);
            for (u32 i = 0; i < nameBytes / 2; ++i)
                name[i] = static_cast<char16_t>(data[4 + 2 * i] | data[5 + 2 * i] << 8);
            char clean[256];
            if (SAV_fn_ulCleanSaveName(name.data(), clean, SAV_C_ulDiskMaxName, 255 - 4 - 5) != 0 &&
                std::strcmp(clean, ".") != 0 && std::strcmp(clean, "..") != 0)
                localFile = clean;
        }
    }
    localFile = home.dir + "/SavedGame/" + localFile + ".sav";
    if (!KovaTools::WriteFileBytes(localFile, local))
        std::abort();
    {
        DiskDeviceInHome disk(home.dir);
        const s32 lListed = disk.device->lEnumerate();
        if (lListed == SAV_C_lDiskDone && disk.device->ulGetCount() != 0) {
            const s32 lLoaded = disk.device->lLoad(0, 0, 0, 3);
            CodeOutcome("local save", lLoaded == SAV_C_lDiskDone, "the load answered", lLoaded);
        } else if (lListed == SAV_C_lDiskDone) {
            FuzzOutcome("local save", false, "not listed: the file is no local save");
        } else {
            CodeOutcome("local save", false, "the listing answered", lListed);
        }
    }
    // The next input's save must be the only one listed.
    std::error_code removed;
    std::filesystem::remove(localFile, removed);

    // The container's blob, and the bytes as a bare record set and as the
    // main object's record.
    const s32 lParsed = SplitAndApply(bytes.data(), static_cast<u32>(bytes.size()));
    CodeOutcome("save data", lParsed == SAV_C_lDone, "the parse answered", lParsed);
    FuzzOutcome("record set", SAV_fn_bApplyRecordSet(bytes.data(), static_cast<u32>(bytes.size())));
    SAV_fn_bApplyObjectRecord(reinterpret_cast<GAO_st_GameObject*>(&g_aoObjects[0]), bytes.data(),
                              static_cast<u32>(bytes.size()));
    return 0;
}
