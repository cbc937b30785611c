#pragma once
// The texts of the tracking wire protocol: form encoding, the two handshake
// requests to the session server, the tag post to the statistics server, the
// session keys text and the cookies of a reply header.
#include "trov/core/trov_array.h"
#include "trov/core/trov_string.h"
#include "trov/core/trov_types.h"

namespace Os::Tracking {

// The largest formatted piece of a request; a piece that would not fit makes
// the request fail rather than be cut.
constexpr u32 WorkBufferSize = 5120;

namespace UrlEncoder {
// Letters and digits stay; every other byte becomes "%" and two lower-case
// hexadecimal digits.
Trov::String encode(const Trov::String& oText);
// "%" and two characters become the byte of those hexadecimal digits; every
// other byte stays ("+" too).
Trov::String decode(const Trov::String& oText);
}  // namespace UrlEncoder

// The session keys text "sct=…&iv=…&key=…": the service id as it stands, the
// IV and signing key form-decoded. False unless all three are there and
// non-empty.
struct SessionKeys {
    Trov::String m_oServiceId;
    Trov::String m_oIv;
    Trov::String m_oKey;
};
bool readSessionKeys(const Trov::String& oText, SessionKeys* pKeys);

// The text of every "Set-Cookie" field of a reply header, in order.
Trov::Array<Trov::String> readSetCookieFields(const Trov::String& oHeader);

// The phase-2 plain text.
Trov::String buildPhase2Text(const Trov::String& oChallenge, const Trov::String& oProductType,
                             const Trov::String& oProductId, const Trov::String& oMachineId,
                             const Trov::String& oUserId);
// The plain text of a tag post; the tuid field only with a user-id update,
// a sequence number other than 0 and a user id.
Trov::String buildTagText(const Trov::String& oName, const Trov::String& oValue, s32 lSequence, u32 ulTimeOffset,
                          bool bUserIdUpdate, const Trov::String& oUserId);
// The form "svcid=…&body=…&sig=…" (the body and signature form-encoded; the
// service id as given).
Trov::String buildForm(const Trov::String& oServiceId, const Trov::String& oBody, const Trov::String& oSignature);

// False (logged) when a formatted piece of a request is longer than the
// work buffer holds with its terminator.
bool fitsWorkBuffer(const Trov::String& oPiece);

// A POST of the form to the path; the cookie field only when the cookie text
// is given (null: none). False when the header or the form does not fit the
// work buffer.
bool buildPost(const char* szPath, const Trov::String& oHost, const Trov::String* pCookie, const Trov::String& oForm,
               Trov::String* pRequest);

}  // namespace Os::Tracking
