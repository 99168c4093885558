// Every way the code base hands a result on or sets one aside on purpose: this must build.
#include <string>

#include "support/error.hpp"

namespace {

using namespace vantorix;

Status check(bool good) {
  if (!good) return fail("not good");
  return {};
}

Result<std::string> name(bool good) {
  VTX_TRY(check(good));
  return std::string("name");
}

Result<std::size_t> name_length(bool good) {
  VTX_TRY_CONTEXT(check(good), "check");
  VTX_ASSIGN_OR_RETURN(const std::string text, name(good));
  VTX_ASSIGN_OR_RETURN_CONTEXT(const std::string again, name(good), "name");
  return text.size() + again.size();
}

}  // namespace

int keeps_status() {
  // Set aside explicitly: the length below decides.
  (void)check(false);
  const Status status = check(true);
  const Result<std::size_t> length = name_length(status.has_value());
  return length.has_value() ? static_cast<int>(*length) : -1;
}
