/*
 * Gives scripts the disk save device, some texts for menus and small text files of transforms. A
 * save call fetches the device anew, hands its arguments on and uses a fallback answer when there
 * is no device; strings from the script are released after their last use, and names and dates
 * going out are copied into the AI string pool. The transform files share one table of streams:
 * opening takes the first free entry, whose index plus one is the handle, and reading and writing
 * find the stream again by it. Entries are freed only when all files are closed.
 */
#include "engine/ai/functions/ai_save_folder_functions.h"

#include "engine/ai/ai_string_pool.h"
#include "engine/foundation/eng_language.h"
#include "engine/foundation/sav_disk_device.h"
#include "platform/base/plt_regular_file.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"
#include "trov/filesystem/trov_host_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The device's operations with fixed answers, by their place among its
// operations.
constexpr u32 kSlotQueryPair = 11;
constexpr u32 kSlotQueryG = 21;
constexpr u32 kSlotQueryA = 24;
constexpr u32 kSlotQueryB = 25;
constexpr u32 kSlotQueryC = 26;
constexpr u32 kSlotQueryI = 32;
constexpr u32 kSlotQueryH = 33;
constexpr u32 kSlotQueryF = 35;

// Longest path of a transform file below the save folder.
constexpr u32 kMaxRelativePath = 255;

std::FILE* s_apFiles[AI_C_ulTransformFiles];
// A file whose write failed (said once; its later writes are dropped).
bool s_abFailed[AI_C_ulTransformFiles];

// Says once per file that its transforms are not all written, with the
// system's reason.
void FileFailed(u32 ulSlot, const char* szWhat, int lError)
{
    if (s_abFailed[ulSlot])
        return;
    s_abFailed[ulSlot] = true;
    // The number shown is the script's handle, not the table index. Both callers clear errno
    // first, so a 0 here means that the failing call left no reason, and EIO stands in for it.
    Trov::LogF(Trov::LogError, "AI: transform file %u: its %s failed (%s): the transforms written to it are lost\n",
               ulSlot + 1, szWhat, std::strerror(lError ? lError : EIO));
}

SAV_cl_DiskSaveDevice* Device()
{
    return SAV_fn_poGetDiskSaveDevice();
}

const u16* Wide(const char16_t* pwsz)
{
    return reinterpret_cast<const u16*>(pwsz);
}

const char16_t* Wide(const u16* wsz)
{
    return reinterpret_cast<const char16_t*>(wsz);
}

// A new AI string holding the text; the empty string when the pool is full.
const u16* NewString(const char16_t* pwsz)
{
    const u16* wsz = AI_fn_wszNewTempWideString(Wide(pwsz));
    return wsz ? wsz : AI_C_wszEmptyString;
}

// The same for a text the device made for the call, which is freed.
const u16* NewStringFreeing(char16_t* pwsz)
{
    // Null passes through, so a script can tell a missing text from a full pool, which gives the
    // empty string.
    if (!pwsz)
        return nullptr;
    const u16* wsz = NewString(pwsz);
    ENG_fn_vAlignedFree16(pwsz);
    return wsz;
}

const u16* NewStringOfAscii(const char* sz)
{
    const u32 ulLength = static_cast<u32>(std::strlen(sz));
    u16* wsz = AI_fn_wszNewWideBuffer(ulLength);
    if (!wsz)
        return AI_C_wszEmptyString;
    // The terminating zero at ulLength is copied too, so the buffer must have room for it beyond
    // the length asked for. The cast to u8 keeps characters above 127 from being sign-extended.
    for (u32 i = 0; i <= ulLength; ++i)
        wsz[i] = static_cast<u8>(sz[i]);
    return wsz;
}

// A script's path below the save folder into szOut: refused when it is
// empty, absolute, names a drive, or has an empty, "." or ".." part.
// Either slash separates parts.
bool SafePath(const char* szFolder, const char* szPath, char* szOut, u32 ulSize)
{
    // The length limit is what keeps the copying below inside szRelative: parts are copied one for
    // one, so the result is never longer than the path.
    if (!szPath || !*szPath || std::strlen(szPath) > kMaxRelativePath || std::strchr(szPath, ':'))
        return false;
    char szRelative[kMaxRelativePath + 1];
    u32 ulOut = 0;
    const char* p = szPath;
    for (;;) {
        const char* pEnd = p;
        while (*pEnd && *pEnd != '/' && *pEnd != '\\')
            ++pEnd;
        const u32 ulPart = static_cast<u32>(pEnd - p);
        // An empty part comes from a leading, doubled or trailing slash, so "/a", "a//b" and "a/"
        // are all refused. A name such as "..." has three characters and passes.
        if (ulPart == 0 || (ulPart == 1 && p[0] == '.') || (ulPart == 2 && p[0] == '.' && p[1] == '.'))
            return false;
        std::memcpy(szRelative + ulOut, p, ulPart);
        ulOut += ulPart;
        if (!*pEnd)
            break;
        szRelative[ulOut++] = '/';
        p = pEnd + 1;
    }
    szRelative[ulOut] = 0;
    // No separator is added, so the folder's text has to end in one. A result of ulSize or more
    // means the text was cut short, and a cut path would name another file.
    const int iLength = std::snprintf(szOut, ulSize, "%s%s", szFolder, szRelative);
    return iLength > 0 && static_cast<u32>(iLength) < ulSize;
}

std::FILE* File(s32 lFile)
{
    // Handle 0 from a failed open gives null like any number outside the table, so callers may
    // index with lFile - 1 once they have a stream.
    return lFile >= 1 && static_cast<u32>(lFile) <= AI_C_ulTransformFiles ? s_apFiles[lFile - 1] : nullptr;
}

}  // namespace

s32 AI_fn_lDiskGetSaveCount()
{
    const SAV_cl_DiskSaveDevice* p = Device();
    return p ? static_cast<s32>(p->ulGetCount()) : 0;
}

const u16* AI_fn_szDiskGetSaveName(s32 lIndex)
{
    const SAV_cl_DiskSaveDevice* p = Device();
    const char16_t* pwsz = p ? p->pszGetName(lIndex) : nullptr;
    return pwsz ? NewString(pwsz) : nullptr;
}

const u16* AI_fn_szDiskGetSaveDate(s32 lIndex)
{
    const SAV_cl_DiskSaveDevice* p = Device();
    return p ? NewStringFreeing(p->pszGetDateText(lIndex)) : nullptr;
}

const u16* AI_fn_szDiskGetSaveTime(s32 lIndex)
{
    const SAV_cl_DiskSaveDevice* p = Device();
    return p ? NewStringFreeing(p->pszGetTimeText(lIndex)) : nullptr;
}

const u16* AI_fn_szDiskGetCurrentDate()
{
    const SAV_cl_DiskSaveDevice* p = Device();
    return p ? NewStringFreeing(p->pszGetCurrentDateText()) : nullptr;
}

s32 AI_fn_lDiskEnumerate()
{
    SAV_cl_DiskSaveDevice* p = Device();
    return p ? p->lEnumerate() : 0;
}

void AI_fn_vDiskClearList()
{
    if (SAV_cl_DiskSaveDevice* p = Device())
        p->vFreeList();
}

s32 AI_fn_lDiskFindSave(const u16* wszName)
{
    const SAV_cl_DiskSaveDevice* p = Device();
    const s32 l = p && wszName ? p->lFindByName(Wide(wszName)) : -1;
    AI_fn_vFreeTempString(wszName);
    return l;
}

bool AI_fn_bDiskSaveExists(const u16* wszName)
{
    const SAV_cl_DiskSaveDevice* p = Device();
    const bool b = p && wszName && p->bExists(Wide(wszName));
    AI_fn_vFreeTempString(wszName);
    return b;
}

s32 AI_fn_lDiskSave(const u16* wszName, s32 lA, s32 lB)
{
    SAV_cl_DiskSaveDevice* p = Device();
    const s32 l = !p ? SAV_C_lDiskWriteFailed
                     : !wszName ? SAV_C_lDiskBadName : p->lSave(Wide(wszName), lA, lB, -1);
    AI_fn_vFreeTempString(wszName);
    return l;
}

s32 AI_fn_lDiskLoad(s32 lIndex, s32 lA, s32 lB, u32 ulFlags)
{
    SAV_cl_DiskSaveDevice* p = Device();
    return p ? p->lLoad(lIndex, lA, lB, ulFlags) : SAV_C_lDiskBadIndex;
}

s32 AI_fn_lDiskDelete(s32 lIndex)
{
    SAV_cl_DiskSaveDevice* p = Device();
    return p ? p->lDelete(lIndex) : SAV_C_lDiskBadIndex;
}

const u16* AI_fn_szDiskGetText(s32, s32)
{
    const SAV_cl_DiskSaveDevice* p = Device();
    return p ? Wide(p->pszGetEmpty()) : AI_C_wszEmptyString;
}

s32 AI_fn_lDiskQueryPair(s32, s32)
{
    return SAV_cl_DiskSaveDevice::lFixedAnswer(kSlotQueryPair);
}

void AI_fn_vDiskSetText(s32, const u16* wsz)
{
    AI_fn_vFreeTempString(wsz);
}

// The disk save device does nothing with these operations and gives no result.
void AI_fn_vDiskSetPair(s32, s32) {}

const u16* AI_fn_szDiskGetEmptyText()
{
    return AI_C_wszEmptyString;
}

s32 AI_fn_lDiskQueryA()
{
    return SAV_cl_DiskSaveDevice::lFixedAnswer(kSlotQueryA);
}

s32 AI_fn_lDiskQueryB()
{
    return SAV_cl_DiskSaveDevice::lFixedAnswer(kSlotQueryB);
}

s32 AI_fn_lDiskQueryC()
{
    return SAV_cl_DiskSaveDevice::lFixedAnswer(kSlotQueryC);
}

s32 AI_fn_lDiskQueryF()
{
    return SAV_cl_DiskSaveDevice::lFixedAnswer(kSlotQueryF);
}

bool AI_fn_bDiskQueryG(s32)
{
    return SAV_cl_DiskSaveDevice::lFixedAnswer(kSlotQueryG) != 0;
}

// The disk save device does nothing with it.
void AI_fn_vDiskSetValue(s32) {}

s32 AI_fn_lDiskQueryH()
{
    return SAV_cl_DiskSaveDevice::lFixedAnswer(kSlotQueryH);
}

s32 AI_fn_lDiskQueryI(s32)
{
    return SAV_cl_DiskSaveDevice::lFixedAnswer(kSlotQueryI);
}

// The disk save device does nothing with it.
void AI_fn_vDiskCommand() {}

const u16* AI_fn_szFormatCountCapped(s32 lCount, s32 lCap)
{
    char sz[ENG_C_ulThousandsTextLength + 1];
    ENG_fn_vFormatThousands(lCount < lCap ? lCount : lCap, sz);
    // With a cap of 999, counts of 999 and 1200 both become "999+", while 998 stays "998". The
    // plus sign has to fit in sz behind the longest formatted number.
    if (lCount >= lCap)
        std::strcat(sz, "+");
    return NewStringOfAscii(sz);
}

u8 AI_fn_ucGetLanguageNumber()
{
    const char* szName = ENG_fn_szGetLanguageName(ENG_fn_ulGetLanguageId());
    // The language is matched by name, not by its id, so ids sharing a name get the lowest number.
    // An empty name matches nothing.
    for (u32 ul = ENG_e_LangEnglish; ul < ENG_C_ulLanguageCount; ++ul)
        if (*szName && std::strcmp(szName, ENG_fn_szGetLanguageName(ul)) == 0)
            return static_cast<u8>(ul);
    return 0;
}

const u16* AI_fn_szGetLanguageName()
{
    return NewStringOfAscii(ENG_fn_szGetLanguageName(ENG_fn_ulGetLanguageId()));
}

s32 AI_fn_lFileOpenText(const char* szPath, bool bWrite)
{
    const SAV_cl_DiskSaveDevice* poDevice = Device();
    char szFull[1024 + kMaxRelativePath + 1];
    const bool bSafe = poDevice && SafePath(poDevice->szGetFolder(), szPath, szFull, sizeof szFull);
    // The path is released before the first return, so szPath must not be used below; szFull holds
    // what is still needed.
    AI_fn_vFreeTempString(szPath);
    if (!bSafe)
        return 0;
    // A free entry is found before the file is opened: opening for writing empties an existing
    // file, which must not happen when there is no handle to give.
    u32 ulSlot = 0;
    while (ulSlot < AI_C_ulTransformFiles && s_apFiles[ulSlot])
        ++ulSlot;
    if (ulSlot == AI_C_ulTransformFiles)
        return 0;
    if (bWrite)
        Trov::MakeHostFolder(poDevice->szGetFolder(), 0755);
    std::FILE* pFile = PLT_fn_pOpenRegularStream(szFull, bWrite ? "w" : "r");
    if (!pFile)
        return 0;
    s_apFiles[ulSlot] = pFile;
    // Clears a failure left by the entry's earlier file, which would otherwise drop this file's
    // writes.
    s_abFailed[ulSlot] = false;
    return static_cast<s32>(ulSlot + 1);
}

void AI_fn_vFileWriteTransform(s32 lFile, const MTH_st_Matrix* pMatrix)
{
    std::FILE* pFile = File(lFile);
    if (!pFile || !pMatrix || s_abFailed[lFile - 1])
        return;
    const auto& m = pMatrix->m;
    errno = 0;
    bool bWritten = true;
    // The first failing call ends the chain, so errno still holds its reason. Six decimals are
    // kept, so a third is written as 0.333333 and reads back slightly changed.
    for (u32 i = 0; i < 3 && bWritten; ++i)
        bWritten = std::fprintf(pFile, "%f %f %f\r\n", m[i][0], m[i][1], m[i][2]) > 0;
    bWritten = bWritten && std::fprintf(pFile, "%f %f %f\r\n\r\n", m[3][0], m[3][1], m[3][2]) > 0;
    // A file is never closed before shut-down: what was written must not
    // wait in its buffer (and a full disk shows here).
    bWritten = bWritten && std::fflush(pFile) == 0;
    if (!bWritten)
        FileFailed(u32(lFile - 1), "write", errno);
}

bool AI_fn_bFileReadTransform(s32 lFile, MTH_st_Matrix* pMatrix)
{
    std::FILE* pFile = File(lFile);
    if (!pFile || !pMatrix)
        return false;
    auto& m = pMatrix->m;
    bool bWhole = true;
    for (u32 i = 0; i < 3 && bWhole; ++i)
        bWhole = std::fscanf(pFile, "%f%f%f", &m[i][0], &m[i][1], &m[i][2]) == 3;
    // The newline in the format skips all white space up to the next number or the end, so the end
    // is noticed together with the last transform. Of two transforms in a file, the first read
    // gives true and the second false, though its numbers are stored.
    bWhole = bWhole && std::fscanf(pFile, "%f%f%f\n", &m[3][0], &m[3][1], &m[3][2]) == 3;
    // Text that is not a number is never read past: a script reading
    // transform after transform would get true for ever.
    return bWhole && !std::feof(pFile);
}

void AI_fn_vCloseTransformFiles()
{
    for (u32 ulSlot = 0; ulSlot < AI_C_ulTransformFiles; ++ulSlot) {
        std::FILE*& p = s_apFiles[ulSlot];
        errno = 0;
        if (p && std::fclose(p) != 0)
            FileFailed(ulSlot, "close", errno);
        // fclose gives up the stream even when it fails, so the entry is emptied either way and
        // can be used again.
        p = nullptr;
    }
}
