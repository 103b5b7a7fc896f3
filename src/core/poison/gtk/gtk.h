#error "the core is platform-free: no GTK, GLib or WebKit here"
