/*
 * Encodes an Image to baseline JPEG through libjpeg, writing into a malloc'd buffer that the
 * destination callbacks double with realloc whenever libjpeg fills it. encode_jpeg allocates a
 * JpegJob on the heap, hooks the error and destination callbacks to it through client_data, then
 * calls encode_into, which holds the setjmp point. A libjpeg error formats its message into the
 * job and longjmps back there, so encode_into returns false and encode_jpeg fails with that
 * message. On either outcome the compress object is destroyed and the buffer freed; on success the
 * written bytes are copied out first.
 */
#include <cstdio>
// <cstdio> must come before <jpeglib.h>.
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "platform/image_encoders.hpp"

namespace platform {

namespace {

// libjpeg reports errors through a callback that must not return; it jumps
// back to `encode_into`, whose frame holds only trivially destructible values.
struct JpegJob {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  jpeg_destination_mgr destination{};
  std::jmp_buf jump{};
  // Filled by on_error_exit with libjpeg's formatted message.
  char message[JMSG_LENGTH_MAX]{};
  // Output memory owned by the job: allocated in encode_jpeg, grown in on_empty_output_buffer,
  // freed in encode_jpeg; capacity is its size in bytes.
  unsigned char* buffer = nullptr;
  std::size_t capacity = 0;
};

// Every callback finds its job this way, so client_data must point at the job before libjpeg can
// call back.
JpegJob& job_of(j_common_ptr cinfo) { return *static_cast<JpegJob*>(cinfo->client_data); }

// Installed as error_exit, which libjpeg requires not to return: it stores the message in the job
// and jumps back to the setjmp in encode_into.
[[noreturn]] void on_error_exit(j_common_ptr cinfo) {
  auto& job = job_of(cinfo);
  (*cinfo->err->format_message)(cinfo, job.message);
  std::longjmp(job.jump, 1);
}

// Replaces the default output_message, which writes warnings to stderr, so warnings are dropped.
void on_output_message(j_common_ptr) {}

// Called from jpeg_start_compress: hands libjpeg the whole preallocated buffer.
void on_init_destination(j_compress_ptr cinfo) {
  auto& job = job_of(reinterpret_cast<j_common_ptr>(cinfo));
  cinfo->dest->next_output_byte = job.buffer;
  cinfo->dest->free_in_buffer = job.capacity;
}

// Called when libjpeg has filled the buffer: doubles it and resumes writing just past the old end,
// so a 65536-byte buffer becomes 131072 bytes with 65536 free starting at offset 65536.
boolean on_empty_output_buffer(j_compress_ptr cinfo) {
  auto& job = job_of(reinterpret_cast<j_common_ptr>(cinfo));
  std::size_t grown = job.capacity * 2;
  auto* bigger = static_cast<unsigned char*>(std::realloc(job.buffer, grown));
  // ERREXIT goes through on_error_exit; a failed realloc leaves job.buffer pointing at the old
  // block, which encode_jpeg still frees.
  if (!bigger) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
  job.buffer = bigger;
  cinfo->dest->next_output_byte = bigger + job.capacity;
  cinfo->dest->free_in_buffer = grown - job.capacity;
  job.capacity = grown;
  return TRUE;
}

// Nothing to flush: encode_jpeg counts the written bytes as capacity minus free_in_buffer.
void on_term_destination(j_compress_ptr) {}

// libjpeg-turbo's four-byte input spaces skip the X or A byte, which is how alpha is dropped.
J_COLOR_SPACE colour_space_of(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::rgba: return JCS_EXT_RGBA;
    case PixelLayout::bgrx: return JCS_EXT_BGRX;
    case PixelLayout::rgbx: return JCS_EXT_RGBX;
  }
  return JCS_EXT_RGBA;
}

// The setjmp is here so a longjmp lands in a frame of trivially destructible values and skips no
// destructors; a jump makes it return false.
bool encode_into(JpegJob& job, const Image& image, int quality) {
  if (setjmp(job.jump)) return false;
  jpeg_create_compress(&job.cinfo);
  job.cinfo.client_data = &job;
  job.cinfo.dest = &job.destination;
  job.cinfo.image_width = image.width;
  job.cinfo.image_height = image.height;
  job.cinfo.input_components = 4;
  job.cinfo.in_color_space = colour_space_of(image.layout);
  // jpeg_set_defaults reads in_color_space, so the colour space must be set before it.
  jpeg_set_defaults(&job.cinfo);
  jpeg_set_quality(&job.cinfo, quality, TRUE);
  jpeg_start_compress(&job.cinfo, TRUE);
  // Rows go to libjpeg up to 16 at a time; a 70-row image is written as 16, 16, 16, 16 and 6.
  constexpr JDIMENSION rows_per_call = 16;
  JSAMPROW rows[rows_per_call];
  while (job.cinfo.next_scanline < job.cinfo.image_height) {
    JDIMENSION count = std::min(rows_per_call, job.cinfo.image_height - job.cinfo.next_scanline);
    for (JDIMENSION i = 0; i < count; ++i)
      rows[i] = const_cast<JSAMPROW>(image.row(job.cinfo.next_scanline + i));
    jpeg_write_scanlines(&job.cinfo, rows, count);
  }
  jpeg_finish_compress(&job.cinfo);
  return true;
}

}  // namespace

base::Result<EncodedImage> encode_jpeg(const Image& image, int quality) {
  if (!image.pixels || image.width == 0 || image.height == 0) return base::fail("empty image");
  // The job lives on the heap and its address is what the callbacks get back through client_data.
  auto job = std::make_unique<JpegJob>();
  job->cinfo.err = jpeg_std_error(&job->errors);
  job->errors.error_exit = on_error_exit;
  job->errors.output_message = on_output_message;
  job->cinfo.client_data = job.get();
  job->destination.init_destination = on_init_destination;
  job->destination.empty_output_buffer = on_empty_output_buffer;
  job->destination.term_destination = on_term_destination;
  // Starts at a quarter of the pixel count in bytes, at least 64 KiB: 1920x1080 starts at 518400
  // bytes, 64x64 at 65536.
  job->capacity = std::max<std::size_t>(std::size_t{image.width} * image.height / 4, 64 * 1024);
  job->buffer = static_cast<unsigned char*>(std::malloc(job->capacity));
  if (!job->buffer) return base::fail("out of memory");

  // Out-of-range quality is clamped, so 0 encodes as 1 and 255 as 100.
  bool done = encode_into(*job, image, std::clamp(quality, 1, 100));
  // Starts as the failure with libjpeg's message and is replaced only on success.
  base::Result<EncodedImage> result = base::fail(std::string(job->message));
  if (done) {
    // Counted after any growth, since capacity and free_in_buffer are both updated there.
    std::size_t size = job->capacity - job->destination.free_in_buffer;
    result = EncodedImage(job->buffer, job->buffer + size);
  }
  // Runs on both paths, including after a jump out of the middle of compression.
  jpeg_destroy_compress(&job->cinfo);
  std::free(job->buffer);
  return result;
}

}  // namespace platform
