#pragma once
// The sound project and its data loading modes.
#include "trov/core/trov_types.h"

// Reloads the data of the current language: the localised packages of the
// running project.
void SND_fn_vReloadLocalisedData();
