#pragma once
// The registry as the engine calls it: keys under the current user's hive,
// holding typed values (REG_DWORD, REG_SZ, REG_BINARY). Our stand-in keeps
// them in an SQLite database in the config folder ($KOVA_HOME/config when
// set), so settings and save blobs survive the process like registry values
// do. Every change is one transaction: a value is either written whole or not
// at all, also when the process dies in the middle.
//
// Key and value names compare without case, as the registry's do; keys are
// separated by backslashes, and a trailing backslash is ignored.
//
// The shell's folder query sits here too: the system keeps the user's shell
// folders (documents and the like) under the registry's "User Shell Folders".
#include "platform/win32/win32_types.h"

using HKEY = struct HKEY__*;
using REGSAM = DWORD;
using PHKEY = HKEY*;

// The predefined root keys the engine uses.
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u));

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

// Access rights.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Results beyond those of win32_types.h.
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_REGISTRY_IO_FAILED = 1016;

// Opens an existing key. ERROR_FILE_NOT_FOUND when it does not exist,
// ERROR_REGISTRY_IO_FAILED when the database cannot be reached.
LONG RegOpenKeyEx(HKEY hKey, const char* subKey, DWORD options, REGSAM samDesired, PHKEY phkResult);
// Opens a key, creating it and the keys above it when missing (one
// transaction). The disposition, when asked, tells which happened.
LONG RegCreateKeyEx(HKEY hKey, const char* subKey, DWORD reserved, char* keyClass, DWORD options,
                    REGSAM samDesired, void* securityAttributes, PHKEY phkResult, DWORD* disposition);
LONG RegCloseKey(HKEY hKey);

// Reads a value (a null or empty name is the key's default value). With data
// null only the type and size are answered; a buffer smaller than the value
// gives ERROR_MORE_DATA with the size needed. ERROR_FILE_NOT_FOUND when the
// value is missing; ERROR_ACCESS_DENIED without KEY_QUERY_VALUE.
LONG RegQueryValueEx(HKEY hKey, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* cbData);
// Writes a value whole, replacing any old one. A REG_DWORD takes exactly 4
// bytes (ERROR_INVALID_PARAMETER otherwise); ERROR_ACCESS_DENIED without
// KEY_SET_VALUE.
LONG RegSetValueEx(HKEY hKey, const char* valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD cbData);

// Shell folders.
constexpr int CSIDL_PERSONAL = 0x0005;  // the user's documents
constexpr int CSIDL_FLAG_CREATE = 0x8000;
constexpr DWORD SHGFP_TYPE_CURRENT = 0;

// The folder's path, without a trailing separator, into a buffer of MAX_PATH
// characters. The documents folder is $KOVA_HOME/Documents when KOVA_HOME is
// set, else the XDG documents folder (XDG_DOCUMENTS_DIR, the user-dirs file,
// then $HOME/Documents). With CSIDL_FLAG_CREATE a missing folder is made.
// E_INVALIDARG for another folder, E_FAIL when the path does not fit or the
// folder is missing (and could not be made).
HRESULT SHGetFolderPath(HWND hwnd, int csidl, HANDLE hToken, DWORD flags, char* path);
