# Configures the project in scratch directories with GoogleTest hidden: the
# compiler must still configure (the tests left out, with a warning naming
# the package), and with TESK_TESTS_REQUIRED configuration must stop with a
# message naming it.
#
# usage: cmake -DSRC=<source dir> -DWORK=<scratch dir> -DGENERATOR=<generator>
#              -DCXX=<compiler> -P without_gtest.cmake
file(REMOVE_RECURSE ${WORK})
set(expected "sudo apt-get install libgtest-dev")
foreach(required OFF ON)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SRC} -B ${WORK}/${required} -G ${GENERATOR}
            -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
            -DTESK_TESTS_REQUIRED=${required} -DTESK_BENCH=OFF
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # CMake wraps its messages; the test reads them as one line.
  string(REGEX REPLACE "[ \n]+" " " text "${err}")
  if(required AND status EQUAL 0)
    message(FATAL_ERROR "configured without GoogleTest although the tests are required:\n${out}${err}")
  endif()
  if(NOT required AND NOT status EQUAL 0)
    message(FATAL_ERROR "the compiler did not configure without GoogleTest:\n${out}${err}")
  endif()
  string(FIND "${text}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no message naming libgtest-dev (TESK_TESTS_REQUIRED=${required}):\n${err}")
  endif()
  if(NOT required AND EXISTS ${WORK}/OFF/tests)
    message(FATAL_ERROR "the tests were configured without GoogleTest")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
