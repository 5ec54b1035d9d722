// Any stored text: the reader answers a record that keeps every rule, or nothing, and never
// crashes. What it answers writes back to a text that reads as the same record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "brenk/signin/record.h"

using namespace brenk::signin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto record = shared_record_from_json(text);
  if (!record) return 0;
  const auto again = new_shared_record(record->user_id, record->refresh_token);
  if (record->v != 1 || !again) std::abort();
  if (shared_record_from_json(shared_record_to_json(*record)) != record) std::abort();
  return 0;
}
