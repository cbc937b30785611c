// A sound debug library for the debug bridge's tests: two of the table's
// entry points, under their plain names as a shared object exports them, and
// a query the tests ask directly.
#include <cstdint>

namespace {

std::uint32_t g_ulAudioMode = 0;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) std::uintptr_t _dbgSND_fn_bIsSupervisaterActive()
{
    return 1;
}

__attribute__((visibility("default"))) void _dbgSND_fn_vSetAudioMode(std::uint32_t ulMode)
{
    g_ulAudioMode = ulMode;
}

__attribute__((visibility("default"))) std::uint32_t SndDebugModuleAudioMode()
{
    return g_ulAudioMode;
}

}  // extern "C"
