#pragma once
// Opening the program's own files (its install, its saves, its caches) only
// when they are regular files. A named pipe in a file's place would hold a
// plain open (and every read after it) until some other process writes, and
// a folder or a device is no file of ours either; so the open does not block,
// the kind of what was opened is looked at, and only then is the descriptor
// made blocking again. A refusal is said in the log once, naming the path and
// what stands there.
#include <cstdio>
#include <string>

// The descriptor (close-on-exec) or -1 with errno set: EISDIR for a folder,
// ENXIO for a pipe, a device or a socket, or the open's own error. iFlags
// are open(2)'s; uMode is used when O_CREAT is among them.
int PLT_fn_iOpenRegularFile(const char* szPath, int iFlags, unsigned uMode = 0644);
// Whether the last PLT_fn_iOpenRegularFile on this thread failed because of
// what stands at the path: its errno is then the refusal's code, not a
// reason the system gave (the log line names the kind).
bool PLT_fn_bRefusedItsKind();
// A file of this process's own in the folder of szPath, to be written and
// renamed to szPath: a short hidden name (".<pid>-<n>.part") opened
// exclusively, so two writers of one name never share a file, and one that
// fits wherever the final name's folder does. The descriptor with its name in
// *psTemporary, or -1 with errno set.
int PLT_fn_iCreateTemporaryBeside(const char* szPath, std::string* psTemporary);
// The same as a standard stream, for the fopen modes "r", "rb", "w", "wb",
// "a", "ab" and their "+" forms; null with errno set as above.
std::FILE* PLT_fn_pOpenRegularStream(const char* szPath, const char* szMode);
// What stands at a path that is not a regular file ("a folder", "a named
// pipe", ...), or null when it is one or nothing is there.
const char* PLT_fn_szNotRegularKind(const char* szPath);

// A standard stream (0, 1, 2) closed by whoever started the program would be
// the first descriptor one of its files gets (the instance lock, a save), and
// the log, written to descriptor 2, would then land in that file: each closed
// one is held by /dev/null. Once, first thing at process start.
void PLT_fn_vHoldClosedStandardStreams();
