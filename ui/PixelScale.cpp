#include "ui/PixelScale.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace ui {
namespace {

// What of source pixel `first` + k result pixel `at` covers, in 1/out of a
// source pixel: over one axis, result pixel `at` spans the source from
// at * in / out to (at + 1) * in / out; scaled by `out`, from at * in to
// (at + 1) * in, and source pixel i from i * out to (i + 1) * out. All in
// whole numbers: the weights of a result pixel add up to `in` exactly.
struct Span {
  int first = 0;
  std::vector<std::int64_t> weights;
};

std::vector<Span> spansOf(int in, int out) {
  std::vector<Span> spans(static_cast<std::size_t>(out));
  for (int at = 0; at < out; ++at) {
    const std::int64_t from = static_cast<std::int64_t>(at) * in;
    const std::int64_t to = from + in;
    Span& span = spans[static_cast<std::size_t>(at)];
    span.first = static_cast<int>(from / out);
    for (std::int64_t i = span.first; i * out < to; ++i) {
      const std::int64_t start = std::max(from, i * out);
      const std::int64_t end = std::min(to, (i + 1) * out);
      span.weights.push_back(end - start);
    }
  }
  return spans;
}

}  // namespace

PixelImage scaledByCoverage(const PixelImage& picture, int width, int height) {
  if (width == picture.width && height == picture.height) return picture;
  PixelImage out(width, height);
  if (picture.width <= 0 || picture.height <= 0 || width <= 0 || height <= 0) return out;
  const std::vector<Span> columns = spansOf(picture.width, width);
  const std::vector<Span> rows = spansOf(picture.height, height);
  // Each result pixel weighs its source pixels by the area it covers of them,
  // which adds up to the source's width times its height.
  const std::int64_t whole = static_cast<std::int64_t>(picture.width) * picture.height;
  for (int y = 0; y < height; ++y) {
    const Span& row = rows[static_cast<std::size_t>(y)];
    for (int x = 0; x < width; ++x) {
      const Span& column = columns[static_cast<std::size_t>(x)];
      std::array<std::int64_t, 4> sum{};  // A, R, G, B
      for (std::size_t j = 0; j < row.weights.size(); ++j) {
        for (std::size_t i = 0; i < column.weights.size(); ++i) {
          const std::int64_t w = row.weights[j] * column.weights[i];
          const std::uint32_t p =
              picture.at(column.first + static_cast<int>(i), row.first + static_cast<int>(j));
          for (int c = 0; c < 4; ++c)
            sum[static_cast<std::size_t>(c)] += w * ((p >> (24 - 8 * c)) & 0xFF);
        }
      }
      std::uint32_t result = 0;
      for (int c = 0; c < 4; ++c) {
        // Rounded to the nearest level.
        const auto level =
            static_cast<std::uint32_t>((sum[static_cast<std::size_t>(c)] + whole / 2) / whole);
        result |= level << (24 - 8 * c);
      }
      out.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                 static_cast<std::size_t>(x)] = result;
    }
  }
  return out;
}

}  // namespace ui
