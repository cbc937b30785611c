#pragma once
// Named texture lists (resource type 21094): named texture references with a
// few values each, held by the terrain sectors, which release them.
#include "engine/foundation/eng_array.h"
#include "engine/foundation/loa_load_buffer.h"
#include "trov/core/trov_types.h"

struct TEX_st_Texture;

constexpr u16 SHD_C_uwTypeNamedTextureList = 21094;
constexpr u32 SHD_C_ulNamedTextureNameSize = 64;
// The newest stored entry version this reader knows.
constexpr u32 SHD_C_ulNewestNamedTextureVersion = 3;

struct SHD_st_NamedTexture {
    SHD_st_NamedTexture();
    virtual ~SHD_st_NamedTexture();
    SHD_st_NamedTexture(const SHD_st_NamedTexture&) = delete;
    SHD_st_NamedTexture& operator=(const SHD_st_NamedTexture&) = delete;

    char m_szName[SHD_C_ulNamedTextureNameSize];  // "temp"
    s16 m_wIndex;                                 // -1
    u8 m_ucMode;                                  // 2
    f32 m_fFirst;                                 // 32.0
    f32 m_fSecond;                                // 32.0
    u8 m_ucFlag;                                  // 0 or 1
    BIG_Key m_ulKey;                              // BIG_C_ulNoKey
    TEX_st_Texture* m_pstTexture;
};

// No reference count of its own: its holder releases it. The first word is
// there only because the loader counts references in every object's first
// 16 bits; nothing reads it.
struct SHD_st_NamedTextureList {
    u16 m_uwLoaderCount;
    ENG_st_Array m_stEntries;  // SHD_st_NamedTexture*
};

// Load callback of type 21094: an empty list for an entry without data,
// null for a damaged one.
void* SHD_fn_pstLoadNamedTextureList(s32 lIndex, void* pData, u32, u32);
// Reads the body; false when the entry is damaged (what was read stays).
bool SHD_fn_bReadNamedTextureList(SHD_st_NamedTextureList* pstList, LOA_st_LoadBuffer* pBuffer);
// Reads one record and requests its texture; false when the record is cut short.
bool SHD_fn_bReadNamedTexture(SHD_st_NamedTexture* pstEntry, LOA_st_LoadBuffer* pBuffer);
// Requests the entry's texture with one reference; a key that cannot load
// leaves no texture and the key none.
bool SHD_fn_bLoadNamedTextureRef(SHD_st_NamedTexture* pstEntry);
void SHD_fn_vReleaseNamedTextureList(SHD_st_NamedTextureList* pstList);
u32 SHD_fn_ulNamedTextureCount(const SHD_st_NamedTextureList* pstList);
SHD_st_NamedTexture* SHD_fn_pstGetNamedTexture(const SHD_st_NamedTextureList* pstList, u32 ulIndex);
