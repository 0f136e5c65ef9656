#include "interfaces/http/router/loggable_target.hpp"

#include "interfaces/http/router/route_table.hpp"

namespace radu::http {

std::string loggable_target(std::string_view target) {
  const std::size_t q = target.find('?');
  if (q == std::string_view::npos) return std::string(target);
  std::string out(target.substr(0, q + 1));
  std::string_view rest = target.substr(q + 1);
  for (;;) {
    const std::size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const std::string_view name = pair.substr(0, pair.find('='));
    if (percent_decode(name) == kTokenQueryKey) {
      out.append(name).append("=").append(kMaskedValue);
    } else {
      out.append(pair);
    }
    if (amp == std::string_view::npos) break;
    out.push_back('&');
    rest.remove_prefix(amp + 1);
  }
  return out;
}

}  // namespace radu::http
