/*
 * Stores saved games as single files in the user's folder: a fixed-size little-endian header, then
 * the payload, then a PNG thumbnail. The caller owns the list: enumeration fills it from the
 * headers found on disk, and the write, read and delete calls address saves by their index in it.
 * A write puts the complete new file in place before the replaced one is removed, and a read that
 * fills a payload buffer succeeds only after the checksum matches. Clock, disk query and write
 * steps can be replaced through shared hooks, while the folder path and the thumbnail are cached
 * and shared.
 */
#include "engine/foundation/sav_save_file.h"

#include "engine/foundation/eng_crc.h"
#include "engine/foundation/sav_common.h"
#include "platform/win32/win32_registry.h"
#include "trov/core/trov_bytes.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"
#include "trov/core/trov_system.h"
#include "trov/core/trov_text.h"
#include "trov/filesystem/trov_host_file.h"

#include <png.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

// The cleanup in SAV_fn_lEnumerateSaves spells this extension out again together with the
// temporary suffix, so the two must change together.
constexpr char kExtension[] = ".VarnSavedGame";
// The temporary file of a write never ends in the extension, so it is never listed.
constexpr u32 kExtensionLength = sizeof kExtension - 1;
constexpr u32 kTempSuffixLength = sizeof Trov::AtomicWriteSuffix - 1;
// "YYYY-MM-DD HHhMMmSSs " in front of the name.
constexpr u32 kDatePartLength = 20;
// The longest numbering: " (%08X%04X%04X)".
constexpr u32 kNumberingLength = 19;
// Windows paths hold 260 UTF-16 characters with the terminator; Linux file
// names hold 255 bytes.
constexpr u32 kMaxPathUnits = 259;
constexpr u32 kMaxNameBytes = 255;

// The game's identifier, the same in every file we write and read.
constexpr u8 kGameId[16] = {0x47, 0x2A, 0x1C, 0x6D, 0xB5, 0x93, 0x0F, 0x4E,
                            0x8A, 0x52, 0x17, 0xC4, 0x3E, 0x9B, 0x60, 0xD1};
// Written into the header but not compared when reading: kGameId alone decides whether a file
// belongs to this game.
constexpr char16_t kGameName[] = u"Varn Pelmora";

// Header offsets.
constexpr u32 kOffVersion = 4;
// The newest header this engine writes and reads; a newer one may place its
// fields elsewhere.
constexpr u32 kHeaderVersion = 1;
// Written for the file format; the reader here does not look at it.
constexpr u32 kOffMediaSize = 8;
constexpr u32 kOffThumbOffset = 12;
constexpr u32 kOffThumbSize = 20;
constexpr u32 kOffGameId = 24;
// Each text field takes 2048 bytes, 1024 UTF-16 units with the terminator: 40 + 2048 = 2088. The
// gap between the save name and the comment holds one more such field, from 4136 to 6184, for the
// level name.
constexpr u32 kOffGameName = 40;
constexpr u32 kOffSaveName = 2088;
constexpr u32 kOffComment = 6184;
constexpr u32 kOffPayloadCount = 8232;
constexpr u32 kOffPayloadCrc = 8236;
constexpr u32 kOffPayloadSize = 8240;
// The year takes two bytes and month, day, hour, minute and second one each, so the tag lands at
// 8244 + 7 = 8251 and the values at 8255. Both are unaligned, which is why the fields go through
// the byte-wise read and write helpers instead of a struct laid over the bytes.
constexpr u32 kOffYear = 8244;
constexpr u32 kOffTag = 8251;
constexpr u32 kOffValues = 8255;

// A null member means the system's own behaviour, so the zeroed start state runs without hooks.
SAV_st_FileHooks g_stHooks = {};

// Guards both the cached folder path and the flag that says whether it is filled in.
std::mutex g_oFolderLock;
char g_szUserFolder[SAV_C_ulPathBytes];
bool g_bUserFolderKnown = false;

// Either output may be null. Both are made from one reading of the clock, so UTC and local time
// name the same second, and an output whose conversion fails is left as the caller set it.
void vSystemTime(SAV_st_DateTime* pUtc, SAV_st_DateTime* pLocal)
{
    const s64 llNow = static_cast<s64>(std::time(nullptr));
    auto vFill = [](const Trov::CalendarTime& stTime, SAV_st_DateTime* p) {
        p->m_uwYear = stTime.m_uwYear;
        p->m_uwMonth = stTime.m_uwMonth;
        p->m_uwDay = stTime.m_uwDay;
        p->m_uwHour = stTime.m_uwHour;
        p->m_uwMinute = stTime.m_uwMinute;
        p->m_uwSecond = stTime.m_uwSecond;
    };
    Trov::CalendarTime stTime;
    if (pUtc && Trov::GetCalendarTime(llNow, false, &stTime))
        vFill(stTime, pUtc);
    if (pLocal && Trov::GetCalendarTime(llNow, true, &stTime))
        vFill(stTime, pLocal);
}

void vNow(SAV_st_DateTime* pUtc, SAV_st_DateTime* pLocal)
{
    // Starting from a valid date means that a failed conversion still leaves 1970-01-01 in the
    // header and the file name instead of uninitialised numbers.
    SAV_st_DateTime stUtc = {1970, 1, 1, 0, 0, 0};
    SAV_st_DateTime stLocal = stUtc;
    (g_stHooks.m_pfnGetTime ? g_stHooks.m_pfnGetTime : vSystemTime)(&stUtc, &stLocal);
    if (pUtc)
        *pUtc = stUtc;
    if (pLocal)
        *pLocal = stLocal;
}

// Reports progress to the hook, if one is set. The piece index carries meaning for
// SAV_e_WriteStep_PieceWritten; the other steps leave it at 0.
void vStep(SAV_e_WriteStep eStep, u32 ulPiece = 0)
{
    if (g_stHooks.m_pfnWriteStep)
        g_stHooks.m_pfnWriteStep(eStep, ulPiece);
}

// A false result means the sizes are unknown, and SAV_fn_lCheckFreeSpace then fails instead of
// using them.
bool bQueryDisk(const char* szFolder, u64* pullCluster, u64* pullFree)
{
    if (g_stHooks.m_pfnQueryDisk)
        return g_stHooks.m_pfnQueryDisk(szFolder, pullCluster, pullFree);
    return Trov::GetHostDiskSpace(szFolder, pullCluster, pullFree);
}

// Listing, writing and the free-space check call this first, so they also work before the first
// save has ever been made. Mode 0700 keeps the folder to its owner.
bool bCreateUserFolder()
{
    return Trov::MakeHostFolder(SAV_fn_pszGetUserFolder(), 0700);
}

// The write steps of the host's atomic write, as the hooks know them.
void vAtomicWriteStep(void*, u32 ulStep, u32 ulPiece)
{
    switch (ulStep) {
    case Trov::AtomicWriteTempCreated:
        vStep(SAV_e_WriteStep_TempCreated);
        break;
    case Trov::AtomicWritePieceWritten:
        vStep(SAV_e_WriteStep_PieceWritten, ulPiece);
        break;
    case Trov::AtomicWriteFlushed:
        vStep(SAV_e_WriteStep_Flushed);
        break;
    case Trov::AtomicWriteRenamed:
        vStep(SAV_e_WriteStep_Renamed);
        break;
    default:
        break;
    }
}

// Clearing the whole field first supplies the terminator and makes the unused tail zero, so no
// stray memory reaches the file. A null text gives an empty field.
void vPutText(u8* pField, const char16_t* pwsz)
{
    std::memset(pField, 0, SAV_C_ulHeaderTextLength * 2);
    // A longer text is cut at 1023 characters; the field keeps its terminator.
    for (u32 i = 0; pwsz && pwsz[i] && i < SAV_C_ulHeaderTextLength - 1; ++i)
        Trov::WriteU16Le(pField + 2 * i, static_cast<u16>(pwsz[i]));
}

// Appends one code point as UTF-8 when it fits; false otherwise.
bool bPutUtf8(u32 ulCode, char* sz, u32* pulBytes, u32 ulMaxBytes)
{
    // The bytes are built here first and copied only when all of them fit, so a character is never
    // cut in the middle. For example 0xE9 becomes C3 A9 and 0x20AC becomes E2 82 AC.
    char ac[4];
    u32 n;
    if (ulCode < 0x80) {
        ac[0] = static_cast<char>(ulCode);
        n = 1;
    } else if (ulCode < 0x800) {
        ac[0] = static_cast<char>(0xC0 | (ulCode >> 6));
        ac[1] = static_cast<char>(0x80 | (ulCode & 0x3F));
        n = 2;
    } else if (ulCode < 0x10000) {
        ac[0] = static_cast<char>(0xE0 | (ulCode >> 12));
        ac[1] = static_cast<char>(0x80 | ((ulCode >> 6) & 0x3F));
        ac[2] = static_cast<char>(0x80 | (ulCode & 0x3F));
        n = 3;
    } else {
        ac[0] = static_cast<char>(0xF0 | (ulCode >> 18));
        ac[1] = static_cast<char>(0x80 | ((ulCode >> 12) & 0x3F));
        ac[2] = static_cast<char>(0x80 | ((ulCode >> 6) & 0x3F));
        ac[3] = static_cast<char>(0x80 | (ulCode & 0x3F));
        n = 4;
    }
    if (*pulBytes + n > ulMaxBytes)
        return false;
    std::memcpy(sz + *pulBytes, ac, n);
    *pulBytes += n;
    return true;
}

// The length test comes first: without it a name shorter than the ending would make the pointer
// start before the name.
bool bEndsWith(const char* sz, u32 ulLength, const char* szEnd, u32 ulEndLength)
{
    return ulLength >= ulEndLength && Trov::StrICmp(sz + ulLength - ulEndLength, szEnd) == 0;
}

SAV_st_SaveListEntry* pEntries(const ENG_st_Array* pList)
{
    return ENG_fn_pArrayData<SAV_st_SaveListEntry>(pList);
}

// The sign is tested before the cast, since -1 would otherwise turn into a huge unsigned index.
bool bIndexInside(const ENG_st_Array* pList, s32 lIndex)
{
    return lIndex >= 0 && static_cast<u32>(lIndex) < pList->m_ulCount;
}

// The list keeps only what it needs from the header: the path to reach the file again, the UTC
// time, the values and the tag. Enumeration and writing both build their entries here, so a fresh
// save looks the same as one found on disk.
void vMakeEntry(const SAV_st_SaveFileHeader& stHeader, SAV_st_SaveListEntry* pEntry)
{
    std::memcpy(pEntry->m_szPath, stHeader.m_szPath, sizeof pEntry->m_szPath);
    pEntry->m_auwTime[0] = stHeader.m_stTime.m_uwYear;
    pEntry->m_auwTime[1] = stHeader.m_stTime.m_uwMonth;
    pEntry->m_auwTime[2] = stHeader.m_stTime.m_uwDay;
    pEntry->m_auwTime[3] = stHeader.m_stTime.m_uwHour;
    pEntry->m_auwTime[4] = stHeader.m_stTime.m_uwMinute;
    pEntry->m_auwTime[5] = stHeader.m_stTime.m_uwSecond;
    std::memcpy(pEntry->m_aulValues, stHeader.m_aulValues, sizeof pEntry->m_aulValues);
    pEntry->m_ulTag = stHeader.m_ulTag;
}

// Small pseudo-random numbers for the last-resort file name.
u32 ulNextRandom()
{
    // The seed is fixed, so each run gives the same sequence; the tick count beside it in the file
    // name is what differs between runs. The result has 15 bits and so fits the four hex digits it
    // is printed with.
    static u32 s_ul = 0x2545F491u;
    s_ul = s_ul * 1103515245u + 12345u;
    return (s_ul >> 16) & 0x7FFF;
}

// Whether a candidate path fits and names no file yet.
bool bFreePath(int iLength, const char* szPath)
{
    // snprintf returns the length the whole text would have needed, so a value at or above the
    // buffer size means the path was cut. Such a path must not be probed, because it names a
    // different file.
    return iLength > 0 && static_cast<u32>(iLength) < SAV_C_ulPathBytes &&
           Trov::GetHostEntryInfo(szPath).m_ulKind == Trov::HostEntryMissing;
}

// The first free file name for a base name; false when none fits.
bool bFindFreeName(const char* szBase, char* szPath)
{
    // The first try has no number and the second is " (2)", so two saves made in the same second
    // under one name become "name" and "name (2)". Each try asks the disk, which also notices
    // files that are not in the list.
    for (u32 i = 1; i <= 9998; ++i) {
        const int iLength = i == 1 ? std::snprintf(szPath, SAV_C_ulPathBytes, "%s%s", szBase, kExtension)
                                   : std::snprintf(szPath, SAV_C_ulPathBytes, "%s (%u)%s", szBase, i, kExtension);
        if (bFreePath(iLength, szPath))
            return true;
    }
    // With all the plain numbers taken, one name from the clock and two random numbers is tried,
    // and a clash there counts as failure.
    const u32 ulTicks = static_cast<u32>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
    const u32 ulFirst = ulNextRandom();
    const u32 ulSecond = ulNextRandom();
    return bFreePath(std::snprintf(szPath, SAV_C_ulPathBytes, "%s (%08X%04X%04X)%s", szBase, ulTicks, ulFirst,
                                   ulSecond, kExtension),
                     szPath);
}

// Returns a PNG in memory that the caller owns, or null when encoding or allocation fails, in
// which case the size is not set.
u8* pMakeThumbnail(u32* pulSize)
{
    // The title card: a dusk gradient with a pale band, 64 x 36 pixels.
    constexpr u32 kWidth = 64;
    constexpr u32 kHeight = 36;
    // The pixels are static to keep almost 7 KB (64 x 36 x 3 = 6912 bytes) off the stack. Sharing
    // them is fine because SAV_fn_vLoadTitleResource runs this function once.
    static u8 s_aucPixels[kWidth * kHeight * 3];
    for (u32 y = 0; y < kHeight; ++y) {
        for (u32 x = 0; x < kWidth; ++x) {
            u8* p = s_aucPixels + (y * kWidth + x) * 3;
            // Rows 15 to 20 form the band, with 15 rows above and 15 below. The gradients stay
            // within a byte: in the last row, y = 35, red is 40 + 140 = 180 and blue 120 + 105 =
            // 225, and green ends at 30 + 63 = 93.
            const bool bBand = y >= 15 && y < 21;
            p[0] = static_cast<u8>(bBand ? 230 : 40 + y * 4);
            p[1] = static_cast<u8>(bBand ? 220 : 30 + x);
            p[2] = static_cast<u8>(bBand ? 200 : 120 + y * 3);
        }
    }
    png_image stImage;
    std::memset(&stImage, 0, sizeof stImage);
    stImage.version = PNG_IMAGE_VERSION;
    stImage.width = kWidth;
    stImage.height = kHeight;
    stImage.format = PNG_FORMAT_RGB;
    png_alloc_size_t ulSize = 0;
    // With no buffer given, libpng only works out the encoded size; the second call below writes
    // into a block of exactly that size. The row stride of 0 stands for tightly packed rows.
    if (!png_image_write_to_memory(&stImage, nullptr, &ulSize, 0, s_aucPixels, 0, nullptr) || ulSize == 0)
        return nullptr;
    u8* pData = static_cast<u8*>(ENG_fn_pAlignedAlloc16(static_cast<u32>(ulSize)));
    if (!pData)
        return nullptr;
    if (!png_image_write_to_memory(&stImage, pData, &ulSize, 0, s_aucPixels, 0, nullptr)) {
        ENG_fn_vAlignedFree16(pData);
        return nullptr;
    }
    *pulSize = static_cast<u32>(ulSize);
    return pData;
}

}  // namespace

// Writes the pieces one after another as the file's whole content. The atomic write reports its
// steps through vAtomicWriteStep, so the hooks see each stage. On failure the reason goes to the
// log and the caller learns only false.
bool SAV_fn_bReplaceFile(const char* szPath, const SAV_st_Piece* pPieces, u32 ulCount)
{
    // Save paths are held in SAV_C_ulPathBytes; a longer one names no save.
    if (!szPath || std::strlen(szPath) >= SAV_C_ulPathBytes) {
        Trov::LogF(Trov::LogError, "kova: a save was not written: its path is longer than %u bytes\n",
                   SAV_C_ulPathBytes - 1);
        return false;
    }
    if (Trov::WriteFileAtomically(szPath, pPieces, ulCount, &vAtomicWriteStep, nullptr))
        return true;
    // Every save, local or not, is written here: the one place to say why.
    Trov::LogF(Trov::LogError, "kova: the save %s was not written (%s); what was there before is kept\n", szPath,
               std::strerror(errno));
    return false;
}

// The hooks are copied, so the caller's struct need not outlive the call. Null restores the
// system's behaviour.
void SAV_fn_vSetFileHooks(const SAV_st_FileHooks* pHooks)
{
    g_stHooks = pHooks ? *pHooks : SAV_st_FileHooks{};
}

// Looks the folder up once and then answers from the cache. The result ends in a slash because
// callers append the file name directly. It points at the shared buffer, which is filled again by
// the first call after SAV_fn_vForgetUserFolder, so don't keep it across that.
const char* SAV_fn_pszGetUserFolder()
{
    std::lock_guard<std::mutex> guard(g_oFolderLock);
    if (!g_bUserFolderKnown) {
        char szDocuments[MAX_PATH];
        if (SHGetFolderPath(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, szDocuments) ==
            S_OK)
            std::snprintf(g_szUserFolder, sizeof g_szUserFolder, "%s/Varn Pelmora/", szDocuments);
        else
            std::snprintf(g_szUserFolder, sizeof g_szUserFolder, "./");
        // The fallback to the current folder is cached too, so a failed lookup is not tried again
        // until the folder is forgotten.
        g_bUserFolderKnown = true;
    }
    return g_szUserFolder;
}

// Clears the flag but leaves the text, so the next request looks the folder up again.
void SAV_fn_vForgetUserFolder()
{
    std::lock_guard<std::mutex> guard(g_oFolderLock);
    g_bUserFolderKnown = false;
}

void SAV_fn_vLoadTitleResource(const u8** ppData, u32* pulSize)
{
    // The image is built on first use and kept until the program ends, so callers borrow it and
    // must not free it. A failed attempt is not repeated: callers then get null and size 0, and
    // saves are written without a thumbnail.
    static std::once_flag s_oOnce;
    static u8* s_pData = nullptr;
    static u32 s_ulSize = 0;
    std::call_once(s_oOnce, [] { s_pData = pMakeThumbnail(&s_ulSize); });
    *ppData = s_pData;
    *pulSize = s_pData ? s_ulSize : 0;
}

// Turns a UTF-16 save name into a UTF-8 file name part and returns its length in bytes, 0 when
// nothing is left. Leading spaces are dropped and characters that Windows forbids become '-', so "
// Cave: 2" gives "Cave- 2". Two limits run side by side, UTF-16 units for the path and UTF-8 bytes
// for the file name. szOut needs ulMaxBytes + 1 bytes for the terminator.
u32 SAV_fn_ulCleanSaveName(const char16_t* pwszName, char* szOut, u32 ulMaxUnits, u32 ulMaxBytes)
{
    u32 ulBytes = 0;
    szOut[0] = 0;
    if (!pwszName)
        return 0;
    const char16_t* p = pwszName;
    while (*p == u' ')
        ++p;
    u32 ulUnits = 0;
    while (*p) {
        u32 ulCode = *p;
        u32 ulTaken = 1;
        // A surrogate pair joins into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600. Looking at p[1] stays inside the text, since at worst it is the
        // terminator.
        if (ulCode >= 0xD800 && ulCode < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
            ulCode = 0x10000 + ((ulCode - 0xD800) << 10) + (p[1] - 0xDC00);
            ulTaken = 2;
        } else if (ulCode >= 0xD800 && ulCode < 0xE000) {
            ulCode = 0xFFFD;  // an unpaired half has no file-name form
        }
        switch (ulCode) {
        case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
            ulCode = '-';
            break;
        default:
            if (ulCode < 0x20 || ulCode == 0x7F)
                ulCode = '-';
            break;
        }
        // The first character over either limit ends the name, even if a later, shorter one would
        // fit. The unit test comes first because bPutUtf8 already appends when it succeeds.
        if (ulUnits + ulTaken > ulMaxUnits || !bPutUtf8(ulCode, szOut, &ulBytes, ulMaxBytes))
            break;
        ulUnits += ulTaken;
        p += ulTaken;
    }
    szOut[ulBytes] = 0;
    return ulBytes;
}

// Builds the header, then hands header, payload and thumbnail to SAV_fn_bReplaceFile as one file.
// pHeader receives the same facts in memory, from which SAV_fn_lWriteSave makes the list entry
// without reading the file back. It is filled before the write, so its content means a saved file
// only when the result is true.
bool SAV_fn_bWriteSaveFile(const char* szPath, const void* pPayload, u32 ulPayloadSize, u32 ulTag,
                           const char16_t* pwszName, const char16_t* pwszComment, const u32* pulValues,
                           u32 ulValueCount, SAV_st_SaveFileHeader* pHeader)
{
    if (ulValueCount > SAV_C_ulMaxHeaderValues || (!pPayload && ulPayloadSize) || !szPath)
        return false;
    const u8* pThumb = nullptr;
    u32 ulThumbSize = 0;
    SAV_fn_vLoadTitleResource(&pThumb, &ulThumbSize);
    // The reader refuses files of 4 GiB or more.
    if (u64(ulPayloadSize) + ulThumbSize + SAV_C_ulSaveHeaderSize > 0xFFFFFFFFull)
        return false;

    // Zeroing also covers the values beyond ulValueCount: the loop further down writes all of the
    // value slots, and unused ones reach the file as 0.
    std::memset(pHeader, 0, sizeof *pHeader);
    std::snprintf(pHeader->m_szPath, sizeof pHeader->m_szPath, "%s", szPath);
    // The thumbnail follows the payload, so its offset from the start of the file is the header
    // size plus the payload size.
    pHeader->m_ullThumbnailOffset = u64(ulPayloadSize) + SAV_C_ulSaveHeaderSize;
    pHeader->m_ulThumbnailSize = ulThumbSize;
    pHeader->m_ulPayloadCount = 1;
    pHeader->m_ulPayloadCrc = ENG_fn_ulCrc32(pPayload, ulPayloadSize);
    pHeader->m_ulPayloadSize = ulPayloadSize;
    // The header holds UTC, while the file name made by SAV_fn_lWriteSave shows local time.
    vNow(&pHeader->m_stTime, nullptr);
    pHeader->m_ulTag = ulTag;
    for (u32 i = 0; i < ulValueCount; ++i)
        pHeader->m_aulValues[i] = pulValues[i];

    // The values are the header's last field; this stops the build if their offset or count
    // changes without the header size, which would shift the payload.
    static_assert(kOffValues + 4 * SAV_C_ulMaxHeaderValues == SAV_C_ulSaveHeaderSize);
    u8* pBytes = static_cast<u8*>(ENG_fn_pAlignedAlloc16(SAV_C_ulSaveHeaderSize));
    if (!pBytes)
        return false;
    std::memset(pBytes, 0, SAV_C_ulSaveHeaderSize);
    std::memcpy(pBytes, "RGMH", 4);
    Trov::WriteU32Le(pBytes + kOffVersion, kHeaderVersion);
    Trov::WriteU32Le(pBytes + kOffMediaSize, SAV_C_ulMediaHeaderSize);
    Trov::WriteU64Le(pBytes + kOffThumbOffset, pHeader->m_ullThumbnailOffset);
    Trov::WriteU32Le(pBytes + kOffThumbSize, ulThumbSize);
    std::memcpy(pBytes + kOffGameId, kGameId, sizeof kGameId);
    vPutText(pBytes + kOffGameName, kGameName);
    vPutText(pBytes + kOffSaveName, pwszName);
    // The level name stays empty.
    vPutText(pBytes + kOffComment, pwszComment);
    Trov::WriteU32Le(pBytes + kOffPayloadCount, 1);
    Trov::WriteU32Le(pBytes + kOffPayloadCrc, pHeader->m_ulPayloadCrc);
    Trov::WriteU32Le(pBytes + kOffPayloadSize, ulPayloadSize);
    const SAV_st_DateTime& t = pHeader->m_stTime;
    Trov::WriteU16Le(pBytes + kOffYear, t.m_uwYear);
    pBytes[kOffYear + 2] = static_cast<u8>(t.m_uwMonth);
    pBytes[kOffYear + 3] = static_cast<u8>(t.m_uwDay);
    pBytes[kOffYear + 4] = static_cast<u8>(t.m_uwHour);
    pBytes[kOffYear + 5] = static_cast<u8>(t.m_uwMinute);
    pBytes[kOffYear + 6] = static_cast<u8>(t.m_uwSecond);
    Trov::WriteU32Le(pBytes + kOffTag, ulTag);
    for (u32 i = 0; i < SAV_C_ulMaxHeaderValues; ++i)
        Trov::WriteU32Le(pBytes + kOffValues + 4 * i, pHeader->m_aulValues[i]);

    const SAV_st_Piece astPieces[3] = {
        {pBytes, SAV_C_ulSaveHeaderSize}, {pPayload, ulPayloadSize}, {pThumb, ulThumbSize}};
    const bool bOk = SAV_fn_bReplaceFile(szPath, astPieces, 3);
    ENG_fn_vAlignedFree16(pBytes);
    return bOk;
}

// Fills pHeader and, when pPayload is given, the payload too. Without pPayload just the header is
// checked, which keeps listing quick but means that a listed save can still be refused when it is
// loaded. After a false result neither the header nor the buffer may be used, as the payload is
// copied in before its checksum is tested.
bool SAV_fn_bReadSaveFile(const char* szPath, SAV_st_SaveFileHeader* pHeader, void* pPayload, u32 ulCapacity)
{
    std::memset(pHeader, 0, sizeof *pHeader);
    if (!szPath)
        return false;
    std::snprintf(pHeader->m_szPath, sizeof pHeader->m_szPath, "%s", szPath);
    // The caller only learns false: the log says which file and why.
    const auto Refuse = [szPath](const char* szWhy) {
        Trov::LogF(Trov::LogError, "SAV: saved game %s refused: %s\n", szPath, szWhy);
        return false;
    };
    Trov::HostFileReader oFile;
    if (!oFile.Open(szPath))
        return Refuse("it cannot be opened");
    bool bOk = false;
    u8* pBytes = static_cast<u8*>(ENG_fn_pAlignedAlloc16(SAV_C_ulSaveHeaderSize));
    const u64 ullFileSize = oFile.GetSize();
    const char* szWhy = nullptr;
    // The order matters: each test relies on the ones before it. The buffer must exist and the
    // file be long enough before the header is read, and the signature and version must match
    // before the other fields mean anything.
    if (!pBytes)
        szWhy = "no memory for its header";
    else if (ullFileSize < SAV_C_ulSaveHeaderSize)
        szWhy = "shorter than its header";
    else if (ullFileSize >= 0x100000000ull)
        szWhy = "4 GiB or larger";
    else if (!oFile.ReadAll(pBytes, SAV_C_ulSaveHeaderSize))
        szWhy = "its header cannot be read";
    else if (std::memcmp(pBytes, "RGMH", 4) != 0)
        szWhy = "no saved game's signature";
    else if (Trov::ReadU32Le(pBytes + kOffVersion) > kHeaderVersion)
        szWhy = "a header version newer than this game writes";
    else if (std::memcmp(pBytes + kOffGameId, kGameId, sizeof kGameId) != 0)
        szWhy = "saved by another game";
    else if (Trov::ReadU32Le(pBytes + kOffPayloadCount) != 1)
        szWhy = "a payload count other than 1";
    if (szWhy)
        Refuse(szWhy);
    if (!szWhy) {
        pHeader->m_ullThumbnailOffset = Trov::ReadU64Le(pBytes + kOffThumbOffset);
        pHeader->m_ulThumbnailSize = Trov::ReadU32Le(pBytes + kOffThumbSize);
        pHeader->m_ulPayloadCount = 1;
        pHeader->m_ulPayloadCrc = Trov::ReadU32Le(pBytes + kOffPayloadCrc);
        pHeader->m_ulPayloadSize = Trov::ReadU32Le(pBytes + kOffPayloadSize);
        SAV_st_DateTime& t = pHeader->m_stTime;
        t.m_uwYear = Trov::ReadU16Le(pBytes + kOffYear);
        t.m_uwMonth = pBytes[kOffYear + 2];
        t.m_uwDay = pBytes[kOffYear + 3];
        t.m_uwHour = pBytes[kOffYear + 4];
        t.m_uwMinute = pBytes[kOffYear + 5];
        t.m_uwSecond = pBytes[kOffYear + 6];
        pHeader->m_ulTag = Trov::ReadU32Le(pBytes + kOffTag);
        for (u32 i = 0; i < SAV_C_ulMaxHeaderValues; ++i)
            pHeader->m_aulValues[i] = Trov::ReadU32Le(pBytes + kOffValues + 4 * i);
        bOk = true;
        if (pPayload) {
            const u32 ulSize = pHeader->m_ulPayloadSize;
            // Both size tests come before the read: the first protects the caller's buffer from a
            // size taken out of the file, the second catches a cut-off file. The subtraction
            // cannot wrap, because files shorter than the header were refused above.
            if (ulSize > ulCapacity)
                bOk = Refuse("its payload is larger than the room given for it");
            else if (u64(ulSize) > ullFileSize - SAV_C_ulSaveHeaderSize)
                bOk = Refuse("its payload runs past the file's end");
            else if (!oFile.ReadAll(pPayload, ulSize))
                bOk = Refuse("its payload cannot be read");
            else if (ENG_fn_ulCrc32(pPayload, ulSize) != pHeader->m_ulPayloadCrc)
                bOk = Refuse("its payload does not match its checksum");
        }
    }
    ENG_fn_vAlignedFree16(pBytes);
    return bOk;
}

// Rebuilds the list from the folder, so indices from before the call no longer hold. A file that
// is not a readable save is skipped and does not fail the whole listing. SAV_C_lNotRead leaves the
// list empty.
s32 SAV_fn_lEnumerateSaves(ENG_st_Array* pList)
{
    pList->m_ulCount = 0;
    if (!bCreateUserFolder())
        return SAV_C_lNotRead;
    const char* szFolder = SAV_fn_pszGetUserFolder();
    Trov::HostFolderReader oFolder;
    if (!oFolder.Open(szFolder))
        return SAV_C_lNotRead;
    char szPath[SAV_C_ulPathBytes];
    SAV_st_SaveFileHeader stHeader;
    while (const char* szName = oFolder.Next()) {
        const u32 ulLength = static_cast<u32>(std::strlen(szName));
        const int iFull = std::snprintf(szPath, sizeof szPath, "%s%s", szFolder, szName);
        // A cut path would name another file, so an entry whose path does not fit is left out.
        if (iFull < 0 || static_cast<u32>(iFull) >= sizeof szPath)
            continue;
        const Trov::HostEntryInfo stEntry = Trov::GetHostEntryInfo(szPath);
        if (!Trov::HostEntryExists(stEntry) || stEntry.m_ulKind == Trov::HostEntryFolder)
            continue;
        // A temporary file left by a write that never finished.
        if (bEndsWith(szName, ulLength, ".VarnSavedGame.part", kExtensionLength + kTempSuffixLength)) {
            Trov::RemoveHostFile(szPath);
            continue;
        }
        if (!bEndsWith(szName, ulLength, kExtension, kExtensionLength))
            continue;
        if (!SAV_fn_bReadSaveFile(szPath, &stHeader, nullptr, 0))
            continue;
        SAV_st_SaveListEntry* pNew =
            static_cast<SAV_st_SaveListEntry*>(ENG_fn_pArrayPushRaw(pList, sizeof(SAV_st_SaveListEntry)));
        if (!pNew)
            break;
        vMakeEntry(stHeader, pNew);
    }
    return SAV_C_lDone;
}

// Writes a save and brings the list up to date. An index from 0 up replaces that entry, while -2
// and -3 append a new one; other negative indices are refused. A replacement also gets a new file
// name, from the current time and pwszName, and keeps its place in the list.
s32 SAV_fn_lWriteSave(ENG_st_Array* pList, s32 lIndex, u32 ulTag, const char16_t* pwszName,
                      const char16_t* pwszComment, const u32* pulValues, u32 ulValueCount, const void* pPayload,
                      u32 ulPayloadSize)
{
    if (lIndex >= 0 ? !bIndexInside(pList, lIndex) : (lIndex != -2 && lIndex != -3))
        return SAV_C_lBadArgument;
    if (ulValueCount > SAV_C_ulMaxHeaderValues)
        return SAV_C_lNotWritten;
    if (!bCreateUserFolder())
        return SAV_C_lNotWritten;
    const char* szFolder = SAV_fn_pszGetUserFolder();

    // The whole path must fit 260 UTF-16 characters (the folder's UTF-8 bytes
    // bound its UTF-16 length) and the file name 255 bytes.
    const u32 ulFolder = static_cast<u32>(std::strlen(szFolder));
    const u32 ulFixed = kDatePartLength + kNumberingLength + kExtensionLength;
    if (ulFolder + ulFixed + 1 > kMaxPathUnits)
        return SAV_C_lNotWritten;
    char szName[kMaxNameBytes + 1];
    if (!pwszName || SAV_fn_ulWideLength(pwszName) == 0)
        return SAV_C_lBadArgument;
    // The check above leaves at least one UTF-16 unit here, so the unsigned subtraction cannot
    // wrap. The byte limit also counts the temporary suffix, because the file carries it while it
    // is being written.
    if (SAV_fn_ulCleanSaveName(pwszName, szName, kMaxPathUnits - ulFolder - ulFixed,
                               kMaxNameBytes - ulFixed - kTempSuffixLength) == 0) {
        // Nothing but spaces; or a first character that cannot fit at all.
        const char16_t* p = pwszName;
        // Tells the two cases apart: if a character follows the spaces, it was too big for the
        // room left, such as a surrogate pair with one unit free, and the fault is not in the
        // argument.
        while (*p == u' ')
            ++p;
        return *p ? SAV_C_lNotWritten : SAV_C_lBadArgument;
    }

    SAV_st_DateTime stLocal;
    vNow(nullptr, &stLocal);
    char szBase[SAV_C_ulPathBytes];
    std::snprintf(szBase, sizeof szBase, "%s%04u-%02u-%02u %02uh%02um%02us %s", szFolder, stLocal.m_uwYear,
                  stLocal.m_uwMonth, stLocal.m_uwDay, stLocal.m_uwHour, stLocal.m_uwMinute, stLocal.m_uwSecond,
                  szName);
    char szPath[SAV_C_ulPathBytes];
    if (!bFindFreeName(szBase, szPath))
        return SAV_C_lNotWritten;

    // The new file first: the old save stays until the new one is in place.
    SAV_st_SaveFileHeader stHeader;
    if (!SAV_fn_bWriteSaveFile(szPath, pPayload, ulPayloadSize, ulTag, pwszName, pwszComment, pulValues,
                               ulValueCount, &stHeader))
        return SAV_C_lNotWritten;

    if (lIndex >= 0) {
        SAV_st_SaveListEntry* pOld = pEntries(pList) + lIndex;
        // Failing to delete the old file is only logged, since the new save is already in place.
        // The entry then moves on to the new file, while the old one stays on disk and is found by
        // the next enumeration.
        if (!Trov::RemoveHostFile(pOld->m_szPath))
            Trov::LogF(Trov::LogWarning, "SAV: the replaced save \"%s\" could not be deleted\n", pOld->m_szPath);
        else
            Trov::SyncHostFolderOf(pOld->m_szPath);
        vStep(SAV_e_WriteStep_OldDeleted);
        vMakeEntry(stHeader, pOld);
        return SAV_C_lDone;
    }
    SAV_st_SaveListEntry* pNew =
        static_cast<SAV_st_SaveListEntry*>(ENG_fn_pArrayPushRaw(pList, sizeof(SAV_st_SaveListEntry)));
    // The file is already written at this point. It has no entry in this list, but a later
    // enumeration can find it.
    if (!pNew)
        return SAV_C_lNoMemory;
    vMakeEntry(stHeader, pNew);
    return SAV_C_lDone;
}

// Loads the payload of a listed save into the caller's buffer. The size stays 0 unless the whole
// payload arrived and passed its checksum.
s32 SAV_fn_lReadSave(const ENG_st_Array* pList, s32 lIndex, void* pBuffer, u32 ulCapacity, u32* pulSize)
{
    *pulSize = 0;
    if (!bIndexInside(pList, lIndex))
        return SAV_C_lBadArgument;
    SAV_st_SaveFileHeader stHeader;
    if (!pBuffer || !SAV_fn_bReadSaveFile(pEntries(pList)[lIndex].m_szPath, &stHeader, pBuffer, ulCapacity))
        return SAV_C_lNotRead;
    *pulSize = stHeader.m_ulPayloadSize;
    return SAV_C_lDone;
}

// Deletes the file first and the entry after it, so a failed delete leaves the list as it was. The
// entries behind it move down by one, so indices the caller holds for them must be lowered as
// well.
s32 SAV_fn_lDeleteSave(ENG_st_Array* pList, s32 lIndex)
{
    if (!bIndexInside(pList, lIndex))
        return SAV_C_lBadArgument;
    SAV_st_SaveListEntry* pList0 = pEntries(pList);
    // A file that is already gone is as deleted as it can be.
    if (!Trov::RemoveHostFile(pList0[lIndex].m_szPath))
        return SAV_C_lNotDeleted;
    Trov::SyncHostFolderOf(pList0[lIndex].m_szPath);
    // Counts the entries behind the deleted one: with 5 saves and index 1, 5 - 1 - 1 = 3 entries
    // move down.
    const u32 ulAfter = pList->m_ulCount - static_cast<u32>(lIndex) - 1;
    if (ulAfter)
        std::memmove(pList0 + lIndex, pList0 + lIndex + 1, ulAfter * sizeof(SAV_st_SaveListEntry));
    --pList->m_ulCount;
    return SAV_C_lDone;
}

// Tells how many bytes are short for ulFileCount saves of the given payload size. Too little room
// is not an error: the result is still SAV_C_lDone, and a *pulMissing above 0 carries the answer.
s32 SAV_fn_lCheckFreeSpace(u32* pulMissing, u32 ulFileCount, u32 ulPayloadSize)
{
    *pulMissing = 0;
    if (!bCreateUserFolder())
        return SAV_C_lNotWritten;
    u64 ullCluster = 0;
    u64 ullFree = 0;
    // Without an answer from the disk nothing is known about the room: the
    // check fails instead of promising space that may not be there.
    if (!bQueryDisk(SAV_fn_pszGetUserFolder(), &ullCluster, &ullFree))
        return SAV_C_lNotWritten;
    const u8* pThumb = nullptr;
    u32 ulThumbSize = 0;
    SAV_fn_vLoadTitleResource(&pThumb, &ulThumbSize);
    // A disk that reports no cluster size is counted byte by byte, which also avoids a division by
    // zero below.
    if (ullCluster == 0)
        ullCluster = 1;
    const u64 ullFile = u64(ulPayloadSize) + ulThumbSize + SAV_C_ulSaveHeaderSize;
    // Each file is rounded up to whole clusters before multiplying, because files do not share
    // clusters. With 4096-byte clusters a 10000-byte file takes 3, or 12288 bytes; two files need
    // 24576, and with 20000 free 4576 are missing.
    const u64 ullNeeded = (ullFile + ullCluster - 1) / ullCluster * ullCluster * ulFileCount;
    if (ullFree < ullNeeded)
        *pulMissing = static_cast<u32>(ullNeeded - ullFree);
    return SAV_C_lDone;
}
