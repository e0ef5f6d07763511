// The collection file (.pvd) that lists the files of a series, each with its
// step as its time, so that viewers open the series as one animation.
#ifndef FILES_SERIESCOLLECTION_H
#define FILES_SERIESCOLLECTION_H

#include <string>
#include <vector>

struct SeriesEntry {
  long step;
  std::string path;  // as written; the collection names it relative to itself
};

// Writes the collection `path` listing `entries` in order. Returns "" or one
// line naming the file and the reason.
std::string writeSeriesCollection(const std::string& path, const std::vector<SeriesEntry>& entries);

#endif
