// The keys of the "Animate" window that are not the view's own, each with its
// one handler, whoever installed it: the control panel, the particle files
// and the sessions each add theirs, and taking one out leaves the others.
#ifndef VIEW_KEYTABLE_H
#define VIEW_KEYTABLE_H

#include <functional>
#include <map>

#include "view/viewKeys.h"

class KeyTable {
public:
  // True: the key was taken; false: it is left to the window.
  using Handler = std::function<bool()>;

  // `handler` for `key` from now on. A key has one handler: a second one for
  // the same key is refused (std::logic_error).
  void set(ViewKey key, Handler handler);
  // Takes out the handler of `key`, if any (its installer goes away).
  void clear(ViewKey key);
  // Runs the handler of `key`; false without one.
  bool run(ViewKey key) const;
  bool has(ViewKey key) const { return handlers_.count(key) != 0; }

private:
  std::map<ViewKey, Handler> handlers_;
};

#endif
