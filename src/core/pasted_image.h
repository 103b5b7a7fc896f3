#pragma once
// Pasting a screenshot. WebKitGTK gives a page no image from a clipboard
// that holds only a raw image (as screenshot tools leave it): the paste key
// brings the page nothing. There the shell reads the image itself, as PNG,
// and hands it to the focused element as a browser does: a `paste` event
// whose clipboardData holds one file "image.png" of type image/png. A
// clipboard with text (or HTML, or files) stays the engine's to paste.

#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Whether a clipboard offering `targets` (MIME types and X11 names) holds an
// image and nothing the engine pastes itself.
bool clipboard_holds_only_an_image(const std::vector<std::string>& targets);

// The page script that delivers the PNG (its bytes in Base64) to the focused
// element (the body when none) as a cancelable, bubbling `paste` event.
std::string pasted_image_script(std::string_view png_base64);

}  // namespace quorvel
