// Commands of the point of sale's search. They only read, so the page may
// call them without a permission; the answers are what the screens render.
#include "api/command_table.h"
#include "api/registry.h"
#include "pos/search/fuzzy_match.h"

namespace kelvane::api {
namespace {

std::vector<std::string> fieldNames(const std::string& command, const Json& args) {
  std::vector<std::string> names;
  for (const Json& field : requireArray(command, args, "fields")) {
    if (!field.is_string()) badArgument(command, "fields", "an array of strings");
    names.push_back(field.get<std::string>());
  }
  return names;
}

}  // namespace

void registerPosCommands(CommandTable& table) {
  table.add(
      "pos.genericFuzzySearch",
      [](CallContext&, const Json& args) {
        const std::string command = "pos.genericFuzzySearch";
        std::string term = optionalString(command, args, "term").value_or("");
        const Json& items = requireArray(command, args, "items");
        return pos::genericFuzzySearch(term, items, fieldNames(command, args));
      },
      {.grantedToPage = true});
}

}  // namespace kelvane::api
