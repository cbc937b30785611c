/*
 * Provides the process-wide assertion handler: a built-in one that ignores failures and returns 0,
 * until SetAssertManager installs another; null brings the built-in one back.
 */
#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"

namespace kelst {

namespace {
AssertManager g_defaultManager;
AssertManager* g_manager = &g_defaultManager;
}  // namespace

AssertManager::~AssertManager() = default;

Int32 AssertManager::Assert(const char*, const char*, Int32)
{
    return 0;
}

AssertManager* GetAssertManager()
{
    return g_manager;
}

void SetAssertManager(AssertManager* manager)
{
    g_manager = manager ? manager : &g_defaultManager;
}

}  // namespace kelst
