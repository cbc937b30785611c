// Process entry: hands the command line to the application shell as one text,
// the arguments joined by single blanks (the shell finds its options anywhere
// in it; a big-file name with blanks is given in angle brackets).
#include "engine/exe/eng_application.h"
#include "engine/foundation/eng_thread.h"
#include "platform/base/plt_regular_file.h"
#include "platform/win32/win32_end_request.h"
#include "platform/win32/win32_folders.h"
#include "trov/filesystem/trov_host_path.h"

#include <new>
#include <string>

int main(int argc, char** argv)
{
    PLT_fn_vHoldClosedStandardStreams();
    // Before any of the game's folders is made under it.
    Trov::SettleHomeSwitch();
    ENG_fn_vStopWhenMemoryRunsOut();
    ENG_fn_vFailWritesPastTheFileLimit();
    W32_fn_vAnswerEndRequests(W32_C_ulEndRequestGraceSeconds);
    try {
        std::string commandLine;
        for (int i = 1; i < argc; ++i) {
            if (i > 1)
                commandLine += ' ';
            commandLine += argv[i];
        }
        return WinMain(GetModuleHandle(nullptr), nullptr, commandLine.data(), 1);
    } catch (const std::bad_alloc&) {
        ENG_fn_vStopOutOfMemory("the main thread");
    }
}
