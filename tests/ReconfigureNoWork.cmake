# Configuring a built folder again with nothing changed must leave every output as it was: no
# compile, no link, no warning of our making. Whatever was out of date before the configure may
# stay so (a source edited since the last build); what the configure itself makes stale fails.
# Ninja reads a copy of the build file, so that the dry run lists the work rather than stopping at
# the regeneration check that every build starts with.
#   cmake -DBUILD=<build folder> -DNINJA=<ninja> -P ReconfigureNoWork.cmake
set(copy ${BUILD}/CMakeFiles/reconfigure-no-work.ninja)
# Ninja starts each line of its dry run with the status that NINJA_STATUS describes, taken from
# the environment: ours is set here, whatever the caller's, so that the steps are read.
set(ENV{NINJA_STATUS} "[%f/%t] ")

function(pending_work out)
  file(COPY_FILE ${BUILD}/build.ninja ${copy})
  execute_process(COMMAND ${NINJA} -C ${BUILD} -f ${copy} -n
                  OUTPUT_VARIABLE text ERROR_VARIABLE text RESULT_VARIABLE rc)
  file(REMOVE ${copy})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ninja's dry run failed:\n${text}")
  endif()
  # "[3/17] Building CXX object ..." without its count.
  string(REGEX MATCHALL "\\[[0-9]+/[0-9]+\\] [^\n]*" steps "${text}")
  list(TRANSFORM steps REPLACE "^\\[[0-9]+/[0-9]+\\] " "")
  # A dry run lists its steps or says there are none: one that seems to do neither is misread.
  if(NOT steps AND NOT text MATCHES "ninja: no work to do")
    message(FATAL_ERROR "ninja's dry run listed no steps in a form read here:\n${text}")
  endif()
  set(${out} "${steps}" PARENT_SCOPE)
endfunction()

pending_work(before)
execute_process(COMMAND ${CMAKE_COMMAND} ${BUILD} OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the configure failed:\n${log}")
endif()
if(log MATCHES "CMake Warning \\(dev\\)")
  message(FATAL_ERROR "the configure warns:\n${log}")
endif()
pending_work(after)
if(before)
  list(REMOVE_ITEM after ${before})
endif()
if(after)
  list(JOIN after "\n  " made)
  message(FATAL_ERROR "the configure made work for the next build:\n  ${made}")
endif()
# The carried MT-32 library's packaging describes the library alone: none of it at our top.
if(EXISTS ${BUILD}/CPackConfig.cmake OR EXISTS ${BUILD}/CPackSourceConfig.cmake)
  message(FATAL_ERROR "CPack files at the top of ${BUILD}")
endif()
list(LENGTH before stale)
message(STATUS "a configure with nothing changed made no work (${stale} steps were due before it)")
