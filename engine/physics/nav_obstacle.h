#pragma once
// Obstacles: the footprint an obstacle object cuts into the navigation
// graphs it stands on, made from one of its zones.
#include "engine/physics/nav_records.h"

struct COL_st_Zone;

// The footprint of a zone: one ring at the zone's bottom with outward corner
// normals and height range (-0.5, max(top, 0.1)) for a box given by its
// minimum and maximum (kind 3) or an oriented box (kind 4); an empty polygon
// with height range (-0.5, 0.1) for any other kind. False only when memory
// runs out.
bool NAV_fn_bBuildShapePolygon(NAV_st_NavPolygon* pPolygon, const COL_st_Zone* pZone);
// How far an obstacle reaches around its position: the largest side of a
// box zone, the largest half size of an oriented box, 0 for other kinds.
f32 NAV_fn_fGetZoneExtent(const COL_st_Zone* pZone);
