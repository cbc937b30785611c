/*
 * Gives the collision init and close calls bodies that do nothing.
 */
#include "engine/world/col_engine_hooks.h"

void ENG_fn_vInitCollisionRecords() {}

void ENG_fn_vCloseCollisionRecords() {}
