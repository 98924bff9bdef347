/*
 * Turns JSON values into compact text and text back into values. Writing walks the value
 * recursively and appends to one string that is passed down by reference; the first failure ends
 * the walk and is handed up through each level, and the text built so far is dropped at the top.
 * Strings and keys go through one path that checks the UTF-8 before escaping. Reading refuses some
 * input before parsing and some after it, and reports failures as text instead of throwing.
 */
#include "platform/json.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/text.h"

namespace platform::json {
namespace {

void appendEscaped(std::string& out, std::string_view s) {
  out += '"';
  // The bytes are taken as unsigned because, where char is signed, those of a multi-byte character
  // would be negative and pass the test for control characters below.
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '/':
        out += "\\/";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

std::expected<void, std::string> appendNumber(std::string& out, double d) {
  // This must come before dump(), which writes "null" for NaN and infinity instead of failing.
  if (!std::isfinite(d)) return std::unexpected("number is not finite");
  // Whole numbers are written without a fraction, as integers are.
  if (d == std::trunc(d) && std::fabs(d) < 1e15) {
    // The bound of 1e15 keeps the cast within long long. So 3.0 becomes "3" and -0.0 becomes "0",
    // while 2.5 goes on to dump().
    out += std::to_string(static_cast<long long>(d));
    return {};
  }
  out += Value(d).dump();
  return {};
}

// On failure `out` keeps what was appended before the bad value, so the caller must discard it.
std::expected<void, std::string> append(std::string& out, const Value& v, KeyOrder order) {
  switch (v.type()) {
    case Value::value_t::null:
      out += "null";
      return {};
    case Value::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return {};
    // Integers don't pass through double, which would round those beyond 2^53.
    case Value::value_t::number_integer:
      out += std::to_string(v.get<std::int64_t>());
      return {};
    case Value::value_t::number_unsigned:
      out += std::to_string(v.get<std::uint64_t>());
      return {};
    case Value::value_t::number_float:
      return appendNumber(out, v.get<double>());
    case Value::value_t::string: {
      if (!appendString(out, v.get_ref<const std::string&>())) {
        return std::unexpected("string is not valid UTF-8");
      }
      return {};
    }
    case Value::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ',';
        first = false;
        if (auto r = append(out, item, order); !r) return r;
      }
      out += ']';
      return {};
    }
    case Value::value_t::object: {
      // Pointers let the members be sorted without copying them or changing `v`, which is const.
      std::vector<const Value::object_t::value_type*> members;
      members.reserve(v.size());
      for (const auto& member : v.get_ref<const Value::object_t&>()) members.push_back(&member);
      if (order == KeyOrder::sorted) {
        // std::string compares bytes as unsigned, so "Z" comes before "a", and non-ASCII keys come
        // after all ASCII ones.
        std::stable_sort(members.begin(), members.end(),
                         [](auto* a, auto* b) { return a->first < b->first; });
      }
      out += '{';
      bool first = true;
      for (const auto* member : members) {
        if (!first) out += ',';
        first = false;
        if (!appendString(out, member->first)) return std::unexpected("key is not valid UTF-8");
        out += ':';
        if (auto r = append(out, member->second, order); !r) return r;
      }
      out += '}';
      return {};
    }
    case Value::value_t::binary:
    case Value::value_t::discarded:
      return std::unexpected("value has no JSON form");
  }
  return std::unexpected("value has no JSON form");
}

}  // namespace

bool appendString(std::string& out, std::string_view s) {
  // Checked before the opening quote is written, so that a refusal leaves `out` untouched.
  if (!text::isValidUtf8(s)) return false;
  appendEscaped(out, s);
  return true;
}

std::expected<std::string, std::string> write(const Value& value, KeyOrder order) {
  std::string out;
  if (auto r = append(out, value, order); !r) return std::unexpected(r.error());
  return out;
}

std::expected<Value, std::string> read(std::string_view text) {
  // nlohmann's reader takes a NUL byte for the end of its input, so a text
  // with one would be read only up to it. JSON has no place for a raw NUL,
  // not even inside a string.
  if (text.find('\0') != std::string_view::npos) {
    return std::unexpected("a NUL byte is not JSON");
  }
  Value value = Value::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    // Parse again with exceptions only to learn the reason; this is the rare path.
    try {
      Value ignored = Value::parse(text.begin(), text.end());
    } catch (const Value::exception& e) {
      return std::unexpected(std::string(e.what()));
    }
    return std::unexpected("malformed JSON");
  }
  // A text such as "3" parses well and is refused only here.
  if (!value.is_object() && !value.is_array()) {
    return std::unexpected("top-level value is not an object or an array");
  }
  return value;
}

}  // namespace platform::json
