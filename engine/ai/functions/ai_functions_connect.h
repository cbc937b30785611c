#pragma once
// What the engine functions serve to the AI core below them: the zone query
// behind the zone-overlap condition.
void AI_fn_vConnectFunctions();
