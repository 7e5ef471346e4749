#pragma once
// JSON text for scripts. Every object the program prints carries
// "schema": 1 first; a field whose value is not known is left out rather than
// given as 0, false or "". The fields of each object are listed in the
// manual page flash-update-cli(1).

#include <cstdint>
#include <string>
#include <string_view>

namespace flash::cli {

inline constexpr int kJsonSchema = 1;

// A JSON string literal of text: quotes, backslashes and control characters
// escaped; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(std::string_view text);

// One JSON object, its fields in the order added.
class JsonObject {
 public:
  // A top-level object: "schema": 1 comes first.
  static JsonObject WithSchema();

  JsonObject& Text(std::string_view key, std::string_view value);
  // Left out when value is empty (not known).
  JsonObject& TextIfKnown(std::string_view key, std::string_view value);
  JsonObject& Number(std::string_view key, std::int64_t value);
  JsonObject& Flag(std::string_view key, bool value);
  // value: JSON text of its own (an object or an array).
  JsonObject& Raw(std::string_view key, std::string_view value);

  std::string Close() const { return text_ + "}"; }

 private:
  void Key(std::string_view key);
  std::string text_ = "{";
};

}  // namespace flash::cli
