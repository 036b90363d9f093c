// "image" and "resources": images held by resource id until the page closes
// them or goes; "resources" closes menus too.

#include "core_state.hpp"
#include "regular_file.hpp"
#include "shell/async_mutex.hpp"
#include "shell/command_table.hpp"
#include "shell/modules/image_budget.hpp"

namespace shell::modules {

namespace {

Answer keep(const Invocation& call, DecodedImage image) {
  return keep_resource(call, std::make_shared<const DecodedImage>(std::move(image)));
}

base::Result<std::shared_ptr<const DecodedImage>> held(const Invocation& call) {
  auto rid = call.arg<std::uint32_t>("rid");
  if (!rid) return base::fail(std::move(rid).error());
  return held_image(call, *rid);
}

Answer new_image(const Invocation& call) {
  auto rgba = call.arg<std::vector<std::uint8_t>>("rgba");
  if (!rgba) return base::fail(std::move(rgba).error());
  auto width = call.arg<std::uint32_t>("width");
  if (!width) return base::fail(std::move(width).error());
  auto height = call.arg<std::uint32_t>("height");
  if (!height) return base::fail(std::move(height).error());
  if (std::uint64_t{*width} * *height * 4 != rgba->size())
    return base::fail("the RGBA bytes (" + std::to_string(rgba->size()) + ") do not fill " + std::to_string(*width) + " by " +
                std::to_string(*height) + " pixels");
  return keep(call, {std::move(*rgba), *width, *height});
}

// Decoding takes one image's pixels (up to the budget) at a time, whatever
// the page sends at once.
struct ImageDecoding {
  AsyncMutex one_at_a_time;
};

// Runs on the shared runtime, never on the window's thread: decoding the
// largest admitted image takes seconds.
Task<Answer> decoded(const Invocation& call, std::string_view bytes) {
  auto decoder = core_state(call)->options.images;
  if (!decoder) co_return base::fail("this build has no image decoder");
  auto decoding = call.app().state<ImageDecoding>();
  auto turn = co_await decoding->one_at_a_time.lock();
  auto image = decoder->decode(bytes);
  turn.unlock();
  if (!image) co_return base::fail(std::move(image).error());
  co_return keep(call, std::move(*image));
}

Task<Answer> from_bytes(const Invocation& call) {
  auto bytes = call.arg<std::vector<std::uint8_t>>("bytes");
  if (!bytes) co_return base::fail(std::move(bytes).error());
  co_return co_await decoded(call, {reinterpret_cast<const char*>(bytes->data()), bytes->size()});
}

Task<Answer> from_path(const Invocation& call) {
  auto path = call.arg<std::string>("path");
  if (!path) co_return base::fail(std::move(path).error());
  auto bytes = read_regular_file(*path, ImageBudget::max_input_bytes);
  if (!bytes) co_return base::fail("cannot open the image file `" + *path + "`: " + bytes.error());
  co_return co_await decoded(call, *bytes);
}

Answer rgba(const Invocation& call) {
  auto image = held(call);
  if (!image) return base::fail(std::move(image).error());
  return Json((*image)->rgba);
}

Answer size(const Invocation& call) {
  auto image = held(call);
  if (!image) return base::fail(std::move(image).error());
  return Json{{"height", (*image)->height}, {"width", (*image)->width}};
}

Answer close(const Invocation& call) {
  auto rid = call.arg<std::uint32_t>("rid");
  if (!rid) return base::fail(std::move(rid).error());
  close_resource(call, *rid);
  return Json(nullptr);
}

const CommandTable image_table{
    {"from_bytes", &from_bytes}, {"from_path", &from_path}, {"new", &new_image}, {"rgba", &rgba}, {"size", &size}};
const CommandTable resources_table{{"close", &close}};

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
            if (!app.manage(std::make_shared<ImageDecoding>())) return base::fail("the image module is set up twice");
            return {};
          }};
}

Plugin resources_module() {
  return {"resources", [](Invocation call) { return resources_table.dispatch(std::move(call)); }, nullptr};
}

}  // namespace shell::modules
