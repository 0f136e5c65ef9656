// The build-time checks that a record's members each reach its tables and conversions:
// each holds for a complete table and fails for the misses a new member can make.
#include "shared/utils/record_fields.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "shared/utils/member_map.hpp"

namespace radu::utils {
namespace {

struct Inner {
  int a = 0;
  int b = 0;
};

struct Row {
  std::string id;
  std::optional<std::string> vendor;
  std::string status;
};

struct Record {
  std::string id;
  std::optional<std::string> vendor;
  std::vector<Inner> parts;
  Inner totals;
  std::uint8_t flags = 0;
};

// Record with one member more, as a new member first lands in the record alone.
struct RecordPlus {
  std::string id;
  std::optional<std::string> vendor;
  std::vector<Inner> parts;
  Inner totals;
  std::uint8_t flags = 0;
  std::optional<std::string> site_name;
};

enum class RowColumn : std::uint8_t { Id, Vendor, Status };
enum class ShortColumn : std::uint8_t { Id, Vendor };
enum class SwappedColumn : std::uint8_t { Id, Status, Vendor };
enum class LongColumn : std::uint8_t { Id, Vendor, Status, SiteName };

constexpr std::array<std::string_view, 3> kRowColumns = {"id", "vendor", "status"};

TEST(RecordFields, CountsEachMemberOnceWhateverItsType) {
  static_assert(field_count<Row>() == 3);
  static_assert(field_count<Record>() == 5);  // a nested record is one member
  static_assert(field_count<RecordPlus>() == 6);
  static_assert(field_count<Inner>() == 2);
  SUCCEED();
}

TEST(RecordFields, AMemberMapNamesEachMemberOfItsRecordOnce) {
  constexpr auto map = member_map(member_pair(&Row::id, &Record::id), member_pair(&Row::vendor, &Record::vendor));
  constexpr auto written = std::make_tuple(&Record::parts, &Record::totals, &Record::flags);
  static_assert(names_each_member_once<Record, Side::B>(map, written));
  // A member added to the record and named nowhere.
  constexpr auto map_plus =
      member_map(member_pair(&Row::id, &RecordPlus::id), member_pair(&Row::vendor, &RecordPlus::vendor));
  EXPECT_FALSE((names_each_member_once<RecordPlus, Side::B>(
      map_plus, std::make_tuple(&RecordPlus::parts, &RecordPlus::totals, &RecordPlus::flags))));
  EXPECT_TRUE((names_each_member_once<RecordPlus, Side::B>(
      map_plus, std::make_tuple(&RecordPlus::parts, &RecordPlus::totals, &RecordPlus::flags, &RecordPlus::site_name))));
  // Named twice: paired and written, or written twice.
  EXPECT_FALSE((names_each_member_once<Record, Side::B>(
      map, std::make_tuple(&Record::vendor, &Record::parts, &Record::totals, &Record::flags))));
  EXPECT_FALSE(
      (names_each_member_once<Record, Side::B>(map, std::make_tuple(&Record::parts, &Record::parts, &Record::totals))));
  // The other side of the map is another record.
  EXPECT_FALSE((names_each_member_once<Record, Side::A>(map, written)));
  EXPECT_TRUE((names_each_member_once<Row, Side::A>(map, std::make_tuple(&Row::status))));
}

TEST(RecordFields, ATableNamesEveryFieldOnce) {
  EXPECT_TRUE(names_every_field<Row>(std::make_tuple(&Row::id, &Row::vendor, &Row::status)));
  EXPECT_FALSE(names_every_field<Row>(std::make_tuple(&Row::id, &Row::vendor)));
  EXPECT_FALSE(names_every_field<Row>(std::make_tuple(&Row::id, &Row::vendor, &Row::vendor)));
  EXPECT_FALSE(each_member_once(std::make_tuple(&Row::id, &Row::id)));
}

TEST(RecordFields, AColumnEnumerationSpellsItsColumnsInOrder) {
  static_assert(enumerator_name<RowColumn::Status>() == "Status");
  static_assert(enumerator_name<static_cast<RowColumn>(3)>().empty());
  EXPECT_TRUE(enumerators_spell<RowColumn>(kRowColumns));
  EXPECT_FALSE(enumerators_spell<ShortColumn>(kRowColumns));    // a column without its value
  EXPECT_FALSE(enumerators_spell<LongColumn>(kRowColumns));     // a value without its column
  EXPECT_FALSE(enumerators_spell<SwappedColumn>(kRowColumns));  // out of order
  constexpr std::array<std::string_view, 4> with_site = {"id", "vendor", "status", "site_name"};
  EXPECT_TRUE(enumerators_spell<LongColumn>(with_site));
  constexpr std::array<std::string_view, 4> misspelt = {"id", "vendor", "status", "site_names"};
  EXPECT_FALSE(enumerators_spell<LongColumn>(misspelt));
}

}  // namespace
}  // namespace radu::utils
