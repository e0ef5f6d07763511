/*
 * Builds the XML text of a collection in memory, one DataSet line per entry in the order given,
 * and hands it to writeFileSafely, whose result is returned unchanged.
 */
#include "files/seriesCollection.h"

#include "files/safeFile.h"

namespace {

// `path` from the directory of `collection`: the series' files lie beside it.
std::string besideCollection(const std::string& path) {
  // "out/run_5.vtp" becomes "run_5.vtp"; a path without a slash is kept whole.
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Each input character is looked at once, so the ampersand of an entity just added is not escaped
// again.
std::string xmlAttribute(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace

std::string writeSeriesCollection(const std::string& path,
                                  const std::vector<SeriesEntry>& entries) {
  std::string text =
      "<?xml version=\"1.0\"?>\n"
      "<VTKFile type=\"Collection\" version=\"0.1\">\n"
      "  <Collection>\n";
  for (const SeriesEntry& e : entries)
    text += "    <DataSet timestep=\"" + std::to_string(e.step) +
            "\" group=\"\" part=\"0\" file=\"" + xmlAttribute(besideCollection(e.path)) + "\"/>\n";
  text += "  </Collection>\n</VTKFile>\n";
  return writeFileSafely(path, text);
}
