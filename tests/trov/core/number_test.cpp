#include "trov/core/trov_number.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

namespace {

std::string Fixed(double v, u32 precision)
{
    char buffer[1024];
    const u32 n = Trov::DoubleToText(v, precision, buffer, sizeof buffer);
    EXPECT_EQ(n, std::strlen(buffer));
    return buffer;
}

TEST(Number, DoubleToFixedTable)
{
    struct Case {
        double value;
        u32 precision;
        const char* text;
    } cases[] = {
        {0.96, 1, ".9"},          // the bias is added and the digits cut: no carry
        {1.0, 6, "1"},            // trailing zeros and the point go
        {1.5, 6, "1.5"},
        {-2.25, 2, "-2.25"},
        {0.5, 3, ".5"},           // no integer digit below 1
        {0.0, 6, "0"},
        {0.04, 1, "0"},           // no digit at all
        {123456.0, 0, "123456"},
        {9.9989, 2, "9.99"},
        {9.99999, 2, "10"},
                {0.9999, 2, "1"},         // the bias carries into the units
        {1e20, 1, "100000000000000000000"},
        {3.14159265, 4, "3.1416"},  // the bias rounds at the next digit
        {3.14158, 4, "3.1415"},
        {1e-7, 6, "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Fixed(c.value, c.precision), c.text) << c.value << " at " << c.precision;
}

TEST(Number, DoubleOutOfRange)
{
    EXPECT_EQ(Fixed(1e261, 2), "");
    EXPECT_EQ(Fixed(-1e300, 2), "");
    EXPECT_EQ(Fixed(std::numeric_limits<double>::infinity(), 2), "");
    EXPECT_EQ(Fixed(std::numeric_limits<double>::quiet_NaN(), 2), "");
    EXPECT_EQ(Fixed(1e260, 0).size(), 261u);
    EXPECT_EQ(Fixed(1e260, 0)[0], '1');
}

TEST(Number, DoubleHugePrecisionStaysBounded)
{
    const std::string s = Fixed(0.1, 5000);
    EXPECT_EQ(s.substr(0, 2), ".1");
    EXPECT_LE(s.size(), 512u);
}

TEST(Number, DoubleCutToBuffer)
{
    char buffer[4];
    EXPECT_EQ(Trov::DoubleToText(-12.75, 2, buffer, sizeof buffer), 6u);
    EXPECT_STREQ(buffer, "-12");
    EXPECT_EQ(Trov::DoubleToText(1.0, 2, nullptr, 0), 1u);
}

TEST(Number, Integers)
{
    char buffer[80];
    Trov::S32ToText(-2147483647 - 1, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "-2147483648");
    Trov::S32ToText(0, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "0");
    Trov::S64ToText(std::numeric_limits<s64>::min(), buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "-9223372036854775808");
    Trov::U32ToText(0xDEADBEEF, 16, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "deadbeef");
    Trov::U32ToText(5, 2, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "101");
    Trov::U64ToText(~0ull, 2, buffer, sizeof buffer);
    EXPECT_EQ(std::strlen(buffer), 64u);
    Trov::U64ToText(35, 36, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "z");
    EXPECT_EQ(Trov::U32ToText(7, 1, buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "");
    char small[3];
    EXPECT_EQ(Trov::U32ToText(12345, 10, small, sizeof small), 5u);
    EXPECT_STREQ(small, "12");
}

TEST(Number, PowerTables)
{
    EXPECT_EQ(Trov::PowerOfTen(0), 1.0);
    EXPECT_EQ(Trov::PowerOfTen(22), 1e22);
    EXPECT_EQ(Trov::PowerOfTen(260), 1e260);
    EXPECT_EQ(Trov::NegativePowerOfTen(1), 0.1);
    EXPECT_EQ(Trov::NegativePowerOfTen(300), 1e-300);
    EXPECT_EQ(Trov::NegativePowerOfTen(400), 0.0);
}

// The integer readers in a base, with where reading stopped: what a caller
// that must tell "no number" from 0 relies on. The range and NaN cases of
// the decimal and float readers run through the script functions.
TEST(Number, TextToIntegersTable)
{
    constexpr s32 kMax = std::numeric_limits<s32>::max();
    constexpr s32 kMin = std::numeric_limits<s32>::min();
    constexpr u32 kUMax = std::numeric_limits<u32>::max();
    struct Case {
        const char* text;
        u32 base;
        s32 s;
        u32 u;
        u32 read;  // characters read
    } cases[] = {
        {"12ab", 10, 12, 12, 2},
        {"12ab", 16, 0x12AB, 0x12AB, 4},
        {"0x1F", 0, 31, 31, 4},
        {"0x1F", 10, 0, 0, 1},
        {"017", 0, 15, 15, 3},
        {"ffffffff", 16, kMax, kUMax, 8},
        {"100000000", 16, kMax, kUMax, 9},  // one past u32: held, not cut to 0
        {"-1", 10, -1, 0, 2},               // not wrapped to the largest u32
        {"-80000001", 16, kMin, 0, 9},
        {"  +5", 10, 5, 5, 4},
        {"", 10, 0, 0, 0},
        {"-", 10, 0, 0, 0},
        {"z", 36, 35, 35, 1},
        {"5", 1, 0, 0, 0},  // no such base: nothing read
        {"5", 37, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " base " + std::to_string(c.base));
        const char* end = nullptr;
        EXPECT_EQ(Trov::TextToS32(c.text, &end, c.base), c.s);
        EXPECT_EQ(u32(end - c.text), c.read);
        end = nullptr;
        EXPECT_EQ(Trov::TextToU32(c.text, &end, c.base), c.u);
        EXPECT_EQ(u32(end - c.text), c.read);
    }
    const char* end = "x";
    EXPECT_EQ(Trov::TextToS32(nullptr, &end), 0);
    EXPECT_EQ(end, nullptr);
    EXPECT_EQ(Trov::TextToF32(nullptr, &end), 0.0f);
    const char* text = "2.5e1x";
    EXPECT_EQ(Trov::TextToF32(text, &end), 25.0f);
    EXPECT_EQ(end, text + 5);
}

}  // namespace

namespace {

std::string Repeated(const std::string& head, size_t count, char c, const std::string& tail)
{
    return head + std::string(count, c) + tail;
}

// A text read by the three readers, and where each read ends. What a read
// costs against its length is measured in bench/number_read.cpp.
struct Read {
    s32 s = 0;
    u32 u = 0;
    f32 f = 0.0f;
    size_t sEnd = 0, uEnd = 0, fEnd = 0;
    Read(const std::string& text, u32 base)
    {
        const char* t = text.c_str();
        const char* end = nullptr;
        s = Trov::TextToS32(t, &end, base);
        sEnd = size_t(end - t);
        u = Trov::TextToU32(t, &end, base);
        uEnd = size_t(end - t);
        f = Trov::TextToF32(t, &end);
        fEnd = size_t(end - t);
    }
};

// Numbers of 4,000,000 digits (zeros before the first other, digits past the
// range, a fraction past what a double tells apart, an exponent of that many
// digits) read as the C library reads them, held at the type's
// range, each read to its end.
TEST(Number, HugeNumbersReadAsWrittenToTheirEnd)
{
    constexpr s32 kMax = std::numeric_limits<s32>::max();
    constexpr s32 kMin = std::numeric_limits<s32>::min();
    constexpr u32 kUMax = std::numeric_limits<u32>::max();
    constexpr f32 kFMax = std::numeric_limits<f32>::max();
    constexpr size_t kLong = 4000000;
    struct Case {
        std::string name;
        std::string text;
        u32 base;
        s32 s;
        u32 u;
        size_t read;  // characters the integers read
        f32 f;
        size_t floatRead;
    };
    const std::string nines = Repeated("", kLong, '9', "");
    const std::string zeros = Repeated("", kLong, '0', "");
    const Case cases[] = {
        {"nines", nines + "x", 10, kMax, kUMax, kLong, kFMax, kLong},
        {"negative nines", " -" + nines, 10, kMin, 0, kLong + 2, -kFMax, kLong + 2},
        {"zeros", zeros, 10, 0, 0, kLong, 0.0f, kLong},
        {"zeros then 42", zeros + "42;", 10, 42, 42, kLong + 2, 42.0f, kLong + 2},
        {"zeros then the largest s32 and one", zeros + "2147483648", 10, kMax, 2147483648u, kLong + 10,
         2147483648.0f, kLong + 10},
        {"hex f's", "0x" + Repeated("", kLong, 'f', ""), 16, kMax, kUMax, kLong + 2, kFMax, kLong + 2},
        {"octal zeros then 17", zeros + "17", 0, 15, 15, kLong + 2, 17.0f, kLong + 2},
        {"a fraction of fives", "0." + Repeated("", kLong, '5', ""), 10, 0, 0, 1, 0.5555556f, kLong + 2},
        {"a one, then a fraction of zeros and a 5", "1." + zeros + "5e-3", 10, 1, 1, 1, 0.001f, kLong + 6},
        {"a point then zeros then 25 with an exponent", "." + zeros + "25e" + std::to_string(kLong + 2), 10, 0, 0, 0, 25.0f,
         kLong + 11},
        {"an exponent of 4,000,000 digits", "3e-" + Repeated("", kLong, '0', "1"), 10, 3, 3, 1, 0.3f, kLong + 4},
        {"an exponent past any float", "3e" + nines, 10, 3, 3, 1, kFMax, kLong + 2},
        {"zeros with an exponent", zeros + "e999999999999", 10, 0, 0, kLong, 0.0f, kLong + 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read r(c.text, c.base);
        EXPECT_EQ(r.s, c.s);
        EXPECT_EQ(r.sEnd, c.read);
        EXPECT_EQ(r.u, c.u);
        EXPECT_EQ(r.uEnd, c.read);
        EXPECT_EQ(r.f, c.f);
        EXPECT_EQ(r.fEnd, c.floatRead);
    }
}

// A fraction that lies above the halfway point of two doubles by a digit
// 4,000,000 places on rounds up, as the whole number does; without that digit
// it is the halfway point and rounds to the even double. Here the doubles are
// 1 + 2^-24 (itself halfway between the floats 1 and 1 + 2^-23, so it reads
// as the even float, 1) and the double above it (which reads as 1 + 2^-23).
TEST(Number, AHugeFractionRoundsAsTheWholeNumber)
{
    const std::string half = "1.00000005960464488641292746251565404236316680908203125";
    const std::string digits = half.substr(2);
    const struct {
        std::string text;
        f32 f;
    } rows[] = {
        {Repeated(half, 4000000, '0', ""), 1.0f},
        {Repeated(half, 4000000, '0', "1"), 1.0f + 0x1p-23f},
        {Repeated("-" + half, 4000000, '0', "1e0"), -1.0f - 0x1p-23f},
        {Repeated("0.00001" + digits, 4000000, '0', "1e5"), 1.0f + 0x1p-23f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text.substr(0, 60));
        const Read r(row.text, 10);
        EXPECT_EQ(r.f, row.f);
        EXPECT_EQ(r.fEnd, row.text.size());
    }
}

}  // namespace
