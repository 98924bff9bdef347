#pragma once
// The rectangle that the PDF renderer, the text recogniser and their callers
// pass between them; each says in which units and which way up.

namespace platform::image {

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// `inner`, given relative to `outer` (0 to 1 across it, the same way up), in
// the units and space that `outer` is given in.
constexpr Rect within(const Rect& outer, const Rect& inner) {
  return {.x = outer.x + inner.x * outer.width,
          .y = outer.y + inner.y * outer.height,
          .width = inner.width * outer.width,
          .height = inner.height * outer.height};
}

}  // namespace platform::image
