/*
 * Turns the text of option values into numbers, triples, colours and places among choices, or
 * throws a UsageError that pairs the option with what is wrong. Lists and choices are cut up by
 * one splitter, and a triple sends each of its parts through the same check as a single number, so
 * the errors read alike but for the component's label. The number parsers report trouble through
 * errno, which they clear before the conversion and read after it.
 */
#include "app/optionValues.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/quoted.h"

std::string rangeText(double low, double high) {
  // Two numbers of %g take at most 13 characters each, so 64 is ample. %g keeps six significant
  // digits: a limit of 1234567 reads 1.23457e+06 in the message.
  char text[64];
  snprintf(text, sizeof text, "%g to %g", low, high);
  return text;
}

double number(const std::string& option, const std::string& label, const std::string& text,
              double low, double high) {
  const char* start = text.c_str();
  char* end = nullptr;
  errno = 0;
  const double value = strtod(start, &end);
  // strtod skips leading white space itself, so " 5" has to be refused by its first character,
  // while "5 " fails because the conversion stops before the end. Empty text also leaves *end at 0
  // and needs its own test.
  const bool whole = !text.empty() && !isspace(static_cast<unsigned char>(text[0])) && *end == 0;
  if (!whole) throw UsageError{option, label + quoted(text) + " is not a number"};
  // strtod also reads hexadecimal ("0x1p-1"); the help promises decimal.
  if (text.find_first_of("xX") != std::string::npos)
    throw UsageError{option, label + quoted(text) + " is not a decimal number"};
  // ERANGE is also set on underflow, so the infinite result is needed to tell the two apart: 1e400
  // is reported as outside the range, while 1e-400 goes on as a value at or near 0.
  const bool overflow = errno == ERANGE && std::isinf(value);
  // Catches "inf" and "nan" as typed. It must come before the range test, since both comparisons
  // are false for a NaN and would let it through.
  if (!overflow && !std::isfinite(value))
    throw UsageError{option, label + quoted(text) + " is not a finite number"};
  if (overflow || value < low || value > high)
    throw UsageError{option, label + text + " is outside " + rangeText(low, high)};
  return value;
}

long wholeNumber(const std::string& option, const std::string& text, long low, long high) {
  const char* start = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long long value = strtoll(start, &end, 10);
  const bool whole = !text.empty() && !isspace(static_cast<unsigned char>(text[0])) && *end == 0;
  if (!whole) throw UsageError{option, quoted(text) + " is not a whole number"};
  // On overflow strtoll returns the nearest limit of long long, which may lie inside a wide range,
  // hence the errno test. Comparing as long long before the cast means the narrowing below cannot
  // change the value.
  if (errno == ERANGE || value < low || value > high)
    throw UsageError{option,
                     text + " is outside " + std::to_string(low) + " to " + std::to_string(high)};
  return static_cast<long>(value);
}

namespace {

// The parts of `text` between its `separator`s (one part where it has none).
std::vector<std::string> partsBetween(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string::size_type from = 0;
  for (;;) {
    const std::string::size_type end = text.find(separator, from);
    // At the last part `end` is npos, and the huge count is cut by substr to what is left. Empty
    // parts are kept: "1,,2" gives "1", "" and "2", and empty text gives one empty part.
    parts.push_back(text.substr(from, end - from));
    if (end == std::string::npos) return parts;
    from = end + 1;
  }
}

}  // namespace

std::vector<std::string> commaParts(const std::string& text) { return partsBetween(text, ','); }

Triple triple(const std::string& option, const std::string& text, const Triple& low,
              const Triple& high) {
  const std::vector<std::string> parts = commaParts(text);
  if (parts.size() != 3)
    throw UsageError{option, quoted(text) + " has " + std::to_string(parts.size()) +
                                 " values, not the 3 of X,Y,Z"};
  const char* const labels[3] = {"X ", "Y ", "Z "};
  Triple value{};
  // The components are checked in the order X, Y, Z and the first bad one throws, so "1,,9" is
  // reported for the empty Y even if 9 is out of range for Z.
  for (int c = 0; c < 3; c++) value[c] = number(option, labels[c], parts[c], low[c], high[c]);
  return value;
}

ColorRgb colorValue(const std::string& option, const std::string& text) {
  std::optional<ColorRgb> color = parseColor(text);
  if (!color)
    throw UsageError{option, quoted(text) + " is neither #rrggbb nor one of " + colorNames()};
  return *color;
}

namespace {

std::vector<std::string> choiceNames(const std::string& choices) {
  return partsBetween(choices, '|');
}

// "neither A nor B" of two choices, "none of A, B, C" of more.
std::string noneOf(const std::vector<std::string>& names) {
  if (names.size() == 2) return "neither " + names[0] + " nor " + names[1];
  std::string text = "none of ";
  for (size_t i = 0; i < names.size(); i++) text += (i > 0 ? ", " : "") + names[i];
  return text;
}

}  // namespace

int choiceIndex(const std::string& option, const std::string& text, const std::string& choices) {
  const std::vector<std::string> names = choiceNames(choices);
  // The match is exact, case included. The index follows the order in `choices`: "fit" in
  // "fixed|fit" gives 1, so reordering the names changes the result.
  for (size_t i = 0; i < names.size(); i++)
    if (text == names[i]) return static_cast<int>(i);
  throw UsageError{option, quoted(text) + " is " + noneOf(names)};
}
