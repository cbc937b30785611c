/*
 * Does the RSA, AES-CBC, base64 and HMAC-SHA1 work of the tracking messages through LibTomCrypt.
 * Crypto::initialize seeds a Fortuna generator first, because key generation and RSA encryption
 * draw from it; flags then record which parts exist, and release frees by them. Functions that
 * need a hash, cipher or generator call registerAlgorithms for its index. Binary data is held in
 * strings and measured by Length, and output parameters are written only at the end of a
 * successful run.
 */
#include "ExternLibs/OnlineServices/Modules/Tracking/Src/Generic/os_tracking_crypto.h"

#include <cstring>

#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_logger.h"
#include "platform/win32/win32_crypt.h"

#define OS_TRACKING_LOG(level, ...) OS_LOG("Tracking", level, __VA_ARGS__)

namespace Os::Tracking {

namespace {
constexpr u32 kSeedSize = 16;
constexpr u32 kDiscardSize = 1024;
// A DER public key with a 1024-bit modulus and exponent 65537 takes 3 + 132 + 5 = 140 bytes:
// sequence header, modulus with its sign byte, exponent.
constexpr u32 kMostPublicKeySize = 140;
constexpr u32 kMostServerKeySize = 143;
// 188 base64 characters decode to at most 188 / 4 * 3 = 141 bytes, so this limit is tighter than
// the one on the decoded size.
constexpr u32 kServerKeyTextSize = 188;
constexpr long kPublicExponent = 65537;

bool systemSeed(u8* pucBytes, u32 ulCount)
{
    HCRYPTPROV provider = 0;
    // CRYPT_VERIFYCONTEXT opens the provider without a stored key container, so none has to exist
    // for the user.
    if (!CryptAcquireContext(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT))
        return false;
    const bool ok = CryptGenRandom(provider, ulCount, pucBytes);
    CryptReleaseContext(provider, 0);
    return ok;
}

SeedSource s_pfnSeedSource = &systemSeed;

const u8* bytesOf(const Trov::String& o)
{
    return reinterpret_cast<const u8*>(o.Text());
}
}  // namespace

void setSeedSource(SeedSource pfnSource)
{
    // Null restores the system source. The pointer is read only in Crypto::initialize, so a change
    // affects later calls of that and no generator already running.
    s_pfnSeedSource = pfnSource ? pfnSource : &systemSeed;
}

Algorithms registerAlgorithms()
{
    // The RSA functions compute through ltc_mp, so it must be set before any of them runs.
    // Registering a descriptor again just finds its existing entry, which makes repeated calls
    // harmless.
    ltc_mp = ltm_desc;
    register_hash(&sha256_desc);
    register_hash(&sha1_desc);
    register_cipher(&rijndael_desc);
    register_prng(&fortuna_desc);
    return {find_hash("sha1"), find_hash("sha256"), find_cipher("rijndael"), find_prng("fortuna")};
}

Trov::String base64Encode(const u8* pucData, u32 ulLength)
{
    // Four characters per started group of three bytes, plus the terminator: 140 bytes give 4 * 47
    // + 1 = 189. The encoder sets size to the length without the terminator, here 188, and Mid
    // cuts to that.
    unsigned long size = 4 * ((ulLength + 2) / 3) + 1;
    Trov::String text;
    text.Resize(static_cast<u32>(size));
    if (base64_encode(pucData, ulLength, reinterpret_cast<unsigned char*>(text.GetWritable(0)), &size) != CRYPT_OK)
        return Trov::String();
    return text.Mid(0, static_cast<u32>(size));
}

bool base64Decode(const Trov::String& oText, Trov::String* pBytes)
{
    // An upper bound with three bytes to spare for a last incomplete group; the decoder sets size
    // to the real count.
    unsigned long size = oText.Length() / 4 * 3 + 3;
    Trov::String bytes;
    bytes.Resize(static_cast<u32>(size));
    if (base64_strict_decode(bytesOf(oText), oText.Length(), reinterpret_cast<unsigned char*>(bytes.GetWritable(0)),
                      &size) != CRYPT_OK)
        return false;
    *pBytes = bytes.Mid(0, static_cast<u32>(size));
    return true;
}

bool signText(const Trov::String& oMessage, const Trov::String& oKey, Trov::String* pSignature)
{
    const Algorithms algorithms = registerAlgorithms();
    // SHA-1 gives 20 bytes, so a signature is 28 base64 characters.
    u8 mac[20];
    unsigned long size = sizeof mac;
    // HMAC takes no empty key.
    if (oKey.IsEmpty() || hmac_memory(algorithms.m_iSha1, bytesOf(oKey), oKey.Length(), bytesOf(oMessage),
                                      oMessage.Length(), mac, &size) != CRYPT_OK)
        return false;
    *pSignature = base64Encode(mac, static_cast<u32>(size));
    return true;
}

bool Crypto::initialize(const Trov::String& oServerKeyText)
{
    const Algorithms algorithms = registerAlgorithms();
    // A failed step clears ok but does not end the function, so a bad server key still leaves a
    // usable client key and every failure gets its own log line.
    bool ok = true;

    u8 seed[kSeedSize];
    m_bRandom = s_pfnSeedSource(seed, kSeedSize) && fortuna_start(&m_stRandom) == CRYPT_OK;
    if (m_bRandom) {
        // Fortuna gives output only after entropy was added and fortuna_ready was called, in this
        // order.
        m_bRandom = fortuna_add_entropy(seed, kSeedSize, &m_stRandom) == CRYPT_OK &&
                    fortuna_ready(&m_stRandom) == CRYPT_OK;
        u8 discard[kDiscardSize];
        m_bRandom = m_bRandom && fortuna_read(discard, kDiscardSize, &m_stRandom) == kDiscardSize;
        // Undone here because release skips a generator whose flag is false.
        if (!m_bRandom)
            fortuna_done(&m_stRandom);
    }
    std::memset(seed, 0, sizeof seed);
    if (!m_bRandom) {
        OS_TRACKING_LOG(LOG_ERROR, "RSA initialization failed.");
        ok = false;
    }

    // LibTomCrypt takes the modulus size in bytes: 128 for 1024 bits.
    m_bClientKey = m_bRandom && rsa_make_key(&m_stRandom, algorithms.m_iFortuna, static_cast<int>(RsaBlockSize),
                                             kPublicExponent, &m_stClientKey) == CRYPT_OK;
    if (!m_bClientKey) {
        OS_TRACKING_LOG(LOG_ERROR, "RSA key generation failed.");
        ok = false;
    } else {
        u8 der[kMostPublicKeySize];
        unsigned long size = sizeof der;
        if (rsa_export(der, &size, PK_PUBLIC, &m_stClientKey) == CRYPT_OK) {
            m_oClientPublicKeyText = base64Encode(der, static_cast<u32>(size));
        } else {
            OS_TRACKING_LOG(LOG_ERROR, "RSA public key generation failed.");
            ok = false;
        }
    }

    Trov::String der;
    if (oServerKeyText.IsEmpty() || oServerKeyText.Length() > kServerKeyTextSize ||
        !base64Decode(oServerKeyText, &der) || der.Length() > kMostServerKeySize) {
        OS_TRACKING_LOG(LOG_ERROR, "RSA public key decoding failed.");
        ok = false;
    } else {
        m_bServerKey = rsa_import(bytesOf(der), der.Length(), &m_stServerKey) == CRYPT_OK;
        if (!m_bServerKey) {
            OS_TRACKING_LOG(LOG_ERROR, "RSA public key importing failed.");
            ok = false;
        }
    }
    return ok;
}

void Crypto::release()
{
    if (m_bClientKey)
        rsa_free(&m_stClientKey);
    if (m_bServerKey)
        rsa_free(&m_stServerKey);
    if (m_bRandom)
        fortuna_done(&m_stRandom);
    // Clearing the flags makes a second call harmless, as when the destructor follows an explicit
    // release.
    m_bClientKey = m_bServerKey = m_bRandom = false;
    m_oClientPublicKeyText.Release();
    // The algorithms stay registered: LibTomCrypt's tables are the process's,
    // and other users of them (a test's server) may still hold indices.
}

bool Crypto::rsaEncryptText(const Trov::String& oText, rsa_key* pKey, Trov::String* pBase64)
{
    // PKCS #1 v1.5 encryption padding consists of random bytes, so there is no encryption without
    // the generator.
    if (!m_bRandom)
        return false;
    const Algorithms algorithms = registerAlgorithms();
    // Rounded up: 130 characters make (130 + 57) / 58 = 3 pieces of 58, 58 and 14, thus 384 bytes
    // of blocks and 512 base64 characters. An empty text makes no piece.
    const u32 pieces = (oText.Length() + RsaPieceSize - 1) / RsaPieceSize;
    Trov::String blocks;
    blocks.Resize(pieces * RsaBlockSize);
    for (u32 i = 0; i < pieces; ++i) {
        const u32 first = i * RsaPieceSize;
        const u32 length = oText.Length() - first < RsaPieceSize ? oText.Length() - first : RsaPieceSize;
        unsigned long size = RsaBlockSize;
        if (rsa_encrypt_key_ex(bytesOf(oText) + first, length,
                               reinterpret_cast<unsigned char*>(blocks.GetWritable(i * RsaBlockSize)), &size,
                               nullptr, 0, &m_stRandom, algorithms.m_iFortuna, algorithms.m_iSha1, LTC_PKCS_1_V1_5,
                               pKey) != CRYPT_OK ||
            size != RsaBlockSize)
            return false;
    }
    *pBase64 = base64Encode(bytesOf(blocks), blocks.Length());
    return true;
}

bool Crypto::rsaDecryptText(const Trov::String& oBase64, const rsa_key* pKey, Trov::String* pText)
{
    const Algorithms algorithms = registerAlgorithms();
    Trov::String blocks;
    if (!base64Decode(oBase64, &blocks) || blocks.IsEmpty() || blocks.Length() % RsaBlockSize != 0)
        return false;
    Trov::String text;
    for (u32 first = 0; first < blocks.Length(); first += RsaBlockSize) {
        // The buffer holds one piece, so a block that carries more than 58 bytes fails to decrypt.
        u8 piece[RsaPieceSize];
        unsigned long size = sizeof piece;
        // The call can return CRYPT_OK and still report bad padding through valid, so both are
        // tested.
        int valid = 0;
        if (rsa_decrypt_key_ex(bytesOf(blocks) + first, RsaBlockSize, piece, &size, nullptr, 0, algorithms.m_iSha1,
                               LTC_PKCS_1_V1_5, &valid, const_cast<rsa_key*>(pKey)) != CRYPT_OK ||
            !valid)
            return false;
        u32 length = 0;
        // A zero byte ends the piece, so zero padding from the sender does not get into the text.
        while (length < size && piece[length] != 0)
            ++length;
        text.Append(reinterpret_cast<const char*>(piece), length);
    }
    *pText = text;
    return true;
}

AesSession::~AesSession()
{
    if (m_bStarted)
        cbc_done(&m_stCbc);
}

bool AesSession::start(const Trov::String& oIvText, const Trov::String& oKeyText)
{
    const Algorithms algorithms = registerAlgorithms();
    Trov::String iv;
    Trov::String key;
    // cbc_start takes no IV length and reads a full 16-byte block, so the length is checked here.
    // The key length is left to the cipher, which accepts 16, 24 or 32 bytes.
    if (!base64Decode(oIvText, &iv) || !base64Decode(oKeyText, &key) || iv.Length() != 16)
        return false;
    // The old state is freed only after the new texts have decoded, so a malformed text leaves a
    // running session as it was.
    if (m_bStarted)
        cbc_done(&m_stCbc);
    m_bStarted = cbc_start(algorithms.m_iAes, bytesOf(iv), bytesOf(key), static_cast<int>(key.Length()), 0,
                           &m_stCbc) == CRYPT_OK;
    return m_bStarted;
}

bool AesSession::encryptText(const Trov::String& oText, const Trov::String& oIvText, Trov::String* pBase64)
{
    Trov::String iv;
    // Setting the IV drops the chaining left by the previous message, so messages can be decrypted
    // independently of each other.
    if (!m_bStarted || !base64Decode(oIvText, &iv) || iv.Length() != 16 ||
        cbc_setiv(bytesOf(iv), iv.Length(), &m_stCbc) != CRYPT_OK)
        return false;
    // Rounded up to whole blocks: 20 characters become 32 bytes, while 16 stay 16 with no extra
    // padding block. An empty text stays empty and skips the cipher.
    const u32 length = (oText.Length() + 15) / 16 * 16;
    Trov::String plain;
    plain.Resize(length, '\0');
    if (!oText.IsEmpty())
        std::memcpy(plain.GetWritable(0), oText.Text(), oText.Length());
    Trov::String cipher;
    cipher.Resize(length, '\0');
    if (length && cbc_encrypt(bytesOf(plain), reinterpret_cast<unsigned char*>(cipher.GetWritable(0)), length,
                              &m_stCbc) != CRYPT_OK)
        return false;
    *pBase64 = base64Encode(bytesOf(cipher), cipher.Length());
    return true;
}

}  // namespace Os::Tracking
