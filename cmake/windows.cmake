# Windows builds: made with mingw-w64 from Linux (cmake/mingw-w64-x86_64.cmake), for Windows 7
# and later. Every program is one self-contained exe: the C++ runtime, libgcc and winpthreads are
# linked in, so that only system DLLs are needed next to it.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX)
add_link_options(-static)
# No link time in the PE header (and so no checksum that changes with it): one commit, one exe.
add_link_options(-Wl,--no-insert-timestamp)

# libstdc++ 12 (Debian's mingw-w64) waits on an atomic without a futex by loading its value and
# then sleeping on a condition variable, without looking at the value again under the lock: a
# notify in between is lost (GCC bug 106183, mended in GCC 13). The destructor of a
# std::stop_callback waits that way on a semaphore while another thread runs the callback, so
# stopping a std::jthread, or a stop token ending a condition variable's wait, hung for good now
# and then (seen under wine in the polling watcher's test). Semaphores are made over winpthreads'
# own instead, which wake correctly.
add_compile_definitions(_GLIBCXX_USE_POSIX_SEMAPHORE=1)

# Cross-built tests run under wine, each in this tree's own wine prefix (made on the first run),
# through CMake's emulator hook: ctest runs `wine-test test.exe` (wine-run, with a second start
# when wine fails to start the program at all), and test discovery runs when the tests run rather
# than at build time, so that building needs no wine.
if(CMAKE_CROSSCOMPILING)
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
  find_program(WINE_PROGRAM wine)
  if(WINE_PROGRAM AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(TESSALINE_WINEPREFIX ${CMAKE_BINARY_DIR}/wine)
    set(TESSALINE_WINE_SETTINGS ${CMAKE_CURRENT_LIST_DIR}/wine-prefix.reg)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                    WORLD_READ WORLD_EXECUTE)
    set(TESSALINE_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-test.in ${CMAKE_BINARY_DIR}/wine-test @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                    WORLD_READ WORLD_EXECUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-test)
  endif()
endif()
