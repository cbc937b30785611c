// AI strings through the typed call: numbers to text with widths and
// precisions and back, padding, parts, characters, conversions, the UTF-16
// formats and the name tables. Each new string's text and its size in pool
// units; negative counts and a full pool answering the shared empty text
// without allocating; string arguments released on every path.
#include "tests/common/low_pages.h"
#include "engine/ai/functions/ai_string_functions.h"

#include "engine/ai/ai_model.h"
#include "engine/ai/ai_names.h"
#include "engine/ai/ai_text_read.h"
#include "engine/foundation/loa_load_buffer.h"
#include "tests/common/error_log.h"
#include "tests/engine/ai/functions/ai_engine_call.h"
#include "tests/engine/ai/functions/ai_number_texts.h"
#include "tests/engine/ai/functions/ai_run_call_fixture.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace kova_test {
namespace {

using E = EngineCall;
constexpr u8 W = AI_C_ucKindWord;
constexpr s32 kShared = -1;  // the shared empty text: no pool string

// Units in use of the pool.
u32 UnitsInUse()
{
    u32 n = 0;
    for (u32 w : AI_g_pstStringPool->m_aulUsed)
        n += u32(__builtin_popcount(w));
    return n;
}

class StringFunctions : public EngineCallTest {
protected:
    static u32 WidePool(const char16_t* wsz)
    {
        return Trov::PointerToCell(AI_fn_wszNewTempWideString(reinterpret_cast<const u16*>(wsz)));
    }
    // Takes every unit left; answers what to give back.
    static std::vector<s32> FillPool()
    {
        std::vector<s32> units;
        for (s32 u; (u = AI_fn_lAllocUnits(AI_g_pstStringPool, 1)) >= 0;)
            units.push_back(u);
        return units;
    }
};

struct TextCase {
    u16 uwId;
    std::vector<u32> aulCells;
    std::string expected;
    s32 lUnits;
};

struct WideCase {
    u16 uwId;
    std::vector<u32> aulCells;
    std::u16string expected;
    s32 lUnits;
};

TEST_F(StringFunctions, NarrowResultsAndTheirUnits)
{
    const auto S = [](const char* sz) { return E::PoolString(sz); };
    const TextCase cases[] = {
        {1210, {42, 5}, "   42", 1},
        {1210, {42, E::Int(-5)}, "00042", 1},
        {1210, {42, E::Int(-40)}, std::string(38, '0') + "42", 2},
        {1210, {E::Int(-7), 0}, "-7", 1},
        {1228, {255, E::Int(-4)}, "00ff", 1},
        {1228, {E::Int(-1), 0}, "ffffffff", 1},
        {1220, {E::Float(1.5f), 0, E::Int(-1)}, "1.500000", 1},
        {1220, {E::Float(1.5f), E::Int(-8), 2}, "00001.50", 1},
        {1220, {E::Float(1.5f), 6, 1}, "   1.5", 1},
        {1220, {E::Float(1.5f), 0, 40}, "1.5" + std::string(39, '0'), 2},
        {1223, {S("ab"), 4}, "ab  ", 1},
        {1223, {S("ab"), E::Int(-4)}, "  ab", 1},
        {1223, {S("abcdef"), 2}, "abcdef", 1},
        {1223, {S("ab"), 40}, "ab" + std::string(38, ' '), 2},
        {1225, {S("abcdef"), 2}, "ab", 1},
        {1225, {S("ab"), 500}, "ab", 1},
        {1226, {S("abcdef"), 2}, "ef", 1},
        {1226, {S("ab"), 9}, "ab", 1},
        {1227, {S("abcdef"), 2, 0}, "def", 1},
        {1227, {S("abcdef"), 2, 2}, "de", 1},
        {1227, {S("abcdef"), 5, 0}, "", 1},
        {1227, {S("abcdef"), 6, 0}, "", kShared},
        {1227, {S("abcdef"), 7, 0}, "", kShared},
        {1243, {0x141}, "A", 1},
        {1239, {WidePool(u"\u015AA")}, "ZA", 1},
        // Negative counts and positions make nothing.
        {1225, {S("abc"), E::Int(-1)}, "", kShared},
        {1226, {S("abc"), E::Int(-1)}, "", kShared},
        {1227, {S("abc"), E::Int(-1), 0}, "", kShared},
        {1227, {S("abc"), 0, E::Int(-2)}, "", kShared},
        {1210, {1, E::Int(INT32_MIN)}, "", kShared},
    };
    for (const TextCase& c : cases) {
        const u32 ulInUse = UnitsInUse();
        const CallResult r = Call()(c.uwId, W, c.aulCells);
        const char* sz = static_cast<const char*>(Trov::CellToPointer(r.Word()));
        ASSERT_NE(sz, nullptr) << c.uwId;
        EXPECT_EQ(std::string(sz), c.expected) << c.uwId << " " << c.expected;
        EXPECT_EQ(AI_fn_lPoolStringUnits(sz), c.lUnits) << c.uwId << " " << c.expected;
        if (c.lUnits == kShared) {
            EXPECT_LE(UnitsInUse(), ulInUse) << c.uwId << ": nothing allocated";
        }
        AI_fn_vFreeTempString(sz);
    }
    EXPECT_EQ(UnitsInUse(), 0u) << "every argument was released";
}

TEST_F(StringFunctions, WideResultsAndTheirUnits)
{
    const auto S = [](const char16_t* wsz) { return WidePool(wsz); };
    const WideCase cases[] = {
        {1229, {42, 5}, u"   42", 1},
        {1229, {42, E::Int(-20)}, std::u16string(18, u'0') + u"42", 2},
        {1238, {0xAB, E::Int(-4)}, u"00ab", 1},
        {1230, {E::Float(2.25f), 0, 1}, u"2.2", 2},
        {1230, {E::Float(1e30f), 0, 2}, u"1000000015047466219876688855040", 2},
        {1233, {S(u"ab"), E::Int(-4)}, u"  ab", 1},
        {1235, {S(u"abcdef"), 3}, u"abc", 1},
        {1236, {S(u"abcdef"), 3}, u"def", 1},
        {1237, {S(u"abcdef"), 2, 0}, u"def", 1},
        {1237, {S(u"abcdef"), 6, 0}, u"", kShared},
        {1237, {S(u"abcdef"), 0, E::Int(-1)}, u"", kShared},
        {1244, {0x10041}, u"A", 1},
        {1240, {E::PoolString("h\xE9")}, u"h\u00E9", 1},
        {1240, {E::PoolString(std::string(15, 'x').c_str())}, std::u16string(15, u'x'), 2},
    };
    for (const WideCase& c : cases) {
        const CallResult r = Call()(c.uwId, W, c.aulCells);
        const auto* wsz = static_cast<const char16_t*>(Trov::CellToPointer(r.Word()));
        ASSERT_NE(wsz, nullptr) << c.uwId;
        EXPECT_EQ(std::u16string(wsz), c.expected) << c.uwId;
        EXPECT_EQ(AI_fn_lPoolStringUnits(wsz), c.lUnits) << c.uwId;
        AI_fn_vFreeTempString(wsz);
    }
    EXPECT_EQ(UnitsInUse(), 0u) << "every argument was released";
}

// A script's text, narrow or wide, reads as the C library reads it and is
// then held at the script type's range.
TEST_F(StringFunctions, HostileNumberTextsReadHeldToTheirRange)
{
    for (const NumberText& c : kNumberTexts) {
        SCOPED_TRACE(c.sz);
        const std::u16string wide(c.sz, c.sz + std::strlen(c.sz));
        Call().ExpectAnswers({
            {1221, W, {E::PoolString(c.sz)}, E::Int(c.lInt)},
            {1222, AI_C_ucKindFloat, {E::PoolString(c.sz)}, E::Float(c.fFloat)},
            {1231, W, {WidePool(wide.c_str())}, E::Int(c.lInt)},
            {1232, AI_C_ucKindFloat, {WidePool(wide.c_str())}, E::Float(c.fFloat)},
        });
    }
    EXPECT_EQ(UnitsInUse(), 0u) << "every argument was released";
}

TEST_F(StringFunctions, NumbersLengthsAndCharacters)
{
    Call().ExpectAnswers({
        {1221, W, {E::PoolString("  -12x")}, E::Int(-12)},
        {1221, W, {E::PoolString("x")}, 0},
        {1221, W, {0}, 0},
        {1222, AI_C_ucKindFloat, {E::PoolString("2.5e1")}, E::Float(25.0f)},
        {1231, W, {WidePool(u"123x")}, 123},
        {1231, W, {WidePool((std::u16string(50, u' ') + u"7").c_str())}, 7},
        {1231, W, {WidePool((std::u16string(51, u' ') + u"7").c_str())}, 0},
        {1232, AI_C_ucKindFloat, {WidePool(u"-0.5")}, E::Float(-0.5f)},
        {1224, W, {E::PoolString("abc")}, 3},
        {1234, W, {WidePool(u"abcd")}, 4},
        {1234, W, {0}, 0},
        {1241, W, {E::PoolString("abc"), 1}, 'b'},
        {1241, W, {E::PoolString("abc"), 3}, 0},
        {1241, W, {E::PoolString("abc"), 10}, 0},
        {1242, W, {WidePool(u"a\u1234"), 1}, 0x1234},
        {1242, W, {WidePool(u"a"), 5}, 0},
    });
    EXPECT_EQ(UnitsInUse(), 0u) << "every argument was released";
}

TEST_F(StringFunctions, WideFormatsTakeThirtyTwoBitArguments)
{
    struct Case {
        u16 uwId;
        const char16_t* format;
        std::vector<u32> aulArguments;
        std::u16string expected;
    };
    const auto S = [](const char16_t* wsz) { return WidePool(wsz); };
    const u32 ulNarrow = E::Cell(Call().Literal("nar"));
    const Case cases[] = {
        {1246, u"%d%%", {7}, u"7%"},
        {1246, u"[%5d|%-4x|%03u]", {E::Int(-3)}, u"[   -3|0   |000]"},
        {1245, u"<%s>", {S(u"ab")}, u"<ab>"},
        {1245, u"<%-4.1s|%S>", {S(u"ab")}, u"<a   |>"},
        {1247, u"%s and %s", {S(u"x"), S(u"y")}, u"x and y"},
        {1248, u"%c%X", {u32(u'\u00E9'), 0xBEEF}, u"\u00E9BEEF"},
        {1248, u"%*d", {4, 9}, u"   9"},
        {1249, u"%s=%d", {S(u"n"), 5}, u"n=5"},
        {1250, u"%d:%s", {5, S(u"v")}, u"5:v"},
        {1250, u"%d:%S", {5, ulNarrow}, u"5:nar"},
        // A value that names no text the engine handed out writes nothing,
        // padding included; a null text pads as an empty one.
        {1246, u"value %s", {7}, u"value "},
        {1246, u"value %5S|", {7}, u"value |"},
        {1248, u"%s%S.", {0xFFFFFFFFu, 0x7FFFFFFFu}, u"."},
        {1246, u"[%3s]", {0}, u"[   ]"},
        // A floating conversion and %n take their argument and write nothing.
        {1248, u"a%fb%nc", {1, 2}, u"abc"},
        // A width or precision taken from a value is held to the buffer's
        // bound as written digits are: at 2^31-1 each fills the 499
        // characters at once instead of padding two billion.
        {1248, u"%*d", {0x7FFFFFFFu, 9}, std::u16string(499, u' ')},
        {1248, u"%.*d", {0x7FFFFFFFu, 9}, std::u16string(499, u'0')},
        {1248, u"%*x", {0x7FFFFFFFu, 9}, std::u16string(499, u' ')},
        {1250, u"%.*s", {0x7FFFFFFFu, S(u"ab")}, u"ab"},
        {1250, u"%*s|", {0x80000001u, S(u"ab")}, u"ab" + std::u16string(497, u' ')},
        {1246, u"%*.*d", {0x7FFFFFFFu}, std::u16string(499, u' ')},
    };
    for (const Case& c : cases) {
        std::vector<u32> cells{S(c.format)};
        cells.insert(cells.end(), c.aulArguments.begin(), c.aulArguments.end());
        const auto* wsz = static_cast<const char16_t*>(Trov::CellToPointer(Call()(c.uwId, W, cells).Word()));
        ASSERT_NE(wsz, nullptr) << c.uwId;
        EXPECT_EQ(std::u16string(wsz), c.expected) << c.uwId;
        const u32 n = u32(c.expected.size());
        EXPECT_EQ(AI_fn_lPoolStringUnits(wsz), s32((2 * n + 35) / 32)) << c.uwId;
        AI_fn_vFreeTempString(wsz);
    }
    EXPECT_EQ(UnitsInUse(), 0u) << "every argument was released";

    // At most 499 characters are formatted.
    const std::u16string longFormat(600, u'z');
    const auto* wsz = static_cast<const char16_t*>(
        Trov::CellToPointer(Call()(1246, W, {WidePool(longFormat.c_str()), 0}).Word()));
    EXPECT_EQ(std::u16string(wsz), std::u16string(499, u'z'));
    EXPECT_EQ(AI_fn_lPoolStringUnits(wsz), s32((2 * 499 + 35) / 32));
}

// %s and %S read only text the engine handed out, and only as far as what
// holds it: a text that is not one writes nothing, a text without its
// terminator stops at its block's end.
TEST_F(StringFunctions, WideFormatsReadTextOnlyWhereTheEngineHandedItOut)
{
    const auto S = [](const char16_t* wsz) { return WidePool(wsz); };
    // Eight bytes of text and no terminator in a live block.
    auto* pUnterminated = static_cast<char*>(ENG_fn_pAlignedAlloc16(8));
    std::memset(pUnterminated, 'x', 8);
    // A constant of the program, ten bytes without a terminator.
    static const char kConstant[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // A block that was handed out and given back.
    auto* pFreed = static_cast<char*>(ENG_fn_pAlignedAlloc16(64));
    std::memset(pFreed, 'f', 64);
    ENG_fn_vAlignedFree16(pFreed);
    const u32 ulUnterminated = Trov::PointerToCell(pUnterminated);
    const u32 ulConstant = Trov::PointerToCell(kConstant);
    // The narrow empty text, the failure answer of every narrow function.
    const u32 ulNarrowEmpty = Trov::PointerToCell(AI_C_szEmptyString);
    const u32 ulWideEmpty = Trov::PointerToCell(AI_C_wszEmptyString);
    struct Case {
        u16 uwId;
        const char16_t* format;
        std::vector<u32> aulArguments;
        std::u16string expected;
    } cases[] = {
        {1246, u"<%S>", {ulUnterminated}, u"<xxxxxxxx>"},
        {1246, u"<%s>", {ulUnterminated}, u"<\u7878\u7878\u7878\u7878>"},
        {1246, u"<%S>", {ulConstant}, u"<>"},
        {1246, u"<%s>", {ulConstant}, u"<>"},
        {1246, u"<%3s>", {ulNarrowEmpty}, u"<   >"},
        {1246, u"<%S>", {ulNarrowEmpty}, u"<>"},
        {1246, u"<%s>", {ulWideEmpty}, u"<>"},
        {1249, u"%s%d", {ulNarrowEmpty, 4}, u"4"},
        {1247, u"%s|%s", {S(u"ab"), ulConstant}, u"ab|"},
    };
    for (const Case& c : cases) {
        std::vector<u32> cells{S(c.format)};
        cells.insert(cells.end(), c.aulArguments.begin(), c.aulArguments.end());
        const auto* wsz = static_cast<const char16_t*>(Trov::CellToPointer(Call()(c.uwId, W, cells).Word()));
        ASSERT_NE(wsz, nullptr);
        EXPECT_EQ(std::u16string(wsz), c.expected) << c.uwId << " " << cells[1];
        AI_fn_vFreeTempString(wsz);
    }
    // A freed block holds nothing to read: under the sanitizers, whose
    // allocator knows it is free, it writes nothing; otherwise never more
    // than the block held.
    const auto* wsz = static_cast<const char16_t*>(
        Trov::CellToPointer(Call()(1246, W, {S(u"%S"), Trov::PointerToCell(pFreed)}).Word()));
    ASSERT_NE(wsz, nullptr);
    EXPECT_LE(std::u16string(wsz).size(), 64u);
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(std::u16string(wsz), u"");
#endif
    AI_fn_vFreeTempString(wsz);
    // A format that is no text handed out formats nothing: a constant of
    // the program, a number that names no memory.
    for (const u32 ulFormat : {ulConstant, 0x00001000u, 0x7FFFF000u}) {
        wsz = static_cast<const char16_t*>(Trov::CellToPointer(Call()(1246, W, {ulFormat, 1}).Word()));
        EXPECT_EQ(std::u16string(wsz), u"") << ulFormat;
        AI_fn_vFreeTempString(wsz);
    }
    // A translated module keeps its text constants in a text area of its
    // own, which it names when booted: such a format is read to its
    // terminator, and never past the area's end.
    void* pModule = MapLowPages(8192);
    ASSERT_NE(pModule, nullptr);
    ::munmap(static_cast<char*>(pModule) + 4096, 4096);  // nothing mapped after the area
    AI_fn_bSetModuleTexts(pModule, 4096);
    auto* pwModule = static_cast<char16_t*>(pModule);
    std::memcpy(pwModule, u"<%d>", 10);
    wsz = static_cast<const char16_t*>(Trov::CellToPointer(Call()(1246, W, {Trov::PointerToCell(pModule), 7}).Word()));
    EXPECT_EQ(std::u16string(wsz), u"<7>");
    AI_fn_vFreeTempString(wsz);
    std::fill(pwModule, pwModule + 2048, u'z');  // no terminator before the block's end
    wsz = static_cast<const char16_t*>(Trov::CellToPointer(Call()(1246, W, {Trov::PointerToCell(pModule), 7}).Word()));
    EXPECT_EQ(std::u16string(wsz), std::u16string(499, u'z'));
    AI_fn_vFreeTempString(wsz);
    AI_fn_bSetModuleTexts(nullptr, 0);
    ::munmap(pModule, 4096);
    ENG_fn_vAlignedFree16(pUnterminated);
    EXPECT_EQ(UnitsInUse(), 0u) << "every argument was released";
}

// Numbers that end a page, odd ones among them, as formats and as texts:
// each formats at once (a UTF-16 text never starts at an odd address), and a
// module's own text constant reads as %s as it does as a format, inside the
// text area the module names and nowhere else of its memory.
TEST_F(StringFunctions, PageEndNumbersFormatNothingAndAModulesTextReadsAsText)
{
    const u32 aulNumbers[] = {0xFFFu, 0x1FFFu, 0x7FFFFFFFu, 0x10000FFFu, 0xFFFFEFFFu, 0xFFEu, 0x7FFFFFFEu};
    for (const u32 ulNumber : aulNumbers) {
        const auto* wsz = static_cast<const char16_t*>(Trov::CellToPointer(Call()(1246, W, {ulNumber, 7}).Word()));
        ASSERT_NE(wsz, nullptr);
        EXPECT_EQ(std::u16string(wsz), u"") << "format " << ulNumber;
        AI_fn_vFreeTempString(wsz);
        wsz = static_cast<const char16_t*>(
            Trov::CellToPointer(Call()(1246, W, {WidePool(u"<%s|%S>"), ulNumber}).Word()));
        EXPECT_EQ(std::u16string(wsz), u"<|>") << "text " << ulNumber;
        AI_fn_vFreeTempString(wsz);
        wsz = static_cast<const char16_t*>(
            Trov::CellToPointer(Call()(1245, W, {WidePool(u"<%s>"), ulNumber}).Word()));
        EXPECT_EQ(std::u16string(wsz), u"<>") << "text argument " << ulNumber;
        AI_fn_vFreeTempString(wsz);
    }
    // The module's text area is its first 24 bytes: the format and "Bob";
    // "Eve" lies just past it, in memory as readable.
    void* pModule = MapLowPages(4096);
    ASSERT_NE(pModule, nullptr);
    auto* pwModule = static_cast<char16_t*>(pModule);
    std::memcpy(pwModule, u"P1 <%s>", 16);
    std::memcpy(pwModule + 8, u"Bob", 8);
    std::memcpy(pwModule + 12, u"Eve", 8);
    AI_fn_bSetModuleTexts(pModule, 24);
    const u32 ulFormat = Trov::PointerToCell(pwModule);
    const struct {
        const char* szWhat;
        u32 ulText;
        const char16_t* wszOut;
    } cases[] = {
        {"a constant inside the area", Trov::PointerToCell(pwModule + 8), u"P1 <Bob>"},
        {"an odd address inside the area", Trov::PointerToCell(pwModule + 8) + 1, u"P1 <>"},
        {"the first byte past the area", Trov::PointerToCell(pwModule + 12), u"P1 <>"},
        {"a byte before the area", Trov::PointerToCell(pwModule) - 2, u"P1 <>"},
    };
    for (const auto& c : cases) {
        const auto* wsz =
            static_cast<const char16_t*>(Trov::CellToPointer(Call()(1245, W, {ulFormat, c.ulText}).Word()));
        EXPECT_EQ(std::u16string(wsz), c.wszOut) << c.szWhat;
        AI_fn_vFreeTempString(wsz);
    }
    // Without a module booted its memory names no text at all.
    AI_fn_bSetModuleTexts(nullptr, 0);
    const auto* wsz = static_cast<const char16_t*>(
        Trov::CellToPointer(Call()(1245, W, {ulFormat, Trov::PointerToCell(pwModule + 8)}).Word()));
    EXPECT_EQ(std::u16string(wsz), u"");
    AI_fn_vFreeTempString(wsz);
    ::munmap(pModule, 4096);
    EXPECT_EQ(UnitsInUse(), 0u) << "every argument was released";
}

// A text area a module names that is not memory of its own is refused at
// boot: its cells then name no text, and the module's area reads as it would
// with no module. Each row puts "Bob" (wide) at the cell asked for where it
// can, so a taken area would print it.
TEST_F(StringFunctions, ATextAreaTheEngineCannotTrustIsRefused)
{
    static const char16_t kImageText[] = u"Bob";
    char* pMapped = static_cast<char*>(MapLowPages(3 * 4096));
    ASSERT_NE(pMapped, nullptr);
    std::memcpy(pMapped, u"Bob", 8);
    ::munmap(pMapped + 4096, 4096);            // a hole after the first page
    ::mprotect(pMapped + 8192, 4096, PROT_NONE);  // and a page that cannot be read
    auto* pFreed = static_cast<char*>(ENG_fn_pAlignedAlloc16(64));
    std::memcpy(pFreed, u"Bob", 8);
    ENG_fn_vAlignedFree16(pFreed);
    const u32 ulPool = WidePool(u"Bob");
    const struct {
        const char* szWhat;
        const void* pFirst;
        u32 ulBytes;
        const void* pText;
        bool bPrintsNothing;  // false where the text is one the engine handed out itself
    } cases[] = {
        {"an area over the arena", pFreed - 4096, 1u << 20, pFreed, true},
        {"an area that wraps", Trov::CellToPointer(0x10000), 0xFFFFFFFFu, pMapped, true},
        {"an area over the program's image", kImageText, 0x1000, kImageText, true},
        {"an empty area", pMapped, 0, pMapped, true},
        {"an area past the size of any module's texts", pMapped, AI_C_ulModuleTextsMost + 1, pMapped, true},
        {"an area over the string pool", Trov::CellToPointer(ulPool), 64, Trov::CellToPointer(ulPool), false},
        {"an area with an unmapped page", pMapped, 2 * 4096, pMapped, true},
        {"an area with a page that cannot be read", pMapped + 8192, 32, pMapped + 8192, true},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(AI_fn_bSetModuleTexts(c.pFirst, c.ulBytes)) << c.szWhat;
        if (!c.bPrintsNothing)
            continue;
        const auto* wsz = static_cast<const char16_t*>(
            Trov::CellToPointer(Call()(1245, W, {WidePool(u"<%s>"), Trov::PointerToCell(c.pText)}).Word()));
        EXPECT_EQ(std::u16string(wsz), u"<>") << c.szWhat;
        AI_fn_vFreeTempString(wsz);
    }
    // The module's own memory is taken, and its text read.
    ASSERT_TRUE(AI_fn_bSetModuleTexts(pMapped, 4096));
    const auto* wsz =
        static_cast<const char16_t*>(Trov::CellToPointer(Call()(1245, W, {WidePool(u"<%s>"), Trov::PointerToCell(pMapped)}).Word()));
    EXPECT_EQ(std::u16string(wsz), u"<Bob>");
    AI_fn_vFreeTempString(wsz);
    AI_fn_bSetModuleTexts(nullptr, 0);
    AI_fn_vFreeTempString(Trov::CellToPointer(ulPool));
    ::munmap(pMapped, 4096);
    ::munmap(pMapped + 8192, 4096);
}

TEST_F(StringFunctions, AFullPoolAnswersTheEmptyTextAndStillReleasesArguments)
{
    const u32 ulText = E::PoolString("abc");
    const u32 ulWide = WidePool(u"abc");
    const u32 ulFormat = WidePool(u"%d");
    std::vector<s32> taken = FillPool();
    struct Case {
        u16 uwId;
        std::vector<u32> aulCells;
        bool bWide;
        u32 ulReleased;  // the pool string argument, 0 for none
    } cases[] = {
        {1210, {1, 0}, false, 0},
        {1228, {1, 0}, false, 0},
        {1220, {0, 0, E::Int(-1)}, false, 0},
        {1229, {1, 0}, true, 0},
        {1238, {1, 0}, true, 0},
        {1230, {0, 0, E::Int(-1)}, true, 0},
        {1225, {ulText, 2}, false, ulText},
        {1235, {ulWide, 2}, true, ulWide},
        {1243, {65}, false, 0},
        {1244, {65}, true, 0},
        {1240, {E::Cell(Call().Literal("q"))}, true, 0},
        {1246, {ulFormat, 1}, true, ulFormat},
    };
    for (const Case& c : cases) {
        const void* p = Trov::CellToPointer(Call()(c.uwId, W, c.aulCells).Word());
        EXPECT_EQ(p, c.bWide ? static_cast<const void*>(AI_C_wszEmptyString) : AI_C_szEmptyString) << c.uwId;
        if (c.ulReleased) {
            EXPECT_LT(AI_fn_lPoolStringUnit(Trov::CellToPointer(c.ulReleased)), 0) << c.uwId << ": released";
        }
        // A released argument frees room: take it again.
        const std::vector<s32> more = FillPool();
        taken.insert(taken.end(), more.begin(), more.end());
    }
    for (s32 u : taken)
        AI_fn_lFreeRun(u);
}

TEST_F(StringFunctions, NameTablesOfAModel)
{
    // Rows: {row word, entries {name, value}}; "b" and "c" share a value.
    std::vector<u8> bytes;
    const auto U32 = [&](u32 v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(u8(v >> (8 * i)));
    };
    const auto Str = [&](const char* sz) { bytes.insert(bytes.end(), sz, sz + std::strlen(sz) + 1); };
    U32(2);
    U32(0), U32(3), Str("a"), U32(1), Str("b"), U32(2), Str("c"), U32(2);
    U32(0), U32(1), Str("d"), U32(4);
    LOA_st_LoadBuffer buffer;
    buffer.m_pData = bytes.data();
    buffer.m_ulLength = u32(bytes.size());
    // A model of the model table: a script names no other.
    AI_st_Model* pModel = AI_fn_pstNewModel();
    ASSERT_NE(pModel, nullptr);
    AI_st_Model& model = *pModel;
    model.m_pstNameTable = AI_fn_pReadNameTable(&buffer);
    ASSERT_NE(model.m_pstNameTable, nullptr);
    const u32 ulModel = E::Cell(&model);
    Call().ExpectAnswers({
        {1251, W, {E::PoolString("d"), ulModel, 9}, 4},
        {1251, W, {E::PoolString("x"), ulModel, 9}, 9},
        {1251, W, {E::PoolString("d"), 0, 9}, 9},
    });
    const auto Name = [&](u32 ulValue, u32 ulTable) {
        const char* sz = static_cast<const char*>(Trov::CellToPointer(Call()(1252, W, {ulValue, ulModel, ulTable}).Word()));
        const std::string s = sz;
        AI_fn_vFreeTempString(sz);
        return s;
    };
    EXPECT_EQ(Name(2, 0), "c") << "the last entry with the value";
    EXPECT_EQ(Name(4, 1), "d");
    EXPECT_EQ(Name(7, 0), "");
    EXPECT_EQ(Name(4, 21), "");
    EXPECT_EQ(UnitsInUse(), 0u);
    AI_fn_vFreeNameTable(model.m_pstNameTable);
    model.m_pstNameTable = nullptr;
    AI_fn_vReleaseModel(pModel);
}

// A text function whose text the run cannot pay to read or copy answers the
// empty text (a length 0) and copies nothing; while the run can pay, it
// answers the text. Each text is over three nodes' characters.
#define KOVA_TEN "abcdefghij"
#define KOVA_FIFTY KOVA_TEN KOVA_TEN KOVA_TEN KOVA_TEN KOVA_TEN
constexpr char kLongNarrow[] = KOVA_FIFTY KOVA_FIFTY KOVA_FIFTY KOVA_FIFTY;
#undef KOVA_FIFTY
#undef KOVA_TEN
constexpr s64 kLong = s64(sizeof kLongNarrow) - 1;

class StringCharges : public RunCallTest {
protected:
    struct Case {
        const char* pszName;
        s64 (*pfnCall)();  // the length of what the call answers
    };
    static const Case*& Row()
    {
        static const Case* p = nullptr;
        return p;
    }
    static std::vector<s64>& Answers()
    {
        static std::vector<s64> v;
        return v;
    }
    static s64 WideLength(const u16* wsz)
    {
        s64 n = 0;
        while (wsz && wsz[n])
            ++n;
        return n;
    }
};

TEST_F(StringCharges, ATextTheRunCannotPayIsAnsweredEmpty)
{
    static constexpr Case kCases[] = {
        {"left", [] { return s64(std::strlen(AI_fn_szStrLeft(kLongNarrow, s32(kLong)))); }},
        {"length", [] { return s64(AI_fn_lStrLength(kLongNarrow)); }},
        {"widened", [] { return WideLength(AI_fn_wszStrToWide(kLongNarrow)); }},
    };
    m_pContext->m_stFunctions.m_apfnSlots[kSeen] = [](void*, const u32*) -> u32 {
        Answers().push_back(Row()->pfnCall());
        // What is left of the budget goes, to the last item a node pays.
        AI_fn_bChargeItems(AI_fn_ullItemsLeft());
        Answers().push_back(Row()->pfnCall());
        return 0;
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        Row() = &c;
        Answers().clear();
        Run(Object(Model({Recording({})})));
        ASSERT_EQ(Answers().size(), 2u);
        EXPECT_EQ(Answers()[0], kLong) << "paid";
        EXPECT_LE(Answers()[1], 0) << "past the budget";
    }
}

// A text function whose own charge the run cannot pay makes no pool text,
// not even an empty one: what it answers is the shared empty text and the
// pool's units in use are as before the call.
TEST_F(StringCharges, ATextTheRunCannotPayTakesNoPoolUnit)
{
    static u16 s_awLong[sizeof kLongNarrow];
    for (size_t i = 0; i < sizeof kLongNarrow; ++i)
        s_awLong[i] = u8(kLongNarrow[i]);
    static constexpr Case kCases[] = {
        {"narrowed", [] { return s64(std::strlen(AI_fn_szStrFromWide(s_awLong))); }},
        {"widened", [] { return WideLength(AI_fn_wszStrToWide(kLongNarrow)); }},
        {"left", [] { return s64(std::strlen(AI_fn_szStrLeft(kLongNarrow, s32(kLong)))); }},
        {"right", [] { return WideLength(AI_fn_wszStrRight(s_awLong, s32(kLong))); }},
        {"middle", [] { return s64(std::strlen(AI_fn_szStrMid(kLongNarrow, 1, s32(kLong)))); }},
        {"padded", [] { return s64(std::strlen(AI_fn_szStrPad(kLongNarrow, s32(kLong) + 1))); }},
        {"joined", [] { return s64(std::strlen(AI_fn_szConcatTemp(kLongNarrow, kLongNarrow))); }},
        {"formatted", [] { return WideLength(AI_fn_wszStrFormatS(s_awLong, s_awLong)); }},
    };
    static u32 s_ulBefore = 0, s_ulAfter = 0;
    m_pContext->m_stFunctions.m_apfnSlots[kSeen] = [](void*, const u32*) -> u32 {
        // Every node left goes: the call's own charge is what fails the run.
        AI_fn_bChargeItems(AI_fn_ullItemsLeft());
        s_ulBefore = UnitsInUse();
        Answers().push_back(Row()->pfnCall());
        s_ulAfter = UnitsInUse();
        return 0;
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        Row() = &c;
        Answers().clear();
        ErrorLog log;
        Run(Object(Model({Recording({})})));
        ASSERT_EQ(Answers().size(), 1u);
        EXPECT_EQ(Answers()[0], 0);
        EXPECT_EQ(s_ulAfter, s_ulBefore) << "units taken by an unpaid call";
    }
}

}  // namespace
}  // namespace kova_test
