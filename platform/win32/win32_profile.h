#pragma once
// Private-profile ("INI") files: "[section]" lines and "key=value" lines,
// section and key names compared without regard to case. A path may use '\'
// or '/' between its folders.
#include "platform/win32/win32_types.h"

// Copies the key's value (or the default when the file, the section or the key
// is missing) into the buffer, cut to size - 1 characters and terminated;
// answers the characters copied.
DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue, char* buffer,
                               DWORD size, const char* fileName);
// Every section name, each terminated, the list ended by one more NUL. A list
// that does not fit is cut (its last name cut too) and answers size - 2.
DWORD GetPrivateProfileSectionNamesA(char* buffer, DWORD size, const char* fileName);
// Writes the key, making the file and the section when they are missing. The
// new text goes to a temporary file renamed over the old one. Fails
// (ERROR_ACCESS_DENIED) for a read-only file (no owner write permission) or a
// folder that cannot be written; a null argument fails (ERROR_INVALID_PARAMETER).
BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* fileName);
