// UTF-8 and UTF-16 conversion for the stand-in's wide-string calls.
#include "platform/win32/win32_internal.h"

namespace {

// Next code point of a UTF-8 text; malformed bytes give U+FFFD one by one.
u32 NextCodePoint(const unsigned char*& p)
{
    // A zero byte must not be passed in: the pointer moves past the lead byte before any test, so
    // the caller checks for the terminator first.
    const u32 lead = *p++;
    if (lead < 0x80)
        return lead;
    int extra;
    u32 cp;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
    } else {
        return 0xFFFD;
    }
    for (int i = 0; i < extra; ++i) {
        // A byte that does not continue the sequence is left unread, so it starts the next code
        // point, and a terminator in the middle of a sequence still ends the caller's loop.
        if ((*p & 0xC0) != 0x80)
            return 0xFFFD;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x02 to 0x82 to 0x20AC.
        cp = (cp << 6) | (*p++ & 0x3F);
    }
    return cp > 0x10FFFF ? 0xFFFD : cp;
}

}  // namespace

// Returns the units written without the terminator, or 0xFFFFFFFF when there is no buffer or the
// text does not fit. A null text converts as an empty one.
u32 W32_fn_ulUtf8ToUtf16(const char* text, WCHAR* out, u32 capacity)
{
    if (!out || capacity == 0)
        return 0xFFFFFFFFu;
    u32 n = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*p) {
        const u32 cp = NextCodePoint(p);
        const u32 units = cp >= 0x10000 ? 2 : 1;
        // The extra one keeps room for the terminator: with capacity 3, two plain letters fit and
        // a third fails. Testing both units of a pair together means a cut never splits it.
        if (n + units + 1 > capacity) {
            out[n] = 0;
            return 0xFFFFFFFFu;
        }
        if (units == 2) {
            out[n++] = static_cast<WCHAR>(0xD800 + ((cp - 0x10000) >> 10));
            out[n++] = static_cast<WCHAR>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out[n++] = static_cast<WCHAR>(cp);
        }
    }
    out[n] = 0;
    return n;
}

std::string W32_fn_oUtf16ToUtf8(const WCHAR* text)
{
    std::string out;
    if (!text)
        return out;
    for (const WCHAR* p = text; *p; ++p) {
        u32 cp = *p;
        // As *p is not zero, p[1] is at worst the terminator, which fails the range test.
        if (cp >= 0xD800 && cp <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}
