#pragma once
// Whether a new thread may start. A start the system refuses is rare and hard
// to bring about at will, so tests set an error number here and the thread
// starts of the program (the core library's threads and the standard-library
// threads of the stand-ins alike) fail with it until it is set back to 0.

// The error number a start of the thread so named must fail with (0: none).
// Null names the stand-ins' unnamed threads.
int PLT_fn_lThreadStartRefusal(const char* szName = nullptr);
// With szOnly given, only the threads of that name are refused.
void PLT_fn_vSetThreadStartFailureForTest(int lError, const char* szOnly = nullptr);
