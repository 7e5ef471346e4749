/*
 * Builds JSON text by hand. JsonString escapes bytes into a quoted literal, passing whole UTF-8
 * sequences through and turning any other high byte into U+FFFD. JsonObject appends fields to a
 * string that begins with an open brace, and only Close adds the closing one.
 */
#include "cli/json_text.h"

#include <cstdio>

namespace flash::cli {
namespace {

// The length of the UTF-8 sequence that starts at text[i], 0 when it is not one.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  const auto byte = static_cast<unsigned char>(text[i]);
  std::size_t length = 0;
  // C0, C1 and bytes above F4 count as no lead byte, so each such byte becomes U+FFFD.
  if (byte >= 0xC2 && byte <= 0xDF) length = 2;
  else if (byte >= 0xE0 && byte <= 0xEF) length = 3;
  else if (byte >= 0xF0 && byte <= 0xF4) length = 4;
  // A sequence cut off by the end of the text is not one, so its lead byte becomes U+FFFD and each
  // byte after it is judged on its own.
  if (length == 0 || i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string json = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': json += "\\\""; continue;
      case '\\': json += "\\\\"; continue;
      case '\r': json += "\\r"; continue;
      case '\n': json += "\\n"; continue;
      case '\t': json += "\\t"; continue;
      default: break;
    }
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      json += escaped;
    } else if (byte < 0x80) {
      json.push_back(c);
    } else if (const std::size_t length = Utf8Length(text, i); length > 0) {
      json.append(text.substr(i, length));
      // This skips the continuation bytes; the loop's own increment moves past the lead byte.
      i += length - 1;
    } else {
      json += "\\ufffd";
    }
  }
  return json + "\"";
}

JsonObject JsonObject::WithSchema() {
  JsonObject object;
  object.Number("schema", kJsonSchema);
  return object;
}

void JsonObject::Key(std::string_view key) {
  // A size above 1 means a field already follows the open brace, so a comma is needed first.
  if (text_.size() > 1) text_ += ',';
  text_ += JsonString(key);
  text_ += ':';
}

JsonObject& JsonObject::Text(std::string_view key, std::string_view value) {
  Key(key);
  text_ += JsonString(value);
  return *this;
}

JsonObject& JsonObject::TextIfKnown(std::string_view key, std::string_view value) {
  return value.empty() ? *this : Text(key, value);
}

JsonObject& JsonObject::Number(std::string_view key, std::int64_t value) {
  Key(key);
  text_ += std::to_string(value);
  return *this;
}

JsonObject& JsonObject::Flag(std::string_view key, bool value) {
  Key(key);
  text_ += value ? "true" : "false";
  return *this;
}

JsonObject& JsonObject::Raw(std::string_view key, std::string_view value) {
  Key(key);
  text_ += value;
  return *this;
}

}  // namespace flash::cli
