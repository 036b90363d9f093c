// The embedded front end's lookup against plain libbrotli decoding of the same
// stream, and the cost of the first lookup in a fresh process.
//
// Prints, for "/index.html" and for the largest script of the table, the median
// time of a lookup with full decompression beside the median time of
// BrotliDecoderDecompress into a buffer allocated once, and their ratio (limit
// 1.2). Exits 1 when a ratio is over the limit.

#include <brotli/decode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "asset_tables/front_end.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double ratio_limit = 1.2;
constexpr int rounds = 41;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Median time per call of `work`, measured in batches of `batch` calls.
template <class Work>
double per_call(Work&& work, int batch) {
  auto start = Clock::now();
  for (int i = 0; i < batch; ++i) work();
  return micros(Clock::now() - start) / batch;
}

bool compare(const assets::AssetTable& table, std::string_view path) {
  auto stream = table.find(path);
  auto bytes = table.get(path);
  if (!stream || !bytes) {
    std::printf("%.*s: not in the table\n", static_cast<int>(path.size()), path.data());
    return false;
  }
  std::vector<std::uint8_t> buffer(bytes->size() + 1);
  auto plain = [&] {
    std::size_t size = buffer.size();
    auto result = BrotliDecoderDecompress(stream->size(), reinterpret_cast<const std::uint8_t*>(stream->data()), &size,
                                          buffer.data());
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != bytes->size()) std::abort();
  };
  std::size_t sink = 0;
  auto lookup = [&] { sink += table.get(path)->size(); };

  // About a millisecond per batch.
  double estimate = std::max(per_call(lookup, 10), 0.01);
  int batch = std::max(1, static_cast<int>(1000 / estimate));
  std::vector<double> ours, theirs;
  for (int r = 0; r < rounds; ++r) {
    ours.push_back(per_call(lookup, batch));
    theirs.push_back(per_call(plain, batch));
  }
  double a = median(ours), b = median(theirs), ratio = a / b;
  std::printf(
      "%.*s (%zu bytes, %zu stored): lookup+decompress %.2f us, plain libbrotli %.2f us, ratio %.3f (limit %.1f) %s\n",
      static_cast<int>(path.size()), path.data(), bytes->size(), stream->size(), a, b, ratio, ratio_limit,
      ratio <= ratio_limit ? "ok" : "OVER");
  return sink > 0 && ratio <= ratio_limit;
}

}  // namespace

int main() {
  // Nothing of the table, the decoder or the allocator has been touched yet:
  // the index is constant data, so the first find is the table's whole start-up cost.
  auto start = Clock::now();
  auto table = assets::front_end();
  auto index_stream = table.find("/index.html");
  double find_time = micros(Clock::now() - start);
  start = Clock::now();
  auto first = index_stream ? assets::decompress(*index_stream) : std::nullopt;
  double decode_time = micros(Clock::now() - start);
  std::printf(
      "first lookup of /index.html after start: find (hash, two reads) %.1f us, then decompress %.1f us "
      "(first use of libbrotli); %zu files, %zu bytes stored\n",
      find_time, decode_time, table.size(), table.blob().size());
  if (!first) return 1;

  std::string_view largest_script;
  std::size_t largest = 0;
  for (const auto& [path, stream] : table.list()) {
    if (!path.ends_with(".js")) continue;
    auto bytes = table.get(path);
    if (bytes && bytes->size() > largest) largest = bytes->size(), largest_script = path;
  }
  bool within = compare(table, "/index.html");
  if (!largest_script.empty()) within = compare(table, largest_script) && within;
  return within ? 0 : 1;
}
