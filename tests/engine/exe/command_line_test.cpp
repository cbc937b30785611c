/*
 * Runs the command-line parser over a table of literal lines and checks all that it leaves behind:
 * the record passed in, the global start key, and the degraded-textures setting. The parameterised
 * test gives each row a zeroed record but does not reset the globals itself, so rows expecting no
 * key rely on the parser or the fixture to put them back. Two further tests cover the length limit
 * of the big-file name and opening a big file without a usable one.
 */
#include "shell_test_support.h"

#include <cstring>

namespace {

struct Case {
    const char* m_szCommandLine;
    const char* m_szBigFile;
    u32 m_ulKey;
    u8 m_bDegraded;
    u8 m_bShaderFile;
    u8 m_bCleanCache;
    u8 m_bRasters;
    u8 m_bNoHalt;
};

// Expected when no usable key follows the option: 1234 lacks the 0x, a bare 0x has no digits, and
// 0x123456789 needs more than 32 bits.
constexpr u32 kNoKey = 0xFFFFFFFFu;

// Every row states all the outcomes, so a row about one option also proves that the others stay
// off. A line without /bgl gives the default name, but /bgl with nothing after it gives an empty
// one.
const Case kCases[] = {
    {"/bgl <C:\\My Data\\x.big>", "C:\\My Data\\x.big", kNoKey, 0, 0, 0, 0, 0},
    {"/bgl foo.big /key 0x1234", "foo.big", 0x1234, 0, 0, 0, 0, 0},
    {"", "dvd:Kova.big", kNoKey, 0, 0, 0, 0, 0},
    {"/key", "dvd:Kova.big", kNoKey, 0, 0, 0, 0, 0},
    {"/key 1234", "dvd:Kova.big", kNoKey, 0, 0, 0, 0, 0},
    {"/key 0x", "dvd:Kova.big", kNoKey, 0, 0, 0, 0, 0},
    {"/key 0x123456789", "dvd:Kova.big", kNoKey, 0, 0, 0, 0, 0},
    {"/key0xBEEF", "dvd:Kova.big", 0xBEEF, 0, 0, 0, 0, 0},
    {"/key   0x 0xcafe", "dvd:Kova.big", 0xCAFE, 0, 0, 0, 0, 0},
    {"/LowDefTex", "dvd:Kova.big", kNoKey, 1, 0, 0, 0, 0},
    // Options are found inside other words and inside the big-file name.
    {"no/LowDefTexhere", "dvd:Kova.big", kNoKey, 1, 0, 0, 0, 0},
    {"/bgl <D:\\a/key 0x12.big>", "D:\\a/key 0x12.big", 0x12, 0, 0, 0, 0, 0},
    {"/bgl    bare.big -x", "bare.big", kNoKey, 0, 0, 0, 0, 0},
    {"-x /bgl end.big", "end.big", kNoKey, 0, 0, 0, 0, 0},
    {"/bgl <no terminator", "no terminator", kNoKey, 0, 0, 0, 0, 0},
    {"/bgl", "", kNoKey, 0, 0, 0, 0, 0},
    {"/shader_file /clean_cache /DisplayEngineRasters /DontHaltOnAiError", "dvd:Kova.big", kNoKey, 0, 1, 1, 1, 1},
    // Options are case-sensitive.
    {"/BGL x.big /lowdeftex", "dvd:Kova.big", kNoKey, 0, 0, 0, 0, 0},
};

}  // namespace

class ENG_CommandLine : public ENG_cl_ShellTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ENG_CommandLine, Parses)
{
    const Case& c = GetParam();
    ENG_st_Application app = {};
    ENG_fn_vParseCommandLine(&app, c.m_szCommandLine);
    EXPECT_STREQ(app.m_szBigFileName, c.m_szBigFile);
    EXPECT_EQ(ENG_g_ulInitialWorldKey, c.m_ulKey);
    // The one option must reach both the option table and the texture module's own flag.
    EXPECT_EQ(ENG_al_OptionValues[ENG_eOption_DegradedTextures], c.m_bDegraded);
    EXPECT_EQ(TEX_g_bDegradedTextures, c.m_bDegraded);
    EXPECT_EQ(app.m_bShaderFile, c.m_bShaderFile);
    EXPECT_EQ(app.m_bCleanCache, c.m_bCleanCache);
    EXPECT_EQ(app.m_bEngineRasters, c.m_bRasters);
    EXPECT_EQ(app.m_bNoHaltOnAiError, c.m_bNoHalt);
}

INSTANTIATE_TEST_SUITE_P(Table, ENG_CommandLine, ::testing::ValuesIn(kCases));

TEST_F(ENG_cl_ShellTest, BigFileNameTooLongIsRefused)
{
    // 259 characters fit the record; 260 would have to be cut.
    for (const size_t length : {259u, 260u}) {
        const std::string name(length, 'n');
        ENG_st_Application app = {};
        ENG_fn_vParseCommandLine(&app, ("/bgl <" + name + ">").c_str());
        // A refused name leaves the field empty; it is neither cut to 259 characters nor replaced
        // by the default.
        EXPECT_EQ(std::string(app.m_szBigFileName), length == 259 ? name : std::string());
    }
}

TEST_F(ENG_cl_ShellTest, OpeningTheBigFileNeedsAName)
{
    ENG_st_Application app = {};
    EXPECT_FALSE(ENG_fn_bOpenBigFile(&app));
    ENG_fn_vParseCommandLine(&app, "");
    // No big-file reader exists yet: the default name cannot be opened either.
    EXPECT_FALSE(ENG_fn_bOpenBigFile(&app));
}
