// The shader cache files: the preloaded readers (list lines, associations
// shared between keys, microcode with its pair and CRC checks, damaged
// headers) and the writable cache (commit magics, backups every 200 keys,
// restore after a failed append, nothing written while read-only).
#include "engine/foundation/eng_crc.h"
#include "engine/graphicdxkit/shaders/shc_cache_internal.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "tests/common/error_log.h"
#include "tests/common/full_count_cases.h"
#include "tools/lib/shader_cache_set.h"
#include "tools/lib/shader_cache_writer.h"
#include "trov/filesystem/trov_disk_device.h"
#include "trov/filesystem/trov_filesystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>

using namespace KovaTools;

namespace {

// The tests build association, list and microcode files with the tool library's writers, give them
// to the cache's loaders, and compare the resulting slots and entries with what was written. Some
// pass the bytes straight from memory into a bare cache. Others put files in a temporary folder
// and go through the disk device, where a preloaded set becomes a cache that must be closed. The
// writable tests send requests to the active cache and read back the files it leaves. The tools
// and the engine have separate key types, so keys are converted here before a lookup.
SHC_st_CacheKey EngineKey(const ShaderKey& key)
{
    SHC_st_CacheKey st;
    std::copy(key.begin(), key.end(), st.m_aulWords);
    return st;
}

// Owns one cache for the length of a test. It must not be copied, as two holders would delete the
// same cache. Tests declare their file buffers before the holder, so the cache is destroyed first
// and the bytes outlive anything in it that may still point at them.
struct CacheHolder {
    CacheHolder() : m_po(SHC_fn_poNewCache()) {}
    ~CacheHolder() { SHC_fn_vDeleteCache(m_po); }
    // Two different absences matter to the callers: a null slot means the key is unknown, while a
    // slot whose entry is null means the key is listed but has no bytecode.
    SHC_st_Slot* Find(const ShaderKey& key)
    {
        const SHC_st_CacheKey st = EngineKey(key);
        return SHC_fn_pstFindSlot(&st, m_po);
    }
    SHC_cl_ShaderCache* m_po;
};

// A view, not a copy: b must stay alive and must not grow while the result is in use, since a
// reallocation would leave the pointer dangling.
SHC_st_FileData Data(Bytes& b)
{
    return {b.data(), static_cast<u32>(b.size()), {}};
}

// Patterned bytes in place of compiled bytecode, which the loaders accept because they check size
// and CRC. Byte i is seed + 7i modulo 256, so Code(1) starts 1, 8, 15. Two different seeds differ
// from the first byte on, while the same seed gives equal bytes, which is how tests make two keys
// share an entry.
Bytes Code(std::uint8_t seed, std::size_t size = 64)
{
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
}

// kA and kB differ in their first argument alone, so the cache may let them share one entry when
// their bytecode is equal. kC differs in the other two arguments as well.
const ShaderKey kA = MakeShaderKey(0xA, 6, 1);
const ShaderKey kB = MakeShaderKey(0xB, 6, 1);
const ShaderKey kC = MakeShaderKey(0xC, 3, 2);

// The file system with a disk device serving a host folder, as the engine's
// device set serves its folders.
struct DiskFolder {
    explicit DiskFolder(const std::string& oFolder) : m_oPrefixes(oFolder)
    {
        // The result is kept so that the destructor undoes the mount only if this object made it.
        m_bMounted = Trov::MountFileSystem();
        // With the string's own terminator this leaves two zero bytes after the folder, the form
        // of a string list ended by an empty string.
        m_oPrefixes.push_back('\0');
        // The device is given a pointer into m_oPrefixes, so that string must not change from here
        // on. As a member it is destroyed after the destructor's body has deleted the device.
        m_pDisk = new Trov::DiskDevice(m_oPrefixes.c_str(), nullptr);
    }
    ~DiskFolder()
    {
        // The reverse of the constructor: the device goes while the file system is still mounted.
        delete m_pDisk;
        if (m_bMounted)
            Trov::UnmountFileSystem();
    }
    std::string m_oPrefixes;
    Trov::DiskDevice* m_pDisk = nullptr;
    bool m_bMounted = false;
};

}  // namespace

TEST(SHC_ListFile, LinesEndAtTheFirstLineWithoutCrLf)
{
    struct Case {
        const char* m_szName;
        // Four lines are written, numbered from 0, so 99 damages none.
        std::size_t m_ulBreakAt;  // line whose end is damaged
        std::string m_oEnd;
        // Both the number of keys read and the index of the first line that must be missing,
        // because reading stops at the damage and does not resume after it.
        u32 m_ulExpected;
    };
    const Case aCases[] = {
        {"whole", 99, "", 4},
        {"lf cr", 2, "\n\r", 2},
        {"spaces", 0, "  ", 0},
        {"line begins with CR LF", 1, "", 1},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.m_szName);
        std::vector<ShaderKey> aKeys;
        for (std::uint32_t i = 0; i < 4; ++i)
            aKeys.push_back(MakeShaderKey(i + 1, 1, 1, 3));
        Bytes b = ShaderListFile(aKeys);
        if (c.m_ulBreakAt < 4 && !c.m_oEnd.empty())
            std::memcpy(&b[c.m_ulBreakAt * 50 + 48], c.m_oEnd.data(), 2);
        if (std::string(c.m_szName) == "line begins with CR LF")
            b[50] = '\r', b[51] = '\n';
        b.push_back('x');  // a short tail is never read
        CacheHolder o;
        const SHC_st_FileData st = Data(b);
        SHC_fn_vLoadListKeys(o.m_po, &st);
        EXPECT_EQ(o.m_po->m_ulListedKeys, c.m_ulExpected);
        EXPECT_EQ(o.m_po->m_ulKeyCount, c.m_ulExpected);
        for (std::uint32_t i = 0; i < 4; ++i) {
            SHC_st_Slot* pst = o.Find(aKeys[i]);
            EXPECT_EQ(pst != nullptr, i < c.m_ulExpected) << i;
            if (pst) {
                // A list line carries a key and nothing else, so the slot it makes has no entry
                // until bytecode arrives.
                EXPECT_EQ(pst->m_pstEntry, nullptr);
            }
        }
    }
}

TEST(SHC_CacheFiles, AssociationsShareEntriesAndMicrocodeFillsThem)
{
    // Both files are written with the same header, because the microcode is accepted only if its
    // pair matches the one the association file left in the cache.
    ShaderCacheHeader stHeader;
    stHeader.pair0 = 0x1111;
    stHeader.pair1 = 0x2222;
    // B's bytecode is A's entry; C stands alone.
    Bytes oSat = ShaderAssociationFile(stHeader, {{kA, kA, 24}, {kB, kA, 24}, {kC, kC, 120}});
    const Bytes oCodeA = Code(1), oCodeC = Code(2, 36);
    Bytes oSdf = ShaderMicrocodeFile(stHeader, {{kA, oCodeA}, {kC, oCodeC}});
    CacheHolder o;
    const SHC_st_FileData stSat = Data(oSat), stSdf = Data(oSdf);
    // The result counts records, not entries: three keys are associated here with two entries.
    EXPECT_EQ(SHC_fn_lLoadAssociations(o.m_po, &stSat), 3);
    EXPECT_EQ(o.m_po->m_aulFileSetPair[0], 0x1111u);
    ASSERT_NE(SHC_fn_pLoadMicrocode(o.m_po, &stSdf), nullptr);

    SHC_st_ShaderEntry* pstA = o.Find(kA)->m_pstEntry;
    ASSERT_NE(pstA, nullptr);
    EXPECT_EQ(o.Find(kB)->m_pstEntry, pstA);
    // The count is one for each slot that names the entry, here those of kA and kB.
    EXPECT_EQ(pstA->m_uwRefCount, 2);
    // Held means that the bytecode is present and no device shader has been made from it, hence
    // the null shader checked next.
    EXPECT_EQ(pstA->m_ucState, SHC_C_ucStateHeld);
    EXPECT_EQ(pstA->m_pstShader, nullptr);
    // The size comes from the microcode record, 64 bytes here, and not from the 24 given in the
    // association record.
    ASSERT_EQ(pstA->m_ulBytecodeSize, oCodeA.size());
    EXPECT_EQ(0, std::memcmp(pstA->m_pucBytecode, oCodeA.data(), oCodeA.size()));
    EXPECT_EQ(pstA->m_ulCrc, ENG_fn_ulCrc32(oCodeA.data(), static_cast<u32>(oCodeA.size())));
    SHC_st_ShaderEntry* pstC = o.Find(kC)->m_pstEntry;
    ASSERT_NE(pstC, nullptr);
    EXPECT_EQ(pstC->m_uwRefCount, 1);
    EXPECT_EQ(pstC->m_ulBytecodeSize, oCodeC.size());
    EXPECT_EQ(o.m_po->m_ulKeyCount, 3u);
}

TEST(SHC_CacheFiles, AMicrocodeFileOfAnotherPairIsIgnoredWhole)
{
    ShaderCacheHeader stSatHeader, stSdfHeader;
    stSatHeader.pair0 = 1;
    // One differing half is enough for a refusal; pair1 is left equal in both headers.
    stSdfHeader.pair0 = 2;
    Bytes oSat = ShaderAssociationFile(stSatHeader, {{kA, kA}, {kB, kA}, {kC, kC}});
    Bytes oSdf = ShaderMicrocodeFile(stSdfHeader, {{kA, Code(1)}, {kC, Code(2)}});
    CacheHolder o;
    const SHC_st_FileData stSat = Data(oSat), stSdf = Data(oSdf);
    SHC_fn_lLoadAssociations(o.m_po, &stSat);
    // The associations were already loaded, so the refusal also has to leave their slots without
    // entries, which the loop below checks.
    EXPECT_EQ(SHC_fn_pLoadMicrocode(o.m_po, &stSdf), nullptr);
    // The keys stay, without entries, and compile when requested.
    for (const ShaderKey& k : {kA, kB, kC}) {
        ASSERT_NE(o.Find(k), nullptr);
        EXPECT_EQ(o.Find(k)->m_pstEntry, nullptr);
    }
}

TEST(SHC_CacheFiles, ABadCrcRemovesOnlyItsKey)
{
    ShaderCacheHeader stHeader;
    Bytes oSat = ShaderAssociationFile(stHeader, {{kA, kA}, {kC, kC}});
    ShaderMicrocode stBad{kC, Code(2)};
    stBad.crc = 0xDEADBEEF;
    // The bad record stands in the middle, so that a reader which stopped at it would miss kB.
    Bytes oSdf = ShaderMicrocodeFile(stHeader, {{kA, Code(1)}, stBad, {kB, Code(3)}});
    CacheHolder o;
    const SHC_st_FileData stSat = Data(oSat), stSdf = Data(oSdf);
    SHC_fn_lLoadAssociations(o.m_po, &stSat);
    SHC_fn_pLoadMicrocode(o.m_po, &stSdf);
    // The slot itself goes, not just its entry, unlike the refusal of a whole file, which leaves
    // the keys in place.
    EXPECT_EQ(o.Find(kC), nullptr);
    ASSERT_NE(o.Find(kA), nullptr);
    EXPECT_EQ(o.Find(kA)->m_pstEntry->m_ucState, SHC_C_ucStateHeld);
    // A record after it is still read; its key had no association.
    ASSERT_NE(o.Find(kB), nullptr);
    EXPECT_EQ(o.Find(kB)->m_pstEntry->m_ucState, SHC_C_ucStateHeld);
    // The associations gave two keys, kA and kC. The bad CRC took kC away and the last record
    // added kB, so the count is two again.
    EXPECT_EQ(o.m_po->m_ulKeyCount, 2u);
}

TEST(SHC_CacheFiles, DamagedHeadersAndSizesAreRefused)
{
    struct Case {
        const char* m_szName;
        bool m_bMicrocode;
        ShaderCacheHeader m_stHeader;
        int m_lCut;  // bytes cut from the end
        // Replaces the size written in the record while the code itself keeps its 64 bytes; empty
        // leaves the true size.
        std::optional<std::uint32_t> m_ulCodeSize;
        bool m_bKeysRead;
    };
    // Starts from a header the loaders accept and changes one field, so a refusal can come from
    // that field alone.
    auto Header = [](auto fn) {
        ShaderCacheHeader st;
        fn(st);
        return st;
    };
    // The whole association file is 24 + 2 * 52 = 128 bytes, so a count of 3 needs 180. The count
    // 0x4EC4EC4F times 52 is 2^36 + 12, which in 32 bits leaves 12 and would seem to fit. Likewise
    // the code size 0xFFFFFFF0 added to the 56 bytes before the code wraps to 40, inside a file of
    // 120. Size checks must therefore not wrap.
    const Case aCases[] = {
        {"sat byte 20 not 0", false, Header([](auto& h) { h.byte20 = '.'; }), 0, {}, false},
        {"sat byte 21 not '.'", false, Header([](auto& h) { h.byte21 = 0; }), 0, {}, false},
        {"sat uncommitted", false, Header([](auto& h) { h.magic = "_ATP"; }), 0, {}, false},
        {"sat version 3", false, Header([](auto& h) { h.version = 3; }), 0, {}, false},
        {"sat count past the end", false, Header([](auto& h) { h.count = 3; }), 0, {}, false},
        {"sat count overflowing 32 bits", false, Header([](auto& h) { h.count = 0x4EC4EC4Fu; }), 0, {}, false},
        {"sat cut short", false, ShaderCacheHeader{}, 1, {}, false},
        {"sdf byte 20 not '.'", true, Header([](auto& h) { h.byte20 = 0; }), 0, {}, false},
        {"sdf uncommitted", true, Header([](auto& h) { h.magic = "_DFP"; }), 0, {}, false},
        {"sdf version 5", true, Header([](auto& h) { h.version = 5; }), 0, {}, false},
        {"sdf code past the end", true, ShaderCacheHeader{}, 0, 0xFFFFFFF0u, false},
        {"sdf cut inside the code", true, ShaderCacheHeader{}, 1, {}, false},
        {"sdf whole", true, ShaderCacheHeader{}, 0, {}, true},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.m_szName);
        const ShaderCacheHeader stPlain;
        // The damaged header goes into the file under test and the other file gets a plain one, so
        // the pair still matches.
        Bytes oSat = ShaderAssociationFile(c.m_bMicrocode ? stPlain : c.m_stHeader, {{kA, kA}, {kB, kB}});
        ShaderMicrocode stRecord{kA, Code(5)};
        stRecord.size = c.m_ulCodeSize;
        Bytes oSdf = ShaderMicrocodeFile(c.m_bMicrocode ? c.m_stHeader : stPlain, {stRecord});
        Bytes& oCut = c.m_bMicrocode ? oSdf : oSat;
        oCut.erase(oCut.end() - static_cast<std::size_t>(c.m_lCut), oCut.end());
        CacheHolder o;
        const SHC_st_FileData stSat = Data(oSat), stSdf = Data(oSdf);
        if (!c.m_bMicrocode) {
            // Without a microcode file in the way: no record of a refused
            // association file makes a key.
            EXPECT_LE(SHC_fn_lLoadAssociations(o.m_po, &stSat), 0);
            // kB is the second record, so this also catches a loader that refuses late, after
            // taking some records.
            EXPECT_EQ(o.Find(kB), nullptr);
            EXPECT_EQ(o.m_po->m_ulKeyCount, 0u);
            continue;
        }
        SHC_fn_lLoadAssociations(o.m_po, &stSat);
        SHC_fn_pLoadMicrocode(o.m_po, &stSdf);
        SHC_st_Slot* pst = o.Find(kA);
        // The association file is whole in these cases, so the key keeps its slot whether or not
        // the microcode is accepted.
        ASSERT_NE(pst, nullptr);
        EXPECT_EQ(pst->m_pstEntry != nullptr, c.m_bKeysRead);
        if (pst->m_pstEntry) {
            EXPECT_EQ(pst->m_pstEntry->m_ucState, SHC_C_ucStateHeld);
        }
    }
}

TEST(SHC_CacheFiles, AnEntryKeyUnlikeItsSlotKeySharesOneEntryWhicheverComesFirst)
{
    ShaderCacheHeader stHeader;
    // The entry's own record after the sharing one.
    Bytes oSat = ShaderAssociationFile(stHeader, {{kB, kA}, {kA, kA}});
    Bytes oSdf = ShaderMicrocodeFile(stHeader, {{kA, Code(9)}});
    CacheHolder o;
    const SHC_st_FileData stSat = Data(oSat), stSdf = Data(oSdf);
    SHC_fn_lLoadAssociations(o.m_po, &stSat);
    SHC_fn_pLoadMicrocode(o.m_po, &stSdf);
    ASSERT_NE(o.Find(kA)->m_pstEntry, nullptr);
    EXPECT_EQ(o.Find(kA)->m_pstEntry, o.Find(kB)->m_pstEntry);
    EXPECT_EQ(o.Find(kA)->m_pstEntry->m_uwRefCount, 2);
    // The entry carries the key its record names for it, kA, even though kB's slot was the first
    // to ask for it.
    EXPECT_TRUE(SHC_fn_bKeysEqual(&o.Find(kB)->m_pstEntry->m_stKey, &o.Find(kA)->m_stKey));
}

// A key the file shares into an entry whose count is full keeps its slot
// without the entry; the entry's other holders keep theirs.
TEST(SHC_CacheFiles, AKeySharingAFullEntryGoesWithoutIt)
{
    // The callback runs with start counts chosen by the helper. It reports the entry, what the new
    // slot received, and the count after the sharing and after the removal.
    kova_test::CheckFullCount("a shared key's slot", [](u16 uwStart) {
        ShaderCacheHeader stHeader;
        Bytes oOwn = ShaderAssociationFile(stHeader, {{kA, kA}});
        Bytes oShared = ShaderAssociationFile(stHeader, {{kB, kA}});
        CacheHolder o;
        const SHC_st_FileData stOwn = Data(oOwn), stShared = Data(oShared);
        SHC_fn_lLoadAssociations(o.m_po, &stOwn);
        SHC_st_ShaderEntry* pstA = o.Find(kA)->m_pstEntry;
        EXPECT_NE(pstA, nullptr);
        // A fatal assertion cannot be used in a function that returns a value, so the check above
        // is followed by this return before the pointer is used.
        if (!pstA)
            return kova_test::Seen{};
        pstA->m_uwRefCount = uwStart;  // its slot and the other holders
        EXPECT_EQ(SHC_fn_lLoadAssociations(o.m_po, &stShared), 1);
        EXPECT_NE(o.Find(kB), nullptr) << "the key is listed either way";
        kova_test::Seen st{pstA, o.Find(kB) ? o.Find(kB)->m_pstEntry : nullptr, pstA->m_uwRefCount, 0};
        const SHC_st_CacheKey stB = EngineKey(kB);
        // Removing the slot must give back just what it took: one holder if the entry was shared,
        // nothing if the full count refused it.
        SHC_fn_bRemoveSlot(&stB, o.m_po);
        st.m_uwAfter = pstA->m_uwRefCount;
        // The other holders were invented by setting the count, so it is put back to the one real
        // holder, kA's slot, before the cache is deleted.
        pstA->m_uwRefCount = 1;
        return st;
    });
}

TEST(SHC_CacheFiles, ThePreloadedSetOpensTheCache)
{
    const std::filesystem::path oFolder =
        std::filesystem::temp_directory_path() / ("kova_shc_preload_" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(oFolder);
    ShaderCacheHeader stHeader;
    ASSERT_TRUE(WriteFileBytes((oFolder / "a.sat").string(), ShaderAssociationFile(stHeader, {{kA, kA}})));
    ASSERT_TRUE(WriteFileBytes((oFolder / "l.txt").string(), ShaderListFile({kA, kC})));
    ASSERT_TRUE(WriteFileBytes((oFolder / "m.sdf").string(), ShaderMicrocodeFile(stHeader, {{kA, Code(4)}})));
    DiskFolder oDisk(oFolder.string() + "/");
    SHC_st_PreloadedSet* pst = SHC_fn_pstPreloadCacheSet(
        (oFolder / "a.sat").c_str(), (oFolder / "l.txt").c_str(), (oFolder / "m.sdf").c_str());
    ASSERT_NE(pst, nullptr);
    // Two list lines of 50 bytes each.
    EXPECT_EQ(pst->m_stList.m_ulSize, 100u);
    SHC_cl_ShaderCache* po = SHC_fn_pstCreateCache(pst);  // frees the preload
    ASSERT_NE(po, nullptr);
    const SHC_st_CacheKey stA = EngineKey(kA), stC = EngineKey(kC);
    ASSERT_NE(SHC_fn_pstFindSlot(&stA, po), nullptr);
    EXPECT_EQ(SHC_fn_pstFindSlot(&stA, po)->m_pstEntry->m_ucState, SHC_C_ucStateHeld);
    ASSERT_NE(SHC_fn_pstFindSlot(&stC, po), nullptr);
    EXPECT_EQ(SHC_fn_pstFindSlot(&stC, po)->m_pstEntry, nullptr);
    EXPECT_EQ(po->m_ucReadOnly, 1);
    // kC has a slot from the list but no bytecode, so it is found in the cache and still left out
    // of this count.
    EXPECT_EQ(SHC_fn_ulPreloadedKeyCount(), 1u) << "a key the list names without bytecode is not preloaded";
    SHC_fn_vCloseCache(po);
    EXPECT_EQ(SHC_fn_ulPreloadedKeyCount(), 0u);

    // Missing files give nothing to preload.
    EXPECT_EQ(SHC_fn_pstPreloadCacheSet((oFolder / "x").c_str(), (oFolder / "y").c_str(), (oFolder / "z").c_str()),
              nullptr);
    std::filesystem::remove_all(oFolder);
}

// A shipped set that cannot be read or was cut short still opens the cache
// with what is whole, and says which file failed and why, once: one line for
// the one damaged file, none for a whole set.
TEST(SHC_CacheFiles, AnUnreadableOrCutSetIsToldOnceWithItsFileAndWhy)
{
    enum Damage { None, Remove, Folder, Loop, CutTo, CutBy };
    struct Case {
        const char* m_szName;
        const char* m_szFile;  // the one damaged
        Damage m_eDamage;
        std::uintmax_t m_ulBytes;  // the size kept (CutTo) or taken off (CutBy)
        // Starts with the quote that closes the file name in the message, because the check joins
        // it directly to the path. Null means that nothing may be logged.
        const char* m_szWhy;
        int m_lPreloaded;  // -1: not looked at
    };
    // The numbers in the messages follow from two keys in each file. The list has 100 bytes, and
    // taking 7 leaves 43 of its second line. The association file has 128, and taking 5 leaves
    // 123. The microcode has 24 + 2 * (32 + 64) = 216, and taking 3 cuts the second record but
    // leaves the first whole, so one key is preloaded. Damage to the list leaves both keys, since
    // their bytecode comes through the other two files.
    const Case aCases[] = {
        {"whole", "", None, 0, nullptr, 2},
        {"microcode missing", "m.sdf", Remove, 0, "\" not read: there is no such file;", 0},
        {"list is a folder", "l.txt", Folder, 0, "\" not read: it is not a file;", 2},
        // The system's reason, as it gives it.
        {"association is a loop of links", "a.sat", Loop, 0, "\" not read: Too many levels of symbolic links;", -1},
        {"list cut inside its second line", "l.txt", CutBy, 7, "\" cut short: its last line has 43 of 50 bytes", 2},
        {"association cut inside its records", "a.sat", CutBy, 5,
         "\" cut short: 123 bytes where its 2 records take 128; none read", -1},
        {"association cut inside its header", "a.sat", CutTo, 10, "\" cut short: 10 bytes, less than its 24-byte header",
         -1},
        {"microcode cut inside its second record", "m.sdf", CutBy, 3,
         "\" cut short: record 2 of 2 ends past its", 1},
        {"microcode cut inside its header", "m.sdf", CutTo, 20, "\" cut short: 20 bytes, less than its 24-byte header",
         0},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.m_szName);
        const std::filesystem::path oFolder =
            std::filesystem::temp_directory_path() / ("kova_shc_damaged_" + std::to_string(std::random_device()()));
        std::filesystem::create_directories(oFolder);
        ShaderCacheHeader stHeader;
        ASSERT_TRUE(WriteFileBytes((oFolder / "a.sat").string(), ShaderAssociationFile(stHeader, {{kA, kA}, {kB, kB}})));
        ASSERT_TRUE(WriteFileBytes((oFolder / "l.txt").string(), ShaderListFile({kA, kB})));
        ASSERT_TRUE(WriteFileBytes((oFolder / "m.sdf").string(),
                                   ShaderMicrocodeFile(stHeader, {{kA, Code(4)}, {kB, Code(5)}})));
        const std::filesystem::path oDamaged = oFolder / c.m_szFile;
        switch (c.m_eDamage) {
        case None:
            break;
        case Remove:
            std::filesystem::remove(oDamaged);
            break;
        case Folder:
            std::filesystem::remove(oDamaged);
            std::filesystem::create_directories(oDamaged);
            break;
        case Loop:
            std::filesystem::remove(oDamaged);
            // A link that points to itself, so the name exists but opening it fails with the
            // system's own error.
            std::filesystem::create_symlink(oDamaged, oDamaged);
            break;
        case CutTo:
            std::filesystem::resize_file(oDamaged, c.m_ulBytes);
            break;
        case CutBy:
            std::filesystem::resize_file(oDamaged, std::filesystem::file_size(oDamaged) - c.m_ulBytes);
            break;
        }
        {
            DiskFolder oDisk(oFolder.string() + "/");
            // Lives in the inner block with the disk device, so both are gone before the folder is
            // removed.
            kova_test::ErrorLog oLog(Trov::LogAll);
            SHC_st_PreloadedSet* pst = SHC_fn_pstPreloadCacheSet(
                (oFolder / "a.sat").c_str(), (oFolder / "l.txt").c_str(), (oFolder / "m.sdf").c_str());
            ASSERT_NE(pst, nullptr);
            SHC_cl_ShaderCache* po = SHC_fn_pstCreateCache(pst);
            ASSERT_NE(po, nullptr);
            if (c.m_lPreloaded >= 0) {
                EXPECT_EQ(SHC_fn_ulPreloadedKeyCount(), u32(c.m_lPreloaded));
            }
            SHC_fn_vCloseCache(po);
            if (!c.m_szWhy) {
                EXPECT_EQ(oLog.Count("SHC: shader-cache file"), 0u);
            } else {
                // The first count covers messages about any file of the set and the second the
                // exact text, so together they rule out a further line about an undamaged file.
                EXPECT_EQ(oLog.Count("SHC: shader-cache file"), 1u);
                EXPECT_EQ(oLog.Count("SHC: shader-cache file \"" + oDamaged.string() + c.m_szWhy), 1u);
            }
        }
        std::filesystem::remove_all(oFolder);
    }
}

// ---- the writable cache ----

class SHC_WritableCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oFolder = std::filesystem::temp_directory_path() /
                    ("kova_shc_writable_" + std::to_string(std::random_device()()));
        std::filesystem::create_directories(m_oFolder);
        // The closing slash is needed because file names are appended to this text directly.
        m_oFolderText = m_oFolder.string() + "/";
    }
    void TearDown() override { std::filesystem::remove_all(m_oFolder); }

    // A file that cannot be opened gives an empty result rather than an error, so tests check the
    // size before they index into the bytes.
    Bytes Read(const std::string& name) const
    {
        std::ifstream in(m_oFolder / name, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(m_oFolder / name); }

    // A request carrying bytecode, stored without a compiler.
    static void Store(const ShaderKey& key, const Bytes& code)
    {
        // The request goes to the active cache, so a test must have made its cache active first.
        // The bytecode is set before the request is made, which leaves nothing to compile. The
        // call may point pst at an entry the cache already has, so the request is not used
        // afterwards.
        SHC_st_ShaderEntry* pst = SHC_fn_pstAllocShaderRequest();
        pst->m_stKey = EngineKey(key);
        SHC_fn_bSetBytecode(pst, code.data(), static_cast<u32>(code.size()));
        SHC_fn_bRequestShader(&pst, false);
    }

    std::filesystem::path m_oFolder;
    std::string m_oFolderText;
};

TEST_F(SHC_WritableCache, StoredShadersAreWrittenCommittedAndReadBack)
{
    {
        SHC_cl_ShaderCache* po = SHC_fn_poNewCache();
        // Opening a cache for writing does not choose where requests go; Store needs this call.
        // The later reopening skips it because it only looks keys up.
        SHC_fn_vSetActiveCache(po);
        SHC_fn_vOpenWritableCache(po, m_oFolderText.c_str());
        Store(kA, Code(1));
        Store(kB, Code(1));  // shares A's entry
        Store(kC, Code(2));
        SHC_fn_vDeleteCache(po);
    }
    const Bytes oSat = Read("SHADERS_PC_Association.sat");
    const Bytes oSdf = Read("SHADERS_PC_Microcode.sdf");
    const Bytes oList = Read("SHADERS_PC_List.txt");
    ASSERT_GE(oSat.size(), 24u);
    ASSERT_GE(oSdf.size(), 24u);
    EXPECT_EQ(std::string(oSat.begin(), oSat.begin() + 4), "SATP");
    EXPECT_EQ(std::string(oSdf.begin(), oSdf.begin() + 4), "SDFP");
    // The association file has a record for each of the three keys, 24 + 156 = 180 bytes, while
    // the microcode below has one for each of the two entries.
    EXPECT_EQ(oSat.size(), 24u + 3 * 52);
    EXPECT_EQ(oSdf.size(), 24u + 2 * 32 + 2 * 64);  // the shared bytecode once
    EXPECT_EQ(oList.size(), 3u * 50);
    EXPECT_EQ(oSdf[20], '.');
    EXPECT_EQ(oSat[21], '.');

    // A second writable open reads them back.
    SHC_cl_ShaderCache* po = SHC_fn_poNewCache();
    SHC_fn_vOpenWritableCache(po, m_oFolderText.c_str());
    const SHC_st_CacheKey stA = EngineKey(kA), stB = EngineKey(kB);
    ASSERT_NE(SHC_fn_pstFindSlot(&stA, po), nullptr);
    EXPECT_EQ(SHC_fn_pstFindSlot(&stA, po)->m_pstEntry, SHC_fn_pstFindSlot(&stB, po)->m_pstEntry);
    EXPECT_EQ(SHC_fn_pstFindSlot(&stA, po)->m_pstEntry->m_ucState, SHC_C_ucStateHeld);
    EXPECT_EQ(po->m_ulKeyCount, 3u);
    SHC_fn_vDeleteCache(po);
}

TEST_F(SHC_WritableCache, BackupsAreMadeEveryTwoHundredKeys)
{
    SHC_cl_ShaderCache* po = SHC_fn_poNewCache();
    SHC_fn_vSetActiveCache(po);
    SHC_fn_vOpenWritableCache(po, m_oFolderText.c_str());
    SHC_fn_vSetBackupInterval(po, 200);
    // Makes 199 keys, one short of the interval. The seeds stay below 256, so no two of them give
    // the same bytecode.
    for (std::uint32_t i = 1; i < 200; ++i)
        Store(MakeShaderKey(i, 6, 1), Code(static_cast<std::uint8_t>(i), 8));
    EXPECT_FALSE(Exists("SHADERS_PC_List_bak.txt"));
    EXPECT_FALSE(Exists("SHADERS_PC_Association_bak.sat"));
    EXPECT_FALSE(Exists("SHADERS_PC_Microcode_bak.sdf"));
    // A key already present does not count towards the interval.
    Store(MakeShaderKey(1, 6, 1), Code(7, 8));
    EXPECT_FALSE(Exists("SHADERS_PC_List_bak.txt"));
    Store(MakeShaderKey(200, 6, 1), Code(200, 8));
    // The backup is taken before the 200th key is appended, so it holds 199 keys while the live
    // list below already has 200.
    EXPECT_EQ(Read("SHADERS_PC_List_bak.txt").size(), 199u * 50);
    EXPECT_EQ(Read("SHADERS_PC_Association_bak.sat").size(), 24u + 199 * 52);
    EXPECT_TRUE(Exists("SHADERS_PC_Microcode_bak.sdf"));
    EXPECT_EQ(Read("SHADERS_PC_List.txt").size(), 200u * 50);
    SHC_fn_vDeleteCache(po);
}

TEST_F(SHC_WritableCache, AFailedAppendRestoresTheBackups)
{
    SHC_cl_ShaderCache* po = SHC_fn_poNewCache();
    SHC_fn_vSetActiveCache(po);
    SHC_fn_vOpenWritableCache(po, m_oFolderText.c_str());
    Store(kA, Code(1));
    const Bytes oGoodSat = Read("SHADERS_PC_Association.sat");
    const Bytes oGoodSdf = Read("SHADERS_PC_Microcode.sdf");
    // The backups are put in place by hand, as copies of the good files, so the test does not
    // depend on reaching a backup interval.
    ASSERT_TRUE(WriteFileBytes(m_oFolderText + "SHADERS_PC_Association_bak.sat", oGoodSat));
    ASSERT_TRUE(WriteFileBytes(m_oFolderText + "SHADERS_PC_Microcode_bak.sdf", oGoodSdf));
    // A microcode file whose header is not committed refuses the append.
    Bytes oBroken = oGoodSdf;
    std::memcpy(oBroken.data(), "_DFP", 4);
    ASSERT_TRUE(WriteFileBytes(m_oFolderText + "SHADERS_PC_Microcode.sdf", oBroken));
    Store(kC, Code(2));
    // The association file must come back as well, although only the microcode was damaged: the
    // two are restored together, and neither may name kC.
    EXPECT_EQ(Read("SHADERS_PC_Association.sat"), oGoodSat);
    EXPECT_EQ(Read("SHADERS_PC_Microcode.sdf"), oGoodSdf);
    // Restoring uses the backups up, so they are no longer there under their own names.
    EXPECT_FALSE(Exists("SHADERS_PC_Association_bak.sat"));
    EXPECT_FALSE(Exists("SHADERS_PC_Microcode_bak.sdf"));
    SHC_fn_vDeleteCache(po);
}

TEST_F(SHC_WritableCache, UncommittedFilesAreReplacedByTheBackupsAtOpen)
{
    ShaderCacheHeader stHeader;
    ShaderCacheHeader stUncommitted;
    stUncommitted.magic = "_ATP";
    ASSERT_TRUE(WriteFileBytes(m_oFolderText + "SHADERS_PC_Association.sat",
                               ShaderAssociationFile(stUncommitted, {{kA, kA}})));
    // This file is committed and merely empty, yet it must be replaced too. Otherwise kC would
    // come from the restored associations without any bytecode.
    ASSERT_TRUE(WriteFileBytes(m_oFolderText + "SHADERS_PC_Microcode.sdf", ShaderMicrocodeFile(stHeader, {})));
    ASSERT_TRUE(WriteFileBytes(m_oFolderText + "SHADERS_PC_Association_bak.sat",
                               ShaderAssociationFile(stHeader, {{kC, kC}})));
    ASSERT_TRUE(WriteFileBytes(m_oFolderText + "SHADERS_PC_Microcode_bak.sdf",
                               ShaderMicrocodeFile(stHeader, {{kC, Code(3)}})));
    SHC_cl_ShaderCache* po = SHC_fn_poNewCache();
    EXPECT_EQ(SHC_fn_lCheckAssociationFile(po), 1);  // no folder yet: nothing there
    SHC_fn_vOpenWritableCache(po, m_oFolderText.c_str());
    const SHC_st_CacheKey stA = EngineKey(kA), stC = EngineKey(kC);
    EXPECT_EQ(SHC_fn_pstFindSlot(&stA, po), nullptr);
    ASSERT_NE(SHC_fn_pstFindSlot(&stC, po), nullptr);
    // Held shows that the microcode backup was read, not just the association backup that names
    // the key.
    EXPECT_EQ(SHC_fn_pstFindSlot(&stC, po)->m_pstEntry->m_ucState, SHC_C_ucStateHeld);
    EXPECT_FALSE(Exists("SHADERS_PC_Association_bak.sat"));
    SHC_fn_vDeleteCache(po);
}

TEST_F(SHC_WritableCache, AReadOnlyCacheWritesNothing)
{
    SHC_cl_ShaderCache* po = SHC_fn_pstCreateCache(nullptr);
    // The folder is filled in by hand and the interval set to 1, so a write or a backup would have
    // somewhere to go and the empty folder proves that none was tried.
    std::snprintf(po->m_szFolder, sizeof po->m_szFolder, "%s", m_oFolderText.c_str());
    SHC_fn_vSetBackupInterval(po, 1);
    Store(kA, Code(1));
    Store(kC, Code(2));
    // Read-only concerns the files: new keys are still stored in memory.
    EXPECT_EQ(po->m_ulKeyCount, 2u);
    EXPECT_TRUE(std::filesystem::is_empty(m_oFolder));
    SHC_fn_vCloseCache(po);
}

TEST_F(SHC_WritableCache, TheToolMakesAShippedSetTheCacheReads)
{
    ShaderCacheRequest stVertex;
    stVertex.key = kA;
    stVertex.text = "float4 VertexShader_Main(float4 p : POSITION) : POSITION { return p * SCALE; }\n";
    stVertex.entry = "VertexShader_Main";
    stVertex.profile = static_cast<std::uint32_t>(ShaderProfileIndex("vs_3_0"));
    stVertex.defines = {{"SCALE", "2.0"}};
    // Copied from the good request and given its own key and text that cannot compile, so the set
    // must still succeed with one key and report one failure.
    ShaderCacheRequest stBroken = stVertex;
    stBroken.key = kB;
    stBroken.text = "float4 VertexShader_Main( {";
    ShaderCacheSetReport stReport;
    std::string oError;
    ASSERT_TRUE(MakeShaderCacheSet(m_oFolderText, {stVertex, stBroken}, "_LOW", &stReport, &oError)) << oError;
    EXPECT_EQ(stReport.requested, 2u);
    EXPECT_EQ(stReport.failed, 1u);
    EXPECT_EQ(stReport.keys, 1u);
    // Making the set must leave no active cache behind, since the engine's cache is created next
    // in the same process.
    EXPECT_EQ(SHC_fn_poGetCache(), nullptr);

    DiskFolder oDisk(m_oFolderText);
    SHC_st_PreloadedSet* pst =
        SHC_fn_pstPreloadCacheSet((m_oFolderText + ShaderAssociationName("_LOW")).c_str(),
                                  (m_oFolderText + ShaderListName("_LOW")).c_str(),
                                  (m_oFolderText + ShaderMicrocodeName("_LOW")).c_str());
    ASSERT_NE(pst, nullptr);
    SHC_cl_ShaderCache* po = SHC_fn_pstCreateCache(pst);
    const SHC_st_CacheKey stA = EngineKey(kA);
    ASSERT_NE(SHC_fn_pstFindSlot(&stA, po), nullptr);
    SHC_st_ShaderEntry* pstEntry = SHC_fn_pstFindSlot(&stA, po)->m_pstEntry;
    ASSERT_NE(pstEntry, nullptr);
    EXPECT_EQ(pstEntry->m_ucState, SHC_C_ucStateHeld);
    // This bytecode comes from a real compile, so its presence is checked and not its exact size.
    EXPECT_GT(pstEntry->m_ulBytecodeSize, 0u);
    SHC_fn_vCloseCache(po);
}
