// Arbitrary bytes as the body of the configuration service's reply: the text
// from "<RESPONSE" on is converted from UTF-8, loaded into the property set
// and read through every getter as the tracking client reads its six
// settings. Nothing may read outside the reply, and a reply that did not load
// must answer no property.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_configuration_task.h"
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_memory.h"
#include "fuzz/fuzz_outcome.h"

namespace {
[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "os_configuration_reply_fuzz: %s\n", what);
    std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    const std::string body(reinterpret_cast<const char*>(data), size);
    // The HTTP client hands over a zero-terminated body: a zero byte ends it.
    const Trov::String text(body.c_str());
    Os::SharedPointer<Os::PravixPropertySet> set(Os::New<Os::PravixPropertySet>());
    const Os::Result result = Os::loadConfigurationReply(text, set.get());
    FuzzOutcome("configuration", result == Os::CoreResult::SUCCESS, "invalid data");
    if (result != Os::CoreResult::SUCCESS && result != Os::CoreResult::PRAVIX_INVALID_DATA)
        Fail("an unknown result");
    const char16_t* const strings[] = {u"UmProductID", u"UmTypeID", u"UmSTSServerName", u"UmUTSServerName"};
    const char16_t* const integers[] = {u"UmSTSServerPort", u"UmUTSServerPort"};
    bool any = false;
    for (const char16_t* key : strings) {
        Trov::WString value;
        any = set->getStringProperty(key, &value) || any;
        Trov::Array<Trov::WString> values;
        any = set->getStringVectorProperty(key, &values) || any;
        bool flag = false;
        any = set->getBooleanProperty(key, &flag) || any;
    }
    for (const char16_t* key : integers) {
        s32 value = 0;
        any = set->getIntegerProperty(key, &value) || any;
    }
    if (any && result != Os::CoreResult::SUCCESS)
        Fail("a property from a reply that did not load");
    return 0;
}
