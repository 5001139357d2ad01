# Turns resource_ids.txt into the C++ table of the resource-id registration.
#   cmake -DINPUT=resource_ids.txt -DOUTPUT=<file>.cpp -P resource_ids.cmake
# Sections: [banks] (one bank name a line, numbered from 0), [entries <bank>] ("model <name>" or
# "motion <name>", numbered from 0), [sounds <package> <number>] (one cue a line), [music] and
# [voices] ("<name> <value>"), [ids <prefix>] (one name a line, numbered from 0).

cmake_minimum_required(VERSION 3.20)

file(STRINGS "${INPUT}" lines)
set(section "")
set(section_arg "")
set(section_arg2 "")
set(index 0)
set(stores "")        # registration order, one C++ initialiser a line
set(entries "")       # bank entries with their kinds
set(sounds "")        # per package: the package's stores, sorted by package name afterwards
set(packages "")
set(music "")
set(voices "")
set(ids "")
set(bank_count 0)

macro(add_number name value)
  string(APPEND ${ARGV2} "    {\"${name}\", ${value}, false},\n")
endmacro()

foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(line MATCHES "^\\[([a-z]+) ?([^ ]*) ?([^ ]*)\\]$")
    set(section "${CMAKE_MATCH_1}")
    set(section_arg "${CMAKE_MATCH_2}")
    set(section_arg2 "${CMAKE_MATCH_3}")
    set(index 0)
    if(section STREQUAL "entries")
      list(FIND bank_names "${section_arg}" entry_bank)
      if(entry_bank LESS 0)
        message(FATAL_ERROR "entries of an unknown bank: ${section_arg}")
      endif()
    elseif(section STREQUAL "sounds")
      string(TOUPPER "${section_arg}" upper)
      list(APPEND packages "${section_arg}")
      set(package_${section_arg} "")
      math(EXPR package_base "${section_arg2} * 65536")
      set(package_number_${section_arg} "${section_arg2}")
    endif()
    continue()
  endif()
  if(section STREQUAL "banks")
    list(APPEND bank_names "${line}")
    string(APPEND stores "    {\"BANK_${line}\", ${bank_count}, false},\n    {\"${line}\", 0, true},\n")
    math(EXPR bank_count "${bank_count} + 1")
  elseif(section STREQUAL "entries")
    if(NOT line MATCHES "^(model|motion) ([A-Za-z0-9_]+)$")
      message(FATAL_ERROR "bad entry line: ${line}")
    endif()
    set(kind "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    if(kind STREQUAL "model")
      string(APPEND stores "    {\"MDL_${section_arg}_${name}\", ${index}, false},\n")
      string(APPEND stores "    {\"OBJ_${section_arg}_${name}\", ${index}, false},\n")
      string(APPEND entries "    {${entry_bank}, ${index}, SCRIPT_ENTRY_MODEL, \"${name}\"},\n")
    else()
      string(APPEND stores "    {\"MOT_${section_arg}_${name}\", ${index}, false},\n")
      string(APPEND entries "    {${entry_bank}, ${index}, SCRIPT_ENTRY_MOTION, \"${name}\"},\n")
    endif()
    string(APPEND stores "    {\"${name}\", 0, true},\n")
    math(EXPR index "${index} + 1")
  elseif(section STREQUAL "sounds")
    math(EXPR value "${package_base} + ${index}")
    string(APPEND package_${section_arg} "    {\"SND_SE_${upper}_${line}\", ${value}, false},\n")
    math(EXPR index "${index} + 1")
  elseif(section STREQUAL "music" OR section STREQUAL "voices")
    if(NOT line MATCHES "^([A-Za-z0-9_]+) (-?[0-9]+)$")
      message(FATAL_ERROR "bad ${section} line: ${line}")
    endif()
    if(section STREQUAL "music")
      string(APPEND music "    {\"SND_BGM_${CMAKE_MATCH_1}\", ${CMAKE_MATCH_2}, false},\n")
    else()
      string(APPEND voices "    {\"SND_VOICE_${CMAKE_MATCH_1}\", ${CMAKE_MATCH_2}, false},\n")
    endif()
  elseif(section STREQUAL "ids")
    string(APPEND ids "    {\"${section_arg}${line}\", ${index}, false},\n")
    math(EXPR index "${index} + 1")
  endif()
endforeach()

# The sound ids by package name, then music and voices; then the package numbers and the groups.
set(sorted ${packages})
list(SORT sorted)
foreach(package IN LISTS sorted)
  string(APPEND stores "${package_${package}}")
endforeach()
string(APPEND stores "${music}${voices}")
foreach(package IN LISTS packages)
  string(APPEND stores "    {\"sndpkg_${package}\", ${package_number_${package}}, false},\n")
endforeach()
string(APPEND stores "${ids}")

file(WRITE "${OUTPUT}.tmp" "// Generated from resource_ids.txt by resource_ids.cmake; do not edit.
#include \"script/resource_ids.h\"

const ScriptResourceId kScriptResourceIds[] = {
${stores}};
const int kScriptResourceIdCount = sizeof kScriptResourceIds / sizeof kScriptResourceIds[0];

const ScriptBankEntry kScriptBankEntries[] = {
${entries}};
const int kScriptBankEntryCount = sizeof kScriptBankEntries / sizeof kScriptBankEntries[0];
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
