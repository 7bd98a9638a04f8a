# The direction of the chips' includes: a file under video/, storage/, sound/ or net/ includes
# its own folder, config/, cpu/ and only the shared headers of machine/ named below, never the
# Bus, the CPU host, the MFP, the Machine or another chip folder. The chips reach those through
# the ports and hooks the Machine wires.
#
#   cmake -DROOT=<tree> -P ChipIncludes.cmake                  fails on any wrong include
#   cmake -DROOT=<tree> -DEXPECT="a.cpp:x/y.h;..." -P ...      passes when exactly those are found
cmake_minimum_required(VERSION 3.25)
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

set(shared Types.h Switches.h Scheduler.h StateArchive.h MemoryPort.h CpuPort.h SerialPort.h FdcSound.h)
set(chips video storage sound net)

set(found "")
foreach(folder ${chips})
  file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
  foreach(f ${files})
    file(STRINGS ${ROOT}/${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
      if(NOT header MATCHES "/")
        continue()
      endif()
      string(REGEX REPLACE "/.*" "" top "${header}")
      get_filename_component(name "${header}" NAME)
      if(top STREQUAL folder OR top STREQUAL "config" OR top STREQUAL "cpu")
        continue()
      endif()
      if(top STREQUAL "machine" AND name IN_LIST shared AND header STREQUAL "machine/${name}")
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
  message(FATAL_ERROR "a chip includes what it must reach through the Machine's wiring:\n  ${text}")
endif()
