/*
 * Tests the two pure functions of the bridge, so no engine or session is needed. Snapshot
 * sequences go through piece() with the same bookkeeping as in answer(), first from a table of
 * chosen cases and then from generated text. The last test maps platform errors to the server's
 * failures.
 */
#include "completion/model_bridge.h"

#include <gtest/gtest.h>

namespace completion {
namespace {

namespace lm = platform::language_model;

TEST(Pieces, FollowTheSnapshotSequence) {
  struct Case {
    const char* name;
    std::vector<std::string> snapshots;
    // Equal snapshots add no element, while a shorter revision adds an empty one. From "Hello" to
    // "Help me" the first 5 of 7 characters are skipped, leaving "me"; from "Hello" to "Hi" the
    // skip is capped at 2, leaving "".
    std::vector<std::string> pieces;
  } cases[] = {
      {"growing", {"H", "He", "Hello"}, {"H", "e", "llo"}},
      {"a repeat gives nothing", {"Hello", "Hello"}, {"Hello"}},
      {"a revision skips the old length", {"Hello", "Help me"}, {"Hello", "me"}},
      {"a shorter revision gives the empty piece", {"Hello", "Hi"}, {"Hello", ""}},
      // Appended text is the piece even when it only joins the last character.
      {"a combining accent joins the last character",
       {"Cafe", "Cafe\xCC\x81"},
       {"Cafe", "\xCC\x81"}},
      {"the second half of a flag",
       {"\xF0\x9F\x87\xAB", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"},
       {"\xF0\x9F\x87\xAB", "\xF0\x9F\x87\xB7"}},
      {"after a flag",
       {"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7!"},
       {"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", "!"}},
      {"a virama, then the consonant it joins",
       {"\xE0\xA4\xB8", "\xE0\xA4\xB8\xE0\xA5\x8D", "\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4"},
       {"\xE0\xA4\xB8", "\xE0\xA5\x8D", "\xE0\xA4\xA4"}},
      {"a family joined part by part",
       {"\xF0\x9F\x91\xA8", "\xF0\x9F\x91\xA8\xE2\x80\x8D",
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"},
       {"\xF0\x9F\x91\xA8", "\xE2\x80\x8D", "\xF0\x9F\x91\xA9"}},
      {"a revision that also joins the last character",
       {"Cafe", "Cafe\xCC\x81 ok", "Cafe\xCC\x81 no"},
       {"Cafe", "\xCC\x81 ok", ""}},
      {"no snapshot", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts empty, so the first snapshot comes out whole.
    std::string previous;
    std::vector<std::string> pieces;
    for (const auto& content : c.snapshots) {
      if (auto p = piece(previous, content)) pieces.push_back(*p);
      // Updated even when no piece came out or the text was revised: the next piece is measured
      // against the last snapshot, not against what was handed out.
      previous = content;
    }
    EXPECT_EQ(pieces, c.pieces);
  }
}

// However the fragments combine into characters, appended bytes must come out unchanged. Counting
// characters would lose an accent that joins the letter before it.
TEST(Pieces, AreExactlyWhatWasAppended) {
  // Fragments that join what comes before them, or not: accents, regional
  // indicators, zero-width joiners, skin tones, Hangul jamo, CR LF.
  const std::vector<std::string> fragments = {"a",
                                              " ",
                                              "e",
                                              "\xCC\x81",
                                              "\xF0\x9F\x87\xAB",
                                              "\xF0\x9F\x87\xB7",
                                              "\xE2\x80\x8D",
                                              "\xF0\x9F\x91\xA8",
                                              "\xF0\x9F\x8F\xBD",
                                              "\xE1\x84\x80",
                                              "\xE1\x85\xA1",
                                              "\r",
                                              "\n",
                                              "\xE0\xA4\x95",
                                              "\xE0\xA5\x8D",
                                              "\xEF\xB8\x8F",
                                              "x\xCC\x81\xCC\x82"};
  // A fixed seed gives the same sequences on every run, so a failure can be repeated.
  std::uint32_t seed = 12345;
  // Unsigned arithmetic wraps at 32 bits, which is well defined and part of the generator.
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int sequence = 0; sequence < 300; ++sequence) {
    std::string previous;
    std::string pieces;
    for (int step = 0; step < 12; ++step) {
      std::string added;
      // One to three fragments, none of them empty, so the snapshot always grows and piece() must
      // return a value.
      for (std::uint32_t n = next() % 3 + 1; n > 0; --n)
        added += fragments[next() % fragments.size()];
      std::string content = previous + added;
      auto p = piece(previous, content);
      // An empty optional is unequal to the string and ends the test here, before it could be
      // dereferenced below.
      ASSERT_EQ(p, added) << "after \"" << previous << "\" came \"" << content << "\"";
      pieces += *p;
      previous = content;
    }
    // Without revisions, the pieces put together are the last snapshot.
    EXPECT_EQ(pieces, previous);
  }
}

TEST(ModelFailures, MapGenerationErrors) {
  using Case = lm::GenerationError::Case;
  struct Row {
    Case kind;
    ModelFailure failure;
  } rows[] = {
      {Case::exceededContextWindowSize,
       ModelFailure::failed("too_long", "the conversation is too long for Apple Intelligence")},
      {Case::assetsUnavailable, ModelFailure::unavailable(Availability::modelNotReady)},
      {Case::guardrailViolation,
       ModelFailure::failed("guardrail", "Apple Intelligence declined to answer")},
      {Case::unsupportedLanguageOrLocale,
       ModelFailure::failed("unsupported_language",
                            "Apple Intelligence does not speak this language")},
      {Case::rateLimited, ModelFailure::failed("busy", "Apple Intelligence is busy")},
      {Case::concurrentRequests, ModelFailure::failed("busy", "Apple Intelligence is busy")},
      {Case::other, ModelFailure::failed("failed", "what the engine said")},
  };
  for (const auto& r : rows) {
    // Each error carries the same description, but only the kind "other" passes it on as the
    // message; the other rows show that it is dropped there.
    EXPECT_EQ(modelFailure({r.kind, "what the engine said"}), r.failure);
  }
}

}  // namespace
}  // namespace completion
