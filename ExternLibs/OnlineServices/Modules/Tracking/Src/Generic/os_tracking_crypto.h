#pragma once
// The cryptography of the tracking wire protocol, over LibTomCrypt with
// LibTomMath: the tracking system's random generator and RSA keys, the texts
// that RSA and AES turn into base64, and HMAC-SHA1 signatures.
// LibTomMath is the big-number back end; its descriptor is declared only
// when this is set.
#ifndef LTM_DESC
#define LTM_DESC
#endif
#include <tomcrypt.h>

#include "trov/core/trov_string.h"
#include "trov/core/trov_types.h"

namespace Os::Tracking {

// RSA works on 1024-bit keys; a text is cut into pieces that fit one block
// with PKCS #1 v1.5 padding and room to spare.
constexpr u32 RsaBlockSize = 128;
constexpr u32 RsaPieceSize = 58;

// Where the generator's seed comes from (the system's random source unless a
// test sets another); false when no seed can be had.
using SeedSource = bool (*)(u8* pucBytes, u32 ulCount);
void setSeedSource(SeedSource pfnSource);

class Crypto {
public:
    Crypto() = default;
    Crypto(const Crypto&) = delete;
    Crypto& operator=(const Crypto&) = delete;
    ~Crypto() { release(); }

    // Registers the algorithms, seeds the generator, makes the client key
    // pair and imports the server's public key (base64 of a DER RSA public
    // key). Each failure is logged; false when any step failed.
    bool initialize(const Trov::String& oServerKeyText);
    // Frees both keys and unregisters the algorithms.
    void release();

    const Trov::String& getClientPublicKeyText() const { return m_oClientPublicKeyText; }
    bool hasServerKey() const { return m_bServerKey; }

    // Base64 of the text cut in 58-character pieces, each one RSA block.
    bool encryptForServer(const Trov::String& oText, Trov::String* pBase64)
    {
        return m_bServerKey && rsaEncryptText(oText, &m_stServerKey, pBase64);
    }
    bool decryptForClient(const Trov::String& oBase64, Trov::String* pText) const
    {
        return m_bClientKey && rsaDecryptText(oBase64, &m_stClientKey, pText);
    }

    bool rsaEncryptText(const Trov::String& oText, rsa_key* pKey, Trov::String* pBase64);
    static bool rsaDecryptText(const Trov::String& oBase64, const rsa_key* pKey, Trov::String* pText);

private:
    bool m_bRandom = false;
    bool m_bClientKey = false;
    bool m_bServerKey = false;
    prng_state m_stRandom{};
    rsa_key m_stClientKey{};
    rsa_key m_stServerKey{};
    Trov::String m_oClientPublicKeyText;
};

// Registers what the protocol uses (idempotent) and selects the big-number
// back end; answers the indices LibTomCrypt gives them.
struct Algorithms {
    int m_iSha1;
    int m_iSha256;
    int m_iAes;
    int m_iFortuna;
};
Algorithms registerAlgorithms();

// Base64 both ways; false for a text that is not base64.
Trov::String base64Encode(const u8* pucData, u32 ulLength);
bool base64Decode(const Trov::String& oText, Trov::String* pBytes);

// Base64 of HMAC-SHA1 over the message keyed with the key text's bytes.
bool signText(const Trov::String& oMessage, const Trov::String& oKey, Trov::String* pSignature);

// A session's AES state in CBC mode.
class AesSession {
public:
    AesSession() = default;
    AesSession(const AesSession&) = delete;
    AesSession& operator=(const AesSession&) = delete;
    ~AesSession();

    // Base64 texts of the IV and the key; false when either does not decode
    // or AES refuses them.
    bool start(const Trov::String& oIvText, const Trov::String& oKeyText);
    // Every message starts again from the session's IV: the text zero-padded
    // to whole blocks, encrypted, as base64. False for an IV that is not one
    // block.
    bool encryptText(const Trov::String& oText, const Trov::String& oIvText, Trov::String* pBase64);

private:
    bool m_bStarted = false;
    symmetric_CBC m_stCbc{};
};

}  // namespace Os::Tracking
