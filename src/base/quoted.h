// User input (file names, arguments) as it appears in a message: always on
// one line, and nothing in it can reach the terminal as a control sequence.
#ifndef BASE_QUOTED_H
#define BASE_QUOTED_H

#include <string>

// `text` in single quotes, with a backslash before a quote or a backslash,
// C escapes for control characters (\n, \t, \033 as \x1b, ...), and \xHH for
// every byte that is not part of valid printable UTF-8.
std::string quoted(const std::string& text);

// `text` with the same escapes but no quotes around it (and none before a
// quote): for a library's message that carries user input.
std::string printable(const std::string& text);

// `text` as it stands when nothing in it would need quoting (an option's
// name, as a user typed it), otherwise quoted(text).
std::string quotedIfNeeded(const std::string& text);

#endif
