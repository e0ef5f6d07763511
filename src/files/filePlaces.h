// Where a file name leads, to tell whether two names are one file: by the
// file itself where it exists (its device and inode, links followed), and by
// the name it ends at where it may not exist yet (its directory resolved
// through links and "..", as far as it exists, and a link at the end
// followed, even one to a file that is not there).
#ifndef FILES_FILEPLACES_H
#define FILES_FILEPLACES_H

#include <sys/types.h>

#include <string>
#include <unordered_map>

struct FilePlace {
  std::string resolved;  // absolute, with no ".", ".." or link in it
  bool exists = false;   // the name leads to an existing file: `device`, `inode`
  dev_t device = 0;
  ino_t inode = 0;
  bool linked = false;  // a link at the end was followed
};

// Resolves names, each directory once: a series of names in one directory
// costs a look at each name only.
class FilePlaces {
public:
  FilePlace of(const std::string& path);
  // `directory` ("" for the working directory) resolved as far as it exists,
  // the rest of its names added as they stand.
  const std::string& directory(const std::string& directory);

private:
  std::unordered_map<std::string, std::string> directories_;
};

// The directory part of `path` ("" when it has none) and its last name.
std::string directoryOf(const std::string& path);
std::string lastNameOf(const std::string& path);

#endif
