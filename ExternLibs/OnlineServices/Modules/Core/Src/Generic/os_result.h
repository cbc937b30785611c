#pragma once
// Results of the online client: the module id in the high 16 bits, a code in
// the low 16. One converter per module turns a result into its text.
#include "trov/core/trov_string.h"
#include "trov/core/trov_types.h"

namespace Os {

using Result = u32;

namespace CoreResult {
constexpr Result SUCCESS = 0x10000;
constexpr Result UNKNOWN = 0x10001;
constexpr Result MODULE_ALREADY_CREATED = 0x10002;
constexpr Result OPERATION_NOT_SUPPORTED_ON_THIS_PLATFORM = 0x10003;
constexpr Result MAC_ADDRESS_NOT_DETECTED = 0x10064;
constexpr Result IP_ADDRESS_NOT_DETECTED = 0x10065;
constexpr Result PRIMARY_DNS_IP_ADDESS_NOT_DETECTED = 0x10066;
constexpr Result TASK_CANCELLED = 0x100C8;
constexpr Result TASK_TIMEOUT = 0x100C9;
constexpr Result SOCKET_SEND_ERROR = 0x1012C;
constexpr Result SOCKET_RECEIVE_ERROR = 0x1012D;
constexpr Result DNS_HOST_NAME_TOO_LONG = 0x10190;
constexpr Result DNS_RESPONSE_UNREADABLE = 0x10191;
constexpr Result DNS_REQUEST_FAILED = 0x10192;
constexpr Result HTTP_CONNECTION_INVALID_HEADER = 0x101F4;
constexpr Result HTTP_CONNECTION_INVALID_DATA = 0x101F5;
constexpr Result PRAVIX_UNREACHABLE = 0x10258;
constexpr Result PRAVIX_INVALID_DATA = 0x10259;
}  // namespace CoreResult

namespace Tracking::TagResult {
constexpr Result WAITING_FOR_RESULT = 0xC0001;
constexpr Result ENCRYPTION_ERROR = 0xC03EA;
constexpr Result REQUEST_ERROR = 0xC03EB;
constexpr Result CONNECTION_ERROR = 0xC03ED;
}  // namespace Tracking::TagResult

// The base of the converters. Every converter links itself at the head of one
// process-wide list when it is built.
class ResultConverter {
public:
    ResultConverter();
    virtual ~ResultConverter() = default;
    virtual Trov::String convert(Result result) const = 0;
    virtual u32 getModuleId() const = 0;
    // Translators from a platform service's own codes; none serves this
    // platform, so each answers UNKNOWN.
    virtual Result translateNpErrorCode(s32) const { return CoreResult::UNKNOWN; }
    virtual Result translateLive360ErrorCode(s32) const { return CoreResult::UNKNOWN; }
    virtual Result translateSocketErrorCode(s32) const { return CoreResult::UNKNOWN; }
    virtual Result translatePlatformErrorCode(s32) const { return CoreResult::UNKNOWN; }

    static const ResultConverter* getFirst() { return s_pFirst; }
    const ResultConverter* getNext() const { return m_pNext; }

private:
    static ResultConverter* s_pFirst;
    ResultConverter* m_pNext;
};

class CoreResultConverter : public ResultConverter {
public:
    Trov::String convert(Result result) const override;
    u32 getModuleId() const override { return 1; }
    // A driver of another platform's service only: an unauthorised call.
    Result translateLive360ErrorCode(s32 lCode) const override;
};

}  // namespace Os
