// The tables as a shop assistant would state them. Texts are compared
// lower-cased, so they keep their display spelling here.
#include "pos/suggestions/suggestion_rules.h"

namespace kelvane::pos {

// suggestProducts tries every rule on every cart line and pools what the matching ones add, so
// several can fire at once and row order does not matter. "Panadol Extra" in category "Analgesics"
// fires the Analgesics row by category and the Antipyretics row by its keyword "panadol".
const std::vector<SuggestionRule>& suggestionRules() {
  // Each row lists trigger category, keywords, suggested categories, suggested names. The last
  // three share a type, so a list put in the wrong place still compiles; write {} for an empty
  // one. The views do not own their text, so entries must be string literals, which last as long
  // as the program. Keywords match anywhere in a product name, inside longer words too: "malt"
  // also fires on "malted". Categories match loosely as well, so a line in "Vitamins" fires both
  // vitamin rows.
  static const std::vector<SuggestionRule> rules = {
      {"Analgesics", {"pain relief", "painkiller"}, {"Antacids", "Vitamins", "Vitamins & Supplements"}, {}},
      {"Antimalarials", {}, {"Vitamins", "Vitamins & Supplements", "Analgesics", "Antipyretics"}, {}},
      {"Antityphoids", {"typhoid"}, {"Antimalarials", "Antipyretics", "Vitamins", "Vitamins & Supplements"}, {}},
      {"Antibiotics", {}, {"Vitamins", "Vitamins & Supplements", "Probiotics"}, {}},
      {"Antipyretics", {"fever", "paracetamol", "panadol"}, {"Analgesics", "Vitamins", "Vitamins & Supplements"}, {}},
      {"Cough & Cold", {"cough syrup", "cold and flu"}, {"Vitamins", "Vitamins & Supplements", "Lozenges"}, {}},
      {"Respiratory", {}, {"Vitamins", "Vitamins & Supplements", "Lozenges"}, {}},
      {"Antihistamines", {"allergy", "antiallergic"}, {"Nasal Sprays", "Eye Care", "Eye Drops"}, {}},
      {"Antacids", {"indigestion", "acidity"}, {"Probiotics", "Analgesics"}, {}},
      {"Digestives", {}, {"Probiotics", "Antacids"}, {}},
      {"Antidiabetics",
       {"diabetes", "insulin", "glucometer"},
       {"Vitamins", "Vitamins & Supplements"},
       {"Glucometer Strips", "Test Strips"}},
      {"Cardiovascular", {"hypertension", "blood pressure"}, {"Vitamins", "Vitamins & Supplements"}, {}},
      {"Dermatologicals", {"skin cream", "ointment"}, {"Skin Care", "Sunscreen"}, {"Moisturizer", "Sunscreen"}},
      {"Eye Care", {"eye drop"}, {}, {"Eye Wash", "Reading Glasses"}},
      {"Ear Care", {"ear drop"}, {}, {"Cotton Buds"}},
      {"Vitamins", {}, {"Vitamins & Supplements", "Probiotics"}, {}},
      {"Vitamins & Supplements", {}, {"Vitamins", "Probiotics"}, {}},
      {"Family Planning", {"contraceptive", "condom"}, {}, {"Lubricant Gel"}},
      {"First Aid", {"wound care", "bandage", "plaster"}, {}, {"Antiseptic", "Cotton Wool", "Bandage"}},
      {"Antiseptics", {}, {}, {"Cotton Wool", "Bandage", "Wound Dressing"}},
      {"Sexual Health", {}, {"Vitamins", "Vitamins & Supplements"}, {"Lubricant Gel"}},
      {"Oral Care", {"dental"}, {}, {"Mouthwash", "Dental Floss"}},
      {"Antifungals", {"fungal", "athlete's foot"}, {}, {"Foot Powder", "Antiseptic"}},
      {"Antivirals", {}, {"Vitamins", "Vitamins & Supplements"}, {}},
      {"Baby Products", {}, {}, {"Baby Wipes", "Baby Oil", "Molfix Diapers", "Pampers", "Baby Powder"}},
      {"", {"bread", "sliced bread", "loaf"}, {}, {"Lipton tea", "Milo", "Blue Band", "Butter", "Milk"}},
      {"",
       {"toothbrush", "tooth brush", "toothpaste", "tooth paste"},
       {},
       {"Colgate", "Close Up", "Listerine", "Dental Floss", "Toothpaste", "Mouthwash"}},
      {"", {"diaper", "pampers", "molfix"}, {}, {"Baby Wipes", "Baby Oil", "Baby Powder"}},
      {"", {"soap", "bathing soap", "dettol"}, {}, {"Sponge", "Body Lotion", "Vaseline"}},
      {"Grains & Staples", {"rice", "beans", "garri", "semovita"}, {}, {"Cooking Oil", "Seasoning Cubes", "Salt"}},
      {"Beverages", {"soft drink", "malt", "juice"}, {}, {"Biscuits", "Snacks", "Chin Chin"}},
      {"Cleaning Supplies", {"detergent", "bleach", "disinfectant"}, {}, {"Air Freshener", "Hand Gloves", "Sponge"}},
      {"Cosmetics", {"makeup", "cosmetic"}, {}, {"Cotton Pads", "Makeup Remover"}},
      {"Phone Accessories",
       {"phone charger", "earpiece", "earphone"},
       {},
       {"Screen Protector", "Power Bank", "Phone Case"}},
      {"Stationery", {"notebook", "exercise book"}, {}, {"Pen", "Pencil", "Ruler"}},
  };
  // A reference to the one table built on the first call, so asking again for each cart line
  // copies nothing.
  return rules;
}

// Unlike a rule, a group works in every direction: any member brings in all the others and itself.
// A line in "Digestives" therefore suggests Antacids and Probiotics, and also other Digestives.
const std::vector<std::vector<std::string_view>>& categoryGroups() {
  // A category may stand in several groups, and a line then draws on all of them. "Antipyretics"
  // is in the first and third, so it also brings in Antimalarials, Antityphoids, Analgesics and
  // Vitamins & Supplements. Adding a widely shared category to another group widens the
  // suggestions for every line in it.
  static const std::vector<std::vector<std::string_view>> groups = {
      {"Antimalarials", "Antityphoids", "Antipyretics", "Vitamins & Supplements"},
      {"Cough & Cold", "Respiratory", "Antihistamines", "Vitamins & Supplements"},
      {"Analgesics", "Antipyretics", "Vitamins & Supplements"},
      {"Antacids", "Digestives", "Probiotics"},
      {"First Aid", "Antiseptics", "Vitamins & Supplements"},
      {"Dermatologicals", "Skin Care", "Antifungals"},
      {"Antidiabetics", "Cardiovascular", "Vitamins & Supplements"},
      {"Family Planning", "Sexual Health"},
  };
  return groups;
}

}  // namespace kelvane::pos
