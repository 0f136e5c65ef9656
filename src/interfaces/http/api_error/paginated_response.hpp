#pragma once
// PaginatedResponse: one page of a list: its items, how many match in all, the
// page number and size used, and the number of pages. A plain value.

#include <cstdint>
#include <vector>

namespace radu::http {

template <class T>
struct PaginatedResponse {
  std::vector<T> items;
  std::uint64_t total = 0;
  std::uint32_t page = 1;
  std::uint32_t limit = 0;
  std::uint32_t total_pages = 0;

  friend bool operator==(const PaginatedResponse&, const PaginatedResponse&) = default;
};

}  // namespace radu::http
