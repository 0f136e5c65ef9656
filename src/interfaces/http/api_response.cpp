#include "interfaces/http/api_response.hpp"

namespace radu::http {

namespace beast_http = boost::beast::http;

Response make_response(Status status, std::string_view content_type, std::string body) {
  Response response{status, 11};
  response.set(beast_http::field::content_type, content_type);
  response.body() = std::move(body);
  return response;
}

Response empty_response(Status status) { return Response{status, 11}; }

Response api_failure(Status status, std::string_view message) {
  std::string body = R"({"success":false,"data":null,"error":)";
  json::write_string(message, body);
  body.push_back('}');
  return json_response(status, std::move(body));
}

Response api_failure(ApiErrorKind kind, std::string_view message) {
  Response res = api_failure(api_error_status(kind), message);
  if (const std::string_view seconds = api_retry_after(kind); !seconds.empty()) {
    res.set(beast_http::field::retry_after, seconds);
  }
  return res;
}

Response api_success_empty(Status status) { return json_response(status, R"({"success":true,"data":null})"); }

}  // namespace radu::http
