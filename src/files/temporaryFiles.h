// Temporary files in flight, removed when SIGTERM, SIGINT or SIGHUP ends the
// program: a file written beside its target leaves nothing behind either way.
#ifndef FILES_TEMPORARYFILES_H
#define FILES_TEMPORARYFILES_H

#include <string>

// Lists the file `name` in the directory open as `dir` for removal by the
// signal handler (with `flags` AT_REMOVEDIR: an empty directory, removed
// after the files); returns its place in the list, -1 when the list is full
// (the file is then written all the same, only not removed on a signal).
// `dir` must stay open until the file is unlisted.
int listTemporary(int dir, const char* name, int flags = 0);

// Takes the file at `place` (-1: none) off the list.
void unlistTemporary(int place);

// `prefix` followed by six random letters and digits: a name nobody else
// can guess, to be created with O_EXCL (or mkdirat), which refuses a name
// that exists.
std::string randomName(const std::string& prefix);

// Installs, once, the handler that removes the listed files and then ends
// the program with the signal's own status, for each of the three signals
// whose action is still the default: a signal the program ignores stays
// ignored, and a program that never writes is never affected.
void removeTemporariesOnSignal();

#endif
