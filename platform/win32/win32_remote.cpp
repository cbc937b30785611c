// Reaching top-level windows from other processes: every top-level window
// listens on a Unix socket in the runtime folder, named after its class and
// title. One service thread per process answers the requests of all of them:
// queries are answered at once from the window's state, actions are queued to
// the window's thread, which carries them out in its next PeekMessage.
#include "platform/base/plt_log.h"
#include "platform/base/plt_thread_start.h"
#include "platform/base/plt_wait.h"
#include "platform/win32/win32_folders.h"
#include "platform/win32/win32_internal.h"

#include <cctype>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRequestTimeoutMs = 2000;

struct Listener {
    int m_iFd;
    HWND m_hWnd;
};

struct Service {
    std::mutex m_oLock;
    std::thread m_oThread;
    int m_aiWake[2] = {-1, -1};
    std::vector<Listener> m_oListeners;
    std::vector<int> m_oToClose;  // closed by the service thread, which may be polling them
    bool m_bStop = false;
};

// Never destroyed: windows are still cleaned up by an exit handler.
Service& TheService()
{
    static auto* s_poService = new Service;
    return *s_poService;
}

void Wake(Service& s)
{
    const char byte = 1;
    if (s.m_aiWake[1] >= 0) {
        const ssize_t written = write(s.m_aiWake[1], &byte, 1);
        (void)written;  // a full pipe already wakes the thread
    }
}

using Clock = std::chrono::steady_clock;

int LeftMs(Clock::time_point deadline)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return ms > 0 ? static_cast<int>(ms) : 0;
}

// The whole line before the deadline: a peer that sends a byte now and then,
// or signals that cut the wait short, hold no one past it.
bool ReadLine(int fd, std::string* line, Clock::time_point deadline)
{
    line->clear();
    char c;
    while (line->size() < 1024) {
        pollfd p = {fd, POLLIN, 0};
        if (PLT_fn_iPoll(&p, 1, LeftMs(deadline)) <= 0)
            return false;
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        if (c == '\n')
            return true;
        line->push_back(c);
    }
    return false;
}

// Connects a socket that does not block to a window's socket before the
// deadline. The owner of a full queue (stopped, hung) would hold a blocking
// connect for good; one that does not block is refused at once with EAGAIN,
// and is tried again until the deadline. Answers 0, or the errno of the last
// try (EAGAIN: the queue stayed full).
int ConnectBefore(int fd, const sockaddr_un& address, Clock::time_point deadline)
{
    for (;;) {
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return 0;
        const int error = errno;
        if ((error != EAGAIN && error != EINTR) || Clock::now() >= deadline)
            return error;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool W32_fn_bReadRemoteNumber(const char* text, int* value)
{
    // A peer's number: decimal, signed, in int range, with nothing after it.
    if (!text || !value || *text == '\0' || std::isspace(static_cast<unsigned char>(*text)))
        return false;
    errno = 0;
    char* end = nullptr;
    const long long n = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || n < INT_MIN || n > INT_MAX)
        return false;
    *value = static_cast<int>(n);
    return true;
}

namespace {

std::string Answer(HWND hWnd, const std::string& request)
{
    std::lock_guard<std::mutex> guard(W32_fn_oWindowLock());
    W32_st_Window* w = W32_fn_pGetWindow(hWnd);
    if (!w || w->m_bRemote || !w->m_pSdl)
        return "0";
    auto queue = [&](W32_eRemote what, int argument) {
        std::lock_guard<std::mutex> q(w->m_poQueue->m_oLock);
        w->m_poQueue->m_oActions.push_back({hWnd, what, argument});
    };
    if (request.compare(0, 5, "find\t") == 0) {
        const size_t tab = request.find('\t', 5);
        if (tab == std::string::npos)
            return "0";
        const std::string className = request.substr(5, tab - 5);
        const std::string title = request.substr(tab + 1);
        return (strcasecmp(className.c_str(), w->m_oClass.c_str()) == 0 && title == w->m_oTitle) ? "1" : "0";
    }
    if (request == "visible")
        return w->m_bVisible ? "1" : "0";
    if (request == "zoomed")
        return w->m_bZoomed ? "1" : "0";
    if (request == "top") {
        queue(W32_eRemote_Top, 0);
        return "1";
    }
    if (request == "foreground") {
        queue(W32_eRemote_Foreground, 0);
        return "1";
    }
    const bool show = request.compare(0, 5, "show ") == 0;
    if (show || request.compare(0, 6, "flash ") == 0) {
        const char* number = request.c_str() + (show ? 5 : 6);
        int argument = 0;
        if (!W32_fn_bReadRemoteNumber(number, &argument)) {
            PLT_fn_vLogF(PLT_C_ulLogError, "win32: a remote \"%s\" with \"%.32s\" refused: no number in int range\n",
                         show ? "show" : "flash", number);
            return "0";
        }
        queue(show ? W32_eRemote_Show : W32_eRemote_Flash, argument);
        return show ? (w->m_bVisible ? "1" : "0") : "1";
    }
    return "0";
}

// Memory running out on this thread ends neither the thread nor the game:
// a request it cannot answer gets no answer, which the asking process reads
// as "no", and the listeners are listed again a moment later.
void ServiceLoop(Service* s)
{
    std::vector<pollfd> fds;
    std::vector<HWND> windows;
    for (;;) {
        bool listed = true;
        {
            std::lock_guard<std::mutex> guard(s->m_oLock);
            for (int fd : s->m_oToClose)
                close(fd);
            s->m_oToClose.clear();
            if (s->m_bStop)
                return;
            try {
                fds.assign(1, {s->m_aiWake[0], POLLIN, 0});
                windows.assign(1, nullptr);
                for (const Listener& l : s->m_oListeners) {
                    fds.push_back({l.m_iFd, POLLIN, 0});
                    windows.push_back(l.m_hWnd);
                }
            } catch (const std::bad_alloc&) {
                listed = false;
            }
        }
        if (!listed) {
            pollfd wake = {s->m_aiWake[0], POLLIN, 0};
            poll(&wake, 1, 100);
            continue;
        }
        if (poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents) {
            char drain[64];
            while (read(s->m_aiWake[0], drain, sizeof drain) > 0) {
            }
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            const int client = accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            try {
                std::string request;
                if (ReadLine(client, &request, Clock::now() + std::chrono::milliseconds(kRequestTimeoutMs)))
                    WriteAll(client, Answer(windows[i], request) + "\n");
            } catch (const std::bad_alloc&) {
            }
            close(client);
        }
    }
}

bool FillAddress(const std::string& path, sockaddr_un* address)
{
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

std::string W32_fn_oWindowSocketPath(const std::string& className, const std::string& title)
{
    char folder[512];
    if (!W32_fn_bGetFolder(W32_eFolder_Runtime, folder, sizeof folder))
        return std::string();
    // Class names compare without case, titles with it.
    u32 hash = 2166136261u;
    auto mix = [&](char c) {
        hash ^= static_cast<u8>(c);
        hash *= 16777619u;
    };
    for (char c : className)
        mix(static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c));
    mix('\n');
    for (char c : title)
        mix(c);
    char name[32];
    std::snprintf(name, sizeof name, "/wnd-%08x.sock", hash);
    const std::string path = std::string(folder) + name;
    sockaddr_un probe;
    return FillAddress(path, &probe) ? path : std::string();
}

void W32_fn_vServeWindow(HWND hWnd, W32_st_Window* window)
{
    const std::string path = W32_fn_oWindowSocketPath(window->m_oClass, window->m_oTitle);
    sockaddr_un address;
    if (!FillAddress(path, &address))
        return;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EADDRINUSE) {
            close(fd);
            return;
        }
        // A socket file is there: a live window of another process answers on
        // it (then that window is the one others find), or it was left behind
        // by a process that ended without cleaning up.
        // An owner whose queue stays full (stopped, hung) is alive all the
        // same: only a refused connect shows a socket left behind.
        const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const int error =
            probe >= 0 ? ConnectBefore(probe, address, Clock::now() + std::chrono::milliseconds(kRequestTimeoutMs)) : -1;
        const bool live = error == 0 || error == EAGAIN;
        if (probe >= 0)
            close(probe);
        if (live || unlink(path.c_str()) != 0 ||
            bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            return;
        }
    }
    if (listen(fd, 8) != 0) {
        close(fd);
        unlink(path.c_str());
        return;
    }
    window->m_iListenFd = fd;
    window->m_oSocketPath = path;

    Service& s = TheService();
    std::lock_guard<std::mutex> guard(s.m_oLock);
    s.m_oListeners.push_back({fd, hWnd});
    if (!s.m_oThread.joinable()) {
        if (pipe2(s.m_aiWake, O_CLOEXEC | O_NONBLOCK) != 0) {
            s.m_oListeners.pop_back();
            window->m_iListenFd = -1;
            close(fd);
            unlink(path.c_str());
            return;
        }
        s.m_bStop = false;
        // A thread the system will not start (no memory, no more threads)
        // leaves the window unreachable from other processes, nothing more.
        char szWhy[128] = "";
        if (const int lRefused = PLT_fn_lThreadStartRefusal()) {
            std::snprintf(szWhy, sizeof szWhy, "%s", std::strerror(lRefused));
        } else {
            try {
                s.m_oThread = std::thread(ServiceLoop, &s);
            } catch (const std::exception& e) {
                std::snprintf(szWhy, sizeof szWhy, "%s", e.what());
            }
        }
        if (!s.m_oThread.joinable()) {
            PLT_fn_vLogF(PLT_C_ulLogError, "window \"%s\": no thread to answer other processes (%s)\n",
                         window->m_oTitle.c_str(), szWhy);
            close(s.m_aiWake[0]);
            close(s.m_aiWake[1]);
            s.m_oListeners.pop_back();
            window->m_iListenFd = -1;
            window->m_oSocketPath.clear();
            close(fd);
            unlink(path.c_str());
            return;
        }
    }
    Wake(s);
}

void W32_fn_vStopServing(W32_st_Window* window)
{
    if (window->m_iListenFd < 0)
        return;
    unlink(window->m_oSocketPath.c_str());
    Service& s = TheService();
    std::thread finished;
    {
        std::lock_guard<std::mutex> guard(s.m_oLock);
        for (auto it = s.m_oListeners.begin(); it != s.m_oListeners.end(); ++it) {
            if (it->m_iFd == window->m_iListenFd) {
                s.m_oListeners.erase(it);
                break;
            }
        }
        s.m_oToClose.push_back(window->m_iListenFd);
        if (s.m_oListeners.empty()) {
            s.m_bStop = true;
            finished = std::move(s.m_oThread);
        }
        Wake(s);
    }
    window->m_iListenFd = -1;
    if (finished.joinable()) {
        finished.join();
        std::lock_guard<std::mutex> guard(s.m_oLock);
        for (int fd : s.m_oToClose)
            close(fd);
        s.m_oToClose.clear();
        close(s.m_aiWake[0]);
        close(s.m_aiWake[1]);
        s.m_aiWake[0] = s.m_aiWake[1] = -1;
    }
}

bool W32_fn_bRemoteRequest(const std::string& path, const std::string& request, std::string* answer)
{
    answer->clear();
    sockaddr_un address;
    if (!FillAddress(path, &address))
        return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // The whole request, connect and answer, within one time: an owner that
    // neither takes nor answers holds the asking process no longer.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
    const bool ok = ConnectBefore(fd, address, deadline) == 0 && fcntl(fd, F_SETFL, 0) == 0 &&
                    WriteAll(fd, request + "\n") && ReadLine(fd, answer, deadline);
    close(fd);
    return ok;
}
