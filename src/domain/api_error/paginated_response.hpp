#pragma once
// PaginatedResponse: one page of a list: its items, how many match in all, the
// page number and size used, and the number of pages. A plain value; its JSON form is
// declared once below (members in this order: items, total, page, limit, total_pages).

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "shared/json/record.hpp"

namespace radu::domain {

template <class T>
struct PaginatedResponse {
  std::vector<T> items;
  std::uint64_t total = 0;
  std::uint32_t page = 1;
  std::uint32_t limit = 0;
  std::uint32_t total_pages = 0;

  // ceil(total / limit) in double precision, saturated to 32 bits: a limit of 0 gives
  // 4294967295 for a non-zero total and 0 for a zero total (0 / 0).
  static std::uint32_t pages_for(std::uint64_t total, std::uint32_t limit) noexcept {
    const double pages = std::ceil(static_cast<double>(total) / static_cast<double>(limit));
    if (!(pages > 0.0)) return 0;  // 0, negative or NaN
    if (pages >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(pages);
  }

  static PaginatedResponse make(std::vector<T> items, std::uint64_t total, std::uint32_t page, std::uint32_t limit) {
    return PaginatedResponse{std::move(items), total, page, limit, pages_for(total, limit)};
  }

  friend bool operator==(const PaginatedResponse&, const PaginatedResponse&) = default;
};

template <class T>
constexpr auto json_describe(json::tag<PaginatedResponse<T>>) {
  using P = PaginatedResponse<T>;
  return json::record("PaginatedResponse", json::member("items", &P::items), json::member("total", &P::total),
                      json::member("page", &P::page), json::member("limit", &P::limit),
                      json::member("total_pages", &P::total_pages));
}

}  // namespace radu::domain
