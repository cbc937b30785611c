#pragma once

struct MAT_st_Material;

// Called with every material freed, once no holder can take it and before
// its memory goes: a table that names materials by address forgets it there,
// or a later material made at the same address inherits what it said. One
// listener; null removes it.
void MAT_fn_vSetFreeListener(void (*pfnFreed)(const MAT_st_Material* pstMaterial));
