// Test programs run side by side (ctest -j, or several checkouts on one
// machine). Every one that starts the core library starts its console
// server, and only the first to bind the game's fixed port would get it: the
// others log that they cannot listen, from the server's own thread, into
// whatever test is reading the log at that moment. Each test program's
// server takes a free port instead.
#include "trov/core/trov_console_net.h"

namespace {

const bool s_bFreeConsolePort = [] {
    Trov::GetConsoleServerSettings().usPort = 0;
    return true;
}();

}  // namespace
