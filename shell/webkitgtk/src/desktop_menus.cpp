#include "desktop_menus.hpp"

#include <algorithm>
#include <cmath>

#include "desktop.hpp"
#include "menu_widgets.hpp"

namespace shell::webkitgtk {

namespace {

int preferred_height(GtkWidget* widget) {
  int minimum = 0, natural = 0;
  gtk_widget_get_preferred_height(widget, &minimum, &natural);
  return natural;
}

// Coordinates far outside any screen are brought to its edge before they become ints.
int pixel(double value) { return static_cast<int>(std::clamp(value, -1e6, 1e6)); }

// GTK drops a window's close request while another window holds its grab, as
// an open context menu does: a request from the display (the window's close
// button) closes the menu first. gtk_window_close hands its request to GTK
// directly; its callers close the menu themselves.
void on_event(GdkEvent* event, gpointer menus) {
  if (event->type == GDK_DELETE) static_cast<DesktopMenus*>(menus)->close_context_menu();
  gtk_main_do_event(event);
}

void gtk_handling(GdkEvent* event, gpointer) { gtk_main_do_event(event); }

// Where a context menu of window `label` opens, when it can.
struct PopupPlace {
  DesktopWindow* window;
  GtkWidget* view;
  GdkWindow* surface;  // the page is drawn on it
  GdkDevice* pointer;
};

base::Result<PopupPlace> popup_place(Desktop& desktop, std::string_view label) {
  DesktopWindow* window = desktop.find(label);
  if (!window) return base::fail(modules::window_not_found(label));
  GtkWidget* view = GTK_WIDGET(window->view);
  GdkWindow* surface = gtk_widget_get_window(view);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(view));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!surface || !gtk_widget_get_mapped(view)) return base::fail("window `" + std::string(label) + "` is not shown");
  if (!pointer) return base::fail(std::string("this display has no pointer to open a menu with"));
  return PopupPlace{window, view, surface, pointer};
}

}  // namespace

DesktopMenus::DesktopMenus(Desktop& desktop, std::shared_ptr<modules::MenuNode> app_menu)
    : desktop_(desktop), app_menu_(std::move(app_menu)) {
  gdk_event_handler_set(on_event, this, nullptr);
}

DesktopMenus::~DesktopMenus() {
  gdk_event_handler_set(gtk_handling, nullptr, nullptr);
  if (pending_popup_source_ != 0) g_source_remove(pending_popup_source_);
  close_context_menu();
}

void DesktopMenus::close_context_menu() {
  replace_pending_popup();
  close_open_menu();
}

void DesktopMenus::close_open_menu() {
  GtkWidget* open = std::exchange(context_menu_, nullptr);
  if (!open) return;
  g_object_remove_weak_pointer(G_OBJECT(open), reinterpret_cast<gpointer*>(&context_menu_));
  gtk_menu_shell_deactivate(GTK_MENU_SHELL(open));
  gtk_widget_destroy(open);
}

void DesktopMenus::window_opened(DesktopWindow& window, bool configured) {
  if (configured || app_menu_everywhere_) show(window, app_menu_);
}

void DesktopMenus::show(DesktopWindow& window, std::shared_ptr<modules::MenuNode> menu) {
  if (window.menu_area) gtk_widget_destroy(window.menu_area);
  window.menu_area = nullptr;
  window.menu_bar = nullptr;
  // The window holds the only reference to the keys of the menu bar it shows.
  if (window.menu_keys) gtk_window_remove_accel_group(window.window, window.menu_keys);
  window.menu_keys = nullptr;
  window.menu = std::move(menu);
  if (window.menu) {
    window.menu_keys = gtk_accel_group_new();
    gtk_window_add_accel_group(window.window, window.menu_keys);
    g_object_unref(window.menu_keys);
    auto scope = std::make_shared<MenuScope>(MenuScope{&desktop_, window.label, window.menu_keys});
    window.menu_bar = new_menu_bar(window.menu, scope);
    // Held in a view that scrolls sideways without a scroll bar, the menu bar
    // asks no width of the window: a window narrower than its menus keeps
    // the width it was given and cuts the menu bar at its edge.
    window.menu_area = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(window.menu_area), GTK_POLICY_EXTERNAL, GTK_POLICY_NEVER);
    GtkWidget* viewport = gtk_viewport_new(nullptr, nullptr);
    gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport), GTK_SHADOW_NONE);
    gtk_container_add(GTK_CONTAINER(viewport), window.menu_bar);
    gtk_container_add(GTK_CONTAINER(window.menu_area), viewport);
    gtk_box_pack_start(GTK_BOX(window.content), window.menu_area, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(window.content), window.menu_area, 0);
    gtk_widget_show_all(window.menu_area);
  }
  fit_menu_bar(window, window.menu_area ? preferred_height(window.menu_area) : 0);
}

base::Result<std::shared_ptr<modules::MenuNode>> DesktopMenus::set_window_menu(
    std::string_view label, std::shared_ptr<modules::MenuNode> menu) {
  DesktopWindow* window = desktop_.find(label);
  if (!window) return base::fail(modules::window_not_found(label));
  auto previous = window->menu;
  show(*window, std::move(menu));
  return previous;
}

std::shared_ptr<modules::MenuNode> DesktopMenus::set_app_menu(std::shared_ptr<modules::MenuNode> menu) {
  auto previous = std::exchange(app_menu_, std::move(menu));
  app_menu_everywhere_ = true;
  for (const auto& label : desktop_.window_labels())
    if (DesktopWindow* window = desktop_.find(label)) show(*window, app_menu_);
  return previous;
}

void DesktopMenus::popup(std::string_view label, std::shared_ptr<modules::MenuNode> menu,
                         std::optional<modules::MenuPosition> at, std::shared_ptr<ChannelHost> document,
                         PopupDone opened) {
  auto place = popup_place(desktop_, label);
  if (!place) return opened(base::fail(std::move(place).error()));
  auto [window, view, surface, pointer] = *place;

  // The point in the surface the page is drawn on.
  double x = 0, y = 0;
  if (at) {
    const double scale = at->physical ? gtk_widget_get_scale_factor(view) : 1;
    x = at->x / scale;
    y = at->y / scale;
    if (!gtk_widget_get_has_window(view)) {
      GtkAllocation allocation;
      gtk_widget_get_allocation(view, &allocation);
      x += allocation.x;
      y += allocation.y;
    }
  } else {
    gdk_window_get_device_position_double(surface, pointer, &x, &y, nullptr);
  }

  close_context_menu();
  pending_popup_ = PendingPopup{window->label, std::move(menu), x, y, {document, window->document}, std::move(opened)};
  // A document that has gone already takes the popup back at once.
  watch(window->document);
  watch(document);
  if (pending_popup_source_ == 0)
    pending_popup_source_ = g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer menus) -> gboolean {
          auto* self = static_cast<DesktopMenus*>(menus);
          self->pending_popup_source_ = 0;
          self->open_pending_popup();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void DesktopMenus::replace_pending_popup() {
  if (!pending_popup_) return;
  auto replaced = std::exchange(pending_popup_, std::nullopt);
  replaced->opened({});
}

void DesktopMenus::open_pending_popup() {
  if (!pending_popup_) return;
  PendingPopup popup = std::move(*std::exchange(pending_popup_, std::nullopt));
  // The window may have gone or been hidden meanwhile.
  auto place = popup_place(desktop_, popup.label);
  if (!place) return popup.opened(base::fail(std::move(place).error()));
  auto [window, view, surface, pointer] = *place;

  auto scope = std::make_shared<MenuScope>(MenuScope{&desktop_, window->label, nullptr});
  GtkWidget* context_menu = new_context_menu(popup.menu, scope);
  gtk_menu_attach_to_widget(GTK_MENU(context_menu), view, nullptr);
  // Gone once closed; after its item's activation, which follows the close.
  g_signal_connect(context_menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                     g_idle_add(
                         [](gpointer data) -> gboolean {
                           gtk_widget_destroy(GTK_WIDGET(data));
                           g_object_unref(data);
                           return G_SOURCE_REMOVE;
                         },
                         g_object_ref(shell));
                   }),
                   nullptr);

  // The menu grabs the pointer as for the click that opens a context menu.
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
  trigger->button.window = GDK_WINDOW(g_object_ref(surface));
  trigger->button.time = GDK_CURRENT_TIME;
  trigger->button.button = GDK_BUTTON_SECONDARY;
  trigger->button.x = popup.x;
  trigger->button.y = popup.y;
  gdk_event_set_device(trigger, pointer);
  const GdkRectangle point{pixel(popup.x), pixel(popup.y), 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(context_menu), surface, &point, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                         trigger);
  gdk_event_free(trigger);
  if (!gtk_widget_get_visible(context_menu)) {
    gtk_widget_destroy(context_menu);
    return popup.opened(base::fail(std::string("the menu cannot open: another program holds the pointer")));
  }
  context_menu_ = context_menu;
  context_menu_owners_ = std::move(popup.owners);
  g_object_add_weak_pointer(G_OBJECT(context_menu), reinterpret_cast<gpointer*>(&context_menu_));
  popup.opened({});
}

bool DesktopMenus::Owners::include(const Document& document) const {
  auto same = [&](const Document& owner) { return !owner.owner_before(document) && !document.owner_before(owner); };
  return same(asking) || same(shown);
}

void DesktopMenus::watch(const std::shared_ptr<ChannelHost>& document) {
  if (!document) return;
  std::erase_if(watched_, [](const Document& watched) { return watched.expired(); });
  if (!watched_.insert(document).second) return;
  document->on_close([menus = weak_from_this(), gone = Document(document)] {
    if (auto self = menus.lock()) self->on_document_gone(gone);
  });
}

// A context menu goes with its document; a popup still waiting is answered
// as one a newer popup replaced.
void DesktopMenus::on_document_gone(const Document& document) {
  watched_.erase(document);
  if (pending_popup_ && pending_popup_->owners.include(document)) replace_pending_popup();
  if (context_menu_ && context_menu_owners_.include(document)) close_open_menu();
}

void DesktopMenus::node_changed(const modules::MenuNode& node) {
  refresh_item(node);
  refit();
}

void DesktopMenus::items_inserted(const modules::MenuNode& node, std::size_t position, std::size_t count) {
  insert_items(node, position, count);
  refit();
}

void DesktopMenus::item_removed(const modules::MenuNode& node, const modules::MenuNode& item) {
  remove_item(node, item);
  refit();
}

// An icon or a new item in a menu bar can change its height.
void DesktopMenus::refit() {
  for (const auto& label : desktop_.window_labels())
    if (DesktopWindow* window = desktop_.find(label); window && window->menu_area)
      fit_menu_bar(*window, preferred_height(window->menu_area));
}

}  // namespace shell::webkitgtk
