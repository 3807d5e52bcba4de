/*
 * Returns the build-time CAPSIFT_VERSION string as a string_view.
 */
#include "capsift/version.hpp"

namespace capsift {

std::string_view version() {
  return CAPSIFT_VERSION;
}

}  // namespace capsift
