// The GTK message dialogs on a real (virtual) display: shown from another
// thread on the main loop, informational, with the restart question's answer
// arriving once, on the main thread.
#include "platform/gtk/dialogs_gtk.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace quorvel::gtk {
namespace {

using namespace std::chrono_literals;

// Runs the main loop until `done` holds or a generous deadline passes.
bool spin_until(const std::function<bool()>& done) {
  // g_main_context_iteration with may_block FALSE dispatches every pending event without waiting,
  // then the condition is checked. The 5 ms sleep keeps the loop from busy spinning until the 30 s
  // deadline.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

GtkMessageDialog* find_dialog() {
  // Only the list is freed by g_list_free; the windows it points to stay alive.
  std::unique_ptr<GList, decltype(&g_list_free)> windows(gtk_window_list_toplevels(), &g_list_free);
  // Only a visible message dialog counts, so nullptr means the dialog was hidden or destroyed.
  for (GList* l = windows.get(); l; l = l->next)
    if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
      return GTK_MESSAGE_DIALOG(l->data);
  return nullptr;
}

std::string text_property(GtkMessageDialog* d, const char* name) {
  gchar* value = nullptr;
  // g_object_get hands back a newly allocated copy of the string property. The unique_ptr frees
  // it, and a null property becomes "".
  g_object_get(d, name, &value, nullptr);
  std::unique_ptr<gchar, decltype(&g_free)> owned(value, &g_free);
  return value ? value : "";
}

// The fields are atomics because the callback may run on another thread than the one reading them.
// arrived counts calls, so a second answer shows up as 2.
struct Answer {
  std::atomic<int> arrived{0};
  std::atomic<bool> value{false};
  std::atomic<bool> on_main_thread{false};
};

class GtkDialogsTest : public ::testing::Test {
 protected:
  // gtk_init_check fails without a display, which stops the whole suite before any dialog is
  // created.
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }

  // Asks from a worker thread, as the update check does; returns the dialog.
  GtkMessageDialog* ask(std::shared_ptr<Answer> answer) {
    // The caller's thread id is captured before the worker starts. The callback compares against
    // it, to show the answer is delivered on the main loop's thread.
    const auto main_thread = std::this_thread::get_id();
    std::thread([this, answer, main_thread] {
      dialogs.ask("Nieuwe versie beschikbaar", "Bericht", "Nu herstarten", "Later",
                  [answer, main_thread](bool yes) {
                    answer->value = yes;
                    answer->on_main_thread = std::this_thread::get_id() == main_thread;
                    ++answer->arrived;
                  });
    }).join();
    GtkMessageDialog* d = nullptr;
    EXPECT_TRUE(spin_until([&] { return (d = find_dialog()) != nullptr; }));
    return d;
  }

  // Each test gets a fresh GtkDialogs from the fixture.
  GtkDialogs dialogs;
};

TEST_F(GtkDialogsTest, InformShowsTitleMessageAndOk) {
  dialogs.inform("Geen update", "Je gebruikt de nieuwste versie van Quorvel (0.1.1).");
  GtkMessageDialog* d = nullptr;
  ASSERT_TRUE(spin_until([&] { return (d = find_dialog()) != nullptr; }));
  EXPECT_EQ(text_property(d, "text"), "Geen update");
  EXPECT_EQ(text_property(d, "secondary-text"),
            "Je gebruikt de nieuwste versie van Quorvel (0.1.1).");
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(d)), "Geen update");
  GtkMessageType type;
  g_object_get(d, "message-type", &type, nullptr);
  EXPECT_EQ(type, GTK_MESSAGE_INFO);
  EXPECT_NE(gtk_dialog_get_widget_for_response(GTK_DIALOG(d), GTK_RESPONSE_OK), nullptr);
  // Sending the OK response must close the informational dialog; the wait that follows checks that
  // it disappears.
  gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
  EXPECT_TRUE(spin_until([] { return find_dialog() == nullptr; }));
}

TEST_F(GtkDialogsTest, OnlyTheConfirmingButtonAnswersYesOnTheMainThread) {
  struct Case {
    const char* name;
    std::function<void(GtkMessageDialog*)> act;
    bool expected;
  } cases[] = {
      {"Nu herstarten",
       [](GtkMessageDialog* d) {
         gtk_button_clicked(
             GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT)));
       },
       true},
      {"Later",
       [](GtkMessageDialog* d) {
         gtk_button_clicked(
             GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL)));
       },
       false},
      {"window closed", [](GtkMessageDialog* d) { gtk_window_close(GTK_WINDOW(d)); }, false},
      {"destroyed unanswered", [](GtkMessageDialog* d) { gtk_widget_destroy(GTK_WIDGET(d)); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = std::make_shared<Answer>();
    GtkMessageDialog* d = ask(answer);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(text_property(d, "text"), "Nieuwe versie beschikbaar");
    EXPECT_EQ(text_property(d, "secondary-text"), "Bericht");
    auto label = [&](int response) {
      return std::string(gtk_button_get_label(
          GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(d), response))));
    };
    EXPECT_EQ(label(GTK_RESPONSE_ACCEPT), "Nu herstarten");
    EXPECT_EQ(label(GTK_RESPONSE_CANCEL), "Later");
    // Showing the question must not answer it yet.
    EXPECT_EQ(answer->arrived, 0);

    c.act(d);
    // Waits for both the answer and the dialog's disappearance, so a second call made while the
    // dialog is torn down would still be counted below.
    ASSERT_TRUE(spin_until([&] { return answer->arrived > 0 && find_dialog() == nullptr; }));
    EXPECT_EQ(answer->arrived, 1);  // the response, not again when the dialog goes
    EXPECT_EQ(answer->value, c.expected);
    EXPECT_TRUE(answer->on_main_thread);
  }
}

}  // namespace
}  // namespace quorvel::gtk
