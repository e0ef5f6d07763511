// Every option of the program, declared once: its name, the section of the
// help it is listed in, its value's name, range and default, its help, the
// modes it suits, its key in a session file, and how its value goes into
// Options. The command line, --help, the session files and the checks of
// which options go together all read this table.
#ifndef APP_OPTIONTABLE_H
#define APP_OPTIONTABLE_H

#include <functional>
#include <string>
#include <vector>

#include "app/commandLine.h"
#include "app/optionValues.h"

// What an option's value is, and how the command line takes it.
enum class OptionKind {
  Help,          // -h,--help
  Version,       // --version
  Flag,          // no value
  Text,          // a name, taken as it stands
  OptionalText,  // --name or --name=TEXT
  Decimal,       // a number from low[0] to high[0]
  Whole,         // a whole number from low[0] to high[0]
  Three,         // X,Y,Z, each in the range of its component
  DecimalPair,   // two numbers, joined by `mark`
  WholePair,     // two whole numbers, joined by `mark`
  Choice,        // one of the names of the value name ("fixed|fit")
  Color,         // a colour's name or #rrggbb
};

// The modes an option suits, as the checks of the whole command line refuse
// it elsewhere (each bit with its message).
enum OptionMode : unsigned {
  kWindowsOnly = 1u << 0,   // "only for the windows, not with --batch"
  kAlsoDrawn = 1u << 1,     // ...unless --picture or --video draws it too
  kBatchOnly = 1u << 2,     // "needs --batch"
  kFountainOnly = 1u << 3,  // "only for the fountain, not with --particles"
  kFilesOnly = 1u << 4,     // "needs --particles"
  kCompactOnly = 1u << 5,   // "needs --kernel cubic or wendland"
  kExactOnly = 1u << 6,     // "only for the inverse-square field, not with --kernel K"
  kDrawingOnly = 1u << 7,   // "needs --picture or --video"
  kVideoOnly = 1u << 8,     // "needs --video"
};

// What a value is checked against besides its own range.
struct OptionContext {
  bool commandLine = false;                       // false: a line of a session file
  bool files = false;                             // --particles was given
  bool compact = false;                           // --kernel names a compact kernel
  bool batch = false;                             // --batch was given
  std::function<bool(const std::string&)> given;  // whether an option was given
};

struct OptionEntry;
using ApplyOption = std::function<void(Options&, const OptionEntry&, const std::string& value,
                                       const OptionContext&)>;
using KeepFromSession = std::function<void(Options& o, const Options& session)>;

struct OptionEntry {
  std::string name;       // "--grid"
  std::string shortName;  // "-h", or empty
  std::string section;    // of the help; empty: a session key only, not an option
  std::string valueName;  // "N", "X,Y,Z"; a choice's names, "fixed|fit"
  std::string help;       // "{range}" and "{default}" stand for the range and the default
  OptionKind kind = OptionKind::Flag;
  Triple low{}, high{};
  char mark = ',';  // between the numbers of a pair
  std::string defaultText;
  unsigned modes = 0;
  // A flag's field; null for the flags that only take back another's part
  // of --showcase.
  bool Options::*flag = nullptr;
  // The key in a session file, and for a flag whether its key says the
  // opposite ("fly = off" for --no-fly).
  std::string sessionKey;
  bool sessionNegates = false;
  ApplyOption apply = nullptr;     // converts, checks and stores a value
  KeepFromSession keep = nullptr;  // a session's value, when not given
  bool suits(unsigned mode) const { return (modes & mode) != 0; }
};

// The sections of the help in their order; the first is CLI11's own
// "Options".
const std::vector<std::string>& optionSections();

// Every option, in the order the command line checks their values; in each
// section, the order of the help.
const std::vector<OptionEntry>& optionTable();

// The option named `name` ("--grid"), or null.
const OptionEntry* findOption(const std::string& name);

// The option whose session key is `key` ("fly"), or null.
const OptionEntry* findSessionKey(const std::string& key);

// The help of `item` with its range and default written in.
std::string optionHelp(const OptionEntry& item);

// The range of `item` as its help and its errors give it: "0 to 3",
// "X 0 to 5, Y and Z -5 to 5".
std::string optionRange(const OptionEntry& item);

// `value` converted and checked against the range of `item`.
double decimalValue(const OptionEntry& item, const std::string& value);
long wholeValue(const OptionEntry& item, const std::string& value);

#endif
