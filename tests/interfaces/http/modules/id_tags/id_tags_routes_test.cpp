// The ID tag routes over the real server (the clock of the writes is the test's).
#include <gtest/gtest.h>

#include "../resource_fixture.hpp"
#include "interfaces/http/modules/id_tags/handlers.hpp"

namespace radu::http::testing {
namespace {

using http_verb::verb;
namespace tags = modules::id_tags;

// Passes the address of the shared clock, so when a test advances `resource_clock()` the running
// routes see the new time in their next write.
void id_tag_routes(RouteTable& table, const ModuleContext& context) {
  tags::add_routes(table, context,
                   std::make_shared<const tags::IdTagsState>(tags::IdTagsState{
                       std::make_shared<const db::IdTagAdmin>(context.inputs.db), &resource_clock()}));
}

// The stored form of a tag created at the test's "now" (2025-03-07T12:00:00Z).
std::string tag_json(const std::string& id, const std::string& status = "Accepted", const std::string& more = "") {
  return R"({"id_tag":")" + id + R"(","parent_id_tag":null,"status":")" + status +
         R"(","user_id":null,"name":null,"expiry_date":null,"max_active_transactions":null,"is_active":true,)"
         R"("created_at":"2025-03-07T12:00:00+00:00","updated_at":"2025-03-07T12:00:00+00:00","last_used_at":null})" +
         more;
}

// Each test starts with a server that has the ID tag routes alone, and with no tags stored.
class IdTagRoutes : public ResourceFixture {
 protected:
  void SetUp() override { start_resources({&id_tag_routes}); }

  Reply create(const std::string& body) { return call(verb::post, "/api/v1/id-tags", body); }
  // A tag row with its own creation time (for list order).
  void stored(const std::string& id, const std::string& created, const std::string& status, bool active) {
    // Goes around the routes, which would stamp the row with the test clock; here both times are
    // the given one.
    sql("INSERT INTO id_tags (id_tag, status, is_active, created_at, updated_at) VALUES (?, ?, ?, ?, ?)",
        {db::Value(id), db::Value(status), db::Value(active), db::Value(created), db::Value(created)});
  }
};

TEST_F(IdTagRoutes, CreateAndRead) {
  // An empty table has zero pages, not one, while the page number is still 1.
  EXPECT_EQ(get_as_admin("/api/v1/id-tags").body, R"({"items":[],"total":0,"page":1,"limit":20,"total_pages":0})");

  auto created = create(R"({"id_tag":"TAG1"})");
  EXPECT_EQ(created.status, 201u);
  EXPECT_EQ(created.body, R"({"success":true,"data":)" + tag_json("TAG1") + "}");
  EXPECT_EQ(get_as_admin("/api/v1/id-tags/TAG1").body, R"({"success":true,"data":)" + tag_json("TAG1") + "}");
  // The second creation asks for another status, yet it is refused instead of updating the stored
  // tag.
  auto dup = create(R"({"id_tag":"TAG1","status":"Blocked"})");
  EXPECT_EQ(dup.status, 409u);
  EXPECT_EQ(dup.body, R"({"success":false,"data":null,"error":"IdTag already exists"})");
  // Tag ids are compared with their case, unlike status names.
  auto other_case = get_as_admin("/api/v1/id-tags/tag1");
  EXPECT_EQ(other_case.status, 404u);
  EXPECT_EQ(other_case.body, R"({"success":false,"data":null,"error":"IdTag not found"})");

  struct Case {
    std::string body;
    unsigned status;
    std::string stored;  // the answer's data, or the error text
  };
  // A single blank is a valid id and only the empty text is refused. An expected text that ends in
  // "…" is compared up to that mark, for messages whose rest is not fixed here.
  const std::vector<Case> cases = {
      {R"({"id_tag":""})", 400, "IdTag value cannot be empty"},
      {R"({"id_tag":" "})", 201, tag_json(" ")},
      {R"({"id_tag":"B","status":"BLOCKED"})", 201, tag_json("B", "Blocked")},
      {R"({"id_tag":"C","status":"concurrenttx"})", 201, tag_json("C", "ConcurrentTx")},
      {R"({"id_tag":"U","status":"Unknown"})", 400,
       "Invalid status: 'Unknown' (expected Accepted, Blocked, Expired, Invalid or ConcurrentTx)"},
      {R"({"id_tag":"E","status":""})", 400,
       "Invalid status: '' (expected Accepted, Blocked, Expired, Invalid or ConcurrentTx)"},
      {R"({"id_tag":"D","expiry_date":"2030-01-01"})", 400, "Invalid expiry_date: …"},
      {R"({"id_tag":"P","parent_id_tag":"NOPE"})", 500, "…"},
  };
  for (const auto& c : cases) {
    auto r = create(c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    if (c.status == 201) {
      EXPECT_EQ(r.body, R"({"success":true,"data":)" + c.stored + "}") << c.body;
    } else if (c.stored.ends_with("…")) {
      // The mark is one character but three bytes in UTF-8, so three are cut. "Invalid
      // expiry_date: …" leaves "Invalid expiry_date: "; a lone "…" leaves nothing, so just the
      // start of the envelope is compared.
      const std::string head = R"({"success":false,"data":null,"error":")" + c.stored.substr(0, c.stored.size() - 3);
      EXPECT_TRUE(r.body.starts_with(head)) << c.body << ": " << r.body;
    } else {
      EXPECT_EQ(r.body, R"({"success":false,"data":null,"error":")" + c.stored + R"("})") << c.body;
    }
  }
  EXPECT_EQ(get_as_admin("/api/v1/id-tags/U").status, 404u);  // nothing stored by a refusal
  EXPECT_EQ(get_as_admin("/api/v1/id-tags/P").status, 404u);

  // The expiry is answered in UTC, so 10:00 at +02:00 comes back as 08:00. A negative transaction
  // limit is stored as it was sent.
  auto full = create(R"({"id_tag":"F","expiry_date":"2030-01-01T10:00:00+02:00","max_active_transactions":-5,)"
                     R"("name":"Fleet","parent_id_tag":"TAG1"})");
  EXPECT_EQ(full.status, 201u);
  EXPECT_NE(full.body.find(R"("parent_id_tag":"TAG1")"), std::string::npos);
  EXPECT_NE(full.body.find(R"("expiry_date":"2030-01-01T08:00:00+00:00","max_active_transactions":-5)"),
            std::string::npos)
      << full.body;
  // An explicit null is not the same as a missing status: leaving the member out gives Accepted,
  // while null fails in reading the body, with a plain text answer instead of the envelope.
  auto null_status = create(R"({"id_tag":"N","status":null})");
  EXPECT_EQ(null_status.status, 422u);
  EXPECT_TRUE(null_status.body.starts_with("Failed to deserialize the JSON body into the target type: "))
      << null_status.body;
  // Sent with the token alone: without a JSON content type the body is not accepted.
  EXPECT_EQ(send(verb::post, "/api/v1/id-tags", R"({"id_tag":"X"})", {{"Authorization", token_}}).status, 415u);
}

TEST_F(IdTagRoutes, UpdateDeleteBlockUnblock) {
  // The parent has to exist first, since a tag that refers to an unknown parent can't be created.
  ASSERT_EQ(create(R"({"id_tag":"PARENT"})").status, 201u);
  ASSERT_EQ(
      create(R"({"id_tag":"T","name":"Card","parent_id_tag":"PARENT","expiry_date":"2031-01-01T00:00:00Z"})").status,
      201u);
  // Moves the clock from 12:00:00 to 12:01:30, so the creation time and the update time can be
  // told apart below.
  resource_clock().advance(std::chrono::seconds(90));

  // An empty update changes no member but still moves `updated_at`.
  auto touched = call(verb::put, "/api/v1/id-tags/T", "{}");
  EXPECT_EQ(touched.status, 200u);
  EXPECT_NE(touched.body.find(R"("name":"Card","expiry_date":"2031-01-01T00:00:00+00:00")"), std::string::npos);
  EXPECT_NE(touched.body.find(R"("created_at":"2025-03-07T12:00:00+00:00","updated_at":"2025-03-07T12:01:30+00:00")"),
            std::string::npos)
      << touched.body;

  // A null name means "not given", so "Card" stays. The status is stored under its proper
  // spelling, and the flag set to false here is still checked after the block further down.
  auto off = call(verb::put, "/api/v1/id-tags/T", R"({"name":null,"is_active":false,"status":"expired"})");
  EXPECT_NE(off.body.find(R"("status":"Expired","user_id":null,"name":"Card")"), std::string::npos) << off.body;
  EXPECT_NE(off.body.find(R"("is_active":false)"), std::string::npos);
  auto bad_expiry = call(verb::put, "/api/v1/id-tags/T", R"({"expiry_date":"soon"})");
  EXPECT_EQ(bad_expiry.status, 400u);
  EXPECT_TRUE(bad_expiry.body.starts_with(R"({"success":false,"data":null,"error":"Invalid expiry_date: )"));
  EXPECT_NE(get_as_admin("/api/v1/id-tags/T").body.find(R"("expiry_date":"2031-01-01T00:00:00+00:00")"),
            std::string::npos);  // the refused update left the date
  // Only the empty text clears the expiry; a blank one is unreadable like any other.
  EXPECT_EQ(call(verb::put, "/api/v1/id-tags/T", R"({"expiry_date":" "})").status, 400u);
  auto cleared = call(verb::put, "/api/v1/id-tags/T", R"({"expiry_date":""})");
  EXPECT_EQ(cleared.status, 200u) << cleared.body;
  EXPECT_NE(cleared.body.find(R"("expiry_date":null)"), std::string::npos) << cleared.body;
  EXPECT_NE(get_as_admin("/api/v1/id-tags/T").body.find(R"("expiry_date":null)"), std::string::npos);
  // Puts the date back, so the check after the unblock can show that it is kept.
  ASSERT_EQ(call(verb::put, "/api/v1/id-tags/T", R"({"expiry_date":"2031-01-01T00:00:00Z"})").status, 200u);

  EXPECT_EQ(call(verb::put, "/api/v1/id-tags/NOPE", "{}").body,
            R"({"success":false,"data":null,"error":"IdTag not found"})");
  // The body is read before the tag is looked up, so an unknown tag with unreadable JSON answers
  // 400, not 404.
  EXPECT_EQ(call(verb::put, "/api/v1/id-tags/NOPE", "not json").status, 400u);

  // The tag was Expired, not Blocked: unblocking sets Accepted whatever the status was, and leaves
  // the expiry date alone.
  auto unblocked = call(verb::post, "/api/v1/id-tags/T/unblock");
  EXPECT_NE(unblocked.body.find(R"("status":"Accepted")"), std::string::npos);
  EXPECT_NE(unblocked.body.find(R"("expiry_date":"2031-01-01T00:00:00+00:00")"), std::string::npos);
  auto blocked = call(verb::post, "/api/v1/id-tags/T/block");
  EXPECT_NE(blocked.body.find(R"("status":"Blocked")"), std::string::npos);
  EXPECT_NE(blocked.body.find(R"("is_active":false)"), std::string::npos);  // block leaves the flag
  EXPECT_EQ(call(verb::post, "/api/v1/id-tags/NOPE/block").status, 404u);

  auto removed = call(verb::delete_, "/api/v1/id-tags/PARENT");
  EXPECT_EQ(removed.status, 200u);
  EXPECT_EQ(removed.body, R"({"success":true,"data":null})");
  EXPECT_EQ(call(verb::delete_, "/api/v1/id-tags/PARENT").body,
            R"({"success":false,"data":null,"error":"IdTag not found"})");
  // Deleting the parent did not delete its child or get refused because of it; the child just lost
  // the reference.
  EXPECT_NE(get_as_admin("/api/v1/id-tags/T").body.find(R"("parent_id_tag":null)"), std::string::npos);
}

// A user id that names no user is the caller's mistake, named as such, whether it is
// the only bad reference or not; nothing is written. A real user's id is stored.
TEST_F(IdTagRoutes, AUserIdThatNamesNoUserIsRefusedNamingTheMember) {
  // The user must be in the table before a tag can name it. It is stored as inactive on purpose,
  // for the check further down.
  sql("INSERT INTO users (id, username, email, password_hash, role, is_active, created_at, updated_at) "
      "VALUES ('u-1', 'ann', 'ann@example.com', 'h', 'viewer', 0, '2025-01-01T00:00:00+00:00', "
      "'2025-01-01T00:00:00+00:00')");
  const std::string refused = R"({"success":false,"data":null,"error":"user_id does not name a user"})";
  // An unknown id, the right id in the wrong case, and an unknown id together with an unknown
  // parent. The parent alone would answer 500, so the last body shows that the user is reported
  // first.
  for (const char* body : {R"({"id_tag":"G","user_id":"ghost"})", R"({"id_tag":"G","user_id":"U-1"})",
                           R"({"id_tag":"G","user_id":"ghost","parent_id_tag":"NOPE"})"}) {
    auto r = create(body);
    EXPECT_EQ(r.status, 400u) << body;
    EXPECT_EQ(r.body, refused) << body;
  }
  EXPECT_EQ(get_as_admin("/api/v1/id-tags/G").status, 404u);

  auto owned = create(R"({"id_tag":"G","user_id":"u-1"})");  // an inactive user still owns tags
  EXPECT_EQ(owned.status, 201u) << owned.body;
  ASSERT_EQ(create(R"({"id_tag":"H"})").status, 201u);
  // The valid name in the same body must not be stored either; the read below compares the whole
  // tag to prove it.
  auto moved = call(verb::put, "/api/v1/id-tags/H", R"({"user_id":"ghost","name":"Fleet"})");
  EXPECT_EQ(moved.status, 400u);
  EXPECT_EQ(moved.body, refused);
  EXPECT_EQ(get_as_admin("/api/v1/id-tags/H").body, R"({"success":true,"data":)" + tag_json("H") + "}");
  auto given = call(verb::put, "/api/v1/id-tags/H", R"({"user_id":"u-1"})");
  EXPECT_EQ(given.status, 200u);
  EXPECT_NE(given.body.find(R"("user_id":"u-1")"), std::string::npos) << given.body;
  // An unknown tag is still 404, whatever user it names.
  EXPECT_EQ(call(verb::put, "/api/v1/id-tags/NOPE", R"({"user_id":"ghost"})").status, 404u);
}

TEST_F(IdTagRoutes, ListPagesAndFilters) {
  // The minute of creation is the number of the tag, so T44 is the newest and comes first. Every
  // fifth tag from T00 is Blocked, 9 in all, and every third from T00 is inactive, 15 in all.
  for (int i = 0; i < 45; ++i) {
    char created[64];
    std::snprintf(created, sizeof created, "2025-01-01T00:%02d:00+00:00", i);
    char id[16];
    std::snprintf(id, sizeof id, "T%02d", i);
    stored(id, created, i % 5 == 0 ? "Blocked" : "Accepted", i % 3 != 0);
  }
  // Collects the ids in the order of the answer. The marker is 10 characters long and each id has
  // 3. Its leading quote keeps "parent_id_tag" from matching.
  auto page_ids = [](const std::string& body) {
    std::vector<std::string> out;
    for (auto at = body.find(R"("id_tag":")"); at != std::string::npos; at = body.find(R"("id_tag":")", at + 1)) {
      out.push_back(body.substr(at + 10, 3));
    }
    return out;
  };
  struct Case {
    std::string query;
    std::string tail;  // total, page, limit, total_pages
    std::size_t items;
    std::string first;
  };
  // Page 3 of 20 holds the remaining 45 - 40 = 5 tags, from T04 down. Page 0 counts as 1, a page
  // size is brought into 1 to 100, and `limit` has no effect. Of the 9 blocked tags T00, T15 and
  // T30 are inactive, which leaves 6 for the combined filter.
  const std::vector<Case> cases = {
      {"", R"("total":45,"page":1,"limit":20,"total_pages":3})", 20, "T44"},
      {"?page=3&page_size=20", R"("total":45,"page":3,"limit":20,"total_pages":3})", 5, "T04"},
      {"?page=4", R"("total":45,"page":4,"limit":20,"total_pages":3})", 0, ""},
      {"?page=0&limit=5", R"("total":45,"page":1,"limit":20,"total_pages":3})", 20, "T44"},
      {"?page_size=0", R"("total":45,"page":1,"limit":1,"total_pages":45})", 1, "T44"},
      {"?page_size=500", R"("total":45,"page":1,"limit":100,"total_pages":1})", 45, "T44"},
      {"?status=blocked", R"("total":9,"page":1,"limit":20,"total_pages":1})", 9, "T40"},
      {"?status=BLOCKED&is_active=true", R"("total":6,"page":1,"limit":20,"total_pages":1})", 6, "T40"},
      {"?is_active=false", R"("total":15,"page":1,"limit":20,"total_pages":1})", 15, "T42"},
      {"?user_id=", R"("total":0,"page":1,"limit":20,"total_pages":0})", 0, ""},  // no user never matches
  };
  for (const auto& c : cases) {
    auto r = get_as_admin("/api/v1/id-tags" + c.query);
    EXPECT_EQ(r.status, 200u) << c.query;
    EXPECT_TRUE(r.body.starts_with(R"({"items":[)")) << c.query;
    EXPECT_TRUE(r.body.ends_with(c.tail)) << c.query << ": " << r.body.substr(r.body.size() - 80);
    const auto ids = page_ids(r.body);
    EXPECT_EQ(ids.size(), c.items) << c.query;
    // A page past the end has no first id to compare, and front() on an empty vector is undefined.
    if (!ids.empty()) {
      EXPECT_EQ(ids.front(), c.first) << c.query;
    }
  }
  // Values that can't be read as their type, and a parameter given twice, are refused while the
  // query is parsed, so the answer is plain text and not the envelope.
  for (const char* bad : {"?is_active=FALSE", "?page=-1", "?page=abc", "?page=", "?page=1&page=2"}) {
    auto r = get_as_admin(std::string("/api/v1/id-tags") + bad);
    EXPECT_EQ(r.status, 400u) << bad;
    EXPECT_TRUE(r.body.starts_with("Failed to deserialize query string")) << bad << ": " << r.body;
  }
  // The status is read as plain text first and checked afterwards, so this refusal does come in
  // the envelope.
  auto unknown_status = get_as_admin("/api/v1/id-tags?status=foo");
  EXPECT_EQ(unknown_status.status, 400u);
  // The text contains a closing parenthesis followed by a quote, which would end an ordinary raw
  // string; the x delimiter prevents that.
  EXPECT_EQ(unknown_status.body, R"x({"success":false,"data":null,"error":"Invalid status: 'foo' )x"
                                 R"x((expected Accepted, Blocked, Expired, Invalid or ConcurrentTx)"})x");
  // A stored status that names none: the read fails with the database layer's own text.
  sql("UPDATE id_tags SET status = 'Weird' WHERE id_tag = 'T44'");
  auto broken = get_as_admin("/api/v1/id-tags");
  EXPECT_EQ(broken.status, 500u);
  EXPECT_TRUE(broken.body.starts_with(R"({"success":false,"data":null,"error":")")) << broken.body;
  EXPECT_EQ(broken.body.find("Validation: "), std::string::npos) << broken.body;
}

// A storage failure, made by a trigger that refuses the route's write as a full disk
// would: 503 with the envelope and the database layer's own text, on every route that
// writes (each answered 500 for it before).
TEST_F(IdTagRoutes, AStorageFailureAnswers503WithTheDatabaseText) {
  // Created before any trigger exists, because the update, block and delete cases need a stored
  // tag.
  ASSERT_EQ(create(R"({"id_tag":"T"})").status, 201u);
  struct Case {
    std::string refuse;  // the trigger's event
    verb method;
    std::string target;
    std::string body;
  };
  // Blocking and unblocking are updates of the row, so the update trigger catches them as well.
  const std::vector<Case> cases = {
      {"INSERT ON id_tags", verb::post, "/api/v1/id-tags", R"({"id_tag":"NEW"})"},
      {"UPDATE ON id_tags", verb::put, "/api/v1/id-tags/T", R"({"name":"Card"})"},
      {"UPDATE ON id_tags", verb::post, "/api/v1/id-tags/T/block", ""},
      {"UPDATE ON id_tags", verb::post, "/api/v1/id-tags/T/unblock", ""},
      {"DELETE ON id_tags", verb::delete_, "/api/v1/id-tags/T", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // The trigger fires before the row is touched and aborts the statement. It lives for a single
    // request: were it left in place, creating the same name for the next case would fail.
    sql("CREATE TRIGGER refuse_id_tags BEFORE " + c.refuse +
        " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    const Reply r = call(c.method, c.target, c.body);
    sql("DROP TRIGGER refuse_id_tags");
    EXPECT_EQ(r.status, 503u) << r.body;
    EXPECT_TRUE(
        r.body.starts_with(R"({"success":false,"data":null,"error":"Execution Error: database or disk is full)"))
        << r.body;
  }
  // Nothing was written, and the routes answer as before once the storage takes writes.
  EXPECT_EQ(get_as_admin("/api/v1/id-tags/NEW").status, 404u);
  // The whole tag is compared, so a changed name, status or update time would show.
  EXPECT_EQ(get_as_admin("/api/v1/id-tags/T").body, R"({"success":true,"data":)" + tag_json("T") + "}");
  EXPECT_EQ(call(verb::delete_, "/api/v1/id-tags/T").status, 200u);
}

// Every member with a value other than its default, written by a creation or by an
// update, reads back as written: a member the conversions leave out answers its default.
TEST_F(IdTagRoutes, EveryMemberReadsBackAsWritten) {
  // The user and the parent tag must exist, or the references in `members` would be refused.
  sql("INSERT INTO users (id, username, email, password_hash, role, is_active, created_at, updated_at) "
      "VALUES ('u-1', 'ann', 'ann@example.com', 'h', 'viewer', 1, '2025-01-01T00:00:00+00:00', "
      "'2025-01-01T00:00:00+00:00')");
  ASSERT_EQ(create(R"({"id_tag":"PARENT"})").status, 201u);
  // Leaves out `is_active`, which both tags get through the update in the loop.
  const std::string members = R"("parent_id_tag":"PARENT","status":"Blocked","user_id":"u-1","name":"Fleet card",)"
                              R"("expiry_date":"2031-02-03T04:05:06Z","max_active_transactions":3)";
  ASSERT_EQ(create(R"({"id_tag":"BY-CREATE",)" + members + "}").status, 201u);
  ASSERT_EQ(create(R"({"id_tag":"BY-UPDATE"})").status, 201u);
  resource_clock().advance(std::chrono::seconds(90));
  for (const char* id : {"BY-CREATE", "BY-UPDATE"}) {
    const std::string target = std::string("/api/v1/id-tags/") + id;
    // BY-CREATE is sent the flag alone, so its other members can only come from its creation.
    // BY-UPDATE was created bare and gets everything here, so a member lost on either path shows
    // up.
    const std::string body = std::string(id) == "BY-UPDATE" ? "{" + members + R"(,"is_active":false})"
                                                            : std::string(R"({"is_active":false})");
    auto updated = call(verb::put, target, body);
    ASSERT_EQ(updated.status, 200u) << id << ": " << updated.body;
    // The request bodies here don't carry a time of last use, so it is written straight into the
    // row, after the update and before the read.
    sql("UPDATE id_tags SET last_used_at = '2025-03-07T11:00:00+00:00' WHERE id_tag = ?", {db::Value(id)});
    // One exact text serves both tags: the two ways of writing must end in the same stored values,
    // with the creation at 12:00:00 and the update 90 seconds later.
    EXPECT_EQ(get_as_admin(target).body,
              R"({"success":true,"data":{"id_tag":")" + std::string(id) +
                  R"(","parent_id_tag":"PARENT","status":"Blocked","user_id":"u-1","name":"Fleet card",)"
                  R"("expiry_date":"2031-02-03T04:05:06+00:00","max_active_transactions":3,"is_active":false,)"
                  R"("created_at":"2025-03-07T12:00:00+00:00","updated_at":"2025-03-07T12:01:30+00:00",)"
                  R"("last_used_at":"2025-03-07T11:00:00+00:00"}})")
        << id;
  }
}

}  // namespace
}  // namespace radu::http::testing
