// Arbitrary bytes as a big file: opening it, reading its key table, loading
// the position table and every entry through the loader, and the same bytes
// parsed as one resource entry whose fields are all read. Every path must end
// in data or a clean refusal, never outside a buffer, and never hang.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/foundation/big_key_manager.h"
#include "fuzz/fuzz_drive.h"
#include "engine/foundation/big_packs.h"
#include "engine/foundation/loa_loader.h"
#include "trov/asynch/trov_asynch_device.h"
#include "trov/filesystem/trov_disk_device.h"
#include "trov/filesystem/trov_filesystem.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"
#include "fuzz/fuzz_outcome.h"

namespace {

// The object of the fuzzed types: a reference count first.
struct Object {
    u16 m_uwRefCount;
    u32 m_ulSum;
};
std::vector<Object*> g_Made;

// Reads the payload with every reader the callbacks have.
u32 ReadAll(LOA_st_LoadBuffer* b)
{
    u32 sum = 0;
    for (u32 n = LOA_fn_ulReferenceCount(b) + 1; n; --n)
        sum += LOA_fn_ulReadReference(b);
    sum += LOA_fn_ucReadByte(b);
    sum += LOA_fn_uwReadShort(b);
    sum += LOA_fn_ulReadInt(b);
    MTH_st_Vector3 v;
    LOA_fn_vReadVector(b, &v);
    const char* s = LOA_fn_szReadString(b);
    sum += u32(std::strlen(s));
    // A zlib blob, when its announced size is small (a big one only costs time).
    if (LOA_fn_ulRemaining(b) >= 4) {
        u32 announced;
        std::memcpy(&announced, b->m_pData + b->m_ulCursor, 4);
        if (announced <= (1u << 20))
            LOA_fn_vReadCompressedBlob(b);
    }
    MTH_st_Matrix m;
    MTH_st_Vector3 t;
    while (LOA_fn_ulRemaining(b) && !LOA_fn_bIsOverrun(b))
        LOA_fn_vReadTransform(b, &m, &t);
    return sum;
}

void* LoadAny(s32 index, void*, u32, u32)
{
    if (!BIG_fn_ulOpenEntry(index) && !BIG_fn_pGetLoadBuffer()->m_pstRecord) {
        // This loader's own refusal: the engine's loaders each say theirs.
        if (FuzzOutcomeListenerSlot())
            Trov::LogF(Trov::LogWarning, "big_file_fuzz: entry %d has no bytes; its loader makes nothing\n", index);
        return nullptr;
    }
    auto* o = new Object{0, ReadAll(BIG_fn_pGetLoadBuffer())};
    g_Made.push_back(o);
    return o;
}

struct Harness : FuzzDrive {
    Harness() : FuzzDrive("kova-big-fuzz")
    {
        for (LOA_TypeId type : {LOA_TypeId(1), LOA_TypeId(9673), LOA_TypeId(24050), LOA_TypeId(20114)})
            LOA_fn_lRegisterType(&LoadAny, type);
        LOA_fn_vAddTypeId(4515);
    }
};

void FuzzArchive(const uint8_t* data, size_t size)
{
    static Harness h;
    std::FILE* f = std::fopen(h.file.c_str(), "wb");
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);

    BIG_cl_KeyManager* km = BIG_fn_poGetKeyManager();
    const bool bOpened = km->bOpen("C:\\input.big") && km->bReadKeyTable();
    FuzzOutcome("archive", bOpened);
    if (bOpened) {
        BIG_fn_vLoadPositionTableAtStart();
        const u32 count = km->ulGetCount() < 256 ? km->ulGetCount() : 256;
        LOA_cl_Loader* loader = LOA_fn_pGetLoader();
        // What the seeds are written to reach is the entries, not the key
        // table: each one read is an outcome. Each is loaded to its end
        // before the next, so that what the loader logs is this entry's.
        for (u32 i = 0; i < count; ++i) {
            void* slot = nullptr;
            loader->bLoadIndex(s32(i), i & 1, nullptr, &slot);
            LOA_fn_vWaitForAllLoads();
            if (FuzzOutcomeListenerSlot()) {
                char szEntry[24];
                std::snprintf(szEntry, sizeof szEntry, "entry %u", i);
                FuzzOutcome(szEntry, slot != nullptr);
            }
        }
        BIG_fn_vFreePositionTable();
    }
    km->vClose(true);
    km->vFreeTables();
    for (Object* o : g_Made)
        delete o;
    g_Made.clear();
}

void FuzzEntry(const uint8_t* data, size_t size)
{
    std::vector<u8> bytes(data, data + size);
    LOA_st_EntryHeader record;
    LOA_st_LoadBuffer buffer;
    const bool bEntry = LOA_fn_bParseEntryHeader(bytes.data(), 0, u32(bytes.size()), &record);
    FuzzOutcome("entry", bEntry);
    if (bEntry) {
        buffer.vAttach(&record);
        ReadAll(&buffer);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    FuzzEntry(data, size);
    FuzzArchive(data, size);
    return 0;
}
