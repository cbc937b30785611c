/*
 * Turns event names into editor ids through a balanced tree keyed by the hash of the name. Adding
 * a map opens the event table file, finds the map in its directory, reads that map's list and
 * inserts each pair of hash and id; removing a map reads the same list again and takes those
 * hashes out. The one shared tree is built when the first names arrive and destroyed once it is
 * empty. Adding, removing, destroying and looking up by name all hold the sound lock, and a lookup
 * that fails logs an error and gives 0xFFFFFFFF.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_event_names.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_directories.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_maps.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_factory.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project_settings.h"

#include "trov/core/trov_hashes.h"
#include "trov/core/trov_text.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr u32 kNodeTag = 0x45564E4D;
// The head is two words: the directory's size, counted from the start of the file so that it
// includes these 8 bytes, then the number of maps.
constexpr u32 kHeadSize = 8;
// One list entry is two words, the name's hash and then its editor id.
constexpr u32 kEntrySize = 8;

// Null while no names are loaded, which callers treat as an empty table.
CEventNameConverter* g_pConverter = nullptr;

// A file of the map reader's hooks, closed with its scope.
class EventTable {
public:
    explicit EventTable(const char* szFileName)
    {
        // A failed open leaves the no-file handle in the member; turning it into null lets the
        // destructor and the callers of Get test for null alone.
        if (!CEventNameConverter::bOpenEventTable(szFileName, &m_hFile))
            m_hFile = nullptr;
    }
    ~EventTable()
    {
        if (m_hFile)
            SND_fn_rstGetMapFileHooks().m_pfnClose(m_hFile);
    }
    // A copy would close the same handle a second time.
    EventTable(const EventTable&) = delete;
    EventTable& operator=(const EventTable&) = delete;
    SND_tdhFile Get() const { return m_hFile; }

private:
    SND_tdhFile m_hFile = nullptr;
};

// Taking the array by reference keeps its full size known to sizeof; a plain pointer would pass on
// the size of a pointer.
void ResolvedTableName(char (&acName)[SND_C_ulFilePathSize])
{
    char acPlain[SND_C_ulFilePathSize];
    SND_fn_vMakeEventTableFileName(acPlain, sizeof acPlain);
    SND_fn_vResolveFileName(acPlain, acName, sizeof acName);
}

// True only if the seek lands exactly on the offset and the whole size is read, so a short read
// counts as a failure. A size of 0 needs just the seek.
bool ReadAt(SND_tdhFile hFile, u32 ulOffset, void* pDestination, u32 ulSize)
{
    const SND_st_MapFileHooks& rHooks = SND_fn_rstGetMapFileHooks();
    return rHooks.m_pfnSeek(hFile, ulOffset, 0) == ulOffset &&
           (ulSize == 0 || rHooks.m_pfnRead(hFile, ulSize, pDestination) == ulSize);
}

}  // namespace

// ---- the tree ----

CEventNameConverter::CEventNameConverter() : m_stSentinel{kNodeTag, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, nullptr, 0}
{
    // The sentinel stands for every missing child and points to itself at level 0. The balancing
    // code can therefore follow two links down from a node without testing for null.
    m_stSentinel.m_pLeft = m_stSentinel.m_pRight = &m_stSentinel;
    m_pRoot = &m_stSentinel;
}

CEventNameConverter::~CEventNameConverter()
{
    FreeTree(m_pRoot);
}

void CEventNameConverter::FreeTree(Node* pNode)
{
    if (pNode == &m_stSentinel)
        return;
    FreeTree(pNode->m_pLeft);
    FreeTree(pNode->m_pRight);
    SND_fn_vFree(pNode);
}

// Rotates right when the left child is on the node's own level, so that afterwards only a right
// child may share its parent's level. The link is passed by reference, so the parent, or the root,
// sees the new top node.
void CEventNameConverter::Skew(Node*& rpNode)
{
    Node* pNode = rpNode;
    if (pNode == &m_stSentinel || pNode->m_pLeft->m_ulLevel != pNode->m_ulLevel)
        return;
    Node* pLeft = pNode->m_pLeft;
    pNode->m_pLeft = pLeft->m_pRight;
    pLeft->m_pRight = pNode;
    rpNode = pLeft;
}

// Breaks up a run of three nodes on one level along the right links by lifting the middle one.
// Inserting 10, 20 and 30 gives such a run at level 1; 20 then moves to level 2, with 10 on its
// left and 30 on its right.
void CEventNameConverter::Split(Node*& rpNode)
{
    Node* pNode = rpNode;
    if (pNode == &m_stSentinel || pNode->m_pRight->m_pRight->m_ulLevel != pNode->m_ulLevel)
        return;
    Node* pRight = pNode->m_pRight;
    pNode->m_pRight = pRight->m_pLeft;
    pRight->m_pLeft = pNode;
    ++pRight->m_ulLevel;
    rpNode = pRight;
}

void CEventNameConverter::Insert(Node*& rpNode, u32 ulHash, u32 ulEditorId, bool* pbMade)
{
    if (rpNode == &m_stSentinel) {
        auto* pNode = static_cast<Node*>(SND_fn_pAlloc(sizeof(Node)));
        // Without memory the link keeps the sentinel, so the tree stays valid and only the flag
        // reports the failure.
        if (!pNode) {
            *pbMade = false;
            return;
        }
        *pNode = Node{kNodeTag, ulEditorId, ulHash, &m_stSentinel, &m_stSentinel, 1};
        rpNode = pNode;
        return;
    }
    // A hash already in the tree keeps its first editor id, and the flag stays true.
    if (ulHash < rpNode->m_ulHash)
        Insert(rpNode->m_pLeft, ulHash, ulEditorId, pbMade);
    else if (ulHash > rpNode->m_ulHash)
        Insert(rpNode->m_pRight, ulHash, ulEditorId, pbMade);
    else
        return;
    // Runs on each node of the path as the recursion returns, bottom first. Skew must come before
    // Split, since its rotation can create the right-hand run that Split breaks up.
    Skew(rpNode);
    Split(rpNode);
}

bool CEventNameConverter::Insert(u32 ulHash, u32 ulEditorId)
{
    bool bMade = true;
    Insert(m_pRoot, ulHash, ulEditorId, &bMade);
    return bMade;
}

void CEventNameConverter::Remove(Node*& rpNode, u32 ulHash)
{
    if (rpNode == &m_stSentinel)
        return;
    // Going down, this ends as the last real node on the path, while m_pDeleted ends as the last
    // node whose hash is not above the one sought. An equal hash also goes right, so the search
    // goes on to the next larger hash.
    m_pLast = rpNode;
    if (ulHash < rpNode->m_ulHash) {
        Remove(rpNode->m_pLeft, ulHash);
    } else {
        m_pDeleted = rpNode;
        Remove(rpNode->m_pRight, ulHash);
    }
    // True only in the bottom call, and only if the hash was found. An unknown hash passes through
    // here and leaves the tree as it was.
    if (rpNode == m_pLast && m_pDeleted != &m_stSentinel && m_pDeleted->m_ulHash == ulHash) {
        // The bottom node takes the found node's place in the order.
        m_pDeleted->m_ulHash = rpNode->m_ulHash;
        m_pDeleted->m_ulEditorId = rpNode->m_ulEditorId;
        m_pDeleted = &m_stSentinel;
        // The bottom node has no left child, so its right child, or the sentinel, can take its
        // place directly.
        rpNode = rpNode->m_pRight;
        SND_fn_vFree(m_pLast);
        // Stops the calls further up from matching a node that has been freed.
        m_pLast = nullptr;
        return;
    }
    // A child two levels down means the removal made this side too low. Removing 20 from 20 over
    // 10 and 30 puts 30 in the top node, which drops to level 1; Skew then lifts 10 above it.
    if (rpNode->m_pLeft->m_ulLevel + 1 < rpNode->m_ulLevel || rpNode->m_pRight->m_ulLevel + 1 < rpNode->m_ulLevel) {
        --rpNode->m_ulLevel;
        if (rpNode->m_pRight->m_ulLevel > rpNode->m_ulLevel)
            rpNode->m_pRight->m_ulLevel = rpNode->m_ulLevel;
        Skew(rpNode);
        Skew(rpNode->m_pRight);
        Skew(rpNode->m_pRight->m_pRight);
        Split(rpNode);
        Split(rpNode->m_pRight);
    }
}

void CEventNameConverter::Remove(u32 ulHash)
{
    // Both members carry state through the recursion, so they must be reset before each removal.
    m_pDeleted = &m_stSentinel;
    m_pLast = nullptr;
    Remove(m_pRoot, ulHash);
}

bool CEventNameConverter::Find(u32 ulHash, u32* pulEditorId) const
{
    // The end is recognised by the sentinel's address, not its hash, so a real hash of 0xFFFFFFFF
    // can still be found.
    for (const Node* pNode = m_pRoot; pNode != &m_stSentinel;) {
        if (ulHash == pNode->m_ulHash) {
            if (pulEditorId)
                *pulEditorId = pNode->m_ulEditorId;
            return true;
        }
        pNode = ulHash < pNode->m_ulHash ? pNode->m_pLeft : pNode->m_pRight;
    }
    return false;
}

namespace {

u32 ReportUnknownName(const char* szName)
{
    char acText[256];
    std::snprintf(acText, sizeof acText, "ERROR: Cannot find the following event %s in the *.et? table!",
                  szName ? szName : "");
    SND_fn_vDisplayErrorEx(8, acText, SND_C_ulErrorLevelError);
    return 0xFFFFFFFFu;
}

}  // namespace

u32 CEventNameConverter::ulGetEditorId(const char* szName) const
{
    u32 ulEditorId = 0;
    if (szName && Find(Trov::CrcString(szName), &ulEditorId))
        return ulEditorId;
    return ReportUnknownName(szName);
}

// ---- the file ----

bool CEventNameConverter::bOpenEventTable(const char* szFileName, SND_tdhFile* phFile)
{
    *phFile = szFileName ? SND_fn_rstGetMapFileHooks().m_pfnOpen(szFileName) : SND_fn_hNoFile();
    if (*phFile && *phFile != SND_fn_hNoFile())
        return true;
    *phFile = SND_fn_hNoFile();
    char acText[SND_C_ulFilePathSize + 80];
    std::snprintf(acText, sizeof acText, "Event table file name is invalid ! Cannot find the following file : %s",
                  szFileName ? szFileName : "");
    SND_fn_vDisplayErrorEx(12, acText, SND_C_ulErrorLevelError);
    return false;
}

// On success the caller owns the list and must free it. On failure, and for a map with no names,
// the count is 0 and the list null, so a loop over the count never touches the list.
bool CEventNameConverter::bGetEventListOffsetAndNbOfEvent(SND_tdhFile hFile, const char* szMapName, u32* pulCount,
                                                           u8** ppList)
{
    *pulCount = 0;
    *ppList = nullptr;
    // The caller only answers false: the log says which map and why.
    const auto Refuse = [szMapName](const char* szWhy) {
        char acText[256];
        std::snprintf(acText, sizeof acText, "Event table: the names of map %s cannot be read: %s",
                      szMapName ? szMapName : "(none)", szWhy);
        SND_fn_vDisplayErrorEx(13, acText, SND_C_ulErrorLevelError);
        return false;
    };
    const u32 ulFileSize = SND_fn_rstGetMapFileHooks().m_pfnSize(hFile);
    u8 aucHead[kHeadSize];
    if (!szMapName)
        return Refuse("no map named");
    if (!ReadAt(hFile, 0, aucHead, kHeadSize))
        return Refuse("the file is shorter than its head");
    const u32 ulDirectorySize = SND_fn_ulObjectWord(aucHead, 0);
    const u32 ulMaps = SND_fn_ulObjectWord(aucHead, 4);
    // Checked before the allocation, so a damaged size word cannot ask for more memory than the
    // file's own length.
    if (ulDirectorySize < kHeadSize || ulDirectorySize > ulFileSize)
        return Refuse("its directory size is below its head or past the file's end");
    u8* pDirectory = static_cast<u8*>(SND_fn_pAlloc(ulDirectorySize));
    if (!pDirectory)
        return Refuse("no memory for its directory");
    bool bFound = false;
    bool bCut = false;
    u32 ulList = 0;
    if (ReadAt(hFile, 0, pDirectory, ulDirectorySize)) {
        // The position is 64 bits wide so that the bounds tests below cannot wrap around.
        u64 ullAt = kHeadSize;
        const u64 ullNameLength = std::strlen(szMapName);
        for (u32 i = 0; i < ulMaps && !bFound; ++i) {
            if (ullAt + 2 > ulDirectorySize) {
                bCut = true;
                break;
            }
            const u32 ulLength = u32(pDirectory[ullAt]) | u32(pDirectory[ullAt + 1]) << 8;
            // An entry is a two-byte length, the name without a terminator, the list's offset and
            // its count. A two-letter name at position 8 takes 2 + 2 + 8 = 12 bytes, so the next
            // entry starts at 20.
            if (ullAt + 2 + ulLength + 8 > ulDirectorySize) {
                bCut = true;
                break;
            }
            const u8* pName = pDirectory + ullAt + 2;
            ullAt += 2 + ulLength;
            bool bSame = ulLength == ullNameLength;
            // Map names match whatever their case, and the first match ends the search.
            for (u32 c = 0; bSame && c < ulLength; ++c)
                bSame = Trov::ToLower(pName[c]) == Trov::ToLower(static_cast<u8>(szMapName[c]));
            if (bSame) {
                bFound = true;
                ulList = SND_fn_ulObjectWord(pDirectory, u32(ullAt));
                *pulCount = SND_fn_ulObjectWord(pDirectory, u32(ullAt + 4));
            }
            ullAt += 8;
        }
    } else {
        bCut = true;
    }
    SND_fn_vFree(pDirectory);
    if (!bFound) {
        *pulCount = 0;
        return Refuse(bCut ? "its directory ends before the map is found" : "the directory does not list it");
    }
    // Computed in 64 bits: a count of 0x20000000 times 8 would be 0 in 32 bits and pass. Once this
    // test holds, the 32-bit products below cannot overflow.
    if (u64(ulList) + u64(*pulCount) * kEntrySize > ulFileSize) {
        *pulCount = 0;
        return Refuse("its list of names runs past the file's end");
    }
    if (*pulCount == 0)
        return true;
    *ppList = static_cast<u8*>(SND_fn_pAlloc(*pulCount * kEntrySize));
    if (!*ppList || !ReadAt(hFile, ulList, *ppList, *pulCount * kEntrySize)) {
        SND_fn_vFree(*ppList);
        *ppList = nullptr;
        *pulCount = 0;
        return Refuse("its list of names cannot be read");
    }
    return true;
}

// ---- the maps' names ----

void SND_fn_vMakeEventTableFileName(char* szBuffer, u32 ulSize)
{
    if (!szBuffer || ulSize == 0)
        return;
    // Used in the extension if the call below leaves the character unchanged, giving a name that
    // ends in .ET0.
    char cPlatform = '0';
    SND_fn_bGetPlatformChar(&cPlatform);
    std::snprintf(szBuffer, ulSize, "%s.ET%c", SND_fn_szGetDataNamePrefix(), cPlatform);
}

bool SND_fn_bAddMapEventNames(const char* szMapName)
{
    SND_cl_SoundLockGuard lock;
    if (!SND_fn_bGetEventNameSupport())
        return true;
    char acName[SND_C_ulFilePathSize];
    ResolvedTableName(acName);
    const EventTable file(acName);
    u32 ulCount = 0;
    u8* pList = nullptr;
    if (!file.Get() || !CEventNameConverter::bGetEventListOffsetAndNbOfEvent(file.Get(), szMapName, &ulCount, &pList))
        return false;
    // A map without names does not create the tree, and still counts as a success at the end.
    if (!g_pConverter && ulCount) {
        void* pMemory = SND_fn_pAlloc(sizeof(CEventNameConverter), alignof(CEventNameConverter));
        g_pConverter = pMemory ? new (pMemory) CEventNameConverter() : nullptr;
    }
    for (u32 i = 0; g_pConverter && i < ulCount; ++i) {
        const u8* pEntry = pList + i * kEntrySize;
        g_pConverter->Insert(SND_fn_ulObjectWord(pEntry, 0), SND_fn_ulObjectWord(pEntry, 4));
    }
    SND_fn_vFree(pList);
    return !ulCount || g_pConverter;
}

bool SND_fn_bRemoveMapEventNames(const char* szMapName)
{
    SND_cl_SoundLockGuard lock;
    if (!g_pConverter)
        return true;
    char acName[SND_C_ulFilePathSize];
    ResolvedTableName(acName);
    // The nodes do not record which map they came from, so the map's list has to be read from the
    // file again to know which hashes to remove.
    SND_tdhFile hFile = SND_fn_rstGetMapFileHooks().m_pfnOpen(acName);
    if (!hFile || hFile == SND_fn_hNoFile()) {
        char acText[SND_C_ulFilePathSize + 48];
        std::snprintf(acText, sizeof acText, "ERROR: %s is missing. We need it to work correctly", acName);
        SND_fn_vDisplayErrorEx(12, acText, SND_C_ulErrorLevelError);
        return false;
    }
    u32 ulCount = 0;
    u8* pList = nullptr;
    const bool bListed = CEventNameConverter::bGetEventListOffsetAndNbOfEvent(hFile, szMapName, &ulCount, &pList);
    SND_fn_rstGetMapFileHooks().m_pfnClose(hFile);
    for (u32 i = 0; i < ulCount; ++i)
        g_pConverter->Remove(SND_fn_ulObjectWord(pList, i * kEntrySize));
    SND_fn_vFree(pList);
    // The destroy function takes the sound lock again while it is held here, so this relies on the
    // lock being re-entrant.
    if (g_pConverter->IsEmpty())
        SND_fn_vDestroyEventNames();
    return bListed;
}

// Gives null while no names are loaded. The pointer is good only until the tree is destroyed,
// which also happens when a removal empties it.
const CEventNameConverter* SND_fn_pGetEventNameConverter()
{
    return g_pConverter;
}

void SND_fn_vDestroyEventNames()
{
    SND_cl_SoundLockGuard lock;
    if (!g_pConverter)
        return;
    // The tree was built by placement new in memory from the sound allocator, so the destructor is
    // called by hand to free the nodes before the block itself is released.
    g_pConverter->~CEventNameConverter();
    SND_fn_vFree(g_pConverter);
    g_pConverter = nullptr;
}

u32 SND_fn_ulFindEventNameInTables(const char* szName)
{
    SND_cl_SoundLockGuard lock;
    // Without a map's names every name is unknown.
    return g_pConverter ? g_pConverter->ulGetEditorId(szName) : ReportUnknownName(szName);
}
