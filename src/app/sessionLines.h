// The lines of a session file as text: "key = value" settings of known keys,
// each once, with comments and blank lines between. What a value means is
// the command line's to say (readSessionFile); this unit only reads them.
#ifndef APP_SESSIONLINES_H
#define APP_SESSIONLINES_H

#include <functional>
#include <string>

// Whether `key` is one a session may give.
using SessionKnows = std::function<bool(const std::string& key)>;

// Takes one setting of line `line`: "" or the problem with its value.
using SessionSetting =
    std::function<std::string(const std::string& key, const std::string& value, int line)>;

// Reads `path` (a regular file no larger than a session can be) and hands
// each setting to `take`, in order. Returns "" or one line: "FILE:LINE:
// PROBLEM" for an unknown key, a key given twice, a line that is no setting
// or a value `take` refuses (then "KEY: PROBLEM"), "cannot read 'FILE':
// REASON" for a file that cannot be read.
std::string readSessionLines(const std::string& path, const SessionKnows& known,
                             const SessionSetting& take);

// "FILE:LINE: PROBLEM", as a session's problems are said.
std::string sessionProblem(const std::string& path, int line, const std::string& problem);

#endif
