#include "files/filePlaces.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace {

// The absolute name of a directory that exists, or "" when it does not.
std::string realDirectory(const std::string& directory) {
  const std::unique_ptr<char, decltype(&free)> real(
      realpath(directory.empty() ? "." : directory.c_str(), nullptr), &free);
  return real == nullptr ? "" : std::string(real.get());
}

std::string joined(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

// What the link `path` holds, or "" when it is no link.
std::string linkText(const std::string& path) {
  std::string text(PATH_MAX, '\0');
  const ssize_t n = readlink(path.c_str(), &text[0], text.size());
  return n <= 0 ? "" : text.substr(0, static_cast<size_t>(n));
}

}  // namespace

std::string directoryOf(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  // "a//b": the directory is "a"; "/b": it is "/".
  while (slash > 0 && path[slash - 1] == '/') slash--;
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string lastNameOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

const std::string& FilePlaces::directory(const std::string& directory) {
  const auto known = directories_.find(directory);
  if (known != directories_.end()) return known->second;
  std::string resolved = realDirectory(directory);
  if (resolved.empty()) {
    // Missing: its parent resolved, then its own name.
    std::string trimmed = directory;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const std::string parent = this->directory(directoryOf(trimmed));
    const std::string last = lastNameOf(trimmed);
    if (last.empty() || last == ".")
      resolved = parent;
    else if (last == "..")
      resolved = directoryOf(parent).empty() ? "/" : directoryOf(parent);
    else
      resolved = joined(parent, last);
  }
  return directories_[directory] = resolved;
}

FilePlace FilePlaces::of(const std::string& path) {
  FilePlace place;
  place.resolved = joined(directory(directoryOf(path)), lastNameOf(path));
  // Most names are no link: one look at each. A link at the end leads
  // elsewhere, even when what it names is missing.
  struct stat s {};
  for (int links = 0; links < 40; links++) {
    if (lstat(place.resolved.c_str(), &s) != 0) return place;
    if (!S_ISLNK(s.st_mode)) break;
    const std::string text = linkText(place.resolved);
    if (text.empty()) return place;
    const std::string to = text[0] == '/' ? text : joined(directoryOf(place.resolved), text);
    place.resolved = joined(directory(directoryOf(to)), lastNameOf(to));
    place.linked = true;
  }
  if (S_ISLNK(s.st_mode)) return place;  // a loop of links: no file there
  place.exists = true;
  place.device = s.st_dev;
  place.inode = s.st_ino;
  return place;
}
