# Writes SHA256SUMS beside the files it is given, one "<hash>  <name>" line each, in the format
# `sha256sum -c` reads. Run as a CPack post-build script (CPACK_PACKAGE_FILES: the packages just
# made) or with `cmake -DSHA256SUMS_FILES="a;b" -P sha256sums.cmake`.
if(NOT SHA256SUMS_FILES)
  set(SHA256SUMS_FILES ${CPACK_PACKAGE_FILES})
endif()
# CPack runs this on the packages in its own staging folder, before copying them to where they go.
if(CPACK_PACKAGE_DIRECTORY)
  set(dir ${CPACK_PACKAGE_DIRECTORY})
else()
  list(GET SHA256SUMS_FILES 0 first)
  get_filename_component(dir ${first} DIRECTORY)
endif()
set(lines)
foreach(file IN LISTS SHA256SUMS_FILES)
  file(SHA256 ${file} hash)
  get_filename_component(name ${file} NAME)
  string(APPEND lines "${hash}  ${name}\n")
endforeach()
file(WRITE ${dir}/SHA256SUMS "${lines}")
