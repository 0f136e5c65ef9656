#pragma once
// A blocking HTTP/1.1 client for the end-to-end tests of the REST resources: one
// request per connection on loopback, the answer's status, content type and body.

#include <map>
#include <optional>
#include <string>

namespace radu::e2e {

struct RestAnswer {
  int status = 0;
  std::string content_type;
  std::string body;
};

struct RestRequest {
  std::string method = "GET";
  std::string target;
  std::optional<std::string> body;  // sent with Content-Type `content_type`
  std::string content_type = "application/json";
  std::map<std::string, std::string> headers;
};

RestAnswer rest_call(unsigned short port, const RestRequest& request);

}  // namespace radu::e2e
