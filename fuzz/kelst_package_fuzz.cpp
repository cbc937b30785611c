// Arbitrary bytes as a menu package: the header, the body and the link
// solving must end in a package or a refusal, and destroying the package
// must give every pool back.
#include <cstdint>
#include <cstdlib>

#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "ExternLibs/kelst/Include/Common/kelst/stringtable.h"
#include "ExternLibs/kelst/Include/Common/kelst/textcommand.h"
#include "tools/lib/kelst_package_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    static KovaTools::KelstPackageHost host;
    host.m_files.m_files["menus/fuzz.kpb"].assign(data, data + size);
    delete host.Load("menus/fuzz.kpb");
#define KELST_FUZZ_CHECK_POOL(Class)                  \
    if (kelst::Class::GetPool().GetChunkCount() != 0) \
        std::abort();
    KELST_LOADED_POOLS(KELST_FUZZ_CHECK_POOL)
#undef KELST_FUZZ_CHECK_POOL
    return 0;
}
