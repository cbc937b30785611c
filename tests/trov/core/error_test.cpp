#include "trov/core/trov_error.h"

#include <gtest/gtest.h>

TEST(ErrorCode, ReportClampsToUnknown)
{
    Trov::ReportError(100);
    EXPECT_EQ(Trov::GetLastError(), Trov::Unknown);
    EXPECT_STREQ(Trov::GetErrorName(Trov::GetLastError()), "Unknown");
    Trov::ReportError(Trov::Ok);
}
