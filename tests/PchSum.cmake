# cmake -DSOURCE=<source folder> -DBUILD=<build folder> -DPCH=<precompiled header> -P PchSum.cmake
#
# Writes <PCH>.sum, which ccache hashes for the compiles that reuse the header in place of the
# header itself (pch_external_checksum, scripts/ccache.sh). Clang records the absolute
# paths of its inputs in the header, so its bytes differ from one clone to the next although what
# it holds does not. The sum is taken over what it holds: the header's compile line (the clone's
# folders taken out) and its preprocessed text, so that a change to either, or to any header it
# includes, changes the sum.
file(READ ${BUILD}/compile_commands.json db)
string(REGEX MATCH "\"command\": \"([^\n]*-emit-pch[^\n]*)\",\n" found "${db}")
if(NOT found)
  message(FATAL_ERROR "[pch sum] no compile of a precompiled header in ${BUILD}/compile_commands.json")
endif()
string(REPLACE "\\\"" "\"" command "${CMAKE_MATCH_1}")
string(REPLACE "\\\\" "\\" command "${command}")
separate_arguments(args UNIX_COMMAND "${command}")

# The same compile, preprocessing only: -E -P in place of -emit-pch and the output.
set(preprocess "")
set(skip 0)
foreach(arg ${args})
  if(skip)
    set(skip 0)
  elseif(arg STREQUAL "-o")
    set(skip 1)
  elseif(arg STREQUAL "-emit-pch")
    list(POP_BACK preprocess)   # its -Xclang
  else()
    list(APPEND preprocess ${arg})
  endif()
endforeach()
list(REMOVE_ITEM preprocess -c)
execute_process(COMMAND ${preprocess} -E -P WORKING_DIRECTORY ${BUILD}
                OUTPUT_VARIABLE text RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "[pch sum] preprocessing the header failed (${rc}): ${err}")
endif()

set(content "${preprocess}\n${text}")
string(REPLACE "${BUILD}" "<build>" content "${content}")
string(REPLACE "${SOURCE}" "<source>" content "${content}")
string(SHA256 sum "${content}")
file(WRITE ${PCH}.sum "${sum}\n")
