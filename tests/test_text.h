// Helpers for reading captured console output, line by line.
#ifndef TEST_TEXT_H
#define TEST_TEXT_H

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

// Splits text into lines (without their '\n'); a final line without '\n' is kept.
inline std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The lines of `text` that begin with `prefix`, in order.
inline std::vector<std::string> linesStartingWith(const std::string& text,
                                                  const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : splitLines(text))
    if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
  return found;
}

inline int countLinesStartingWith(const std::string& text, const std::string& prefix) {
  return static_cast<int>(linesStartingWith(text, prefix).size());
}

// How many lines of `text` are exactly `line`.
inline int countLines(const std::string& text, const std::string& line) {
  int n = 0;
  for (const std::string& l : splitLines(text))
    if (l == line) n++;
  return n;
}

// The layer line the sampling prints for a layer whose last value is `v`.
inline std::string valueLine(float v) {
  char buf[64];
  snprintf(buf, sizeof buf, "value at is %f", static_cast<double>(v));
  return buf;
}

#endif
