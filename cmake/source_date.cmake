# The build's date, TESSALINE_SOURCE_DATE_EPOCH (seconds since 1970, UTC): SOURCE_DATE_EPOCH when
# it is set; otherwise the time of the last commit when the source is a git checkout of its own
# (not a folder inside some other repository); otherwise, as in a tarball without git,
# 2026-01-01 00:00:00 UTC. Included by cmake/reproducible.cmake; `cmake -P cmake/source_date.cmake`
# prints it (scripts/check-reproducible).
set(TESSALINE_SOURCE_DATE_FALLBACK 1767225600)
get_filename_component(source_dir ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(TESSALINE_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
  if(NOT TESSALINE_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is '${TESSALINE_SOURCE_DATE_EPOCH}', not a number of seconds")
  endif()
else()
  set(TESSALINE_SOURCE_DATE_EPOCH ${TESSALINE_SOURCE_DATE_FALLBACK})
  find_program(TESSALINE_GIT git)
  if(EXISTS ${source_dir}/.git AND TESSALINE_GIT)
    execute_process(
      COMMAND ${TESSALINE_GIT} log -1 --format=%ct
      WORKING_DIRECTORY ${source_dir}
      OUTPUT_VARIABLE commit_time
      OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_QUIET
      RESULT_VARIABLE git_result)
    if(git_result EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
      set(TESSALINE_SOURCE_DATE_EPOCH ${commit_time})
    endif()
  endif()
endif()
if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${TESSALINE_SOURCE_DATE_EPOCH})
endif()
