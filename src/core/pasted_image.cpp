#include "core/pasted_image.h"

#include <algorithm>

namespace quorvel {

namespace {

// What the engine pastes itself: text, HTML, links, files. (Not every
// "text/" type: GTK offers an image also as "text/ico".)
bool is_text_target(std::string_view target) {
  return target.starts_with("text/plain") || target == "text/html" || target == "text/uri-list" ||
         target == "text/x-moz-url" || target == "UTF8_STRING" || target == "STRING" ||
         target == "TEXT" || target == "COMPOUND_TEXT" || target == "x-special/gnome-copied-files";
}

bool is_base64(std::string_view s) {
  return std::ranges::all_of(s, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
  });
}

}  // namespace

bool clipboard_holds_only_an_image(const std::vector<std::string>& targets) {
  const bool image =
      std::ranges::any_of(targets, [](const std::string& t) { return t.starts_with("image/"); });
  const bool text =
      std::ranges::any_of(targets, [](const std::string& t) { return is_text_target(t); });
  return image && !text;
}

std::string pasted_image_script(std::string_view png_base64) {
  // Only Base64 goes between the quotes; anything else delivers nothing.
  const std::string_view data = is_base64(png_base64) ? png_base64 : std::string_view();
  return "(function(b){if(!b)return;"
         "const bytes=Uint8Array.from(atob(b),c=>c.charCodeAt(0));"
         "const data=new DataTransfer();"
         "data.items.add(new File([bytes],'image.png',{type:'image/png'}));"
         "const target=document.activeElement||document.body;"
         "target.dispatchEvent(new ClipboardEvent('paste',"
         "{clipboardData:data,bubbles:true,cancelable:true,composed:true}));})('" +
         std::string(data) + "')";
}

}  // namespace quorvel
