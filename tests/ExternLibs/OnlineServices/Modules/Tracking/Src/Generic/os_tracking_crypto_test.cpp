// The tracking cryptography over LibTomCrypt: RSA texts in 58-character
// pieces, AES with zero padding from the session IV, HMAC-SHA1 signatures.
#include "ExternLibs/OnlineServices/Modules/Tracking/Src/Generic/os_tracking_crypto.h"

#include <gtest/gtest.h>

#include "tests/ExternLibs/OnlineServices/Modules/Tracking/Src/Generic/os_tracking_test_seed.h"

#include <string>

namespace {

using namespace Os::Tracking;

std::string S(const Trov::String& o)
{
    // The length goes along because decoded blocks, MACs and cipher texts can hold zero bytes,
    // where a string built from the pointer alone would end early.
    return std::string(o.Text(), o.Length());
}


// Each test has the public key of another client to use as the server's.
class OsTrackingCrypto : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The seed source stays set until TearDown, so the key pairs made inside the test bodies
        // are seeded by it as well.
        setSeedSource(&os_test::CountingSeed);
        Crypto keyMaker;
        // The result is left unchecked: with an empty server key initialize answers false, yet it
        // still makes the client key pair, whose public half is read next.
        keyMaker.initialize(Trov::String(""));
        m_oPublicKey = keyMaker.getClientPublicKeyText();
        ASSERT_FALSE(m_oPublicKey.IsEmpty());
    }
    void TearDown() override { setSeedSource(nullptr); }
    Trov::String m_oPublicKey;
};

TEST_F(OsTrackingCrypto, PublicKeyIsTheDerRsaPublicKey)
{
    Trov::String der;
    ASSERT_TRUE(base64Decode(m_oPublicKey, &der));
    // For a 1024-bit key: 3 bytes of sequence header, 132 for the modulus (3 of header, a leading
    // zero, 128 of number) and 5 for a three-byte exponent, 140 in all.
    EXPECT_EQ(der.Length(), 140u);
}

TEST_F(OsTrackingCrypto, WithoutAServerKeyNothingIsEncrypted)
{
    Crypto crypto;
    EXPECT_FALSE(crypto.initialize(Trov::String("")));
    EXPECT_FALSE(crypto.hasServerKey());
    Trov::String body;
    EXPECT_FALSE(crypto.encryptForServer(Trov::String("key=x"), &body));
    Crypto bad;
    // The text is valid base64 of three bytes, so the refusal comes from reading those bytes as a
    // key and not from the base64 step.
    EXPECT_FALSE(bad.initialize(Trov::String("AAAA")));
    EXPECT_FALSE(bad.hasServerKey());
}

TEST_F(OsTrackingCrypto, RsaTextsGoInPiecesOf58Characters)
{
    Crypto crypto;
    ASSERT_TRUE(crypto.initialize(m_oPublicKey));
    // The block count is the length divided by 58, rounded up: 58 still fits one block, 59 needs a
    // second, and 117 is two full pieces and one character.
    const struct {
        u32 ulLength;
        u32 ulBlocks;
    } cases[] = {{1, 1}, {58, 1}, {59, 2}, {116, 2}, {117, 3}};
    for (const auto& c : cases) {
        const Trov::String plain(std::string(c.ulLength, 'p').c_str());
        Trov::String base64;
        ASSERT_TRUE(crypto.encryptForServer(plain, &base64));
        Trov::String blocks;
        ASSERT_TRUE(base64Decode(base64, &blocks));
        EXPECT_EQ(blocks.Length(), c.ulBlocks * RsaBlockSize) << c.ulLength;
    }
}

TEST_F(OsTrackingCrypto, DecryptionRoundTripsAndRefusesDamage)
{
    Crypto client;
    client.initialize(Trov::String(""));
    // A sender holding the client's public key.
    Crypto sender;
    ASSERT_TRUE(sender.initialize(client.getClientPublicKeyText()));
    // 134 characters make three pieces of 58, 58 and 18, so the round trip also covers joining the
    // pieces in order. The ending shows that the short last piece is not lost.
    const Trov::String text(std::string(130, 'k').append("=end").c_str());
    Trov::String base64;
    ASSERT_TRUE(sender.encryptForServer(text, &base64));
    Trov::String plain;
    ASSERT_TRUE(client.decryptForClient(base64, &plain));
    EXPECT_EQ(S(plain), S(text));

    Trov::String blocks;
    ASSERT_TRUE(base64Decode(base64, &blocks));
    std::string damaged = S(blocks);
    // Byte 5 lies in the first of three blocks. One bad block must fail the whole text, even
    // though the other two are intact.
    damaged[5] ^= 0x40;
    EXPECT_FALSE(client.decryptForClient(base64Encode(reinterpret_cast<const u8*>(damaged.data()),
                                                      static_cast<u32>(damaged.size())),
                                         &plain));
    EXPECT_FALSE(client.decryptForClient(
        base64Encode(reinterpret_cast<const u8*>(damaged.data()), static_cast<u32>(damaged.size() - 1)), &plain))
        << "a short block";
    EXPECT_FALSE(client.decryptForClient(Trov::String("***"), &plain));
    // A text encrypted for someone else.
    EXPECT_FALSE(sender.decryptForClient(base64, &plain));
}

TEST_F(OsTrackingCrypto, AesPadsWithZerosToWholeBlocksFromTheSessionIv)
{
    const u8 iv[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const u8 key[16] = {9};
    const Trov::String ivText = base64Encode(iv, 16);
    AesSession aes;
    ASSERT_TRUE(aes.start(ivText, base64Encode(key, 16)));
    // A text of exactly 16 characters gets no extra block, unlike PKCS#7 padding, which would add
    // a full one; 17 characters are filled up to 32 bytes. The padding therefore does not record
    // the text's length, and a reader has to cut at the zeros.
    const struct {
        u32 ulLength;
        u32 ulCipher;
    } cases[] = {{16, 16}, {17, 32}, {1, 16}};
    for (const auto& c : cases) {
        Trov::String base64;
        ASSERT_TRUE(aes.encryptText(Trov::String(std::string(c.ulLength, 'a').c_str()), ivText, &base64));
        Trov::String cipher;
        ASSERT_TRUE(base64Decode(base64, &cipher));
        EXPECT_EQ(cipher.Length(), c.ulCipher) << c.ulLength;
    }
    // Every message starts from the same IV: the same text gives the same
    // cipher text (the protocol's fixed IV).
    Trov::String a, b;
    ASSERT_TRUE(aes.encryptText(Trov::String("same"), ivText, &a));
    ASSERT_TRUE(aes.encryptText(Trov::String("same"), ivText, &b));
    EXPECT_EQ(S(a), S(b));
    EXPECT_FALSE(aes.encryptText(Trov::String("x"), base64Encode(iv, 8), &a)) << "an IV that is not one block";
    AesSession refused;
    // Both arguments are well-formed base64, so the refusals rest on the decoded sizes: an IV of 8
    // bytes, then a key of 5.
    EXPECT_FALSE(refused.start(base64Encode(iv, 8), base64Encode(key, 16)));
    EXPECT_FALSE(refused.start(ivText, base64Encode(key, 5)));
}

TEST_F(OsTrackingCrypto, SignatureIsBase64OfHmacSha1)
{
    Trov::String signature;
    // The HMAC-SHA1 test vector of RFC 2202, case 2.
    ASSERT_TRUE(signText(Trov::String("what do ya want for nothing?"), Trov::String("Jefe"), &signature));
    Trov::String mac;
    ASSERT_TRUE(base64Decode(signature, &mac));
    // 20 bytes are six groups of three and a rest of two, so seven groups of four characters, the
    // last one padded.
    EXPECT_EQ(signature.Length(), 28u);
    const u8 expected[] = {0xef, 0xfc, 0xdf, 0x6a, 0xe5, 0xeb, 0x2f, 0xa2, 0xd2, 0x74,
                           0x16, 0xd5, 0xf1, 0x84, 0xdf, 0x9c, 0x25, 0x9a, 0x7c, 0x79};
    EXPECT_EQ(S(mac), std::string(reinterpret_cast<const char*>(expected), 20));
    EXPECT_FALSE(signText(Trov::String("m"), Trov::String(""), &signature)) << "no key";
}

}  // namespace
