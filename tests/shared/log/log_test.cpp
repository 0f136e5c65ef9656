/*
 * Exercises logging in layers. Formatter tests build an EventView by hand with a fixed time and
 * compare the exact text or JSON line; filter tests parse a directive string and ask which levels
 * and targets pass. Capture tests emit through the free functions or a Logger, with spans, span
 * scopes and threads, and read back what a live Capture recorded. The installed output is
 * process-wide state, so the death tests install it in a child process, which must flush and exit
 * before its stderr is matched.
 */
#include "shared/log/log.hpp"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shared/log/capture.hpp"
#include "shared/log/filter.hpp"
#include "shared/log/format.hpp"
#include "shared/log/span_scope.hpp"
#include "shared/encoding/text_cap.hpp"
#include "shared/json/parse.hpp"

namespace radu::log {
namespace {

using ::testing::ElementsAre;

constexpr std::string_view kTarget = "kovalta_radu::test";

// The one clock value the hand-built events use, so that whole lines can be compared exactly.
std::chrono::system_clock::time_point fixed_time() {
  using namespace std::chrono;
  // 4005 microseconds must print as .004005; a fraction written without its leading zeros would
  // read .4005 and fail the comparisons.
  return sys_days{year{2024} / 5 / 1} + hours{10} + minutes{2} + seconds{3} + microseconds{4005};
}

TEST(LogFormat, TimestampIsRfc3339UtcWithMicroseconds) {
  EXPECT_EQ(format_timestamp(fixed_time()), "2024-05-01T10:02:03.004005Z");
}

TEST(LogFormat, TextLineWithFields) {
  // The last value is the largest 64-bit unsigned number. It would change if it passed through a
  // signed integer or a double on the way to the text.
  std::vector<Field> fields{{"count", 3},
                            {"ok", true},
                            {"name", "CP001"},
                            {"spaced", "two words"},
                            {"big", std::uint64_t{18446744073709551615u}}};
  EventView event{Level::info, kTarget, "Something happened", fields, nullptr, fixed_time()};
  EXPECT_EQ(format_text(event),
            "2024-05-01T10:02:03.004005Z  INFO kovalta_radu::test: Something happened count=3 "
            "ok=true name=CP001 spaced=\"two words\" big=18446744073709551615");
  // Without the timestamp the padding before the level goes too: the line starts with "INFO", not
  // with a space.
  EXPECT_EQ(format_text(event, {.timestamp = false}),
            "INFO kovalta_radu::test: Something happened count=3 ok=true name=CP001 "
            "spaced=\"two words\" big=18446744073709551615");
}

TEST(LogFormat, TextQuotesEmptyAndSpecialValues) {
  // An empty value, a quote, an equals sign and a line break each force quotes, because a bare
  // value would make the key=value list ambiguous or split the line. Numbers, negative or
  // fractional, stay bare.
  std::vector<Field> fields{{"empty", ""}, {"quote", "a\"b"}, {"eq", "a=b"}, {"nl", "a\nb"}, {"neg", -5}, {"pi", 1.5}};
  EventView event{Level::error, kTarget, "m", fields, nullptr, fixed_time()};
  EXPECT_EQ(format_text(event, {.timestamp = false}),
            "ERROR kovalta_radu::test: m empty=\"\" quote=\"a\\\"b\" eq=\"a=b\" nl=\"a\\nb\" "
            "neg=-5 pi=1.5");
}

// Outside text in a message (a station's frame) cannot start a line of its own: control
// characters are escaped as in fields, everything else stays as it is.
TEST(LogFormat, TextMessageControlCharactersEscaped) {
  // The line break, carriage return, tab, 0x01 and 0x7f come out as escapes. The backslash, the
  // quotes and the é pass through unchanged, unlike in a quoted field, where quotes get a
  // backslash.
  EventView event{
      Level::info,
      kTarget,
      "Received raw message: [2,\"1\",\"X\",{}]\n2024-05-01T00:00:00Z ERROR forged\r\t\x01\x7f\\ \"q\" \u00e9",
      {},
      nullptr,
      fixed_time()};
  EXPECT_EQ(format_text(event, {.timestamp = false}),
            "INFO kovalta_radu::test: Received raw message: [2,\"1\",\"X\",{}]\\n2024-05-01T00:00:00Z "
            "ERROR forged\\r\\t\\u0001\\u007f\\ \"q\" \u00e9");
}

// "WARN" gets one space of padding in front, so two spaces follow the timestamp, while "DEBUG"
// fills the five columns and leaves one. This keeps the targets aligned.
TEST(LogFormat, TextLevelsArePaddedToFive) {
  EventView event{Level::warn, kTarget, "m", {}, nullptr, fixed_time()};
  EXPECT_EQ(format_text(event), "2024-05-01T10:02:03.004005Z  WARN kovalta_radu::test: m");
  event.level = Level::debug;
  EXPECT_EQ(format_text(event), "2024-05-01T10:02:03.004005Z DEBUG kovalta_radu::test: m");
}

TEST(LogFormat, TextWithNestedSpans) {
  Span conn("ws_connection",
            {{"charge_point_id", "CP001"}, {"ocpp_version", "OCPP 1.6"}, {"remote_addr", "127.0.0.1:50000"}});
  // The event below is given only this inner span. The outer one is reached through the parent
  // link that child() sets, and the text lists the chain from the outermost span inward, joined by
  // colons.
  Span msg = conn.child("ocpp_msg", {{"cp", "CP001"}, {"unique_id", "42"}});
  std::vector<Field> fields{{"action", "Heartbeat"}};
  EventView event{Level::info, kTarget, "[CP001] Received", fields, msg.data(), fixed_time()};
  EXPECT_EQ(format_text(event, {.timestamp = false}),
            "INFO ws_connection{charge_point_id=CP001 ocpp_version=\"OCPP 1.6\" "
            "remote_addr=127.0.0.1:50000}:ocpp_msg{cp=CP001 unique_id=42}: "
            "kovalta_radu::test: [CP001] Received action=Heartbeat");
}

// The key order is part of what is compared: timestamp, level, fields with the message first, then
// target. With no span, the "span" and "spans" keys are left out altogether rather than written
// empty.
TEST(LogFormat, JsonLineWithoutSpans) {
  std::vector<Field> fields{{"count", 3}, {"ok", false}, {"text", "a\"b\\c"}};
  EventView event{Level::warn, kTarget, "Hi \"there\"", fields, nullptr, fixed_time()};
  EXPECT_EQ(format_json(event),
            "{\"timestamp\":\"2024-05-01T10:02:03.004005Z\",\"level\":\"WARN\","
            "\"fields\":{\"message\":\"Hi \\\"there\\\"\",\"count\":3,\"ok\":false,"
            "\"text\":\"a\\\"b\\\\c\"},\"target\":\"kovalta_radu::test\"}");
}

TEST(LogFormat, JsonLineWithSpans) {
  Span outer("request", {{"request_id", "r1"}, {"method", "GET"}});
  // "span" holds the innermost span alone, while "spans" holds the whole chain, outermost first,
  // and so repeats this one at its end. The span's own fields sit beside "name", not in a nested
  // object.
  Span inner = outer.child("step", {{"n", 2}});
  EventView event{Level::info, kTarget, "m", {}, inner.data(), fixed_time()};
  EXPECT_EQ(format_json(event),
            "{\"timestamp\":\"2024-05-01T10:02:03.004005Z\",\"level\":\"INFO\","
            "\"fields\":{\"message\":\"m\"},\"target\":\"kovalta_radu::test\","
            "\"span\":{\"name\":\"step\",\"n\":2},"
            "\"spans\":[{\"name\":\"request\",\"request_id\":\"r1\",\"method\":\"GET\"},"
            "{\"name\":\"step\",\"n\":2}]}");
}

TEST(LogFormat, JsonNonFiniteNumbersAreNull) {
  // JSON has no literal for NaN, so writing the number as it is would make the whole line
  // unreadable to a parser.
  std::vector<Field> fields{{"x", std::numeric_limits<double>::quiet_NaN()}};
  EventView event{Level::info, kTarget, "m", fields, nullptr, fixed_time()};
  EXPECT_THAT(format_json(event), ::testing::HasSubstr("\"x\":null"));
}

// The JSON form is read back by a JSON reader as the texts and numbers the event held,
// whatever characters a station's text brings: quotes, backslashes, control characters
// (a forged line break among them), DEL and non-ASCII, in the message, fields and spans.
TEST(LogFormat, JsonLineReadsBackAsTheEventsValues) {
  // Mixes characters that JSON must escape with some it need not, such as the slash and DEL, and
  // with UTF-8 sequences of two, three and four bytes.
  const std::string awkward = "q\"b\\s/\b\f\n\r\t\x01\x1f\x7f \u00e9\u20ac\U0001F680";
  Span span("ocpp_msg", {{"unique_id", awkward}});
  // The numbers are later compared by their text, not their value: 3.0 must keep its ".0" and
  // 1.5e-7 its exponent, which a comparison of doubles would not show.
  std::vector<Field> fields{{"text", awkward}, {"whole", 3.0}, {"tiny", 1.5e-7}, {"neg", std::int64_t{-5}}};
  EventView event{Level::info, kTarget, awkward, fields, span.data(), fixed_time()};
  const std::string line = format_json(event);
  // One event must stay one line. The raw break inside the awkward text may appear only as an
  // escape, and the formatter adds no line end of its own.
  EXPECT_EQ(line.find('\n'), std::string::npos);
  // The checks that follow go through the parser instead of comparing escapes, so they hold
  // whichever valid escape the writer picks for a character.
  auto parsed = json::parse(line);
  ASSERT_TRUE(parsed.has_value()) << line;
  const json::Object& root = parsed->as_object();
  const json::Object& read = root.find("fields")->as_object();
  EXPECT_EQ(read.find("message")->as_string(), awkward);
  EXPECT_EQ(read.find("text")->as_string(), awkward);
  EXPECT_EQ(read.find("whole")->as_number().text(), "3.0");
  EXPECT_EQ(read.find("tiny")->as_number().text(), "1.5e-7");
  EXPECT_EQ(read.find("neg")->as_number().text(), "-5");
  EXPECT_EQ(root.find("span")->as_object().find("unique_id")->as_string(), awkward);
}

TEST(LogFilter, DefaultLevel) {
  // A level standing alone is the default for targets without a directive of their own, and
  // max_level() then equals it.
  auto f = Filter::parse("info");
  EXPECT_TRUE(f.enabled(Level::error, "a"));
  EXPECT_TRUE(f.enabled(Level::info, "a"));
  EXPECT_FALSE(f.enabled(Level::debug, "a"));
  EXPECT_EQ(f.max_level(), Level::info);
}

TEST(LogFilter, TargetDirectivesLongestPrefixWins) {
  // The space after the comma is tolerated. For kovalta_radu::infrastructure::database both target
  // directives match, and the longer one decides: error passes and warn does not, although the
  // shorter prefix would allow debug.
  auto f = Filter::parse("warn, kovalta_radu=debug,kovalta_radu::infrastructure=error");
  EXPECT_TRUE(f.enabled(Level::debug, "kovalta_radu::server"));
  EXPECT_TRUE(f.enabled(Level::debug, "kovalta_radu"));
  EXPECT_FALSE(f.enabled(Level::trace, "kovalta_radu::server"));
  EXPECT_FALSE(f.enabled(Level::warn, "kovalta_radu::infrastructure::database"));
  EXPECT_TRUE(f.enabled(Level::error, "kovalta_radu::infrastructure::database"));
  // A prefix matches whole path segments only.
  EXPECT_FALSE(f.enabled(Level::info, "kovalta_radu_other"));
  EXPECT_TRUE(f.enabled(Level::warn, "kovalta_radu_other"));
  // The most verbose level of any directive counts, not the default: debug here, from among warn,
  // debug and error.
  EXPECT_EQ(f.max_level(), Level::debug);
}

TEST(LogFilter, WithoutDefaultUnmatchedTargetsAreOff) {
  // A target without "=level" is opened fully, down to trace. As nothing was unreadable and no
  // default was given, other targets stay off even for errors.
  auto f = Filter::parse("kovalta_radu::server");
  EXPECT_TRUE(f.enabled(Level::trace, "kovalta_radu::server::x"));
  EXPECT_FALSE(f.enabled(Level::error, "other"));
}

TEST(LogFilter, OffAndInvalidDirectives) {
  std::vector<std::string> invalid;
  // "off" is a valid default, so the three bad entries cause no fallback to info and max_level()
  // is empty. The refused entries come back as written and in order; an empty target, as in
  // "=info", is one of them.
  auto f = Filter::parse("off,bogus=loud,=info,x y", &invalid);
  EXPECT_FALSE(f.enabled(Level::error, "a"));
  EXPECT_FALSE(f.max_level().has_value());
  EXPECT_THAT(invalid, ElementsAre("bogus=loud", "=info", "x y"));
}

// What cannot be read falls back to the default level instead of turning every line off;
// what was read still applies, and a default that was given is kept.
TEST(LogFilter, UnreadableTextFallsBackToTheDefaultLevel) {
  struct Case {
    std::string spec;
    bool fallback;
  };
  // The last two rows mark the limits of the fallback. With "warn,what=ever" a default was given,
  // so the bad entry changes nothing; "kovalta_radu::x=debug" has no default but is fully
  // readable, so it is taken at its word and other targets stay off.
  for (const Case& c : std::vector<Case>{{"garbage!", true},
                                         {"very verbose", true},
                                         {"=debug", true},
                                         {" , ", true},
                                         {"kovalta_radu::x=debug,what=ever", true},
                                         {"warn,what=ever", false},
                                         {"kovalta_radu::x=debug", false}}) {
    SCOPED_TRACE(c.spec);
    std::vector<std::string> invalid;
    auto f = Filter::parse(c.spec, &invalid);
    EXPECT_EQ(f.default_is_fallback(), c.fallback);
    // Rows without a fallback have different levels for "other", so their behaviour is checked one
    // by one after the loop.
    if (c.fallback) {
      EXPECT_TRUE(f.enabled(Level::info, "other"));
      EXPECT_FALSE(f.enabled(Level::debug, "other"));
    }
  }
  // The readable part survives next to a bad entry: x and the targets below it still log at debug,
  // while the fallback covers the others.
  auto f = Filter::parse("kovalta_radu::x=debug,what=ever");
  EXPECT_TRUE(f.enabled(Level::debug, "kovalta_radu::x::y"));
  EXPECT_FALSE(Filter::parse("warn,what=ever").enabled(Level::info, "other"));
  EXPECT_FALSE(Filter::parse("kovalta_radu::x=debug").enabled(Level::error, "other"));
}

// Case is ignored both for a bare level and after a target. The level parser also takes "warning"
// for warn, and it answers an unknown word with no value instead of a default.
TEST(LogFilter, LevelsAreCaseInsensitive) {
  EXPECT_TRUE(Filter::parse("DEBUG").enabled(Level::debug, "a"));
  EXPECT_TRUE(Filter::parse("a=Warn").enabled(Level::warn, "a"));
  EXPECT_EQ(parse_level("warning"), Level::warn);
  EXPECT_EQ(parse_level("loud"), std::nullopt);
}

// Outside text in a field (a 1 MB unique id, an id tag) is cut at the cap on a character
// boundary, marked with "…", in event fields and span fields alike; short texts and the
// other kinds of values stay as they are.
TEST(LogCap, TextFieldsOverTheCapAreCutAndMarked) {
  // 1 << 20 is 1,048,576 bytes, used both as an event field and as a span field so that both paths
  // to the output are capped.
  const std::string huge(1 << 20, 'x');
  // "é" is two bytes: the cap falls inside one, so the cut backs off to its start.
  const std::string accents = std::string(encoding::kMaxLoggedTextBytes - 1, 'a') + "é" + std::string(10, 'b');
  Capture capture;
  Span span("ocpp_msg", {{"cp", "CP1"}, {"unique_id", huge}});
  // The number and the short text go along to show that only texts over the cap change.
  info(span, kTarget, "Received CallResult", {{"message_id", huge}, {"id_tag", accents}, {"n", 7}, {"short", "ok"}});
  auto events = capture.events();
  ASSERT_EQ(events.size(), 1u);
  // The mark comes on top of the cap: the kept text fills it exactly, and the three bytes of "…"
  // make the result longer than kMaxLoggedTextBytes. A buffer or column sized to the cap alone
  // would be too small.
  const std::string cut_x = std::string(encoding::kMaxLoggedTextBytes, 'x') + "…";
  EXPECT_EQ(events[0].field("message_id"), cut_x);
  // One byte less than the cap is kept, because the last byte allowed would have been the first
  // half of "é". The whole character is dropped, along with the b's after it.
  EXPECT_EQ(events[0].field("id_tag"), std::string(encoding::kMaxLoggedTextBytes - 1, 'a') + "…");
  EXPECT_EQ(events[0].field("n"), "7");
  EXPECT_EQ(events[0].field("short"), "ok");
  EXPECT_EQ(events[0].span_field("unique_id"), cut_x);
  EXPECT_EQ(events[0].span_field("cp"), "CP1");
  // The helper, called directly, gives the same result as the logged fields.
  EXPECT_EQ(encoding::capped_text(huge), cut_x);
  EXPECT_EQ(encoding::capped_text("short"), "short");
}

// Every line written is valid UTF-8 (the JSON form stays valid JSON), whatever bytes a
// request target or header put into its message, fields or spans.
TEST(LogFormat, LinesAreValidUtf8) {
  Span span("request", {{"uri", "/api/v1/transactions/\xFF"}});
  // Each byte that cannot belong to a character gets its own replacement mark, so FF FE becomes
  // two. The valid "é" in the next field must come through untouched.
  std::vector<Field> fields{{"path", "/ocpp/CP\xFF\xFE"}, {"ok", "é"}};
  // C3 opens a two-byte character that never continues, so a text cut off in the middle of a
  // character is covered too, as one replacement mark.
  EventView event{Level::info, kTarget, "handshake path: /ocpp/\xC3", fields, span.data(), fixed_time()};
  EXPECT_EQ(format_text(event, {.timestamp = false}),
            "INFO request{uri=/api/v1/transactions/\uFFFD}: kovalta_radu::test: handshake path: "
            "/ocpp/\uFFFD path=/ocpp/CP\uFFFD\uFFFD ok=é");
  const std::string json = format_json(event);
  EXPECT_THAT(json, ::testing::HasSubstr(R"("message":"handshake path: /ocpp/)"
                                         "\uFFFD"
                                         R"(")"));
  EXPECT_THAT(json, ::testing::HasSubstr(R"("path":"/ocpp/CP)"
                                         "\uFFFD\uFFFD"
                                         R"(")"));
  EXPECT_THAT(json, ::testing::HasSubstr(R"("uri":"/api/v1/transactions/)"
                                         "\uFFFD"
                                         R"(")"));
}

// Inside a scope, an event without a span gets the scope's; an event in a span of the
// scope's own chain (the connection's, while one of its messages is handled) keeps it
// as it is; an unrelated span is put inside the scope's.
TEST(LogSpanScope, AmbientSpanAndTheEventsOwn) {
  const Span conn("ws_connection", {{"charge_point_id", "CP1"}});
  // msg is a child of conn, while other belongs to neither. The three kinds of event below depend
  // on exactly this relation.
  const Span msg = conn.child("ocpp_msg", {{"unique_id", "42"}});
  const Span other("job", {{"n", 1}});
  Capture capture;
  {
    const SpanScope scope(msg);
    info(kTarget, "bare");
    // conn is an ancestor of the scope's span, so the line shows conn alone; adding the scope
    // would claim a message the event did not name.
    info(conn, kTarget, "outer");
    // This span already descends from the scope's span, so the chain is not written a second time
    // in front of it.
    info(msg.child("inner", {}), kTarget, "inner");
    // The job span has no link to the scope, so the scope's chain is put before it and the line
    // still tells which message was being handled.
    info(other, kTarget, "other");
  }
  // The scope ended with the block above, so a bare event has no span again.
  info(kTarget, "after");
  EXPECT_THAT(
      capture.lines(),
      ElementsAre("INFO ws_connection{charge_point_id=CP1}:ocpp_msg{unique_id=42}: kovalta_radu::test: bare",
                  "INFO ws_connection{charge_point_id=CP1}: kovalta_radu::test: outer",
                  "INFO ws_connection{charge_point_id=CP1}:ocpp_msg{unique_id=42}:inner{}: kovalta_radu::test: inner",
                  "INFO ws_connection{charge_point_id=CP1}:ocpp_msg{unique_id=42}:job{n=1}: kovalta_radu::test: other",
                  "INFO kovalta_radu::test: after"));
}

// Captured lines carry no timestamp and no level padding, which is why they can be compared whole
// without fixing the clock.
TEST(LogCapture, RecordsExactLinesInOrder) {
  Capture capture;
  info(kTarget, "first", {{"n", 1}});
  warn(kTarget, "second");
  Span span("ws_connection", {{"charge_point_id", "CP1"}});
  error(span, kTarget, "third", {{"reason", "pong timeout"}});
  EXPECT_THAT(capture.lines(), ElementsAre("INFO kovalta_radu::test: first n=1", "WARN kovalta_radu::test: second",
                                           "ERROR ws_connection{charge_point_id=CP1}: kovalta_radu::test: third "
                                           "reason=\"pong timeout\""));
  auto events = capture.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].level, Level::info);
  EXPECT_EQ(events[0].target, kTarget);
  EXPECT_EQ(events[0].field("n"), "1");
  // A field that was not logged gives no value, which keeps it apart from one logged as an empty
  // text.
  EXPECT_EQ(events[0].field("missing"), std::nullopt);
  EXPECT_EQ(events[2].span_field("charge_point_id"), "CP1");
  ASSERT_EQ(events[2].spans.size(), 1u);
  EXPECT_EQ(events[2].spans[0].name, "ws_connection");
}

TEST(LogCapture, LevelAndTargetPrefixLimitWhatIsRecorded) {
  // A capture can be narrowed by level and by target prefix. Of the three events below, the first
  // fails on level and the second on target; the third passes because kovalta_radu::a::x lies
  // under the prefix.
  Capture capture(Level::info, "kovalta_radu::a");
  debug("kovalta_radu::a", "too verbose");
  info("kovalta_radu::b", "other target");
  info("kovalta_radu::a::x", "kept");
  EXPECT_THAT(capture.messages(), ElementsAre("kept"));
  // enabled() follows the same limits as the recording, so callers can ask it before building an
  // expensive message.
  EXPECT_FALSE(enabled(Level::debug, "kovalta_radu::a"));
  EXPECT_TRUE(enabled(Level::info, "kovalta_radu::a::y"));
}

TEST(LogCapture, NothingRecordedAfterDestructionOrBeforeCreation) {
  // No capture exists yet, and an event is not held back for a later one, so this text must not
  // show up below.
  info(kTarget, "before");
  Capture capture;
  {
    // Captures nest without hiding each other: "both" reaches the inner and the outer one, and
    // destroying the inner one leaves the outer recording.
    Capture inner;
    info(kTarget, "both");
    EXPECT_THAT(inner.messages(), ElementsAre("both"));
  }
  info(kTarget, "outer only");
  EXPECT_THAT(capture.messages(), ElementsAre("both", "outer only"));
  capture.clear();
  EXPECT_EQ(capture.size(), 0u);
}

TEST(LogCapture, FieldKinds) {
  Capture capture;
  std::string owned = "temporary";
  // Covers the kinds of value a field accepts. The last string is a temporary that dies with this
  // statement, so its text can be read afterwards only because the capture keeps its own copy.
  info(kTarget, "kinds",
       {{"i", -7},
        {"u", 7u},
        {"b", false},
        {"d", 0.25},
        {"s", owned},
        {"sv", std::string_view("v")},
        {"tmp", std::string("made")}});
  // at() throws when nothing was recorded, so a lost event fails the test instead of reading past
  // the end.
  auto e = capture.events().at(0);
  // The expected values name their 64-bit type: a plain int is stored as signed and 7u as
  // unsigned, not merged into one number kind.
  EXPECT_EQ(e.fields.at(0).value, OwnedValue(std::int64_t{-7}));
  EXPECT_EQ(e.fields.at(1).value, OwnedValue(std::uint64_t{7}));
  EXPECT_EQ(e.fields.at(2).value, OwnedValue(false));
  EXPECT_EQ(e.fields.at(3).value, OwnedValue(0.25));
  EXPECT_EQ(e.field("s"), "temporary");
  EXPECT_EQ(e.field("tmp"), "made");
}

TEST(LogCapture, LoggerCarriesTargetAndSpanAcrossThreads) {
  Capture capture;
  Logger logger(kTarget, Span("ws_connection", {{"charge_point_id", "CP9"}}));
  // The lambda holds its own copy of the logger and makes the child span on the new thread. The
  // capture on the main thread still records the line, so neither the span nor the recording
  // depends on thread-local state.
  std::thread t([logger] { logger.child("ocpp_msg", {{"unique_id", "1"}}).info("inside"); });
  // Joining before the next event fixes the order of the two lines compared below.
  t.join();
  logger.debug("outside");
  EXPECT_THAT(capture.lines(), ElementsAre("INFO ws_connection{charge_point_id=CP9}:ocpp_msg{unique_id=1}: "
                                           "kovalta_radu::test: inside",
                                           "DEBUG ws_connection{charge_point_id=CP9}: kovalta_radu::test: outside"));
}

TEST(LogCapture, ConcurrentEmittersAllRecorded) {
  Capture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      // Four threads with 250 events each make 1000. The order between threads is left open, so
      // only the number is checked.
      for (int i = 0; i < 250; ++i) info(kTarget, "x", {{"t", t}, {"i", i}});
    });
  }
  for (auto& t : threads) t.join();
  // The wait is bounded, so a lost event fails here after a second instead of hanging. The exact
  // size below then rules out events recorded twice.
  EXPECT_TRUE(capture.wait_for(1000, std::chrono::seconds(1)));
  EXPECT_EQ(capture.size(), 1000u);
}

// The process-wide output is installed once per process, so these run in child processes.
TEST(LogInstallDeathTest, InstallsOnceWithFilterFromEnvironment) {
  // With no filter in the options, RADU_LOG decides. The second install returns false and its
  // trace filter and JSON format have no effect: the one line is text and the trace event is
  // missing. The pattern is anchored at both ends, so any extra line would fail it.
  EXPECT_EXIT(
      {
        ::setenv("RADU_LOG", "debug,kovalta_radu::server=off", 1);
        bool first = install({.filter = std::nullopt, .format = Format::text, .stream = Stream::stderr_stream});
        bool second = install({.filter = "trace", .format = Format::json, .stream = Stream::stderr_stream});
        debug(kTarget, "visible debug", {{"first", first}, {"second", second}});
        trace(kTarget, "hidden trace");
        error("kovalta_radu::server", "hidden error");
        flush();
        std::exit(installed() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "^[0-9T:.Z-]+ DEBUG kovalta_radu::test: visible debug first=true second=false\n$");
}

TEST(LogInstallDeathTest, DefaultFilterIsInfoAndJsonFormatWorks) {
  // The child inherits the parent's environment, so the variable is removed first; otherwise a
  // RADU_LOG set by whoever runs the tests would replace the default.
  EXPECT_EXIT(
      {
        ::unsetenv("RADU_LOG");
        install({.filter = std::nullopt, .format = Format::json, .stream = Stream::stderr_stream});
        debug(kTarget, "hidden");
        info(kTarget, "shown", {{"n", 1}});
        flush();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^\\{\"timestamp\":\"[0-9T:.Z-]+\",\"level\":\"INFO\",\"fields\":\\{\"message\":"
      "\"shown\",\"n\":1\\},\"target\":\"kovalta_radu::test\"\\}\n$");
}

// A RADU_LOG that cannot be read logs as with none (info), and says what was ignored.
TEST(LogInstallDeathTest, UnreadableFilterFallsBackToInfo) {
  // Both notices are written ahead of the first log line: one names the refused directive, the
  // other says which default took its place.
  EXPECT_EXIT(
      {
        ::setenv("RADU_LOG", "loud!", 1);
        install({.filter = std::nullopt, .format = Format::text, .stream = Stream::stderr_stream});
        debug(kTarget, "hidden");
        info(kTarget, "shown");
        flush();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^RADU_LOG: ignoring invalid directive 'loud!'\n"
      "RADU_LOG: no valid default level given, using 'info' for every other target\n"
      "[0-9T:.Z-]+  INFO kovalta_radu::test: shown\n$");
}

TEST(LogInstallDeathTest, InvalidDirectivesAreReported) {
  // A filter given in the options is reported under the same RADU_LOG prefix as one from the
  // environment. The pattern is not anchored, so it only asks that the notice appears.
  EXPECT_EXIT(
      {
        install({.filter = "info,what=ever", .format = Format::text, .stream = Stream::stderr_stream});
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "RADU_LOG: ignoring invalid directive 'what=ever'");
}

}  // namespace
}  // namespace radu::log
