#pragma once
// Connects the modules: each library, in layer order, fills the tables of
// function pointers through which the modules below it call it as fixed
// steps; then the shell fills its own entries. Run once before the engine
// starts.
void ENG_fn_vConnectModules();
