/*
 * Checks which clipboard target lists count as a pasted image, and the script that hands one to
 * the page as a paste ClipboardEvent carrying an image.png file of type image/png.
 */
#include "core/pasted_image.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(PastedImage, OnlyAClipboardWithAnImageAndNoTextIsOurs) {
  struct Case {
    const char* what;
    std::vector<std::string> targets;
    bool ours;
  };
  // From these cases: image types with no text-like target are ours, and "text/ico" beside them
  // does not count as text. Any text/plain, text/html, UTF8_STRING, STRING or COMPOUND_TEXT
  // target, a file list, an empty list, or only non-image types make it not ours.
  const Case cases[] = {
      {"a screenshot", {"TIMESTAMP", "TARGETS", "MULTIPLE", "image/png", "image/jpeg"}, true},
      // GTK offers an image in every type its image savers name, "text/ico" too.
      {"a screenshot through GTK", {"TARGETS", "image/png", "text/ico", "image/tiff"}, true},
      {"plain text with a charset", {"text/plain;charset=utf-8", "image/png"}, false},
      {"an image with its HTML, copied from a page", {"text/html", "image/png"}, false},
      {"text", {"UTF8_STRING", "STRING", "text/plain"}, false},
      {"an image and a legacy text name", {"image/png", "COMPOUND_TEXT"}, false},
      {"files from a file manager", {"x-special/gnome-copied-files", "text/uri-list"}, false},
      {"an empty clipboard", {}, false},
      {"something else", {"application/x-qt-image"}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(clipboard_holds_only_an_image(c.targets), c.ours) << c.what;
}

TEST(PastedImage, TheScriptCarriesOnlyBase64) {
  const std::string script = pasted_image_script("iVBORw0KGgo=");
  EXPECT_NE(script.find("('iVBORw0KGgo=')"), std::string::npos);
  EXPECT_NE(script.find("'image.png',{type:'image/png'}"), std::string::npos);
  EXPECT_NE(script.find("new ClipboardEvent('paste'"), std::string::npos);
  // An argument made of quotes, parentheses and a semicolon comes out as empty quotes, so none of
  // those characters reach the script's string literal.
  EXPECT_NE(pasted_image_script("');alert(1);('").find("('')"), std::string::npos);
}

}  // namespace
}  // namespace quorvel
