/*
 * Takes a page call from JSON text to its reply. read_bridge_call turns the text into a
 * BridgeCall, and Bridge::handle judges the sender before routing: names starting with "plugin:"
 * pass the grant to updater_call or process_call, other names go to DesktopCommands. Updater and
 * process work runs in coroutines spawned on runtime_, so their replies may come after handle has
 * returned. The updater steps share offer_ and package_ under mutex_: a check stores the offer a
 * download needs, and a download stores the package a later install uses.
 */
#include "desktop/core/bridge.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <openssl/crypto.h>

#include <charconv>

#include "desktop/core/log_targets.hpp"
#include "shared/json/parse.hpp"
#include "shared/json/write.hpp"
#include "shared/log/log.hpp"

namespace radu::desktop {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";
constexpr std::string_view kNull = "null";

// Whether the call carries the run's page key (compared in constant time).
bool carries_key(const std::string& key, const std::string& expected) {
  // An empty expected key matches nothing, so a failed make_page_key does not admit calls that
  // carry no key. The sizes must agree first because CRYPTO_memcmp reads key.size() bytes from
  // both texts.
  return !expected.empty() && key.size() == expected.size() &&
         CRYPTO_memcmp(key.data(), expected.data(), key.size()) == 0;
}

// One download progress event for the page: {"event":…,"data":{…}}, in that order.
std::string progress_event(std::string_view event, json::Object data) {
  json::Object out(json::Object::Order::Insertion);
  out.insert_or_assign("event", event);
  out.insert_or_assign("data", std::move(data));
  return json::to_string(out);
}

}  // namespace

// Only cmd is required. Another member that is missing or of the wrong type keeps its default:
// {"cmd":"server_stop","key":5} is read with an empty key, which handle then refuses.
std::expected<BridgeCall, std::string> read_bridge_call(std::string_view json_text) {
  auto parsed = json::parse(json_text);
  if (!parsed || !parsed->is_object()) return std::unexpected(std::string("invalid call"));
  json::Object& object = parsed->as_object();
  const json::Value* cmd = object.find("cmd");
  if (!cmd || !cmd->is_string()) return std::unexpected(std::string("invalid call"));
  BridgeCall call;
  call.command = cmd->as_string();
  if (const json::Value* bytes = object.find("bytes"); bytes && bytes->is_bool()) {
    call.args.bytes_payload = bytes->as_bool();
  }
  // A null args keeps the default empty object, so later lookups by name find nothing.
  if (json::Value* args = object.find("args"); args && !args->is_null()) {
    call.args.json = std::move(*args);
  }
  if (const json::Value* frame = object.find("frame"); frame && frame->is_string()) {
    call.frame = frame->as_string();
  }
  if (const json::Value* key = object.find("key"); key && key->is_string()) {
    call.key = key->as_string();
  }
  return call;
}

NavigationVerdict navigation_verdict(std::string_view uri, bool user_gesture) {
  if (is_app_content(uri)) return NavigationVerdict::show;
  const bool outside_address = uri.starts_with("https://") || uri.starts_with("http://") || uri.starts_with("mailto:");
  // Without a user gesture an outside address is refused, so a navigation that starts by itself
  // cannot open the system browser.
  return outside_address && user_gesture ? NavigationVerdict::open_outside : NavigationVerdict::refuse;
}

std::string make_page_key() {
  // Without a random source no page is admitted, rather than every page.
  auto key = random_secret();
  return key ? std::move(*key) : std::string();
}

bool is_app_content(std::string_view uri) {
  // The slash closes the host part; a bare prefix test would also accept a longer host name that
  // begins with the same text.
  return uri == kAppOrigin || uri.starts_with(std::string(kAppOrigin) + "/");
}

std::string not_allowed_text(std::string_view name) { return std::string(name) + " not allowed"; }

// server_ and the copy inside commands_ are handles on one shared state, so the stop in
// process_call ends the same run that the page's commands started.
Bridge::Bridge(const AppContext& context, EmbeddedServer server, asio::any_io_executor runtime,
               std::shared_ptr<const Updater> updater, EventEmitter& events, AppLifecycle& app, std::string page_key)
    : context_(context),
      server_(server),
      runtime_(runtime),
      commands_(server, runtime),
      updater_(std::move(updater)),
      events_(events),
      app_(app),
      page_key_(std::move(page_key)),
      pool_(std::make_unique<async::BlockingPool>(1)) {}

Bridge::~Bridge() = default;

void Bridge::handle(std::string_view window_label, BridgeCall call, ReplyFn reply) {
  // Window label, page key and frame address must all agree. For a plugin call the result is one
  // input of the grant; for any other name it decides alone.
  const bool own =
      window_label == context_.window.label && carries_key(call.key, page_key_) && is_app_content(call.frame);
  log::debug(kLogTargetBridge, "[desktop] Page call",
             {{"command", call.command}, {"admitted", own}, {"frame", call.frame}});
  if (call.command.starts_with(kPluginPrefix)) {
    if (!context_.grant.admits(window_label, own, call.command)) {
      return reply({false, not_allowed_text(call.command)});
    }
    const std::string_view rest = std::string_view(call.command).substr(kPluginPrefix.size());
    // For "plugin:updater|check", rest is "updater|check", bar is 7, group is "updater" and
    // operation is "check". These views point into call.command, which ends with this call, so
    // work that outlives it needs its own copy.
    const auto bar = rest.find('|');
    const std::string_view group = rest.substr(0, bar);
    const std::string_view operation = rest.substr(bar + 1);
    if (group == "updater") return updater_call(operation, std::move(reply));
    return process_call(operation, call.args, std::move(reply));
  }
  if (!own) return reply({false, not_allowed_text(call.command)});
  const std::string name = call.command;
  // Shared because invoke does not call its reply function for an unknown name, and the call must
  // still be answered here after reply was moved.
  auto shared_reply = std::make_shared<ReplyFn>(std::move(reply));
  if (!commands_.invoke(name, std::move(call.args),
                        [shared_reply](CommandReply r) { (*shared_reply)(std::move(r)); })) {
    (*shared_reply)({false, command_not_found_text(name)});
  }
}

void Bridge::updater_call(std::string_view operation, ReplyFn reply) {
  // The lambda owns op and reply, and co_spawn keeps it until the coroutine ends. That is why work
  // may hold op by reference while the pool runs it.
  auto run = [this, op = std::string(operation), reply = std::move(reply)]() mutable -> asio::awaitable<void> {
    auto work = [this, &op]() -> CommandReply {
      const bool check = op == "check";
      const bool download = op == "download" || op == "download_and_install";
      const bool install = op == "install" || op == "download_and_install";
      if (check) {
        auto offer = updater_->check();
        if (!offer) return {false, offer.error()};
        // A new offer drops the package of the earlier one, so install cannot use a package older
        // than the last successful check. A failed check returns above and leaves both as they
        // were.
        std::lock_guard lock(mutex_);
        offer_ = *offer;
        package_.reset();
        return {true, *offer ? (*offer)->to_json() : std::string(kNull)};
      }
      std::shared_ptr<const VerifiedPackage> package;
      if (download) {
        // The offer is copied so that mutex_ is not held during the download.
        std::optional<UpdateOffer> offer;
        {
          std::lock_guard lock(mutex_);
          offer = offer_;
        }
        if (!offer) return {false, std::string(kNoUpdateText)};
        events_.emit(kUpdaterProgressEvent, progress_event("Started", json::Object{{"contentLength", nullptr}}));
        std::uint64_t last = 0;
        auto progress = [&](std::uint64_t received, std::uint64_t) {
          // received is a running total, while the page gets differences: totals of 4096, 4096 and
          // 10000 send chunks of 4096 and 5904, and the repeat sends nothing.
          if (received == last) return;
          events_.emit(kUpdaterProgressEvent,
                       progress_event("Progress", json::Object{{"chunkLength", received - last}}));
          last = received;
        };
        auto fetched = updater_->download(*offer, progress);
        if (!fetched) return {false, fetched.error()};
        events_.emit(kUpdaterProgressEvent, progress_event("Finished", json::Object()));
        package = std::make_shared<const VerifiedPackage>(std::move(*fetched));
        // This lock ends with the download block, before the install branch may take the same
        // mutex.
        std::lock_guard lock(mutex_);
        package_ = package;
      }
      if (install) {
        // download_and_install already holds the package it just fetched; a plain install takes
        // the stored one. The shared pointer keeps it alive even if a check resets package_
        // meanwhile.
        if (!package) {
          std::lock_guard lock(mutex_);
          package = package_;
        }
        if (!package) return {false, std::string(kNoUpdateText)};
        if (auto installed = updater_->install(*package); !installed) {
          return {false, installed.error()};
        }
        log::info(kLogTargetUpdater, "[desktop] Update installed");
      }
      if (!check && !download && !install) return {false, command_not_found_text(op)};
      return {true, std::string(kNull)};
    };
    reply(co_await pool_->run(std::move(work)));
  };
  asio::co_spawn(runtime_, std::move(run), asio::detached);
}

// The code is read before the coroutine starts, because args refers to the caller's call.
// {"code":3} exits with 3; a missing or non-numeric code leaves 0.
void Bridge::process_call(std::string_view operation, const CommandArgs& args, ReplyFn reply) {
  const bool restart = operation == "restart";
  int code = 0;
  if (const auto* object = args.json.if_object()) {
    if (const json::Value* v = object->find("code"); v && v->is_number()) {
      const auto text = v->as_number().text();
      std::from_chars(text.data(), text.data() + text.size(), code);
    }
  }
  auto run = [this, restart, code, reply = std::move(reply)]() mutable -> asio::awaitable<void> {
    // The embedded server is always stopped in order before the process ends.
    co_await server_.stop();
    // Answered before restart or exit, since the process may be gone afterwards.
    reply({true, std::string(kNull)});
    if (restart) {
      app_.restart();
    } else {
      app_.exit(code);
    }
  };
  asio::co_spawn(runtime_, std::move(run), asio::detached);
}

}  // namespace radu::desktop
