#include "platform/shell.hpp"

#include <glib-unix.h>
#include <signal.h>
#include <gtk/gtk.h>
#include <openssl/crypto.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "brivel/build_settings.hpp"
#include "platform/page_scripts.hpp"
#include "platform/window_icon.hpp"
#include "support/base64.hpp"
#include "support/err.hpp"
#include "support/result.hpp"

namespace platform {
namespace {
constexpr const char* scheme = "brivel";

bool is_app_uri(const char* uri) { return uri && is_page_address(uri); }

// Owns one reference and gives it back at the end of the scope. Copying is disabled, as two
// holders would release the same reference twice.
template <typename T>
struct GObjectRef {
  T* object;
  explicit GObjectRef(T* o) : object(o) {}
  ~GObjectRef() {
    if (object) g_object_unref(object);
  }
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
};

// Takes over the heap copy made by post_to_main and frees it after its one run. Exceptions end
// here because they must not unwind through GLib's C frames, so a task has to report its own
// failures.
gboolean run_posted(gpointer data) {
  std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
  try {
    (*task)();
  } catch (...) {
  }
  return G_SOURCE_REMOVE;
}

void finish(WebKitURISchemeRequest* request, unsigned status, std::string_view type, std::string body) {
  // g_bytes_new copies the body, and the stream keeps its own reference to that copy, so both may
  // go when this function returns.
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GObjectRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GObjectRef<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.object, body.size()));
  webkit_uri_scheme_response_set_status(response.object, status, nullptr);
  const std::string content_type(type);
  webkit_uri_scheme_response_set_content_type(response.object, content_type.c_str());
  // No release follows for the headers: the response takes them over below.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.object, headers);
  webkit_uri_scheme_request_finish_with_response(request, response.object);
}

}  // namespace

ShellTestSeams& shell_test_seams() {
  static ShellTestSeams seams;
  return seams;
}

// On the thread that owns the main context GLib runs the task at once, inside this call; from
// another thread it is queued for the loop. Callers must not rely on the task running later.
void post_to_main(std::function<void()> task) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(task)),
                             nullptr);
}

struct Shell::Impl {
  Shell* owner = nullptr;
  config::AppContext context;
  ShellHooks hooks;
  App app;
  std::optional<Router> router;
  GtkApplication* gtk_app = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string window_label;
  std::string call_key;
  // Taken when the Impl is constructed, so Shell::build has to run on the thread that later runs
  // the loop.
  std::thread::id main_thread = std::this_thread::get_id();
  std::mutex restart_mutex;
  std::optional<std::filesystem::path> restart;
  int status = 0;

  support::Status create_window(const config::WindowConfig& config);
  void serve(WebKitURISchemeRequest* request);
  void serve_asset(WebKitURISchemeRequest* request, const std::string& path);
  void serve_call(JSCValue* message, WebKitScriptMessageReply* reply);
  Caller caller(bool from_bridge) const;
};

namespace {
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  static_cast<Shell::Impl*>(data)->serve(request);
}

// The page's calls travel as script messages: straight to this process, with no load, request or response
// object on either side (a call through the scheme cost several times as much at rest).
gboolean on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  static_cast<Shell::Impl*>(data)->serve_call(message, reply);
  return TRUE;
}

// A string with a lone surrogate has no UTF-8 form: converted, it would end before the surrogate.
bool is_well_formed(JSCValue* text) {
  JSCValue* check = jsc_context_evaluate(jsc_value_get_context(text), "(function (s) { return s.isWellFormed(); })", -1);
  JSCValue* answer = jsc_value_function_call(check, JSC_TYPE_VALUE, text, G_TYPE_NONE);
  const bool well_formed = answer && jsc_value_to_boolean(answer);
  if (answer) g_object_unref(answer);
  g_object_unref(check);
  return well_formed;
}

// A call is [name, JSON arguments, bridge key], all strings; names and messages may hold any bytes, NUL
// included, but only as whole UTF-8.
std::optional<std::string> string_at(JSCValue* message, unsigned index) {
  JSCValue* item = jsc_value_object_get_property_at_index(message, index);
  std::optional<std::string> text;
  if (jsc_value_is_string(item) && is_well_formed(item)) {
    GBytes* bytes = jsc_value_to_string_as_bytes(item);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    text.emplace(data ? data : "", size);
    g_bytes_unref(bytes);
  }
  g_object_unref(item);
  return text;
}

// Goes through GBytes with an explicit length, because a C string would be cut at the first NUL.
JSCValue* string_value(JSCContext* context, const std::string& text) {
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  return value;
}

// Typed arrays do not survive the way back, so bytes travel as Base64.
// The answer the bridge unpacks: ["json", JSON text], ["bytes", Base64] or ["error", message].
void answer_call(WebKitScriptMessageReply* reply, JSCContext* context, const PayloadResult& result) {
  const char* kind = !result ? "error" : result->binary ? "bytes" : "json";
  JSCValue* payload = string_value(context, !result          ? result.error()
                                            : result->binary ? support::base64_encode(result->body)
                                                             : result->body);
  JSCValue* tag = jsc_value_new_string(context, kind);
  JSCValue* answer = jsc_value_new_array(context, G_TYPE_NONE);
  jsc_value_object_set_property_at_index(answer, 0, tag);
  jsc_value_object_set_property_at_index(answer, 1, payload);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  g_object_unref(tag);
  g_object_unref(payload);
}

// A click on a link to a data: address (a picture the page offers to save, under the name of its download
// attribute): the window cannot show it, so it is saved through the save dialog.
bool is_data_link_click(WebKitNavigationAction* action, const char* uri) {
  return uri && g_str_has_prefix(uri, "data:") &&
         webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
}

// Every navigation is decided before its request is sent: one that leaves the page (a link dropped on the
// window, location.assign to a web address) is refused at once, so no load ever starts that would stop the
// page's own requests while it waited for an answer. The page has no frames of other origins either.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (is_app_uri(uri)) {
        webkit_policy_decision_use(decision);
      } else if (is_data_link_click(action, uri)) {
        webkit_policy_decision_download(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

// Returning null means that no view is made for a window the page asks for, a second stop behind
// the refusal in on_decide_policy.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// The menu keeps what a desktop program offers: copying, cutting, pasting and selecting, the field's input and
// spelling entries, and of the link and picture entries only those that save through the save dialog. Nothing
// that opens another window, navigates or opens the inspector.
bool kept_in_menu(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
      return true;
    default:
      return false;
  }
}

// Drops the entries the menu does not keep, and the separators left at its ends or beside another; an empty
// menu is not shown.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  std::vector<WebKitContextMenuItem*> items;
  for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
    items.push_back(WEBKIT_CONTEXT_MENU_ITEM(item->data));
  }
  bool after_entry = false;
  WebKitContextMenuItem* pending_separator = nullptr;
  std::vector<int> kept;
  for (WebKitContextMenuItem* item : items) {
    if (webkit_context_menu_item_is_separator(item)) {
      if (after_entry && !pending_separator) {
        pending_separator = item;
      } else {
        webkit_context_menu_remove(menu, item);
      }
      continue;
    }
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    if (!kept_in_menu(action)) {
      webkit_context_menu_remove(menu, item);
      continue;
    }
    kept.push_back(action);
    after_entry = true;
    pending_separator = nullptr;
  }
  if (pending_separator) webkit_context_menu_remove(menu, pending_separator);
  if constexpr (build_settings::test_hooks) {
    if (const auto& seam = shell_test_seams().context_menu) seam(kept);
  }
  return kept.empty();
}

// Runs `task` on the main loop once it is idle, after what runs now has returned.
void when_idle(std::function<void()> task) {
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, run_posted, new std::function<void()>(std::move(task)), nullptr);
}

// The test's user answers the save dialog (see ShellTestSeams) as a person would: types a name in a folder
// and presses Save, or Cancel, and answers GTK's question before a file is replaced.
GtkFileChooserConfirmation on_test_confirm_overwrite(GtkFileChooser* chooser, gpointer) {
  GFile* file = gtk_file_chooser_get_file(chooser);
  char* path = file ? g_file_get_path(file) : nullptr;
  const bool replace = path && shell_test_seams().replace_file(path);
  g_free(path);
  if (file) g_object_unref(file);
  if (replace) return GTK_FILE_CHOOSER_CONFIRMATION_ACCEPT_FILENAME;
  when_idle([dialog = GTK_DIALOG(chooser)] { gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL); });
  return GTK_FILE_CHOOSER_CONFIRMATION_SELECT_AGAIN;
}

void answer_as_test_user(GtkWidget* dialog, const std::string& suggested_name) {
  g_signal_connect(dialog, "confirm-overwrite", G_CALLBACK(on_test_confirm_overwrite), nullptr);
  when_idle([dialog, suggested_name] {
    const auto file = shell_test_seams().choose_save_file(suggested_name);
    if (!file) {
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
      return;
    }
    // Typed whole into the name field, as a person may: the folder's own change is asynchronous.
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), file->c_str());
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  });
}

// The user's answer: the file picked (GTK has asked before replacing one that exists), or Cancel. Until then
// the download waits, and nothing is written.
void on_save_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* download = static_cast<WebKitDownload*>(data);
  char* uri = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog)) : nullptr;
  if (uri) {
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, uri);
    g_free(uri);
  } else {
    webkit_download_cancel(download);
  }
  g_object_unref(download);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Every download asks where to save, in the desktop's save dialog over the window, offering the suggested name
// in the user's download folder.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested_name, gpointer data) {
  auto* window = static_cast<GtkWidget*>(data);
  GtkWidget* dialog = gtk_file_chooser_dialog_new("Uložit soubor", GTK_IS_WINDOW(window) ? GTK_WINDOW(window) : nullptr,
                                                  GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL,
                                                  "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  gtk_file_chooser_set_current_folder(chooser, folder ? folder : g_get_home_dir());
  gtk_file_chooser_set_current_name(chooser, suggested_name ? suggested_name : "");
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  g_object_ref(download);
  g_signal_connect(dialog, "response", G_CALLBACK(on_save_response), download);
  gtk_widget_show(dialog);
  if constexpr (build_settings::test_hooks) {
    if (shell_test_seams().choose_save_file) answer_as_test_user(dialog, suggested_name ? suggested_name : "");
  }
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
}

// A refused or failed load of another address must not replace the page with the view's error page.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer) { return !is_app_uri(uri); }

// The bridge's key: 128 random bits as hexadecimal, new for every window.
support::Result<std::string> new_call_key() {
  unsigned char bytes[16];
  if (getentropy(bytes, sizeof bytes) != 0) return support::fail(support::err::last_io());
  static constexpr char digits[] = "0123456789abcdef";
  std::string key;
  for (unsigned char byte : bytes) {
    key += digits[byte >> 4];
    key += digits[byte & 15];
  }
  return key;
}

void set_window_icon(GtkWindow* window) {
  // The pixels are static, so the picture needs no release function.
  GdkPixbuf* icon = gdk_pixbuf_new_from_data(window_icon_rgba().data(), GDK_COLORSPACE_RGB, TRUE, 8, window_icon_side,
                                             window_icon_side, window_icon_side * 4, nullptr, nullptr);
  gtk_window_set_icon(window, icon);
  g_object_unref(icon);
}

// The page's own background (its body colour), so that the window is dark from its first frame, before the
// web process has painted anything.
constexpr const char* page_background = "#101116";

void paint_page_background(GtkWidget* window, WebKitWebView* view) {
  GdkRGBA colour{};
  gdk_rgba_parse(&colour, page_background);
  webkit_web_view_set_background_color(view, &colour);
  GtkCssProvider* css = gtk_css_provider_new();
  const std::string rule = std::string("window { background-color: ") + page_background + "; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

void on_activate(GtkApplication*, gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  // A repeated activation must not create the windows or run the setup hook a second time.
  if (impl->window) return;
  for (const auto& window : impl->context.config.windows) {
    if (auto created = impl->create_window(window); !created) {
      std::cerr << "Failed to setup app: " << created.error() << std::endl;
      // run() returns this status in place of the loop's own, so a failed start is visible to its
      // caller. The setup hook is skipped.
      impl->status = 1;
      g_application_quit(G_APPLICATION(impl->gtk_app));
      return;
    }
  }
  if (impl->hooks.setup) impl->hooks.setup(impl->app);
}

// Clearing both pointers makes caller(), save_snapshot and close_window see that there is no
// window; GTK destroys the view along with it.
void on_window_destroy(GtkWidget*, gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  impl->window = nullptr;
  impl->view = nullptr;
}
}  // namespace

support::Status Shell::Impl::create_window(const config::WindowConfig& config) {
  auto data_dir = TRY(app.data_dir());
  const std::string data = (data_dir / "webview" / "data").string();
  const std::string cache = (data_dir / "webview" / "cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  if (!manager) return support::fail("cannot create the web view's data store");
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_register_uri_scheme(web_context, scheme, on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, call_channel, nullptr)) {
    g_object_unref(content);
    g_object_unref(web_context);
    return support::fail("cannot open the page's call channel");
  }
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + call_channel).c_str(),
                   G_CALLBACK(on_call), this);
  auto key = new_call_key();
  if (!key) {
    g_object_unref(content);
    g_object_unref(web_context);
    return std::unexpected(key.error());
  }
  call_key = std::move(*key);
  for (const std::string& source : {bridge_script(call_key), std::string(link_interception_script())}) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                      content, nullptr));
  window = gtk_application_window_new(gtk_app);
  g_signal_connect(web_context, "download-started", G_CALLBACK(on_download_started), window);
  g_object_unref(content);
  g_object_unref(web_context);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), this);

  window_label = config.label;
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  set_window_icon(GTK_WINDOW(window));
  gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  paint_page_background(window, view);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), this);
  // The load starts before the window is mapped, so the web process works on the page while the window appears.
  webkit_web_view_load_uri(view, (std::string(app_origin) + "/" + config.page).c_str());
  gtk_widget_show_all(window);
  return {};
}

// Calls reach only the handler of this view's content manager, from any of its frames. The top frame never
// leaves the page's origin (see on_decide_policy), and only its bridge holds the key: a call without it comes
// from a frame, whatever that frame's origin, and is not the page's.
Caller Shell::Impl::caller(bool from_bridge) const {
  Caller caller;
  const char* shown = view ? webkit_web_view_get_uri(view) : nullptr;
  caller.local_page = from_bridge && shown && is_page_address(shown);
  // A frame's own origin is not known here, so a call from one has none.
  caller.origin = caller.local_page ? std::string(app_origin) : std::string(from_bridge && shown ? shown : "");
  caller.window = view ? window_label : std::string();
  caller.webview = caller.window;
  return caller;
}

void Shell::Impl::serve(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_app_uri(uri)) {
    finish(request, 404, "text/plain; charset=utf-8", "not found");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  serve_asset(request, path ? path : "/");
}

void Shell::Impl::serve_asset(WebKitURISchemeRequest* request, const std::string& path) {
  const auto asset = asset_path_for(path);
  // An undecodable path, an unknown one and a damaged file all end as 404, with the error text as
  // the body.
  auto bytes = asset ? context.assets->read(*asset) : support::fail("not found");
  if (!bytes) {
    finish(request, 404, "text/plain; charset=utf-8", bytes.error());
    return;
  }
  finish(request, 200, mime_type(*asset), std::move(*bytes));
}

void Shell::Impl::serve_call(JSCValue* message, WebKitScriptMessageReply* reply) {
  JSCContext* context = jsc_value_get_context(message);
  const auto name = jsc_value_is_array(message) ? string_at(message, 0) : std::nullopt;
  const auto body = name ? string_at(message, 1) : std::nullopt;
  const auto key = body ? string_at(message, 2) : std::nullopt;
  if (!body) {
    answer_call(reply, context, support::fail("a call is a command name and its arguments"));
    return;
  }
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  auto answered = std::make_shared<std::atomic<bool>>(false);
  Responder respond = [reply, context, answered](PayloadResult result) {
    if (answered->exchange(true)) return;
    post_to_main([reply, context, result = std::move(result)] {
      answer_call(reply, context, result);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  };
  const bool from_bridge = key && key->size() == call_key.size() &&
                           CRYPTO_memcmp(key->data(), call_key.data(), call_key.size()) == 0;
  router->route(caller(from_bridge), *name, *body, std::move(respond));
}

Shell::Shell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->owner = this; }

Shell::~Shell() {
  if (impl_->gtk_app) g_object_unref(impl_->gtk_app);
}

support::Result<std::unique_ptr<Shell>> Shell::build(config::AppContext context, ShellHooks hooks) {
  if (!gtk_init_check(nullptr, nullptr)) return support::fail("cannot open a display for the window");
  auto impl = std::make_unique<Impl>();
  impl->context = std::move(context);
  impl->hooks = std::move(hooks);
  // The Impl stays at the same heap address when its unique_ptr is moved into the Shell, so this
  // pointer remains good for the lambdas and the signal below.
  Impl* raw = impl.get();
  impl->app.data_dir = [] { return default_data_dir(); };
  std::unique_ptr<Shell> shell(new Shell(std::move(impl)));
  Shell* self = shell.get();
  raw->app.request_restart = [self](std::filesystem::path executable) { self->request_restart(std::move(executable)); };
  const std::string main_window = raw->context.config.windows.empty() ? std::string() : raw->context.config.windows.front().label;
  raw->router.emplace(raw->context.permissions, main_window, raw->app.data_dir,
                      [raw](std::string_view name, const support::Json& args, AppReply reply) {
                        // With test hooks built in, a seam that returns true has taken the command
                        // and the normal hook is not called.
                        if constexpr (build_settings::test_hooks) {
                          auto& seam = shell_test_seams().commands;
                          if (seam && seam(*raw->owner, name, args, reply)) return;
                        }
                        if (raw->hooks.commands) raw->hooks.commands(raw->app, name, args, std::move(reply));
                      });
  raw->gtk_app = gtk_application_new(raw->context.config.identifier.c_str(), G_APPLICATION_NON_UNIQUE);
  if (!raw->gtk_app) return support::fail("cannot create the GTK application");
  g_set_application_name(raw->context.config.product_name.c_str());
  g_signal_connect(raw->gtk_app, "activate", G_CALLBACK(on_activate), raw);
  return shell;
}

namespace {
gboolean quit_on_signal(gpointer gtk_app) {
  g_application_quit(G_APPLICATION(gtk_app));
  return G_SOURCE_CONTINUE;
}
}  // namespace

int Shell::run() {
  // A termination request, an interrupt or a closed terminal ends the hub as a closed window does, so that the
  // exit hook still stops the game.
  std::vector<guint> signal_sources;
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    signal_sources.push_back(g_unix_signal_add(signal_number, quit_on_signal, impl_->gtk_app));
  }
  int loop_status = g_application_run(G_APPLICATION(impl_->gtk_app), 0, nullptr);
  for (guint source : signal_sources) g_source_remove(source);
  if (impl_->hooks.exit) impl_->hooks.exit(impl_->app);
  std::optional<std::filesystem::path> restart;
  {
    std::lock_guard lock(impl_->restart_mutex);
    restart = impl_->restart;
  }
  if (restart) {
    const std::string program = restart->string();
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execv(program.c_str(), argv);
    std::cerr << "cannot restart " << program << ": " << support::err::last_io() << std::endl;
    return 1;
  }
  return impl_->status != 0 ? impl_->status : loop_status;
}

const App& Shell::app() const { return impl_->app; }

// Records the target before asking for the quit, so run() finds it once the loop has ended. With
// two requests the later one replaces the earlier.
void Shell::request_restart(std::filesystem::path executable) {
  {
    std::lock_guard lock(impl_->restart_mutex);
    impl_->restart = std::move(executable);
  }
  GApplication* gtk_app = G_APPLICATION(impl_->gtk_app);
  post_to_main([gtk_app] { g_application_quit(gtk_app); });
  // The main thread has to return, or the loop could never end and run() would not reach the
  // restart.
  if (std::this_thread::get_id() == impl_->main_thread) return;
  // The caller's work ends here: the process is replaced once the exit handling has run.
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

namespace {
// Carries the path and callback through the asynchronous snapshot; save_snapshot allocates it and
// on_snapshot frees it.
struct SnapshotRequest {
  std::filesystem::path path;
  std::function<void(support::Status)> done;
};

void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<SnapshotRequest> request(static_cast<SnapshotRequest*>(data));
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!surface) {
    std::string message = error ? error->message : "snapshot failed";
    g_clear_error(&error);
    request->done(support::fail(message));
    return;
  }
  cairo_status_t written = cairo_surface_write_to_png(surface, request->path.c_str());
  cairo_surface_destroy(surface);
  if (written != CAIRO_STATUS_SUCCESS) {
    request->done(support::fail(cairo_status_to_string(written)));
  } else {
    request->done({});
  }
}
}  // namespace

// Without a view, done is called before this function returns; otherwise it is called later from
// the main loop. A caller must be ready for both.
void Shell::save_snapshot(std::filesystem::path path, std::function<void(support::Status)> done) {
  if (!impl_->view) {
    done(support::fail("no window"));
    return;
  }
  webkit_web_view_get_snapshot(impl_->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                               on_snapshot, new SnapshotRequest{std::move(path), std::move(done)});
}

// Asks GTK for an orderly close, as a click on the close button would; the pointers are cleared
// when on_window_destroy runs.
void Shell::close_window() {
  if (impl_->window) gtk_window_close(GTK_WINDOW(impl_->window));
}
}  // namespace platform
