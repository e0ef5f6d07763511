#include "app/sessionLines.h"

#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "base/quoted.h"
#include "base/readFile.h"
#include "files/regularFile.h"

namespace {

// A session file is small; anything larger is not one.
const off_t kLargestSession = off_t{64} * 1024;

// Only a regular file is read (openRegularFile), and no larger than a
// session can be.
std::string readWhole(const std::string& path, std::string& text) {
  int fd = -1;
  struct stat s {};
  std::string failure = openRegularFile(path, fd, s);
  if (!failure.empty()) return failure;
  const size_t largest = static_cast<size_t>(kLargestSession);
  // One byte more than a session may hold tells one that grew past it.
  if (s.st_size <= kLargestSession) failure = readFile(fd, largest + 1, text);
  if (failure.empty() && (s.st_size > kLargestSession || text.size() > largest))
    failure = "too large for a session file";
  close(fd);
  return failure;
}

std::string trimmed(const std::string& text) {
  const std::string::size_type first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// What is wrong with one "key = value" line, or "" once `take` has it.
std::string lineProblem(const std::string& line, int number, std::set<std::string>& seen,
                        const SessionKnows& known, const SessionSetting& take) {
  const std::string::size_type equals = line.find('=');
  if (equals == std::string::npos) return quoted(line) + " is not \"key = value\"";
  const std::string key = trimmed(line.substr(0, equals));
  const std::string value = trimmed(line.substr(equals + 1));
  if (!known(key)) return "unknown key " + quoted(key);
  if (!seen.insert(key).second) return quoted(key) + " is given twice";
  const std::string problem = take(key, value, number);
  return problem.empty() ? "" : key + ": " + problem;
}

}  // namespace

std::string sessionProblem(const std::string& path, int line, const std::string& problem) {
  return quotedIfNeeded(path) + ":" + std::to_string(line) + ": " + problem;
}

std::string readSessionLines(const std::string& path, const SessionKnows& known,
                             const SessionSetting& take) {
  std::string text;
  const std::string failure = readWhole(path, text);
  if (!failure.empty()) return "cannot read " + quoted(path) + ": " + failure;
  std::set<std::string> seen;
  int number = 0;
  for (std::string::size_type from = 0; from < text.size();) {
    std::string::size_type end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    const std::string line = trimmed(text.substr(from, end - from));
    from = end + 1;
    number++;
    if (line.empty() || line[0] == '#') continue;
    const std::string problem = lineProblem(line, number, seen, known, take);
    if (!problem.empty()) return sessionProblem(path, number, problem);
  }
  return "";
}
