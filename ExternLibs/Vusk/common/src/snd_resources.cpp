#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resources.h"

// The resource layer's least answers until it is built: a resource never
// converts (its atomic load fails with 0x80004005), and a resource that is
// never loaded answers every query as not loaded.

bool SND_fn_bLoadResBinarySnd(const _tdstBlockResourceDisk*, _tdstBlockResourceMem*, const char*, void*)
{
    return false;
}

s32 SND_fn_lGetResourceLoopMode(const SNDObjectHandle&)
{
    return 0;
}

void SND_fn_vGetResourceStorageFlags(const SNDObjectHandle&, u32* pulFlags)
{
    if (pulFlags)
        *pulFlags |= 0x80000000u;
}

s32 SND_fn_lGetResourceMTTChannel(const SNDObjectHandle&, u32*)
{
    return -2;
}

bool SND_fn_bGetResourceTrackLayout(const SNDObjectHandle&, u32, u32*, u32*)
{
    return false;
}
