// "image" and "resources": images held by resource id until the page closes
// them or goes; "resources" closes menus too.

#include "byte_budget.hpp"
#include "core_state.hpp"
#include "module_args.hpp"
#include "regular_file.hpp"
#include "rgba_text.hpp"
#include "shell/async_mutex.hpp"
#include "shell/command_args.hpp"
#include "shell/command_table.hpp"
#include "shell/modules/image_budget.hpp"

namespace shell::modules {

namespace {

struct Images {
  // Decoding takes one image's pixels (up to the budget) at a time, whatever
  // the page sends at once.
  AsyncMutex one_at_a_time;
  // Bytes of pixels of the images alive, whoever holds them: a page may make
  // and hand on images much faster than it lets them go. An image's share is
  // taken from the size it declares, before it is decoded.
  std::shared_ptr<ByteBudget> live = std::make_shared<ByteBudget>();
  // Bytes of the `rgba` answers on their way to pages: a page may ask for
  // them much faster than it takes them.
  std::shared_ptr<ByteBudget> texts = std::make_shared<ByteBudget>();
};

std::string amount(std::uint64_t bytes) {
  if (bytes < (1 << 20)) return std::to_string(bytes) + " bytes";
  return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB";
}

// A share of the live images' budget for `bytes` of pixels.
base::Result<ByteBudget::Share> pixels_share(const Invocation& call, Images& images, std::uint64_t bytes) {
  const std::uint64_t budget = core_state(call)->options.image_memory;
  auto share = images.live->take(bytes, budget);
  if (!share)
    return base::fail("cannot keep an image of " + amount(bytes) + ": the images kept hold " + amount(share.error()) +
                      " of at most " + amount(budget) + "; close some first");
  return std::move(*share);
}

// Keeps `image` for the page with `share` of the budget, or a new one when
// the share was taken for another size.
Answer keep(const Invocation& call, DecodedImage image, ByteBudget::Share share = {}) {
  auto images = call.app().state<Images>();
  if (share.bytes() != image.rgba.size()) {
    share.give_back();
    auto taken = pixels_share(call, *images, image.rgba.size());
    if (!taken) return base::fail(std::move(taken).error());
    share = std::move(*taken);
  }
  auto held = std::make_shared<std::pair<const DecodedImage, ByteBudget::Share>>(std::move(image), std::move(share));
  return keep_resource(call, std::shared_ptr<const DecodedImage>(held, &held->first));
}

Answer new_image(const Invocation& call, NewImageArgs args) {
  if (std::uint64_t{args.width} * args.height * 4 != args.rgba.size())
    return base::fail("the RGBA bytes (" + std::to_string(args.rgba.size()) + ") do not fill " +
                      std::to_string(args.width) + " by " + std::to_string(args.height) + " pixels");
  return keep(call, {std::move(args.rgba), args.width, args.height});
}

// True once the caller's page has gone: nothing it asked for is wanted then.
std::function<bool()> caller_gone(const Invocation& call) {
  return [document = call.document()] { return document && document->closed(); };
}

// True once nobody waits for the work any more: the caller's page has gone,
// or the application shuts down and waits for the runtime's threads.
std::function<bool()> unwanted(const Invocation& call) {
  return [gone = caller_gone(call), app = call.app()] { return app.shutting_down() || gone(); };
}

// The answer to work stopped by the shut-down: that of every command it ends.
base::Unexpected<std::string> ended_by_shutdown() { return base::fail(std::string(unanswered_call)); }

// Runs on the shared runtime, never on the window's thread: decoding the
// largest admitted image takes seconds.
Task<Answer> decoded(const Invocation& call, std::string_view bytes) {
  auto decoder = core_state(call)->options.images;
  if (!decoder) co_return base::fail("this build has no image decoder");
  auto images = call.app().state<Images>();
  auto gone = unwanted(call);
  auto turn = co_await images->one_at_a_time.lock();
  if (call.app().shutting_down()) co_return ended_by_shutdown();
  if (gone()) co_return base::fail(std::string(abandoned_decode));
  ByteBudget::Share share;
  DecodeWatch watch{.admit = [&](unsigned width, unsigned height) -> base::Status {
                      share.give_back();
                      auto taken = pixels_share(call, *images, std::uint64_t{width} * height * 4);
                      if (!taken) return base::fail(std::move(taken).error());
                      share = std::move(*taken);
                      return {};
                    },
                    .abandoned = gone};
  auto image = decoder->decode(bytes, watch);
  turn.unlock();
  if (!image && call.app().shutting_down()) co_return ended_by_shutdown();
  if (!image) co_return base::fail(std::move(image).error());
  co_return keep(call, std::move(*image), std::move(share));
}

Task<Answer> from_bytes(const Invocation& call, const BytesArgs& args) {
  co_return co_await decoded(call, {reinterpret_cast<const char*>(args.bytes.data()), args.bytes.size()});
}

Task<Answer> from_path(const Invocation& call, const PathArgs& args) {
  auto bytes = read_regular_file(args.path, ImageBudget::max_input_bytes);
  if (!bytes) co_return base::fail("cannot open the image file `" + args.path + "`: " + bytes.error());
  co_return co_await decoded(call, *bytes);
}

// The pixels as the array of numbers, written as text on the shared runtime;
// the text holds its share of the answers' budget until it is let go.
Task<TextAnswer> pixels_text(const Invocation& call, const DecodedImage& image) {
  const std::uint64_t size = rgba_text_size(image.rgba);
  const std::uint64_t budget = core_state(call)->options.image_text_memory;
  auto share = call.app().state<Images>()->texts->take(size, budget);
  if (!share)
    co_return base::fail("cannot answer the pixels as " + amount(size) + " of text: answers of " +
                         amount(share.error()) + " of at most " + amount(budget) +
                         " are still on their way to pages; await them first");
  auto text = rgba_text(image.rgba, size, unwanted(call));
  if (!text && call.app().shutting_down()) co_return ended_by_shutdown();
  if (!text) co_return base::fail(std::string("the pixels were not written: the page that asked for them has gone"));
  co_return JsonText(std::move(*text), std::make_shared<ByteBudget::Share>(std::move(*share)));
}

Task<> answer_pixels(Invocation call, std::shared_ptr<const DecodedImage> image) {
  try {
    shell::respond(call.responder(), co_await pixels_text(call, *image));
  } catch (...) {
    reject_thrown(call.responder(), call.command());
  }
}

// The image is taken on the dispatch path, in the order the page sent its
// calls, and kept for the writing: a `close` sent after this call does not
// take it away.
void rgba(Invocation call) {
  auto args = call.read_args<RidArgs>();
  if (!args) return call.respond(base::fail(std::move(args).error()));
  auto image = held_image(call, args->rid);
  if (!image) return call.respond(base::fail(std::move(image).error()));
  auto executor = call.app().runtime().executor();
  auto what = call.name();
  spawn(executor, answer_pixels(std::move(call), std::move(*image)), std::move(what));
}

Answer size(const Invocation& call, const RidArgs& args) {
  auto image = held_image(call, args.rid);
  if (!image) return base::fail(std::move(image).error());
  return Json{{"height", (*image)->height}, {"width", (*image)->width}};
}

Answer close(const Invocation& call, const RidArgs& args) {
  close_resource(call, args.rid);
  return Json(nullptr);
}

const CommandTable image_table{{"from_bytes", &with_args<&from_bytes>},
                               {"from_path", &with_args<&from_path>},
                               {"new", &with_args<&new_image>},
                               {"rgba", &rgba},
                               {"size", &with_args<&size>}};
const CommandTable resources_table{{"close", &with_args<&close>}};

}  // namespace

base::Result<std::shared_ptr<const DecodedImage>> held_image(const Invocation& call, std::uint32_t rid) {
  auto resource = find_resource(call, rid);
  if (!resource) return base::fail(std::move(resource).error());
  auto* image = std::get_if<std::shared_ptr<const DecodedImage>>(&*resource);
  if (!image) return base::fail("resource id " + std::to_string(rid) + " is not an image");
  return *image;
}

Plugin image_module() {
  return {"image", [](Invocation call) { return image_table.dispatch(std::move(call)); },
          [](const AppHandle& app) -> base::Status {
            if (!app.manage(std::make_shared<Images>())) return base::fail("the image module is set up twice");
            return {};
          }};
}

Plugin resources_module() {
  return {"resources", [](Invocation call) { return resources_table.dispatch(std::move(call)); }, nullptr};
}

}  // namespace shell::modules
