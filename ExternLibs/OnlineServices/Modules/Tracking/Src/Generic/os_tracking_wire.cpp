/*
 * Turns values into the texts a session sends and picks apart the ones it receives, without any
 * state of its own. On the way out, the plain texts are built first; the caller encrypts and signs
 * them, buildForm wraps the result, and buildPost adds the HTTP header and checks the size. On the
 * way in, readSessionKeys splits the decrypted handshake reply and readSetCookieFields collects
 * cookies from the header. Both directions rest on the percent coding of UrlEncoder.
 */
#include "ExternLibs/OnlineServices/Modules/Tracking/Src/Generic/os_tracking_wire.h"

#include <cstring>

#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_logger.h"
#include "trov/core/trov_text.h"

namespace Os::Tracking {

namespace {
bool isAlphanumeric(u8 c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

u32 hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<u32>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<u32>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<u32>(c - 'A' + 10);
    // Marks a character that is not a hexadecimal digit; decode() masks the value with 15, so
    // there it counts as 0.
    return 16;
}

// The text after the marker up to the stop character (the end when stop is
// 0). False when the marker, or a stop that is asked for, is missing.
bool field(const char* szText, const char* szMarker, char cStop, Trov::String* pValue)
{
    // Takes the first occurrence of the marker. In "sct=ab&iv=%01&key=cd", "iv=" with stop "&"
    // gives "%01", and "key=" with stop 0 gives "cd".
    const char* start = std::strstr(szText, szMarker);
    if (!start)
        return false;
    start += std::strlen(szMarker);
    const char* end = cStop ? std::strchr(start, cStop) : start + std::strlen(start);
    if (!end)
        return false;
    pValue->Assign(start, static_cast<u32>(end - start));
    return true;
}

const char* findNoCase(const char* szText, const char* szWord)
{
    const size_t n = std::strlen(szWord);
    for (const char* p = szText; *p; ++p) {
        size_t i = 0;
        // Setting bit 0x20 folds the case of letters and leaves "-" as it is. The test of p[i]
        // keeps the comparison from running past the end of the text.
        while (i < n && p[i] && (p[i] | 0x20) == (szWord[i] | 0x20))
            ++i;
        if (i == n)
            return p;
    }
    return nullptr;
}
}  // namespace

namespace UrlEncoder {

Trov::String encode(const Trov::String& oText)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    Trov::String out;
    for (u32 i = 0; i < oText.Length(); ++i) {
        // Unsigned, so that bytes from 0x80 up give valid indexes into kDigits: 0xE9 becomes
        // "%e9".
        const u8 c = static_cast<u8>(oText.Text()[i]);
        if (isAlphanumeric(c)) {
            out.Append(reinterpret_cast<const char*>(&c), 1);
        } else {
            const char escaped[3] = {'%', kDigits[c >> 4], kDigits[c & 15]};
            out.Append(escaped, 3);
        }
    }
    return out;
}

Trov::String decode(const Trov::String& oText)
{
    Trov::String out;
    const char* p = oText.Text();
    const u32 length = oText.Length();
    for (u32 i = 0; i < length; ++i) {
        // Two characters must follow the "%". In "ab%4" just one does (length 4, i 2), so the "%"
        // and the "4" are copied as they stand.
        if (p[i] == '%' && length - i > 2) {
            const char c = static_cast<char>(((hexValue(p[i + 1]) & 15) << 4) | (hexValue(p[i + 2]) & 15));
            out.Append(&c, 1);
            i += 2;
        } else {
            out.Append(p + i, 1);
        }
    }
    return out;
}

}  // namespace UrlEncoder

bool readSessionKeys(const Trov::String& oText, SessionKeys* pKeys)
{
    SessionKeys keys;
    Trov::String iv;
    Trov::String key;
    // The key is read to the end of the text, so it has to be the last field; the other two need
    // an "&" after them.
    if (!field(oText.Text(), "sct=", '&', &keys.m_oServiceId) || !field(oText.Text(), "iv=", '&', &iv) ||
        !field(oText.Text(), "key=", 0, &key))
        return false;
    keys.m_oIv = UrlEncoder::decode(iv);
    keys.m_oKey = UrlEncoder::decode(key);
    if (keys.m_oServiceId.IsEmpty() || keys.m_oIv.IsEmpty() || keys.m_oKey.IsEmpty())
        return false;
    *pKeys = keys;
    return true;
}

Trov::Array<Trov::String> readSetCookieFields(const Trov::String& oHeader)
{
    Trov::Array<Trov::String> fields;
    const char* p = oHeader.Text();
    while ((p = findNoCase(p, "Set-Cookie")) != nullptr) {
        const char* colon = std::strchr(p, ':');
        // Stops when nothing follows the colon, as skipping two characters would then pass the
        // terminator.
        if (!colon || colon[1] == '\0')
            break;
        // Skips the colon and the one character after it, normally a space: "Set-Cookie: a=1"
        // gives "a=1".
        const char* start = colon + 2;
        const char* end = std::strstr(start, "\r\n");
        if (!end)
            end = start + std::strlen(start);
        fields.Append(Trov::String(start, static_cast<u32>(end - start)));
        p = end;
    }
    return fields;
}

Trov::String buildPhase2Text(const Trov::String& oChallenge, const Trov::String& oProductType,
                             const Trov::String& oProductId, const Trov::String& oMachineId,
                             const Trov::String& oUserId)
{
    Trov::String text("chg=");
    text.Append(UrlEncoder::encode(oChallenge));
    text.Append("&plf=PC&tag=");
    text.Append(UrlEncoder::encode(oProductType));
    // An encoded "." joins product type and id, in the same lower-case form that encode() writes.
    text.Append("%2e");
    text.Append(UrlEncoder::encode(oProductId));
    text.Append("&mid=");
    text.Append(UrlEncoder::encode(oMachineId));
    text.Append("&tuid=");
    text.Append(oUserId);
    text.Append("&ver=");
    text.Append(UrlEncoder::encode(Trov::String("3.0.0")));
    return text;
}

// Name "lvl", value "a b", sequence 3 and offset 2500 give "tag=lvl&value=a%20b&seqno=3&dt=2500".
Trov::String buildTagText(const Trov::String& oName, const Trov::String& oValue, s32 lSequence, u32 ulTimeOffset,
                          bool bUserIdUpdate, const Trov::String& oUserId)
{
    Trov::String text("tag=");
    text.Append(UrlEncoder::encode(oName));
    text.Append("&value=");
    text.Append(UrlEncoder::encode(oValue));
    text.Append(formatText("&seqno=%d&dt=%u", lSequence, ulTimeOffset));
    if (bUserIdUpdate && lSequence != 0 && !oUserId.IsEmpty()) {
        text.Append("&tuid=");
        text.Append(UrlEncoder::encode(oUserId));
    }
    return text;
}

Trov::String buildForm(const Trov::String& oServiceId, const Trov::String& oBody, const Trov::String& oSignature)
{
    Trov::String form("svcid=");
    // Must arrive encoded where it needs to be; encoding it again here would turn each "%" into
    // "%25".
    form.Append(oServiceId);
    form.Append("&body=");
    form.Append(UrlEncoder::encode(oBody));
    form.Append("&sig=");
    form.Append(UrlEncoder::encode(oSignature));
    return form;
}

bool fitsWorkBuffer(const Trov::String& oPiece)
{
    // One byte is left for the terminator: 5119 bytes fit, 5120 do not.
    if (oPiece.Length() < WorkBufferSize)
        return true;
    OS_LOG("Tracking", LOG_ERROR, "Failed to write data to buffer (%d)", static_cast<s32>(oPiece.Length()));
    return false;
}

bool buildPost(const char* szPath, const Trov::String& oHost, const Trov::String* pCookie, const Trov::String& oForm,
               Trov::String* pRequest)
{
    Trov::String header = formatText("POST %s HTTP/1.1\r\nHost: %s\r\nContent-Type: application/x-www-form-urlencoded; "
                                     "charset=ISO-8859-1\r\n",
                                     szPath, oHost.Text());
    // The pointer decides, not the text: an empty cookie text still adds the field.
    if (pCookie)
        header.Append(formatText("Cookie: %s\r\n", pCookie->Text()));
    header.Append(formatText("Content-Length: %u\r\n\r\n", oForm.Length()));
    // Header and form are measured separately, so the whole request may exceed WorkBufferSize. The
    // form counts after encoding, where an escaped byte takes three: 2000 such bytes become 6000
    // and fail. On failure, pRequest is left untouched.
    if (!fitsWorkBuffer(header) || !fitsWorkBuffer(oForm))
        return false;
    *pRequest = header;
    pRequest->Append(oForm);
    return true;
}

}  // namespace Os::Tracking
