#pragma once
// RAII ownership of GLib/GObject resources. Adopting a reference and adding
// one are explicit; floating references are sunk. Nothing outside this
// header calls g_object_unref or g_free by hand, nor allocates or frees a
// callback's user data (CallbackBox).

#include <gio/gio.h>
#include <glib-object.h>
#include <glib.h>

#include <functional>
#include <memory>
#include <utility>

namespace quorvel::gtk {

// A strong reference to a GObject.
template <class T>
class GRef {
 public:
  GRef() = default;
  GRef(std::nullptr_t) {}
  GRef(const GRef& other) : ptr_(other.ptr_) {
    if (ptr_) g_object_ref(ptr_);
  }
  GRef(GRef&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  GRef& operator=(GRef other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~GRef() {
    if (ptr_) g_object_unref(ptr_);
  }

  // Takes over a reference the caller owns (a "transfer full" return value).
  // A floating reference is sunk first.
  static GRef adopt(T* ptr) {
    GRef r;
    if (ptr && g_object_is_floating(ptr)) g_object_ref_sink(ptr);  // floating ref becomes ours
    r.ptr_ = ptr;
    return r;
  }
  // Adds a reference of our own to an object someone else owns.
  static GRef retain(T* ptr) {
    GRef r;
    if (ptr) g_object_ref_sink(ptr);
    r.ptr_ = ptr;
    return r;
  }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  T* ptr_ = nullptr;
};

// Frees with one function: FreeWith<g_free>.
template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* p) const {
    Free(p);
  }
};

// The deleter table: the function that frees each GLib type a GUniquePtr
// holds. A type without a row here does not compile.
template <class T>
struct GDeleter;
template <>
struct GDeleter<char> : FreeWith<g_free> {};  // a string or buffer allocated by GLib
template <>
struct GDeleter<char*> : FreeWith<g_strfreev> {};  // a string array and its strings
template <>
struct GDeleter<const char*> : FreeWith<g_free> {};  // an array of borrowed strings
template <>
struct GDeleter<GError> : FreeWith<g_error_free> {};
template <>
struct GDeleter<GVariant> : FreeWith<g_variant_unref> {};  // a sunk reference
template <>
struct GDeleter<GBytes> : FreeWith<g_bytes_unref> {};
template <>
struct GDeleter<GMainContext> : FreeWith<g_main_context_unref> {};
template <>
struct GDeleter<GSource> : FreeWith<g_source_unref> {};
template <>
struct GDeleter<GUri> : FreeWith<g_uri_unref> {};

template <class T>
using GUniquePtr = std::unique_ptr<T, GDeleter<T>>;
using GCharPtr = GUniquePtr<char>;
using GStrvPtr = GUniquePtr<char*>;
using GErrorPtr = GUniquePtr<GError>;
using GVariantPtr = GUniquePtr<GVariant>;
using GBytesPtr = GUniquePtr<GBytes>;
using GMainContextPtr = GUniquePtr<GMainContext>;
using GUriPtr = GUniquePtr<GUri>;

// A type of another library (WebKit, libsoup) freed by one function, e.g.
// GOwned<WebKitUserScript, webkit_user_script_unref>.
template <class T, auto Free>
using GOwned = std::unique_ptr<T, FreeWith<Free>>;

// The GError out-parameter of a GLib call, owned:
//   GErrorOut error;
//   if (!g_file_get_contents(path, &text, nullptr, error.out())) use(error->message);
// out() frees an earlier error first, so one GErrorOut serves several calls.
class GErrorOut {
 public:
  GErrorOut() = default;
  GErrorOut(const GErrorOut&) = delete;
  GErrorOut& operator=(const GErrorOut&) = delete;
  ~GErrorOut() { reset(); }

  GError** out() {
    reset();
    return &error_;
  }
  GError* get() const { return error_; }
  GError* operator->() const { return error_; }
  explicit operator bool() const { return error_ != nullptr; }
  // The message, or `otherwise` when the call set no error.
  const char* message_or(const char* otherwise) const {
    return error_ != nullptr ? error_->message : otherwise;
  }

 private:
  void reset() {
    if (error_ != nullptr) g_error_free(std::exchange(error_, nullptr));
  }
  GError* error_ = nullptr;
};

// A signal connection that disconnects itself when it goes away.
class ScopedSignal {
 public:
  ScopedSignal() = default;
  template <class Instance, class Callback>
  ScopedSignal(Instance* instance, const char* signal, Callback callback, gpointer data,
               GConnectFlags flags = GConnectFlags(0))
      : instance_(G_OBJECT(instance)),
        id_(g_signal_connect_data(instance, signal, G_CALLBACK(callback), data, nullptr, flags)) {
    g_object_add_weak_pointer(instance_, reinterpret_cast<gpointer*>(&instance_));
  }
  ScopedSignal(const ScopedSignal&) = delete;
  ScopedSignal& operator=(const ScopedSignal&) = delete;
  ScopedSignal(ScopedSignal&& other) noexcept { *this = std::move(other); }
  ScopedSignal& operator=(ScopedSignal&& other) noexcept {
    if (this != &other) {
      reset();
      instance_ = other.instance_;
      id_ = other.id_;
      if (instance_) {
        g_object_remove_weak_pointer(instance_, reinterpret_cast<gpointer*>(&other.instance_));
        g_object_add_weak_pointer(instance_, reinterpret_cast<gpointer*>(&instance_));
      }
      other.instance_ = nullptr;
      other.id_ = 0;
    }
    return *this;
  }
  ~ScopedSignal() { reset(); }

  void reset() {
    if (instance_) {
      g_object_remove_weak_pointer(instance_, reinterpret_cast<gpointer*>(&instance_));
      if (id_ && g_signal_handler_is_connected(instance_, id_))
        g_signal_handler_disconnect(instance_, id_);
    }
    instance_ = nullptr;
    id_ = 0;
  }

 private:
  GObject* instance_ = nullptr;
  gulong id_ = 0;
};

// A C++ value handed to a GLib callback as its user data, with the notify
// that frees it when GLib lets go of the callback (run or not):
//   g_idle_add_full(priority, on_idle, CallbackBox<Job>::make(std::move(job)),
//                   CallbackBox<Job>::destroy);
//   ... and in on_idle: Job& job = CallbackBox<Job>::get(data);
template <class T>
struct CallbackBox {
  static gpointer make(T value) { return new T(std::move(value)); }
  static T& get(gpointer data) { return *static_cast<T*>(data); }
  // For a callback GLib runs exactly once and without a notify (a
  // GAsyncReadyCallback): takes the value back, to be freed with its owner.
  static std::unique_ptr<T> take(gpointer data) {
    return std::unique_ptr<T>(static_cast<T*>(data));
  }
  // A GDestroyNotify.
  static void destroy(gpointer data) { delete static_cast<T*>(data); }
  // A GClosureNotify, for g_signal_connect_data.
  static void destroy_closure(gpointer data, GClosure*) { destroy(data); }
};

// Runs `task` once on the default main context (the GTK event loop), in
// posting order; callable from any thread. A task that never runs (the loop
// is gone) is still freed, unrun, when GLib drops it.
inline void invoke_on_default_context(std::function<void()> task) {
  using Box = CallbackBox<std::function<void()>>;
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        Box::get(data)();
        return G_SOURCE_REMOVE;
      },
      Box::make(std::move(task)), Box::destroy);
}

}  // namespace quorvel::gtk
