# state_hashes: checkpoint hashes of whole runs, compared between two builds by scripts/lockstep.
# It links the project's libraries only. scripts/lockstep copies this file and StateHashes.cpp
# into an older tree and includes this file from its bench/CMakeLists.txt when it does not.
# scripts/lockstep copies tests/TestPaths.cmake and tests/TestPaths.h along with them.
# The EmuTOS folder: scripts/lockstep gives both builds the same one.
set(VARKO_STATE_HASHES_EMUTOS "${CMAKE_SOURCE_DIR}/../shared/emutos" CACHE PATH "EmuTOS images for state_hashes")
if(TARGET varko_machine AND TARGET varko_boot_rom AND TARGET varko_quiettimer_rom AND TARGET varko_hogblit_rom
   AND TARGET varko_hogblit_short_rom)
  add_executable(state_hashes ${CMAKE_CURRENT_LIST_DIR}/StateHashes.cpp)
  target_link_libraries(state_hashes PRIVATE varko_machine)
  add_dependencies(state_hashes varko_boot_rom varko_quiettimer_rom varko_hogblit_rom varko_hogblit_short_rom)
  include(${CMAKE_SOURCE_DIR}/tests/TestPaths.cmake)
  varko_test_paths(state_hashes
    VARKO_EMUTOS_DIR ${VARKO_STATE_HASHES_EMUTOS}
    VARKO_FIXTURE_DIR ${CMAKE_BINARY_DIR}/tests/machine)
endif()
