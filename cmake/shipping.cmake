# What every shipped Windows file gets, from this one place (Windows builds):
#
#   qv_shipped_file(<target> FILE_NAME <name> DESCRIPTION <text>
#                   [NET_RUN_FROM_SWAP])
#
# - its version resource (resources/version.rc.in): company, product,
#   product and file version, copyright, the file's own name and
#   description;
# - one finishing step after the link (scripts/pe-finish.sh): the debug
#   information split off into <file>.debug beside it and linked to it by a
#   .gnu_debuglink section (so a crash address can still be resolved), the
#   file stripped, every time stamp set to QV_SOURCE_TIME, and with
#   NET_RUN_FROM_SWAP the flag IMAGE_FILE_NET_RUN_FROM_SWAP (for the files an
#   administrator starts from the NORVA share), the PE checksum computed anew.
#
# The hardening every Windows file is linked with (stack protector, ASLR with
# relocations, DEP, Terminal Server awareness of the programs, no build paths)
# is set in the top-level CMakeLists.txt.

set(QV_VERSION "9.1.0.379")
set(QV_COMPANY_NAME "Velmora")
set(QV_PRODUCT_NAME "Velmora")
set(QV_LEGAL_COPYRIGHT "Copyright (C) 2025 Velmora. All rights reserved.")
# The one time of the release, from the source: the build identity's time
# stamp that both deliverables report (24 September 2025, 11:37:58, taken as
# UTC). Every file built from this source carries it as its link time and as
# its signing time, so the same source gives the same files on any machine,
# on any day, from a git checkout or from an exported source tree alike; it
# moves only when the build identity does. (The commit's own time would tie
# the files to git and change them at every commit that changes nothing
# shipped.)
set(QV_SOURCE_TIME 1758713878)

if(NOT QV_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "QV_VERSION '${QV_VERSION}' is not of the form a.b.c.d")
endif()
set(QV_VI_COMMAS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},${CMAKE_MATCH_4}")

find_program(QV_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT QV_PYTHON3)
  find_program(QV_PYTHON3 NAMES python3 REQUIRED)
endif()

function(qv_shipped_file target)
  cmake_parse_arguments(arg "NET_RUN_FROM_SWAP" "FILE_NAME;DESCRIPTION" "" ${ARGN})
  if(NOT arg_FILE_NAME OR NOT arg_DESCRIPTION)
    message(FATAL_ERROR "qv_shipped_file(${target}): FILE_NAME and DESCRIPTION are required")
  endif()
  if(NOT QV_WINDOWS)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set(QV_VI_FILETYPE 0x2)
  else()
    set(QV_VI_FILETYPE 0x1)
  endif()
  set(QV_VI_FILE_NAME "${arg_FILE_NAME}")
  set(QV_VI_DESCRIPTION "${arg_DESCRIPTION}")
  get_filename_component(QV_VI_INTERNAL_NAME "${arg_FILE_NAME}" NAME_WE)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${CMAKE_SOURCE_DIR}/resources/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})

  set(swap)
  if(arg_NET_RUN_FROM_SWAP)
    set(swap --net-run-from-swap)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/pe-finish.sh ${CMAKE_OBJCOPY} ${QV_PYTHON3}
            $<TARGET_FILE:${target}> ${QV_SOURCE_TIME} ${swap}
    COMMENT "Finishing ${arg_FILE_NAME}: debug information apart, stripped, stamped"
    VERBATIM)
endfunction()
