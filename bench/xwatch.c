/* What the X server shows, for the benchmark: the first painted frame of a
 * program's window, the colour a window mostly shows, and closing a window
 * as a window manager's close button does.
 *
 *   xwatch first-paint TIMEOUT_S   prints "ready", then "painted <CLOCK_MONOTONIC s>"
 *                                  once a top-level window shows painted content
 *   xwatch colour PID              prints the most common colour (RRGGBB) of PID's window
 *   xwatch close PID               sends WM_DELETE_WINDOW to PID's main window
 *
 * "Painted content" is at least MIN_COLOURS distinct colours in rows sampled
 * across the window below its top TOP_SKIP pixels (a menu bar or a browser's
 * own title strip is drawn before any page content, and a blank web view or
 * window background is one flat colour). Sampling a few rows keeps each check
 * to a few hundred KB, so watching costs the measured program little. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { TOP_SKIP = 64, ROWS = 24, MIN_COLOURS = 4, MIN_W = 400, MIN_H = 300, MAX_SEEN = 64 };

static double now_s(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int ignore_errors(Display* d, XErrorEvent* e) {
  (void)d;
  (void)e;  // windows come and go while we look at them
  return 0;
}

static long window_pid(Display* d, Window w) {
  Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False), type;
  int format;
  unsigned long n, left;
  unsigned char* data = NULL;
  long pid = -1;
  if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &left,
                         &data) == Success &&
      data != NULL && n == 1 && format == 32)
    pid = (long)*(unsigned long*)data;
  if (data) XFree(data);
  return pid;
}

/* The largest viewable top-level window (of pid, when pid > 0). */
static int main_window(Display* d, long pid, Window* found, XWindowAttributes* found_attr) {
  Window root = DefaultRootWindow(d), parent, *children = NULL;
  unsigned int count = 0;
  long best = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 0;
  for (unsigned int i = 0; i < count; i++) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable ||
        a.class != InputOutput || a.width < MIN_W || a.height < MIN_H)
      continue;
    if (pid > 0 && window_pid(d, children[i]) != pid) continue;
    if ((long)a.width * a.height > best) {
      best = (long)a.width * a.height;
      *found = children[i];
      *found_attr = a;
    }
  }
  if (children) XFree(children);
  return best > 0;
}

/* Distinct colours (up to MAX_SEEN) in rows sampled across the window, and
 * the most common of them. */
static int sample(Display* d, const XWindowAttributes* a, unsigned long* common) {
  unsigned long seen[MAX_SEEN];
  long counts[MAX_SEEN];
  int n = 0;
  Window root = DefaultRootWindow(d);
  int screen_w = DisplayWidth(d, DefaultScreen(d)), screen_h = DisplayHeight(d, DefaultScreen(d));
  int x0 = a->x < 0 ? 0 : a->x, x1 = a->x + a->width > screen_w ? screen_w : a->x + a->width;
  if (x1 <= x0) return 0;
  for (int r = 0; r < ROWS; r++) {
    int y = a->y + TOP_SKIP + (a->height - TOP_SKIP - 8) * r / (ROWS - 1);
    if (y < 0 || y >= screen_h) continue;
    XImage* img = XGetImage(d, root, x0, y, (unsigned)(x1 - x0), 1, AllPlanes, ZPixmap);
    if (!img) continue;
    for (int x = 0; x < x1 - x0; x++) {
      unsigned long p = XGetPixel(img, x, 0) & 0xffffff;
      int k = 0;
      while (k < n && seen[k] != p) k++;
      if (k < n) {
        counts[k]++;
      } else if (n < MAX_SEEN) {
        seen[n] = p;
        counts[n++] = 1;
      }
    }
    XDestroyImage(img);
  }
  int top = 0;
  for (int k = 1; k < n; k++)
    if (counts[k] > counts[top]) top = k;
  if (common && n > 0) *common = seen[top];
  return n;
}

static int painted_now(Display* d) {
  Window w;
  XWindowAttributes a;
  return main_window(d, 0, &w, &a) && sample(d, &a, NULL) >= MIN_COLOURS;
}

static int first_paint(Display* d, double timeout) {
  int ev_base, err_base;
  if (!XDamageQueryExtension(d, &ev_base, &err_base)) {
    fprintf(stderr, "xwatch: no DAMAGE extension\n");
    return 1;
  }
  Damage damage = XDamageCreate(d, DefaultRootWindow(d), XDamageReportNonEmpty);
  XSync(d, False);
  printf("ready\n");
  fflush(stdout);
  double deadline = now_s() + timeout;
  struct pollfd pfd = {ConnectionNumber(d), POLLIN, 0};
  while (now_s() < deadline) {
    int damaged = 0;
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == ev_base + XDamageNotify) damaged = 1;
    }
    if (damaged) {
      XDamageSubtract(d, damage, None, None);
      if (painted_now(d)) {
        printf("painted %.6f\n", now_s());
        return 0;
      }
    }
    // A slow tick as well, in case a frame arrives without a report.
    poll(&pfd, 1, 100);
    if (!(pfd.revents & POLLIN) && painted_now(d)) {
      printf("painted %.6f\n", now_s());
      return 0;
    }
  }
  printf("timeout\n");
  return 2;
}

static int close_window(Display* d, long pid) {
  Window w;
  XWindowAttributes a;
  if (!main_window(d, pid, &w, &a)) {
    fprintf(stderr, "xwatch: no window of %ld\n", pid);
    return 1;
  }
  XEvent e;
  memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &e);
  XSync(d, False);
  return 0;
}

static int colour(Display* d, long pid) {
  Window w;
  XWindowAttributes a;
  unsigned long common = 0;
  if (!main_window(d, pid, &w, &a) || sample(d, &a, &common) == 0) {
    printf("none\n");
    return 1;
  }
  printf("%06lx\n", common);
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: xwatch first-paint TIMEOUT_S | colour PID | close PID\n");
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "xwatch: cannot open display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  int status = 2;
  if (strcmp(argv[1], "first-paint") == 0) status = first_paint(d, atof(argv[2]));
  if (strcmp(argv[1], "close") == 0) status = close_window(d, atol(argv[2]));
  if (strcmp(argv[1], "colour") == 0) status = colour(d, atol(argv[2]));
  XCloseDisplay(d);
  return status;
}
