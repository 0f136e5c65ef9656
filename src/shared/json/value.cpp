/*
 * Checks JSON number texts and keeps the member lists of objects in order. Bulk construction goes
 * through from_members, which sorts and removes repeated names, while single changes go through
 * insert_or_assign, which finds the right place in a list that is already in order. Lookup relies
 * on that work: in name order it is a binary search, which can miss members if the list is ever
 * out of order, and in insertion order it is a linear scan.
 */
#include "shared/json/value.hpp"

#include <algorithm>

namespace radu::json {

std::string_view kind_name(Kind kind) noexcept {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Boolean: return "boolean";
    case Kind::Number: return "number";
    case Kind::String: return "string";
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "value";
}

namespace {
constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
}  // namespace

bool is_number_text(std::string_view s) noexcept {
  std::size_t i = 0, n = s.size();
  if (i < n && s[i] == '-') ++i;
  if (i >= n) return false;
  // A leading zero ends the integer part at once. For "01" i stops at 1, neither a fraction nor an
  // exponent follows, and the final length check rejects the text.
  if (s[i] == '0') {
    ++i;
  } else if (s[i] >= '1' && s[i] <= '9') {
    while (i < n && is_digit(s[i])) ++i;
  } else {
    return false;
  }
  if (i < n && s[i] == '.') {
    ++i;
    if (i >= n || !is_digit(s[i])) return false;
    while (i < n && is_digit(s[i])) ++i;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (i >= n || !is_digit(s[i])) return false;
    while (i < n && is_digit(s[i])) ++i;
  }
  return i == n;
}

std::optional<Number> Number::from_text(std::string_view text) {
  if (!is_number_text(text)) return std::nullopt;
  return from_text_unchecked(std::string(text));
}

// Looks at the spelling, not the value: "1e3" gives false although it is a whole number.
bool Number::is_integer_text() const noexcept { return text_.find_first_of(".eE") == std::string::npos; }

// --- Object ---------------------------------------------------------------------

namespace {
struct KeyLess {
  bool operator()(const Member& a, const Member& b) const noexcept { return a.key < b.key; }
};
}  // namespace

Object::Object(std::initializer_list<Member> members) {
  items_.assign(members.begin(), members.end());
  *this = from_members(std::move(items_));
}

Object Object::from_members(std::vector<Member>&& members) {
  Object o;
  o.items_ = std::move(members);
  auto& v = o.items_;
  if (v.size() < 2) return o;
  // Received objects are often in name order already; check before sorting.
  bool strictly_sorted = true;
  for (std::size_t i = 1; i < v.size(); ++i) {
    // The comparison is strict, so two equal neighbours also count as unsorted and reach the step
    // that removes repeats.
    if (!(v[i - 1].key < v[i].key)) {
      strictly_sorted = false;
      break;
    }
  }
  if (strictly_sorted) return o;
  if (v.size() <= 16) {
    // Insertion sort: stable, no allocation, quick for the small objects of OCPP.
    for (std::size_t i = 1; i < v.size(); ++i) {
      if (!(v[i].key < v[i - 1].key)) continue;
      Member m = std::move(v[i]);
      std::size_t j = i;
      // Stops at an equal name rather than passing it, so repeats keep their original order and
      // the last one given still wins below.
      while (j > 0 && m.key < v[j - 1].key) {
        v[j] = std::move(v[j - 1]);
        --j;
      }
      v[j] = std::move(m);
    }
  } else {
    std::stable_sort(v.begin(), v.end(), KeyLess{});
  }
  // Equal names are now adjacent in their original order: keep the last of each run.
  std::size_t out = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    // With a=1, a=2, b=3 the first a is skipped, a=2 moves to slot 0 and b=3 to slot 1; out ends
    // at 2 and the third slot is erased.
    if (i + 1 < v.size() && v[i].key == v[i + 1].key) continue;
    // The test avoids moving an element onto itself, which could lose its contents.
    if (out != i) v[out] = std::move(v[i]);
    ++out;
  }
  v.erase(v.begin() + static_cast<std::ptrdiff_t>(out), v.end());
  return o;
}

std::size_t Object::lower_bound(std::string_view name) const noexcept {
  std::size_t lo = 0, hi = items_.size();
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (std::string_view(items_[mid].key) < name) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

const Value* Object::find(std::string_view name) const noexcept {
  if (order_ == Order::ByName) {
    std::size_t i = lower_bound(name);
    if (i < items_.size() && items_[i].key == name) return &items_[i].value;
    return nullptr;
  }
  for (const auto& m : items_) {
    if (m.key == name) return &m.value;
  }
  return nullptr;
}

Value* Object::find(std::string_view name) noexcept { return const_cast<Value*>(std::as_const(*this).find(name)); }

// The returned reference points into the member vector, so a later insertion or removal can
// invalidate it.
Value& Object::insert_or_assign(std::string name, Value value) {
  if (order_ == Order::ByName) {
    // Fast path: appending in name order (the record writers of sorted members).
    if (items_.empty() || items_.back().key < name) {
      items_.push_back(Member{std::move(name), std::move(value)});
      return items_.back().value;
    }
    std::size_t i = lower_bound(name);
    if (i < items_.size() && items_[i].key == name) {
      items_[i].value = std::move(value);
      return items_[i].value;
    }
    auto it = items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(i), Member{std::move(name), std::move(value)});
    return it->value;
  }
  if (Value* existing = find(name)) {
    *existing = std::move(value);
    return *existing;
  }
  items_.push_back(Member{std::move(name), std::move(value)});
  return items_.back().value;
}

Value& Object::operator[](std::string_view name) {
  if (Value* existing = find(name)) return *existing;
  return insert_or_assign(std::string(name), Value());
}

bool Object::erase(std::string_view name) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->key == name) {
      // The remaining members close up in their old order, so a by-name list stays searchable
      // without sorting again.
      items_.erase(it);
      return true;
    }
  }
  return false;
}

bool operator==(const Object& a, const Object& b) {
  if (a.items_.size() != b.items_.size()) return false;
  if (a.order_ == b.order_) return a.items_ == b.items_;
  // Sizes are equal and names are unique on both sides, so finding every member of a in b proves
  // that b holds nothing more.
  for (const auto& m : a.items_) {
    const Value* other = b.find(m.key);
    if (other == nullptr || !(*other == m.value)) return false;
  }
  return true;
}

}  // namespace radu::json
