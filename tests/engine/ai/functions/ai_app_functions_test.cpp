// The application's quit request from AI code: it raises the flag the shell
// handed over, and does nothing before one was handed over.
#include <gtest/gtest.h>

#include "engine/ai/functions/ai_app_functions.h"

TEST(AiAppFunctions, AQuitRequestRaisesTheShellsFlag)
{
    AI_fn_vSetAppQuitFlag(nullptr);
    AI_fn_vAppRequestQuit();  // no flag: nothing to raise

    u8 ucQuit = 0;
    AI_fn_vSetAppQuitFlag(&ucQuit);
    AI_fn_vAppRequestQuit();
    EXPECT_EQ(ucQuit, 1);
    AI_fn_vSetAppQuitFlag(nullptr);
}
