// The CryptoAPI's random source.
#include "platform/win32/win32_crypt.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(W32Crypt, TheSystemSourceFillsTheBufferWhole)
{
    // Starts at 0, so the handle used below can only come from the acquire call.
    HCRYPTPROV provider = 0;
    ASSERT_TRUE(CryptAcquireContext(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    BYTE a[64] = {}, b[64] = {};
    ASSERT_TRUE(CryptGenRandom(provider, sizeof a, a));
    ASSERT_TRUE(CryptGenRandom(provider, sizeof b, b));
    // Both buffers start zeroed, so a source that reports success without writing would leave them
    // equal; two random 64-byte draws match by chance once in 2^512.
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
    EXPECT_TRUE(CryptGenRandom(provider, 0, nullptr));
    EXPECT_TRUE(CryptReleaseContext(provider, 0));
}

TEST(W32Crypt, BadArgumentsFailAndLeaveTheBufferAlone)
{
    EXPECT_FALSE(CryptAcquireContext(nullptr, nullptr, nullptr, PROV_RSA_FULL, 0));
    BYTE buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // No provider has been acquired yet, and the nonzero bytes would show an overwrite.
    EXPECT_FALSE(CryptGenRandom(12345, sizeof buffer, buffer));
    EXPECT_EQ(buffer[7], 8);
    HCRYPTPROV provider = 0;
    ASSERT_TRUE(CryptAcquireContext(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    EXPECT_FALSE(CryptGenRandom(provider, 4, nullptr));
    EXPECT_FALSE(CryptReleaseContext(provider + 1, 0));
}

}  // namespace
