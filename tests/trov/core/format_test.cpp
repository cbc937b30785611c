/*
 * Checks printf-style formatting into a caller's buffer, and the option syntax inside device
 * paths. The variadic helpers F and Own pass their arguments to FormatList, which formats and
 * confirms that the returned length matches the text, and the table compares the results.
 * Truncation, size 0 and huge widths use raw buffers instead, because there the returned length is
 * larger than what was written.
 */
#include "trov/core/trov_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

// The result must fit the 512 bytes: a cut text would return more than strlen counts and fail the
// check. It consumes args, so callers do nothing but va_end afterwards.
std::string FormatList(const char* format, va_list args)
{
    char buffer[512];
    const u32 length = Trov::Format(buffer, sizeof buffer, format, args);
    // EXPECT is needed here, since a fatal ASSERT returns without a value and cannot stand in a
    // function that returns a string.
    EXPECT_EQ(length, std::strlen(buffer)) << format;
    return buffer;
}

// Formats into a roomy buffer and checks that the answer is the length.
std::string F(const char* format, ...) TROV_FORMAT_CHECK(1, 2);
std::string F(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatList(format, args);
    va_end(args);
    return text;
}

// The same without the compiler's printf checks, for the forms that are the
// library's own or that printf would refuse.
std::string Own(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatList(format, args);
    va_end(args);
    return text;
}

struct Case {
    std::string got;
    const char* expected;
};

TEST(Format, ConversionTable)
{
    // A typed null for the %s rows: a null string counts as empty, so "%5s" gives five spaces.
    const char* const kNull = nullptr;
    // Floating output differs from printf's: trailing zeros go and so does a zero before the
    // point, so 2.0 prints as "2" and 0.25 as ".25". Zero padding goes between the sign and the
    // digits: "%07.1f" of -2.5 is "-0002.5", seven characters. A negative "*" width means left
    // alignment, so -4 with 7 gives "7   ".
    const Case cases[] = {
        {F("%.2s", "abcdef"), "ab"},
        {Own("%5s", kNull), "     "},
        {F("%-4d", 7), "7   "},
        {F("%04d", -7), "-007"},
        {Own("[%s]", kNull), "[]"},
        {F("%.10s|", "abc"), "abc|"},
        {F("%-5s|", "ab"), "ab   |"},
        {Own("%05s", "ab"), "   ab"},  // "0" does not pad strings
        {F("%c%3c%-3c|", 'a', 'b', 'c'), "a  bc  |"},
        {Own("%%|%3%|%03%"), "%|  %|  %"},
        {F("%d %i %d", 0, -2147483647 - 1, INT_MAX), "0 -2147483648 2147483647"},
        {F("%+d % d %+d % d", 5, 5, -5, -5), "+5  5 -5 -5"},
        {F("%.3d|%.0d|%5.3d", 7, 0, -7), "007|| -007"},
        {F("%u %o %x %X", 4294967295u, 8u, 255u, 255u), "4294967295 10 ff FF"},
        {F("%#o %#x %#X %#x", 8u, 255u, 255u, 0u), "010 0xff 0XFF 0"},
        {F("%08X|%-8x|", 0xBEEFu, 0xBEEFu), "0000BEEF|beef    |"},
        {Own("%hd %hu %hhd", 65535, 65535, 255), "-1 65535 -1"},
        {F("%ld %lu %lld %llu", -1L, 1UL, LLONG_MIN, ULLONG_MAX),
         "-1 1 -9223372036854775808 18446744073709551615"},
        {F("%zu", size_t(123456789)), "123456789"},
        {F("%*d|%-*d|%*d|", 5, 42, 4, 7, -4, 7), "   42|7   |7   |"},
        {F("%.*s|", 3, "abcdef"), "abc|"},
        {F("%'d", 1000), "1000"},
        {F("%p", reinterpret_cast<void*>(0xAB12)), sizeof(void*) == 8 ? "000000000000AB12" : "0000AB12"},
        {F("%f|%.2f|%f", 1.5, 3.14159, 2.0), "1.5|3.14|2"},
        {F("%f", 0.25), ".25"},
        {F("%g|%G", 1.0 / 3.0, 2.5), ".33333333|2.5"},
        {F("%+f|%8.1f|%-6.1f|%07.1f", 1.25, -2.5, 2.5, -2.5), "+1.25|    -2.5|2.5   |-0002.5"},
        {Own("%y|%e|%n", 1.0), "y|e|n"},  // not conversions: written out, no argument taken
        {F("plain text"), "plain text"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST(Format, LongFormsReadLongArguments)
{
    // The capital forms take a long, so the L suffixes matter: where long is wider than int, a
    // plain int would be read at the wrong size. %O is octal, hence 8 prints as 10.
    EXPECT_EQ(Own("%D %U %O", -5L, 5UL, 8UL), "-5 5 10");
}

TEST(Format, TruncatesButCountsTheWholeText)
{
    char buffer[8];
    // The marker shows which bytes were left untouched.
    std::memset(buffer, '#', sizeof buffer);
    // Size 4 holds three characters and the terminator, while the answer counts all ten.
    EXPECT_EQ(Trov::FormatArgs(buffer, 4, "%s", "0123456789"), 10u);
    EXPECT_STREQ(buffer, "012");
    EXPECT_EQ(buffer[4], '#');  // nothing past the given size

    std::memset(buffer, '#', sizeof buffer);
    // Width 10 and the bar make 11; the three characters that fit are all padding.
    EXPECT_EQ(Trov::FormatArgs(buffer, 4, "%10d|", 5), 11u);
    EXPECT_STREQ(buffer, "   ");

    EXPECT_EQ(Trov::FormatArgs(buffer, 1, "abc"), 3u);
    EXPECT_EQ(buffer[0], '\0');
    // Size 0 writes nothing at all; the length still comes back.
    EXPECT_EQ(Trov::FormatArgs(nullptr, 0, "%d-%s", 12, "xy"), 5u);
}

TEST(Format, HugeWidthIsCountedWithoutWriting)
{
    char buffer[4];
    // The width goes through "*" as an int. Only three spaces and the terminator fit the four
    // bytes, yet the padding is counted in full.
    EXPECT_EQ(Trov::FormatArgs(buffer, sizeof buffer, "%*d", INT_MAX, 1), u32(INT_MAX));
    EXPECT_STREQ(buffer, "   ");
}

TEST(Format, StringPrecisionNeverReadsPastIt)
{
    // There is no terminator, so the precision alone must end the scan; a look at a fourth
    // character would leave the array.
    const char unterminated[3] = {'x', 'y', 'z'};
    EXPECT_EQ(F("%.3s", unterminated), "xyz");
}

TEST(DeviceOptionSyntax, ConstantsAndPathOptions)
{
    using S = Trov::DeviceOptionSyntax;
    EXPECT_EQ(S::OpenChar, '<');
    EXPECT_EQ(S::CloseChar, '>');
    EXPECT_STREQ(S::Assignment, "=");
    EXPECT_STREQ(S::Separator, ",");
    EXPECT_EQ(S::WOpenChar, u'<');
    EXPECT_EQ(S::WCloseChar, u'>');
    EXPECT_EQ(S::WAssignment[0], u'=');
    EXPECT_EQ(S::WSeparator[0], u',');

    char value[16];
    u32 timeout = 0;
    // The options stand between the angle brackets after the device name. The value of "mode" ends
    // at the comma, so only "fast" is copied.
    EXPECT_TRUE(Trov::GetPathOption("remote:<mode=fast,timeout=250>x.bin", S::ForPathOptions(), "mode", value,
                                    sizeof value));
    EXPECT_STREQ(value, "fast");
    // The number is read from the same block and ends at the closing bracket, before the file
    // name.
    EXPECT_TRUE(Trov::GetPathTimeout("remote:<mode=fast,timeout=250>x.bin", S::ForPathOptions(), &timeout));
    EXPECT_EQ(timeout, 250u);
}

}  // namespace
