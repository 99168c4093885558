/*
 * Joins the program name, updater version, release host and key ids into four newline-terminated
 * lines, with both key settings going through key_id_list.
 */
#include "release_channel/build_description.hpp"

#include "build_settings.hpp"
#include "support/key_id.hpp"
#include "support/updater_version.hpp"

namespace vantorix {

std::string build_description(std::string_view program) {
  // Converting to std::string first makes every later + append to a string.
  return std::string(program) + " " + std::string(updater_version) + "\n" +
         "release host: " + build_settings::release_host + "\n" +
         "release keys: " + key_id_list(build_settings::updater_public_key) + "\n" +
         "publisher keys: " + key_id_list(build_settings::publisher_public_key) + "\n";
}

}  // namespace vantorix
