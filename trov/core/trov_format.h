#pragma once
// The core library's formatted-text engine, and the constants of the
// device-option syntax ("<name=value,name=value>") that devices read options
// out of paths with.
#include <cstdarg>

#include "trov/core/trov_text.h"
#include "trov/core/trov_types.h"

#if defined(__GNUC__)
#define TROV_FORMAT_CHECK(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define TROV_FORMAT_CHECK(fmt, first)
#endif

namespace Trov {

// Formats into the buffer, writing at most size - 1 characters and a
// terminating NUL when size > 0, and answers the length the whole text needs;
// it never fails, it truncates.
//
// After '%': flags ("-" left-justify, "0" zero-pad numbers, "+" always a sign,
// " " a space for positive numbers, "#" alternate form, "'" ignored), width
// and precision (digits, or "*" from the next int argument; a negative width
// means "-"), length ("h", "hh", "l", "ll", "z") and the conversion:
//   %  c  s      a percent sign, a character, a string (the precision limits
//                the characters taken; null prints as nothing); "0" does not
//                apply to them
//   d i  D       signed decimal (D: long)
//   o u x X      unsigned octal, decimal, hexadecimal (O, U: long forms)
//   p            a pointer in upper-case hexadecimal, all its digits
//   f            fixed notation, precision 6 by default
//   g G          fixed notation, precision 8 by default
// Floating values are written by the library's number conversion (DoubleToText),
// which drops trailing fraction zeros. Any other conversion character is
// written out itself and takes no argument ("e", "n" and the like included).
u32 Format(char* buffer, u32 size, const char* format, va_list args);
u32 FormatArgs(char* buffer, u32 size, const char* format, ...) TROV_FORMAT_CHECK(3, 4);

// The device-option syntax: an option list between the open and the close
// character, each option a name, the assignment and a value, options apart by
// the separator; every constant narrow and wide.
struct DeviceOptionSyntax {
    static constexpr char OpenChar = '<';
    static constexpr char CloseChar = '>';
    static constexpr const char* Assignment = "=";
    static constexpr const char* Separator = ",";
    static constexpr char16_t WOpenChar = u'<';
    static constexpr char16_t WCloseChar = u'>';
    static constexpr const char16_t* WAssignment = u"=";
    static constexpr const char16_t* WSeparator = u",";

    // The same constants in the form GetPathOption reads.
    static const PathOptionSyntax& ForPathOptions();
};

}  // namespace Trov
