#pragma once
// The game object a script's cell names. A wait or a message outlives the
// call that took the cell, and the object may be freed meanwhile: a cell
// naming a freed object of the store names nothing.
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "trov/core/trov_cell.h"

inline GAO_st_GameObject* AI_fn_pstCellObject(u32 ulCell)
{
    auto* o = Trov::CellToPointer<GAO_st_GameObject>(ulCell);
    return o && !GAO_fn_bIsFreedObject(o) ? o : nullptr;
}
