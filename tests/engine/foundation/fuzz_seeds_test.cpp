// The seed inputs of the foundation's text and save fuzz targets, made here by
// the writers: localized text tables (fuzz/corpus/lsbl_table_fuzz), binary
// XML payloads (xml_resource_fuzz) and the saves' files
// (sav_files_fuzz: saved-game files, local ".sav" files, a save-data blob and
// a world-state record set, written by the engine's own writers on the save
// tests' fixed clock from the fuzz target's small world). The test checks that
// the saved seeds are what the writers make, and with KOVA_WRITE_FUZZ_SEEDS
// set writes them again.
#include "engine/foundation/eng_xml_resource.h"
#include "engine/foundation/sav_disk_device.h"
#include "engine/foundation/sav_persistent_store.h"
#include "engine/foundation/sav_save_file.h"
#include "sav_test_support.h"
#include "tests/fuzz_seeds.h"
#include "tools/lib/text_writer.h"
#include "xml_binary_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

using KovaTools::Bytes;
using KovaTools::ByteWriter;

namespace {

// ---- binary XML: version word, a word nobody reads, then tagged nodes
using kova_test::XmlElement;
using kova_test::XmlHeader;
using kova_test::XmlTag;
using kova_test::XmlText;

std::vector<Bytes> XmlSeeds()
{
    std::vector<Bytes> seeds;
    ByteWriter one = XmlHeader(1);
    XmlElement(one, "a", 2);
    XmlText(one, "x");
    XmlText(one, "y");
    seeds.push_back(one.Take());
    ByteWriter mixed = XmlHeader(2);
    XmlTag(mixed, 3);
    XmlTag(mixed, ENG_C_wXmlTagDeclaration).Str("1.0").Str("UTF-8").Str("yes");
    XmlTag(mixed, ENG_C_wXmlTagComment).Str(" made by hand ");
    XmlElement(mixed, "config", 2, {{"name", "main"}, {"level", "3"}});
    XmlElement(mixed, "item", 1, {{"id", "7"}});
    XmlText(mixed, "seven");
    XmlElement(mixed, "empty", 0);
    seeds.push_back(mixed.Take());
    ByteWriter empty = XmlHeader(0);
    XmlTag(empty, 0);
    seeds.push_back(empty.Take());
    ByteWriter nested = XmlHeader(1);
    for (int i = 0; i < 6; ++i)
        XmlElement(nested, "n", i < 5 ? 1 : 0);
    seeds.push_back(nested.Take());
    return seeds;
}

std::vector<Bytes> TableSeeds()
{
    return {
        KovaTools::MakeStringTable({{1, u"Start"}, {2, u"Options"}, {7, u"Quit"}}),
        KovaTools::MakeStringTable({{0x1234, u"padded"}}, 12),
        KovaTools::MakeStringTable({}),
        KovaTools::MakeStringTable({{3, u""}, {4, u"\u00e9t\u00e9"}}),
    };
}

Bytes FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The fuzz target's world (fuzz/sav_files_fuzz.cpp keeps the same keys and
// descriptors): world 0x0A000001 whose main object is the first of two
// script objects, each running an instance of both models.
constexpr u32 kFuzzWorldKey = 0x0A000001;

void BuildFuzzWorld(sav_test::FakeWorld* w)
{
    using sav_test::Variable;
    w->m_ulWorldKey = kFuzzWorldKey;
    w->m_ulSaveKey = 0x10000001;
    const std::vector<Variable> instance = {
        {1, 4, 0, SAV_C_uwVariableSaved},
        {2, 8, 4, SAV_C_uwVariableSaved | SAV_C_uwVariableReference},
        {3, 6, 12, SAV_C_uwVariableSaved | SAV_C_uwVariableReference},
        {4, 4, 20, 0},
        {5, 40, 24, SAV_C_uwVariableSaved},
    };
    const std::vector<Variable> shared = {
        {1, 4, 0, SAV_C_uwVariableSaved},
        {2, 4, 60, SAV_C_uwVariableSaved | SAV_C_uwVariableReference},
    };
    sav_test::Model* models[2];
    for (u32 m = 0; m < 2; ++m) {
        models[m] = w->poAddModel(0x20000001 + m, static_cast<u16>(m + 1));
        models[m]->m_aoInstance = instance;
        models[m]->m_aoShared = shared;
        for (u32 i = 0; i < 64; ++i)
            models[m]->m_aucShared[i] = static_cast<u8>(0x80 + m * 64 + i);
        // Reference cells hold no object (the writer stores the key -1).
        std::memset(models[m]->m_aucShared.data() + 60, 0, 4);
    }
    for (u32 o = 0; o < 2; ++o) {
        sav_test::Object* object = w->poAddObject(0x10000001 + o);
        for (u32 m = 0; m < 2; ++m) {
            sav_test::Instance instanceData{models[m]};
            for (u32 i = 0; i < 64; ++i)
                instanceData.m_aucData[i] = static_cast<u8>(o * 128 + m * 64 + i);
            std::memset(instanceData.m_aucData.data() + 4, 0, 14);
            object->m_aoInstances.push_back(instanceData);
        }
    }
}

// A local save is over 500 KB, nearly all zeros at its end; the target puts
// them back on a file whose name and data size agree.
Bytes WithoutTrailingZeros(Bytes bytes)
{
    while (!bytes.empty() && bytes.back() == 0)
        bytes.pop_back();
    return bytes;
}

Bytes Chunk(u32 type, const Bytes& data)
{
    ByteWriter w;
    w.U32(type).U32(static_cast<u32>(data.size() + 8)).Raw(data);
    return w.Take();
}

class FoundationFuzzSeeds : public sav_test::SaveHome {};

TEST_F(FoundationFuzzSeeds, SavedSeedsAreWhatTheWritersMake)
{
    kova_test::ExpectSavedSeeds(XmlSeeds(), "xml_resource_fuzz", "bin");
    kova_test::ExpectSavedSeeds(TableSeeds(), "lsbl_table_fuzz", "bin");

    std::vector<Bytes> saves;
    const std::string game = m_oHome + "/game.bin";
    const u32 values[2] = {7, 9};
    const Bytes payload(100, 0x5A);
    SAV_st_SaveFileHeader header;
    ASSERT_TRUE(SAV_fn_bWriteSaveFile(game.c_str(), payload.data(), static_cast<u32>(payload.size()), 42, u"slot",
                                      u"comment", values, 2, &header));
    saves.push_back(FileBytes(game));
    ASSERT_TRUE(SAV_fn_bWriteSaveFile(game.c_str(), nullptr, 0, 0, u"", u"", nullptr, 0, &header));
    saves.push_back(FileBytes(game));
    SAV_cl_DiskSaveDevice device;
    ASSERT_EQ(device.lEnumerate(), SAV_C_lDiskDone);
    ASSERT_EQ(device.lSave(u"local", 0, 0, 0), SAV_C_lDiskDone);
    saves.push_back(WithoutTrailingZeros(FileBytes(m_oHome + "/SavedGame/local.sav")));

    // The same from a world of script objects with persistent values.
    sav_test::FakeWorld world;
    BuildFuzzWorld(&world);
    auto store = std::make_unique<AI_st_PersistentStore>();
    std::memset(store.get(), 0, sizeof *store);
    for (s16& w : store->m_awIdOffsets)
        w = -1;
    for (u32 i = 0; i < 12; ++i)
        store->m_aucData[i] = static_cast<u8>(i + 1);
    store->m_awIdOffsets[0] = 0;
    store->m_awIdOffsets[1] = 4;
    store->m_awIdOffsets[2] = 8;
    store->m_wNextFree = 12;
    world.m_pStore = store.get();
    SAV_fn_vSetWorldAccess(&world);
    ASSERT_EQ(device.lSave(u"world", 0, 0, 0), SAV_C_lDiskDone);
    saves.push_back(WithoutTrailingZeros(FileBytes(m_oHome + "/SavedGame/world.sav")));

    // A save-data blob of every chunk kind, the world's records among them,
    // inside a saved-game file and alone; then the bare record set.
    const s32 lSet = SAV_fn_lWriteRecordSet(world.pWorld(), nullptr, nullptr, 0, false);
    ASSERT_GT(lSet, 4);
    Bytes set(static_cast<size_t>(lSet));
    ASSERT_EQ(SAV_fn_lWriteRecordSet(world.pWorld(), nullptr, set.data(), static_cast<u32>(set.size()), false), lSet);
    const s32 lMain = SAV_fn_lWriteObjectRecord(world.pGetLoadedGameObject(0x10000001), nullptr, 0);
    ASSERT_GT(lMain, 0);
    Bytes main(static_cast<size_t>(lMain));
    ASSERT_EQ(SAV_fn_lWriteObjectRecord(world.pGetLoadedGameObject(0x10000001), main.data(), static_cast<u32>(lMain)),
              lMain);
    ByteWriter worldChunk;
    worldChunk.U32(kFuzzWorldKey).Raw(set);
    ByteWriter headerValues;
    for (u32 i = 1; i <= 7; ++i)
        headerValues.U32(i);
    Bytes body;
    for (const Bytes& c : {Chunk(7, headerValues.Take()), Chunk(1, worldChunk.Take()), Chunk(2, main),
                           Chunk(3, Bytes(12, 0x31)), Chunk(4, Bytes(24, 0x42)), Chunk(5, Bytes(64, 0x53)),
                           Chunk(6, Bytes())})
        body.insert(body.end(), c.begin(), c.end());
    ByteWriter blob;
    blob.U32(static_cast<u32>(body.size() + 8)).U32(42).Raw(body);
    const Bytes container = blob.Take();
    ASSERT_TRUE(SAV_fn_bWriteSaveFile(game.c_str(), container.data(), static_cast<u32>(container.size()), 42,
                                      u"world", u"", values, 2, &header));
    saves.push_back(FileBytes(game));
    saves.push_back(container);
    saves.push_back(set);
    kova_test::ExpectSavedSeeds(saves, "sav_files_fuzz", "bin");
}

}  // namespace
