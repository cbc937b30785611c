#pragma once
// Tests watch the stand-in through one observer: what reached the default
// window procedure, which boxes were shown, which requests from other
// processes a window carried out. Calls come on the thread that did the work.
#include "platform/win32/win32_types.h"

class W32_cl_Observer {
public:
    virtual ~W32_cl_Observer() = default;
    virtual void vOnDefWindowProc(HWND, UINT, WPARAM, LPARAM) {}
    // Texts in UTF-8.
    virtual void vOnMessageBox(const char* /*text*/, const char* /*caption*/, UINT /*type*/) {}
    virtual void vOnTaskDialog(const char* /*title*/, const char* /*instruction*/, const char* /*content*/) {}
    // "top", "show <n>", "foreground", "flash <n>": carried out for a window of
    // this process on request of another process.
    virtual void vOnRemoteRequest(HWND, const char* /*request*/) {}
};

// Null removes the observer. Not synchronised with running calls: set it
// while nothing else uses the stand-in.
void W32_fn_vSetObserver(W32_cl_Observer* observer);
W32_cl_Observer* W32_fn_poGetObserver();
