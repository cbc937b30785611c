#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_packages.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_manager.h"

// The package loader's least answers until it is built: no package loads, so
// the mode cannot start and no streamed id has a file.

bool SND_fn_bPackageModeInit()
{
    return false;
}

bool SND_fn_bPackageModeDesInit()
{
    SND_fn_vDestroyObjectManager();
    return true;
}

void SND_fn_vReloadLocalisedPackages() {}

const char* SND_fn_pGetPackageStreamFileName(u32)
{
    return "";
}

s32 SND_fn_lGetPackageStreamPosition(u32)
{
    return 0;
}
