// What goes well with what: the rule table and the category groups the
// cart suggestions are drawn from. Data, not code; suggestions.cpp reads it.
#pragma once

#include <string_view>
#include <vector>

namespace kelvane::pos {

struct SuggestionRule {
  std::string_view triggerCategory;  // empty: the rule fires on keywords only
  std::vector<std::string_view> keywords;
  std::vector<std::string_view> suggestedCategories;
  std::vector<std::string_view> suggestedNames;
};

const std::vector<SuggestionRule>& suggestionRules();
// Categories sold together; a cart line in one suggests all of them.
const std::vector<std::vector<std::string_view>>& categoryGroups();

}  // namespace kelvane::pos
