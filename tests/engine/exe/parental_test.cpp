/*
 * Checks which parental control texts each language id selects and that the block dialog shows
 * them. The texts arrive as UTF-16 pointers and are turned into strings first, so that they are
 * compared by content. The dialog does not wait for a user: the shell fixture's platform records
 * it, and the test reads the record.
 */
#include "shell_test_support.h"
#include "engine/exe/eng_parental.h"

#include "platform/win32/win32_folders.h"

#include <string>

namespace {

// Building a string from a null pointer is undefined, so null becomes the empty string.
std::u16string Text(const char16_t* p)
{
    return p ? std::u16string(p) : std::u16string();
}

}  // namespace

TEST_F(ENG_cl_ShellTest, ParentalTextsByLanguage)
{
    const std::u16string english = u"Parental Controls has blocked this game";
    // Outside 1 to 14 the first row applies.
    for (const u32 id : {0u, 1u, 2u, 7u, 14u, 15u, 0xFFFFFFFFu})
        EXPECT_EQ(Text(ENG_fn_pwszParentalInstruction(id)), english) << id;
    EXPECT_EQ(Text(ENG_fn_pwszParentalContent(1)),
              u"To find out why this game is blocked, check your Parental Controls settings. If you need access to "
              u"this game, ask permission from the person who set up Parental Controls.");
    // German, French, Spanish and Italian have their own wording.
    for (const u32 id : {3u, 4u, 5u, 6u}) {
        EXPECT_NE(Text(ENG_fn_pwszParentalInstruction(id)), english) << id;
        EXPECT_NE(Text(ENG_fn_pwszParentalContent(id)), Text(ENG_fn_pwszParentalContent(1))) << id;
    }
    EXPECT_EQ(Text(ENG_fn_pwszParentalInstruction(3)), u"Die Jugendschutzeinstellungen haben dieses Spiel blockiert");
}

TEST_F(ENG_cl_ShellTest, ParentalControlsDoNotBlockAndTheBlockDialogShowsTheTexts)
{
    EXPECT_TRUE(ENG_fn_bParentalAccessGranted());
    ENG_fn_vShowParentalBlock(nullptr);
    // An ASSERT, because the next check indexes the first record. That record joins title,
    // instruction and content with bars.
    ASSERT_EQ(m_oPlatform.m_oDialogs.size(), 1u);
    EXPECT_EQ(m_oPlatform.m_oDialogs[0],
              "Varn Pelmora|Parental Controls has blocked this game|To find out why this game is blocked, check your "
              "Parental Controls settings. If you need access to this game, ask permission from the person who set "
              "up Parental Controls.");
    // The common controls were loaded only for the dialog: no reference stays behind.
    EXPECT_EQ(GetModuleHandle("comctl32.dll"), nullptr);
}
