/*
 * Maps each key to one handler, which must be cleared before another can be set.
 */
#include "view/keyTable.h"

#include <stdexcept>

void KeyTable::set(ViewKey key, Handler handler) {
  // emplace leaves an existing entry untouched, so the first handler survives the throw.
  if (!handlers_.emplace(key, std::move(handler)).second)
    throw std::logic_error("a second handler for one key");
}

void KeyTable::clear(ViewKey key) { handlers_.erase(key); }

bool KeyTable::run(ViewKey key) const {
  const auto found = handlers_.find(key);
  return found != handlers_.end() && found->second();
}
