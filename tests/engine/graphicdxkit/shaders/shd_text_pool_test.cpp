// The generator's text pool and appends: growth, reuse after the position
// is put back, the mute byte, and texts that would outgrow their 128 KB.
#include "engine/graphicdxkit/shaders/shd_graph.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The pool pointer and both flags are globals, so the fixture makes a new pool and clears the
// flags before a test and cleans up again after it. A flag left at 1 would mute or mark the next
// test's texts.
struct TextPool : testing::Test {
    void SetUp() override
    {
        SHD_fn_vCreateTextPool();
        SHD_g_bTextOverflow = 0;
        SHD_g_bMuteText = 0;
    }
    void TearDown() override
    {
        SHD_fn_vFreeTextPool();
        SHD_g_bTextOverflow = 0;
        SHD_g_bMuteText = 0;
    }
};

TEST_F(TextPool, GrowsByFiveAndReusesAfterThePositionIsPutBack)
{
    SHD_st_TextPool* pst = SHD_g_pstTextPool;
    ASSERT_NE(pst, nullptr);
    EXPECT_EQ(pst->m_ulCount, 5u);
    // Six requests against a pool of five: the sixth makes it grow to 10, while m_ulNext counts
    // the six handed out.
    char* apsz[6];
    for (char*& psz : apsz) {
        psz = SHD_fn_pszNextTextChunk(pst);
        ASSERT_NE(psz, nullptr);
    }
    EXPECT_EQ(pst->m_ulCount, 10u);
    EXPECT_EQ(pst->m_ulNext, 6u);
    EXPECT_EQ(apsz[0][0], '\0');
    // The chunks are whole 128 KB blocks.
    apsz[5][SHD_C_ulTextChunkSize - 1] = 'z';
    std::strcpy(apsz[0], "kept");
    pst->m_ulNext = 0;
    EXPECT_EQ(SHD_fn_pszNextTextChunk(pst), apsz[0]);
    EXPECT_STREQ(apsz[0], "kept");  // reuse does not clear
    // TearDown frees again with the pointer already null, so freeing has to accept that.
    SHD_fn_vFreeTextPool();
    EXPECT_EQ(SHD_g_pstTextPool, nullptr);
}

TEST_F(TextPool, Appends)
{
    char* psz = SHD_fn_pszNextTextChunk(SHD_g_pstTextPool);
    SHD_fn_vPrintf(psz, "float4 %s = %d;", "v", 3);
    SHD_fn_vPrintf(psz, "%s", "");
    EXPECT_STREQ(psz, "float4 v = 3;");
    SHD_g_bMuteText = 1;
    SHD_fn_vPrintf(psz, "more");
    EXPECT_STREQ(psz, "float4 v = 3;");
    SHD_g_bMuteText = 0;
    // Unlike the append above, this starts over: "x" replaces the whole text.
    SHD_fn_vSprintf(psz, "%s", "x");
    EXPECT_STREQ(psz, "x");
    EXPECT_EQ(SHD_g_bTextOverflow, 0);
}

TEST_F(TextPool, AnOversizedAppendStopsAtTheEnd)
{
    char* psz = SHD_fn_pszNextTextChunk(SHD_g_pstTextPool);
    // Ten bytes stay free, nine characters and the terminator: of the sixteen appended below,
    // "012345678" fits, so '8' is the last character.
    const std::string fill(SHD_C_ulTextChunkSize - 10, 'a');
    SHD_fn_vPrintf(psz, "%s", fill.c_str());
    EXPECT_EQ(SHD_g_bTextOverflow, 0);
    // What fits goes in; the text ends inside the block.
    SHD_fn_vPrintf(psz, "%s", "0123456789ABCDEF");
    EXPECT_EQ(SHD_g_bTextOverflow, 1);
    EXPECT_EQ(std::strlen(psz), SHD_C_ulTextChunkSize - 1);
    EXPECT_EQ(psz[SHD_C_ulTextChunkSize - 2], '8');
    // The flag is cleared by hand. The text is already full, so even one more character raises it
    // again.
    SHD_g_bTextOverflow = 0;
    SHD_fn_vPrintf(psz, "%s", "x");
    EXPECT_EQ(SHD_g_bTextOverflow, 1);

    SHD_g_bTextOverflow = 0;
    const std::string huge(SHD_C_ulTextChunkSize + 5, 'b');
    SHD_fn_vSprintf(psz, "%s", huge.c_str());
    EXPECT_EQ(SHD_g_bTextOverflow, 1);
    EXPECT_EQ(std::strlen(psz), SHD_C_ulTextChunkSize - 1);
}

}  // namespace
