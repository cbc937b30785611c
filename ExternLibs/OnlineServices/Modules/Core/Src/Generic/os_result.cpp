/*
 * Turns numeric results into readable text through one converter per module. Each converter
 * searches its own table and falls back to a text that holds the number. The two converters
 * defined here are static objects whose constructors put them on the process-wide list. Code that
 * walks the list can match a result's high 16 bits against getModuleId, then call convert.
 */
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_result.h"

#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_logger.h"

namespace Os {
namespace {

struct ResultText {
    Result m_ulResult;
    const char* m_szText;
};

// The low 16 bits read more easily in decimal: 0x10190 is module 1, code 400, and 0x101F4 is code
// 500. A code without an entry here gets the unknown text.
constexpr ResultText kCoreTexts[] = {
    {0x10000, "CoreResult::SUCCESS"},
    {0x10001, "CoreResult::UNKNOWN"},
    {0x10002, "CoreResult::MODULE_ALREADY_CREATED"},
    {0x10003, "CoreResult::OPERATION_NOT_SUPPORTED_ON_THIS_PLATFORM"},
    {0x10064, "CoreResult::MAC_ADDRESS_NOT_DETECTED"},
    {0x10065, "CoreResult::IP_ADDRESS_NOT_DETECTED"},
    {0x10066, "CoreResult::PRIMARY_DNS_IP_ADDESS_NOT_DETECTED"},
    {0x100C8, "CoreResult::TASK_CANCELLED"},
    {0x100C9, "CoreResult::TASK_TIMEOUT"},
    {0x1012C, "CoreResult::SOCKET_SEND_ERROR"},
    {0x1012D, "CoreResult::SOCKET_RECEIVE_ERROR"},
    {0x10190, "CoreResult::DNS_HOST_NAME_TOO_LONG"},
    {0x10191, "CoreResult::DNS_RESPONSE_UNREADABLE"},
    {0x10192, "CoreResult::DNS_REQUEST_FAILED"},
    {0x101F4, "CoreResult::HTTP_CONNECTION_INVALID_HEADER"},
    {0x101F5, "CoreResult::HTTP_CONNECTION_INVALID_DATA"},
    {0x10258, "CoreResult::PRAVIX_UNREACHABLE"},
    {0x10259, "CoreResult::PRAVIX_INVALID_DATA"},
    {0x102BC, "CoreResult::LIVE360_LSP_CONNECTION_ERROR"},
    {0x102BD, "CoreResult::LIVE360_LSP_PARAMETERS_ERROR"},
    {0x102BE, "CoreResult::LIVE360_LSP_ADDRESS_CONVERSION_FAILED"},
    {0x102BF, "CoreResult::LIVE360_LSP_NOT_CONFIGURED"},
    {0x103E8, "CoreResult::LIVE360_UNSPECIFIED_ERROR"},
    {0x103E9, "CoreResult::LIVE360_NOT_CONNECTED"},
    {0x103EA, "CoreResult::LIVE360_SERVICE_NOT_CONFIGURED_FOR_THIS_TITLE"},
    {0x103EB, "CoreResult::LIVE360_INVALID_PARAMETER"},
    {0x1044D, "CoreResult::NP_UNAVAILABLE"},
};

constexpr ResultText kTagTexts[] = {
    {0xC0001, "TagResult::WAITING_FOR_RESULT"},  {0xC03E8, "TagResult::INVALID_STATE"},
    {0xC03E9, "TagResult::BUFFER_FULL"},         {0xC03EA, "TagResult::ENCRYPTION_ERROR"},
    {0xC03EB, "TagResult::REQUEST_ERROR"},       {0xC03EC, "TagResult::RESPONSE_ERROR"},
    {0xC03ED, "TagResult::CONNECTION_ERROR"},    {0xC03EE, "TagResult::ERROR_WHILE_SENDING_TAG"},
};

// A linear search that takes the first match. An unknown result trips the assertion, and where
// execution goes on the caller still gets a text with the whole result in decimal: 0x10005 gives
// 65541.
template <size_t N>
Trov::String Lookup(const ResultText (&table)[N], Result result, const char* szUnknown, const char* szAssertion)
{
    for (const ResultText& t : table)
        if (t.m_ulResult == result)
            return Trov::String(t.m_szText);
    OS_ASSERT(false, szAssertion);
    return formatText(szUnknown, result);
}

// The tracking module's converter lives beside the core's so that both are
// built with the core wherever it is linked.
class TagResultConverter : public ResultConverter {
public:
    Trov::String convert(Result result) const override
    {
        return Lookup(kTagTexts, result, "Unknown TagResult::%u", "!\"Unknown TagResult\"");
    }
    // Matches the high half of the tag results: 0xC0001 >> 16 is 12.
    u32 getModuleId() const override { return 12; }
};

}  // namespace

// A constant initial value, so the head is null before any static converter's constructor runs,
// whichever source file defines that converter.
ResultConverter* ResultConverter::s_pFirst = nullptr;

// m_pNext must take the old head before s_pFirst is overwritten, or the rest of the list would be
// lost. Nothing unlinks a converter, so it has to live as long as the list is walked.
ResultConverter::ResultConverter() : m_pNext(s_pFirst)
{
    s_pFirst = this;
}

// Knows module 1 only. A result of another module is not passed on: 0xC0001 comes back as the
// unknown text with 786433.
Trov::String CoreResultConverter::convert(Result result) const
{
    return Lookup(kCoreTexts, result, "Unknown CoreResult::%u", "!\"Unknown CoreResult\"");
}

// Ignores the code it is given and answers a result that convert has a text for.
Result CoreResultConverter::translateLive360ErrorCode(s32) const
{
    OS_CORE_LOG(LOG_ERROR, "Unauthorized call to a driver specific function");
    OS_ASSERT(false, "!\"Unauthorized call to a driver specific function\"");
    return CoreResult::OPERATION_NOT_SUPPORTED_ON_THIS_PLATFORM;
}

namespace {
// Built in this order, so the tag converter ends up ahead of the core's in the list.
const CoreResultConverter s_oCoreConverter;
const TagResultConverter s_oTagConverter;
}  // namespace

}  // namespace Os
