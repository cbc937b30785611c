// The seed inputs of the session reply fuzz target (fuzz/corpus/
// os_session_replies_fuzz/seed-*.txt) past the first two are made here by
// the tracking protocol's own writers: base64 texts by its encoder, RSA
// texts by a sender holding the public key of the target's fixed key pair.
// The test checks that the saved seeds are what the writers make (with
// KOVA_WRITE_FUZZ_SEEDS set it writes them again); what each comes to is its
// row in fuzz/corpus/os_session_replies_fuzz.outcomes.
#include "ExternLibs/OnlineServices/Modules/Tracking/Src/Generic/os_tracking_crypto.h"
#include "tests/fuzz_seeds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Os::Tracking;

// The seed the target makes its key pair from (fuzz/os_session_replies_fuzz.cpp).
bool TargetSeed(u8* p, u32 n)
{
    for (u32 i = 0; i < n; ++i)
        p[i] = static_cast<u8>(0xA5 ^ i);
    return true;
}

KovaTools::Bytes BytesOf(const Trov::String& text)
{
    return KovaTools::Bytes(text.Text(), text.Text() + text.Length());
}

Trov::String Base64(const std::string& bytes)
{
    return base64Encode(reinterpret_cast<const u8*>(bytes.data()), static_cast<u32>(bytes.size()));
}

// RSA texts the target's key pair decrypts, and base64 texts that are not.
std::vector<KovaTools::Bytes> MakeSeeds(Crypto* pTargetKey)
{
    // The sender's padding comes from its own generator, seeded as the
    // target's: the same texts every time.
    Crypto sender;
    setSeedSource(&TargetSeed);
    const bool bSender = sender.initialize(pTargetKey->getClientPublicKeyText());
    setSeedSource(nullptr);
    EXPECT_TRUE(bSender);
    std::vector<KovaTools::Bytes> seeds;
    const auto Encrypted = [&](const std::string& text) {
        Trov::String cipher;
        EXPECT_TRUE(sender.encryptForServer(Trov::String(text.c_str()), &cipher));
        return cipher;
    };
    // One RSA block, and two (a text longer than one 58-character piece).
    seeds.push_back(BytesOf(Encrypted("sct=svc.1")));
    seeds.push_back(BytesOf(Encrypted("sct=svc.1&iv=AwEEAQUJAgYFAwUICQcJAw%3d%3d&key=AgcBCAIIAQgCCAQFCQAEBQ%3d%3d"
                                      "&next=phase2&time=1234567890")));
    // Whole blocks that are no RSA text of this key: the second block of a
    // good text changed in one byte; 128 bytes of a pattern.
    Trov::String blocks;
    EXPECT_TRUE(base64Decode(Encrypted("a text of two pieces, each of them fifty-eight characters or less"), &blocks));
    std::string changed(blocks.Text(), blocks.Length());
    changed[RsaBlockSize + 40] = static_cast<char>(changed[RsaBlockSize + 40] ^ 0x10);
    seeds.push_back(BytesOf(Base64(changed)));
    std::string pattern(RsaBlockSize, 0);
    for (u32 i = 0; i < RsaBlockSize; ++i)
        pattern[i] = static_cast<char>(i * 13 + 1);
    seeds.push_back(BytesOf(Base64(pattern)));
    // Base64 of what is not whole blocks: a good text cut after its first
    // block and 20 more bytes; a short text.
    seeds.push_back(BytesOf(Base64(changed.substr(0, RsaBlockSize + 20))));
    seeds.push_back(BytesOf(Base64("session")));
    // Base64 that its strict decoder refuses: a character outside the
    // alphabet; padding inside the text.
    std::string outside = Base64(pattern.substr(0, 30)).Text();
    outside[5] = '*';
    seeds.push_back(KovaTools::Bytes(outside.begin(), outside.end()));
    const std::string padded = std::string(Base64("ab").Text()) + Base64("cd").Text();
    seeds.push_back(KovaTools::Bytes(padded.begin(), padded.end()));
    return seeds;
}

class OsSessionReplySeeds : public ::testing::Test {
protected:
    void SetUp() override
    {
        setSeedSource(&TargetSeed);
        m_TargetKey.initialize(Trov::String(""));
        setSeedSource(nullptr);
    }
    Crypto m_TargetKey;
};

TEST_F(OsSessionReplySeeds, TheRsaTextsDecryptWithTheTargetsKey)
{
    const std::vector<KovaTools::Bytes> seeds = MakeSeeds(&m_TargetKey);
    ASSERT_EQ(seeds.size(), 8u);
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        SCOPED_TRACE(i);
        const Trov::String text(std::string(seeds[i].begin(), seeds[i].end()).c_str());
        Trov::String plain;
        EXPECT_EQ(m_TargetKey.decryptForClient(text, &plain), i < 2);
        Trov::String bytes;
        EXPECT_EQ(base64Decode(text, &bytes), i < 6);
    }
    Trov::String plain;
    const std::string first(seeds[0].begin(), seeds[0].end());
    ASSERT_TRUE(m_TargetKey.decryptForClient(Trov::String(first.c_str()), &plain));
    EXPECT_STREQ(plain.Text(), "sct=svc.1");
}

TEST_F(OsSessionReplySeeds, AreWhatTheWritersMake)
{
    // Seeds 00 and 01 are the two session texts written by hand (a reply
    // body and a reply header); the writers' seeds follow them.
    const std::vector<KovaTools::Bytes> seeds = MakeSeeds(&m_TargetKey);
    const bool write = std::getenv("KOVA_WRITE_FUZZ_SEEDS") != nullptr;
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        const std::string path = kova_test::FuzzSeedPath("os_session_replies_fuzz", i + 2, "txt");
        SCOPED_TRACE(path);
        if (write)
            ASSERT_TRUE(KovaTools::WriteFileBytes(path, seeds[i]));
        std::ifstream in(path, std::ios::binary);
        const KovaTools::Bytes saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(saved, seeds[i]);
    }
}

}  // namespace
