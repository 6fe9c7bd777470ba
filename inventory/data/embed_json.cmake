# Writes OUTPUT, a C++ source defining builtInSuggestionsText() from INPUT, so
# the suggestions stay a plain data file in the tree. Bytes, not a string
# literal: the table outgrows the longest literal compilers accept quietly.
# Usage: cmake -DINPUT=<json> -DOUTPUT=<cpp> -P embed_json.cmake
file(READ "${INPUT}" text)
# A table that does not parse would only fail once the program runs.
string(JSON kind ERROR_VARIABLE json_error TYPE "${text}")
if(json_error OR NOT kind STREQUAL "OBJECT")
  message(FATAL_ERROR "${INPUT} is not a JSON object: ${json_error}")
endif()
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT} by embed_json.cmake; edit the JSON file.
#include \"inventory/form_suggestions.h\"

namespace kelvane::inventory {
namespace {
const char kTable[] = {
${bytes}0x00};
}  // namespace

const char* builtInSuggestionsText() { return kTable; }

}  // namespace kelvane::inventory
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
