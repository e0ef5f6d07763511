#include "files/particleFiles.h"

#include <vtkAbstractArray.h>
#include <vtkAlgorithm.h>
#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkDataArray.h>
#include <vtkDataArraySelection.h>
#include <vtkDataSet.h>
#include <vtkDataSetReader.h>
#include <vtkFloatArray.h>
#include <vtkLogger.h>
#include <vtkNew.h>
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

#include <new>
#include <stdexcept>

#include "files/checkedSize.h"
#include "files/isolatedRead.h"
#include "files/particleHeaders.h"
#include "files/plyParticles.h"
#include "base/quoted.h"
#include "base/readFile.h"
#include "files/regularFile.h"
#include "files/writerRun.h"

const char* const kParticleInputExtensions = ".vtk .vtp .vtu .ply .csv .xyz";

namespace {

enum class Format { None, LegacyVtk, Vtp, Vtu, Ply, Csv, Xyz };

// The last four characters of the bare name are compared without regard to case: "run/A.VTP" gives
// Vtp, while "run/.vtp", whose name is no longer than the extension, gives None. The fixed 4 holds
// because each extension in the table has four characters; a longer one needs another comparison.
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

// What a name that is not a regular file leads to, for the message.
std::string notRegular(mode_t mode) {
  if (S_ISDIR(mode)) return strerror(EISDIR);
  if (S_ISFIFO(mode)) return "not a regular file (a FIFO)";
  if (S_ISSOCK(mode)) return "not a regular file (a socket)";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "not a regular file (a device)";
  return "not a regular file";
}

// A file opened once (openRegularFile): its size checked on the
// descriptor, and the readers that take only names reach it through
// /proc/self/fd, so that what is read is the file that was checked.
class OpenFile {
public:
  explicit OpenFile(const std::string& path) {
    struct stat s {};
    failure_ = openRegularFile(path, fd_, s);
    if (!failure_.empty() && !S_ISREG(s.st_mode) && s.st_mode != 0) {
      failure_ = notRegular(s.st_mode);
    } else if (failure_.empty() && static_cast<uint64_t>(s.st_size) > physicalMemoryBytes()) {
      failure_ = "larger than this machine's memory (" + std::to_string(s.st_size) + " bytes)";
    }
    size_ = static_cast<uint64_t>(std::max<off_t>(s.st_size, 0));
  }
  ~OpenFile() {
    if (fd_ >= 0) close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  const std::string& failure() const { return failure_; }
  std::string procPath() const { return "/proc/self/fd/" + std::to_string(fd_); }
  int fd() const { return fd_; }

  // The whole file; "" or why it could not be read.
  std::string readAll(std::string& bytes) const {
    return readFile(fd_, static_cast<size_t>(size_), bytes);
  }
  uint64_t size() const { return size_; }

private:
  int fd_ = -1;
  uint64_t size_ = 0;
  std::string failure_;
};

// What one VTK reader reports, kept by observers on that reader alone (the
// process's output window stays as it is: a worker beside the view may
// report through it). The first error is the reason for failing; the legacy
// reader only warns of a short binary read ("Error reading binary data!")
// and goes on with what it has, so such a warning counts too.
class ReaderMessages {
public:
  explicit ReaderMessages(vtkAlgorithm* reader) {
    errors_->SetCallback(&ReaderMessages::keep);
    errors_->SetClientData(&error_);
    warnings_->SetCallback(&ReaderMessages::keepError);
    warnings_->SetClientData(&warning_);
    reader->AddObserver(vtkCommand::ErrorEvent, errors_);
    reader->AddObserver(vtkCommand::WarningEvent, warnings_);
  }
  std::string first() const { return error_.empty() ? warning_ : error_; }

private:
  static void keep(vtkObject*, unsigned long, void* clientData, void* callData) {
    auto* first = static_cast<std::string*>(clientData);
    if (first->empty() && callData != nullptr)
      *first = reasonIn(static_cast<const char*>(callData));
  }
  static void keepError(vtkObject* o, unsigned long e, void* clientData, void* callData) {
    if (callData != nullptr && strstr(static_cast<const char*>(callData), "Error") != nullptr)
      keep(o, e, clientData, callData);
  }
  vtkNew<vtkCallbackCommand> errors_, warnings_;
  std::string error_, warning_;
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
  for (size_t i = 0; i < set.attribute.size(); i++)
    if (!std::isfinite(set.attribute[i]))
      return where(i / static_cast<size_t>(set.attributeComponents)) +
             ": the attribute is not a finite number";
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

// The point array `name`, of one component or three, as the attribute.
std::string takeAttribute(vtkDataSet* data, const std::string& name,
                          const std::vector<std::string>& names, ParticleSet& set) {
  vtkDataArray* array = data->GetPointData()->GetArray(name.c_str());
  if (array == nullptr)
    return "no point array " + ::quoted(name) + " (point arrays: " + quotedNames(names) + ")";
  const int components = array->GetNumberOfComponents();
  if (components != 1 && components != 3)
    return "the point array " + ::quoted(name) + " has " + std::to_string(components) +
           " components, not 1 or 3";
  const vtkIdType n = array->GetNumberOfTuples();
  if (n != data->GetNumberOfPoints())
    return "the point array " + ::quoted(name) + " has " + std::to_string(n) + " values for " +
           std::to_string(data->GetNumberOfPoints()) + " points";
  set.attributeComponents = components;
  set.attribute.resize(static_cast<size_t>(n) * static_cast<size_t>(components));
  for (vtkIdType i = 0; i < n; i++)
    for (int c = 0; c < components; c++)
      set.attribute[static_cast<size_t>(i * components + c)] =
          static_cast<float>(array->GetComponent(i, c));
  return "";
}

// Float triples are copied as one block, which keeps their bits. Other point types, and data sets
// such as image data that compute their points, go through GetPoint in double and are narrowed. A
// value beyond the float range, such as 1e300, becomes infinity there and is refused later by
// checkedSet.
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

// The XML readers read only the point arrays named (none when the names are
// empty) and no cell array: a solver's frame carries velocities, pressures
// and ids that would be read, and inflated when compressed, only to be
// dropped. Each array turned off makes the reader parse the file's XML again:
// quick when the arrays are appended after it, as long as reading them when
// they are inside it, so they are turned off only in the first case, and
// only those that have to be. Returns the point arrays the file holds.
std::vector<std::string> readOnlyArrays(vtkXMLReader* reader, const ParticleArrays& arrays) {
  reader->UpdateInformation();
  const bool skip = appendedArrays(reader);
  vtkDataArraySelection* pointArrays = reader->GetPointDataArraySelection();
  std::vector<std::string> names;
  for (int a = 0; a < pointArrays->GetNumberOfArrays(); a++) {
    names.emplace_back(pointArrays->GetArrayName(a));
    if (skip && names.back() != arrays.strength && names.back() != arrays.attribute)
      pointArrays->DisableArray(names.back().c_str());
  }
  if (skip) reader->GetCellDataArraySelection()->DisableAllArrays();
  return names;
}

// Runs `reader` on the file and takes the points of what it read.
template <class Reader>
std::string readWithVtk(const OpenFile& file, const ParticleArrays& arrays, ParticleSet& set) {
  vtkNew<Reader> reader;
  const ReaderMessages messages(reader);
  reader->SetFileName(file.procPath().c_str());
  std::vector<std::string> names;
  if constexpr (std::is_base_of_v<vtkXMLReader, Reader>) names = readOnlyArrays(reader, arrays);
  reader->Update();
  if (!messages.first().empty()) return printable(messages.first());
  vtkDataSet* data = vtkDataSet::SafeDownCast(reader->GetOutputDataObject(0));
  if (data == nullptr) return "not a data set with points";
  takePositions(data, set);
  if (arrays.strength.empty() && arrays.attribute.empty()) return "";
  if constexpr (!std::is_base_of_v<vtkXMLReader, Reader>) names = arrayNames(data->GetPointData());
  std::string failure =
      arrays.strength.empty() ? "" : takeStrengths(data, arrays.strength, names, set);
  if (!failure.empty() || arrays.attribute.empty()) return failure;
  return takeAttribute(data, arrays.attribute, names, set);
}

std::string readPly(const OpenFile& file, const ParticleArrays& arrays, ParticleSet& set) {
  std::string bytes;
  std::string failure = file.readAll(bytes);
  if (!failure.empty()) return failure;
  std::string reading = readPlyParticles(bytes, arrays, set);
  if (!reading.empty()) return reading;
  bytes = std::string();
  return checkedSet(set, [](size_t i) { return "vertex " + std::to_string(i); });
}

// The library's readers, after their headers were checked, in a process of
// their own: a file that still crashes one ends only that process.
std::string readWithLibrary(Format format, const OpenFile& file, const ParticleArrays& arrays,
                            ParticleSet& set, bool& ended) {
  std::string failure = format == Format::LegacyVtk ? checkLegacyVtkHeader(file.fd(), file.size())
                                                    : checkXmlHeader(file.fd(), file.size());
  if (!failure.empty()) return failure;
  return readIsolated(
      [&](ParticleSet& read) {
        vtkLogger::SetStderrVerbosity(vtkLogger::VERBOSITY_OFF);
        if (format == Format::LegacyVtk) return readWithVtk<vtkDataSetReader>(file, arrays, read);
        if (format == Format::Vtp) return readWithVtk<vtkXMLPolyDataReader>(file, arrays, read);
        return readWithVtk<vtkXMLUnstructuredGridReader>(file, arrays, read);
      },
      file.size(), set, ended);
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
  // from_chars takes no leading plus, skips no blanks and ignores the locale. The end pointer must
  // reach the end of the text, which refuses "1.5m", and "1e50" is refused as out of range for
  // float. The words "inf" and "nan" do parse; checkedSet refuses them later.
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
  // A line with n commas gives n + 1 fields: "1, 2,,3" gives 1, 2, an empty field and 3, and a
  // comma at the end adds an empty field.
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

// The first match wins when a name occurs twice. The lengths are compared first because a
// string_view has no terminating null to stop strncasecmp.
int columnNamed(const std::vector<std::string_view>& header, const std::string& name) {
  for (size_t c = 0; c < header.size(); c++)
    if (header[c].size() == name.size() &&
        strncasecmp(header[c].data(), name.data(), name.size()) == 0)
      return static_cast<int>(c);
  return -1;
}

std::string readCsv(const std::string& bytes, const ParticleArrays& arrays, ParticleSet& set,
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
  // x, y, z, the strength and the attribute's components.
  int column[7] = {columnNamed(nameViews, "x"),
                   columnNamed(nameViews, "y"),
                   columnNamed(nameViews, "z"),
                   -1,
                   -1,
                   -1,
                   -1};
  for (int c = 0; c < 3; c++)
    if (column[c] < 0)
      return lineText(headerLine) + ": the header names no column " + "xyz"[c] +
             " (it needs x, y and z)";
  const std::string& strengthArray = arrays.strength;
  if (!strengthArray.empty()) {
    column[3] = columnNamed(nameViews, strengthArray);
    if (column[3] < 0)
      return lineText(headerLine) + ": the header names no column " + ::quoted(strengthArray);
  }
  if (!arrays.attribute.empty()) {
    const std::vector<size_t> taken = attributeColumns(names, arrays.attribute);
    if (taken.empty())
      return lineText(headerLine) + ": the header names no column " + ::quoted(arrays.attribute) +
             " (nor " + ::quoted(arrays.attribute + "_x") + ", _y, _z)";
    for (size_t c = 0; c < taken.size(); c++) column[4 + c] = static_cast<int>(taken[c]);
    set.attributeComponents = static_cast<int>(taken.size());
  }
  std::vector<std::string_view> fields;
  while (lines.next(line)) {
    if (blank(line)) continue;
    splitFields(line, fields);
    if (fields.size() != names.size())
      return lineText(lines.number()) + ": " + std::to_string(fields.size()) +
             " fields, where the header names " + std::to_string(names.size());
    for (int c = 0; c < 7; c++) {
      if (column[c] < 0) continue;
      float value = 0;
      if (!parseFloat(fields[column[c]], value))
        return notANumber(lines.number(), fields[column[c]],
                          "column " + ::quoted(names[column[c]]));
      (c < 3 ? set.positions : c == 3 ? set.strengths : set.attribute).push_back(value);
    }
    lineOf.push_back(lines.number());
  }
  return "";
}

std::string readXyz(const std::string& bytes, const ParticleArrays& arrays, ParticleSet& set,
                    std::vector<long>& lineOf) {
  const std::string& strengthArray = arrays.strength;
  if (!arrays.attribute.empty())
    return "has no column " + ::quoted(arrays.attribute) + " (XYZ holds x y z and a strength)";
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

std::string readText(Format format, const OpenFile& file, const ParticleArrays& arrays,
                     ParticleSet& set) {
  std::string bytes;
  std::string failure = file.readAll(bytes);
  if (!failure.empty()) return failure;
  // A byte-order mark, as spreadsheets write before a table, is no part of
  // its first line.
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  std::vector<long> lineOf;
  std::string reading = format == Format::Csv ? readCsv(bytes, arrays, set, lineOf)
                                              : readXyz(bytes, arrays, set, lineOf);
  if (!reading.empty()) return reading;
  return checkedSet(set, [&](size_t i) { return lineText(lineOf[i]); });
}

// `ended`: the reader's process ended before it could say why.
std::string readFormat(Format format, const OpenFile& file, const ParticleArrays& arrays,
                       ParticleSet& set, bool& ended) {
  switch (format) {
    case Format::Csv:
    case Format::Xyz:
      return readText(format, file, arrays, set);
    case Format::Ply:
      return readPly(file, arrays, set);
    case Format::LegacyVtk:
    case Format::Vtp:
    case Format::Vtu:
      break;
    case Format::None:
      return "";
  }
  std::string failure = readWithLibrary(format, file, arrays, set, ended);
  if (!failure.empty()) return failure;
  return checkedSet(set, [](size_t i) { return "point " + std::to_string(i); });
}

// `text` with every mention of the descriptor's path in place of the
// user's name (a library's message names the file it was given).
std::string withUsersName(std::string text, const std::string& procPath, const std::string& path) {
  const std::string name = ::quoted(path);
  for (std::string::size_type at = text.find(procPath); at != std::string::npos;
       at = text.find(procPath, at + name.size()))
    text.replace(at, procPath.size(), name);
  return text;
}

}  // namespace

std::string checkParticleSet(const ParticleSet& set,
                             const std::function<std::string(size_t index)>& where) {
  return checkedSet(set, where);
}

bool isParticleInputName(const std::string& path) { return formatOf(path) != Format::None; }

std::vector<size_t> attributeColumns(const std::vector<std::string>& names,
                                     const std::string& name) {
  auto find = [&](const std::string& wanted) {
    for (size_t c = 0; c < names.size(); c++)
      if (strcasecmp(names[c].c_str(), wanted.c_str()) == 0) return c;
    return names.size();
  };
  if (const size_t one = find(name); one < names.size()) return {one};
  static const char* const kSuffixes[2][3] = {{"_x", "_y", "_z"}, {":0", ":1", ":2"}};
  for (const auto& suffixes : kSuffixes) {
    std::vector<size_t> three;
    for (int c = 0; c < 3; c++)
      if (const size_t at = find(name + suffixes[c]); at < names.size()) three.push_back(at);
    if (three.size() == 3) return three;
  }
  return {};
}

std::string readParticleFile(const std::string& path, const std::string& strengthArray,
                             ParticleSet& set) {
  return readParticleFile(path, ParticleArrays{strengthArray, ""}, set);
}

std::string readParticleFile(const std::string& path, const ParticleArrays& arrays,
                             ParticleSet& set) {
  set = ParticleSet();
  const Format format = formatOf(path);
  if (format == Format::None)
    return ::quoted(path) + ": not a particle file name (" + kParticleInputExtensions + ")";
  const OpenFile file(path);
  if (!file.failure().empty()) return "cannot read " + ::quoted(path) + ": " + file.failure();
  std::string failure;
  bool ended = false;
  try {
    failure = readFormat(format, file, arrays, set, ended);
  } catch (const std::bad_alloc&) {
    failure = "out of memory";
    ended = true;
  } catch (const std::exception& e) {
    failure = printable(e.what());
  }
  if (failure.empty()) return "";
  set = ParticleSet();
  return (ended ? "cannot read " : "") + ::quoted(path) + ": " +
         withUsersName(failure, file.procPath(), path);
}

OwnedPool newParticlePool(const ParticleSet& set, float strength) {
  OwnedPool p(new partSys(0, 0));
  delete[] p->Plist;
  p->Plist = nullptr;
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
