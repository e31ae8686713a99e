# The Windows distribution: each program stripped into the top of the build tree
# (build-windows/tessaline-cli.exe), and all of them with a short README for Windows users in one
# zip, tessaline-<version>-windows-x64.zip. Both are made by the default target; a further
# program joins by being added to `windows_programs`.

set(windows_programs tessaline-cli)
if(TESSALINE_BUILD_APP)
  list(APPEND windows_programs tessaline)
endif()

set(dist_name tessaline-${PROJECT_VERSION}-windows-x64)
set(dist_dir ${CMAKE_BINARY_DIR}/${dist_name})
set(dist_zip ${CMAKE_BINARY_DIR}/${dist_name}.zip)
set(dist_files)

foreach(program IN LISTS windows_programs)
  set(stripped ${CMAKE_BINARY_DIR}/${program}.exe)
  add_custom_command(
    OUTPUT ${stripped} ${dist_dir}/${program}.exe
    COMMAND ${CMAKE_STRIP} --strip-all -o ${stripped} $<TARGET_FILE:${program}>
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dist_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${stripped} ${dist_dir}/${program}.exe
    DEPENDS ${program}
    COMMENT "Stripping ${program}.exe"
    VERBATIM)
  list(APPEND dist_files ${dist_dir}/${program}.exe)
endforeach()

# Notepad before Windows 10 shows a text file right only with CR LF line ends.
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/README.txt.in ${dist_dir}/README.txt @ONLY
               NEWLINE_STYLE CRLF)
list(APPEND dist_files ${dist_dir}/README.txt)

set(dist_entries)
foreach(file IN LISTS dist_files)
  file(RELATIVE_PATH entry ${CMAKE_BINARY_DIR} ${file})
  list(APPEND dist_entries ${entry})
endforeach()
add_custom_command(
  OUTPUT ${dist_zip}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${dist_zip}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${dist_zip} --format=zip -- ${dist_entries}
  DEPENDS ${dist_files}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "Packing ${dist_name}.zip"
  VERBATIM)
add_custom_target(windows_dist ALL DEPENDS ${dist_zip})
