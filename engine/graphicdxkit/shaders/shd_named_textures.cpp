// Named texture lists (type 21094): the load callback, the record reader and
// the texture each record names, and the release.
#include "engine/graphicdxkit/shaders/shd_named_textures.h"

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/loa_types.h"
#include "engine/graphicdxkit/tex_texture.h"

#include <cstring>
#include <new>

namespace {

// Gives the release the untyped signature that the deferred disposal in the load callback calls
// for.
void DisposeNamedList(void* pObject)
{
    SHD_fn_vReleaseNamedTextureList(static_cast<SHD_st_NamedTextureList*>(pObject));
}

// The smallest stored record: version, an empty name, index, mode, two values.
constexpr u32 kSmallestRecord = 4 + 1 + 2 + 1 + 8;

}  // namespace

// The null texture and the no-key value matter most: an entry deleted before its record was read
// then has nothing to release.
SHD_st_NamedTexture::SHD_st_NamedTexture()
    : m_szName("temp"), m_wIndex(-1), m_ucMode(2), m_fFirst(32.0f), m_fSecond(32.0f), m_ucFlag(0),
      m_ulKey(BIG_C_ulNoKey), m_pstTexture(nullptr)
{
}

SHD_st_NamedTexture::~SHD_st_NamedTexture()
{
    // Gives back the one reference requested when the record was read; a null texture is ignored.
    TEX_fn_vReleaseTexture(m_pstTexture);
}

void* SHD_fn_pstLoadNamedTextureList(s32 lIndex, void*, u32, u32)
{
    const u32 ulSize = BIG_fn_ulOpenEntry(lIndex);
    auto* pstList = new (std::nothrow) SHD_st_NamedTextureList{};
    // Two cases share this return: null when memory ran out, and an empty list when the entry has
    // no data.
    if (!pstList || !ulSize)
        return pstList;
    if (!SHD_fn_bReadNamedTextureList(pstList, BIG_fn_pGetLoadBuffer())) {
        LOA_fn_vReportDamagedEntry(lIndex, SHD_C_uwTypeNamedTextureList);
        // Its entries' textures may still be on their way.
        LOA_fn_vDisposeWhenIdle(&DisposeNamedList, pstList);
        return nullptr;
    }
    return pstList;
}

bool SHD_fn_bReadNamedTextureList(SHD_st_NamedTextureList* pstList, LOA_st_LoadBuffer* pBuffer)
{
    if (!pstList || !pBuffer)
        return false;
    // The first integer is read only to move the cursor on to the count.
    LOA_fn_ulReadInt(pBuffer);
    const u32 ulCount = LOA_fn_ulReadInt(pBuffer);
    // Bounds the count before anything is allocated. A record takes at least 16 bytes, so 170
    // bytes left allow 170 / 16 = 10 records and a count of 11 is refused. Dividing, rather than
    // multiplying the count, cannot overflow.
    if (LOA_fn_bIsOverrun(pBuffer) || ulCount > LOA_fn_ulRemaining(pBuffer) / kSmallestRecord)
        return false;
    for (u32 i = 0; i < ulCount; ++i) {
        auto* pstEntry = new (std::nothrow) SHD_st_NamedTexture;
        if (!pstEntry)
            return false;
        // The entry joins the list before it is read, so a record that fails halfway is still
        // freed with the list. Only when the push fails must it be deleted here.
        if (!ENG_fn_bArrayPushPointer(&pstList->m_stEntries, pstEntry)) {
            delete pstEntry;
            return false;
        }
        if (!SHD_fn_bReadNamedTexture(pstEntry, pBuffer))
            return false;
    }
    return true;
}

bool SHD_fn_bReadNamedTexture(SHD_st_NamedTexture* pstEntry, LOA_st_LoadBuffer* pBuffer)
{
    const u32 ulVersion = LOA_fn_ulReadInt(pBuffer);
    if (ulVersion > SHD_C_ulNewestNamedTextureVersion) {
        LOA_fn_vReportNewerVersion("named texture", ulVersion, SHD_C_ulNewestNamedTextureVersion);
        return false;
    }
    // Longer names are cut to what the field holds.
    const char* szName = LOA_fn_szReadString(pBuffer);
    std::strncpy(pstEntry->m_szName, szName, SHD_C_ulNamedTextureNameSize - 1);
    // strncpy writes no terminator when the name has 63 characters or more.
    pstEntry->m_szName[SHD_C_ulNamedTextureNameSize - 1] = '\0';
    pstEntry->m_wIndex = static_cast<s16>(LOA_fn_uwReadShort(pBuffer));
    if (ulVersion < 2) {
        // Older records hold 4 bytes here.
        pstEntry->m_wIndex = -1;
        // The short already read was the first half of those 4 bytes; this takes the second, so
        // that the mode byte is read from its right place.
        LOA_fn_uwReadShort(pBuffer);
    }
    pstEntry->m_ucMode = LOA_fn_ucReadByte(pBuffer);
    pstEntry->m_fFirst = LOA_fn_fReadFloat(pBuffer);
    pstEntry->m_fSecond = LOA_fn_fReadFloat(pBuffer);
    pstEntry->m_ulKey = LOA_fn_ulReadReference(pBuffer);
    pstEntry->m_ucFlag = 0;
    if (ulVersion > 2)
        pstEntry->m_ucFlag = LOA_fn_ucReadByte(pBuffer) != 0 ? 1 : 0;
    // Checked before the request, so a key from a record cut short never starts a load.
    if (LOA_fn_bIsOverrun(pBuffer))
        return false;
    // The result is ignored on purpose: a texture that cannot load leaves the entry without one
    // but does not make the list damaged.
    SHD_fn_bLoadNamedTextureRef(pstEntry);
    return true;
}

// Hands the loader the address of the entry's texture field to fill. The entry must therefore stay
// where it is while a load is pending, which holds because the list stores pointers to entries,
// not the entries themselves.
bool SHD_fn_bLoadNamedTextureRef(SHD_st_NamedTexture* pstEntry)
{
    LOA_cl_Loader* poLoader = LOA_fn_pGetLoader();
    const BIG_Key ulKey = pstEntry->m_ulKey;
    const LOA_TypeId uwType = ulKey != 0 && ulKey != BIG_C_ulNoKey ? BIG_fn_uwGetKeyType(ulKey) : 0;
    // Only a texture entry may fill the field: it is released as a texture.
    if (poLoader && (uwType == TEX_C_uwTypeTexture || uwType == TEX_C_uwTypeCubeTexture) &&
        poLoader->bLoadIndex(BIG_fn_lKeyToIndex(ulKey), 1, pstEntry, reinterpret_cast<void**>(&pstEntry->m_pstTexture),
                             uwType))
        return true;
    pstEntry->m_pstTexture = nullptr;
    pstEntry->m_ulKey = BIG_C_ulNoKey;
    return false;
}

void SHD_fn_vReleaseNamedTextureList(SHD_st_NamedTextureList* pstList)
{
    if (!pstList)
        return;
    auto** ppst = ENG_fn_pArrayData<SHD_st_NamedTexture*>(&pstList->m_stEntries);
    for (u32 i = 0; i < pstList->m_stEntries.m_ulCount; ++i)
        delete ppst[i];
    ENG_fn_vArrayFree(&pstList->m_stEntries);
    // The loader forgets the list before its memory goes, so it keeps no record of a freed
    // address.
    BIG_fn_bForgetObject(pstList);
    delete pstList;
}

u32 SHD_fn_ulNamedTextureCount(const SHD_st_NamedTextureList* pstList)
{
    return pstList ? pstList->m_stEntries.m_ulCount : 0;
}

SHD_st_NamedTexture* SHD_fn_pstGetNamedTexture(const SHD_st_NamedTextureList* pstList, u32 ulIndex)
{
    if (!pstList || ulIndex >= pstList->m_stEntries.m_ulCount)
        return nullptr;
    // The list still owns the entry returned; the pointer is good only until the list is released.
    return ENG_fn_pArrayData<SHD_st_NamedTexture*>(&pstList->m_stEntries)[ulIndex];
}
