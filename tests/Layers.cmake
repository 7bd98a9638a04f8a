# The direction of the includes between the folders, from the floor up:
#   cpu/ and base/ at the bottom (the CPU core knows no machine), config/ beside them;
#   the chips of video/, storage/, sound/ and net/ on base/ and config/, none on another chip;
#   machine/ on the chips, the core and the floor, assembling them;
#   ui/ on the machine, app/ on top of everything.
# A chip reaches the bus, the CPU and the MFP only through the ports of base/ and the hooks the
# Machine wires. Tests and benchmarks may include any folder.
#
#   cmake -DROOT=<tree> -P Layers.cmake                  fails on any include that runs back up
#   cmake -DROOT=<tree> -DEXPECT="a.cpp:x/y.h;..." -P ...  passes when exactly those are found
cmake_minimum_required(VERSION 3.25)
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

set(chips video storage sound net)
set(may_cpu cpu)
set(may_base base)
set(may_config config)
foreach(chip ${chips})
  set(may_${chip} ${chip} base config)
endforeach()
set(may_machine machine cpu base config ${chips})
set(may_ui ui machine cpu base config ${chips})
set(may_app app ui machine cpu base config ${chips})
set(folders cpu base config ${chips} machine ui app)

set(found "")
foreach(folder ${folders})
  file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
  foreach(f ${files})
    file(STRINGS ${ROOT}/${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
      # The header the compiler opens: beside the including file first, then under the root. When
      # neither exists (a tree of fixtures), a path that starts at "." is taken beside the file.
      get_filename_component(dir "${ROOT}/${f}" DIRECTORY)
      cmake_path(ABSOLUTE_PATH header BASE_DIRECTORY "${dir}" NORMALIZE OUTPUT_VARIABLE beside)
      cmake_path(ABSOLUTE_PATH header BASE_DIRECTORY "${ROOT}" NORMALIZE OUTPUT_VARIABLE under)
      if(EXISTS "${beside}" OR (NOT EXISTS "${under}" AND header MATCHES "^\\."))
        set(resolved "${beside}")
      else()
        set(resolved "${under}")
      endif()
      file(RELATIVE_PATH resolved "${ROOT}" "${resolved}")
      if(NOT resolved MATCHES "/" OR resolved MATCHES "^\\.\\./")
        continue()
      endif()
      string(REGEX REPLACE "/.*" "" top "${resolved}")
      if(NOT top IN_LIST folders OR top IN_LIST may_${folder})
        continue()
      endif()
      list(APPEND found "${f}:${header}")
    endforeach()
  endforeach()
endforeach()

if(DEFINED EXPECT)
  list(SORT found)
  set(expected ${EXPECT})
  list(SORT expected)
  if(NOT found STREQUAL expected)
    message(FATAL_ERROR "found: ${found}\nexpected: ${expected}")
  endif()
elseif(found)
  string(REPLACE ";" "\n  " text "${found}")
  message(FATAL_ERROR "an include runs against the layers (see tests/Layers.cmake):\n  ${text}")
endif()
