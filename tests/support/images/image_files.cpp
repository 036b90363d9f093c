/*
 * Builds image files in memory for decoder tests: PNG, GIF, BMP, ICO, ICNS, SVG, baseline and
 * progressive JPEG, TIFF and WebP. put_be and put_le write integers in either byte order, and
 * put_chunk and put_segment frame PNG chunks and JPEG segments. deflated feeds zlib part by part,
 * so long bodies need not be held uncompressed. Several builders write a declared size apart from
 * the data that follows, so a small file can claim a huge image or end before its pixels do.
 */
#include "test_support/image_files.hpp"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "platform/image_encoders.hpp"

namespace test_support::images {

namespace {

// Writes the low `bytes` bytes of v, most significant first: put_be(out, 0x0102, 2) appends 01 02.
void put_be(std::string& out, std::uint32_t v, int bytes = 4) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

void put_le(std::string& out, std::uint32_t v, int bytes = 4) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

void put_chunk(std::string& out, const char* type, const std::string& data) {
  // The length counts the data only, while the CRC covers type and data: an empty IEND chunk is 4
  // + 4 + 4 = 12 bytes.
  put_be(out, static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  put_be(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// A zlib stream of the bytes `next(out)` appends, part by part, until it appends none.
std::string deflated(const std::function<void(std::string& out)>& next) {
  z_stream stream{};
  if (deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK) throw std::runtime_error("deflateInit failed");
  std::string packed;
  std::string part;
  char buffer[1 << 16];
  // An empty part ends the loop and is deflated with Z_FINISH. A buffer filled to its last byte
  // may leave output pending, so deflate repeats until room remains.
  for (bool last = false; !last;) {
    part.clear();
    next(part);
    last = part.empty();
    stream.next_in = reinterpret_cast<Bytef*>(part.data());
    stream.avail_in = static_cast<uInt>(part.size());
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
      packed.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  return packed;
}

std::string png_with_data(std::uint32_t width, std::uint32_t height, int colour_type, const std::string& packed) {
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string header;
  put_be(header, width);
  put_be(header, height);
  // Bit depth 8, the given colour type, then three zero header bytes. Nothing checks the declared
  // size against the data.
  header += std::string{8, static_cast<char>(colour_type), 0, 0, 0};
  put_chunk(out, "IHDR", header);
  put_chunk(out, "IDAT", packed);
  put_chunk(out, "IEND", "");
  return out;
}

}  // namespace

std::string png(std::uint32_t width, std::uint32_t height, int colour_type, const std::string& rows) {
  // Empty rows give an IDAT with no bytes at all, not an empty zlib stream.
  if (rows.empty()) return png_with_data(width, height, colour_type, "");
  // Rows go to zlib as they are, so each must already start with its filter byte. The buffer is
  // sized by compressBound and cut to what compress wrote.
  uLongf size = compressBound(rows.size());
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(rows.data()), rows.size());
  packed.resize(size);
  return png_with_data(width, height, colour_type, packed);
}

std::string png_of_rows(std::uint32_t width, std::uint32_t height,
                        const std::function<void(std::uint32_t y, std::string& out)>& row) {
  std::uint32_t y = 0;
  return png_with_data(width, height, 6, deflated([&](std::string& out) {
                         if (y < height) row(y++, out);
                       }));
}

std::string pattern_png(std::uint32_t side) {
  // "Sub" rows: after the first pixel each sample is the difference from the
  // pixel to its left, which the pattern keeps constant.
  std::string tail;
  for (std::uint32_t x = 1; x < side; ++x) tail += std::string{1, 0, 1, 0};
  return png_of_rows(side, side, [&](std::uint32_t y, std::string& out) {
    // For side 3, row 2 is filter 1, pixel (0,2,2,255), then two deltas, decoding to (1,2,3,255)
    // and (2,2,4,255). Samples wrap past 255 for sides above 256.
    out += std::string{1, 0, static_cast<char>(y), static_cast<char>(y), '\xff'};
    out += tail;
  });
}

std::string gif(std::uint16_t side, int frames) {
  std::string out = "GIF89a";
  // The screen and each frame declare side by side pixels, while every frame carries the same few
  // data bytes whatever side is.
  put_le(out, side, 2);
  put_le(out, side, 2);
  out += std::string{'\x80', 0, 0} + std::string(6, '\0');  // a two-colour table
  for (int i = 0; i < frames; ++i) {
    if (frames > 1) out += std::string{'!', '\xf9', 4, 0, 10, 0, 0, 0};  // shown for 0.1 s
    out += ',';
    put_le(out, 0, 4);
    put_le(out, side, 2);
    put_le(out, side, 2);
    out += std::string{0, 2} + "\x02\x4c\x01" + std::string{0};
  }
  return out + ";";
}

std::string checked_gif(std::uint16_t side, int frames) {
  std::string out = "GIF89a";
  put_le(out, side, 2);
  put_le(out, side, 2);
  out += std::string{'\x80', 0, 0} + std::string(3, '\0') + std::string(3, '\xff');  // black, white
  out += ',';
  put_le(out, 0, 4);
  put_le(out, side, 2);
  put_le(out, side, 2);
  out += std::string{0, 2};
  // Codes of three bits, least significant first: a clear code before every
  // two pixels keeps the code table from growing.
  std::string data;
  std::uint32_t bits = 0;
  int filled = 0;
  auto put_code = [&](std::uint32_t code) {
    bits |= code << filled;
    for (filled += 3; filled >= 8; filled -= 8, bits >>= 8) data += static_cast<char>(bits & 0xff);
  };
  // Widened first: 65535 times 65535 overflows an int.
  const std::uint32_t pixels = std::uint32_t{side} * side;
  for (std::uint32_t i = 0; i < pixels; ++i) {
    if (i % 2 == 0) put_code(4);
    // A checkerboard of colours 0 and 1. A 16 by 16 image takes 128 clear codes, 256 pixel codes
    // and the end code: 1155 bits or 145 bytes, one sub-block.
    put_code((i % side + i / side) % 2);
  }
  put_code(5);
  if (filled > 0) data += static_cast<char>(bits & 0xff);
  for (std::size_t at = 0; at < data.size(); at += 255) {
    const std::string block = data.substr(at, 255);
    out += static_cast<char>(block.size()) + block;
  }
  out += '\0';
  // Each further frame, shown for 0.1 s, is one pixel of data, ended early.
  std::string later = std::string{'!', '\xf9', 4, 0, 10, 0, 0, 0} + ',';
  put_le(later, 0, 4);
  put_le(later, side, 2);
  put_le(later, side, 2);
  later += std::string{0, 2} + "\x02\x4c\x01" + std::string{0};
  out.reserve(out.size() + later.size() * static_cast<std::size_t>(frames));
  for (int i = 1; i < frames; ++i) out += later;
  return out + ";";
}

std::string bmp(std::uint32_t side) {
  // Eight bits a pixel, run-length coded: runs of up to 255 pixels of the
  // first colour, each row ended by an end-of-line code, the last by the end of the bitmap.
  std::string rows;
  for (std::uint32_t y = 0; y < side; ++y) {
    // A run holds at most 255 pixels, so a row of 600 becomes runs of 255, 255 and 90, all in
    // colour 0.
    for (std::uint32_t left = side; left > 0; left -= std::min<std::uint32_t>(left, 255))
      rows += std::string{static_cast<char>(std::min<std::uint32_t>(left, 255)), 0};
    rows += std::string{0, y + 1 < side ? '\0' : '\1'};
  }
  const std::string palette = std::string{'\x55', '\x55', '\x55', 0, 0, 0, 0, 0};
  // Pixel data starts after the 14-byte file header, the 40-byte info header and the 8-byte
  // palette: 62.
  const std::uint32_t data_at = 14 + 40 + static_cast<std::uint32_t>(palette.size());
  std::string out = "BM";
  for (std::uint32_t v : {data_at + static_cast<std::uint32_t>(rows.size()), 0u, data_at, 40u, side, side}) put_le(out, v, 4);
  put_le(out, 1, 2);
  put_le(out, 8, 2);
  for (std::uint32_t v : {1u, static_cast<std::uint32_t>(rows.size()), 0u, 0u, 2u, 0u}) put_le(out, v, 4);
  return out + palette + rows;
}

namespace {
std::string ico_of(const std::string& entry) {
  std::string out;
  for (std::uint32_t v : {0u, 1u, 1u}) put_le(out, v, 2);  // reserved, icon, one entry
  out += std::string{0, 0, 0, 0};                          // 256 by 256, no palette
  put_le(out, 1, 2);
  put_le(out, 32, 2);
  // The entry's data size, then its offset, 22: the 6-byte header plus one 16-byte directory
  // entry.
  put_le(out, static_cast<std::uint32_t>(entry.size()));
  put_le(out, 22);
  return out + entry;
}
}  // namespace

std::string ico_of_bmp(std::uint32_t side, bool whole) {
  std::string entry;
  // The height counts the colour rows and the mask's.
  for (std::uint32_t v : {40u, side, 2 * side}) put_le(entry, v);
  put_le(entry, 1, 2);
  put_le(entry, 1, 2);  // a bit a pixel
  entry += std::string(24, '\0') + std::string{'\x55', '\x55', '\x55', 0, 0, 0, 0, 0};
  // The colour rows, then the mask's, each padded to whole words.
  const std::size_t row_bytes = (std::size_t{side} + 31) / 32 * 4;
  // Row bytes round side up to whole 32-bit words: 256 pixels give 32 bytes, and 16384 in all for
  // both sets of rows. Otherwise only 64 bytes follow, so the data ends early.
  entry += whole ? std::string(2 * row_bytes * side, '\0') : std::string(64, '\0');
  return ico_of(entry);
}

std::string ico_of_png(const std::string& png) { return ico_of(png); }

std::string icns(const std::string& type, const std::string& data) {
  std::string out = "icns";
  // The file length counts its own 8-byte header and the element's 8. The element's length counts
  // its header and data.
  put_be(out, static_cast<std::uint32_t>(16 + data.size()));
  out += type.substr(0, 4);
  put_be(out, static_cast<std::uint32_t>(8 + data.size()));
  return out + data;
}

std::string svg_blur(std::uint32_t side) {
  const std::string s = std::to_string(side);
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + s + "\" height=\"" + s +
         "\"><filter id=\"b\"><feGaussianBlur stdDeviation=\"99\"/></filter>"
         "<rect width=\"100%\" height=\"100%\" filter=\"url(#b)\"/></svg>";
}

std::string jpeg(std::uint16_t side) {
  std::vector<std::uint8_t> rgba(16 * 16 * 4, 0x80);
  // A real 16 by 16 grey JPEG at quality 90, whose frame size is then overwritten.
  auto encoded = platform::encode_jpeg(platform::Image::from_rgba(16, 16, std::move(rgba)), 90);
  if (!encoded) throw std::runtime_error("cannot encode a JPEG: " + encoded.error());
  std::string out(encoded->begin(), encoded->end());
  auto frame = out.find("\xff\xc0");
  auto scan = out.find("\xff\xda");
  if (frame == std::string::npos || scan == std::string::npos) throw std::runtime_error("no baseline frame");
  // Frame: marker, length, precision, then height and width.
  for (std::size_t at : {frame + 5, frame + 7}) {
    out[at] = static_cast<char>(side >> 8);
    out[at + 1] = static_cast<char>(side & 0xff);
  }
  // The data ends after a few blocks.
  const std::size_t data = scan + 2 + (static_cast<std::size_t>(static_cast<unsigned char>(out[scan + 2])) << 8 |
                                       static_cast<unsigned char>(out[scan + 3]));
  return out.substr(0, data + 40) + "\xff\xd9";
}

namespace {

void put_segment(std::string& out, unsigned char marker, const std::string& data) {
  out += '\xff';
  out += static_cast<char>(marker);
  put_be(out, static_cast<std::uint32_t>(data.size() + 2), 2);
  out += data;
}

// Entropy-coded bits, most significant first, with 0xFF bytes stuffed.
class BitWriter {
 public:
  void put(std::uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      byte_ = static_cast<unsigned char>(byte_ << 1 | ((value >> i) & 1));
      if (++filled_ == 8) flush_byte();
    }
  }
  std::string finish() {
    while (filled_ != 0) put(1, 1);
    return std::move(out_);
  }

 private:
  void flush_byte() {
    out_ += static_cast<char>(byte_);
    if (byte_ == 0xff) out_ += '\0';
    byte_ = 0;
    filled_ = 0;
  }
  std::string out_;
  unsigned char byte_ = 0;
  int filled_ = 0;
};

}  // namespace

std::string progressive_jpeg(std::uint16_t side, int ac_scans, std::uint16_t comment_bytes) {
  const std::uint32_t blocks = (std::uint32_t{side} / 8) * (side / 8);
  std::string out = "\xff\xd8";
  put_segment(out, 0xdb, std::string(1, '\0') + std::string(64, '\1'));
  std::string frame{8};
  put_be(frame, side, 2);
  put_be(frame, side, 2);
  frame += std::string{3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0};
  put_segment(out, 0xc2, frame);
  // Each table has one code, "0": DC difference 0, and a run of 2^14 and
  // more blocks without AC coefficients.
  put_segment(out, 0xc4, std::string{0x00, 1} + std::string(15, '\0') + std::string{0x00});
  put_segment(out, 0xc4, std::string{0x10, 1} + std::string(15, '\0') + std::string{'\xe0'});
  put_segment(out, 0xda, std::string{3, 1, 0, 2, 0, 3, 0, 0, 0, 0});
  BitWriter dc;
  // The DC scan gives each block of all three components one 1-bit code, 0. For a side of 1024
  // that is 3 times 16384, or 49152 bits, 6144 bytes.
  for (std::uint32_t i = 0; i < 3 * blocks; ++i) dc.put(0, 1);
  out += dc.finish();
  // Runs of 16384 to 32767 blocks, as even as they come.
  BitWriter ac;
  // Runs hold at most 32767 blocks. 65536 blocks need 3 runs of 21846, 21845 and 21845, each
  // written as 14 extra bits of run minus 16384.
  const std::uint32_t runs_count = (blocks + 32766) / 32767;
  for (std::uint32_t i = 0; i < runs_count; ++i) {
    ac.put(0, 1);
    ac.put(blocks / runs_count + (i < blocks % runs_count ? 1 : 0) - 16384, 14);
  }
  const std::string runs = ac.finish();
  // Every AC scan, of component 1 and coefficients 1 to 63, reuses the same runs, so the file
  // holds 1 + ac_scans scans. comment_bytes adds a comment segment before each one.
  for (int i = 0; i < ac_scans; ++i) {
    if (comment_bytes > 0) put_segment(out, 0xfe, std::string(comment_bytes, ' '));
    put_segment(out, 0xda, std::string{1, 1, 0, 1, 63, 0});
    out += runs;
  }
  return out + "\xff\xd9";
}

std::string tiff(std::uint32_t side, bool whole) {
  const std::uint64_t strip_bytes = std::uint64_t{side} * side * 3;
  std::string data;
  if (whole) {
    const std::string zeros(1 << 20, '\0');
    std::uint64_t left = strip_bytes;
    data = deflated([&](std::string& out) {
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
      out.append(zeros, 0, n);
      left -= n;
    });
  } else {
    // Otherwise 64 bytes stand for a strip whose declared byte count is the full side by side by
    // 3. The 259 entry is then 1 rather than the 8 used with deflated data.
    data = std::string(64, '\x40');
  }
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t value;
  };
  constexpr std::uint16_t short_type = 3, long_type = 4;
  const std::uint32_t entries = 10;
  // The directory's count, ten 12-byte entries and the next-directory offset put the sample sizes
  // at 8 + 2 + 120 + 4 = 134 and the data at 140.
  const std::uint32_t ifd = 8, samples_at = ifd + 2 + entries * 12 + 4, data_at = samples_at + 6;
  const Entry table[] = {
      {256, long_type, side},
      {257, long_type, side},
      {258, short_type, samples_at},  // three values, stored apart
      {259, short_type, whole ? 8u : 1u},
      {262, short_type, 2},
      {273, long_type, data_at},
      {277, short_type, 3},
      {278, long_type, side},
      {279, long_type, static_cast<std::uint32_t>(whole ? data.size() : strip_bytes)},
      {284, short_type, 1},
  };
  std::string out = "II";
  put_le(out, 42, 2);
  put_le(out, ifd);
  put_le(out, entries, 2);
  for (const auto& e : table) {
    put_le(out, e.tag, 2);
    put_le(out, e.type, 2);
    // Entry 258 has three values, so its field holds the offset of the three 8s written after the
    // directory. Each other field holds its value itself, a short one in its low two bytes.
    put_le(out, e.tag == 258 ? 3 : 1);
    put_le(out, e.value);
  }
  put_le(out, 0);
  for (int i = 0; i < 3; ++i) put_le(out, 8, 2);
  return out + data;
}

std::string webp() {
  std::vector<std::uint8_t> rgba(4 * 4 * 4, 0x80);
  auto encoded = platform::encode_webp_lossless(platform::Image::from_rgba(4, 4, std::move(rgba)));
  if (!encoded) throw std::runtime_error("cannot encode a WebP: " + encoded.error());
  return std::string(encoded->begin(), encoded->end());
}

}  // namespace test_support::images
