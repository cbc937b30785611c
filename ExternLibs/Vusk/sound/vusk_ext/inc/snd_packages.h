#pragma once
// The package data loading mode as the project and the factory reach it. The
// package loader is not built yet: its start answers 0 (a PACKAGE project is
// refused) and no package declares a stream file.
#include "trov/core/trov_types.h"

bool SND_fn_bPackageModeInit();
bool SND_fn_bPackageModeDesInit();
void SND_fn_vReloadLocalisedPackages();
// The stream file the loaded packages declare for a streamed id; empty when
// none does.
const char* SND_fn_pGetPackageStreamFileName(u32 ulId);
// Its byte position in that file; 0 when none.
s32 SND_fn_lGetPackageStreamPosition(u32 ulId);
