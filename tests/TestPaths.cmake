# varko_test_paths(<target> NAME value [NAME value ...]): gives a test program (or benchmark) the
# path NAME at run time rather than in its compile line. Each value (generator expressions
# allowed) goes into <program>.paths beside the program, and NAME is defined for its sources as
# varko_test::path("NAME") (tests/TestPaths.h), which reads that file. The compile lines then hold
# no path of the clone, so the objects of every clone are the same and a compile cache shares them.
include_guard(GLOBAL)
function(varko_test_paths target)
  set(pairs ${ARGN})
  list(LENGTH pairs n)
  math(EXPR odd "${n} % 2")
  if(n EQUAL 0 OR odd)
    message(FATAL_ERROR "varko_test_paths(${target}): wants NAME value pairs, got: ${ARGN}")
  endif()
  get_target_property(written ${target} VARKO_TEST_PATHS_WRITTEN)
  if(NOT written)
    set_property(TARGET ${target} PROPERTY VARKO_TEST_PATHS_WRITTEN ON)
    # Evaluated when the build files are written: pairs added after this call are in it too.
    file(GENERATE OUTPUT "$<TARGET_FILE:${target}>.paths"
         CONTENT "$<JOIN:$<TARGET_GENEX_EVAL:${target},$<TARGET_PROPERTY:${target},VARKO_TEST_PATHS>>,\n>\n")
  endif()
  while(pairs)
    list(POP_FRONT pairs name value)
    set_property(TARGET ${target} APPEND PROPERTY VARKO_TEST_PATHS "${name}=${value}")
    target_compile_definitions(${target} PRIVATE "${name}=varko_test::path(\"${name}\")")
  endwhile()
endfunction()
