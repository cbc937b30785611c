// The seed inputs of the foundation's text and save fuzz targets, made here by
// the writers: localized text tables (fuzz/corpus/lsbl_table_fuzz), binary
// XML payloads (xml_resource_fuzz) and the saves' files
// (sav_files_fuzz: saved-game files and a local ".sav" file, written by the
// engine's own writers on the save tests' fixed clock). The test checks that
// the saved seeds are what the writers make, and with KOVA_WRITE_FUZZ_SEEDS
// set writes them again.
#include "engine/foundation/eng_xml_resource.h"
#include "engine/foundation/sav_disk_device.h"
#include "engine/foundation/sav_save_file.h"
#include "sav_test_support.h"
#include "tests/fuzz_seeds.h"
#include "tools/lib/text_writer.h"
#include "xml_binary_writer.h"

#include <gtest/gtest.h>

#include <fstream>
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
    saves.push_back(FileBytes(m_oHome + "/SavedGame/local.sav"));
    kova_test::ExpectSavedSeeds(saves, "sav_files_fuzz", "bin");
}

}  // namespace
