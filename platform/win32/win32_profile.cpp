/*
 * Reads and edits INI text by loading a whole file into a vector of lines. The public calls load
 * it afresh through bReadLines and classify one line at a time with stParse, so no state is kept
 * between calls. A look-up walks the lines while noting whether the current section is the wanted
 * one. A write makes the same walk to find its place, changes or adds lines, then saves the
 * complete list, so comments and unrecognised lines keep their text.
 */
#include "platform/win32/win32_profile.h"

#include "platform/win32/win32_process.h"

#include "platform/base/plt_regular_file.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

namespace {

std::string oLocalPath(const char* fileName)
{
    // To POSIX calls a backslash is an ordinary character of a file name, so an unconverted path
    // would name one oddly named file instead of a file inside folders.
    std::string path = fileName;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

std::string oTrim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    // Text made only of blanks has no character to keep; without this return substr would start at
    // npos and throw.
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool bSameName(const std::string& a, const char* b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

// One line of the file as the reader sees it.
struct Line {
    enum Kind { Other, Section, Key } m_eKind = Other;
    std::string m_oName;   // section or key
    std::string m_oValue;  // key only
};

// Blank lines, comments and malformed lines come back as Other, which the callers pass over
// without leaving the current section. A line " volume = 7 ; loud" gives the name "volume" and the
// value "7 ; loud", since ';' starts a comment only at the head of a line.
Line stParse(const std::string& raw)
{
    Line line;
    const std::string text = oTrim(raw);
    if (text.empty() || text[0] == ';')
        return line;
    if (text[0] == '[') {
        const size_t close = text.find(']');
        // Text after the ']' is ignored. A '[' line without a ']' stays Other, so it does not end
        // the section before it.
        if (close != std::string::npos) {
            line.m_eKind = Line::Section;
            line.m_oName = oTrim(text.substr(1, close - 1));
        }
        return line;
    }
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0)
        return line;
    line.m_eKind = Line::Key;
    line.m_oName = oTrim(text.substr(0, equals));
    line.m_oValue = oTrim(text.substr(equals + 1));
    return line;
}

// False with errno set when the file cannot be read: ENOENT when there is
// none yet, EISDIR/ENXIO when something that is no file stands in its place
// (said once by the door; a pipe there would otherwise hold start-up).
bool bReadLines(const char* fileName, std::vector<std::string>* lines)
{
    std::FILE* in = PLT_fn_pOpenRegularStream(oLocalPath(fileName).c_str(), "rb");
    if (!in)
        return false;
    std::string raw;
    // An int holds the result so that a byte 0xFF is not taken for EOF. Reading by characters puts
    // no limit on a line's length.
    for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in)) {
        if (c != '\n') {
            raw += static_cast<char>(c);
            continue;
        }
        // The writer ends each line with "\r\n", so a carriage return kept here would be doubled
        // by the next write.
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        lines->push_back(raw);
        raw.clear();
    }
    // A last line without a newline still counts; after a closing newline raw is empty and no
    // extra line is added.
    if (!raw.empty()) {
        if (raw.back() == '\r')
            raw.pop_back();
        lines->push_back(raw);
    }
    // The error flag must be read while the stream is open, and errno is set after fclose, which
    // may change it.
    const bool bRead = !std::ferror(in);
    std::fclose(in);
    if (!bRead)
        errno = EIO;
    return bRead;
}

DWORD ulCopyCut(const std::string& text, char* buffer, DWORD size)
{
    if (!buffer || size == 0)
        return 0;
    // One place is kept for the terminator: "hello" with size 4 copies "hel" and answers 3. The
    // size is at least 1 here, so size - 1 cannot wrap.
    const DWORD length = text.size() < size - 1 ? static_cast<DWORD>(text.size()) : size - 1;
    text.copy(buffer, length);
    buffer[length] = '\0';
    return length;
}

}  // namespace

DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue, char* buffer,
                               DWORD size, const char* fileName)
{
    const std::string fallback = defaultValue ? defaultValue : "";
    std::vector<std::string> lines;
    if (!section || !key || !fileName || !bReadLines(fileName, &lines)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return ulCopyCut(fallback, buffer, size);
    }
    bool inSection = false;
    for (const std::string& raw : lines) {
        const Line line = stParse(raw);
        // A section that appears twice acts as one, because each matching header turns the flag on
        // again; the first matching key wins.
        if (line.m_eKind == Line::Section)
            inSection = bSameName(line.m_oName, section);
        else if (inSection && line.m_eKind == Line::Key && bSameName(line.m_oName, key))
            return ulCopyCut(line.m_oValue, buffer, size);
    }
    return ulCopyCut(fallback, buffer, size);
}

DWORD GetPrivateProfileSectionNamesA(char* buffer, DWORD size, const char* fileName)
{
    if (!buffer || size == 0)
        return 0;
    std::vector<std::string> lines;
    std::string list;
    if (fileName && bReadLines(fileName, &lines))
        for (const std::string& raw : lines) {
            const Line line = stParse(raw);
            if (line.m_eKind == Line::Section) {
                list += line.m_oName;
                list += '\0';
            }
        }
    // The extra 1 is the NUL that ends the list. Sections "A" and "BC" make a list of 5
    // characters, which needs a size of 6. With size 5 the code below copies "A", NUL, "B", adds
    // two NULs and answers 3.
    if (list.size() + 1 <= size) {
        list.copy(buffer, list.size());
        buffer[list.size()] = '\0';
        return static_cast<DWORD>(list.size());
    }
    // With a size of 1 the subtraction size - 2 would wrap around, so only the end mark is stored.
    if (size < 2) {
        buffer[0] = '\0';
        return 0;
    }
    list.copy(buffer, size - 2);
    buffer[size - 2] = '\0';
    buffer[size - 1] = '\0';
    return size - 2;
}

BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* fileName)
{
    if (!section || !key || !value || !fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string path = oLocalPath(fileName);
    // This test has to come first: rename needs write permission on the folder, not on the file it
    // replaces, so it would replace a read-only file without complaint.
    struct stat info {};
    // The read-only attribute is the owner's write permission.
    if (stat(path.c_str(), &info) == 0 && !(info.st_mode & S_IWUSR)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::vector<std::string> lines;
    // Only a missing file is begun afresh: a file that cannot be read, or
    // something else in its place, is left as it is.
    if (!bReadLines(fileName, &lines) && errno != ENOENT) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const std::string entry = std::string(key) + "=" + value;
    // Where the key is, or after the last key line of its section.
    bool inSection = false, written = false;
    size_t sectionEnd = lines.size() + 1;  // past the end: no section yet
    for (size_t i = 0; i < lines.size() && !written; ++i) {
        const Line line = stParse(lines[i]);
        if (line.m_eKind == Line::Section) {
            inSection = bSameName(line.m_oName, section);
            if (inSection)
                sectionEnd = i + 1;
        } else if (inSection && line.m_eKind == Line::Key) {
            // Blank lines and comments do not move the mark. For "[A]", "x=1", "", "[B]" a new key
            // of A gets index 2, directly below "x=1" and above the blank line.
            sectionEnd = i + 1;
            if (bSameName(line.m_oName, key)) {
                lines[i] = entry;
                written = true;
            }
        }
    }
    if (!written) {
        // The starting value size() + 1 is the only one that fails this test. A header on the last
        // line gives exactly size(), which is a valid place to insert.
        if (sectionEnd <= lines.size())
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd), entry);
        else {
            lines.push_back(std::string("[") + section + "]");
            lines.push_back(entry);
        }
    }
    // The temporary file lies in the same folder because rename cannot move a file between file
    // systems.
    const std::string temporary = path + ".tmp~";
    {
        // A pipe or folder left at the temporary name is refused, not waited
        // on, and not removed: it is no file of ours.
        std::FILE* out = PLT_fn_pOpenRegularStream(temporary.c_str(), "wb");
        if (!out) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        bool bWritten = true;
        for (const std::string& line : lines)
            bWritten = bWritten && std::fwrite(line.data(), 1, line.size(), out) == line.size() &&
                       std::fputs("\r\n", out) >= 0;
        // fclose stands first so that it runs even after a failed write. Its result counts too,
        // since buffered text may reach the disk only now.
        bWritten = std::fclose(out) == 0 && bWritten;
        if (!bWritten) {
            std::remove(temporary.c_str());
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    // The old file stays whole until this step, so the failures above leave it untouched.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}
