#include "engine/foundation/eng_xml_resource.h"

#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_array.h"
#include "engine/foundation/eng_xml_intern.h"
#include "engine/foundation/eng_xml_pool.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/loa_loader.h"
#include "trov/core/trov_bytes.h"
#include "trov/core/trov_memory.h"

namespace {

// ---------------------------------------------------------------------------
// The document list. Documents are made by load callbacks and released by
// whoever holds the last reference, possibly on another thread.
std::mutex g_oDocumentsLock;
ENG_st_Array g_stDocuments;
// Taken before g_oDocumentsLock and the sets' locks, never after them.
std::mutex g_oReadLock;

// Node texts are stored once in the interned-string table; the document
// keeps TinyXML's own copy.
const char* Intern(const char* szText)
{
    u32 ulKey;
    ENG_fn_bInternString(szText, &ulKey);
    return szText;
}

// Links a new node as the last child of its parent; false for a node that
// could not be made.
bool bLink(TiXmlNode* poParent, TiXmlNode* poNode)
{
    return poNode && poParent->LinkEndChild(poNode);
}

// One node and, for an element, everything inside it. Each node is linked
// as soon as it is made, so that a rejection part-way leaves nothing that
// the document does not own.
bool bReadNode(Trov::ByteReader& oReader, TiXmlNode* poParent, u32 ulDepth)
{
    s16 wTag;
    if (!oReader.ReadS16(&wTag))
        return false;
    const char* szA;
    const char* szB;
    const char* szC;
    switch (wTag) {
    case ENG_C_wXmlTagText:
        return oReader.ReadString(&szA) && bLink(poParent, new ENG_cl_XmlText(Intern(szA)));
    case ENG_C_wXmlTagComment:
        return oReader.ReadString(&szA) && bLink(poParent, new ENG_cl_XmlComment(Intern(szA)));
    case ENG_C_wXmlTagDeclaration:
        return oReader.ReadString(&szA) && oReader.ReadString(&szB) && oReader.ReadString(&szC) &&
               bLink(poParent, new ENG_cl_XmlDeclaration(Intern(szA), Intern(szB), Intern(szC)));
    default:
        break;
    }
    if (wTag < 0 || ulDepth >= ENG_C_ulXmlMaxDepth)
        return false;

    u8 ucAttributes;
    if (!oReader.ReadString(&szA) || !oReader.ReadU8(&ucAttributes))
        return false;
    auto* poElement = new ENG_cl_XmlElement(Intern(szA));
    if (!bLink(poParent, poElement))
        return false;
    for (u32 i = 0; i < ucAttributes; ++i) {
        // TinyXML cannot hold an attribute without a name next to others (it
        // stops the program), and no XML has one: the entry is damaged.
        if (!oReader.ReadString(&szA) || !*szA || !oReader.ReadString(&szB))
            return false;
        poElement->SetAttribute(Intern(szA), Intern(szB));
    }
    if (!poElement->bListAttributes())
        return false;
    for (s16 i = 0; i < wTag; ++i)
        if (!bReadNode(oReader, poElement, ulDepth + 1))
            return false;
    return true;
}

bool bReadDocument(Trov::ByteReader& oReader, u32 ulSize, ENG_st_XmlDocument* pstDocument)
{
    u16 uwVersion;
    if (ulSize <= 3 || !oReader.ReadU16(&uwVersion) || !oReader.Skip(2) || uwVersion >= ENG_C_uwXmlFormatVersions)
        return false;
    pstDocument->m_oDocument.Clear();
    if (uwVersion == 1)
        return bReadNode(oReader, &pstDocument->m_oDocument, 0);
    s16 wCount;
    if (!oReader.ReadS16(&wCount) || wCount < 0)
        return false;
    for (s16 i = 0; i < wCount; ++i)
        if (!bReadNode(oReader, &pstDocument->m_oDocument, 0))
            return false;
    return true;
}

}  // namespace

namespace {

// The blocks of released documents of the big file's keys, one per key: a
// document's address reaches scripts as a plain number, so its block is
// never freed, and the next load of the same key is built in it. A kept
// number then names that key's document or nothing, and the blocks are as
// many as the keys, however often each is loaded and released.
struct KeyBlocks {
    std::mutex oLock;
    std::unordered_map<BIG_Key, void*> oBlocks;
};

KeyBlocks& Blocks()
{
    // Never destroyed: documents are released during the exit too.
    static KeyBlocks& s_o = *new KeyBlocks;
    return s_o;
}

// The block set aside for the key, taken; null when there is none.
void* TakeKeyBlock(BIG_Key ulKey)
{
    KeyBlocks& o = Blocks();
    const std::lock_guard<std::mutex> oGuard(o.oLock);
    const auto it = o.oBlocks.find(ulKey);
    if (it == o.oBlocks.end())
        return nullptr;
    void* p = it->second;
    o.oBlocks.erase(it);
    return p;
}

// Sets a block that held a document aside for good: for the key's next load
// when it has a key and the key has no block yet (or the map cannot grow),
// for nothing otherwise.
void SetDocumentBlockAside(void* p, BIG_Key ulKey)
{
    if (ulKey != BIG_C_ulNoKey) {
        KeyBlocks& o = Blocks();
        const std::lock_guard<std::mutex> oGuard(o.oLock);
        try {
            if (o.oBlocks.emplace(ulKey, p).second)
                return;
        } catch (const std::bad_alloc&) {
        }
    }
    ENG_fn_vSetBlockAside(p);
}

// Whether the document was listed (and now is not).
bool bUnlist(ENG_st_XmlDocument* pstDocument)
{
    std::lock_guard<std::mutex> guard(g_oDocumentsLock);
    void** ppDocuments = ENG_fn_pArrayData<void*>(&g_stDocuments);
    for (u32 i = 0; i < g_stDocuments.m_ulCount; ++i) {
        if (ppDocuments[i] == pstDocument) {
            ppDocuments[i] = ppDocuments[--g_stDocuments.m_ulCount];
            if (!g_stDocuments.m_ulCount)
                ENG_fn_vArrayFree(&g_stDocuments);
            return true;
        }
    }
    return false;
}

}  // namespace

s32 ENG_fn_vRegisterXmlDocument(ENG_st_XmlDocument* pstDocument)
{
    std::lock_guard<std::mutex> guard(g_oDocumentsLock);
    if (!ENG_fn_bArrayPushPointer(&g_stDocuments, pstDocument))
        return -1;
    return static_cast<s32>(g_stDocuments.m_ulCount - 1);
}

void ENG_fn_vUnregisterXmlDocument(ENG_st_XmlDocument* pstDocument)
{
    bUnlist(pstDocument);
}

std::mutex& ENG_fn_roXmlReadLock()
{
    return g_oReadLock;
}

u32 ENG_fn_ulGetXmlDocumentCount()
{
    std::lock_guard<std::mutex> guard(g_oDocumentsLock);
    return g_stDocuments.m_ulCount;
}

ENG_st_XmlDocument* ENG_fn_pstGetXmlDocument(u32 ulIndex)
{
    std::lock_guard<std::mutex> guard(g_oDocumentsLock);
    if (ulIndex >= g_stDocuments.m_ulCount)
        return nullptr;
    return static_cast<ENG_st_XmlDocument*>(ENG_fn_pArrayData<void*>(&g_stDocuments)[ulIndex]);
}

ENG_st_XmlDocument* ENG_fn_pstFindXmlDocument(const void* p, u32* pulLooked)
{
    std::lock_guard<std::mutex> guard(g_oDocumentsLock);
    void* const* ppDocuments = ENG_fn_pArrayData<void*>(&g_stDocuments);
    u32 i = 0;
    while (i < g_stDocuments.m_ulCount && ppDocuments[i] != p)
        ++i;
    const bool bFound = p && i < g_stDocuments.m_ulCount;
    if (pulLooked)
        *pulLooked = bFound ? i + 1 : i;
    return bFound ? static_cast<ENG_st_XmlDocument*>(ppDocuments[i]) : nullptr;
}

namespace {

// The document built in pMemory (a block of its size): listed, or null with
// the block's contents destroyed and the block still the caller's.
ENG_st_XmlDocument* BuildIn(void* pMemory, const u8* pPayload, u32 ulSize)
{
    auto* pstDocument = new (pMemory) ENG_st_XmlDocument{0, TiXmlDocument()};
    pstDocument->m_oDocument.SetTabSize(4);
    // The tree is built where no reader can find it, then listed: a reader
    // never walks a document still growing. A
    // document that cannot be listed is not made: every live one is listed.
    Trov::ByteReader oReader(pPayload, pPayload ? ulSize : 0);
    bool bMade = bReadDocument(oReader, pPayload ? ulSize : 0, pstDocument);
    if (bMade) {
        const std::lock_guard<std::mutex> oRead(g_oReadLock);
        bMade = ENG_fn_vRegisterXmlDocument(pstDocument) >= 0;
    }
    if (!bMade) {
        // Each node goes back to its pool; the unlisted block is the caller's.
        pstDocument->m_oDocument.Clear();
        pstDocument->~ENG_st_XmlDocument();
        return nullptr;
    }
    return pstDocument;
}

}  // namespace

ENG_st_XmlDocument* ENG_fn_pstBuildXmlDocument(const u8* pPayload, u32 ulSize)
{
    void* pMemory = ENG_fn_pAlignedAlloc16(sizeof(ENG_st_XmlDocument));
    if (!pMemory)
        return nullptr;
    ENG_st_XmlDocument* pstDocument = BuildIn(pMemory, pPayload, ulSize);
    if (!pstDocument)
        ENG_fn_vAlignedFree16(pMemory);
    return pstDocument;
}

void* ENG_fn_pLoadXmlResource(s32 lIndex, void*, u32, u32)
{
    if (!BIG_fn_ulOpenEntry(lIndex))
        return nullptr;
    // The payload the load buffer offers is read as a span, with lengths
    // checked the same way whoever hands the bytes over.
    const LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    if (!pBuffer || !pBuffer->m_pData)
        return nullptr;
    const BIG_Key ulKey = BIG_fn_ulIndexToKey(lIndex);
    void* pKept = ulKey != BIG_C_ulNoKey ? TakeKeyBlock(ulKey) : nullptr;
    void* pMemory = pKept ? pKept : ENG_fn_pAlignedAlloc16(sizeof(ENG_st_XmlDocument));
    if (!pMemory)
        return nullptr;
    ENG_st_XmlDocument* pstDocument =
        BuildIn(pMemory, pBuffer->m_pData + pBuffer->m_ulCursor, LOA_fn_ulRemaining(pBuffer));
    if (!pstDocument) {
        // A block a released document held may be named still: it waits for
        // the key's next load again.
        if (pKept)
            SetDocumentBlockAside(pKept, ulKey);
        else
            ENG_fn_vAlignedFree16(pMemory);
    }
    return pstDocument;
}

s32 ENG_fn_lReleaseXmlResource(ENG_st_XmlDocument* pstDocument)
{
    if (!pstDocument || pstDocument->m_uwRefCount == 0)
        return 0;
    if (--pstDocument->m_uwRefCount)
        return pstDocument->m_uwRefCount;
    const BIG_Key ulKey = BIG_fn_lGetKeyOfObject(pstDocument);
    BIG_fn_bForgetObject(pstDocument);
    const std::lock_guard<std::mutex> oRead(g_oReadLock);
    const bool bListed = bUnlist(pstDocument);
    // Each child goes through its own destructor, and so back to its pool;
    // an element retires the numbers that named it and its slots.
    pstDocument->m_oDocument.Clear();
    pstDocument->~ENG_st_XmlDocument();
    if (bListed)
        SetDocumentBlockAside(pstDocument, ulKey);
    else
        ENG_fn_vAlignedFree16(pstDocument);
    return 0;
}

void ENG_fn_vInitXmlResources()
{
    LOA_fn_lRegisterType(&ENG_fn_pLoadXmlResource, ENG_C_uwXmlResourceType);
    ENG_fn_vResetInternedStrings();
}
