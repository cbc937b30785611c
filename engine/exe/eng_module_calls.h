#pragma once
// Connects the lower modules to the services of the modules above them that
// they call as fixed steps (tables of function pointers); run once before the
// engine starts.
void ENG_fn_vConnectModules();
