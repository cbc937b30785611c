/*
 * Defines the bendable-vegetation switch, which is on unless something changes it.
 */
#include "engine/world/gao_bend_settings.h"

u8 GAO_g_bBendableVegetation = 1;
