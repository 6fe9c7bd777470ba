#!/usr/bin/env python3
"""Builds inventory/data/form_suggestions.json from the curated lists beside it.

The categories, dosage forms, retail departments, units, towns and states are
kept as they stand in the current data file; products and the generics,
strengths and manufacturers lists are rebuilt from the text files here.
Run from anywhere: python3 scripts/suggestions/generate.py
"""
import json
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
OUT = HERE.parent.parent / "inventory" / "data" / "form_suggestions.json"

PHARMACY_PRODUCTS = 931
RETAIL_PRODUCTS = 1208

# Generic makers the unbranded generics are spread over, in a fixed order so
# the output is the same on every run.
GENERIC_MAKERS = [
    "Emzor", "Fidson", "May & Baker", "Swipha", "Beta Healthcare", "Juhel", "Drugfield",
    "Greenlife", "Evans Medical", "Neimeth", "Mopson", "Tuyil", "Bond Chemical", "Orange Drugs",
    "Hovid", "Shalina", "Unique Pharmaceuticals", "Ranbaxy", "Cipla", "Sanofi",
]

# The name each form takes after the strength ("500mg Capsules").
FORM_NAME = {
    "Tablet": "Tablets", "Capsule": "Capsules", "Caplet": "Caplets", "Lozenge": "Lozenges",
    "Effervescent Tablet": "Effervescent Tablets", "Dispersible Tablet": "Dispersible Tablets",
    "Extended Release Tablet": "Extended Release Tablets",
    "Modified Release Tablet": "Modified Release Tablets",
    "Pessary": "Pessaries", "Suppository": "Suppositories", "Sachet": "Sachets",
}

# Forms a name may use that the form picker files under a broader one.
PICKER_FORM = {
    "Dispersible Tablet": "Tablet", "Extended Release Tablet": "Tablet",
    "Modified Release Tablet": "Tablet", "Infusion": "Injection", "Eye Ointment": "Ointment",
    "Ear Drops": "Drops", "Nasal Drops": "Drops", "Oral Gel": "Gel", "Shampoo": "Solution",
    "Mouthwash": "Solution", "Nebuliser Solution": "Solution",
}


def lines(name):
    for raw in (HERE / name).read_text(encoding="utf-8").splitlines():
        line = raw.strip()
        if line and not line.startswith("#"):
            yield line


def fail(message):
    sys.exit(f"generate.py: {message}")


def picker_form(form, forms):
    picked = PICKER_FORM.get(form, form)
    if picked not in forms:
        fail(f'dosage form "{form}" has no place among the {len(forms)} picker forms')
    return picked


def generic_products(forms):
    out = []
    for index, line in enumerate(lines("pharmacy_generics.txt")):
        head, _, body = line.partition(":")
        generic, _, shown = (part.strip() for part in head.partition("="))
        shown = shown or generic.replace(" + ", "/")
        maker = GENERIC_MAKERS[index % len(GENERIC_MAKERS)]
        for group in body.split(";"):
            words = group.split()
            # The form is every word up to the first strength (a word starting with a digit).
            cut = next((i for i, w in enumerate(words) if w[0].isdigit()), len(words))
            form, strengths = " ".join(words[:cut]), words[cut:]
            if not form:
                fail(f"no dosage form in {line!r}")
            for strength in strengths or [None]:
                entry = {"name": " ".join(filter(None, [shown, strength, FORM_NAME.get(form, form)])),
                         "genericName": generic, "manufacturer": maker}
                if strength:
                    entry["strength"] = strength
                entry["dosageForm"] = picker_form(form, forms)
                out.append(entry)
    return out


def brand_products(forms):
    out = []
    for line in lines("pharmacy_brands.txt"):
        fields = [f.strip() for f in line.split("|")]
        entry = {"name": fields[0]}
        for key, value in zip(["manufacturer", "genericName", "strength", "dosageForm"], fields[1:]):
            if value:
                entry[key] = picker_form(value, forms) if key == "dosageForm" else value
        out.append(entry)
    return out


def retail_products():
    out, sizes = [], []
    for line in lines("retail_products.txt"):
        fields = [f.strip() for f in line.split("|")]
        if len(fields) != 4:
            fail(f"expected four fields in {line!r}")
        base, maker, variants, packs = fields
        for variant in [v.strip() for v in variants.split(",") if v.strip()] or [None]:
            for pack in [p.strip() for p in packs.split(",")]:
                # A single item needs no pack size in its name.
                shown = None if pack == "Single" else pack
                entry = {"name": " ".join(filter(None, [base, variant, shown]))}
                # Market produce and unbranded goods have no maker to suggest.
                if maker != "Local":
                    entry["manufacturer"] = maker
                out.append(entry)
                if shown:
                    sizes.append(shown)
    return out, sizes


def ordered_unique(values):
    return list(dict.fromkeys(values))


def check_section(name, products, count):
    if len(products) != count:
        fail(f"{name} holds {len(products)} products, not {count}")
    seen = set()
    for product in products:
        if product["name"] in seen:
            fail(f'{name} repeats the name "{product["name"]}"')
        seen.add(product["name"])


def strength_key(value):
    # Numbers first in numeric order, words after them.
    digits = ""
    for ch in value:
        if ch.isdigit() or ch == ".":
            digits += ch
        else:
            break
    try:
        return (0, float(digits), value)
    except ValueError:
        return (1, 0.0, value)


def main():
    kept = json.loads(OUT.read_text(encoding="utf-8"))
    pharmacy, retail = kept["store"], kept["retail"]

    products = generic_products(pharmacy["dosageForms"]) + brand_products(pharmacy["dosageForms"])
    check_section("store", products, PHARMACY_PRODUCTS)
    pharmacy["products"] = products
    pharmacy["generics"] = sorted({p["genericName"] for p in products if "genericName" in p})
    pharmacy["strengths"] = sorted({p["strength"] for p in products if "strength" in p}, key=strength_key)
    pharmacy["manufacturers"] = sorted({p["manufacturer"] for p in products if "manufacturer" in p})

    goods, sizes = retail_products()
    check_section("retail", goods, RETAIL_PRODUCTS)
    retail["products"] = goods
    retail["generics"] = []
    retail["dosageForms"] = []
    retail["strengths"] = ordered_unique(["Economy", "Family Pack", "Mini", "Sachet"]
                                         + sorted(set(sizes), key=strength_key))
    retail["manufacturers"] = sorted({p["manufacturer"] for p in goods if "manufacturer" in p})

    OUT.write_text(dump(kept), encoding="utf-8")
    print(f"{OUT}: {len(products)} pharmacy and {len(goods)} retail products")


def dump(table):
    # One product per line keeps the file readable and its diffs small.
    parts = ["{\n"]
    for s_index, (section, lists) in enumerate(table.items()):
        parts.append(f" {json.dumps(section)}: {{\n")
        for l_index, (key, values) in enumerate(lists.items()):
            items = [json.dumps(v, ensure_ascii=False) for v in values]
            body = ",\n".join("   " + item for item in items)
            parts.append(f"  {json.dumps(key)}: [\n{body}\n  ]" if items else f"  {json.dumps(key)}: []")
            parts.append(",\n" if l_index + 1 < len(lists) else "\n")
        parts.append(" }" + (",\n" if s_index + 1 < len(table) else "\n"))
    parts.append("}\n")
    return "".join(parts)


if __name__ == "__main__":
    main()
