// The hint for a misspelt option: the long option it most likely meant.
#ifndef APP_OPTIONHINT_H
#define APP_OPTIONHINT_H

#include <string>
#include <vector>

// The name among `names` ("--isovalue") closest to `word` ("--isovalu") by
// edit distance (insertions, deletions, substitutions and swaps of two
// neighbours, each one edit), when it is close enough to be the likely
// meaning: one edit for a name of up to four letters, two beyond. The first
// of equally close names; empty when none is close.
std::string closestOption(const std::string& word, const std::vector<std::string>& names);

#endif
