#include "platform/gtk/web_context_gtk.h"

#include <glib/gstdio.h>

#include <string>
#include <utility>
#include <vector>

#include "core/atomic_file.h"
#include "core/build_config.h"
#include "core/languages.h"
#include "core/service_config.h"
#include "platform/gtk/asset_scheme_gtk.h"

namespace quorvel::gtk {

namespace {

// WebKit's data and cache under the application id, beside the cookie file,
// in folders only the user can open.
GRef<WebKitWebContext> context_with_own_folders() {
  const std::string app_folder(kBundleId);
  GCharPtr data(g_build_filename(g_get_user_data_dir(), app_folder.c_str(), "webkit", nullptr));
  GCharPtr cache(g_build_filename(g_get_user_cache_dir(), app_folder.c_str(), "webkit", nullptr));
  for (const char* folder : {data.get(), cache.get()}) {
    (void)create_folders(folder, 0700);
    // Also when an earlier run made it with wider rights.
    GCharPtr parent(g_path_get_dirname(folder));
    (void)g_chmod(parent.get(), 0700);
    (void)g_chmod(folder, 0700);
  }
  auto manager = GRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data.get(), "base-cache-directory", cache.get(), nullptr));
  return GRef<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(manager.get()));
}

std::vector<const gchar*> c_list(const std::vector<std::string>& strings) {
  std::vector<const gchar*> list;
  for (const std::string& s : strings) list.push_back(s.c_str());
  list.push_back(nullptr);
  return list;
}

// The user's languages for Accept-Language and navigator.language (the C
// locale names none, and then the pages get Dutch), and for the spell
// checking of text fields, Dutch always among them (the dictionaries that
// are installed: hunspell-nl for Dutch).
void set_page_languages(WebKitWebContext* context) {
  std::vector<std::string> locale_names;
  for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) {
    locale_names.emplace_back(*name);
  }
  const std::vector<std::string> languages = page_languages(locale_names);
  webkit_web_context_set_preferred_languages(context, c_list(languages).data());
  const std::vector<std::string> spelling = spell_checking_languages(locale_names);
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  webkit_web_context_set_spell_checking_languages(context, c_list(spelling).data());
}

// Keeps the service's cookies across runs, as a browser would.
void keep_cookies(WebKitWebContext* context) {
  GCharPtr folder(g_build_filename(g_get_user_data_dir(), std::string(kBundleId).c_str(), nullptr));
  (void)create_folders(folder.get(), 0700);
  GCharPtr cookies(g_build_filename(folder.get(), "cookies.sqlite", nullptr));
  WebKitCookieManager* cookie_manager = webkit_web_context_get_cookie_manager(context);
  webkit_cookie_manager_set_persistent_storage(cookie_manager, cookies.get(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
}

}  // namespace

std::vector<OwnFolder> own_folders() {
  const std::string app_folder(kBundleId);
  std::vector<OwnFolder> folders;
  for (const auto& [what, base] : {std::pair{"gegevensmap", g_get_user_data_dir()},
                                   std::pair{"cachemap", g_get_user_cache_dir()},
                                   std::pair{"configuratiemap", g_get_user_config_dir()}}) {
    GCharPtr folder(g_build_filename(base, app_folder.c_str(), nullptr));
    folders.push_back({what, folder.get()});
  }
  return folders;
}

GRef<WebKitWebContext> make_web_context(const url::Url& service_url) {
  GRef<WebKitWebContext> context = context_with_own_folders();
  // The web process runs sandboxed; this must be set before the first view.
  webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
  // The service serves its scripts, styles and fonts for long caching: keep
  // them in memory and on disk, so later pages and later starts reuse them
  // (the document-viewer model turns both caches off).
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_WEB_BROWSER);
  register_asset_scheme(context.get(), origin_string(service_url));
  set_page_languages(context.get());
  keep_cookies(context.get());
  return context;
}

}  // namespace quorvel::gtk
