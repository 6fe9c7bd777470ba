// The suggestions shipped with the program: the product form's pickers, the
// category dialog, the unit pickers and the store profile's town and state
// lists read them when no newer copy from the cloud is cached. Kept as JSON
// text so it reads the same as the copy the cloud sends.
#include "inventory/form_suggestions.h"

namespace kelvane::inventory {

// Returns the text unparsed; builtInSuggestions parses it and keeps the result. Readers index
// `store`, `retail` and `common` without checking, so those three objects must stay. A product
// needs a `name`, while `genericName`, `manufacturer`, `strength` and `dosageForm` are optional.
// The other lists hold plain strings. Array order is the order a picker receives: listOf and
// unionOf keep it, so "5mg" comes before "10mg" because it is written first, not through any
// sorting. Retail's empty `generics` and `dosageForms` give that form empty lists. The pointer
// refers to a string literal and must not be freed.
const char* builtInSuggestionsText() {
  // The `json` delimiter matters: the product "Cough Syrup (Adult)" contains a closing bracket
  // followed by a quote, which would end a raw string that had no delimiter. Quotes need no C++
  // escaping here, and a backslash would reach the JSON parser as typed. The content must be
  // strict JSON, so a comment or a comma after the last entry of a list makes the parse in
  // builtInSuggestions throw at first use. The line break before the closing delimiter is plain
  // JSON whitespace and does no harm.
  return R"json({
 "store": {
  "products": [
   {
    "name": "Paracetamol 500mg Tablets",
    "genericName": "Paracetamol",
    "manufacturer": "Emzor",
    "strength": "500mg",
    "dosageForm": "Tablet"
   },
   {
    "name": "Paracetamol Syrup",
    "genericName": "Paracetamol",
    "manufacturer": "Emzor",
    "strength": "120mg/5ml",
    "dosageForm": "Syrup"
   },
   {
    "name": "Ibuprofen 400mg Tablets",
    "genericName": "Ibuprofen",
    "manufacturer": "Fidson",
    "strength": "400mg",
    "dosageForm": "Tablet"
   },
   {
    "name": "Diclofenac 50mg Tablets",
    "genericName": "Diclofenac Sodium",
    "manufacturer": "Swipha",
    "strength": "50mg",
    "dosageForm": "Tablet"
   },
   {
    "name": "Amoxicillin 500mg Capsules",
    "genericName": "Amoxicillin",
    "manufacturer": "Beta Healthcare",
    "strength": "500mg",
    "dosageForm": "Capsule"
   },
   {
    "name": "Amoxicillin Suspension",
    "genericName": "Amoxicillin",
    "manufacturer": "Beta Healthcare",
    "strength": "125mg/5ml",
    "dosageForm": "Suspension"
   },
   {
    "name": "Ciprofloxacin 500mg Tablets",
    "genericName": "Ciprofloxacin",
    "manufacturer": "Fidson",
    "strength": "500mg",
    "dosageForm": "Tablet"
   },
   {
    "name": "Metronidazole 400mg Tablets",
    "genericName": "Metronidazole",
    "manufacturer": "May & Baker",
    "strength": "400mg",
    "dosageForm": "Tablet"
   },
   {
    "name": "Artemether/Lumefantrine 20/120mg Tablets",
    "genericName": "Artemether + Lumefantrine",
    "manufacturer": "Swipha",
    "strength": "20/120mg",
    "dosageForm": "Tablet"
   },
   {
    "name": "Artesunate Injection",
    "genericName": "Artesunate",
    "manufacturer": "Fidson",
    "strength": "60mg",
    "dosageForm": "Injection"
   },
   {
    "name": "Sulfadoxine/Pyrimethamine Tablets",
    "genericName": "Sulfadoxine + Pyrimethamine",
    "manufacturer": "May & Baker",
    "strength": "500/25mg",
    "dosageForm": "Tablet"
   },
   {
    "name": "Vitamin C 100mg Tablets",
    "genericName": "Ascorbic Acid",
    "manufacturer": "Emzor",
    "strength": "100mg",
    "dosageForm": "Tablet"
   },
   {
    "name": "Multivitamin Syrup",
    "genericName": "Multivitamins",
    "manufacturer": "Emzor",
    "dosageForm": "Syrup"
   },
   {
    "name": "Folic Acid 5mg Tablets",
    "genericName": "Folic Acid",
    "manufacturer": "Emzor",
    "strength": "5mg",
    "dosageForm": "Tablet"
   },
   {
    "name": "Ferrous Sulphate 200mg Tablets",
    "genericName": "Ferrous Sulphate",
    "manufacturer": "Emzor",
    "strength": "200mg",
    "dosageForm": "Tablet"
   },
   {
    "name": "Loratadine 10mg Tablets",
    "genericName": "Loratadine",
    "manufacturer": "Fidson",
    "strength": "10mg",
    "dosageForm": "Tablet"
   },
   {
    "name": "Chlorpheniramine 4mg Tablets",
    "genericName": "Chlorpheniramine Maleate",
    "manufacturer": "Emzor",
    "strength": "4mg",
    "dosageForm": "Tablet"
   },
   {
    "name": "Cough Syrup (Adult)",
    "manufacturer": "Emzor",
    "strength": "100ml",
    "dosageForm": "Syrup"
   },
   {
    "name": "Salbutamol Inhaler",
    "genericName": "Salbutamol",
    "manufacturer": "GSK",
    "strength": "100mcg",
    "dosageForm": "Inhaler"
   },
   {
    "name": "Omeprazole 20mg Capsules",
    "genericName": "Omeprazole",
    "manufacturer": "Fidson",
    "strength": "20mg",
    "dosageForm": "Capsule"
   },
   {
    "name": "Magnesium Trisilicate Suspension",
    "genericName": "Magnesium Trisilicate",
    "manufacturer": "Emzor",
    "strength": "200ml",
    "dosageForm": "Suspension"
   },
   {
    "name": "Oral Rehydration Salts",
    "genericName": "Oral Rehydration Salts",
    "manufacturer": "Swipha",
    "dosageForm": "Sachet"
   },
   {
    "name": "Metformin 500mg Tablets",
    "genericName": "Metformin",
    "manufacturer": "Fidson",
    "strength": "500mg",
    "dosageForm": "Tablet"
   },
   {
    "name": "Amlodipine 5mg Tablets",
    "genericName": "Amlodipine",
    "manufacturer": "Fidson",
    "strength": "5mg",
    "dosageForm": "Tablet"
   },
   {
    "name": "Lisinopril 10mg Tablets",
    "genericName": "Lisinopril",
    "manufacturer": "May & Baker",
    "strength": "10mg",
    "dosageForm": "Tablet"
   },
   {
    "name": "Clotrimazole Cream",
    "genericName": "Clotrimazole",
    "manufacturer": "Fidson",
    "strength": "1%",
    "dosageForm": "Cream"
   },
   {
    "name": "Hydrocortisone Cream",
    "genericName": "Hydrocortisone",
    "manufacturer": "Emzor",
    "strength": "1%",
    "dosageForm": "Cream"
   },
   {
    "name": "Albendazole 400mg Tablets",
    "genericName": "Albendazole",
    "manufacturer": "Swipha",
    "strength": "400mg",
    "dosageForm": "Tablet"
   },
   {
    "name": "Hyoscine Butylbromide 10mg Tablets",
    "genericName": "Hyoscine Butylbromide",
    "manufacturer": "Sanofi",
    "strength": "10mg",
    "dosageForm": "Tablet"
   },
   {
    "name": "Methylated Spirit",
    "manufacturer": "Emzor",
    "strength": "200ml",
    "dosageForm": "Solution"
   },
   {
    "name": "Cotton Wool",
    "strength": "100g"
   },
   {
    "name": "Plaster Roll"
   }
  ],
  "generics": [
   "Albendazole",
   "Amlodipine",
   "Amoxicillin",
   "Artemether + Lumefantrine",
   "Artesunate",
   "Ascorbic Acid",
   "Chlorpheniramine Maleate",
   "Ciprofloxacin",
   "Clotrimazole",
   "Diclofenac Sodium",
   "Ferrous Sulphate",
   "Folic Acid",
   "Hydrocortisone",
   "Hyoscine Butylbromide",
   "Ibuprofen",
   "Lisinopril",
   "Loratadine",
   "Magnesium Trisilicate",
   "Metformin",
   "Metronidazole",
   "Multivitamins",
   "Omeprazole",
   "Oral Rehydration Salts",
   "Paracetamol",
   "Salbutamol",
   "Sulfadoxine + Pyrimethamine"
  ],
  "strengths": [
   "5mg",
   "10mg",
   "20mg",
   "50mg",
   "100mg",
   "200mg",
   "250mg",
   "400mg",
   "500mg",
   "1g",
   "5ml",
   "100ml",
   "120mg/5ml",
   "125mg/5ml",
   "1%"
  ],
  "categories": [
   "Analgesics",
   "Antacids",
   "Anthelmintics",
   "Antibiotics",
   "Anticonvulsants",
   "Antidepressants",
   "Antidiabetics",
   "Antiemetics",
   "Antifungals",
   "Antihistamines",
   "Antihypertensives",
   "Antimalarials",
   "Antipsychotics",
   "Antipyretics",
   "Antiseptics",
   "Antispasmodics",
   "Antituberculars",
   "Antityphoids",
   "Antivirals",
   "Cardiovascular",
   "Contraceptives",
   "Cough & Cold",
   "Dermatologicals",
   "Digestives",
   "Eye & Ear Care",
   "First Aid",
   "Hormones",
   "Laxatives",
   "Muscle Relaxants",
   "Probiotics",
   "Respiratory",
   "Sexual Health",
   "Vitamins & Supplements"
  ],
  "dosageForms": [
   "Caplet",
   "Capsule",
   "Cream",
   "Drops",
   "Effervescent Tablet",
   "Elixir",
   "Emulsion",
   "Eye Drops",
   "Gel",
   "Granules",
   "Inhaler",
   "Injection",
   "Lotion",
   "Lozenge",
   "Nasal Spray",
   "Ointment",
   "Pessary",
   "Powder",
   "Sachet",
   "Solution",
   "Spray",
   "Suppository",
   "Suspension",
   "Syrup",
   "Tablet"
  ],
  "manufacturers": [
   "Beta Healthcare",
   "Emzor",
   "Fidson",
   "GSK",
   "May & Baker",
   "Sanofi",
   "Swipha"
  ]
 },
 "retail": {
  "products": [
   {
    "name": "Granulated Sugar 1kg",
    "manufacturer": "Dangote"
   },
   {
    "name": "Long Grain Rice 5kg",
    "manufacturer": "Mama Gold"
   },
   {
    "name": "Vegetable Oil 1L",
    "manufacturer": "Kings"
   },
   {
    "name": "Table Salt 500g",
    "manufacturer": "Dangote"
   },
   {
    "name": "Spaghetti 500g",
    "manufacturer": "Golden Penny"
   },
   {
    "name": "Instant Noodles",
    "manufacturer": "Indomie"
   },
   {
    "name": "Semolina 1kg",
    "manufacturer": "Golden Penny"
   },
   {
    "name": "Bottled Water 75cl",
    "manufacturer": "Eva"
   },
   {
    "name": "Soft Drink 50cl",
    "manufacturer": "Nigerian Bottling Company"
   },
   {
    "name": "Evaporated Milk Tin",
    "manufacturer": "FrieslandCampina"
   },
   {
    "name": "Powdered Milk 400g",
    "manufacturer": "FrieslandCampina"
   },
   {
    "name": "Tomato Paste Sachet",
    "manufacturer": "Gino"
   },
   {
    "name": "Seasoning Cubes",
    "manufacturer": "Nestle"
   },
   {
    "name": "Cornflakes 500g",
    "manufacturer": "Nestle"
   },
   {
    "name": "Cocoa Beverage 500g",
    "manufacturer": "Cadbury"
   },
   {
    "name": "Bar Soap",
    "manufacturer": "PZ Cussons"
   },
   {
    "name": "Detergent Powder 1kg",
    "manufacturer": "PZ Cussons"
   },
   {
    "name": "Toothpaste 140g",
    "manufacturer": "Unilever"
   },
   {
    "name": "Tissue Paper Roll",
    "manufacturer": "Rose Plus"
   },
   {
    "name": "Baby Diapers Family Pack",
    "manufacturer": "Molfix"
   },
   {
    "name": "Sanitary Pads",
    "manufacturer": "Always"
   },
   {
    "name": "Biscuits Family Pack",
    "manufacturer": "Beloxxi"
   },
   {
    "name": "Bread Loaf",
    "manufacturer": "UAC Foods"
   },
   {
    "name": "Candles Pack"
   },
   {
    "name": "Exercise Book 40 Leaves"
   },
   {
    "name": "Batteries AA"
   },
   {
    "name": "Insecticide Spray",
    "manufacturer": "SC Johnson"
   },
   {
    "name": "Body Lotion 400ml",
    "manufacturer": "Unilever"
   }
  ],
  "generics": [],
  "strengths": [
   "Economy",
   "Family Pack",
   "Mini",
   "Sachet",
   "33cl",
   "50cl",
   "75cl",
   "1L",
   "500g",
   "1kg",
   "5kg"
  ],
  "categories": [
   "Baby Care",
   "Bakery",
   "Beverages",
   "Breakfast & Cereals",
   "Canned Foods",
   "Cleaning Supplies",
   "Condiments & Spices",
   "Confectionery",
   "Dairy",
   "Electronics",
   "Frozen Foods",
   "Fruits & Vegetables",
   "Grains & Rice",
   "Groceries",
   "Hair Care",
   "Health & Wellness",
   "Household",
   "Kitchenware",
   "Meat & Poultry",
   "Noodles & Pasta",
   "Oils & Fats",
   "Personal Care",
   "Pet Supplies",
   "Seafood",
   "Snacks",
   "Soft Drinks",
   "Stationery",
   "Toiletries",
   "Water",
   "Wines & Spirits"
  ],
  "dosageForms": [],
  "manufacturers": [
   "Always",
   "Beloxxi",
   "Cadbury",
   "Dangote",
   "Eva",
   "FrieslandCampina",
   "Gino",
   "Golden Penny",
   "Indomie",
   "Kings",
   "Mama Gold",
   "Molfix",
   "Nestle",
   "Nigerian Bottling Company",
   "PZ Cussons",
   "Rose Plus",
   "SC Johnson",
   "UAC Foods",
   "Unilever"
  ]
 },
 "common": {
  "units": [
   "Ampoule",
   "Bag",
   "Bottle",
   "Box",
   "Bundle",
   "Can",
   "Caplet",
   "Capsule",
   "Card",
   "Carton",
   "Crate",
   "Cup",
   "Dozen",
   "Drum",
   "Jar",
   "Metre",
   "Pack",
   "Piece",
   "Roll",
   "Sachet",
   "Set",
   "Spoonful",
   "Tablet",
   "Tin",
   "Tray",
   "Tube",
   "Vial"
  ],
  "towns": [
   "Aba",
   "Abeokuta",
   "Abuja",
   "Akure",
   "Asaba",
   "Benin City",
   "Calabar",
   "Enugu",
   "Ibadan",
   "Ikeja",
   "Ilorin",
   "Jos",
   "Kaduna",
   "Kano",
   "Lagos",
   "Lekki",
   "Maiduguri",
   "Onitsha",
   "Owerri",
   "Port Harcourt",
   "Sokoto",
   "Uyo",
   "Warri",
   "Yaba",
   "Zaria"
  ],
  "states": [
   "Abia",
   "Adamawa",
   "Akwa Ibom",
   "Anambra",
   "Bauchi",
   "Bayelsa",
   "Benue",
   "Borno",
   "Cross River",
   "Delta",
   "Ebonyi",
   "Edo",
   "Ekiti",
   "Enugu",
   "FCT",
   "Gombe",
   "Imo",
   "Jigawa",
   "Kaduna",
   "Kano",
   "Katsina",
   "Kebbi",
   "Kogi",
   "Kwara",
   "Lagos",
   "Nasarawa",
   "Niger",
   "Ogun",
   "Ondo",
   "Osun",
   "Oyo",
   "Plateau",
   "Rivers",
   "Sokoto",
   "Taraba",
   "Yobe",
   "Zamfara"
  ]
 }
}
)json";
}

}  // namespace kelvane::inventory
