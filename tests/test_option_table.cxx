// The table of options against what is written about them elsewhere: every
// option has its entry in the manual page and every option the page
// describes is in the table; the keys a session file is written with are
// the keys of the table.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app/optionTable.h"
#include "app/sessionFile.h"

namespace {

std::string manPage() {
  std::ifstream in(ISOFOUNTAIN_MAN_PAGE);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The long options named in the tags of the page's items (the line after
// each .TP): "\-\-no\-fly" is --no-fly.
std::set<std::string> optionsOfItems(const std::string& page) {
  std::set<std::string> names;
  std::istringstream lines(page);
  std::string line;
  bool tag = false;
  const std::regex option(R"(\\-\\-([a-z](\\-|[a-z])*))");
  while (std::getline(lines, line)) {
    if (tag)
      for (std::sregex_iterator at(line.begin(), line.end(), option), end; at != end; ++at)
        names.insert("--" + std::regex_replace(at->str(1), std::regex(R"(\\-)"), "-"));
    tag = line.compare(0, 3, ".TP") == 0;
  }
  return names;
}

TEST(OptionTable, TheManualPageHasAnItemForEveryOptionAndNoOther) {
  const std::string page = manPage();
  ASSERT_NE(page.find(".SH OPTIONS"), std::string::npos) << ISOFOUNTAIN_MAN_PAGE;
  const std::set<std::string> described = optionsOfItems(page);
  std::set<std::string> declared;
  for (const OptionEntry& item : optionTable())
    if (!item.section.empty()) declared.insert(item.name);
  for (const std::string& name : declared)
    EXPECT_EQ(described.count(name), 1u) << name << " has no item in the manual page";
  for (const std::string& name : described)
    EXPECT_EQ(declared.count(name), 1u) << name << " is in the manual page, not in the table";
}

// The keys sessionText writes, in order, and the table's keys.
TEST(OptionTable, ASessionIsWrittenWithTheKeysTheTableReads) {
  std::set<std::string> written;
  std::istringstream lines(sessionText(SessionState{}));
  std::string line;
  while (std::getline(lines, line))
    if (!line.empty() && line[0] != '#') written.insert(line.substr(0, line.find(" = ")));
  std::set<std::string> read;
  for (const OptionEntry& item : optionTable())
    if (!item.sessionKey.empty()) read.insert(item.sessionKey);
  EXPECT_EQ(written, read);
}

// Each option's help states the range its values are checked against.
TEST(OptionTable, TheHelpStatesTheRangeTheValuesAreCheckedAgainst) {
  const struct {
    const char* option;
    const char* low;
    const char* high;
    const char* range;
  } cases[] = {{"--grid", "9", "161", "10 to 160"},
               {"--tolerance", "1e-7", "0.2", "1e-06 to 0.1"},
               {"--seed", "-1", "4294967296", "0 to 4294967295"},
               {"--life", "0", "10001", "1 to 10000"}};
  for (const auto& c : cases) {
    const OptionEntry* item = findOption(c.option);
    ASSERT_NE(item, nullptr) << c.option;
    EXPECT_NE(optionHelp(*item).find(c.range), std::string::npos) << optionHelp(*item);
    for (const char* outside : {c.low, c.high}) {
      Options o;
      EXPECT_EQ(setOptionValue(o, c.option, outside),
                std::string(outside) + " is outside " + c.range);
    }
  }
}

}  // namespace
