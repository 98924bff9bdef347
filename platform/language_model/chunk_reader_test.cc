/*
 * Checks what is kept of a streamed chunk by giving whole JSON texts to readChunk and comparing
 * the entire result. The rows cover ordinary chunks, values of an unexpected kind, repeated
 * members, and texts refused as a whole. Repeats matter because the reader fills the chunk as it
 * goes and has to undo what an earlier occurrence left there.
 */
#include "platform/language_model/chunk_reader.h"

#include <gtest/gtest.h>

namespace platform::language_model {
namespace {

using Choices = Chunk::Choices;
using Content = Chunk::Content;

TEST(ReadChunk, KeepsWhatTheSessionUses) {
  struct Row {
    const char* name;
    // Becomes a string_view that ends at the first NUL, so a text with a NUL inside cannot be a
    // row; it is checked after the loop with an explicit length.
    const char* data;
    // None means the text is refused. Chunk's comparison covers every field, so those a row leaves
    // out are checked to have kept their defaults.
    std::optional<Chunk> chunk;
  } rows[] = {
      {"a content delta", R"({"id":"x","choices":[{"index":0,"delta":{"content":"Hi"}}]})",
       Chunk{.choices = Choices::array,
             .hasChoice = true,
             .deltaIsObject = true,
             .content = Content::text,
             .text = "Hi"}},
      {"a finish reason and an empty delta", R"({"choices":[{"delta":{},"finish_reason":"stop"}]})",
       Chunk{.choices = Choices::array,
             .hasChoice = true,
             .deltaIsObject = true,
             .finishReason = "stop"}},
      {"a usage report", R"({"choices":[],"usage":{"total_tokens":3}})",
       Chunk{.choices = Choices::array}},
      {"no choices at all", R"({"object":"x"})", Chunk{}},
      {"an error member, whatever its value", R"({"error":null,"choices":"no"})",
       Chunk{.error = true, .choices = Choices::notArray}},
      {"an error inside a choice is not the chunk's",
       R"({"choices":[{"error":1,"delta":{"content":null}}]})",
       Chunk{.choices = Choices::array,
             .hasChoice = true,
             .deltaIsObject = true,
             .content = Content::null}},
      // The first element that is an object is the choice; later ones are
      // not looked at.
      {"elements before and after the first object",
       R"({"choices":[7,[{"delta":{"content":"no"}}],{"delta":{"content":7}},{"delta":{"content":"b"}}]})",
       Chunk{.choices = Choices::array,
             .hasChoice = true,
             .deltaIsObject = true,
             .content = Content::other}},
      {"a delta that is not an object", R"({"choices":[{"delta":"a","finish_reason":7}]})",
       Chunk{.choices = Choices::array, .hasChoice = true}},
      // A repeated member counts with its last value, and nothing of the
      // earlier one remains.
      {"repeated choices",
       R"({"choices":[{"delta":{"content":"a"},"finish_reason":"stop"}],"choices":[1]})",
       Chunk{.choices = Choices::array}},
      {"repeated delta and content",
       R"({"choices":[{"delta":{"content":"a"},"delta":{"content":"b","content":null}}]})",
       Chunk{.choices = Choices::array,
             .hasChoice = true,
             .deltaIsObject = true,
             .content = Content::null}},
      {"repeated finish reason", R"({"choices":[{"finish_reason":"stop","finish_reason":null}]})",
       Chunk{.choices = Choices::array, .hasChoice = true}},
      {"not an object", R"([{"choices":[]}])", std::nullopt},
      {"a string", R"("x")", std::nullopt},
      {"malformed", R"({"choices":[)", std::nullopt},
      {"something after the object", R"({} {})", std::nullopt},
      {"invalid UTF-8 in a string", "{\"choices\":[{\"delta\":{\"content\":\"\xff\"}}]}",
       std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // In the row with elements around the first object, 7 and the nested array leave hasChoice
    // false, so the search goes on; the third element sets it, and the fourth is then passed over.
    // Its content 7 is neither null nor a string, hence Content::other with empty text.
    EXPECT_EQ(readChunk(r.data), r.chunk);
  }
  // A NUL byte ends nothing early: the text is not JSON.
  EXPECT_EQ(readChunk(std::string_view("{}\0{", 4)), std::nullopt);
}

}  // namespace
}  // namespace platform::language_model
