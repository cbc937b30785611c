/*
 * Checks that message boxes and task dialogs return an answer without a person to press a button,
 * and that their texts reach both standard error and the installed observer, whose records are
 * compared at the end.
 */
#include "platform/win32/win32_dialog.h"
#include "win32_test_support.h"

using W32_Dialogs = W32_cl_Home;

TEST_F(W32_Dialogs, MessageBoxWithoutDisplayWritesAndAnswersAtOnce)
{
    W32_st_Recorder recorder;
    W32_fn_vSetObserver(&recorder);
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBox(nullptr, "Failed to load.", "Startup Error", MB_OK), IDOK);
    EXPECT_EQ(MessageBox(nullptr, "Go on?", "Question", MB_YESNO | MB_ICONWARNING), IDYES);
    // Null texts are accepted: the recorder receives "Error|", a default caption with an empty
    // message.
    EXPECT_EQ(MessageBox(nullptr, nullptr, nullptr, MB_OKCANCEL), IDOK);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Startup Error: Failed to load.\n"), std::string::npos);
    EXPECT_NE(err.find("Question: Go on?\n"), std::string::npos);
    EXPECT_EQ(recorder.m_oBoxes, (std::vector<std::string>{"Startup Error|Failed to load.", "Question|Go on?", "Error|"}));
}

TEST_F(W32_Dialogs, TaskDialogTextsAndButton)
{
    W32_st_Recorder recorder;
    W32_fn_vSetObserver(&recorder);
    int button = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(TaskDialog(nullptr, nullptr, u"Varn Pelmora", u"Blocked", u"Ask the person who set it up. \u00e9", TDCBF_CLOSE_BUTTON,
                         TD_INFORMATION_ICON, &button),
              S_OK);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(button, IDCLOSE);
    // The UTF-16 texts arrive as UTF-8, so the single unit 00E9 becomes the two bytes C3 A9.
    EXPECT_EQ(recorder.m_oDialogs, (std::vector<std::string>{"Varn Pelmora|Blocked|Ask the person who set it up. \xC3\xA9"}));
    EXPECT_NE(err.find("Varn Pelmora: Blocked\n"), std::string::npos);
}
