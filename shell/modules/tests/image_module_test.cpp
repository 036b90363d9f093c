// "image": files are read only when they are regular files within the
// decoder's budget, and decoding runs away from the caller's thread, one
// image at a time.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "module_calls.hpp"
#include "shell/modules/image_budget.hpp"
#include "test_support/subprocess.hpp"

namespace {

using shell::Json;
using shell::modules::DecodedImage;
using shell::modules::ImageBudget;

// Records what it is given and answers a 1 by 1 image; while closed, each
// decode waits until the gate opens.
class GatedDecoder final : public shell::modules::ImageDecoder {
 public:
  base::Result<DecodedImage> decode(std::string_view bytes, const shell::modules::DecodeWatch&) const override {
    std::unique_lock lock(lock_);
    given.emplace_back(bytes);
    threads.push_back(std::this_thread::get_id());
    ++active;
    most_active = std::max(most_active, active);
    entered_.notify_all();
    opened_.wait(lock, [this] { return open_; });
    --active;
    return DecodedImage{{1, 2, 3, 4}, 1, 1};
  }

  void close() {
    std::lock_guard lock(lock_);
    open_ = false;
  }
  void open() {
    std::lock_guard lock(lock_);
    open_ = true;
    opened_.notify_all();
  }
  bool wait_for_decodes(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(lock_);
    return entered_.wait_for(lock, timeout, [&] { return given.size() >= count; });
  }

  mutable std::vector<std::string> given;
  mutable std::vector<std::thread::id> threads;
  mutable int active = 0;
  mutable int most_active = 0;

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable entered_, opened_;
  bool open_ = true;
};

class ImageModule : public ::testing::Test {
 protected:
  std::shared_ptr<GatedDecoder> decoder = std::make_shared<GatedDecoder>();
  std::unique_ptr<shell::App> app = module_test::modules_app(
      {.product_name = "Product", .version = "1.0.0", .identifier = "com.example.app", .images = decoder});
  test_support::TempDir dir;
};

TEST_F(ImageModule, FromPathReadsOnlyRegularFilesWithinTheBudget) {
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string sparse = dir.path() + "/sparse.png";
  {
    int fd = ::open(sparse.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(ImageBudget::max_input_bytes + 1)), 0);
    ::close(fd);
  }
  const std::pair<std::string, std::string> refused[] = {
      {fifo, "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {dir.path(), "not a regular file"},
      {dir.path() + "/missing.png", "No such file or directory"},
      {sparse, "larger than 268435456 bytes"},
  };
  for (const auto& [path, reason] : refused) {
    auto answer = module_test::call(*app, "plugin:image|from_path", {{"path", path}});
    ASSERT_TRUE(answer) << path << " was not answered";
    ASSERT_FALSE(*answer) << path;
    EXPECT_EQ(answer->error(), "cannot open the image file `" + path + "`: " + reason);
  }
  EXPECT_TRUE(decoder->given.empty());

  const std::string picture = dir.path() + "/good.png";
  const std::string content = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100000, '\0') + "end";
  std::ofstream(picture, std::ios::binary) << content;
  auto rid = module_test::call(*app, "plugin:image|from_path", {{"path", picture}});
  ASSERT_TRUE(rid && *rid) << (rid ? rid->error() : "no answer");
  ASSERT_EQ(decoder->given.size(), 1u);
  EXPECT_TRUE(decoder->given[0] == content) << decoder->given[0].size() << " bytes reached the decoder";
  EXPECT_EQ(**module_test::call(*app, "plugin:image|size", {{"rid", **rid}}), Json({{"height", 1}, {"width", 1}}));
}

TEST_F(ImageModule, DecodingRunsAwayFromTheCallerOneImageAtATime) {
  decoder->close();
  auto first = module_test::start_call(*app, "plugin:image|from_bytes", {{"bytes", {1, 2, 3}}});
  auto second = module_test::start_call(*app, "plugin:image|from_path", {{"path", "/proc/self/cmdline"}});
  ASSERT_TRUE(decoder->wait_for_decodes(1));

  // The caller's thread is free: another command answers while a decode waits.
  auto other = module_test::call(*app, "plugin:path|normalize", {{"path", "a//b/"}});
  ASSERT_TRUE(other);
  EXPECT_EQ(**other, Json("a/b"));
  EXPECT_EQ(first.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  // Nothing announces a decode that does not start: give the second call a
  // moment in which it could wrongly start.
  EXPECT_FALSE(decoder->wait_for_decodes(2, std::chrono::milliseconds(300)));

  decoder->open();
  ASSERT_EQ(first.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  ASSERT_EQ(second.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
  EXPECT_EQ(decoder->most_active, 1);
  ASSERT_EQ(decoder->threads.size(), 2u);
  for (auto id : decoder->threads) EXPECT_NE(id, std::this_thread::get_id());
  // Both calls start at once, so either may reach the decoder first.
  EXPECT_NE(std::find(decoder->given.begin(), decoder->given.end(), std::string("\x01\x02\x03")), decoder->given.end());
}

// A page may make images faster than it lets them go: the pixels of the
// images alive at once stay within the budget, and closing one makes room.
TEST(ImageMemory, TheImagesAliveAtOnceStayWithinTheBudget) {
  shell::modules::ModuleOptions options{
      .product_name = "Product", .version = "1.0.0", .identifier = "com.example.app", .image_memory = 8};  // two 1 by 1 images
  auto app = module_test::modules_app(std::move(options));
  auto make = [&] {
    return module_test::call(*app, "plugin:image|new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}})
        .value_or(base::fail(std::string("no answer")));
  };
  auto first = make();
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(make());
  auto over = make();
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "cannot keep an image of 4 bytes: the images kept hold 8 bytes of at most 8 bytes; close some first");

  ASSERT_TRUE(*module_test::call(*app, "plugin:resources|close", {{"rid", *first}}));
  auto after_close = make();
  EXPECT_TRUE(after_close) << after_close.error();
}

// A page may ask for pixels faster than it takes them: the answers' texts on
// their way to pages stay within their budget, and one taken makes room.
TEST(ImageMemory, PixelAnswersOnTheirWayStayWithinTheBudget) {
  // Room for two answers of a 1 by 1 image, "[1,2,3,4]".
  auto app = module_test::modules_app(
      {.product_name = "Product", .version = "1.0.0", .identifier = "com.example.app", .image_text_memory = 20});
  auto rid = module_test::call(*app, "plugin:image|new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}});
  ASSERT_TRUE(rid && *rid);
  // The window's sink holds an answer's text until the page has it.
  auto rgba = [&] {
    std::promise<shell::TextAnswer> answer;
    app->invoke("plugin:image|rgba", {{"rid", **rid}}, {"main", "main", "quillora://localhost/"}, nullptr,
                [&](shell::TextAnswer a) { answer.set_value(std::move(a)); });
    return answer.get_future().get();
  };
  auto first = rgba();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->text(), "[1,2,3,4]");
  auto second = rgba();
  ASSERT_TRUE(second);
  auto over = rgba();
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(),
            "cannot answer the pixels as 9 bytes of text: answers of 18 bytes of at most 20 bytes are still on their "
            "way to pages; await them first");

  first = base::fail(std::string("taken"));
  auto after = rgba();
  EXPECT_TRUE(after) << after.error();
}

}  // namespace
