/*
 * Builds a stateless handler whose answer copies the request's HTTP version and ignores its path.
 */
#include "interfaces/http/router.hpp"

namespace radu::http {

Handler make_router() {
  return [](Request request, RequestContext) -> boost::asio::awaitable<Response> {
    Response response{boost::beast::http::status::not_found, request.version()};
    co_return response;
  };
}

}  // namespace radu::http
