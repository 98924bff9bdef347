/*
 * Feeds bytes to an EventStream in pieces and compares the events that come out, in order. The
 * cuts fall inside field names and between CR and LF, because the stream has to carry its state
 * from one read to the next.
 */
#include "platform/language_model/event_stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform::language_model {
namespace {

TEST(EventStream, CutsEventsWhereverTheBytesBreak) {
  struct Case {
    const char* name;
    // Each string is one feed() call. In the CR LF row, the LF that opens the second and third
    // reads is swallowed as the other half of the CR before it, not taken for a blank line.
    std::vector<std::string> feeds;
    std::vector<std::string> events;  // "!" in front marks an error field
  } cases[] = {
      {"line feeds", {"data: a\n\ndata: b\n\n"}, {"a", "b"}},
      {"carriage return and line feed split between reads",
       {"data: a\r", "\n\r", "\ndata: b\r\n\r\n"},
       {"a", "b"}},
      {"bare carriage returns", {"data: a\r\rdata: b\r\r"}, {"a", "b"}},
      {"split inside the field name", {"da", "ta: {\"x\"", ":1}\n", "\n"}, {"{\"x\":1}"}},
      {"several data lines join with line feeds", {"data: a\ndata:b\n\n"}, {"a\nb"}},
      {"comments, other fields and blank lines alone",
       {": ping\n\nevent: x\nid: 3\n\n\ndata: a\n\n"},
       {"a"}},
      {"only one blank after the colon is dropped", {"data:  a\n\n"}, {" a"}},
      {"an error field", {"error: {\"message\":\"m\"}\n\n"}, {"!{\"message\":\"m\"}"}},
      {"an event left open at the end is never delivered", {"data: a\n\ndata: b\n"}, {"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EventStream stream;
    std::vector<std::string> seen;
    for (const auto& f : c.feeds) {
      EXPECT_TRUE(stream.feed(f, [&](const Event& e) {
        seen.push_back((e.error ? "!" : "") + e.data);
        return true;
      }));
    }
    EXPECT_EQ(seen, c.events);
  }
}

TEST(EventStream, StopsWhenTheReaderSaysSo) {
  EventStream stream;
  int calls = 0;
  // The first call makes calls 1, and 1 > 5 is false, so feed() stops at event a and b is not
  // delivered.
  EXPECT_FALSE(stream.feed("data: a\n\ndata: b\n\n", [&](const Event&) { return ++calls > 5; }));
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace platform::language_model
