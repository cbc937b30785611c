#pragma once
// What the engine functions serve to the AI core below them: the zone query
// behind the zone-overlap condition, and the closing of the transform
// files at AI shut-down.
void AI_fn_vConnectFunctions();
