// The typed-record reader with the two records of the performance-batch endpoints (the
// same shapes as the program's), over arbitrary bodies. The first byte of the input picks
// the record. A record that reads must hold what the plain JSON reader finds in the same
// body; an error must lie inside the text.
#include "platform/json/record_reader.h"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "platform/json/reader.h"

namespace {

using namespace quarn::json;

void batch_expecting(std::string& message) { message += "struct PerfBatchRequest"; }
void native_expecting(std::string& message) { message += "struct PerfBatchNativeRequest"; }

void check_error(const Error& error, std::string_view body) {
  FUZZ_CHECK(!error.message.empty());
  FUZZ_CHECK(error.line >= 1 && error.column <= body.size());
}

void check_batch(std::string_view body) {
  std::vector<std::string> commands;
  const RecordShape shape{batch_expecting,
                          {{"commands", [&](Cursor& c) { return read_string_list(c, commands); }}}};
  const std::optional<Error> error = read_record(body, shape);
  if (error) return check_error(*error, body);

  const ReadResult plain = read_first_value(body);
  if (!plain) return;  // a skipped member nested deeper than the plain reader allows
  const nlohmann::json& list = plain->is_object() ? plain->at("commands") : plain->at(0);
  FUZZ_CHECK(plain->is_object() || plain->size() == 1);
  FUZZ_CHECK(list.is_array() && list.size() == commands.size());
  for (std::size_t i = 0; i < commands.size(); ++i)
    FUZZ_CHECK(list[i].is_string() && list[i].get<std::string>() == commands[i]);
}

void check_native(std::string_view body) {
  std::uint64_t count = 0, batch_size = 0;
  const RecordShape shape{native_expecting,
                          {{"count", [&](Cursor& c) { return read_u64(c, count); }},
                           {"batch_size", [&](Cursor& c) { return read_u64(c, batch_size); }}}};
  const std::optional<Error> error = read_record(body, shape);
  if (error) return check_error(*error, body);

  const ReadResult plain = read_first_value(body);
  if (!plain) return;
  const bool object = plain->is_object();
  FUZZ_CHECK(object || plain->size() == 2);
  const nlohmann::json& c = object ? plain->at("count") : plain->at(0);
  const nlohmann::json& b = object ? plain->at("batch_size") : plain->at(1);
  FUZZ_CHECK(c.is_number_unsigned() && c.get<std::uint64_t>() == count);
  FUZZ_CHECK(b.is_number_unsigned() && b.get<std::uint64_t>() == batch_size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1)
    check_native(body);
  else
    check_batch(body);
  return 0;
}
