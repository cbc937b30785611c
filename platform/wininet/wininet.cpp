/*
 * Keeps cookies in one text file and answers set and get requests for a URL. Nothing is cached
 * between calls: each request reads the whole file through load, and a set changes the list in
 * memory and writes all of it back through save. Text is UTF-16 in memory and escaped ASCII on
 * disk, with escape and unescape as the two directions. URLs are compared as exact strings, with
 * no matching by domain or path.
 */
#include "platform/wininet/wininet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/plt_regular_file.h"
#include "platform/win32/win32_folders.h"
#include "platform/win32/win32_process.h"

namespace {

// One line per cookie: the URL, a tab, "name=value". Printable ASCII is kept
// as it is; every other UTF-16 unit (and the backslash and tab) as a \uXXXX
// escape, so that nothing is lost.
struct Cookie {
    std::u16string m_sUrl;
    std::u16string m_sName;
    std::u16string m_sValue;
};

std::string storePath()
{
    char folder[1024];
    if (!W32_fn_bGetFolder(W32_eFolder_Config, folder, sizeof folder))
        return std::string();
    return std::string(folder) + "/cookies";
}

std::string escape(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s) {
        if (c >= 0x20 && c < 0x7F && c != u'\\' && c != u'\t') {
            out += static_cast<char>(c);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
            out += buffer;
        }
    }
    return out;
}

std::u16string unescape(const std::string& s)
{
    std::u16string out;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned value = 0;
        // Six characters must remain for a full escape. A shorter or malformed one is kept
        // literally, starting with its backslash. Only lower-case hex digits count, which is what
        // escape writes.
        bool escaped = s[i] == '\\' && s.size() - i >= 6 && s[i + 1] == 'u';
        for (size_t k = 2; escaped && k < 6; ++k) {
            const char c = s[i + k];
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            escaped = digit >= 0;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        if (escaped) {
            out += static_cast<char16_t>(value);
            // With the loop's own increment this passes the six characters of the escape.
            i += 5;
        } else {
            out += static_cast<char16_t>(static_cast<unsigned char>(s[i]));
        }
    }
    return out;
}

// A store that cannot be opened reads as an empty list, and malformed lines are skipped.
std::vector<Cookie> load()
{
    std::vector<Cookie> cookies;
    // Only a regular file: a pipe in its place would hold the caller.
    std::FILE* in = PLT_fn_pOpenRegularStream(storePath().c_str(), "r");
    if (!in)
        return cookies;
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        text.append(buffer, n);
    std::fclose(in);
    for (size_t start = 0; start < text.size();) {
        // The last line may lack its newline; find then gives npos and min turns that into the end
        // of the text.
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        const std::u16string pair = unescape(line.substr(tab + 1));
        // The first equals sign divides the pair, so a value may contain more of them: "a=b=c"
        // gives name "a" and value "b=c".
        const size_t equals = pair.find(u'=');
        if (equals == std::u16string::npos || equals == 0)
            continue;
        cookies.push_back({unescape(line.substr(0, tab)), pair.substr(0, equals), pair.substr(equals + 1)});
    }
    return cookies;
}

bool save(const std::vector<Cookie>& cookies)
{
    const std::string path = storePath();
    if (path.empty())
        return false;
    std::string text;
    for (const Cookie& c : cookies)
        text += escape(c.m_sUrl) + "\t" + escape(c.m_sName + u"=" + c.m_sValue) + "\n";
    // The new text goes to a second file that is renamed over the store only once written and
    // closed, so a failed write leaves the old cookies in place.
    const std::string temporary = path + ".new";
    // The mode given here applies only when the file is created; fchmod also sets it on a leftover
    // file.
    const int fd = PLT_fn_iOpenRegularFile(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    ::fchmod(fd, 0600);
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::u16string text(const WCHAR* p)
{
    return p ? std::u16string(p) : std::u16string();
}

}  // namespace

BOOL InternetSetCookieW(const WCHAR* lpszUrl, const WCHAR* lpszCookieName, const WCHAR* lpszCookieData)
{
    const std::u16string url = text(lpszUrl);
    std::u16string data = text(lpszCookieData);
    // "id=7; path=/" becomes "id=7"; without a semicolon find gives npos and the whole text stays.
    data = data.substr(0, data.find(u';'));
    std::u16string name = text(lpszCookieName);
    std::u16string value = data;
    if (name.empty()) {
        const size_t equals = data.find(u'=');
        if (equals == std::u16string::npos)
            return FALSE;
        name = data.substr(0, equals);
        value = data.substr(equals + 1);
    }
    while (!name.empty() && name.front() == u' ')
        name.erase(0, 1);
    if (url.empty() || name.empty())
        return FALSE;
    std::vector<Cookie> cookies = load();
    bool replaced = false;
    for (Cookie& c : cookies)
        if (c.m_sUrl == url && c.m_sName == name) {
            c.m_sValue = value;
            replaced = true;
        }
    if (!replaced)
        cookies.push_back({url, name, value});
    return save(cookies) ? TRUE : FALSE;
}

BOOL InternetGetCookieW(const WCHAR* lpszUrl, const WCHAR*, WCHAR* lpszCookieData, DWORD* lpdwSize)
{
    if (!lpdwSize)
        return FALSE;
    const std::u16string url = text(lpszUrl);
    std::u16string joined;
    for (const Cookie& c : load())
        if (c.m_sUrl == url)
            joined += (joined.empty() ? u"" : u"; ") + c.m_sName + u"=" + c.m_sValue;
    if (joined.empty()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    // For "a=1; b=2" the size needed is 9, terminator included, while a successful copy reports 8.
    const DWORD needed = static_cast<DWORD>(joined.size() + 1);
    if (!lpszCookieData) {
        *lpdwSize = needed;
        return TRUE;
    }
    if (*lpdwSize < needed) {
        *lpdwSize = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    joined.copy(lpszCookieData, joined.size());
    // copy writes no terminator, so it is added here.
    lpszCookieData[joined.size()] = 0;
    *lpdwSize = needed - 1;
    return TRUE;
}
