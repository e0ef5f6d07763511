/*
 * Turns colour text into channels from 0 to 1: a leading # sends it to the hex parser alone, and
 * anything else is lower-cased and looked up in one table, which also supplies the list of names.
 */
#include "view/colorName.h"

#include <cctype>
#include <cstdlib>

namespace {

struct NamedColor {
  const char* name;
  unsigned char r, g, b;
};

// Names must be lower case here, since parseColor lower-cases only the text it is given.
const NamedColor kNamedColors[] = {
    {"black", 0, 0, 0},      {"white", 255, 255, 255},  {"gray", 128, 128, 128},
    {"grey", 128, 128, 128}, {"silver", 192, 192, 192}, {"red", 255, 0, 0},
    {"maroon", 128, 0, 0},   {"orange", 255, 165, 0},   {"yellow", 255, 255, 0},
    {"olive", 128, 128, 0},  {"lime", 0, 255, 0},       {"green", 0, 128, 0},
    {"teal", 0, 128, 128},   {"cyan", 0, 255, 255},     {"blue", 0, 0, 255},
    {"navy", 0, 0, 128},     {"purple", 128, 0, 128},   {"magenta", 255, 0, 255},
};

ColorRgb fromBytes(unsigned r, unsigned g, unsigned b) {
  return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
          static_cast<float>(b) / 255.0f};
}

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

std::optional<ColorRgb> hexColor(const std::string& text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  // strtoul would stop quietly at a bad digit and accept a sign or leading blanks, so each
  // character is checked first.
  for (size_t i = 1; i < text.size(); i++)
    if (!isxdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  const unsigned long rgb = strtoul(text.c_str() + 1, nullptr, 16);
  // #ffa500 splits into 0xff, 0xa5 and 0x00, that is 255, 165 and 0, the same as "orange".
  return fromBytes((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
}

}  // namespace

std::optional<ColorRgb> parseColor(const std::string& text) {
  if (!text.empty() && text[0] == '#') return hexColor(text);
  const std::string name = lowerCase(text);
  for (const NamedColor& c : kNamedColors)
    if (name == c.name) return fromBytes(c.r, c.g, c.b);
  return std::nullopt;
}

std::string colorNames() {
  std::string names;
  for (const NamedColor& c : kNamedColors)
    names += (names.empty() ? "" : " ") + std::string(c.name);
  return names;
}
