/*
 * Reads the vertices of a PLY file into a ParticleSet in two stages. The text header is parsed
 * into a list of elements with their properties and record sizes, and a cursor over the bytes
 * behind it then steps past the elements before the vertices and takes the wanted values. The
 * counts are compared with the bytes present before the set is resized. Binary vertices without
 * lists are read at fixed offsets, while ASCII and records with lists go property by property.
 * Failures travel up as one-line texts, and an empty text means success.
 */
#include "files/plyParticles.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "files/checkedSize.h"
#include "base/quoted.h"

namespace {

// A header longer than this is not a particle file's.
constexpr size_t kMaxHeaderBytes = 1 << 20;

struct PlyType {
  char kind = 0;  // 'u' unsigned, 'i' signed, 'f' floating point; 0: none
  int bytes = 0;
};

// An unknown name gives kind 0, which takeProperty turns into an error, so the later stages see
// only types from this table.
PlyType typeNamed(std::string_view name) {
  static const struct {
    const char* name;
    PlyType type;
  } kTypes[] = {
      {"char", {'i', 1}},  {"uchar", {'u', 1}},   {"int8", {'i', 1}},   {"uint8", {'u', 1}},
      {"short", {'i', 2}}, {"ushort", {'u', 2}},  {"int16", {'i', 2}},  {"uint16", {'u', 2}},
      {"int", {'i', 4}},   {"uint", {'u', 4}},    {"int32", {'i', 4}},  {"uint32", {'u', 4}},
      {"float", {'f', 4}}, {"float32", {'f', 4}}, {"double", {'f', 8}}, {"float64", {'f', 8}}};
  for (const auto& t : kTypes)
    if (name == t.name) return t.type;
  return {};
}

struct Property {
  std::string name;
  PlyType type;
  // A known count type is what makes the property a list; its items then have the type above.
  PlyType countType;  // a list's count; kind 0 for a single value
  bool list() const { return countType.kind != 0; }
};

struct Element {
  std::string name;
  uint64_t count = 0;
  std::vector<Property> properties;
  // The bytes of a binary record when it has no list, else 0; and the
  // fewest bytes any record takes (a list of none).
  uint64_t fixedBytes = 0, leastBytes = 0;
  // Returns the first property of that name. The pointer leads into `properties` and is later
  // compared by address, so the vector must not change while it is in use.
  const Property* named(const std::string& want) const {
    for (const Property& p : properties)
      if (p.name == want) return &p;
    return nullptr;
  }
};

enum class Encoding { ascii, littleEndian, bigEndian };

struct Header {
  Encoding encoding = Encoding::ascii;
  size_t body = 0;  // where the records begin
  std::vector<Element> elements;
};

// Splits at runs of spaces and tabs. The results are views into the line, so a name that must last
// is copied into a string.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> result;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) at++;
    const size_t start = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') at++;
    // Blanks at the end of a line leave an empty word here, which is dropped.
    if (at > start) result.push_back(line.substr(start, at - start));
  }
  return result;
}

std::string lineOf(size_t number) { return "header line " + std::to_string(number); }

std::string takeProperty(const std::vector<std::string_view>& w, size_t number, Element& e) {
  Property p;
  // For example, "property list uchar int vertex_indices" is five words, and "property float x" is
  // three.
  if (w.size() == 5 && w[1] == "list") {
    p.countType = typeNamed(w[2]);
    p.type = typeNamed(w[3]);
    p.name = std::string(w[4]);
    if (p.countType.kind == 0 || p.countType.kind == 'f')
      return lineOf(number) + ": a list's count type " + quoted(std::string(w[2])) +
             " is not an integer type";
  } else if (w.size() == 3) {
    p.type = typeNamed(w[1]);
    p.name = std::string(w[2]);
  } else {
    return lineOf(number) + ": not 'property TYPE NAME' or 'property list TYPE TYPE NAME'";
  }
  // The type's word is the fourth of a list and the second of a single value, hence the index 3 or
  // 1 in the message.
  if (p.type.kind == 0)
    return lineOf(number) + ": " + quoted(std::string(w[p.list() ? 3 : 1])) + " is not a type";
  e.properties.push_back(p);
  return "";
}

// Each element's bytes per record, as far as the header tells them.
void sizeRecords(Element& e) {
  // A list adds only its count, since it may have no items. Three floats give 12 for both sizes; a
  // uchar count followed by ints gives leastBytes 1 and fixedBytes 0.
  bool fixed = true;
  for (const Property& p : e.properties) {
    e.leastBytes += static_cast<uint64_t>(p.list() ? p.countType.bytes : p.type.bytes);
    fixed = fixed && !p.list();
  }
  e.fixedBytes = fixed ? e.leastBytes : 0;
}

std::string parseHeader(const std::string& bytes, Header& h) {
  if (bytes.compare(0, 4, "ply\n") != 0 && bytes.compare(0, 5, "ply\r\n") != 0)
    return "not a PLY file (it does not begin with the line \"ply\")";
  size_t at = bytes.find('\n') + 1, number = 1;
  bool formatSeen = false;
  for (;;) {
    // Tested before each line, so a file that is no header at all is given up after about a
    // megabyte instead of being searched to its end.
    if (at >= bytes.size() || at > kMaxHeaderBytes)
      return "the header has no end_header line" +
             std::string(at > kMaxHeaderBytes ? " in its first megabyte" : "");
    // A last line without a newline ends at the end of the file; `at` then becomes one more than
    // the size, which the test above and the clamp after the loop both allow for.
    const size_t end = std::min(bytes.find('\n', at), bytes.size());
    std::string_view line(bytes.data() + at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = end + 1;
    number++;
    const std::vector<std::string_view> w = words(line);
    if (w.empty() || w[0] == "comment" || w[0] == "obj_info") continue;
    if (w[0] == "end_header") break;
    if (w[0] == "format") {
      static const struct {
        const char* name;
        Encoding encoding;
      } kEncodings[] = {{"ascii", Encoding::ascii},
                        {"binary_little_endian", Encoding::littleEndian},
                        {"binary_big_endian", Encoding::bigEndian}};
      // The word count is tested inside the search, so a format line without its version word
      // finds nothing and is refused as well.
      const auto* found =
          std::find_if(std::begin(kEncodings), std::end(kEncodings),
                       [&](const auto& e) { return w.size() == 3 && w[1] == e.name; });
      if (found == std::end(kEncodings))
        return lineOf(number) +
               ": not a format of PLY (ascii, binary_little_endian, "
               "binary_big_endian)";
      h.encoding = found->encoding;
      formatSeen = true;
    } else if (w[0] == "element") {
      Element e;
      if (w.size() != 3 || !parseCount(w[2], e.count))
        return lineOf(number) + ": not 'element NAME COUNT' with a count of 0 or more" +
               (w.size() == 3 ? " (" + quoted(std::string(w[2])) + ")" : "");
      e.name = std::string(w[1]);
      h.elements.push_back(e);
    } else if (w[0] == "property") {
      if (h.elements.empty()) return lineOf(number) + ": a property before any element";
      // A property belongs to the element declared last, so the order of the header's lines
      // matters.
      std::string failure = takeProperty(w, number, h.elements.back());
      if (!failure.empty()) return failure;
    }
  }
  if (!formatSeen) return "the header has no format line";
  // An end_header without a newline leaves `at` past the end; clamped, the body is empty and the
  // subtraction in checkRoom cannot wrap.
  h.body = std::min(at, bytes.size());
  for (Element& e : h.elements) sizeRecords(e);
  return "";
}

// Reads values in the file's encoding, never past the end of `bytes`.
class Records {
public:
  // Keeps pointers into `bytes`, which must outlive the reader. Bytes are swapped when file and
  // machine differ: a big-endian file on a little-endian machine gives false != true, so swap_ is
  // true.
  Records(const std::string& bytes, const Header& h)
      : at_(bytes.data() + h.body),
        end_(bytes.data() + bytes.size()),
        encoding_(h.encoding),
        swap_(h.encoding != Encoding::ascii && (h.encoding == Encoding::littleEndian) !=
                                                   (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)) {}

  // One value of `type` as a double; false at the end of the file or, for
  // ASCII, at a word that is not a number (kept in badWord).
  bool value(PlyType type, double& result) {
    return encoding_ == Encoding::ascii ? word(result) : binary(type, result);
  }

  // Skips a property's values (a list's count and items).
  bool skip(const Property& p) {
    double value = 0;
    if (!p.list()) return this->value(p.type, value);
    if (!this->value(p.countType, value)) return false;
    // An item takes at least one byte, so a count above the bytes left cannot be true. The bound
    // also keeps the conversion to an integer below in range.
    if (!(value >= 0 && value <= static_cast<double>(end_ - at_))) {
      badWord = "a list of " + std::to_string(static_cast<long long>(value)) + " items";
      return false;
    }
    const auto items = static_cast<uint64_t>(value);
    if (encoding_ != Encoding::ascii) {
      // Checked before the cursor moves. A binary list of 3 ints, for instance, needs 12 bytes
      // after its count.
      if (!fitsIn(items, static_cast<uint64_t>(p.type.bytes), static_cast<uint64_t>(end_ - at_)))
        return false;
      at_ += items * static_cast<uint64_t>(p.type.bytes);
      return true;
    }
    // ASCII items have no fixed width, so each must be parsed to find where the next begins.
    for (uint64_t i = 0; i < items; i++)
      if (!this->value(p.type, value)) return false;
    return true;
  }

  // Fixed-size binary records, `count` of `bytes` each, skipped whole.
  bool skipFixed(uint64_t count, uint64_t bytes) {
    if (!fitsIn(count, bytes, static_cast<uint64_t>(end_ - at_))) return false;
    at_ += count * bytes;
    return true;
  }
  const char* at() const { return at_; }
  uint64_t left() const { return static_cast<uint64_t>(end_ - at_); }
  bool swap() const { return swap_; }
  std::string badWord;

private:
  bool word(double& result) {
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) at_++;
    // badWord stays empty here, and so cutShort reports the end of the file and not a bad word.
    if (at_ == end_) return false;
    const char* start = at_;
    while (at_ < end_ && *at_ != ' ' && *at_ != '\t' && *at_ != '\n' && *at_ != '\r') at_++;
    // from_chars takes no leading plus sign, so "+1.5" is parsed from the 1.
    const char* first = start < at_ && *start == '+' ? start + 1 : start;
    const auto parsed = std::from_chars(first, at_, result);
    // The whole word must be consumed: "1.5abc" stops at the a and is refused, as is a lone "+",
    // which leaves nothing to parse.
    if (parsed.ec == std::errc() && parsed.ptr == at_ && first < at_) return true;
    badWord = quoted(std::string(start, at_)) + " is not a number";
    return false;
  }
  bool binary(PlyType type, double& result) {
    if (left() < static_cast<uint64_t>(type.bytes)) return false;
    result = valueAt(at_, type, swap_);
    at_ += type.bytes;
    return true;
  }

public:
  // Static and free of the cursor, so takeFixed can read at any offset. The caller must have made
  // sure that type.bytes bytes are there.
  static double valueAt(const char* at, PlyType type, bool swap) {
    auto take = [at, swap](auto value) {
      // Copied through a buffer because a value in the file need not be aligned for its type.
      char bytes[sizeof value];
      memcpy(bytes, at, sizeof value);
      if (swap) std::reverse(bytes, bytes + sizeof value);
      memcpy(&value, bytes, sizeof value);
      return static_cast<double>(value);
    };
    const bool u = type.kind == 'u';
    switch (type.bytes) {
      case 1:
        return u ? take(uint8_t()) : take(int8_t());
      case 2:
        return u ? take(uint16_t()) : take(int16_t());
      case 4:
        // Only four-byte types come both as integers and as floating point; in typeNamed's table
        // one and two bytes are integers and eight is a double.
        if (type.kind == 'f') return take(float());
        return u ? take(uint32_t()) : take(int32_t());
      default:
        return take(double());
    }
  }

private:
  const char* at_;
  const char* end_;
  Encoding encoding_;
  bool swap_;
};

// Tells the two ways a read fails apart by badWord: a value that could not be used, or else the
// end of the file. `record` counts from 0.
std::string cutShort(const Element& e, uint64_t record, const Records& r) {
  if (!r.badWord.empty()) return e.name + " " + std::to_string(record) + ": " + r.badWord;
  return e.name + " " + std::to_string(record) + " of " + std::to_string(e.count) +
         ": the file ends there (cut short)";
}

// Whether the records of every element up to and including the vertices
// can be in the bytes after the header, before any is read or allocated.
std::string checkRoom(const Header& h, const std::string& bytes, size_t vertex) {
  uint64_t left = bytes.size() - h.body;
  for (size_t i = 0; i <= vertex; i++) {
    const Element& e = h.elements[i];
    // ASCII: each value takes a byte at least.
    const uint64_t least = h.encoding == Encoding::ascii ? e.properties.size() : e.leastBytes;
    // Records of no size would let any count pass the test below, however large.
    if (e.count > 0 && least == 0) return e.name + ": records of no properties";
    if (!fitsIn(e.count, least, left)) {
      // The quotient is the index of the first incomplete record: with 100 bytes left and records
      // of 12, records 0 to 7 are whole and record 8 is cut.
      if (e.fixedBytes > 0 && h.encoding != Encoding::ascii)
        return cutShort(e, left / e.fixedBytes, Records(bytes, h));
      return e.name + ": " + std::to_string(e.count) + " records cannot be in the " +
             std::to_string(left) + " bytes left (cut short, or a count that is wrong)";
    }
    // Only fixed binary records have a known total. For the others nothing is taken off, so `left`
    // remains an upper bound for the elements that follow.
    if (e.fixedBytes > 0 && h.encoding != Encoding::ascii) left -= e.count * e.fixedBytes;
  }
  return "";
}

// The properties read: x, y, z, the strength and the attribute's components
// (null where none is read).
constexpr int kTaken = 7;

// Where value `axis` of vertex i goes.
float& slot(ParticleSet& set, size_t i, int axis) {
  // The arrays must have been resized already. Axes 4 to 6 are attribute components 0 to 2: with
  // three components, axis 5 of vertex 2 lands at 3 * 2 + 1 = 7.
  if (axis < 3) return set.positions[3 * i + static_cast<size_t>(axis)];
  if (axis == 3) return set.strengths[i];
  return set
      .attribute[static_cast<size_t>(set.attributeComponents) * i + static_cast<size_t>(axis - 4)];
}

// The vertices' x, y, z (and strength and attribute) straight from
// fixed-size binary records: the fast path of a particle file, with no call
// per value.
void takeFixed(const Element& v, const Property* const axes[kTaken], Records& r, ParticleSet& set) {
  // An offset is the sum of the sizes before the property. Floats x, y, z and a strength, in that
  // order, give 0, 4, 8 and 12.
  uint64_t offsets[kTaken] = {};
  for (int a = 0; a < kTaken; a++) {
    if (axes[a] == nullptr) continue;
    for (const Property& p : v.properties) {
      // Compared by address, so `axes` must point into this very element's properties.
      if (&p == axes[a]) break;
      offsets[a] += static_cast<uint64_t>(p.type.bytes);
    }
  }
  // The reader's cursor stays where it is, which is enough because nothing is read after the
  // vertices.
  const char* record = r.at();
  const bool swap = r.swap();
  for (size_t i = 0; i < v.count; i++, record += v.fixedBytes) {
    for (int c = 0; c < kTaken; c++)
      if (axes[c] != nullptr)
        slot(set, i, c) =
            static_cast<float>(Records::valueAt(record + offsets[c], axes[c]->type, swap));
  }
}

// Records one property at a time: ASCII, and binary records with lists.
std::string takeEach(const Element& v, const Property* const axes[kTaken], Records& r,
                     ParticleSet& set) {
  for (size_t i = 0; i < v.count; i++) {
    for (const Property& p : v.properties) {
      // Finds the first use of this property; kTaken means that it is not wanted, but its values
      // must still be passed over to reach the next one.
      int axis = 0;
      while (axis < kTaken && axes[axis] != &p) axis++;
      double value = 0;
      // A failure leaves the earlier vertices filled in, so the set is of use only when the
      // returned text is empty.
      if (axis == kTaken ? !r.skip(p) : !r.value(p.type, value)) return cutShort(v, i, r);
      // A property may be taken twice (an attribute named "x").
      for (int a = axis; a < kTaken; a++)
        if (axes[a] == &p) slot(set, i, a) = static_cast<float>(value);
    }
  }
  return "";
}

// Fixed binary records are jumped over in one step; the rest are walked value by value, since only
// their contents tell their length.
std::string skipElement(const Element& e, Records& r, Encoding encoding) {
  if (e.fixedBytes > 0 && encoding != Encoding::ascii)
    return r.skipFixed(e.count, e.fixedBytes) ? "" : cutShort(e, 0, r);
  for (uint64_t i = 0; i < e.count; i++)
    for (const Property& p : e.properties)
      if (!r.skip(p)) return cutShort(e, i, r);
  return "";
}

}  // namespace

std::string readPlyParticles(const std::string& bytes, const ParticleArrays& arrays,
                             ParticleSet& set) {
  const std::string& strengthArray = arrays.strength;
  Header h;
  std::string failure = parseHeader(bytes, h);
  if (!failure.empty()) return failure;
  // The index of the first element of that name, or the number of elements when there is none.
  const auto vertex =
      static_cast<size_t>(std::find_if(h.elements.begin(), h.elements.end(),
                                       [](const Element& e) { return e.name == "vertex"; }) -
                          h.elements.begin());
  if (vertex == h.elements.size()) return "no vertex element in its header";
  const Element& v = h.elements[vertex];
  // Entries 3 to 6 start as null, and those still null later are passed over by both ways of
  // reading.
  const Property* axes[kTaken] = {v.named("x"), v.named("y"), v.named("z"), nullptr};
  if (axes[0] == nullptr || axes[1] == nullptr || axes[2] == nullptr)
    return "its vertices have no x, y and z";
  if (!strengthArray.empty() && (axes[3] = v.named(strengthArray)) == nullptr)
    return "no vertex property " + quoted(strengthArray);
  if (!arrays.attribute.empty()) {
    std::vector<std::string> names;
    // The names are in the order of the properties, so a column number found among them is also an
    // index into v.properties.
    for (const Property& p : v.properties) names.push_back(p.name);
    const std::vector<size_t> taken = attributeColumns(names, arrays.attribute);
    if (taken.empty())
      return "no vertex property " + quoted(arrays.attribute) + " (nor " +
             quoted(arrays.attribute + "_x") + ", _y, _z)";
    for (size_t c = 0; c < taken.size(); c++) axes[4 + c] = &v.properties[taken[c]];
    set.attributeComponents = static_cast<int>(taken.size());
  }
  // Both ways of reading take exactly one number per wanted property. Other vertex properties may
  // be lists; takeEach skips them.
  for (const Property* p : axes)
    if (p != nullptr && p->list())
      return "the vertex property " + quoted(p->name) + " is a list, not a number";
  failure = checkRoom(h, bytes, vertex);
  if (!failure.empty()) return failure;
  Records records(bytes, h);
  for (size_t e = 0; e < vertex; e++) {
    failure = skipElement(h.elements[e], records, h.encoding);
    if (!failure.empty()) return failure;
  }
  const bool fixed = v.fixedBytes > 0 && h.encoding != Encoding::ascii;
  // Elements with lists before the vertices leave fewer bytes than
  // checkRoom could know.
  if (fixed && !fitsIn(v.count, v.fixedBytes, records.left()))
    return cutShort(v, records.left() / v.fixedBytes, records);
  // The count fits in the bytes left (checkRoom): these sizes cannot wrap.
  set.positions.resize(3 * v.count);
  // Without a strength property this array is left alone, and slot is not called for axis 3.
  if (axes[3] != nullptr) set.strengths.resize(v.count);
  set.attribute.resize(static_cast<size_t>(set.attributeComponents) * v.count);
  if (fixed) {
    takeFixed(v, axes, records, set);
    return "";
  }
  return takeEach(v, axes, records, set);
}
