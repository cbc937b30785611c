#pragma once
// The game object a script's cell names. Every game object lives in the
// store, so a cell names one only when it is the start of a record in use:
// any other number (a script's integer, a freed object - a wait or a message
// outlives the call that took the cell) names nothing.
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "trov/core/trov_cell.h"

inline GAO_st_GameObject* AI_fn_pstCellObject(u32 ulCell)
{
    auto* o = Trov::CellToPointer<GAO_st_GameObject>(ulCell);
    return o && GAO_fn_bIsValidObject(o) ? o : nullptr;
}
