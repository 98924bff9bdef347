#pragma once
// Reading a few parts of a JSON text without building the document: the
// common frame of an event reader that keeps some values and passes over the
// rest.
//
// readSelected() feeds nlohmann's parser events to a Selector, which says
// what each value is to it and keeps what it wants. The frame does the rest:
// it tracks the containers the selector has entered and passes over every
// other container, with all it holds, by counting depth alone, so that a part
// the selector has no use for costs neither memory nor a call.
//
// A Selector provides:
//   Slot                  what a value is to the selector, by where it stands
//   Frame                 what the selector keeps for a container it enters
//   bool acceptsTop(JsonKind)            false refuses the text as a whole
//   Slot topSlot()
//   Slot memberSlot(Frame&, std::string& key)  for the value under `key`
//                                          of an object entered (the key may
//                                          be moved from)
//   Slot elementSlot(Frame&)              for the next element of an array entered
//   void scalar(Frame* parent, Slot, T&& value)   T one of: std::nullptr_t,
//                                          bool, the three number types,
//                                          std::string& (may be moved from)
//   std::optional<Frame> open(Frame* parent, Slot, JsonKind)  for an object
//                                          or an array: a frame enters it,
//                                          none passes over it
// `parent` is the innermost container entered, null for the top-level value.
// The selector sees the values of a container only while it is entered, in
// the text's order, and a repeated key once per occurrence.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json.h"

namespace platform::json {

enum class JsonKind { null, boolean, number, string, object, array };

namespace detail {

template <class Selector>
class Selection {
 public:
  using number_integer_t = Value::number_integer_t;
  using number_unsigned_t = Value::number_unsigned_t;
  using number_float_t = Value::number_float_t;
  using string_t = Value::string_t;
  using binary_t = Value::binary_t;
  using Slot = typename Selector::Slot;
  using Frame = typename Selector::Frame;

  explicit Selection(Selector& selector) : selector_(selector) {}

  bool null() { return scalar(JsonKind::null, nullptr); }
  bool boolean(bool v) { return scalar(JsonKind::boolean, v); }
  bool number_integer(number_integer_t v) { return scalar(JsonKind::number, v); }
  bool number_unsigned(number_unsigned_t v) { return scalar(JsonKind::number, v); }
  bool number_float(number_float_t v, const string_t&) { return scalar(JsonKind::number, v); }
  bool string(string_t& v) { return scalar(JsonKind::string, v); }
  bool binary(binary_t&) { return scalar(JsonKind::null, nullptr); }  // never in JSON text

  bool start_object(std::size_t) { return open(JsonKind::object); }
  bool start_array(std::size_t) { return open(JsonKind::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& k) {
    if (!skipped_.inside()) next_ = selector_.memberSlot(entered_.back().frame, k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  struct Entered {
    Frame frame;
    bool object;
  };

  Frame* parent() { return entered_.empty() ? nullptr : &entered_.back().frame; }

  // What the value that comes now is to the selector.
  Slot slot() {
    if (entered_.empty()) return selector_.topSlot();
    Entered& top = entered_.back();
    return top.object ? next_ : selector_.elementSlot(top.frame);
  }

  template <class T>
  bool scalar(JsonKind kind, T&& value) {
    if (skipped_.inside()) return true;
    if (entered_.empty() && !selector_.acceptsTop(kind)) return false;
    selector_.scalar(parent(), slot(), std::forward<T>(value));
    return true;
  }

  bool open(JsonKind kind) {
    if (skipped_.opens()) return true;
    if (entered_.empty() && !selector_.acceptsTop(kind)) return false;
    if (auto frame = selector_.open(parent(), slot(), kind)) {
      entered_.push_back({std::move(*frame), kind == JsonKind::object});
    } else {
      skipped_.begin();
    }
    return true;
  }

  bool close() {
    if (!skipped_.closes()) entered_.pop_back();
    return true;
  }

  Selector& selector_;
  std::vector<Entered> entered_;
  Slot next_{};
  SkippedContainer skipped_;
};

}  // namespace detail

// Reads `text` into `selector`. False when `text` is not one JSON value
// (malformed, something after it, or a NUL byte anywhere, which nlohmann's
// parser would take for the end of its input) or the selector refuses its
// top-level value; what the selector kept until then is left to it.
template <class Selector>
bool readSelected(std::string_view text, Selector& selector) {
  if (text.find('\0') != std::string_view::npos) return false;
  detail::Selection<Selector> events(selector);
  return Value::sax_parse(text.begin(), text.end(), &events);
}

}  // namespace platform::json
