#pragma once
// The WinINet cookie store: cookies kept per URL in a file of the config
// folder that only the user can read. A cookie is stored as the "name=value"
// that leads a Set-Cookie text (its attributes are dropped); a later cookie of
// the same name for the same URL replaces it.
#include "platform/win32/win32_types.h"

constexpr DWORD ERROR_NO_MORE_ITEMS = 259;

// With a cookie name the data is the value; without one the data carries
// "name=value" itself. FALSE for an empty URL, a text without a name, or a
// store that cannot be written.
BOOL InternetSetCookieW(const WCHAR* lpszUrl, const WCHAR* lpszCookieName, const WCHAR* lpszCookieData);
// The URL's cookies as "n1=v1; n2=v2" (the name is not used). *lpdwSize is
// in characters with the terminator: with a null buffer, or one too small, it
// receives the size needed (FALSE with ERROR_INSUFFICIENT_BUFFER for a small
// buffer). FALSE with ERROR_NO_MORE_ITEMS when the URL has no cookie.
BOOL InternetGetCookieW(const WCHAR* lpszUrl, const WCHAR* lpszCookieName, WCHAR* lpszCookieData, DWORD* lpdwSize);
