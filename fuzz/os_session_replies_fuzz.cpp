// Arbitrary bytes as what the session server answers a tracking session: the
// base64 of RSA blocks decrypted with a fixed test key, the session keys text
// that a phase-2 reply carries (and the AES session it starts), and the
// Set-Cookie fields of a reply header. Nothing may read outside its input,
// and every answer must be bounded by it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ExternLibs/OnlineServices/Modules/Tracking/Src/Generic/os_tracking_crypto.h"
#include "ExternLibs/OnlineServices/Modules/Tracking/Src/Generic/os_tracking_wire.h"
#include "fuzz/fuzz_outcome.h"

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "os_session_replies_fuzz: %s\n", what);
    std::abort();
}

bool FixedSeed(u8* p, u32 n)
{
    for (u32 i = 0; i < n; ++i)
        p[i] = static_cast<u8>(0xA5 ^ i);
    return true;
}

// One key pair for the whole run, made from a fixed seed.
Os::Tracking::Crypto& TestKey()
{
    static Os::Tracking::Crypto* s_pCrypto = [] {
        Os::Tracking::setSeedSource(&FixedSeed);
        auto* crypto = new Os::Tracking::Crypto();
        // Its own public key as the "server" key: it can then also decrypt
        // what it encrypts.
        crypto->initialize(Trov::String(""));
        Os::Tracking::setSeedSource(nullptr);
        return crypto;
    }();
    return *s_pCrypto;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384)
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const Trov::String text(bytes.c_str());
    const u32 length = text.Length();

    Trov::String decoded;
    const bool bDecoded = Os::Tracking::base64Decode(text, &decoded);
    FuzzOutcome("base64", bDecoded, "not base64");
    if (bDecoded && decoded.Length() > length)
        Fail("base64 decoded to more than its text");

    Trov::String plain;
    const bool bPlain = TestKey().decryptForClient(text, &plain);
    FuzzOutcome("cipher text", bPlain, "does not decrypt");
    if (bPlain && plain.Length() > length)
        Fail("more plain text than cipher text");

    Os::Tracking::SessionKeys keys;
    const bool bKeys = Os::Tracking::readSessionKeys(text, &keys);
    FuzzOutcome("session keys", bKeys, "no session keys");
    if (bKeys) {
        if (keys.m_oServiceId.IsEmpty() || keys.m_oIv.IsEmpty() || keys.m_oKey.IsEmpty())
            Fail("session keys with an empty field");
        Os::Tracking::AesSession aes;
        Trov::String cipher;
        if (aes.start(keys.m_oIv, keys.m_oKey) && !aes.encryptText(text, keys.m_oIv, &cipher))
            Fail("a started AES session refused its own IV");
    }

    for (const Trov::String& cookie : Os::Tracking::readSetCookieFields(text))
        if (cookie.Length() > length)
            Fail("a cookie longer than the header");
    return 0;
}
