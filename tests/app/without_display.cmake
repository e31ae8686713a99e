# Runs the window program as on a machine with no display: DISPLAY, WAYLAND_DISPLAY and
# QT_QPA_PLATFORM unset (DISPLAY set to -DDISPLAY_NAME when given), and checks its exit code and
# both of its streams.
#   cmake -DPROGRAM=path -DARGS=arg,arg -DEXPECT_EXIT=n -DEXPECT_STDOUT=regex -DEXPECT_STDERR=regex
#         [-DDISPLAY_NAME=:n] -P without_display.cmake
foreach(name DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM XDG_SESSION_TYPE)
  unset(ENV{${name}})
endforeach()
if(DISPLAY_NAME)
  set(ENV{DISPLAY} ${DISPLAY_NAME})
endif()
string(REPLACE "," ";" arguments "${ARGS}")
execute_process(COMMAND ${PROGRAM} ${arguments}
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
set(report "exit: ${code}\nstdout:\n${out}\nstderr:\n${err}")
if(NOT code STREQUAL EXPECT_EXIT)
  message(FATAL_ERROR "expected exit code ${EXPECT_EXIT}\n${report}")
endif()
if(NOT out MATCHES "${EXPECT_STDOUT}")
  message(FATAL_ERROR "stdout does not match ${EXPECT_STDOUT}\n${report}")
endif()
if(NOT err MATCHES "${EXPECT_STDERR}")
  message(FATAL_ERROR "stderr does not match ${EXPECT_STDERR}\n${report}")
endif()
