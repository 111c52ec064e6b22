#pragma once
// Which links are pictures: the address test shared by the image look of the
// reply turn, the upload-link finder and the page-fetch tool.

#include <string_view>

namespace tools {

// True when the path of the address (up to its first "?" or "#") ends in .png,
// .jpg, .gif, .jpeg or .webp, ASCII letters folded. Scheme and host are not
// looked at, so a bare "/uploads/x.jpg" counts; an address of fewer than 5
// bytes never does.
bool is_image_url(std::string_view url);

}  // namespace tools
