#include "engine/graphicdxkit/gdrv_world_life.h"

#include <cstdint>

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/graphicdxkit/gdrv_font.h"

void GDRV_fn_vReleaseSharedBuffers() {}

void GDRV_fn_vReleaseFontKey(u32 ulKey)
{
    const BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
    if (!poKeys)
        return;
    // An alias key holds no object: its slot keeps the index of the target,
    // which took the reference its load added. Chains end where the loader's
    // do; a target not (or no longer) known keeps what it has.
    s32 lIndex = BIG_fn_lKeyToIndex(ulKey);
    for (u8 ucHops = 0; BIG_fn_bIsAlias(lIndex); ++ucHops) {
        const void* pTarget = poKeys->pGetObject(lIndex);
        if (!pTarget || ucHops >= LOA_C_ucMaxAliasHops)
            return;
        lIndex = static_cast<s32>(reinterpret_cast<intptr_t>(pTarget));
    }
    auto* puwCount = static_cast<u16*>(poKeys->pGetObject(lIndex));
    if (!puwCount)
        return;
    // A font gives back its material and its memory with its last reference.
    if (BIG_fn_uwGetKeyType(BIG_fn_ulIndexToKey(lIndex)) == GDRV_C_uwTypeFont) {
        GDRV_fn_vReleaseFont(reinterpret_cast<GDRV_st_Font*>(puwCount));
        return;
    }
    if (*puwCount > 1) {
        --*puwCount;
        return;
    }
    *puwCount = 0;
    BIG_fn_bForgetObject(puwCount);
}
