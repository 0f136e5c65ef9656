/*
 * Serves the API document and its viewer. The document is rendered to one shared string at
 * registration and each request answers from it, while viewer files are looked up by name among
 * embedded assets and sent either as stored or decompressed. The choice follows the request's
 * Accept-Encoding, and decompression runs on the database's worker pool, away from the coroutine's
 * own thread.
 */
#include "interfaces/http/modules/api_doc/handlers.hpp"

#include <boost/beast/http/field.hpp>

#include <memory>
#include <string>

#include "interfaces/http/api_response.hpp"
#include "interfaces/http/openapi/document.hpp"
#include "interfaces/http/openapi/swagger_ui.hpp"
#include "interfaces/http/openapi/writer.hpp"

namespace radu::http::modules::api_doc {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;

namespace {

constexpr std::string_view kVaryAcceptEncoding = "accept-encoding";

// Walks the comma-separated list and lets the first "br" entry decide. For "gzip, br;q=0" the
// first token is "gzip", the second trims to "br;q=0", its parameters are "q=0" and the result is
// false. A missing header or a list with no "br", such as "*", also gives false.
bool accepts_brotli(const RestRequest& request) {
  const auto it = request.raw().find(bhttp::field::accept_encoding);
  if (it == request.raw().end()) return false;
  const std::string_view value(it->value().data(), it->value().size());
  // A "br" token in the list, not followed by ";q=0".
  std::size_t pos = 0;
  // The last token sets end to the size, so pos becomes size + 1 and the loop stops; with <= an
  // empty value still gets one harmless pass.
  while (pos <= value.size()) {
    std::size_t end = value.find(',', pos);
    if (end == std::string_view::npos) end = value.size();
    std::string_view token = value.substr(pos, end - pos);
    while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
    const std::size_t semi = token.find(';');
    // Without a semicolon semi is npos, and substr then takes the whole token.
    std::string_view coding = token.substr(0, semi);
    while (!coding.empty() && coding.back() == ' ') coding.remove_suffix(1);
    if (coding == "br") {
      if (semi == std::string_view::npos) return true;
      std::string_view params = token.substr(semi + 1);
      while (!params.empty() && params.front() == ' ') params.remove_prefix(1);
      return !(params == "q=0" || params == "q=0.0" || params == "q=0.00" || params == "q=0.000");
    }
    pos = end + 1;
  }
  return false;
}

// A file's body depends on the request's Accept-Encoding, which every answer says, so
// that no cache hands the Brotli form to a client that did not ask for it.
asio::awaitable<Response> serve_asset(RestRequest& request, std::string_view name,
                                      const std::shared_ptr<async::BlockingPool>& workers) {
  const openapi::StaticAsset* asset = openapi::find_swagger_ui_asset(name);
  // Names are matched against the embedded assets only, so a request path never reaches the file
  // system.
  if (asset == nullptr) co_return empty_response(Status::not_found);
  Response res;
  if (accepts_brotli(request)) {
    res = make_response(Status::ok, openapi::static_content_type(name),
                        std::string(reinterpret_cast<const char*>(asset->compressed.data()), asset->compressed.size()));
    res.set(bhttp::field::content_encoding, "br");
  } else {
    // The lambda captures just the asset pointer, so the stored bytes are not copied to reach the
    // pool.
    auto plain = co_await workers->run([asset] { return openapi::decompress(*asset); });
    // A failed decompression becomes an empty 500 rather than a partial file.
    if (!plain) co_return empty_response(Status::internal_server_error);
    res = make_response(Status::ok, openapi::static_content_type(name), std::move(*plain));
  }
  res.set(bhttp::field::vary, kVaryAcceptEncoding);
  co_return res;
}

}  // namespace

void add_routes(RouteTable& table, const ModuleContext& context) {
  // The document of a run never changes: it is built and written once, here.
  auto document = std::make_shared<const std::string>(openapi::write(openapi::ApiDoc::openapi()));
  // The handlers capture this handle by value, and serve_asset borrows it by reference from the
  // closure, which must therefore outlive the awaited call.
  auto workers = context.inputs.db.workers();
  table.add(Method::Get, kDocumentPath,
            [document](RestRequest&) -> asio::awaitable<Response> { co_return json_response(Status::ok, *document); });
  table.add(Method::Get, kDocsPath, [](RestRequest&) -> asio::awaitable<Response> {
    Response res = empty_response(Status::moved_permanently);
    res.set(bhttp::field::location, kDocsPagePath);
    co_return res;
  });
  table.add(Method::Get, kDocsPagePath, [workers](RestRequest& request) -> asio::awaitable<Response> {
    co_return co_await serve_asset(request, kDocsIndex, workers);
  });
  table.add(Method::Get, "/docs/{file}", [workers](RestRequest& request) -> asio::awaitable<Response> {
    const std::string* file = request.path_param("file");
    // The view points into the request's own parameter, which stays valid because the request
    // outlives the awaited call; a null parameter is replaced by an empty view instead of being
    // dereferenced.
    co_return co_await serve_asset(request, file ? std::string_view(*file) : std::string_view(), workers);
  });
}

}  // namespace radu::http::modules::api_doc
