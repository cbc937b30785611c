#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_factory.h"

// The object files are not read yet: no object can be made from an id, and
// so no loaded object exists to unload, update or check.

void* VuskObjectFactory::LoadObject(u32, u32* pulTag)
{
    if (pulTag)
        *pulTag = 0;
    return nullptr;
}

void VuskObjectFactory::UnloadObject(u32, void*, u32) {}

bool VuskObjectFactory::SoftReloadObject(u32, void*, void*)
{
    return false;
}

bool VuskObjectFactory::CheckDependencies(u32, u32)
{
    return false;
}
