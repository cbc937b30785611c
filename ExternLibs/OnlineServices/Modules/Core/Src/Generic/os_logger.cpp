/*
 * Formats messages and passes them to the registered outputs through one logger that is made on
 * first use. logFormatted() applies the level threshold, and Logger::log() then drops muted
 * modules. reportAssertion() calls log() directly, so the threshold does not hold it back. After
 * destroySingleton() the next use starts a new logger without the earlier outputs.
 */
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_logger.h"

#include <cstdarg>

namespace Os {
namespace {

Logger* s_pLogger = nullptr;
AssertionHook s_pfnAssertionHook = nullptr;

// Indexed by LogLevel, with the assertion module's name in the extra slot 5. The bound in
// getLogLevelName() must match the length.
constexpr const char* kLevelNames[] = {"DEBUG", "INFO", "WARN", "ERROR", "FATAL", "Assert"};

Trov::String FormatList(const char* szFormat, va_list args)
{
    va_list measure;
    // Measuring uses up the argument list it walks, so it works on a copy and leaves args for the
    // real pass.
    va_copy(measure, args);
    const u32 ulLength = Trov::Format(nullptr, 0, szFormat, measure);
    va_end(measure);
    Trov::String text;
    // "id %i" with 42 measures 5 characters; the second pass is told 6, to make room for the
    // closing zero.
    text.Resize(ulLength);
    if (char* p = text.GetWritable(0))
        Trov::Format(p, ulLength + 1, szFormat, args);
    return text;
}

}  // namespace

const char* getLogLevelName(s32 lLevel)
{
    return lLevel >= 0 && lLevel < 6 ? kLevelNames[lLevel] : "";
}

Logger& Logger::getSingleton()
{
    if (!s_pLogger)
        s_pLogger = New<Logger>();
    if (!s_pLogger) {
        // Logging never fails for want of memory: without its block the
        // logger lives in static storage.
        static Logger s_oFallback;
        return s_oFallback;
    }
    return *s_pLogger;
}

void Logger::destroySingleton()
{
    Delete(s_pLogger);
    s_pLogger = nullptr;
}

Logger::~Logger()
{
    // Gives back the references that addOutput() took.
    for (LogOutput* p : m_aOutputs)
        p->removeReference();
}

void Logger::addOutput(LogOutput* pOutput)
{
    if (!pOutput)
        return;
    // An output added twice holds two references and gets each message twice.
    pOutput->addReference();
    m_aOutputs.Append(pOutput);
}

void Logger::log(const char* szModule, s32 lLevel, const char* szFile, const char* szFunction, s32 lLine,
                 const char* szMessage)
{
    for (const Trov::String& muted : m_aMutedModules)
        if (muted == szModule)
            return;
    for (LogOutput* p : m_aOutputs)
        p->write(m_aContexts, szModule, lLevel, szFile, szFunction, lLine, szMessage);
}

void Logger::pushContext(const Trov::String& oContext)
{
    m_aContexts.Append(oContext);
}

void Logger::popContext()
{
    // A pop without a matching push does nothing.
    if (!m_aContexts.IsEmpty())
        m_aContexts.Erase(m_aContexts.Count() - 1);
}

void Logger::flush()
{
    for (LogOutput* p : m_aOutputs)
        p->flush();
}

Trov::String formatText(const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    Trov::String text = FormatList(szFormat, args);
    va_end(args);
    return text;
}

void logFormatted(const char* szModule, s32 lLevel, const char* szFile, const char* szFunction, s32 lLine,
                  const char* szFormat, ...)
{
    Logger& logger = Logger::getSingleton();
    if (lLevel < logger.getLevel())
        return;
    va_list args;
    va_start(args, szFormat);
    const Trov::String text = FormatList(szFormat, args);
    va_end(args);
    logger.log(szModule, lLevel, szFile, szFunction, lLine, text.Text());
}

void reportAssertion(bool bCondition, const char* szMessage, const char* szFile, s32 lLine)
{
    if (bCondition)
        return;
    Logger& logger = Logger::getSingleton();
    logger.log(getLogLevelName(5), LOG_ERROR, szFile, "", lLine, szMessage);
    // Flushed before the hook is called, so that the message is already written out if the hook
    // does not return.
    logger.flush();
    if (s_pfnAssertionHook)
        s_pfnAssertionHook(szMessage, szFile, lLine);
}

void setAssertionHook(AssertionHook pfnHook)
{
    s_pfnAssertionHook = pfnHook;
}

}  // namespace Os
