// Process entry: hands the command line to the application shell as one text,
// the arguments joined by single blanks (the shell finds its options anywhere
// in it; a big-file name with blanks is given in angle brackets).
#include "engine/exe/eng_application.h"
#include "engine/foundation/eng_thread.h"
#include "platform/win32/win32_end_request.h"
#include "platform/win32/win32_folders.h"

#include "trov/filesystem/trov_host_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

namespace {

// A standard stream closed by whoever started the game would be the first
// descriptor one of the game's files gets (the instance lock, a save), and
// the log, written to descriptor 2, would then land in that file. Each
// closed one is held by /dev/null before anything else opens a file.
void HoldClosedStandardStreams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int held = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    HoldClosedStandardStreams();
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
