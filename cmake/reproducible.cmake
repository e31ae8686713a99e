# Reproducible builds: one commit built twice, in two folders, on two machines, at two times,
# gives the same bytes in every artifact (the exes, the zip, the .deb; the MSI's contents).
# scripts/check-reproducible checks it.

# The build's date (cmake/source_date.cmake), fixed when configuring: a new commit takes effect
# at the next configure from the shell.
include(${CMAKE_CURRENT_LIST_DIR}/source_date.cmake)

# Every step the build runs besides the compiler and linker (the man pages, Qt's resource
# compiler, strip, the zip, the MSI) sees that date, UTC as the time zone (a zip and a cabinet
# keep local times) and English as the language (help2man reads the command line's --help).
set_property(GLOBAL PROPERTY RULE_LAUNCH_CUSTOM
  "${CMAKE_COMMAND} -E env --unset=LANGUAGE SOURCE_DATE_EPOCH=${TESSALINE_SOURCE_DATE_EPOCH} TZ=UTC LC_ALL=C.UTF-8")

# No folder of this machine in the objects: the source and build folders become "." in
# __FILE__, in the debug information and so in the build id made from it. The build folder is
# named last, so that it wins where it lies inside the source folder.
add_compile_options(
  $<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>
  $<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_BINARY_DIR}=.>)

# Folders that installing makes (and the .deb holds) are rwxr-xr-x whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
