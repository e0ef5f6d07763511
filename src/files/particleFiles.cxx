#include "files/particleFiles.h"

#include <vtkAbstractArray.h>
#include <vtkAlgorithm.h>
#include <vtkDataArray.h>
#include <vtkDataArraySelection.h>
#include <vtkDataSet.h>
#include <vtkDataSetReader.h>
#include <vtkFloatArray.h>
#include <vtkLogger.h>
#include <vtkNew.h>
#include <vtkObjectFactory.h>
#include <vtkOutputWindow.h>
#include <vtkPLYReader.h>
#include <vtkPointData.h>
#include <vtkPointSet.h>
#include <vtkPoints.h>
#include <vtkSmartPointer.h>
#include <vtkXMLDataElement.h>
#include <vtkXMLDataParser.h>
#include <vtkXMLPolyDataReader.h>
#include <vtkXMLReader.h>
#include <vtkXMLUnstructuredGridReader.h>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>
#include <type_traits>
#include <cstdint>
#include <cstdlib>

#include "files/quoted.h"
#include "files/writerRun.h"

const char* const kParticleInputExtensions = ".vtk .vtp .vtu .ply .csv .xyz";

namespace {

enum class Format { None, LegacyVtk, Vtp, Vtu, Ply, Csv, Xyz };

Format formatOf(const std::string& path) {
  static const struct {
    const char* extension;
    Format format;
  } kFormats[] = {{".vtk", Format::LegacyVtk}, {".vtp", Format::Vtp}, {".vtu", Format::Vtu},
                  {".ply", Format::Ply},       {".csv", Format::Csv}, {".xyz", Format::Xyz}};
  const std::string::size_type slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  for (const auto& f : kFormats)
    if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, f.extension) == 0)
      return f.format;
  return Format::None;
}

// A file opened once: its size checked on the descriptor, and the readers
// that take only names reach it through /proc/self/fd, so that what is read
// is the file that was checked.
class OpenFile {
public:
  explicit OpenFile(const std::string& path) {
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      failure_ = strerror(errno);
      return;
    }
    struct stat s {};
    if (fstat(fd_, &s) != 0) {
      failure_ = strerror(errno);
    } else if (S_ISDIR(s.st_mode)) {
      failure_ = strerror(EISDIR);
    } else if (static_cast<double>(s.st_size) > physicalMemory()) {
      failure_ = "larger than this machine's memory (" + std::to_string(s.st_size) + " bytes)";
    }
    size_ = s.st_size;
  }
  ~OpenFile() {
    if (fd_ >= 0) close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  const std::string& failure() const { return failure_; }
  std::string procPath() const { return "/proc/self/fd/" + std::to_string(fd_); }

  // The whole file; "" or why it could not be read.
  std::string readAll(std::string& bytes) const {
    bytes.resize(static_cast<size_t>(size_));
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = pread(fd_, &bytes[done], bytes.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return strerror(errno);
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return "";
  }
  off_t size() const { return size_; }

private:
  static double physicalMemory() {
    return static_cast<double>(sysconf(_SC_PHYS_PAGES)) *
           static_cast<double>(sysconf(_SC_PAGESIZE));
  }
  int fd_ = -1;
  off_t size_ = 0;
  std::string failure_;
};

// Keeps what VTK's readers report off the console while they run; the first
// error is their reason for failing.
class KeptMessages : public vtkOutputWindow {
public:
  static KeptMessages* New();
  vtkTypeMacro(KeptMessages, vtkOutputWindow);
  void DisplayText(const char*) override {}
  void DisplayErrorText(const char* text) override {
    if (first.empty() && text != nullptr) first = reasonIn(text);
  }
  // The legacy reader warns of a short binary read ("Error reading binary
  // data!") and goes on with what it has.
  void DisplayWarningText(const char* text) override {
    if (firstWarning.empty() && text != nullptr && strstr(text, "Error") != nullptr)
      firstWarning = reasonIn(text);
  }
  void DisplayGenericWarningText(const char* text) override { DisplayWarningText(text); }
  void DisplayDebugText(const char*) override {}
  std::string first, firstWarning;
};
vtkStandardNewMacro(KeptMessages);

class MessagesKeptWhile {
public:
  MessagesKeptWhile()
      : previous_(vtkOutputWindow::GetInstance()),
        verbosity_(vtkLogger::GetCurrentVerbosityCutoff()) {
    vtkOutputWindow::SetInstance(kept_);
    vtkLogger::SetStderrVerbosity(vtkLogger::VERBOSITY_OFF);
  }
  ~MessagesKeptWhile() {
    vtkLogger::SetStderrVerbosity(verbosity_);
    vtkOutputWindow::SetInstance(previous_);
  }
  MessagesKeptWhile(const MessagesKeptWhile&) = delete;
  MessagesKeptWhile& operator=(const MessagesKeptWhile&) = delete;
  const std::string& firstError() const {
    return kept_->first.empty() ? kept_->firstWarning : kept_->first;
  }

private:
  vtkSmartPointer<vtkOutputWindow> previous_;
  vtkLogger::Verbosity verbosity_;
  vtkNew<KeptMessages> kept_;
};

// Where a record of a set that failed its checks came from: "line 7",
// "point 6", "vertex 6".
using Where = std::function<std::string(size_t index)>;

std::string numberText(double value) {
  char text[32];
  snprintf(text, sizeof text, "%g", value);
  return text;
}

// "" or what is wrong with the records: no record at all, a coordinate that
// is not finite, a strength that is negative or not finite.
std::string checkedSet(const ParticleSet& set, const Where& where) {
  if (set.size() == 0) return "no particles in it";
  if (set.size() > static_cast<size_t>(INT_MAX))
    return std::to_string(set.size()) + " particles, more than a pool holds";
  static const char* const kAxis[3] = {"x", "y", "z"};
  for (size_t i = 0; i < set.size(); i++)
    for (int c = 0; c < 3; c++)
      if (!std::isfinite(set.positions[3 * i + c]))
        return where(i) + ": " + kAxis[c] + " is not a finite number";
  for (size_t i = 0; i < set.strengths.size(); i++) {
    const float s = set.strengths[i];
    if (!std::isfinite(s)) return where(i) + ": the strength is not a finite number";
    if (s < 0) return where(i) + ": the strength " + numberText(s) + " is negative";
  }
  return "";
}

// ---------------------------------------------------------------------------
// VTK's readers

std::string quotedNames(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + ::quoted(name);
  return text.empty() ? "none" : text;
}

std::vector<std::string> arrayNames(vtkPointData* data) {
  std::vector<std::string> names;
  for (int a = 0; a < data->GetNumberOfArrays(); a++)
    if (const char* name = data->GetArrayName(a)) names.emplace_back(name);
  return names;
}

// `names`: the point arrays the file holds, for the message when `name` is
// not among them.
std::string takeStrengths(vtkDataSet* data, const std::string& name,
                          const std::vector<std::string>& names, ParticleSet& set) {
  vtkPointData* pointData = data->GetPointData();
  vtkDataArray* array = pointData->GetArray(name.c_str());
  if (array == nullptr)
    return "no point array " + ::quoted(name) + " (point arrays: " + quotedNames(names) + ")";
  if (array->GetNumberOfComponents() != 1)
    return "the point array " + ::quoted(name) + " has " +
           std::to_string(array->GetNumberOfComponents()) + " components, not 1";
  const vtkIdType n = array->GetNumberOfTuples();
  if (n != data->GetNumberOfPoints())
    return "the point array " + ::quoted(name) + " has " + std::to_string(n) + " values for " +
           std::to_string(data->GetNumberOfPoints()) + " points";
  set.strengths.resize(static_cast<size_t>(n));
  // Floats as they are (what a float gives through a double and back);
  // any other type value by value.
  if (auto* floats = vtkFloatArray::FastDownCast(array)) {
    memcpy(set.strengths.data(), floats->GetPointer(0), static_cast<size_t>(n) * sizeof(float));
    return "";
  }
  for (vtkIdType i = 0; i < n; i++)
    set.strengths[i] = static_cast<float>(array->GetComponent(i, 0));
  return "";
}

void takePositions(vtkDataSet* data, ParticleSet& set) {
  const auto n = static_cast<size_t>(data->GetNumberOfPoints());
  set.positions.resize(3 * n);
  auto* pointSet = vtkPointSet::SafeDownCast(data);
  vtkDataArray* points = pointSet != nullptr && pointSet->GetPoints() != nullptr
                             ? pointSet->GetPoints()->GetData()
                             : nullptr;
  if (auto* floats = vtkFloatArray::FastDownCast(points)) {
    if (floats->GetNumberOfComponents() == 3) {
      memcpy(set.positions.data(), floats->GetPointer(0), 3 * n * sizeof(float));
      return;
    }
  }
  double p[3];
  for (size_t i = 0; i < n; i++) {
    data->GetPoint(static_cast<vtkIdType>(i), p);
    for (int c = 0; c < 3; c++) set.positions[3 * i + c] = static_cast<float>(p[c]);
  }
}

// Whether the file's arrays follow its XML in a block of their own (appended
// data) rather than inside it.
bool appendedArrays(vtkXMLReader* reader) {
  vtkXMLDataParser* parser = reader->GetXMLParser();
  vtkXMLDataElement* root = parser != nullptr ? parser->GetRootElement() : nullptr;
  return root != nullptr && root->FindNestedElementWithName("AppendedData") != nullptr;
}

// The XML readers read only the point array named (none when `name` is
// empty) and no cell array: a solver's frame carries velocities, pressures
// and ids that would be read, and inflated when compressed, only to be
// dropped. Each array turned off makes the reader parse the file's XML again:
// quick when the arrays are appended after it, as long as reading them when
// they are inside it, so they are turned off only in the first case, and
// only those that have to be. Returns the point arrays the file holds.
std::vector<std::string> readOnlyArray(vtkXMLReader* reader, const std::string& name) {
  reader->UpdateInformation();
  const bool skip = appendedArrays(reader);
  vtkDataArraySelection* pointArrays = reader->GetPointDataArraySelection();
  std::vector<std::string> names;
  for (int a = 0; a < pointArrays->GetNumberOfArrays(); a++) {
    names.emplace_back(pointArrays->GetArrayName(a));
    if (skip && names.back() != name) pointArrays->DisableArray(names.back().c_str());
  }
  if (skip) reader->GetCellDataArraySelection()->DisableAllArrays();
  return names;
}

// Runs `reader` on the file and takes the points of what it read.
template <class Reader>
std::string readWithVtk(const OpenFile& file, const std::string& strengthArray, ParticleSet& set) {
  MessagesKeptWhile messages;
  vtkNew<Reader> reader;
  reader->SetFileName(file.procPath().c_str());
  std::vector<std::string> names;
  if constexpr (std::is_base_of_v<vtkXMLReader, Reader>)
    names = readOnlyArray(reader, strengthArray);
  reader->Update();
  if (!messages.firstError().empty()) return printable(messages.firstError());
  vtkDataSet* data = vtkDataSet::SafeDownCast(reader->GetOutputDataObject(0));
  if (data == nullptr) return "not a data set with points";
  takePositions(data, set);
  if (strengthArray.empty()) return "";
  if constexpr (!std::is_base_of_v<vtkXMLReader, Reader>) names = arrayNames(data->GetPointData());
  return takeStrengths(data, strengthArray, names, set);
}

// What a PLY header says of the vertex element, when it comes first and each
// of its properties has a fixed size.
struct PlyVertices {
  bool binary = false, littleEndian = false, sized = false;
  long long header = 0, count = 0, record = 0;
  struct Property {
    std::string name;
    char kind;  // 'u' unsigned, 'i' signed, 'f' floating point
    int bytes;
    long long offset;
  };
  std::vector<Property> properties;
  const Property* named(const std::string& name) const {
    for (const Property& p : properties)
      if (p.name == name) return &p;
    return nullptr;
  }
};

int plyTypeBytes(const std::string& type) {
  static const struct {
    const char* type;
    int bytes;
  } kTypes[] = {{"char", 1},  {"uchar", 1},   {"int8", 1},   {"uint8", 1},
                {"short", 2}, {"ushort", 2},  {"int16", 2},  {"uint16", 2},
                {"int", 4},   {"uint", 4},    {"int32", 4},  {"uint32", 4},
                {"float", 4}, {"float32", 4}, {"double", 8}, {"float64", 8}};
  for (const auto& t : kTypes)
    if (type == t.type) return t.bytes;
  return 0;  // a list, or no type at all
}

PlyVertices plyVertices(const std::string& bytes) {
  PlyVertices v;
  const std::string::size_type end = bytes.find("end_header");
  if (bytes.compare(0, 4, "ply\n") != 0 || end == std::string::npos) return v;
  const std::string::size_type after = bytes.find('\n', end);
  if (after == std::string::npos) return v;
  v.header = static_cast<long long>(after) + 1;
  std::istringstream header(bytes.substr(0, end));
  std::string line;
  int element = 0;
  bool sized = true;
  while (std::getline(header, line)) {
    std::istringstream words(line);
    std::string keyword, a, b;
    words >> keyword >> a >> b;
    if (keyword == "format") {
      v.binary = a.compare(0, 6, "binary") == 0;
      v.littleEndian = a == "binary_little_endian";
    } else if (keyword == "element") {
      element++;
      if (element == 1 && a == "vertex") v.count = std::atoll(b.c_str());
    } else if (keyword == "property" && element == 1) {
      const int size = plyTypeBytes(a);
      if (size == 0) sized = false;
      const char kind = a[0] == 'u' ? 'u' : a[0] == 'f' || a[0] == 'd' ? 'f' : 'i';
      v.properties.push_back({b, kind, size, v.record});
      v.record += size;
    }
  }
  v.sized = sized && v.count >= 0 && v.record > 0 && !v.properties.empty() && element >= 1;
  return v;
}

// A fixed-size value of a record, as a float; `swap`: its bytes in the
// other order than this machine's.
float plyValue(const char* at, const PlyVertices::Property& property, bool swap) {
  auto take = [at, swap](auto value) {
    char bytes[sizeof value];
    memcpy(bytes, at, sizeof value);
    if (swap) std::reverse(bytes, bytes + sizeof value);
    memcpy(&value, bytes, sizeof value);
    return static_cast<float>(value);
  };
  const char kind = property.kind;
  switch (property.bytes) {
    case 1:
      return kind == 'u' ? take(uint8_t()) : take(int8_t());
    case 2:
      return kind == 'u' ? take(uint16_t()) : take(int16_t());
    case 4:
      if (kind == 'f') return take(float());
      return kind == 'u' ? take(uint32_t()) : take(int32_t());
    default:
      return take(double());
  }
}

// Binary vertices of fixed size: x, y, z (and the strength
// property, when named) straight from their records. Empty `failure` and
// false: not such a file, for VTK's reader to read.
bool readPlyRecords(const std::string& bytes, const std::string& strengthArray, ParticleSet& set,
                    std::string& failure) {
  const PlyVertices v = plyVertices(bytes);
  if (!v.binary || !v.sized) return false;
  const long long needed = v.header + v.count * v.record;
  if (static_cast<long long>(bytes.size()) < needed) {
    failure = "vertex " +
              std::to_string((static_cast<long long>(bytes.size()) - v.header) / v.record) +
              " of " + std::to_string(v.count) + ": the file ends there (cut short)";
    return true;
  }
  const PlyVertices::Property* axes[4] = {v.named("x"), v.named("y"), v.named("z"), nullptr};
  if (axes[0] == nullptr || axes[1] == nullptr || axes[2] == nullptr) {
    failure = "its vertices have no x, y and z";
    return true;
  }
  if (!strengthArray.empty() && (axes[3] = v.named(strengthArray)) == nullptr) {
    failure = "no vertex property " + ::quoted(strengthArray);
    return true;
  }
  const bool swap = v.littleEndian != (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
  const auto n = static_cast<size_t>(v.count);
  set.positions.resize(3 * n);
  if (axes[3] != nullptr) set.strengths.resize(n);
  const char* record = bytes.data() + v.header;
  for (size_t i = 0; i < n; i++, record += v.record) {
    for (int c = 0; c < 3; c++)
      set.positions[3 * i + c] = plyValue(record + axes[c]->offset, *axes[c], swap);
    if (axes[3] != nullptr) set.strengths[i] = plyValue(record + axes[3]->offset, *axes[3], swap);
  }
  return true;
}

std::string readPly(const OpenFile& file, const std::string& strengthArray, ParticleSet& set) {
  std::string bytes;
  std::string failure = file.readAll(bytes);
  if (!failure.empty()) return failure;
  const bool read = readPlyRecords(bytes, strengthArray, set, failure);
  bytes = std::string();
  if (!failure.empty()) return failure;
  if (!read) failure = readWithVtk<vtkPLYReader>(file, strengthArray, set);
  if (!failure.empty()) return failure;
  return checkedSet(set, [](size_t i) { return "vertex " + std::to_string(i); });
}

// ---------------------------------------------------------------------------
// Text: CSV and XYZ

// The lines of `bytes`, one at a time, numbered from 1, without their end.
class Lines {
public:
  explicit Lines(const std::string& bytes) : text_(bytes) {}
  bool next(std::string_view& line) {
    if (at_ >= text_.size()) return false;
    const std::string::size_type end = text_.find('\n', at_);
    const size_t stop = end == std::string::npos ? text_.size() : end;
    line = std::string_view(text_).substr(at_, stop - at_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at_ = stop + 1;
    number_++;
    return true;
  }
  long number() const { return number_; }

private:
  const std::string& text_;
  size_t at_ = 0;
  long number_ = 0;
};

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool blank(std::string_view line) { return trimmed(line).empty(); }

// A decimal number, the whole of `text`; a leading '+' is taken too.
bool parseFloat(std::string_view text, float& value) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

std::string lineText(long number) { return "line " + std::to_string(number); }

std::string notANumber(long line, std::string_view text, const std::string& column) {
  return lineText(line) + ": " + quoted(std::string(text)) + (column.empty() ? "" : " in ") +
         column + " is not a number";
}

// The fields of a CSV line, split at commas, each without blanks around it
// or the double quotes of a quoted name.
void splitFields(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  for (;;) {
    const std::string_view::size_type comma = line.find(',');
    std::string_view field = trimmed(line.substr(0, comma));
    if (field.size() >= 2 && field.front() == '"' && field.back() == '"')
      field = field.substr(1, field.size() - 2);
    fields.push_back(field);
    if (comma == std::string_view::npos) return;
    line.remove_prefix(comma + 1);
  }
}

int columnNamed(const std::vector<std::string_view>& header, const std::string& name) {
  for (size_t c = 0; c < header.size(); c++)
    if (header[c].size() == name.size() &&
        strncasecmp(header[c].data(), name.data(), name.size()) == 0)
      return static_cast<int>(c);
  return -1;
}

std::string readCsv(const std::string& bytes, const std::string& strengthArray, ParticleSet& set,
                    std::vector<long>& lineOf) {
  Lines lines(bytes);
  std::string_view line;
  bool found = false;
  while (!found && lines.next(line)) found = !blank(line);
  if (!found) return "no header naming x, y and z";
  // The header's names are kept as copies: the fields of later lines reuse the vector.
  std::vector<std::string_view> header;
  splitFields(line, header);
  std::vector<std::string> names(header.begin(), header.end());
  const std::vector<std::string_view> nameViews(names.begin(), names.end());
  const long headerLine = lines.number();
  int column[4] = {columnNamed(nameViews, "x"), columnNamed(nameViews, "y"),
                   columnNamed(nameViews, "z"), -1};
  for (int c = 0; c < 3; c++)
    if (column[c] < 0)
      return lineText(headerLine) + ": the header names no column " + "xyz"[c] +
             " (it needs x, y and z)";
  if (!strengthArray.empty()) {
    column[3] = columnNamed(nameViews, strengthArray);
    if (column[3] < 0)
      return lineText(headerLine) + ": the header names no column " + ::quoted(strengthArray);
  }
  std::vector<std::string_view> fields;
  while (lines.next(line)) {
    if (blank(line)) continue;
    splitFields(line, fields);
    if (fields.size() != names.size())
      return lineText(lines.number()) + ": " + std::to_string(fields.size()) +
             " fields, where the header names " + std::to_string(names.size());
    for (int c = 0; c < 4; c++) {
      if (column[c] < 0) continue;
      float value = 0;
      if (!parseFloat(fields[column[c]], value))
        return notANumber(lines.number(), fields[column[c]],
                          "column " + ::quoted(names[column[c]]));
      (c < 3 ? set.positions : set.strengths).push_back(value);
    }
    lineOf.push_back(lines.number());
  }
  return "";
}

std::string readXyz(const std::string& bytes, const std::string& strengthArray, ParticleSet& set,
                    std::vector<long>& lineOf) {
  if (!strengthArray.empty() && strengthArray != "strength")
    return "has no column " + ::quoted(strengthArray) +
           " (its fourth number, where given, is 'strength')";
  Lines lines(bytes);
  std::string_view line;
  while (lines.next(line)) {
    std::string_view rest = trimmed(line);
    if (rest.empty() || rest.front() == '#') continue;
    float values[4];
    int count = 0;
    while (!rest.empty()) {
      const std::string_view::size_type gap = rest.find_first_of(" \t,");
      const std::string_view word = rest.substr(0, gap);
      if (count == 4)
        return lineText(lines.number()) + ": more than 4 numbers (x y z, or x y z strength)";
      if (!parseFloat(word, values[count])) return notANumber(lines.number(), word, "");
      count++;
      rest = gap == std::string_view::npos ? std::string_view() : rest.substr(gap + 1);
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == ','))
        rest.remove_prefix(1);
    }
    if (count < 3)
      return lineText(lines.number()) + ": " + std::to_string(count) +
             " numbers, not 3 (x y z) or 4 (x y z strength)";
    if (!strengthArray.empty() && count < 4)
      return lineText(lines.number()) + ": no strength (a fourth number)";
    set.positions.insert(set.positions.end(), values, values + 3);
    if (!strengthArray.empty()) set.strengths.push_back(values[3]);
    lineOf.push_back(lines.number());
  }
  return "";
}

std::string readText(Format format, const OpenFile& file, const std::string& strengthArray,
                     ParticleSet& set) {
  std::string bytes;
  std::string failure = file.readAll(bytes);
  if (!failure.empty()) return failure;
  std::vector<long> lineOf;
  std::string reading = format == Format::Csv ? readCsv(bytes, strengthArray, set, lineOf)
                                              : readXyz(bytes, strengthArray, set, lineOf);
  if (!reading.empty()) return reading;
  return checkedSet(set, [&](size_t i) { return lineText(lineOf[i]); });
}

std::string readFormat(Format format, const std::string& path, const OpenFile& file,
                       const std::string& strengthArray, ParticleSet& set) {
  const Where point = [](size_t i) { return "point " + std::to_string(i); };
  std::string failure;
  switch (format) {
    case Format::Csv:
    case Format::Xyz:
      return readText(format, file, strengthArray, set);
    case Format::LegacyVtk:
      failure = readWithVtk<vtkDataSetReader>(file, strengthArray, set);
      break;
    case Format::Vtp:
      failure = readWithVtk<vtkXMLPolyDataReader>(file, strengthArray, set);
      break;
    case Format::Vtu:
      failure = readWithVtk<vtkXMLUnstructuredGridReader>(file, strengthArray, set);
      break;
    case Format::Ply:
      return readPly(file, strengthArray, set);
    case Format::None:
      return "";
  }
  (void)path;
  if (!failure.empty()) return failure;
  return checkedSet(set, point);
}

}  // namespace

std::string checkParticleSet(const ParticleSet& set,
                             const std::function<std::string(size_t index)>& where) {
  return checkedSet(set, where);
}

bool isParticleInputName(const std::string& path) { return formatOf(path) != Format::None; }

std::string readParticleFile(const std::string& path, const std::string& strengthArray,
                             ParticleSet& set) {
  set = ParticleSet();
  const Format format = formatOf(path);
  if (format == Format::None)
    return ::quoted(path) + ": not a particle file name (" + kParticleInputExtensions + ")";
  const OpenFile file(path);
  if (!file.failure().empty()) return "cannot read " + ::quoted(path) + ": " + file.failure();
  const std::string failure = readFormat(format, path, file, strengthArray, set);
  if (failure.empty()) return "";
  set = ParticleSet();
  return ::quoted(path) + ": " + failure;
}

partSys* newParticlePool(const ParticleSet& set, float strength) {
  auto* p = new partSys(0, 0);
  delete[] p->Plist;
  const int n = static_cast<int>(set.size());
  p->Plist = new Particle*[n];
  p->record_block = new Particle[n];
  p->scale = 0;  // no emitter cross: these particles were never launched
  for (int i = 0; i < n; i++) {
    Particle* record = &p->record_block[i];
    for (int c = 0; c < 3; c++) record->pos[c] = set.positions[3 * static_cast<size_t>(i) + c];
    record->strength = set.strengths.empty() ? strength : set.strengths[i];
    record->dead = 0;
    p->Plist[i] = record;
  }
  p->num_part = p->num_alive = n;
  p->num_dead = 0;
  return p;
}
