/*
 * Feeds the bytes of menu packages and fonts to the menu library from one of two places, chosen by
 * a global flag. With the flag off, all readers share one source and one position. With it on,
 * Open requests the reader's key, the loader callback delivers a private copy through bTakeCopy,
 * and Read walks through that copy. The flag is looked at again in each call, so it must not
 * change between a reader's Open and its Close.
 */
#include "engine/graphicdxkit/guinterface/gui_file_reader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "engine/foundation/loa_loader.h"
#include "engine/graphicdxkit/guinterface/gui_file_key.h"
#include "trov/core/trov_log.h"

namespace {

GUI_st_MemorySource g_stSource;
bool g_bSynchronousLoad = false;

std::vector<GUI_cl_FileReader*>& Readers()
{
    // A local static exists from its first use, so a reader built during static initialisation can
    // register too.
    static std::vector<GUI_cl_FileReader*> s_apoReaders;
    return s_apoReaders;
}

// Copies the next bytes of data[size] from *pulPosition, or nothing when
// they are not all there.
bool CopyBounded(void* pDestination, const u8* pData, u32 ulSize, u32* pulPosition, u32 ulLength)
{
    if (ulLength == 0)
        return true;
    // The position is tested first so that the subtraction cannot wrap, and subtracting avoids the
    // overflow that position plus length could have. With size 100 and position 90, a length of 20
    // is refused because only 10 bytes remain.
    if (!pDestination || !pData || *pulPosition > ulSize || ulLength > ulSize - *pulPosition)
        return false;
    std::memcpy(pDestination, pData + *pulPosition, ulLength);
    *pulPosition += ulLength;
    return true;
}

}  // namespace

GUI_st_MemorySource& GUI_fn_rstMemorySource()
{
    return g_stSource;
}

bool GUI_fn_bIsSynchronousLoad()
{
    return g_bSynchronousLoad;
}

void GUI_fn_vSetSynchronousLoad(bool bOn)
{
    g_bSynchronousLoad = bOn;
}

GUI_cl_FileReader::GUI_cl_FileReader()
{
    Readers().push_back(this);
}

GUI_cl_FileReader::~GUI_cl_FileReader()
{
    // The big file must not keep the copy as the key's object.
    if (m_pData) {
        BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
        const s32 lIndex = poKeys ? poKeys->bFindKey(m_ulKey) : -1;
        // Only this reader's own copy is forgotten; another object held under the same key stays.
        // The comparison must run here, while m_pData still owns the bytes.
        if (lIndex >= 0 && poKeys->pGetObject(lIndex) == m_pData.get())
            poKeys->bForgetIndex(lIndex);
    }
    std::vector<GUI_cl_FileReader*>& apoReaders = Readers();
    auto it = std::find(apoReaders.begin(), apoReaders.end(), this);
    // The registry's order carries no meaning, so the last entry fills the gap.
    if (it != apoReaders.end()) {
        *it = apoReaders.back();
        apoReaders.pop_back();
    }
}

// Compares addresses without dereferencing pAddress, so it can be asked about caller data of
// unknown type.
GUI_cl_FileReader* GUI_fn_poFindFileReader(void* pAddress)
{
    for (GUI_cl_FileReader* poReader : Readers())
        if (poReader == pAddress)
            return poReader;
    return nullptr;
}

u32 GUI_fn_ulFileReaderCount()
{
    return static_cast<u32>(Readers().size());
}

bool GUI_cl_FileReader::Open(const kelst::FileKey* poFileKey)
{
    m_bFailed = false;
    if (!g_bSynchronousLoad) {
        // The position is shared, so opening a second reader also sends the first one back to the
        // start.
        g_stSource.ulPosition = 0;
        return true;
    }
    // A file key of another class gives null and counts as no key, so poKey is not null once the
    // next test has passed.
    const GUI_cl_FileKey* poKey = dynamic_cast<const GUI_cl_FileKey*>(poFileKey);
    m_ulKey = poKey ? poKey->ulGetKey() : GUI_cl_FileKey::C_ulNoKey;
    if (m_ulKey == GUI_cl_FileKey::C_ulNoKey || BIG_fn_lKeyToIndex(m_ulKey) == -1)
        return false;
    // The request hands this reader to the entry's loader callback: only a
    // menu package's or font's callback takes a reader (an alias's target
    // may be anything).
    if (poKey->GetKind() == 0) {
        if (BIG_fn_bIsAlias(BIG_fn_lKeyToIndex(m_ulKey)))
            Trov::LogF(Trov::LogWarning, "kova: menu file 0x%08x is an alias, not a menu package or font\n", m_ulKey);
        else
            Trov::LogF(Trov::LogWarning, "kova: menu file 0x%08x is a resource of type %u, not a menu package or font\n",
                       m_ulKey, unsigned(BIG_fn_uwGetKeyType(m_ulKey)));
        return false;
    }
    m_ulPosition = 0;
    LOA_fn_bRequestKey(m_ulKey, 0, this);
    // The callback must have delivered its copy before the library starts to read. The result does
    // not show whether it did: a fresh reader without a copy has size 0 and refuses any read
    // longer than 0 bytes.
    LOA_fn_vWaitForAllLoads();
    return true;
}

void GUI_cl_FileReader::Close()
{
    if (!g_bSynchronousLoad) {
        g_stSource = GUI_st_MemorySource{};
        return;
    }
    BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
    // The key manager has to let go of the entry before the reset below frees the bytes it may
    // hold as the key's object.
    if (poKeys)
        poKeys->bForgetIndex(m_ulKey == GUI_cl_FileKey::C_ulNoKey ? -1 : poKeys->bFindKey(m_ulKey));
    m_pData.reset();
    m_ulSize = 0;
    m_ulKey = GUI_cl_FileKey::C_ulNoKey;
    m_ulPosition = 0;
}

kelst::UInt32 GUI_cl_FileReader::Read(void* pDestination, kelst::UInt32 ulLength)
{
    // A read is all or nothing, and a refusal lasts until the next Open. Later reads return 0 even
    // if their bytes are there, so a load can check bHasFailed once at its end.
    const bool bRead = !m_bFailed && (g_bSynchronousLoad
                                          ? CopyBounded(pDestination, m_pData.get(), m_ulSize, &m_ulPosition, ulLength)
                                          : CopyBounded(pDestination, g_stSource.pData, g_stSource.ulSize,
                                                        &g_stSource.ulPosition, ulLength));
    m_bFailed = !bRead;
    return bRead ? ulLength : 0;
}

kelst::UInt32 GUI_cl_FileReader::GetSize()
{
    return g_bSynchronousLoad ? m_ulSize : g_stSource.ulSize;
}

bool GUI_cl_FileReader::bTakeCopy(const void* pData, u32 ulSize)
{
    // A failed allocation leaves null instead of throwing. The size follows the pointer, so it
    // does not promise bytes that are absent, and the result tells that failure (false) from an
    // empty entry (true), though both hold null.
    m_pData.reset(ulSize ? new (std::nothrow) u8[ulSize] : nullptr);
    m_ulSize = m_pData ? ulSize : 0;
    if (m_pData)
        std::memcpy(m_pData.get(), pData, ulSize);
    return m_pData != nullptr || ulSize == 0;
}
