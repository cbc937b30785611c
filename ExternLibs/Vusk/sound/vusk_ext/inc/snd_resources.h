#pragma once
// Resources as the rest of the upper half sees them: the conversion of a
// resource's disk block into its memory block and the queries the event
// queries ask of a resource. The resource layer is not built yet: no
// resource converts, so none loads, and every query answers "not loaded".
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_handle.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_block.h"

// Fills the memory block from the disk block (the resource data follows at
// pData); false when the resource cannot be used.
bool SND_fn_bLoadResBinarySnd(const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pMem, const char* szName,
                              void* pData);
// 0 none or not loaded, 1 one-shot, 2 looping.
s32 SND_fn_lGetResourceLoopMode(const SNDObjectHandle& hResource);
// ORs 1 streamed, 4 in memory, 0x80000000 not loaded.
void SND_fn_vGetResourceStorageFlags(const SNDObjectHandle& hResource, u32* pulFlags);
// -2 when it plays on no multitrack channel.
s32 SND_fn_lGetResourceMTTChannel(const SNDObjectHandle& hResource, u32* pulConflict);
// False when the resource has no track layout.
bool SND_fn_bGetResourceTrackLayout(const SNDObjectHandle& hResource, u32 ulCapacity, u32* pulLayout,
                                    u32* pulCount);
