#include "engine/graphicdxkit/gdrv_world_life.h"

#include "engine/foundation/big_key_manager.h"

void GDRV_fn_vReleaseSharedBuffers() {}

void GDRV_fn_vReleaseFontKey(u32 ulKey)
{
    const BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
    auto* puwCount = poKeys ? static_cast<u16*>(poKeys->pGetObject(BIG_fn_lKeyToIndex(ulKey))) : nullptr;
    if (!puwCount)
        return;
    if (*puwCount > 1) {
        --*puwCount;
        return;
    }
    *puwCount = 0;
    BIG_fn_bForgetObject(puwCount);
}
