/*
 * Maps each ContainerFormat value to a fixed display name, with "Unknown" for anything else.
 */
#include "capsift/types.hpp"

namespace capsift {

std::string_view to_string(ContainerFormat format) {
  switch (format) {
    case ContainerFormat::Matroska:
      return "Matroska";
    case ContainerFormat::M2ts:
      return "M2ts";
    case ContainerFormat::TransportStream:
      return "TransportStream";
    case ContainerFormat::Playlist:
      return "Playlist";
    case ContainerFormat::Sup:
      return "Sup";
  }
  // Reached only by values no case names, such as a cast integer.
  return "Unknown";
}

}  // namespace capsift
