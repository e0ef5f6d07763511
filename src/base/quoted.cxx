#include "base/quoted.h"

#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence of a printable character starting
// at text[i], or 0. Overlong forms, surrogates, code points beyond U+10FFFF
// and the C1 controls (U+0080 to U+009F, which terminals may obey) are not.
size_t printableSequence(const std::string& text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead >= 0x20 && lead < 0x7f) return 1;
  size_t length = 0;
  unsigned long code = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    code = lead & 0x1fu;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    code = lead & 0x0fu;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; k++) {
    if ((byte(i + k) & 0xc0u) != 0x80u) return 0;
    code = (code << 6) | (byte(i + k) & 0x3fu);
  }
  const unsigned long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  const bool valid = code >= smallest[length] && code <= 0x10ffff &&
                     !(code >= 0xd800 && code <= 0xdfff) && !(code >= 0x80 && code <= 0x9f);
  return valid ? length : 0;
}

// The escape for a byte that is not shown as it is.
std::string escaped(unsigned char c) {
  switch (c) {
    case '\n':
      return "\\n";
    case '\t':
      return "\\t";
    case '\r':
      return "\\r";
    case '\a':
      return "\\a";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\v':
      return "\\v";
    default: {
      char hex[5];
      snprintf(hex, sizeof hex, "\\x%02x", c);
      return hex;
    }
  }
}

// `text` with every byte that is not printable UTF-8 escaped, and a
// backslash before each backslash (and each quote when `quotes`).
std::string escapedText(const std::string& text, bool quotes) {
  std::string result;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '\\' || (quotes && text[i] == '\'')) {
      result += '\\';
      result += text[i++];
      continue;
    }
    const size_t length = printableSequence(text, i);
    if (length == 0) {
      result += escaped(static_cast<unsigned char>(text[i++]));
      continue;
    }
    result.append(text, i, length);
    i += length;
  }
  return result;
}

}  // namespace

std::string quoted(const std::string& text) { return "'" + escapedText(text, true) + "'"; }

std::string printable(const std::string& text) { return escapedText(text, false); }

std::string quotedIfNeeded(const std::string& text) {
  const bool plain =
      !text.empty() && text.find_first_of(" '\\") == std::string::npos && printable(text) == text;
  return plain ? text : quoted(text);
}
