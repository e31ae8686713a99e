# The Windows distribution: each program stripped into the top of the build tree
# (build-windows/tessaline-cli.exe), and all of them with a short README for Windows users in one
# zip, tessaline-<version>-windows-x64.zip. Both are made by the default target; a further
# program joins by being added to `windows_programs`.

set(windows_programs tessaline-cli)
if(TESSALINE_BUILD_APP)
  list(APPEND windows_programs tessaline)
endif()

# Authenticode signatures (scripts/build-windows --sign-cert --sign-key [--sign-timestamp]): each
# stripped exe, and then the MSI, signed in place when a certificate and key are given.
set(TESSALINE_SIGN_CERT "" CACHE FILEPATH "PEM certificate (chain) to sign the Windows programs with")
set(TESSALINE_SIGN_KEY "" CACHE FILEPATH "PEM private key of TESSALINE_SIGN_CERT")
set(TESSALINE_SIGN_TIMESTAMP "" CACHE STRING "Timestamp server URL for the signatures (none: no timestamp)")
set(sign_command)
if(TESSALINE_SIGN_CERT)
  set(sign_command COMMAND ${CMAKE_CURRENT_LIST_DIR}/windows/sign ${TESSALINE_SIGN_CERT}
                   ${TESSALINE_SIGN_KEY} timestamp=${TESSALINE_SIGN_TIMESTAMP})
endif()

set(dist_name tessaline-${PROJECT_VERSION}-windows-x64)
set(dist_dir ${CMAKE_BINARY_DIR}/${dist_name})
set(dist_zip ${CMAKE_BINARY_DIR}/${dist_name}.zip)
set(dist_files)

foreach(program IN LISTS windows_programs)
  set(stripped ${CMAKE_BINARY_DIR}/${program}.exe)
  set(sign_stripped)
  if(sign_command)
    set(sign_stripped ${sign_command} ${stripped})
  endif()
  add_custom_command(
    OUTPUT ${stripped} ${dist_dir}/${program}.exe
    COMMAND ${CMAKE_STRIP} --strip-all -o ${stripped} $<TARGET_FILE:${program}>
    ${sign_stripped}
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
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/windows/make-zip ${dist_zip} ${CMAKE_BINARY_DIR} ${dist_entries}
  DEPENDS ${dist_files} ${CMAKE_CURRENT_LIST_DIR}/windows/make-zip
  COMMENT "Packing ${dist_name}.zip"
  VERBATIM)
# The installer, tessaline-<version>-windows-x64.msi, from the stripped exes by wixl (Debian's
# msitools; packaging/windows/make-msi), when the window is built and wixl is there.
set(dist_artifacts ${dist_zip})
find_program(TESSALINE_WIXL wixl)
find_program(TESSALINE_MSIBUILD msibuild)
if(TESSALINE_BUILD_APP AND TESSALINE_WIXL AND TESSALINE_MSIBUILD)
  set(dist_msi ${CMAKE_BINARY_DIR}/${dist_name}.msi)
  set(sign_msi)
  if(sign_command)
    set(sign_msi ${sign_command} ${dist_msi})
  endif()
  add_custom_command(
    OUTPUT ${dist_msi}
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/windows/make-msi ${PROJECT_VERSION} ${CMAKE_BINARY_DIR}
            ${dist_msi}
    ${sign_msi}
    DEPENDS ${CMAKE_BINARY_DIR}/tessaline.exe ${CMAKE_BINARY_DIR}/tessaline-cli.exe
            ${CMAKE_CURRENT_LIST_DIR}/windows/make-msi ${CMAKE_CURRENT_LIST_DIR}/windows/tessaline.wxs
    COMMENT "Making ${dist_name}.msi"
    VERBATIM)
  list(APPEND dist_artifacts ${dist_msi})
endif()

# SHA256SUMS beside the artifacts, for a plant to check what it was given (`sha256sum -c`).
set(dist_sums ${CMAKE_BINARY_DIR}/SHA256SUMS)
add_custom_command(
  OUTPUT ${dist_sums}
  COMMAND ${CMAKE_COMMAND} "-DSHA256SUMS_FILES=${dist_artifacts}" -P
          ${CMAKE_CURRENT_LIST_DIR}/sha256sums.cmake
  DEPENDS ${dist_artifacts} ${CMAKE_CURRENT_LIST_DIR}/sha256sums.cmake
  COMMENT "Writing SHA256SUMS"
  VERBATIM)
add_custom_target(windows_dist ALL DEPENDS ${dist_artifacts} ${dist_sums})
