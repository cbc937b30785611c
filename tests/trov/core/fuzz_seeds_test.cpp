// The seed inputs of the core library's text fuzz targets: the XML reader's
// (fuzz/corpus/xml_text_fuzz, UTF-16 text) and the debug console's typed
// input (fuzz/corpus/console_input_fuzz). The test checks that the saved
// seeds are these, and with KOVA_WRITE_FUZZ_SEEDS set writes them again.
#include "tests/fuzz_seeds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using KovaTools::Bytes;

namespace {

Bytes Utf16(const std::u16string& text)
{
    Bytes b;
    for (char16_t c : text) {
        b.push_back(static_cast<std::uint8_t>(c & 0xFF));
        b.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return b;
}

// The first byte, then the text typed.
Bytes Typed(std::uint8_t first, const std::string& text)
{
    Bytes b{first};
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

TEST(CoreFuzzSeeds, SavedSeedsAreWhatTheTestMakes)
{
    const std::vector<Bytes> xml = {
        Utf16(u"<a>\n  <b>x</b>\n  <b>y</b>\n</a>"),
        Utf16(u"<?xml version=\"1.0\"?><!-- note --><config name=\"main\" level='3'><item id=\"7\">seven &amp; "
              u"&lt;eight&gt;</item><empty/></config>"),
        Utf16(u"<root><![CDATA[<not a tag>]]><deep><deeper><deepest>z</deepest></deeper></deep></root>"),
        Utf16(u"<unclosed><child>text</child>"),
        Utf16(u"<a b=\"unterminated></a>"),
    };
    kova_test::ExpectSavedSeeds(xml, "xml_text_fuzz", "bin");

    // The first byte picks what the commands answer (see the target).
    const std::vector<Bytes> console = {
        Typed(0, "help\r"),
        Typed(1, "1\r2\r\b\b\r"),
        Typed(2, "tools\rdeep a b c\r\r"),
        Typed(3, "echo \"quoted arg\" x\r\x1b[A\r"),
        Typed(0, "tools\\more\\again 1 2\r\b\b\b\b\bquit\r"),
    };
    kova_test::ExpectSavedSeeds(console, "console_input_fuzz", "bin");
}

}  // namespace
