// A navigation shape brought back to the state it was loaded in.
#include "engine/physics/nav_graph.h"
#include "engine/physics/nav_shape.h"

// Restores a shape in place from the loaded values it keeps beside the live ones, then hands
// polygons, sub-shapes and optionally the graph to their own resets; a null shape is ignored.
void NAV_fn_vResetShapeForWorld(NAV_st_NavShape* pShape, bool bResetGraph)
{
    if (!pShape)
        return;
    pShape->m_uwAreaId = pShape->m_uwLoadedAreaId;
    pShape->m_ulMask = pShape->m_ulLoadedMask;
    NAV_fn_vResetWorkingPolygons(pShape);
    auto** ppSubShapes = ENG_fn_pArrayData<NAV_st_SubShape*>(&pShape->m_stSubShapes);
    // Places in the pointer array may be null and are skipped.
    for (u32 i = 0; i < pShape->m_stSubShapes.m_ulCount; ++i)
        if (ppSubShapes[i])
            NAV_fn_vResetSubShape(ppSubShapes[i]);
    if (bResetGraph)
        NAV_fn_vResetShapeGraph(pShape);
}
