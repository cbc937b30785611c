#include "engine/foundation/sav_save_file.h"

#include "engine/foundation/eng_crc.h"
#include "engine/foundation/sav_common.h"
#include "platform/win32/win32_registry.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr char kExtension[] = ".VarnSavedGame";
constexpr char kTempSuffix[] = ".part";  // never ends in the extension, so never listed
constexpr u32 kExtensionLength = sizeof kExtension - 1;
constexpr u32 kTempSuffixLength = sizeof kTempSuffix - 1;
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
constexpr char16_t kGameName[] = u"Varn Pelmora";

// Header offsets.
constexpr u32 kOffVersion = 4;
constexpr u32 kOffMediaSize = 8;
constexpr u32 kOffThumbOffset = 12;
constexpr u32 kOffThumbSize = 20;
constexpr u32 kOffGameId = 24;
constexpr u32 kOffGameName = 40;
constexpr u32 kOffSaveName = 2088;
constexpr u32 kOffComment = 6184;
constexpr u32 kOffPayloadCount = 8232;
constexpr u32 kOffPayloadCrc = 8236;
constexpr u32 kOffPayloadSize = 8240;
constexpr u32 kOffYear = 8244;
constexpr u32 kOffTag = 8251;
constexpr u32 kOffValues = 8255;

SAV_st_FileHooks g_stHooks = {};

std::mutex g_oFolderLock;
char g_szUserFolder[SAV_C_ulPathBytes];
bool g_bUserFolderKnown = false;

void vSystemTime(SAV_st_DateTime* pUtc, SAV_st_DateTime* pLocal)
{
    const std::time_t t = std::time(nullptr);
    auto vFill = [](const std::tm& tm, SAV_st_DateTime* p) {
        p->m_uwYear = static_cast<u16>(tm.tm_year + 1900);
        p->m_uwMonth = static_cast<u16>(tm.tm_mon + 1);
        p->m_uwDay = static_cast<u16>(tm.tm_mday);
        p->m_uwHour = static_cast<u16>(tm.tm_hour);
        p->m_uwMinute = static_cast<u16>(tm.tm_min);
        p->m_uwSecond = static_cast<u16>(tm.tm_sec);
    };
    std::tm tm;
    if (pUtc && gmtime_r(&t, &tm))
        vFill(tm, pUtc);
    if (pLocal && localtime_r(&t, &tm))
        vFill(tm, pLocal);
}

void vNow(SAV_st_DateTime* pUtc, SAV_st_DateTime* pLocal)
{
    SAV_st_DateTime stUtc = {1970, 1, 1, 0, 0, 0};
    SAV_st_DateTime stLocal = stUtc;
    (g_stHooks.m_pfnGetTime ? g_stHooks.m_pfnGetTime : vSystemTime)(&stUtc, &stLocal);
    if (pUtc)
        *pUtc = stUtc;
    if (pLocal)
        *pLocal = stLocal;
}

void vStep(SAV_e_WriteStep eStep, u32 ulPiece = 0)
{
    if (g_stHooks.m_pfnWriteStep)
        g_stHooks.m_pfnWriteStep(eStep, ulPiece);
}

bool bQueryDisk(const char* szFolder, u64* pullCluster, u64* pullFree)
{
    if (g_stHooks.m_pfnQueryDisk)
        return g_stHooks.m_pfnQueryDisk(szFolder, pullCluster, pullFree);
    struct statvfs st;
    if (statvfs(szFolder, &st) != 0)
        return false;
    *pullCluster = st.f_bsize ? st.f_bsize : st.f_frsize;
    *pullFree = u64(st.f_bavail) * st.f_frsize;
    return true;
}

bool bMakeFolder(const char* szFolder)
{
    if (mkdir(szFolder, 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    return stat(szFolder, &st) == 0 && S_ISDIR(st.st_mode);
}

bool bCreateUserFolder()
{
    return bMakeFolder(SAV_fn_pszGetUserFolder());
}

// The directory of a path, flushed so that a rename in it is on the disk.
void vSyncFolderOf(const char* szPath)
{
    char szFolder[SAV_C_ulPathBytes];
    std::snprintf(szFolder, sizeof szFolder, "%s", szPath);
    char* pSlash = std::strrchr(szFolder, '/');
    if (!pSlash)
        return;
    pSlash[pSlash == szFolder ? 1 : 0] = 0;
    const int fd = open(szFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Moves all the bytes through read or write, going on after short transfers
// and interruptions; false when the file ends or fails first.
template <class Byte, class Transfer>
bool bTransferAll(int fd, Byte* p, u64 ullSize, Transfer fnTransfer)
{
    while (ullSize) {
        const size_t ulChunk = ullSize > (1u << 30) ? (1u << 30) : static_cast<size_t>(ullSize);
        const ssize_t n = fnTransfer(fd, p, ulChunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        ullSize -= static_cast<u64>(n);
    }
    return true;
}

bool bWriteAll(int fd, const void* pData, u64 ullSize)
{
    return bTransferAll(fd, static_cast<const u8*>(pData), ullSize, ::write);
}

void vPutText(u8* pField, const char16_t* pwsz)
{
    std::memset(pField, 0, SAV_C_ulHeaderTextLength * 2);
    // A longer text is cut at 1023 characters; the field keeps its terminator.
    for (u32 i = 0; pwsz && pwsz[i] && i < SAV_C_ulHeaderTextLength - 1; ++i)
        SAV_fn_vPut16(pField + 2 * i, static_cast<u16>(pwsz[i]));
}

// Appends one code point as UTF-8 when it fits; false otherwise.
bool bPutUtf8(u32 ulCode, char* sz, u32* pulBytes, u32 ulMaxBytes)
{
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

bool bEndsWith(const char* sz, u32 ulLength, const char* szEnd, u32 ulEndLength)
{
    return ulLength >= ulEndLength && strcasecmp(sz + ulLength - ulEndLength, szEnd) == 0;
}

SAV_st_SaveListEntry* pEntries(const ENG_st_Array* pList)
{
    return ENG_fn_pArrayData<SAV_st_SaveListEntry>(pList);
}

bool bIndexInside(const ENG_st_Array* pList, s32 lIndex)
{
    return lIndex >= 0 && static_cast<u32>(lIndex) < pList->m_ulCount;
}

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
    static u32 s_ul = 0x2545F491u;
    s_ul = s_ul * 1103515245u + 12345u;
    return (s_ul >> 16) & 0x7FFF;
}

// Whether a candidate path fits and names no file yet.
bool bFreePath(int iLength, const char* szPath)
{
    struct stat st;
    return iLength > 0 && static_cast<u32>(iLength) < SAV_C_ulPathBytes && stat(szPath, &st) != 0 && errno == ENOENT;
}

// The first free file name for a base name; false when none fits.
bool bFindFreeName(const char* szBase, char* szPath)
{
    for (u32 i = 1; i <= 9998; ++i) {
        const int iLength = i == 1 ? std::snprintf(szPath, SAV_C_ulPathBytes, "%s%s", szBase, kExtension)
                                   : std::snprintf(szPath, SAV_C_ulPathBytes, "%s (%u)%s", szBase, i, kExtension);
        if (bFreePath(iLength, szPath))
            return true;
    }
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const u32 ulTicks = static_cast<u32>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
    const u32 ulFirst = ulNextRandom();
    const u32 ulSecond = ulNextRandom();
    return bFreePath(std::snprintf(szPath, SAV_C_ulPathBytes, "%s (%08X%04X%04X)%s", szBase, ulTicks, ulFirst,
                                   ulSecond, kExtension),
                     szPath);
}

u8* pMakeThumbnail(u32* pulSize)
{
    // The title card: a dusk gradient with a pale band, 64 x 36 pixels.
    constexpr u32 kWidth = 64;
    constexpr u32 kHeight = 36;
    static u8 s_aucPixels[kWidth * kHeight * 3];
    for (u32 y = 0; y < kHeight; ++y) {
        for (u32 x = 0; x < kWidth; ++x) {
            u8* p = s_aucPixels + (y * kWidth + x) * 3;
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

bool SAV_fn_bReadAll(int fd, void* pData, u64 ullSize)
{
    return bTransferAll(fd, static_cast<u8*>(pData), ullSize, ::read);
}

bool SAV_fn_bReplaceFile(const char* szPath, const SAV_st_Piece* pPieces, u32 ulCount)
{
    char szTemp[SAV_C_ulPathBytes + kTempSuffixLength];
    const int iLength = std::snprintf(szTemp, sizeof szTemp, "%s%s", szPath, kTempSuffix);
    if (iLength < 0 || static_cast<u32>(iLength) >= sizeof szTemp)
        return false;
    const int fd = open(szTemp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    vStep(SAV_e_WriteStep_TempCreated);
    bool bOk = true;
    for (u32 i = 0; i < ulCount && bOk; ++i) {
        bOk = bWriteAll(fd, pPieces[i].m_pData, pPieces[i].m_ulSize);
        if (bOk)
            vStep(SAV_e_WriteStep_PieceWritten, i);
    }
    // On the disk before it takes the target's name.
    bOk = bOk && fsync(fd) == 0;
    if (close(fd) != 0)
        bOk = false;
    if (bOk) {
        vStep(SAV_e_WriteStep_Flushed);
        bOk = rename(szTemp, szPath) == 0;
    }
    if (!bOk) {
        unlink(szTemp);
        return false;
    }
    vSyncFolderOf(szPath);
    vStep(SAV_e_WriteStep_Renamed);
    return true;
}

void SAV_fn_vSetFileHooks(const SAV_st_FileHooks* pHooks)
{
    g_stHooks = pHooks ? *pHooks : SAV_st_FileHooks{};
}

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
        g_bUserFolderKnown = true;
    }
    return g_szUserFolder;
}

void SAV_fn_vForgetUserFolder()
{
    std::lock_guard<std::mutex> guard(g_oFolderLock);
    g_bUserFolderKnown = false;
}

void SAV_fn_vLoadTitleResource(const u8** ppData, u32* pulSize)
{
    static std::once_flag s_oOnce;
    static u8* s_pData = nullptr;
    static u32 s_ulSize = 0;
    std::call_once(s_oOnce, [] { s_pData = pMakeThumbnail(&s_ulSize); });
    *ppData = s_pData;
    *pulSize = s_pData ? s_ulSize : 0;
}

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
        if (ulUnits + ulTaken > ulMaxUnits || !bPutUtf8(ulCode, szOut, &ulBytes, ulMaxBytes))
            break;
        ulUnits += ulTaken;
        p += ulTaken;
    }
    szOut[ulBytes] = 0;
    return ulBytes;
}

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

    std::memset(pHeader, 0, sizeof *pHeader);
    std::snprintf(pHeader->m_szPath, sizeof pHeader->m_szPath, "%s", szPath);
    pHeader->m_ullThumbnailOffset = u64(ulPayloadSize) + SAV_C_ulSaveHeaderSize;
    pHeader->m_ulThumbnailSize = ulThumbSize;
    pHeader->m_ulPayloadCount = 1;
    pHeader->m_ulPayloadCrc = ENG_fn_ulCrc32(pPayload, ulPayloadSize);
    pHeader->m_ulPayloadSize = ulPayloadSize;
    vNow(&pHeader->m_stTime, nullptr);
    pHeader->m_ulTag = ulTag;
    for (u32 i = 0; i < ulValueCount; ++i)
        pHeader->m_aulValues[i] = pulValues[i];

    static_assert(kOffValues + 4 * SAV_C_ulMaxHeaderValues == SAV_C_ulSaveHeaderSize);
    u8* pBytes = static_cast<u8*>(ENG_fn_pAlignedAlloc16(SAV_C_ulSaveHeaderSize));
    if (!pBytes)
        return false;
    std::memset(pBytes, 0, SAV_C_ulSaveHeaderSize);
    std::memcpy(pBytes, "RGMH", 4);
    SAV_fn_vPut32(pBytes + kOffVersion, 1);
    SAV_fn_vPut32(pBytes + kOffMediaSize, SAV_C_ulMediaHeaderSize);
    SAV_fn_vPut64(pBytes + kOffThumbOffset, pHeader->m_ullThumbnailOffset);
    SAV_fn_vPut32(pBytes + kOffThumbSize, ulThumbSize);
    std::memcpy(pBytes + kOffGameId, kGameId, sizeof kGameId);
    vPutText(pBytes + kOffGameName, kGameName);
    vPutText(pBytes + kOffSaveName, pwszName);
    // The level name stays empty.
    vPutText(pBytes + kOffComment, pwszComment);
    SAV_fn_vPut32(pBytes + kOffPayloadCount, 1);
    SAV_fn_vPut32(pBytes + kOffPayloadCrc, pHeader->m_ulPayloadCrc);
    SAV_fn_vPut32(pBytes + kOffPayloadSize, ulPayloadSize);
    const SAV_st_DateTime& t = pHeader->m_stTime;
    SAV_fn_vPut16(pBytes + kOffYear, t.m_uwYear);
    pBytes[kOffYear + 2] = static_cast<u8>(t.m_uwMonth);
    pBytes[kOffYear + 3] = static_cast<u8>(t.m_uwDay);
    pBytes[kOffYear + 4] = static_cast<u8>(t.m_uwHour);
    pBytes[kOffYear + 5] = static_cast<u8>(t.m_uwMinute);
    pBytes[kOffYear + 6] = static_cast<u8>(t.m_uwSecond);
    SAV_fn_vPut32(pBytes + kOffTag, ulTag);
    for (u32 i = 0; i < SAV_C_ulMaxHeaderValues; ++i)
        SAV_fn_vPut32(pBytes + kOffValues + 4 * i, pHeader->m_aulValues[i]);

    const SAV_st_Piece astPieces[3] = {
        {pBytes, SAV_C_ulSaveHeaderSize}, {pPayload, ulPayloadSize}, {pThumb, ulThumbSize}};
    const bool bOk = SAV_fn_bReplaceFile(szPath, astPieces, 3);
    ENG_fn_vAlignedFree16(pBytes);
    return bOk;
}

bool SAV_fn_bReadSaveFile(const char* szPath, SAV_st_SaveFileHeader* pHeader, void* pPayload, u32 ulCapacity)
{
    std::memset(pHeader, 0, sizeof *pHeader);
    if (!szPath)
        return false;
    std::snprintf(pHeader->m_szPath, sizeof pHeader->m_szPath, "%s", szPath);
    const int fd = open(szPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool bOk = false;
    u8* pBytes = static_cast<u8*>(ENG_fn_pAlignedAlloc16(SAV_C_ulSaveHeaderSize));
    struct stat st;
    if (pBytes && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= off_t(SAV_C_ulSaveHeaderSize) &&
        u64(st.st_size) < 0x100000000ull && SAV_fn_bReadAll(fd, pBytes, SAV_C_ulSaveHeaderSize) &&
        std::memcmp(pBytes, "RGMH", 4) == 0 && std::memcmp(pBytes + kOffGameId, kGameId, sizeof kGameId) == 0 &&
        SAV_fn_ulGet32(pBytes + kOffPayloadCount) == 1) {
        pHeader->m_ullThumbnailOffset = SAV_fn_ullGet64(pBytes + kOffThumbOffset);
        pHeader->m_ulThumbnailSize = SAV_fn_ulGet32(pBytes + kOffThumbSize);
        pHeader->m_ulPayloadCount = 1;
        pHeader->m_ulPayloadCrc = SAV_fn_ulGet32(pBytes + kOffPayloadCrc);
        pHeader->m_ulPayloadSize = SAV_fn_ulGet32(pBytes + kOffPayloadSize);
        SAV_st_DateTime& t = pHeader->m_stTime;
        t.m_uwYear = SAV_fn_uwGet16(pBytes + kOffYear);
        t.m_uwMonth = pBytes[kOffYear + 2];
        t.m_uwDay = pBytes[kOffYear + 3];
        t.m_uwHour = pBytes[kOffYear + 4];
        t.m_uwMinute = pBytes[kOffYear + 5];
        t.m_uwSecond = pBytes[kOffYear + 6];
        pHeader->m_ulTag = SAV_fn_ulGet32(pBytes + kOffTag);
        for (u32 i = 0; i < SAV_C_ulMaxHeaderValues; ++i)
            pHeader->m_aulValues[i] = SAV_fn_ulGet32(pBytes + kOffValues + 4 * i);
        bOk = true;
        if (pPayload) {
            const u32 ulSize = pHeader->m_ulPayloadSize;
            bOk = ulSize <= ulCapacity && u64(ulSize) <= u64(st.st_size) - SAV_C_ulSaveHeaderSize &&
                  SAV_fn_bReadAll(fd, pPayload, ulSize) && ENG_fn_ulCrc32(pPayload, ulSize) == pHeader->m_ulPayloadCrc;
        }
    }
    ENG_fn_vAlignedFree16(pBytes);
    close(fd);
    return bOk;
}

s32 SAV_fn_lEnumerateSaves(ENG_st_Array* pList)
{
    pList->m_ulCount = 0;
    if (!bCreateUserFolder())
        return SAV_C_lNotRead;
    const char* szFolder = SAV_fn_pszGetUserFolder();
    DIR* pDir = opendir(szFolder);
    if (!pDir)
        return SAV_C_lNotRead;
    char szPath[SAV_C_ulPathBytes];
    SAV_st_SaveFileHeader stHeader;
    while (const dirent* pEntry = readdir(pDir)) {
        const u32 ulLength = static_cast<u32>(std::strlen(pEntry->d_name));
        const int iFull = std::snprintf(szPath, sizeof szPath, "%s%s", szFolder, pEntry->d_name);
        if (iFull < 0 || static_cast<u32>(iFull) >= sizeof szPath)
            continue;
        struct stat st;
        if (stat(szPath, &st) != 0 || S_ISDIR(st.st_mode))
            continue;
        // A temporary file left by a write that never finished.
        if (bEndsWith(pEntry->d_name, ulLength, ".VarnSavedGame.part", kExtensionLength + kTempSuffixLength)) {
            unlink(szPath);
            continue;
        }
        if (!bEndsWith(pEntry->d_name, ulLength, kExtension, kExtensionLength))
            continue;
        if (!SAV_fn_bReadSaveFile(szPath, &stHeader, nullptr, 0))
            continue;
        SAV_st_SaveListEntry* pNew =
            static_cast<SAV_st_SaveListEntry*>(ENG_fn_pArrayPushRaw(pList, sizeof(SAV_st_SaveListEntry)));
        if (!pNew)
            break;
        vMakeEntry(stHeader, pNew);
    }
    closedir(pDir);
    return SAV_C_lDone;
}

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
    if (SAV_fn_ulCleanSaveName(pwszName, szName, kMaxPathUnits - ulFolder - ulFixed,
                               kMaxNameBytes - ulFixed - kTempSuffixLength) == 0) {
        // Nothing but spaces; or a first character that cannot fit at all.
        const char16_t* p = pwszName;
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
        if (unlink(pOld->m_szPath) != 0 && errno != ENOENT)
            Trov::LogF(Trov::LogWarning, "SAV: the replaced save \"%s\" could not be deleted\n", pOld->m_szPath);
        else
            vSyncFolderOf(pOld->m_szPath);
        vStep(SAV_e_WriteStep_OldDeleted);
        vMakeEntry(stHeader, pOld);
        return SAV_C_lDone;
    }
    SAV_st_SaveListEntry* pNew =
        static_cast<SAV_st_SaveListEntry*>(ENG_fn_pArrayPushRaw(pList, sizeof(SAV_st_SaveListEntry)));
    if (!pNew)
        return SAV_C_lNoMemory;
    vMakeEntry(stHeader, pNew);
    return SAV_C_lDone;
}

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

s32 SAV_fn_lDeleteSave(ENG_st_Array* pList, s32 lIndex)
{
    if (!bIndexInside(pList, lIndex))
        return SAV_C_lBadArgument;
    SAV_st_SaveListEntry* pList0 = pEntries(pList);
    // A file that is already gone is as deleted as it can be.
    if (unlink(pList0[lIndex].m_szPath) != 0 && errno != ENOENT)
        return SAV_C_lNotDeleted;
    vSyncFolderOf(pList0[lIndex].m_szPath);
    const u32 ulAfter = pList->m_ulCount - static_cast<u32>(lIndex) - 1;
    if (ulAfter)
        std::memmove(pList0 + lIndex, pList0 + lIndex + 1, ulAfter * sizeof(SAV_st_SaveListEntry));
    --pList->m_ulCount;
    return SAV_C_lDone;
}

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
    if (ullCluster == 0)
        ullCluster = 1;
    const u64 ullFile = u64(ulPayloadSize) + ulThumbSize + SAV_C_ulSaveHeaderSize;
    const u64 ullNeeded = (ullFile + ullCluster - 1) / ullCluster * ullCluster * ulFileCount;
    if (ullFree < ullNeeded)
        *pulMissing = static_cast<u32>(ullNeeded - ullFree);
    return SAV_C_lDone;
}
