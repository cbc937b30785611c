#pragma once
// Keeps the text of every error logged while it lives, so that a test can see
// whether (and why) an input was refused.
#include "trov/core/trov_log.h"

#include <string>
#include <vector>

namespace kova_test {

class ErrorLog {
public:
    // Other levels may be kept instead (Trov::LogLevel bits).
    explicit ErrorLog(u32 levels = Trov::LogError) : m_Levels(levels)
    {
        Trov::AddLogSink(Trov::Delegate::FromObjectFunction(&Sink, this));
    }
    ~ErrorLog() { Trov::RemoveLogSink(Trov::Delegate::FromObjectFunction(&Sink, this)); }
    ErrorLog(const ErrorLog&) = delete;
    ErrorLog& operator=(const ErrorLog&) = delete;

    std::vector<std::string>& Errors() { return m_Errors; }
    const std::vector<std::string>& Errors() const { return m_Errors; }
    // Errors whose text holds the fragment.
    size_t Count(const std::string& fragment) const
    {
        size_t n = 0;
        for (const std::string& e : m_Errors)
            n += e.find(fragment) != std::string::npos;
        return n;
    }

private:
    static void Sink(ErrorLog* self, u32 level, const char* text)
    {
        if (level & self->m_Levels)
            self->m_Errors.emplace_back(text);
    }
    u32 m_Levels;
    std::vector<std::string> m_Errors;
};

}  // namespace kova_test
