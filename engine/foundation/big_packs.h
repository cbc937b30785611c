#pragma once
// Extra archives (packs): the first "*.big" of each sub-folder of the folder
// "DLC", with an optional "English.str" and an "sp.txt" (two integers and a
// title). Each enabled pack is opened through its own key manager and linked
// into the main key table: a key the main file shares reads from the pack (a
// later pack in order wins), a key the main file lacks becomes a new entry.
#include "engine/foundation/big_key_manager.h"
#include "trov/core/trov_types.h"

constexpr u32 BIG_C_ulMaxPacks = 128;
// Highest entry index a pack reference can name (17 bits).
constexpr u32 BIG_C_ulMaxPackEntries = 0x1FFFF;
// Resource type of a pack's root object.
constexpr LOA_TypeId BIG_C_uwPackRootType = 4483;

struct BIG_st_Pack {
    char m_szFolder[260];  // "DLC\<sub-folder>\"
    char m_szName[32];
    u32 m_ulOrder;
    // The header's flag byte and whether the folder holds a text table are
    // kept as found; opening and the scripts' queries go by m_bEnabled only.
    u8 m_ucHeaderFlag;
    u8 m_bEnabled;
    u8 m_bHasTextTable;
    BIG_cl_KeyManager* m_poKeys;
    void* m_pRootObject;
    s32 m_lFirstNumber;
    s32 m_lSecondNumber;
    char m_szTitle[32];
    void* m_pMaterial;
};

struct BIG_st_PackTable {
    BIG_st_Pack m_astPacks[BIG_C_ulMaxPacks];
    u8 m_ucCount;
};

BIG_st_PackTable* BIG_fn_pstGetPackTable();
// The key manager of an open pack, null otherwise.
BIG_cl_KeyManager* BIG_fn_poGetPackKeyManager(s32 lPack);
// Zeroes the pack table (packs still open are closed first).
void BIG_fn_vResetPackTable();

// Links a pack's key table into the main one as pack number ulPack; answers
// the key of the last new entry of the pack-root type (0 when none).
BIG_Key BIG_fn_ulLinkPack(BIG_cl_KeyManager* poPack, u32 ulPack);

// Reads a file whole into a new block (free it with ENG_fn_vAlignedFree16):
// the pack folders are tried first in pack order with the name's last
// component, then the name itself. True when every byte was read.
bool BIG_fn_bReadLooseFile(const char* szName, u8** ppData, u32* pulSize);

// The folder that holds "DLC" (a path with its device prefix, ending in a
// separator); "game:" (the working folder) unless set.
void BIG_fn_vSetPackRoot(const char* szRoot);
const char* BIG_fn_szGetPackRoot();

// The owner of the pack-root type destroys a pack's root object when the packs
// close; without one the object is left to its owner.
using BIG_fn_vDestroyPackRoot = void (*)(void* pObject);
void BIG_fn_vSetPackRootDestructor(BIG_fn_vDestroyPackRoot pfnDestroy);

// Packs (big_packs.h has the records).
void BIG_fn_vFindBigFiles();

void BIG_fn_vOpenPacks(bool bReread);

void BIG_fn_vClosePacks();
