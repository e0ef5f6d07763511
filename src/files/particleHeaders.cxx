/*
 * Compares the sizes that a VTK file's headers declare with the bytes the file has, the machine's
 * memory and the number of points a pool holds. Both entry points return "" or one line saying
 * what is wrong, and "" means just that no such fault was found. The legacy check goes keyword by
 * keyword through Cursor and skips each block of data once its size has passed. The XML check
 * walks the tags in file order, and what VTKFile and Piece declare is kept to judge the arrays
 * inside them. Appended arrays are gathered on the way and checked when the AppendedData element
 * is reached.
 */
#include "files/particleHeaders.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

#include "files/checkedSize.h"
#include "base/quoted.h"

namespace {

// The file through a buffer, read forwards with pread: never more than a
// buffer of it in memory, whatever its size.
class Cursor {
public:
  // The descriptor is borrowed: it is neither closed here nor moved, since pread takes its own
  // offset. `size` is the limit of every buffered read, even if the file has grown since.
  Cursor(int fd, uint64_t size) : fd_(fd), size_(size) {}
  // The next byte, or -1 at the end (or when the file cannot be read).
  int get() {
    if (at_ == end_ && !fill()) return -1;
    return static_cast<unsigned char>(buffer_[at_++]);
  }
  int peek() {
    if (at_ == end_ && !fill()) return -1;
    return static_cast<unsigned char>(buffer_[at_]);
  }
  // The offset in the file of the byte that get() returns next, not of the end of what has been
  // buffered.
  uint64_t position() const { return start_ + at_; }
  uint64_t left() const { return size_ - std::min(size_, position()); }
  void seek(uint64_t to) {
    // A target past the end is brought back to the end, so left() is then 0 and the next get()
    // returns -1. Emptying the buffer matters as much: fill() adds `end_` to `start_`, which would
    // otherwise move the new position on.
    start_ = std::min(to, size_);
    at_ = end_ = 0;
  }
  // Moves to the next `c` (not past it); the bytes skipped are counted in
  // `skipped`. False at the end.
  bool skipTo(char c, uint64_t& skipped) {
    // Searching whole buffers with memchr keeps long stretches of text cheap. `skipped` is added
    // to and not reset, so the caller sets it to 0 first.
    for (;;) {
      if (at_ == end_ && !fill()) return false;
      const void* found = memchr(buffer_.data() + at_, c, end_ - at_);
      if (found != nullptr) {
        const auto stop = static_cast<size_t>(static_cast<const char*>(found) - buffer_.data());
        skipped += stop - at_;
        at_ = stop;
        return true;
      }
      skipped += end_ - at_;
      at_ = end_;
    }
  }
  // Reads `n` bytes at `offset` without moving; false when not all there.
  bool readAt(uint64_t offset, size_t n, std::string& into) const {
    // On false the string still has `n` bytes, of which the tail was never read, so a caller has
    // to drop it.
    into.resize(n);
    size_t done = 0;
    while (done < n) {
      const ssize_t got = pread(fd_, &into[done], n - done, static_cast<off_t>(offset + done));
      // A signal can interrupt pread before anything is read; that is not an error, and the same
      // read is tried again. A short read is no error either: the loop goes on from `done`.
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      done += static_cast<size_t>(got);
    }
    return true;
  }

private:
  // Called when the buffer is used up (`at_ == end_`). It moves `start_` past the old buffer and
  // empties it before reading, so position() stays right even when there is nothing more to read,
  // and calling it again at the end changes nothing.
  bool fill() {
    start_ += end_;
    at_ = end_ = 0;
    if (start_ >= size_) return false;
    buffer_.resize(1 << 16);
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer_.size(), size_ - start_));
    for (;;) {
      const ssize_t got = pread(fd_, buffer_.data(), want, static_cast<off_t>(start_));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      end_ = static_cast<size_t>(got);
      return true;
    }
  }
  int fd_;
  uint64_t size_;
  std::string buffer_;
  // `start_` is the file offset of buffer_[0], `at_` the index of the next byte and `end_` the
  // number of bytes that were read. `at_` never exceeds `end_`.
  uint64_t start_ = 0;
  size_t at_ = 0, end_ = 0;
};

std::string lower(std::string_view text) {
  std::string result(text);
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, and a byte above 127 may be a negative char.
  for (char& c : result) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return result;
}

std::string countText(const std::string& word) { return quoted(word); }

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

// ---------------------------------------------------------------------------
// Legacy VTK

// A word of the legacy format: up to blanks or the line's end; empty at
// the end of the file. Words are short: a longer one is cut.
std::string word(Cursor& c) {
  auto blank = [](int ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; };
  while (blank(c.peek())) c.get();
  std::string w;
  // The blank after it stays: binary data begins after the line's end.
  while (c.peek() >= 0 && !blank(c.peek())) {
    const int ch = c.get();
    // The rest of an overlong word is still consumed, so the next call begins at the next word and
    // not in the middle of this one.
    if (w.size() < 256) w += static_cast<char>(ch);
  }
  return w;
}

// Past the end of the current line (binary data follows it).
void endOfLine(Cursor& c) {
  uint64_t skipped = 0;
  if (c.skipTo('\n', skipped)) c.get();
}

// Bytes of a legacy type; 0 for one that is not a number of fixed size.
int legacyTypeBytes(const std::string& type) {
  // Names are in lower case here because the type is lowered before the comparison. Types without
  // an entry, such as bit and string, give 0, which data() takes as the sign to stop checking.
  static const struct {
    const char* name;
    int bytes;
  } kTypes[] = {{"char", 1},      {"unsigned_char", 1}, {"short", 2},        {"unsigned_short", 2},
                {"int", 4},       {"unsigned_int", 4},  {"long", 8},         {"unsigned_long", 8},
                {"float", 4},     {"double", 8},        {"vtktypeint64", 8}, {"vtktypeuint64", 8},
                {"vtkidtype", 8}, {"signed_char", 1}};
  const std::string l = lower(type);
  for (const auto& t : kTypes)
    if (l == t.name) return t.bytes;
  return 0;
}

// Follows the keywords of one legacy file. Its methods return false with `failure` set when a
// declaration cannot be true; a true return together with `stop` means that the check ends here
// without a complaint. The cursor is held by reference and has to outlive this object.
struct Legacy {
  Legacy(Cursor& cursor, bool isBinary) : c(cursor), binary(isBinary) {}
  Cursor& c;
  bool binary;
  std::string version;          // as its first line gives it
  bool modern = false;          // version 5 and later: cells as offsets and connectivity
  uint64_t attributeCount = 0;  // of the current POINT_DATA or CELL_DATA
  // The two numbers after POLYGONS, CELLS and the like. Before version 5 the second counts all
  // ints of the list, the corner count of each cell included: two triangles are 2 and 8. From
  // version 5 on they are the lengths of OFFSETS and CONNECTIVITY.
  uint64_t cells = 0, cellEntries = 0;
  bool stop = false;  // a part this check does not follow: the reader's
  std::string failure;

  bool count(const std::string& what, const std::string& text, uint64_t& value) {
    if (parseCount(text, value)) return true;
    failure = what + ": " + countText(text) + " is not a count of 0 or more";
    return false;
  }
  // `values` numbers of `type` follow: they must be in the bytes left;
  // then they are skipped.
  bool data(const std::string& what, uint64_t values, const std::string& type) {
    const int bytes = legacyTypeBytes(type);
    if (bytes == 0) {
      // Strings and bits: their size is not the count's; the reader (in a
      // process of its own) takes the rest.
      stop = true;
      return true;
    }
    if (binary) {
      // The cursor stands right after the last word of the declaration, and the binary values
      // begin after that line's end. Without this step the newline would count as data and the
      // skip would end one byte early, in the middle of a block.
      endOfLine(c);
      uint64_t needed = 0;
      // The product is checked because a wrapped one could look small enough to pass. For example,
      // 3000 floats need 12000 bytes, and the block is refused when 11999 are left.
      if (!checkedProduct(values, static_cast<uint64_t>(bytes), needed)) {
        failure = what + " declares " + std::to_string(values) + " values of " + type +
                  ", more bytes than any file holds";
        return false;
      }
      if (needed > c.left()) {
        // The reader's own words for a short binary read, then the sizes.
        failure = "Error reading binary data! " + what + " declares " + std::to_string(values) +
                  " values of " + type + " (" + std::to_string(needed) + " bytes) where " +
                  std::to_string(c.left()) + " bytes are left";
        return false;
      }
      c.seek(c.position() + needed);
      return true;
    }
    // Text: each number takes a byte and a blank at least.
    if (values > c.left() / 2 + 1) {
      failure = what + " declares " + std::to_string(values) + " values where " +
                std::to_string(c.left()) + " bytes are left";
      return false;
    }
    // Text values have no fixed width, so they can be skipped only by reading them word by word.
    // Afterwards the cursor is at the next keyword.
    for (uint64_t v = 0; v < values; v++)
      if (word(c).empty()) return true;  // cut short: the reader says where
    return true;
  }

  // Handles one attribute of the current POINT_DATA or CELL_DATA; its number of values is
  // `attributeCount` times the components per tuple. The words are read in the order the format
  // writes them, which differs between the kinds.
  bool attribute(const std::string& keyword) {
    const std::string name = word(c);
    if (keyword == "scalars") {
      const std::string type = word(c);
      std::string next = word(c);
      uint64_t components = 1;
      // The component count is optional in SCALARS: the word after the type is either that count
      // or already LOOKUP_TABLE. Left out, it is 1.
      if (lower(next) != "lookup_table") {
        if (!count("SCALARS " + name + " components", next, components)) return false;
        next = word(c);
      }
      if (lower(next) == "lookup_table") word(c);
      uint64_t values = 0;
      if (!checkedProduct(attributeCount, components, values)) values = UINT64_MAX;
      return data("SCALARS " + quoted(name), values, type);
    }
    if (keyword == "color_scalars") {
      uint64_t components = 0, values = 0;
      if (!count("COLOR_SCALARS components", word(c), components)) return false;
      if (!checkedProduct(attributeCount, components, values)) values = UINT64_MAX;
      // The type of colours is not written in the file but follows from the encoding: one byte a
      // component in binary, a decimal number in text.
      return data("COLOR_SCALARS " + quoted(name), values, binary ? "unsigned_char" : "float");
    }
    if (keyword == "texture_coordinates") {
      uint64_t dimension = 0, values = 0;
      if (!count("TEXTURE_COORDINATES dimension", word(c), dimension)) return false;
      if (!checkedProduct(attributeCount, dimension, values)) values = UINT64_MAX;
      return data("TEXTURE_COORDINATES " + quoted(name), values, word(c));
    }
    // The kinds that fall through to 1 are global_ids and pedigree_ids, since keyword() passes no
    // others this far.
    const int per = keyword == "tensors"                           ? 9
                    : keyword == "tensors6"                        ? 6
                    : keyword == "vectors" || keyword == "normals" ? 3
                                                                   : 1;
    uint64_t values = 0;
    if (!checkedProduct(attributeCount, static_cast<uint64_t>(per), values)) values = UINT64_MAX;
    return data(upper(keyword) + " " + quoted(name), values, word(c));
  }

  bool field() {
    word(c);  // its name
    uint64_t arrays = 0;
    if (!count("FIELD arrays", word(c), arrays)) return false;
    // data() sets `stop` at an array of strings or bits. Its length is unknown, so the cursor is
    // no longer at a known place and the next array's words cannot be read.
    for (uint64_t a = 0; a < arrays && !stop; a++) {
      const std::string name = word(c);
      // A null_array entry is taken as a bare name with no counts, type or values after it, so the
      // next word is the next array's name.
      if (lower(name) == "null_array") continue;
      uint64_t components = 0, tuples = 0, values = 0;
      if (!count("FIELD array " + quoted(name) + " components", word(c), components) ||
          !count("FIELD array " + quoted(name) + " tuples", word(c), tuples))
        return false;
      if (!checkedProduct(components, tuples, values)) values = UINT64_MAX;
      if (!data("FIELD array " + quoted(name), values, word(c))) return false;
    }
    return true;
  }

  // One keyword and what it declares; false on a failure.
  bool keyword(const std::string& k) {
    uint64_t n = 0;
    if (k == "dataset") {
      word(c);
      return true;
    }
    if (k == "lookup_table") {  // one of its own: RGBA for each entry
      word(c);
      if (!count("LOOKUP_TABLE", word(c), n)) return false;
      uint64_t values = 0;
      checkedProduct(n, 4, values);
      return data("LOOKUP_TABLE", values, binary ? "unsigned_char" : "float");
    }
    if (k == "points") {
      if (!count("POINTS", word(c), n)) return false;
      const std::string type = word(c);
      if (legacyTypeBytes(type) == 0) {
        failure = "POINTS of type " + quoted(type) + ", not a number type";
        return false;
      }
      // The limit comes before the multiplication: with at most INT_MAX points, three coordinates
      // each cannot overflow 64 bits, so the product below needs no test.
      if (n > static_cast<uint64_t>(INT_MAX)) {
        failure = "POINTS " + std::to_string(n) + ", more than a pool holds";
        return false;
      }
      uint64_t values = 0;
      checkedProduct(n, 3, values);
      return data("POINTS", values, type);
    }
    if (k == "dimensions") {
      uint64_t product = 1;
      for (int d = 0; d < 3; d++) {
        uint64_t v = 0;
        if (!count("DIMENSIONS", word(c), v)) return false;
        // Tested after every factor, so the product never runs far: 2000 x 2000 is 4000000 and
        // passes, and a third 2000 makes 8000000000, above INT_MAX (2147483647), and is refused.
        if (!checkedProduct(product, v, product) || product > static_cast<uint64_t>(INT_MAX)) {
          failure = "DIMENSIONS of more points than a pool holds";
          return false;
        }
      }
      return true;
    }
    if (k == "origin" || k == "spacing" || k == "aspect_ratio") {
      for (int d = 0; d < 3; d++) word(c);
      return true;
    }
    if (k == "x_coordinates" || k == "y_coordinates" || k == "z_coordinates") {
      if (!count(upper(k), word(c), n)) return false;
      return data(upper(k), n, word(c));
    }
    if (k == "vertices" || k == "lines" || k == "polygons" || k == "triangle_strips" ||
        k == "cells") {
      if (!count(upper(k) + " count", word(c), cells) ||
          !count(upper(k) + " size", word(c), cellEntries))
        return false;
      // Version 5 follows with OFFSETS and CONNECTIVITY; before it the
      // entries are ints right after the line.
      const uint64_t line = c.position();
      // The word is read only to tell the layouts apart. In an old binary file it is made of the
      // bytes of the cell list itself, which is why the position was kept first.
      const bool offsets = lower(word(c)) == "offsets";
      if (offsets != modern) {
        failure = upper(k) + " in the layout of another version than the file's " + version;
        return false;
      }
      // The order matters: CONNECTIVITY can be found only after data() has moved past the offsets,
      // and it is not looked for when those do not fit.
      if (offsets) return data("OFFSETS", cells, word(c)) && connectivity();
      // Back to the end of the declaration's line, so that data() sees the newline and the ints
      // which the trial word has eaten.
      c.seek(line);
      return data(upper(k), cellEntries, "int");
    }
    if (k == "cell_types") {
      if (!count("CELL_TYPES", word(c), n)) return false;
      return data("CELL_TYPES", n, "int");
    }
    if (k == "point_data" || k == "cell_data") {
      // The count stays in force for the attributes that follow, until the next POINT_DATA or
      // CELL_DATA replaces it.
      return count(k == "point_data" ? "POINT_DATA" : "CELL_DATA", word(c), attributeCount);
    }
    if (k == "scalars" || k == "color_scalars" || k == "vectors" || k == "normals" ||
        k == "tensors" || k == "tensors6" || k == "texture_coordinates" || k == "global_ids" ||
        k == "pedigree_ids")
      return attribute(k);
    if (k == "field") return field();
    stop = true;  // METADATA and the rest: the reader's
    return true;
  }

  // Runs right after the offsets were skipped. The blank or newline that ends a binary block is
  // passed by word().
  bool connectivity() {
    if (lower(word(c)) != "connectivity") {
      stop = true;
      return true;
    }
    return data("CONNECTIVITY", cellEntries, word(c));
  }
};

// ---------------------------------------------------------------------------
// XML

constexpr int kMaxDepth = 64;
// These limits bound what one tag can take in memory, however the file is made: 64 values of 65536
// bytes are 4 MB at most, besides the names.
constexpr int kMaxAttributes = 64;
constexpr size_t kMaxNameBytes = 256, kMaxValueBytes = 1 << 16;

struct Attribute {
  std::string name, value;
};

struct Tag {
  std::string name;
  std::vector<Attribute> attributes;
  bool closing = false, empty = false;
  // Gives the first attribute of that name when there are several, or null. The pointer is into
  // this tag and is good only while the tag lives unchanged.
  const std::string* find(const char* want) const {
    for (const Attribute& a : attributes)
      if (a.name == want) return &a.value;
    return nullptr;
  }
};

// XML type names are matched exactly, capitals included, unlike those of the legacy format. 0
// means a type with no fixed number size here, such as String.
int numericTypeBytes(const std::string& type) {
  static const struct {
    const char* name;
    int bytes;
  } kTypes[] = {{"Int8", 1},   {"UInt8", 1}, {"Int16", 2},  {"UInt16", 2},  {"Int32", 4},
                {"UInt32", 4}, {"Int64", 8}, {"UInt64", 8}, {"Float32", 4}, {"Float64", 8},
                {"Char", 1},   {"UChar", 1}, {"IdType", 8}};
  for (const auto& t : kTypes)
    if (type == t.name) return t.bytes;
  return 0;
}

// An array the XML declares, with what is needed to check its data.
struct DeclaredArray {
  std::string what;  // "the Points array", "the PointData array 'strength'"
  uint64_t values = 0;
  bool known = false;  // whether `values` is known (cells' arrays: not)
  int itemBytes = 0;
  // Counted from the byte after the '_' of AppendedData, not from the start of the file.
  uint64_t offset = 0;
};

// A small forward scan of the XML, with no tree built. Its fields carry over from tag to tag, so
// one object serves one run.
class XmlScan {
public:
  XmlScan(int fd, uint64_t size) : c_(fd, size), size_(size) {}

  std::string run() {
    for (;;) {
      uint64_t text = 0;
      if (!c_.skipTo('<', text)) return "";  // the reader finds what is missing
      // Counts the text between tags. array() sets it to 0 at an inline array, so at the closing
      // tag it is the length of that array's text.
      content_ += text;
      c_.get();
      const int next = c_.peek();
      if (next == '?' || next == '!') {
        if (!skipMarkup(next)) return failure_;
        continue;
      }
      Tag tag;
      if (!readTag(tag)) return failure_;
      if (!take(tag)) return failure_;
      // What follows the '_' may be raw bytes, in which a '<' means nothing, so the scan of tags
      // ends here for good.
      if (appendedStart_ != 0) return checkAppended();
    }
  }

private:
  // Returns false so that a caller can record the reason and give up in a single return statement.
  bool fail(const std::string& why) {
    failure_ = why;
    return false;
  }

  bool skipMarkup(int kind) {
    uint64_t skipped = 0;
    // Declarations and comments: up to their '>' ("-->" for a comment,
    // which cannot hold elements).
    c_.get();
    if (kind == '!' && c_.peek() == '-') {
      int dashes = 0;
      for (;;) {
        const int ch = c_.get();
        if (ch < 0) return fail("the XML ends inside a comment");
        if (ch == '>' && dashes >= 2) return true;
        // Counts the dashes in a row just before the current byte. In "a > b" the '>' comes after
        // none and is part of the comment; after "--", or a longer run, it ends it.
        dashes = ch == '-' ? dashes + 1 : 0;
      }
    }
    if (!c_.skipTo('>', skipped)) return fail("the XML ends inside a declaration");
    c_.get();
    return true;
  }

  static bool nameByte(int ch) {
    // The end of the file, -1, fails the first comparison, so readName() stops there too and
    // leaves the error to its caller.
    return ch > ' ' && ch != '>' && ch != '/' && ch != '=' && ch != '"' && ch != '\'';
  }

  bool readName(std::string& name, const char* what) {
    while (nameByte(c_.peek())) {
      if (name.size() == kMaxNameBytes)
        return fail(std::string("an XML ") + what + " name longer than " +
                    std::to_string(kMaxNameBytes) + " bytes");
      name += static_cast<char>(c_.get());
    }
    return true;
  }

  void blanks() {
    while (c_.peek() == ' ' || c_.peek() == '\t' || c_.peek() == '\n' || c_.peek() == '\r')
      c_.get();
  }

  // Called with the '<' consumed and leaves the cursor just after the '>'. A '>' inside a quoted
  // value does not end the tag, since values are read up to their own quote. Values are kept as
  // written, with no entities replaced.
  bool readTag(Tag& tag) {
    if (c_.peek() == '/') {
      c_.get();
      tag.closing = true;
    }
    if (!readName(tag.name, "element")) return false;
    if (tag.name.empty()) return fail("a '<' that begins no XML element");
    for (;;) {
      blanks();
      const int ch = c_.get();
      if (ch < 0) return fail("the XML ends inside the element <" + printable(tag.name) + ">");
      if (ch == '>') return true;
      if (ch == '/') {
        tag.empty = true;
        continue;
      }
      if (tag.closing) return fail("a closing XML tag with attributes");
      if (static_cast<int>(tag.attributes.size()) == kMaxAttributes)
        return fail("more than " + std::to_string(kMaxAttributes) +
                    " attributes on the XML element <" + printable(tag.name) + ">");
      Attribute a;
      // This byte was consumed to see whether the tag ends here, so it is put back as the first of
      // the name before readName() adds the others.
      a.name += static_cast<char>(ch);
      if (!readName(a.name, "attribute")) return false;
      blanks();
      if (c_.get() != '=') return fail("an XML attribute without a value");
      blanks();
      const int quote = c_.get();
      if (quote != '"' && quote != '\'') return fail("an XML attribute value without quotes");
      for (;;) {
        const int v = c_.get();
        if (v < 0) return fail("the XML ends inside an attribute value");
        if (v == quote) break;
        if (a.value.size() == kMaxValueBytes)
          return fail("an XML attribute (" + printable(a.name) + ") longer than " +
                      std::to_string(kMaxValueBytes) + " bytes");
        a.value += static_cast<char>(v);
      }
      tag.attributes.push_back(std::move(a));
    }
  }

  bool countAttribute(const Tag& tag, const char* name, uint64_t& value, const std::string& what) {
    const std::string* text = tag.find(name);
    // A missing attribute is no failure and leaves `value` alone, so the default the caller has
    // set stands.
    if (text == nullptr) return true;
    if (!parseCount(*text, value))
      return fail(what + ": " + std::string(name) + "=" + quoted(*text) +
                  " is not a whole number of 0 or more that fits");
    return true;
  }

  // Keeps the path of open elements and sends the tags that matter to their handlers. The push
  // comes before the handlers because section() expects an element that is not empty to be on the
  // path already.
  bool take(const Tag& tag) {
    if (tag.closing) {
      if (!path_.empty()) path_.pop_back();
      if (tag.name == "DataArray" && inArray_) return closeArray();
      return true;
    }
    if (!tag.empty) {
      if (static_cast<int>(path_.size()) == kMaxDepth)
        return fail("XML nested more than " + std::to_string(kMaxDepth) + " deep");
      path_.push_back(tag.name);
    }
    if (tag.name == "VTKFile") return file(tag);
    if (tag.name == "Piece") return piece(tag);
    if (tag.name == "DataArray") return array(tag);
    if (tag.name == "AppendedData") return appended(tag);
    return true;
  }

  // Sets what the checks of pieces and arrays rest on: the width of the header words, 4 bytes
  // unless UInt64 is named, their byte order, and whether the data is compressed.
  bool file(const Tag& tag) {
    if (const std::string* h = tag.find("header_type")) {
      if (*h != "UInt32" && *h != "UInt64")
        return fail("header_type=" + quoted(*h) + " is neither UInt32 nor UInt64");
      headerBytes_ = *h == "UInt64" ? 8 : 4;
    }
    const std::string* order = tag.find("byte_order");
    bigEndian_ = order != nullptr && *order == "BigEndian";
    const std::string* compressor = tag.find("compressor");
    compressed_ = compressor != nullptr && !compressor->empty();
    return true;
  }

  bool piece(const Tag& tag) {
    uint64_t points = 0;
    // Reset for every Piece, because arrays without a tuple count of their own take that of the
    // piece they are in. The cells are the sum over the kinds a PolyData or an UnstructuredGrid
    // names.
    cells_ = 0;
    for (const char* kind : {"NumberOfPoints", "NumberOfCells", "NumberOfVerts", "NumberOfLines",
                             "NumberOfStrips", "NumberOfPolys"}) {
      uint64_t n = 0;
      if (!countAttribute(tag, kind, n, "a Piece") || !roomFor(kind, n)) return false;
      if (strcmp(kind, "NumberOfPoints") == 0) {
        points = n;
      } else {
        checkedSum(cells_, n, cells_);
      }
    }
    if (points > static_cast<uint64_t>(INT_MAX))
      return fail("NumberOfPoints=" + std::to_string(points) + ", more than a pool holds");
    // Cells of points that are not there.
    if (points == 0 && cells_ > 0)
      return fail("a Piece of " + std::to_string(cells_) + " cells and no points");
    points_ = points;
    return true;
  }

  // Each point and cell takes a byte of the file at least, or when
  // compressed, 8 bytes of memory once inflated.
  bool roomFor(const char* kind, uint64_t n) {
    // The file's size says little about compressed data, so memory is the measure there: with 16
    // GB, about 2147 million points or cells at 8 bytes each.
    if (compressed_ ? fitsIn(n, 8, physicalMemoryBytes()) : n <= size_) return true;
    return fail(std::string(kind) + "=" + std::to_string(n) + ", more than the file's " +
                std::to_string(size_) + " bytes can hold");
  }

  // The element around `tag` (an empty tag is not on the path).
  std::string section(const Tag& tag) const {
    // On the path VTKFile, PolyData, Piece, Points, DataArray the parent is second from the end.
    // An empty DataArray was not pushed, so there the parent is the last.
    const size_t up = tag.empty ? 1 : 2;
    return path_.size() >= up ? path_[path_.size() - up] : std::string();
  }

  // Works out how many values the array must have, then either defers its check (appended), arms
  // closeArray() for its text (inline), or lets it go when there is nothing to compare.
  bool array(const Tag& tag) {
    const std::string where = section(tag);
    const std::string* name = tag.find("Name");
    DeclaredArray a;
    a.what = "the " + (where.empty() ? std::string("XML") : printable(where)) + " array" +
             (name != nullptr ? " " + quoted(*name) : std::string());
    const std::string* type = tag.find("type");
    a.itemBytes = type != nullptr ? numericTypeBytes(*type) : 0;
    // FieldData may hold strings, which have no fixed size; such an array is let through with
    // `known` false. Elsewhere a type that is not a number is refused.
    if (a.itemBytes == 0 && where != "FieldData")
      return fail(a.what + " is of type " + (type != nullptr ? quoted(*type) : "none") +
                  ", not a number type");
    uint64_t components = 1, tuples = 0;
    if (!countAttribute(tag, "NumberOfComponents", components, a.what)) return false;
    if (components == 0 || components > 1024)
      return fail(a.what + " has " + std::to_string(components) + " components (1 to 1024)");
    const bool counted = tag.find("NumberOfTuples") != nullptr;
    if (!countAttribute(tag, "NumberOfTuples", tuples, a.what) ||
        !countAttribute(tag, "offset", a.offset, a.what))
      return false;
    // NumberOfTuples wins when it is given. Otherwise the section decides: in a Piece of 100
    // points, a PointData array of 3 components has 300 values, 1200 bytes as Float32.
    if (!counted && (where == "Points" || where == "PointData")) tuples = points_;
    if (!counted && where == "CellData") tuples = cells_;
    a.known = a.itemBytes > 0 &&
              (counted || where == "Points" || where == "PointData" || where == "CellData");
    if (a.known && !checkedProduct(tuples, components, a.values))
      return fail(a.what + " declares more values than any file holds");
    if (a.known && compressed_ &&
        !fitsIn(a.values, static_cast<uint64_t>(a.itemBytes), physicalMemoryBytes()))
      return fail(a.what + " declares " + std::to_string(a.values) +
                  " values, more than this machine's memory holds");
    const std::string* format = tag.find("format");
    const std::string f = format != nullptr ? *format : "ascii";
    if (f != "ascii" && f != "binary" && f != "appended")
      return fail(a.what + ": format=" + quoted(f) + " is not ascii, binary or appended");
    if (f == "appended") {
      // The data comes later in the file, and its place is known only once AppendedData has been
      // found.
      appendedArrays_.push_back(a);
      return true;
    }
    if (tag.empty || (f == "ascii" && !a.known)) return true;
    inArray_ = true;
    inlineBinary_ = f == "binary";
    current_ = a;
    // The text starts right after the tag's '>', where the cursor now is. Both fields have to be
    // set here, as closeArray() takes the text to run from `contentStart_` for `content_` bytes.
    content_ = 0;
    contentStart_ = c_.position();
    return true;
  }

  // An array's data inside its element: text must be able to hold the
  // values declared; base64 is checked as appended data is, within the
  // element's text.
  bool closeArray() {
    inArray_ = false;
    const DeclaredArray& a = current_;
    if (!inlineBinary_) {
      const uint64_t room = content_ / 2 + 1;  // a digit and a blank each
      if (a.values <= room) return true;
      return fail(a.what + " declares " + std::to_string(a.values) + " values; its " +
                  std::to_string(content_) + " bytes of text hold " + std::to_string(room) +
                  " at most");
    }
    // Base64 text is often indented, and the header must be read from its first character. Looking
    // at up to 256 bytes is enough to find it; when they are all blank, the array is not checked.
    std::string head;
    if (!c_.readAt(contentStart_, static_cast<size_t>(std::min<uint64_t>(content_, 256)), head))
      return true;
    const std::string::size_type blanks = head.find_first_not_of(" \t\r\n");
    if (blanks == std::string::npos) return true;
    // Inline binary data is base64 whatever the encoding of the appended data, and it ends with
    // the element's text. appended() sets both fields anew for its own arrays.
    base64_ = true;
    end_ = contentStart_ + content_;
    const std::string failure = compressed_ ? checkBlocks(a, contentStart_ + blanks)
                                            : checkBytes(a, contentStart_ + blanks);
    return failure.empty() || fail(failure);
  }

  bool appended(const Tag& tag) {
    const std::string* encoding = tag.find("encoding");
    // Only an encoding of exactly "raw" means plain bytes; a missing one counts as base64.
    base64_ = encoding == nullptr || *encoding != "raw";
    uint64_t skipped = 0;
    if (!c_.skipTo('_', skipped)) return fail("the AppendedData has no '_' before its data");
    c_.get();
    appendedStart_ = c_.position();
    end_ = size_;
    return true;
  }

  // The words of a header at `at`, raw or base64; false when not all there.
  bool headerWords(uint64_t at, size_t count, std::vector<uint64_t>& words) {
    const size_t bytes = count * headerBytes_;
    std::string raw;
    if (base64_) {
      std::string text;
      // Base64 writes each 3 bytes as 4 characters, and a started group takes 4 as well: a 4-byte
      // word needs (4 + 2) / 3 * 4 = 8 characters. The spare bytes this may decode belong to the
      // data and are not used.
      if (!c_.readAt(at, (bytes + 2) / 3 * 4, text)) return false;
      raw = decodeBase64(text);
    } else if (!c_.readAt(at, bytes, raw)) {
      return false;
    }
    if (raw.size() < bytes) return false;
    words.resize(count);
    for (size_t w = 0; w < count; w++) {
      uint64_t v = 0;
      for (size_t b = 0; b < headerBytes_; b++) {
        // Builds the word from its lowest byte up, whatever the machine's own order. In a
        // big-endian file the lowest byte is last: 00 00 01 00 is 256.
        const size_t byte = bigEndian_ ? headerBytes_ - 1 - b : b;
        v |= static_cast<uint64_t>(static_cast<unsigned char>(raw[w * headerBytes_ + byte]))
             << (8 * b);
      }
      words[w] = v;
    }
    return true;
  }

  static std::string decodeBase64(const std::string& text) {
    std::string out;
    uint32_t bits = 0;
    int have = 0;
    for (char ch : text) {
      const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
      // strchr also finds the terminating zero of the table, so a zero byte has to be kept out or
      // it would count as digit 64. The '=' of the padding is not in the table and ends the
      // decoding.
      const char* at = ch != 0 ? strchr(table, ch) : nullptr;
      if (at == nullptr) break;
      bits = bits << 6 | static_cast<uint32_t>(at - table);
      have += 6;
      // Each character adds 6 bits, and a byte goes out as soon as 8 are there. For "TW", the
      // digits 19 and 22 make 1238 in 12 bits; shifted right by 4 that is 77, the letter M. Older
      // bits fall off the top of `bits` unharmed.
      if (have >= 8) {
        have -= 8;
        out += static_cast<char>(bits >> have & 0xff);
      }
    }
    return out;
  }

  // Every appended array: an uncompressed one's bytes within what is
  // left of the file, a compressed one's blocks within the machine's memory,
  // of a size that is not 0, and inflating to the array's bytes.
  std::string checkAppended() {
    for (const DeclaredArray& a : appendedArrays_) {
      uint64_t at = 0;
      // An offset that leads past the file's end is passed over here, which also keeps `end_ - at`
      // in the two checks from going below 0.
      if (!checkedSum(appendedStart_, a.offset, at) || at >= size_) continue;  // the reader's
      std::string failure = compressed_ ? checkBlocks(a, at) : checkBytes(a, at);
      if (!failure.empty()) return failure;
    }
    return "";
  }

  std::string checkBytes(const DeclaredArray& a, uint64_t at) {
    // An upper bound on the bytes this array can have: all that lies between its start and `end_`,
    // later arrays included, less its own header word. The subtraction is capped so that a stretch
    // shorter than the header gives 0.
    uint64_t present = base64_ ? (end_ - at) / 4 * 3 : end_ - at;
    present -= std::min<uint64_t>(present, headerBytes_);
    std::vector<uint64_t> w;
    // Two separate tests: the length in the data's own header, which also serves arrays whose
    // count is not known, and then the size the XML declares. With 1000 raw bytes left and a
    // 4-byte header, 996 are present, too few for 300 Float32 values (1200 bytes).
    if (headerWords(at, 1, w) && w[0] > present)
      return a.what + ": its data declares " + std::to_string(w[0]) + " bytes; " +
             std::to_string(present) + " are left in the file (cut short?)";
    if (a.known && !fitsIn(a.values, static_cast<uint64_t>(a.itemBytes), present))
      return a.what + " declares " + std::to_string(a.values) + " values of " +
             std::to_string(a.itemBytes) + " bytes; " + std::to_string(present) +
             " bytes are left in the file (cut short?)";
    return "";
  }

  std::string checkBlocks(const DeclaredArray& a, uint64_t at) {
    std::vector<uint64_t> w;
    // The header starts with the number of blocks, the inflated size of a block and that of a
    // shorter last block; after these comes the compressed size of each block.
    if (!headerWords(at, 3, w)) return "";  // cut short: the reader says so
    const uint64_t blocks = w[0], blockBytes = w[1], lastBytes = w[2];
    // A wrong word width shows up here: the 64-bit little-endian words 3 and 32768, read as 32-bit
    // ones, give 3, 0, 32768 and so blocks of 0 bytes. Such blocks would also pass the memory test
    // below whatever their number.
    if (blocks > 0 && blockBytes == 0)
      return a.what + ": compressed blocks of 0 bytes (a header_type that is not the writer's?)";
    if (lastBytes > blockBytes)
      return a.what + ": its last compressed block is larger than a block";
    if (!fitsIn(blocks, blockBytes, physicalMemoryBytes()))
      return a.what + ": " + std::to_string(blocks) + " compressed blocks of " +
             std::to_string(blockBytes) + " bytes, more than this machine's memory holds";
    // The header has one word for each block's compressed size, so the blocks cannot outnumber the
    // words that fit in the rest of the data.
    if (!fitsIn(blocks, headerBytes_, end_ - at))
      return a.what + ": " + std::to_string(blocks) +
             " compressed blocks, more than the file has room for";
    if (!a.known) return "";
    // What the blocks inflate to is the array's bytes, exactly.
    uint64_t total = 0, needed = 0;
    // A last size of 0 means that the last block is a full one. Three blocks of 32768 with a last
    // of 100 make 2 * 32768 + 100 = 65636 bytes. The multiplication cannot overflow, as the memory
    // test has passed, and with no blocks the total stays 0.
    if (blocks > 0) total = (blocks - 1) * blockBytes + (lastBytes == 0 ? blockBytes : lastBytes);
    if (!checkedProduct(a.values, static_cast<uint64_t>(a.itemBytes), needed) || total != needed)
      return a.what + ": its compressed blocks hold " + std::to_string(total) +
             " bytes where its " + std::to_string(a.values) + " values take " +
             std::to_string(needed);
    return "";
  }

  Cursor c_;
  uint64_t size_;
  std::string failure_;
  std::vector<std::string> path_;
  size_t headerBytes_ = 4;
  bool compressed_ = false, base64_ = true, bigEndian_ = false;
  uint64_t points_ = 0, cells_ = 0;
  // `inArray_` is true between the opening and the closing tag of an inline array that
  // closeArray() is to check; `inlineBinary_` and `current_` have a meaning only then.
  bool inArray_ = false, inlineBinary_ = false;
  DeclaredArray current_;
  uint64_t content_ = 0, contentStart_ = 0;
  uint64_t end_ = 0;  // where the data being checked ends
  std::vector<DeclaredArray> appendedArrays_;
  // 0 until AppendedData has been met; its data can never start at 0, since the tag comes before
  // it.
  uint64_t appendedStart_ = 0;
};

}  // namespace

// Reads the three fixed lines (version, title, encoding) and then hands keyword after keyword to
// Legacy, until the file ends, a part is not followed, or a declaration fails.
std::string checkLegacyVtkHeader(int fd, uint64_t size) {
  Cursor c(fd, size);
  std::string line;
  for (int ch = c.get(); ch >= 0 && ch != '\n' && line.size() < 256; ch = c.get())
    line += static_cast<char>(ch);
  if (line.compare(0, 22, "# vtk DataFile Version") != 0)
    return "not a legacy VTK file (its first line is not \"# vtk DataFile Version ...\")";
  // The version decides how cells are laid out: a major version of 1 to 5.
  std::string version = line.substr(22);
  while (!version.empty() && (version.front() == ' ' || version.front() == '\t'))
    version.erase(0, 1);
  while (!version.empty() && (version.back() == '\r' || version.back() == ' ')) version.pop_back();
  const std::string::size_type dot = version.find('.');
  uint64_t major = 0, minor = 0;
  // The number must be two counts around a dot: "4.2" gives 4 and 2. Only the major one has an
  // effect, below; the minor one just has to be readable. Blanks and a '\r' from a DOS line end
  // were trimmed before, or "3.0\r" would be refused.
  if (dot == std::string::npos || !parseCount(std::string_view(version).substr(0, dot), major) ||
      !parseCount(std::string_view(version).substr(dot + 1), minor) || major < 1 || major > 5)
    return "version " + quoted(version) + " is not one of the legacy format's (1.0 to 5.1)";
  uint64_t skipped = 0;
  if (!c.skipTo('\n', skipped)) return "the file ends after its title";  // the title line
  c.get();
  // The encoding is the first word after the title. Anything but BINARY, in whatever case, is
  // treated as text.
  Legacy legacy(c, lower(word(c)) == "binary");
  legacy.version = version;
  legacy.modern = major >= 5;
  while (!legacy.stop) {
    const std::string k = lower(word(c));
    // word() gives an empty string only at the end of the file, so this is the normal way out.
    if (k.empty()) break;
    if (!legacy.keyword(k)) return legacy.failure;
  }
  return "";
}

// The scan object lives for this one call, so nothing carries over from one file to the next.
std::string checkXmlHeader(int fd, uint64_t size) { return XmlScan(fd, size).run(); }
