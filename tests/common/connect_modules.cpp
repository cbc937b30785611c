// The test binaries of the libraries named in KOVA_WIRED_TESTS meet the
// modules connected as the engine's start-up connects them: the lower modules
// reach the ones above through the tables the composition root fills.
#include "engine/exe/eng_module_calls.h"

#include <gtest/gtest.h>

namespace {

class ConnectModules : public ::testing::Environment {
public:
    void SetUp() override { ENG_fn_vConnectModules(); }
};

::testing::Environment* const s_pConnectModules = ::testing::AddGlobalTestEnvironment(new ConnectModules);

}  // namespace
