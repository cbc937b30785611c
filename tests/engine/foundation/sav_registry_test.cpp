/*
 * Checks integer settings under the Engine key and checksummed byte blobs under the Game key of a
 * registry that starts empty in a test home. Tests plant raw values through the registry calls,
 * wrong types and damaged bytes included, and then read them through the functions under test; a
 * written blob is also read back raw to fix its layout. A setting that is missing or of the wrong
 * type gives the caller's default, while a blob that cannot be used gives an error code and a
 * length of 0.
 */
#include "engine/foundation/sav_registry.h"

#include "engine/foundation/sav_common.h"
#include "platform/win32/win32_registry.h"
#include "sav_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <vector>

namespace {

constexpr const char* kEngineKey = "Software\\Morvane\\Varn Pelmora\\1.0\\Engine\\";
constexpr const char* kGameKey = "Software\\Morvane\\Varn Pelmora\\1.0\\Game\\";

void vSetValue(const char* szKey, const char* szName, DWORD ulType, const std::vector<u8>& a)
{
    HKEY h = nullptr;
    // Creates the key or opens it if it exists. A failed ASSERT leaves only this helper, and the
    // calling test goes on.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, szKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), 0);
    ASSERT_EQ(RegSetValueEx(h, szName, 0, ulType, a.data(), static_cast<DWORD>(a.size())), 0);
    RegCloseKey(h);
}

std::vector<u8> aDword(s32 l)
{
    std::vector<u8> a(4);
    sav_test::vWrite32(a, 0, static_cast<u32>(l));
    return a;
}

using Settings = sav_test::SaveHome;

TEST_F(Settings, ReadWithDefaultRangeAndMode)
{
    vSetValue(kEngineKey, "LNG_Language", REG_DWORD, aDword(20));
    vSetValue(kEngineKey, "Shadows", REG_DWORD, aDword(9));
    vSetValue(kEngineKey, "Gamma", REG_DWORD, aDword(-5));
    vSetValue(kEngineKey, "Detail", REG_DWORD, aDword(2));
    // Taken as a number this text would be 3 and within the range asked for, so the default of 7
    // shows that the type decides.
    vSetValue(kEngineKey, "AsText", REG_SZ, {'3', 0});
    vSetValue(kEngineKey, "Short", REG_BINARY, {1, 0});

    struct Case {
        const char* m_szName;
        s32 m_lDefault, m_lMin, m_lMax;
        bool m_bReject;
        s32 m_lExpected;
    };
    const Case aCases[] = {
        {"AsText", 7, 0, 10, false, 7},         // REG_SZ: the default
        {"Missing", 7, 0, 10, false, 7},        // no value: the default
        {"Short", 7, 0, 10, false, 7},          // not a DWORD: the default
        {"LNG_Language", 0, 0, 14, true, 0},    // reject mode: out of range gives the default
        {"Shadows", 1, 0, 4, false, 4},         // clamp mode: above the maximum gives the maximum
        {"Gamma", 1, 0, 4, false, 0},           // ... below the minimum the minimum
        {"Gamma", 1, -10, 4, true, -5},         // values are signed
        {"Detail", 1, 0, 4, true, 2},           // inside the range: the value
        {"Detail", 1, 0, 4, false, 2},
        {"", 3, 0, 4, false, 3},                // no name: the default
        {nullptr, 3, 0, 4, false, 3},
    };
    for (const Case& c : aCases)
        EXPECT_EQ(SAV_fn_lGetEngineSetting(c.m_szName, c.m_lDefault, c.m_lMin, c.m_lMax, c.m_bReject), c.m_lExpected)
            << (c.m_szName ? c.m_szName : "(null)");
}

TEST_F(Settings, MinimumAboveMaximumGivesTheDefaultWithoutTouchingTheRegistry)
{
    // The default of 6 comes back although it exceeds the maximum of 4: it is not clamped. This
    // call stands first, because opening the registry would create the config entry that is then
    // looked for.
    EXPECT_EQ(SAV_fn_lGetEngineSetting("Shadows", 6, 5, 4, false), 6);
    struct stat st;
    EXPECT_NE(stat((m_oHome + "/config").c_str(), &st), 0) << "the registry was opened";
    // With no Engine key at all, every setting is its default.
    EXPECT_EQ(SAV_fn_lGetEngineSetting("Shadows", 6, 0, 9, false), 6);
}

using Blobs = sav_test::SaveHome;

TEST_F(Blobs, WrittenBlobsReadBack)
{
    const u8 aucData[] = {9, 8, 7, 6, 5, 4, 3};
    ASSERT_EQ(SAV_fn_lWriteRegistryBlob(12, aucData, sizeof aucData), SAV_C_lDone);
    u8 aucOut[16];
    u32 ulLength = 0;
    ASSERT_EQ(SAV_fn_lReadRegistryBlob(sizeof aucOut, 12, aucOut, &ulLength), SAV_C_lDone);
    EXPECT_EQ(ulLength, sizeof aucData);
    EXPECT_EQ(std::memcmp(aucOut, aucData, sizeof aucData), 0);
    // The rest of the buffer is zeroed.
    EXPECT_EQ(aucOut[sizeof aucData], 0);
    // The value is named by the slot number, {0, CRC-32, data}.
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kGameKey, 0, KEY_READ, &h), 0);
    u8 aucRaw[32];
    DWORD ulSize = sizeof aucRaw;
    DWORD ulType = 0;
    ASSERT_EQ(RegQueryValueEx(h, "12", nullptr, &ulType, aucRaw, &ulSize), 0);
    RegCloseKey(h);
    EXPECT_EQ(ulType, REG_BINARY);
    // A format byte, four bytes of checksum and the 7 data bytes make 12. The checksum covers the
    // data alone.
    ASSERT_EQ(ulSize, sizeof aucData + 5);
    EXPECT_EQ(aucRaw[0], 0);
    EXPECT_EQ(Trov::ReadU32Le(aucRaw + 1), ENG_fn_ulCrc32(aucData, sizeof aucData));
}

TEST_F(Blobs, StoredBlobsAreCheckedBeforeTheyAreUsed)
{
    const u32 ulCrcOfAbc = ENG_fn_ulCrc32("abc", 3);
    std::vector<u8> aGood = {0, 0, 0, 0, 0, 'a', 'b', 'c'};
    sav_test::vWrite32(aGood, 1, ulCrcOfAbc);
    std::vector<u8> aBadCrc = aGood;
    aBadCrc[7] = 'x';
    std::vector<u8> aBadFormat = aGood;
    // The checksum is still right here, so the format byte alone causes the refusal.
    aBadFormat[0] = 1;

    struct Case {
        const char* m_szName;
        DWORD m_ulType;
        std::vector<u8> m_aStored;
        u32 m_ulCapacity;
        s32 m_lExpected;
        u32 m_ulLength;
    };
    // aGood is 8 bytes long: a capacity of 3 allows exactly 3 + 5, while a capacity of 2 allows
    // only 7 and the value is refused.
    const Case aCases[] = {
        {"1", REG_BINARY, {0, 0, 0, 0, 0}, 8, SAV_C_lDone, 0},  // empty data: CRC of nothing is 0
        {"2", REG_BINARY, {0, 0, 0, 0}, 8, SAV_C_lBadBlob, 0},  // too short
        {"3", REG_BINARY, aGood, 3, SAV_C_lDone, 3},
        {"4", REG_BINARY, aGood, 2, SAV_C_lRegistry, 0},        // longer than capacity + 5
        {"5", REG_BINARY, aBadCrc, 8, SAV_C_lBadBlob, 0},
        {"6", REG_BINARY, aBadFormat, 8, SAV_C_lBadBlob, 0},
        {"7", REG_DWORD, {0, 0, 0, 0}, 8, SAV_C_lRegistry, 0},  // not binary
        {"99", REG_BINARY, {}, 8, SAV_C_lRegistry, 0},          // missing
    };
    // A row without bytes is not planted, which leaves slot 99 missing.
    for (const Case& c : aCases)
        if (!c.m_aStored.empty())
            vSetValue(kGameKey, c.m_szName, c.m_ulType, c.m_aStored);
    for (const Case& c : aCases) {
        // One guard byte past the capacity catches an overrun; the length starts at 0xFFFF so that
        // a failing read is seen to set it to 0.
        std::vector<u8> aOut(c.m_ulCapacity + 1, 0xEE);
        u32 ulLength = 0xFFFF;
        EXPECT_EQ(SAV_fn_lReadRegistryBlob(c.m_ulCapacity, static_cast<u32>(std::atoi(c.m_szName)), aOut.data(),
                                           &ulLength),
                  c.m_lExpected)
            << "slot " << c.m_szName;
        EXPECT_EQ(ulLength, c.m_ulLength) << "slot " << c.m_szName;
        EXPECT_EQ(aOut[c.m_ulCapacity], 0xEE) << "wrote past the buffer, slot " << c.m_szName;
    }
}

TEST_F(Blobs, WithoutTheGameKeyReadsFail)
{
    u8 aucOut[4];
    // A null length pointer is allowed here, and a home without the key fails the read and does
    // not give an empty blob.
    EXPECT_EQ(SAV_fn_lReadRegistryBlob(sizeof aucOut, 0, aucOut, nullptr), SAV_C_lRegistry);
}

}  // namespace
