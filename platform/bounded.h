#pragma once
// Bounded lists. A capped list drops its oldest element when an add passes the
// cap; a fixed-capacity list that is full cannot take another element (fatal).

#include <cstddef>
#include <utility>
#include <vector>

#include "platform/fatal.h"

namespace platform {

// Appends, then removes the first (oldest) element when the count passes the cap:
// one removal per add.
template <class T>
void bounded_add(std::vector<T>& list, T value, std::size_t cap) {
  list.push_back(std::move(value));
  if (list.size() > cap) list.erase(list.begin());
}

// Appends to a list that may never hold more than `capacity` elements.
template <class T>
void fixed_add(std::vector<T>& list, T value, std::size_t capacity,
               std::source_location where = std::source_location::current()) {
  if (list.size() >= capacity) fatal_error("bounded list is full", where);
  list.push_back(std::move(value));
}

}  // namespace platform
