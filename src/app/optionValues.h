// The values of the command line's options as text, converted and checked:
// numbers in decimal within a range, lists of them, names among choices and
// colours. A value that does not check throws a UsageError naming the option.
#ifndef APP_OPTIONVALUES_H
#define APP_OPTIONVALUES_H

#include <array>
#include <string>
#include <vector>

#include "view/colorName.h"

using Triple = std::array<double, 3>;

// A bad command line: the option (or argument) at fault and what is wrong.
struct UsageError {
  std::string subject, problem;
  std::string meant = "";  // for an unknown option, the option it likely meant
};

// "LOW to HIGH" as %g writes them.
std::string rangeText(double low, double high);

// A finite decimal number from `low` to `high`; `label` names a component
// ("Y ") or is empty.
double number(const std::string& option, const std::string& label, const std::string& text,
              double low, double high);

// A whole number in decimal from `low` to `high`.
long wholeNumber(const std::string& option, const std::string& text, long low, long high);

// The values of "A,B,C", as many as there are commas and one.
std::vector<std::string> commaParts(const std::string& text);

// Three numbers X,Y,Z, each in its own range.
Triple triple(const std::string& option, const std::string& text, const Triple& low,
              const Triple& high);

// A colour: a name or #rrggbb.
ColorRgb colorValue(const std::string& option, const std::string& text);

// The place of `text` among `choices` ("fixed|fit"), as the choices are
// written.
int choiceIndex(const std::string& option, const std::string& text, const std::string& choices);

#endif
