#pragma once
// The online client's logger and its assertion. A message is formatted only
// when its level reaches the threshold, then written to every registered
// output with the current context stack. Nothing is registered in the game.
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_shared_pointable.h"
#include "trov/core/trov_array.h"
#include "trov/core/trov_format.h"
#include "trov/core/trov_string.h"
#include "trov/core/trov_types.h"

namespace Os {

enum LogLevel : s32 { LOG_DEBUG = 0, LOG_INFO = 1, LOG_WARN = 2, LOG_ERROR = 3, LOG_FATAL = 4 };

// "DEBUG" … "FATAL" for 0 to 4, then "Assert" (the module of assertion reports).
const char* getLogLevelName(s32 lLevel);

class LogOutput : public SharedPointable {
public:
    virtual void write(const Trov::Array<Trov::String>& aContexts, const char* szModule, s32 lLevel,
                       const char* szFile, const char* szFunction, s32 lLine, const char* szMessage) = 0;
    virtual void flush() = 0;
};

class Logger {
public:
    // Made on first use; destroyed by Core::destroy.
    static Logger& getSingleton();
    static void destroySingleton();

    // Holds a reference to the output until the logger is destroyed.
    void addOutput(LogOutput* pOutput);
    void log(const char* szModule, s32 lLevel, const char* szFile, const char* szFunction, s32 lLine,
             const char* szMessage);
    s32 getLevel() const { return m_lLevel; }
    void pushContext(const Trov::String& oContext);
    void popContext();
    void flush();

    ~Logger();

private:
    Logger() = default;
    template <typename T, typename... A>
    friend T* New(A&&... args);

    Trov::Array<LogOutput*> m_aOutputs;
    Trov::Array<Trov::String> m_aContexts;
    s32 m_lLevel = LOG_DEBUG;
    Trov::Array<Trov::String> m_aMutedModules;
};

// A formatted text (the library's printf engine, measured first).
Trov::String formatText(const char* szFormat, ...) TROV_FORMAT_CHECK(1, 2);

void logFormatted(const char* szModule, s32 lLevel, const char* szFile, const char* szFunction, s32 lLine,
                  const char* szFormat, ...) TROV_FORMAT_CHECK(6, 7);

// A failed condition logs the message under "Assert" at level 3 and flushes
// every output. The process goes on; a test may install a hook that is
// called after that (null: none).
void reportAssertion(bool bCondition, const char* szMessage, const char* szFile, s32 lLine);
using AssertionHook = void (*)(const char* szMessage, const char* szFile, s32 lLine);
void setAssertionHook(AssertionHook pfnHook);

}  // namespace Os

#define OS_LOG(module, level, ...) ::Os::logFormatted(module, level, __FILE__, __func__, __LINE__, __VA_ARGS__)
#define OS_CORE_LOG(level, ...) OS_LOG("Core", level, __VA_ARGS__)
#define OS_ASSERT(condition, message) ::Os::reportAssertion(static_cast<bool>(condition), message, __FILE__, __LINE__)
