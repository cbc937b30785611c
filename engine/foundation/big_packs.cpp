#include "engine/foundation/big_packs.h"

#include "engine/foundation/loa_loader.h"
#include "trov/core/trov_bytes.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"
#include "trov/core/trov_number.h"
#include "trov/core/trov_text.h"
#include "trov/filesystem/trov_filesystem.h"
#include "trov/filesystem/trov_path.h"


#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

BIG_st_PackTable g_stPacks = {};
char g_szPackRoot[200] = "game:";
BIG_fn_vDestroyPackRoot g_pfnDestroyRoot = nullptr;

constexpr u32 kLineLength = 259;

// Copies at most size - 1 characters; false when the text did not fit.
bool CopyText(char* szOut, u32 ulSize, const char* szIn)
{
    const size_t n = std::strlen(szIn);
    if (n >= ulSize)
        return false;
    std::memcpy(szOut, szIn, n + 1);
    return true;
}

// root + a + b into a 260-character path; false when too long.
bool MakePath(char (&szOut)[260], const char* szA, const char* szB = "")
{
    const size_t r = std::strlen(g_szPackRoot), a = std::strlen(szA), b = std::strlen(szB);
    if (r + a + b >= sizeof szOut)
        return false;
    std::memcpy(szOut, g_szPackRoot, r);
    std::memcpy(szOut + r, szA, a);
    std::memcpy(szOut + r + a, szB, b + 1);
    return true;
}

const char* LastName(const char* szPath)
{
    const char* p = szPath;
    for (const char* q = szPath; *q; ++q)
        if (*q == '\\' || *q == '/' || *q == ':')
            p = q + 1;
    return p;
}

Trov::File* OpenForReading(const char* szPath)
{
    Trov::FileSystem* pFs = Trov::GetFileSystem();
    return pFs ? pFs->Open(szPath, Trov::FileModeRead) : nullptr;
}

void Close(Trov::File* pFile)
{
    if (pFile)
        Trov::GetFileSystem()->Close(pFile);
}

// Reads the file from its current position into the buffer; bytes read.
u32 ReadSome(Trov::File* pFile, void* pBuffer, u32 ulSize)
{
    u32 ulRead = 0;
    if (!Trov::FileSystem::Read(pFile, ulSize, pBuffer, &ulRead))
        return 0;
    return ulRead;
}

// Lines 1 and 2 of "sp.txt" as decimal integers, line 3 as the title. A
// missing file leaves 0, 0 and an empty title.
void ReadPackInfo(BIG_st_Pack* pstPack, const char* szPath)
{
    Trov::File* pFile = OpenForReading(szPath);
    if (!pFile)
        return;
    char acText[3 * (kLineLength + 1) + 1] = {};
    const u32 ulRead = ReadSome(pFile, acText, sizeof acText - 1);
    Close(pFile);
    acText[ulRead] = 0;
    const char* p = acText;
    for (u32 ulLine = 0; ulLine < 3 && *p; ++ulLine) {
        char szLine[kLineLength + 1];
        u32 n = 0;
        while (*p && *p != '\n' && n < kLineLength)
            szLine[n++] = *p++;
        if (*p == '\n')
            ++p;
        szLine[n] = 0;
        if (ulLine < 2) {
            const s32 lValue = Trov::TextToS32(szLine);
            (ulLine == 0 ? pstPack->m_lFirstNumber : pstPack->m_lSecondNumber) = lValue;
        } else {
            if (n && szLine[n - 1] == '\r')
                szLine[--n] = 0;
            if (n >= sizeof pstPack->m_szTitle)
                szLine[sizeof pstPack->m_szTitle - 1] = 0;
            std::strcpy(pstPack->m_szTitle, szLine);
        }
    }
}

// The alphabetically first "*.big" of a folder (the order a case-insensitive
// file system lists them in), or false.
bool FindFirstBig(const char* szFolder, char (&szName)[32])
{
    Trov::FileSystem* pFs = Trov::GetFileSystem();
    Trov::Path oFolder(szFolder);
    Trov::PathIterator* pIterator = pFs->CreatePathIterator(&oFolder, "*.big");
    if (!pIterator)
        return false;
    bool bFound = false;
    for (; pIterator->HasCurrent(); pIterator->Advance()) {
        const char* szFile = LastName(pIterator->Current()->GetTextPtr());
        if (std::strlen(szFile) >= sizeof szName)
            continue;
        if (!bFound || Trov::StrICmp(szFile, szName) < 0) {
            std::strcpy(szName, szFile);
            bFound = true;
        }
    }
    oFolder.m_pDevice->DestroyPathIterator(pIterator);
    return bFound;
}

// Fills a pack record for a sub-folder; false when it holds no usable pack.
bool DescribePack(BIG_st_Pack* pstPack, const char* szSubFolder)
{
    *pstPack = BIG_st_Pack{};
    char szFolder[260];
    char szPath[260];
    if (std::snprintf(pstPack->m_szFolder, sizeof pstPack->m_szFolder, "DLC\\%s\\", szSubFolder) >=
            int(sizeof pstPack->m_szFolder) ||
        !MakePath(szFolder, pstPack->m_szFolder) || !FindFirstBig(szFolder, pstPack->m_szName) ||
        !MakePath(szPath, pstPack->m_szFolder, pstPack->m_szName))
        return false;
    Trov::File* pFile = OpenForReading(szPath);
    if (!pFile)
        return false;
    u8 aucHeader[BIG_C_ulHeaderSize];
    const u32 ulRead = ReadSome(pFile, aucHeader, sizeof aucHeader);
    Close(pFile);
    // A pack whose header is not all there is not a pack.
    if (ulRead != sizeof aucHeader)
        return false;
    pstPack->m_ulOrder = Trov::ReadU32Le(aucHeader + 12);
    pstPack->m_ucHeaderFlag = aucHeader[3];
    pstPack->m_bEnabled = aucHeader[3] != 0;
    if (MakePath(szPath, pstPack->m_szFolder, "English.str")) {
        Trov::File* pText = OpenForReading(szPath);
        pstPack->m_bHasTextTable = pText != nullptr;
        Close(pText);
    }
    if (MakePath(szPath, pstPack->m_szFolder, "sp.txt"))
        ReadPackInfo(pstPack, szPath);
    return true;
}

void ClosePack(BIG_st_Pack* pstPack)
{
    if (pstPack->m_poKeys) {
        pstPack->m_poKeys->vFreeTables();
        pstPack->m_poKeys->vClose(true);
        delete pstPack->m_poKeys;
        pstPack->m_poKeys = nullptr;
    }
    if (pstPack->m_pRootObject && g_pfnDestroyRoot)
        g_pfnDestroyRoot(pstPack->m_pRootObject);
    pstPack->m_pRootObject = nullptr;
    // The material cached by the AI engine functions belongs to the material
    // module, which releases its own; nothing here sets it.
    pstPack->m_pMaterial = nullptr;
}

}  // namespace

BIG_st_PackTable* BIG_fn_pstGetPackTable()
{
    return &g_stPacks;
}

BIG_cl_KeyManager* BIG_fn_poGetPackKeyManager(s32 lPack)
{
    if (lPack < 0 || u32(lPack) >= g_stPacks.m_ucCount)
        return nullptr;
    return g_stPacks.m_astPacks[lPack].m_poKeys;
}

void BIG_fn_vResetPackTable()
{
    BIG_fn_vClosePacks();
}

void BIG_fn_vSetPackRoot(const char* szRoot)
{
    if (!CopyText(g_szPackRoot, sizeof g_szPackRoot, szRoot ? szRoot : "game:"))
        CopyText(g_szPackRoot, sizeof g_szPackRoot, "game:");
}

const char* BIG_fn_szGetPackRoot()
{
    return g_szPackRoot;
}

void BIG_fn_vSetPackRootDestructor(BIG_fn_vDestroyPackRoot pfnDestroy)
{
    g_pfnDestroyRoot = pfnDestroy;
}

void BIG_fn_vFindBigFiles()
{
    // A new discovery rewrites the records: packs opened after an earlier one
    // are closed first, so no key manager outlives the record it belonged to.
    for (u32 i = 0; i < g_stPacks.m_ucCount; ++i)
        ClosePack(&g_stPacks.m_astPacks[i]);
    g_stPacks.m_ucCount = 0;

    Trov::FileSystem* pFs = Trov::GetFileSystem();
    char szDlc[260];
    if (!pFs || !MakePath(szDlc, "DLC"))
        return;
    Trov::Path oDlc(szDlc);
    if (!pFs->Exist(&oDlc))
        return;
    Trov::PathIterator* pIterator = pFs->CreatePathIterator(&oDlc, nullptr);
    if (!pIterator)
        return;
    bool bWarned = false;
    for (; pIterator->HasCurrent(); pIterator->Advance()) {
        Trov::Path* pEntry = pIterator->Current();
        const char* szSub = LastName(pEntry->GetTextPtr());
        if (!std::strcmp(szSub, ".") || !std::strcmp(szSub, "..") || !pFs->IsDirectory(pEntry))
            continue;
        if (g_stPacks.m_ucCount == BIG_C_ulMaxPacks) {
            if (!bWarned)
                Trov::LogF(Trov::LogWarning, "BIG: more than %u packs under DLC; the others are ignored\n",
                           BIG_C_ulMaxPacks);
            bWarned = true;
            continue;
        }
        if (DescribePack(&g_stPacks.m_astPacks[g_stPacks.m_ucCount], szSub))
            ++g_stPacks.m_ucCount;
    }
    oDlc.m_pDevice->DestroyPathIterator(pIterator);

    // By order; folders break ties so that the result does not depend on the
    // order the folder was listed in.
    BIG_st_Pack* pstPacks = g_stPacks.m_astPacks;
    for (u32 i = 1; i < g_stPacks.m_ucCount; ++i) {
        BIG_st_Pack stPack = pstPacks[i];
        u32 j = i;
        while (j > 0 && (pstPacks[j - 1].m_ulOrder > stPack.m_ulOrder ||
                         (pstPacks[j - 1].m_ulOrder == stPack.m_ulOrder &&
                          Trov::StrICmp(pstPacks[j - 1].m_szFolder, stPack.m_szFolder) > 0))) {
            pstPacks[j] = pstPacks[j - 1];
            --j;
        }
        pstPacks[j] = stPack;
    }
}

BIG_Key BIG_fn_ulLinkPack(BIG_cl_KeyManager* poPack, u32 ulPack)
{
    BIG_cl_KeyManager* poMain = BIG_fn_poGetKeyManager();
    if (!poMain || !poPack || ulPack >= BIG_C_ulMaxPacks)
        return 0;
    const u32 ulPackCount = poPack->ulGetCount() < BIG_C_ulMaxPackEntries + 1 ? poPack->ulGetCount()
                                                                             : BIG_C_ulMaxPackEntries + 1;
    if (ulPackCount < poPack->ulGetCount())
        Trov::LogF(Trov::LogWarning, "BIG: pack %u holds more entries than a pack reference can name\n", ulPack);
    auto* pstNew =
        ulPackCount ? static_cast<BIG_st_KeyEntry*>(ENG_fn_pAlignedAlloc16(ulPackCount * u32(sizeof(BIG_st_KeyEntry))))
                    : nullptr;
    u32 ulNew = 0;
    for (u32 k = 0; k < ulPackCount; ++k) {
        const BIG_st_KeyEntry& stEntry = poPack->m_pstKeys[k];
        if (stEntry.m_ulKey == 0)
            continue;
        const u32 ulReference = (BIG_C_ulPackCode << 24) | (ulPack << 17) | k;
        // The data now comes from the pack, so an entry already present takes
        // the pack's type and size along with its position (not when that
        // would retype an object loaded under it).
        const BIG_st_KeyEntry stLinked = {ulReference, stEntry.m_ulKey, stEntry.m_ulTypeAndSize};
        if (!poMain->bReplaceEntries(stLinked) && pstNew)
            pstNew[ulNew++] = stLinked;
    }
    BIG_Key ulRoot = 0;
    if (ulNew && poMain->bAppendEntriesSorted(pstNew, ulNew)) {
        for (u32 i = 0; i < ulNew; ++i) {
            const u32 ulType = BIG_fn_ucEntryType(pstNew[i]);
            if (ulType < LOA_fn_ulGetTypeCount() && LOA_fn_uwGetTypeAt(ulType) == BIG_C_uwPackRootType)
                ulRoot = pstNew[i].m_ulKey;
        }
    }
    ENG_fn_vAlignedFree16(pstNew);
    return ulRoot;
}

void BIG_fn_vOpenPacks(bool bReread)
{
    BIG_cl_KeyManager* poMain = BIG_fn_poGetKeyManager();
    if (!poMain)
        return;
    // Loaded objects are named by their keys (saves, scripts, the loaded
    // reports): a reread during play would forget every one of them while
    // their owners still hold them, and the next request would load them a
    // second time. The packs are linked over the table as it stands.
    const u32 ulLoaded = bReread ? poMain->ulCountLoaded() : 0;
    if (ulLoaded)
        Trov::LogF(Trov::LogWarning,
                   "BIG: the key table of %s is not read again while %u loaded objects are named by it\n",
                   poMain->m_szName, ulLoaded);
    else if (bReread)
        poMain->bReadKeyTable();
    for (u32 i = 0; i < g_stPacks.m_ucCount; ++i) {
        BIG_st_Pack& stPack = g_stPacks.m_astPacks[i];
        if (!stPack.m_bEnabled)
            continue;
        if (!stPack.m_poKeys)
            stPack.m_poKeys = new (std::nothrow) BIG_cl_KeyManager;
        char szPath[260];
        if (stPack.m_poKeys && MakePath(szPath, stPack.m_szFolder, stPack.m_szName) &&
            stPack.m_poKeys->bOpen(szPath) && stPack.m_poKeys->bReadKeyTable()) {
            const BIG_Key ulRoot = BIG_fn_ulLinkPack(stPack.m_poKeys, i);
            if (ulRoot)
                if (LOA_cl_Loader* poLoader = LOA_fn_pGetLoader())
                    poLoader->bLoadIndex(BIG_fn_lKeyToIndex(ulRoot), 0, nullptr, &stPack.m_pRootObject);
        } else if (stPack.m_poKeys) {
            stPack.m_poKeys->vClose(false);
            delete stPack.m_poKeys;
            stPack.m_poKeys = nullptr;
        }
    }
    LOA_fn_vWaitForAllLoads();
}

void BIG_fn_vClosePacks()
{
    for (u32 i = 0; i < g_stPacks.m_ucCount; ++i)
        ClosePack(&g_stPacks.m_astPacks[i]);
    g_stPacks = BIG_st_PackTable{};
}

bool BIG_fn_bReadLooseFile(const char* szName, u8** ppData, u32* pulSize)
{
    *ppData = nullptr;
    *pulSize = 0;
    const char* szFile = LastName(szName);
    Trov::File* pFile = nullptr;
    for (u32 i = 0; i < g_stPacks.m_ucCount && !pFile; ++i) {
        char szPath[260];
        if (MakePath(szPath, g_stPacks.m_astPacks[i].m_szFolder, szFile))
            pFile = OpenForReading(szPath);
    }
    if (!pFile)
        pFile = OpenForReading(szName);
    if (!pFile)
        return false;
    const u64 ullSize = pFile->GetSize();
    u8* pData = ullSize <= 0xFFFFFFF0ull ? static_cast<u8*>(ENG_fn_pAlignedAlloc16(u32(ullSize ? ullSize : 1)))
                                         : nullptr;
    const u32 ulRead = pData ? ReadSome(pFile, pData, u32(ullSize)) : 0;
    Close(pFile);
    if (!pData || ulRead != ullSize) {
        ENG_fn_vAlignedFree16(pData);
        return false;
    }
    *ppData = pData;
    *pulSize = u32(ullSize);
    return true;
}
